// A recorded line input steering a deck: the capture thread hands the timecode over, the output
// thread decodes it and the deck follows, with both threads held to the real-time contract.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "audio/mixer/mix_entry.h"
#include "audio/mixer/mixer_test_support.h"
#include "audio/output/device_output.h"
#include "audio_thread_guard.h"
#include "deckcore/output.h"
#include "deckcore/timecode_ids.h"
#include "pinky_signal.h"
#include "platform/audio/audio_device.h"
#include "timecode_generator.h"

namespace deckcore {
namespace {

using namespace deckcore::test;
using tnv::platform::AudioBlock;
using tnv::platform::AudioDevice;
using tnv::platform::AudioStreamConfig;
using tnv::testing::audioThreadCounts;
using tnv::testing::resetAudioThreadCounts;

constexpr double kRate = 44100;
constexpr int kDeck = 2;
constexpr int kSeconds = 12;

// The record on the capture device's input: interleaved frames rendered before the start.
std::vector<float>& tape() {
  static std::vector<float> t;
  return t;
}
float tapeInput(std::int64_t frame, int channel) {
  const std::vector<float>& t = tape();
  const std::size_t at = static_cast<std::size_t>(2 * frame + channel);
  return at < t.size() ? t[at] : 0.0f;
}

// The tape's frames a buffer of the mix takes (the output thread's 10 ms at 44.1 kHz).
constexpr int kMixFrames = 441;
// Set once the mix has taken what it checks, so the tape stops waiting for it.
std::atomic<bool> tapeReleased{false};

// A device whose callbacks run marked as the audio thread: the guard counts what they do. The
// tape plays as fast as the mix takes it: the callback waits, outside the marked part, while a
// buffer's worth of frames is still waiting, so the capture neither runs ahead of the output
// thread nor falls behind it, however the machine schedules the two.
class MarkedDevice : public AudioDevice {
 public:
  explicit MarkedDevice(std::unique_ptr<AudioDevice> inner) : inner_(std::move(inner)) {}
  int availableInputChannels() const override { return inner_->availableInputChannels(); }
  int availableOutputChannels() const override { return inner_->availableOutputChannels(); }
  bool open(const AudioStreamConfig& config, tnv::platform::AudioCallback callback, void* user,
            std::string* error) override {
    callback_ = callback;
    user_ = user;
    return inner_->open(config, &MarkedDevice::marked, this, error);
  }
  bool start(std::string* error) override { return inner_->start(error); }
  void stop() override { inner_->stop(); }
  void close() override { inner_->close(); }
  bool running() const override { return inner_->running(); }
  const AudioStreamConfig& config() const override { return inner_->config(); }
  int inputLatencyFrames() const override { return inner_->inputLatencyFrames(); }
  int outputLatencyFrames() const override { return inner_->outputLatencyFrames(); }
  double cpuLoad() const override { return inner_->cpuLoad(); }
  int xruns() const override { return inner_->xruns(); }
  std::string name() const override { return inner_->name(); }

 private:
  static bool marked(const AudioBlock& block, void* self) {
    auto* d = static_cast<MarkedDevice*>(self);
    while (!tapeReleased.load(std::memory_order_acquire) &&
           timecodeInputFramesHandedOver(kDeck) - timecodeInputFramesTaken(kDeck) >= static_cast<std::uint32_t>(kMixFrames))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    tnv::testing::AudioThreadScope scope;
    return d->callback_(block, d->user_);
  }
  std::unique_ptr<AudioDevice> inner_;
  tnv::platform::AudioCallback callback_ = nullptr;
  void* user_ = nullptr;
};

std::unique_ptr<AudioDevice> openTapeDevice(int, std::string*) {
  tnv::platform::NullDeviceOptions options;
  options.inputChannels = 2;
  options.outputChannels = 0;
  options.inputSignal = tapeInput;
  options.realTime = false;
  return std::make_unique<MarkedDevice>(tnv::platform::openNullDevice(options));
}

// The output thread: the device path's mix of a buffer whenever a buffer's worth of input
// waits (so the mix is never short of input however the machine schedules the capture), and
// after each buffer the deck's position and speed beside the input frames taken so far.
struct Output {
  static constexpr int kFrames = kMixFrames;
  std::vector<double> deckMs, speed;
  std::vector<std::uint32_t> taken;
  std::int16_t samples[2 * kFrames];

