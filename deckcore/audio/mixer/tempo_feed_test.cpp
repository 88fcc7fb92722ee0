// The beat detector's parameters through the deck exports, and the tempo the mix hands each
// routed, loaded deck's chain after every buffer.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "audio/mixer/engine_state.h"
#include "audio/mixer/mixer_test_support.h"
#include "audio_thread_guard.h"
#include "deckcore/deck.h"
#include "effects/effect_group.h"

namespace deckcore {
namespace {

using namespace deckcore::test;

// Logs every parameter it is given, without allocating (it is called on the audio thread).
class RecordingChain : public EffectGroup {
 public:
  struct Call {
    int effect, parameter, extra;
    double value;
  };
  RecordingChain() : EffectGroup(44100.0) {}
  void setParameter(int effect, int parameter, int extra, double value) override {
    const int i = count_.load(std::memory_order_relaxed);
    if (i < static_cast<int>(calls_.size())) calls_[i] = {effect, parameter, extra, value};
    count_.store(i + 1, std::memory_order_release);
  }
  int count() const { return count_.load(std::memory_order_acquire); }
  const Call& call(int i) const { return calls_[i]; }

 private:
  std::array<Call, 1024> calls_{};
  std::atomic<int> count_{0};
};

// 20 s of kicks at 120 BPM.
std::string clickTrack() {
  const std::string path = tempPath("tempo_feed_click.wav");
  const std::string cmd = "sox -D -n -r 44100 -c 2 -b 16 " + path +
                          " synth 0.15 sine 60 fade q 0.002 0.15 0.13 pad 0 0.35 repeat 39";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return path;
}

// Loads a file onto deck n with its beats analysed while it loads.
void loadAnalysed(int n, const std::string& path) {
  const std::u16string wide(path.begin(), path.end());
  const double bytes = dsp_asio_setPlayer(n, wide.data(), static_cast<int>(wide.size()), 35, 0, 0.0, 0);
  ASSERT_GT(bytes, 0);
  dsp_asio_setPlayerParameter(n, 6, 1.0, 0, 0);
  ASSERT_EQ(dsp_asio_setPlayerBuffer(n, static_cast<int64_t>(bytes)), 0);
  loadWholeTrack(n);
  // The analysis goes on here or on the loading thread until it reaches the end, where the skip
  // list stops answering -2.
  while (dsp_asio_getPlayerParameter(n, 49, 0, 0) == -2.0) {
    if (dsp_asio_getPlayerParameter(n, 28, 0, 0) == 0) std::this_thread::yield();
  }
}

RecordingChain* recordOn(int deck) {
  auto* chain = new RecordingChain;
  EffectGroup* old;
  {
    MixerLockHold hold;
    old = deckSlot(deck).deckChain.exchange(chain);
  }
  delete old;
  return chain;
}

struct TempoFeed : ::testing::Test {
  void SetUp() override { cleanEngine(); }
  void TearDown() override { cleanEngine(); }
};

TEST_F(TempoFeed, BeatParametersAndOneTempoCallPerBufferForRoutedLoadedDecks) {
  const std::string click = clickTrack();
  dsp_asio_initPlayer(0, 0, 0, 0.0);   // routed, loaded: fed
  dsp_asio_initPlayer(1, -1, 0, 0.0);  // loaded but unrouted
  dsp_asio_initPlayer(2, 1, 0, 0.0);   // routed but empty
  loadAnalysed(0, click);
  loadAnalysed(1, click);

  const double tempo = dsp_asio_getPlayerParameter(0, 0, 1, 0);
  EXPECT_NEAR(tempo, 120.0, 1.0);
  const double confidence = dsp_asio_getPlayerParameter(0, 1, 1, 0);
  EXPECT_GT(confidence, 0.0);
  EXPECT_LE(confidence, 99.0);
  EXPECT_EQ(dsp_asio_getPlayerParameter(3, 0, 1, 0), 0.0) << "a deck without a player";
  dsp_asio_setPlayerParameter(3, 5, 0.0, 1, 0);  // and sets nothing

  dsp_asio_setPlayerParameter(0, 5, 1.03, 0, 0);
  dsp_asio_setPlayerParameter(0, 0, 1.0, 0, 0);
  dsp_asio_setPlayerParameter(1, 0, 1.0, 0, 0);
  RecordingChain* chains[3] = {recordOn(0), recordOn(1), recordOn(2)};

  constexpr int kBuffers = 40;
  tnv::testing::resetAudioThreadCounts();
  std::thread([] {
    DriverMemory memory{tnv::platform::SampleType::Float32, 256, 8, 8};
    tnv::testing::AudioThreadScope marked;
    for (int i = 0; i < kBuffers; ++i) memory.mix();
  }).join();

  ASSERT_EQ(chains[0]->count(), kBuffers);
  for (int i = 0; i < kBuffers; ++i) {
    const RecordingChain::Call& c = chains[0]->call(i);
    EXPECT_EQ(c.effect, 1000);
    EXPECT_EQ(c.parameter, 0);
    EXPECT_DOUBLE_EQ(c.value, 1.03 * tempo) << i;
  }
  EXPECT_EQ(chains[1]->count(), 0) << "unrouted deck";
  EXPECT_EQ(chains[2]->count(), 0) << "empty deck";
  if (tnv::testing::audioThreadGuardAvailable()) {
    const auto c = tnv::testing::audioThreadCounts();
    EXPECT_TRUE(c.clean()) << c.allocations << " allocations, " << c.frees << " frees, " << c.blockingLocks
                           << " blocking locks, " << c.fileReads << " file reads";
  }

  dsp_asio_setPlayerParameter(0, 5, 0.0, 1, 0);
  EXPECT_EQ(dsp_asio_getPlayerParameter(0, 5, 1, 0), 0.0);
}

}  // namespace
}  // namespace deckcore
