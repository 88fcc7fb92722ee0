// Automatic beat marks moved onto the onset of the kick band, on a player holding clicks every
// 500 ms (0 to 4 s), then 2 s of silence, then a steady tone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "audio/loading/waveform_store.h"
#include "audio/player/player_test_support.h"

namespace deckcore {
namespace {

using namespace deckcore::test;

// Eight clicks, each 4 ms of sine padded to 500 ms, make 4 s; with 2 s of silence and 2 s of tone
// the joined file lasts 8 s. Dither is switched off so that the silence holds nothing but zeros.
std::string clicksSilenceTone() {
  const std::string clicks = tempPath("onset_clicks.wav"), silence = tempPath("onset_silence.wav");
  const std::string tone = tempPath("onset_tone.wav"), all = tempPath("onset_all.wav");
  const std::string format = " -D -r 44100 -c 2 -b 16 ";
  const std::string cmd = "sox -n" + format + clicks + " synth 0.004 sine 120 pad 0 0.496 repeat 7 && " +
                          "sox -n" + format + silence + " trim 0 2 && " +
                          "sox -n" + format + tone + " synth 2 sine 100 vol 0.5 && " +
                          "sox " + clicks + " " + silence + " " + tone + " " + all;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return all;
}

TEST(WaveformOnsets, AutomaticMarksMoveOntoClearOnsetsOnly) {
  LoadedPlayer player(clicksSilenceTone());
  WaveformStore& store = player->waveformStore();
  ASSERT_NEAR(store.getLength(), 8 * 44100, 10);
  struct Case {
    const char* what;
    double seconds;
    bool manual;
    float tempo;
    double expectedSeconds;  // where the mark should end up
    bool refined;
  };
  const Case cases[] = {
      {"30 ms before a click", 1.97, false, 120, 2.0, true},
      {"manual", 1.47, true, 120, 1.47, false},
      {"tempo 1", 2.97, false, 1.0f, 2.97, false},
      {"in the silence", 5.0, false, 120, 5.0, false},
      {"on the tone", 7.0, false, 120, 7.0, false},
  };
  // The manual mark and the tempo 1 mark also lie 30 ms before a click, so an onset is within the
  // same distance as in the first case and only the flag or the tempo keeps them in place.
  for (const Case& c : cases) {
    const int64_t frame = static_cast<int64_t>(c.seconds * 44100);
    store.addBeatMark(frame, 20.0f, 0.0f, c.manual, c.tempo);
    bool seen = false;
    for (int s = 0; s < store.getSlotCount(); ++s) {
      const BeatMark m = store.getBeatMark(s);
      // Marks of earlier cases stay in the store. The cases lie at least 0.5 s apart, so a 0.3 s
      // window finds this case's mark, even after a 30 ms move, and none of the others.
      if (m.kind == WaveformStore::kFree || std::fabs(m.position - frame) > 0.3 * 44100) continue;
      seen = true;
      if (c.refined) {
        // The tolerance is 264 frames, about 6 ms; a mark left where it was added would be 1323
        // frames off.
        EXPECT_NEAR(m.position, c.expectedSeconds * 44100, 2 * 132) << c.what;
        EXPECT_GT(m.onsetRatio, 3.0f) << c.what;
      } else {
        EXPECT_EQ(m.position, double(frame)) << c.what;
        EXPECT_EQ(m.onsetRatio, 0.0f) << c.what;
      }
    }
    // Without this a mark missing from the store would pass, because the checks above would not
    // run.
    EXPECT_TRUE(seen) << c.what;
  }
}

TEST(WaveformOnsets, MarksAtTheEdgesReadOnlyInsideTheTrack) {
  LoadedPlayer player(clicksSilenceTone());
  WaveformStore& store = player->waveformStore();
  const int64_t length = static_cast<int64_t>(store.getLength());
  // Marks on the first and last frame and 300 frames, about 7 ms, inside each end, where a search
  // around the mark could reach past the track.
  for (int64_t frame : {int64_t(0), int64_t(300), length - 300, length - 1}) store.addBeatMark(frame, 20.0f, 0.0f, false, 120);
  for (int s = 0; s < store.getSlotCount(); ++s) {
    const BeatMark m = store.getBeatMark(s);
    if (m.kind == WaveformStore::kFree) continue;
    EXPECT_GE(m.position, 0);
    EXPECT_LT(m.position, double(length));
  }
}

}  // namespace
}  // namespace deckcore
