#include "audio/analysis/KeyProfileSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/analysis/test_signals.h"
#include "utils/spectrum/fft.h"

namespace deckcore {
namespace {

TEST(KeyProfileSet, WeightsFollowPitchClassAndDistanceFromASemitone) {
  KeyProfileSet keys(44100);
  // Bin 10 (430.7 Hz) is class 9 (A), 0.37 of a semitone off: half weight.
  EXPECT_FLOAT_EQ(keys.weight(9, 10), 0.5f);        // A major: the tonic
  EXPECT_FLOAT_EQ(keys.weight(21, 10), 0.5f);       // A minor: the tonic
  EXPECT_FLOAT_EQ(keys.weight(0, 10), 0.6f * 0.5f);  // C major: the sixth
  EXPECT_FLOAT_EQ(keys.weight(10, 10), 0.6f * 0.5f);   // A# major: the seventh
  EXPECT_FLOAT_EQ(keys.weight(3, 10), -0.3f * 0.5f);   // D# major: outside the scale
  EXPECT_FLOAT_EQ(keys.weight(16, 10), 0.7f * 0.5f);   // E minor: the fourth
  EXPECT_FLOAT_EQ(keys.weight(14, 10), 0.6f * 0.5f);   // D minor: the fifth
  for (int k = 0; k < KeyProfileSet::kKeys; ++k) EXPECT_EQ(keys.weight(k, 0), 0.0f);  // 1 Hz
  // At 48 kHz bin 64 is 3000 Hz: F# (class 6) and 0.23 of a semitone off; in D major the
  // third.
  KeyProfileSet at48(48000);
  EXPECT_FLOAT_EQ(at48.weight(2, 64), 0.65f * 0.5f);
  // Above 4066 Hz a weight is scaled by 0.7: bin 100 (4307 Hz) is C, 0.49 off.
  EXPECT_FLOAT_EQ(keys.weight(0, 100), 0.7f * 0.5f);
}

TEST(KeyProfileSet, BestKeyIsTheFirstHighestScore) {
  KeyProfileSet keys(44100);
  EXPECT_EQ(keys.bestKey(), 0);  // all scores 0
  std::vector<float> spectrum(512, 0.0f);
  spectrum[100] = 1.0f;  // 4307 Hz: class 0 (C)
  keys.accumulate(spectrum.data());
  EXPECT_EQ(keys.bestKey(), 0);
  keys.clearScores();
  EXPECT_EQ(keys.score(0), 0.0f);
}

// At 44.1 kHz; a 1024-point spectrum is coarse at these pitches (a bin spans more than a
// semitone below 800 Hz), so other rates place the notes in other bins and can name another
// key for such plain sine chords.
TEST(KeyProfileSet, ChordSequencesGiveTheirKey) {
  // Triads around C5 with the root doubled an octave below, one second each.
  const std::vector<int> C{60, 72, 76, 79}, Dm{62, 74, 77, 81}, E{64, 76, 80, 83}, F{65, 77, 81, 84},
      G{67, 79, 83, 86}, G7{67, 79, 83, 86, 89}, Am{57, 69, 72, 76};
  struct Case { const char* name; std::vector<std::vector<int>> chords; int key; };
  const Case cases[] = {
      {"C F C G C", {C, F, C, G, C}, 0},
      {"C Am Dm G7 C", {C, Am, Dm, G7, C}, 0},
      {"Am Dm E Am", {Am, Dm, E, Am}, 21},
      {"Am Dm Am E Am", {Am, Dm, Am, E, Am}, 21},
  };
  for (const Case& c : cases) {
    fft analyser(44100);
    analyser.setParameter(3, 1);
    KeyProfileSet keys(44100);
    for (float s : testsignals::chordSequence(c.chords, 1.0, 44100))
      if (analyser.feed(s) == 1) keys.accumulate(analyser.powerSpectrum());
    EXPECT_EQ(keys.bestKey(), c.key) << c.name;
  }
}

}  // namespace
}  // namespace deckcore
