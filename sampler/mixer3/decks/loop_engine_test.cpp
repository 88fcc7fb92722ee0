// A loop played by the engine itself on the null output, recorded from the master mix: it
// repeats sample for sample, and moving it by a beat moves what repeats.
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <set>

#include "deckcore/recorder.h"
#include "decks/click_track_test_support.h"
#include "decks/null_output_test_support.h"
TNV_DECKCORE_IMPORT(dsp_asio_initRecorder)
TNV_DECKCORE_IMPORT(dsp_asio_closeRecorder)

namespace turnova {
namespace {

using testing::leftChannel;

constexpr int kRate = testing::kClickRate;
constexpr int kBeat = testing::kClickBeat;  // 120 BPM
constexpr int kLoop = 4 * kBeat;

// Beat k of the click track: a 1 kHz burst of (400 + 200 x (k mod 24)) frames, then silence,
// so every beat of a bar (and of the next bars) can be told apart by its burst's length.
int burstFrames(int beat) { return 400 + 200 * (beat % 24); }

struct Burst {
  size_t start;
  int frames;  // rounded to 100
};

// Bursts heard in one stretch of output: runs of sound separated by silence.
std::vector<Burst> burstsAt(const std::vector<int>& s, size_t from, size_t count) {
  std::vector<Burst> bursts;
  size_t i = from;
  const size_t end = std::min(from + count, s.size());
  while (i < end && std::abs(s[i]) > 0) ++i;  // start in a silence
  while (i < end) {
    while (i < end && std::abs(s[i]) == 0) ++i;
    const size_t start = i;
    size_t lastLoud = i;
    // A burst ends after 100 silent frames (a sine has single zero crossings).
    while (i < end && i - lastLoud < 100) {
      if (std::abs(s[i]) > 0) lastLoud = i;
      ++i;
    }
    if (i < end && lastLoud > start) bursts.push_back({start, static_cast<int>((lastLoud - start + 50) / 100 * 100)});
  }
  return bursts;
}

std::multiset<int> burstsIn(const std::vector<int>& s, size_t from, size_t count) {
  std::multiset<int> lengths;
  for (const Burst& b : burstsAt(s, from, count)) lengths.insert(b.frames);
  return lengths;
}

class DeckcoreLoopTest : public testing::NullOutputDeckTest {
 protected:
  void SetUp() override {
    NullOutputDeckTest::SetUp();
    settings.masterVolume = 1;
    // The player takes a shorter resampler while the audio thread's measured load is high, so
    // at the usual taps a loaded machine would change a pass's samples; at the fewest taps the
    // shorter one is the same filter, and the passes compare whatever the load.
    resamplerTaps = 4;
    DSP_Init();
  }
  void TearDown() override {
    Player_Close(0, true);
    resamplerTaps = 32;
  }
  // Waits until the recording holds that many frames (or a minute has passed).
  void recordUntil(const QString& path, qint64 frames) {
    for (int i = 0; i < 1200 && QFileInfo(path).size() < 44 + frames * 4; ++i) QThread::msleep(50);
  }
};

TEST_F(DeckcoreLoopTest, FourBeatLoopRepeatsSampleExactlyAndMovesByABeat) {
  const QString track = dir.path() + "/click.wav", recording = dir.path() + "/master.wav";
  testing::writeClickTrack(track, 48, burstFrames);
  players[0].fileName = track;
  LoadSong(0, 0, 1);
  ASSERT_EQ(players[0].loadedMarker, kLoadedMarker);
  ASSERT_EQ(players[0].fileSampleRate, kRate);
  players[0].bpm = 120;
  players[0].volume = 1;
  players[0].crossfaderGain = 1;
  ApplyVolumes(0);

  // A loop of four beats from beat 8, set while the deck is paused there.
  SetSongPosition(0, 8 * 500.0);
  SetLoopBeats(0, 4, -1);
  StartLoop(0, false);
  ASSERT_TRUE(IsLoopActive(0));
  ASSERT_EQ(deckEngine().dsp_asio_getPlayerParameter(0, 13, 0, 0), 8 * kBeat);
  ASSERT_EQ(deckEngine().dsp_asio_getPlayerParameter(0, 15, 0, 0), 12 * kBeat);

  const std::u16string path = recording.toStdU16String();
  ASSERT_EQ(dc::dsp_asio_initRecorder(1, path.c_str(), static_cast<int>(path.size()), kRate, 0, -1, -1), 0);
  PlaySong(0);
  recordUntil(recording, 12 * kLoop);
  MoveLoop(0, 1, false);
  // The file trails the mix by the recorder's buffering (seconds on a loaded machine): the move
  // is found in the sound, and the recording runs on well past it.
  const qint64 movedAt = (QFileInfo(recording).size() - 44) / 4;
  recordUntil(recording, movedAt + 8 * kLoop);
  dc::dsp_asio_closeRecorder();
  const std::vector<int> s = leftChannel(recording);
  ASSERT_GE(static_cast<qint64>(s.size()), movedAt + 8 * kLoop);

  // From the second pass on, ten repeats are identical, sample for sample.
  const auto first = std::find_if(s.begin(), s.end(), [](int v) { return v != 0; }) - s.begin();
  const size_t from = static_cast<size_t>(first) + kLoop + kBeat / 2;
  ASSERT_LE(from + 10 * kLoop, static_cast<size_t>(movedAt));
  size_t differing = 0, differingByABeat = 0;
  for (size_t i = from; i < from + 9 * kLoop; ++i) {
    differing += s[i] != s[i + kLoop];
    differingByABeat += s[i] != s[i + kBeat];
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_GT(differingByABeat, 0u);  // the beats differ, so it is the loop that repeats
  EXPECT_GT(*std::max_element(s.begin() + static_cast<std::ptrdiff_t>(from), s.begin() + static_cast<std::ptrdiff_t>(from + kLoop)), 1000);

  // Moved by a beat: the loop now repeats beats 9-12 instead of 8-11, again sample for sample.
  const std::multiset<int> before = burstsIn(s, from, kLoop);
  EXPECT_EQ(before, (std::multiset<int>{burstFrames(8), burstFrames(9), burstFrames(10), burstFrames(11)}));
  // Beat 12 is first heard once the loop has moved; a loop later it repeats 9-12.
  const std::vector<Burst> heard = burstsAt(s, from, s.size() - from);
  const auto twelve = std::find_if(heard.begin(), heard.end(), [](const Burst& b) { return b.frames == burstFrames(12); });
  ASSERT_NE(twelve, heard.end());
  const size_t after = twelve->start + kLoop + kBeat / 2;
  ASSERT_LE(after + 3 * kLoop, s.size());
  EXPECT_EQ(burstsIn(s, after, kLoop),
            (std::multiset<int>{burstFrames(9), burstFrames(10), burstFrames(11), burstFrames(12)}));
  size_t differingAfter = 0;
  for (size_t i = after; i < after + 2 * kLoop; ++i) differingAfter += s[i] != s[i + kLoop];
  EXPECT_EQ(differingAfter, 0u);
  EXPECT_EQ(deckEngine().dsp_asio_getPlayerParameter(0, 13, 0, 0), 9 * kBeat);
}

}  // namespace
}  // namespace turnova