  void run(int buffers) {
    deckMs.reserve(buffers);
    speed.reserve(buffers);
    taken.reserve(buffers);
    while (static_cast<int>(taken.size()) < buffers) {
      if (timecodeInputFramesHandedOver(kDeck) - timecodeInputFramesTaken(kDeck) < kFrames) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      tnv::testing::AudioThreadScope scope;
      bassMix(samples, sizeof samples, 2 * 256 + 9);
      Player* p = deckSlot(kDeck).player;
      deckMs.push_back(p ? p->playPosition() / (kRate / 1000) : 0.0);
      speed.push_back(p ? p->getParameter(5, 0) : 0.0);
      taken.push_back(timecodeInputFramesTaken(kDeck));
    }
  }
};

struct Result {
  double worstMs = 0.0, worstSpeed = 0.0;
  int checked = 0, catchUps = 0;
};

// Records from the tape for kSeconds with the deck following; truthMs maps a tape frame to the
// deck position it stands for.
template <class Truth>
Result followRecording(int decoderType, Truth truthMs, void (*configure)()) {
  // Whatever an earlier recording left waiting is taken before this one starts.
  for (int i = 0; i < 200 && timecodeInputFramesTaken(kDeck) != timecodeInputFramesHandedOver(kDeck); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::uint32_t base = timecodeInputFramesHandedOver(kDeck);

  resetAudioThreadCounts();
  setRecordDeviceOpener(openTapeDevice);
  const int nullInput = static_cast<int>(recordDeviceNames().size()) - 1;
  EXPECT_EQ(WavoRecording_Start(1, 0, nullInput, kDeck, decoderType), 0);
  configure();
  Output out;
  tapeReleased.store(false, std::memory_order_release);
  std::thread output([&] { out.run(kSeconds * 100); });
  output.join();
  tapeReleased.store(true, std::memory_order_release);
  EXPECT_EQ(WavoRecording_Stop(1), 0);
  setRecordDeviceOpener(nullptr);
  EXPECT_NE(getPlayerByIndex(kDeck), nullptr) << "the deck stays loaded";
  const tnv::testing::AudioThreadCounts counts = audioThreadCounts();
  EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                              << counts.blockingLocks << " blocking locks, " << counts.fileReads << " file reads";

  // Locked, and the follower's speed smoothing settled, from the eighth second on, and four
  // seconds clear of any catching up: a buffer that took more than its frames took two a frame
  // after the capture had fallen behind, which the deck follows only over the next seconds
  // (the tape's pace keeps that from happening; a catch-up would show here).
  std::size_t from = 800;
  Result r;
  for (std::size_t i = 1; i < out.taken.size(); ++i) {
    if (out.taken[i] - out.taken[i - 1] <= static_cast<std::uint32_t>(Output::kFrames)) continue;
    from = std::max(from, i + 400);
    ++r.catchUps;
  }
  for (std::size_t i = from; i < out.deckMs.size(); ++i) {
    const double truth = truthMs(static_cast<double>(out.taken[i] - base - 1));
    r.worstMs = std::max(r.worstMs, std::fabs(out.deckMs[i] - truth));
    r.worstSpeed = std::max(r.worstSpeed, std::fabs(out.speed[i] - 1.0));
    ++r.checked;
  }
  return r;
}

// Under a sanitizer the engine's follower, slowed many times, still caught up with its input
// now and then; there the runs check the hand-over between the threads, and the follow's
// accuracy is judged in the plain build.
#ifdef TNV_SANITIZED
constexpr bool kJudgeFollow = false;
#else
constexpr bool kJudgeFollow = true;
#endif

class RecordedTimecode : public ::testing::Test {
 protected:
  void SetUp() override {
    cleanEngine();
    dsp_asio_initPlayer(kDeck, kDeck, 0, 60.0);
    loadAndPlay(kDeck, toneFile("recorded_follow.wav", 300, 1000, 40 * 44100));
    dsp_asio_setPlayerParameter(kDeck, 0, 0.0, 0, 0);  // the record starts it
  }
  void TearDown() override { cleanEngine(); }
};

TEST_F(RecordedTimecode, AnMsPinkyRecordOnARecordedInputSteersTheDeck) {
  tnv::timecode::PinkySignal signal(2, kRate);
  const double start = 1000.0;  // 9.6 s into the deck's time
  signal.setPosition(start);
  tape() = signal.renderInterleaved((kSeconds + 2) * 44100, 1.0);
  const Result r = followRecording(
      1, [&](double frame) { return (start + frame / 512) * 1000 / 86.1328125 - 2000; }, [] {});
  std::printf("MsPinky via the recorded input: worst offset %.2f ms, worst speed error %.4f over %d buffers (%d caught up)\n",
              r.worstMs, r.worstSpeed, r.checked, r.catchUps);
  if (!kJudgeFollow) GTEST_SKIP() << "the follow's accuracy is judged in the plain build";
  ASSERT_GE(r.checked, 100) << "the capture fell behind too late in the run to judge the follow";
  EXPECT_LE(r.worstMs, 20.0);
  EXPECT_LE(r.worstSpeed, 0.01);
}

TEST_F(RecordedTimecode, TheSystemsOwnTimecodeOnARecordedInputSteersTheDeck) {
  constexpr double kFirstSlot = 26000;
  tnv::timecode::TimecodeGenerator gen(4, 3);
  tape() = gen.render(kFirstSlot, 1.0, (kSeconds + 2) * 44100);
  const Result r = followRecording(
      0, [&](double frame) { return gen.truthMs(kFirstSlot, 1.0, static_cast<std::int64_t>(frame)); },
      [] {
        dsp_asio_setPlayerParameter(kDeck, kFsCodeType, 4.0, 2, 0);
        dsp_asio_setPlayerParameter(kDeck, kFsPositionOffset, 0.0, 2, 0);
      });
  std::printf("own timecode via the recorded input: worst offset %.2f ms, worst speed error %.4f over %d buffers (%d caught up)\n",
              r.worstMs, r.worstSpeed, r.checked, r.catchUps);
  if (!kJudgeFollow) GTEST_SKIP() << "the follow's accuracy is judged in the plain build";
  ASSERT_GE(r.checked, 100) << "the capture fell behind too late in the run to judge the follow";
  EXPECT_LE(r.worstMs, 20.0);
  EXPECT_LE(r.worstSpeed, 0.01);
}

}  // namespace
}  // namespace deckcore
