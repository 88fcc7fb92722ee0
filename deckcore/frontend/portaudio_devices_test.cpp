// The front end's PortAudio devices on the private ALSA null PCMs of a test .asoundrc: names
// of devices described alike, the exclusive trials and their fallback to shared mode, the
// exclusive buffer's periods, the device thread and its bounded close, and the wave-in device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/player/volume_ramp.h"
#include "frontend/fake_audio_device.h"
#include "frontend/portaudio_devices.h"
#include "frontend/turnova.h"
#include "platform/audio/testing/alsa_null_devices.h"

namespace deckcore {
namespace {

using tnv::platform::SampleType;

constexpr double kPi = 3.14159265358979323846;
const char* const kFallback = "Unable to open device in exclusive mode, opening device in shared mode. (Error message was: ";

class PortAudioDevices : public ::testing::Test {
 protected:
  // A `file` PCM whose captures read a 440 Hz stereo tone (16-bit, 10000 peak) from a raw file.
  static void SetUpTestSuite() {
    const std::string raw = ::testing::TempDir() + "tnvtone" + std::to_string(getpid()) + ".raw";
    std::ofstream out(raw, std::ios::binary);
    for (long n = 0; n < 44100L * 60; ++n) {
      const auto v = static_cast<std::int16_t>(std::lround(10000 * std::sin(2 * kPi * 440 * static_cast<double>(n) / 44100)));
      out.write(reinterpret_cast<const char*>(&v), 2).write(reinterpret_cast<const char*>(&v), 2);
    }
    // Two PCMs the desktop would show alike: both described as "x", each writing what it
    // plays to a file of its own.
    std::string alike;
    for (const char* pcm : {"tnvxa", "tnvxb"})
      alike += std::string("pcm.") + pcm + " { type file slave.pcm \"tnvmain\" file \"" + playedFile(pcm) +
               "\" format \"raw\" hint.description \"x\" }\n";
    tnv::testing::declareAlsaNullDevices("pcm.tnvtone { type file slave.pcm \"tnvmain\" file \"/dev/null\" infile \"" +
                                         raw + "\" format \"raw\" }\n" + alike);
  }
  static std::string playedFile(const std::string& pcm) {
    return ::testing::TempDir() + pcm + std::to_string(getpid()) + ".raw";
  }
  static long long sizeOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<long long>(in.tellg()) : 0;
  }
};

TEST_F(PortAudioDevices, TwoDevicesOfOneDescriptionAreListedAndOpenedAsXAndXOne) {
  const auto outputs = tnv::platform::portAudioOutputDevices();
  const auto names = audioEndpointNames(false);
  ASSERT_EQ(names.size(), outputs.size());
  std::vector<std::size_t> alike;
  for (std::size_t i = 0; i < outputs.size(); ++i)
    if (outputs[i].name == "tnvxa" || outputs[i].name == "tnvxb") alike.push_back(i);
  ASSERT_EQ(alike.size(), 2u) << "the .asoundrc's PCMs are not listed";
  EXPECT_EQ(names[alike[0]], "x");
  EXPECT_EQ(names[alike[1]], "x #1");
  EXPECT_EQ(std::count(names.begin(), names.end(), "x"), 1);
  // A PCM without a description keeps its own name; one with a description still opens by
  // its own name, as settings stored before may name it.
  EXPECT_NE(std::find(names.begin(), names.end(), "tnvmain"), names.end());
  {
    WASAPIDevice byOwnName(nullptr, "WASAPI - tnvxa", false);
    EXPECT_TRUE(byOwnName.open()) << byOwnName.errorText;
    byOwnName.close();
  }

  // Each name opens its own device: only that device's file grows while it plays.
  for (const std::size_t opened : alike) {
    SCOPED_TRACE(names[opened]);
    std::vector<long long> before;
    for (const std::size_t i : alike) before.push_back(sizeOf(playedFile(outputs[i].name)));
    WASAPIDevice device(nullptr, "WASAPI - " + names[opened], false);
    ASSERT_TRUE(device.open()) << device.errorText;
    const std::string mine = playedFile(outputs[opened].name);
    const long long start = sizeOf(mine);
    for (int tries = 0; tries < 400 && sizeOf(mine) < start + 8192; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    device.close();
    for (std::size_t k = 0; k < alike.size(); ++k) {
      const long long now = sizeOf(playedFile(outputs[alike[k]].name));
      if (alike[k] == opened)
        EXPECT_GE(now, before[k] + 8192) << "the device of that name did not play";
      else
        EXPECT_EQ(now, before[k]) << "another device of the same description played";
    }
  }
}

// A stereo float output stream that starts at once and reads nothing; the streams below give
// it the write (and abort) whose hang or wait they act out.
class TestOutputStream : public tnv::platform::BlockingAudioStream {
 public:
  explicit TestOutputStream(int bufferFrames) {
    config_.outputChannels = 2;
    config_.type = SampleType::Float32;
    config_.interleaved = true;
    config_.bufferFrames = bufferFrames;
  }
  const tnv::platform::AudioStreamConfig& config() const override { return config_; }
  int availableOutputChannels() const override { return 2; }
  int availableInputChannels() const override { return 0; }
  bool start(std::string*) override { return true; }
  long available() const override { return 0; }
  bool read(void*, int, bool*) override { return false; }
  int outputLatencyFrames() const override { return 0; }

 private:
  tnv::platform::AudioStreamConfig config_;
};

// A stream whose write never returns until it is aborted: a device that hangs. The abort is
// told through a flag of the test's, since the device frees the stream as it closes.
class StuckStream final : public TestOutputStream {
 public:
  explicit StuckStream(std::atomic<bool>& aborted) : TestOutputStream(256), aborted(aborted) {}
  bool write(const void*, int, bool*) override {
    writing = true;
    std::unique_lock<std::mutex> hold(mutex_);
    released_.wait(hold, [&] { return aborted.load(); });
    return false;
  }
  void abort() override {
    std::lock_guard<std::mutex> hold(mutex_);
    aborted = true;
    released_.notify_all();
  }
  std::atomic<bool> writing{false};
  std::atomic<bool>& aborted;

 private:
  std::mutex mutex_;
  std::condition_variable released_;
};

TEST_F(PortAudioDevices, CloseWithTheDeviceThreadStuckInAWriteAbortsTheStreamAfterItsWait) {
  WASAPIDevice device(nullptr, "WASAPI - tnvmain", false);
  // The injected clock moves 100 ms a reading: the wait is counted on it, not on the machine.
  std::atomic<double> ms{1000};
  device.clock = [&] { return ms.fetch_add(100) + 100; };
  std::atomic<bool> aborted{false};
  auto owned = std::make_unique<StuckStream>(aborted);
  StuckStream* stream = owned.get();
  ASSERT_TRUE(device.runOn(std::move(owned)));
  ASSERT_TRUE(device.isOpen());
  for (int i = 0; i < 2000 && !stream->writing; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(stream->writing.load()) << "the device thread never wrote";
  const auto started = std::chrono::steady_clock::now();
  const double clockBefore = ms.load();
  device.close();  // would hang for good without the bounded wait
  const double waitedMs = ms.load() - clockBefore;
  EXPECT_TRUE(aborted.load());
  EXPECT_GE(waitedMs, WASAPIDevice::kCloseWaitMs);
  EXPECT_LT(waitedMs, WASAPIDevice::kCloseWaitMs + 1000);
  EXPECT_FALSE(device.isOpen());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

// A stream that never makes its writer wait, as ALSA's null PCM, unless the test shuts its
// gate: then a write waits (outside the device lock) until the gate opens or the stream aborts.
class GatedStream final : public TestOutputStream {
 public:
  GatedStream() : TestOutputStream(64) {}
  bool write(const void*, int, bool*) override {
    std::unique_lock<std::mutex> hold(mutex_);
    waiting_ = shut_;
    moved_.notify_all();
    moved_.wait(hold, [&] { return !shut_ || aborted_; });
    waiting_ = false;
    return !aborted_;
  }
  void abort() override { setFlag(aborted_, true); }

  void shut(bool on) { setFlag(shut_, on); }
  // Waits until the device thread sits in a write behind the shut gate.
  bool awaitWriter() {
    std::unique_lock<std::mutex> hold(mutex_);
    return moved_.wait_for(hold, std::chrono::seconds(20), [&] { return waiting_; });
  }

 private:
  void setFlag(bool& flag, bool on) {
    std::lock_guard<std::mutex> hold(mutex_);
    flag = on;
    moved_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable moved_;
  bool shut_ = false, waiting_ = false, aborted_ = false;
};

// A device whose mixing, which runs under its lock, the test can hold at the next block.
class HeldMixDevice final : public WASAPIDevice {
 public:
  HeldMixDevice() : WASAPIDevice(nullptr, "WASAPI - held", false) {}
  ~HeldMixDevice() override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      holdNext_ = held_ = false;
      moved_.notify_all();
    }
    close();
  }
  std::atomic<int> mixed{0};
  // Holds the next block in its mix and waits until it is held; that block's number, 0 when
  // none came.
  int holdNextMix() {
    std::unique_lock<std::mutex> hold(mutex_);
    holdNext_ = true;
    return moved_.wait_for(hold, std::chrono::seconds(20), [&] { return held_; }) ? heldAt_ : 0;
  }
  void release() {
    std::lock_guard<std::mutex> hold(mutex_);
    held_ = false;
    moved_.notify_all();
  }

 protected:
  void writeOutputs(const tnv::platform::AudioBlock& block) override {
    const int n = ++mixed;
    std::unique_lock<std::mutex> hold(mutex_);
    if (holdNext_) {
      holdNext_ = false;
      held_ = true;
      heldAt_ = n;
      moved_.notify_all();
      moved_.wait(hold, [&] { return !held_; });
    }
    hold.unlock();
    WASAPIDevice::writeOutputs(block);
  }

 private:
  std::mutex mutex_;
  std::condition_variable moved_;
  bool holdNext_ = false, held_ = false;
  int heldAt_ = 0;
};

bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 20000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

TEST(WASAPIDeviceLock, TheMainThreadWaitsNeitherForAWriteNorForTheDeviceThreadComingRound) {
  HeldMixDevice device;
  auto owned = std::make_unique<GatedStream>();
  GatedStream& stream = *owned;
  ASSERT_TRUE(device.runOn(std::move(owned)));
  ASSERT_TRUE(eventually([&] { return device.mixed.load() > 10; })) << "the device thread mixed nothing";

  // The device thread blocked in its write: the lock is free, taken at once, and no block is
  // mixed while it is held.
  stream.shut(true);
  ASSERT_TRUE(stream.awaitWriter());
  device.lock();
  const int mixedWhileHeld = device.mixed.load();
  stream.shut(false);
  ASSERT_TRUE(eventually([&] { return device.silentBlocks.load() > 0; }));
  EXPECT_EQ(device.mixed.load(), mixedWhileHeld);
  device.unlock();
  ASSERT_TRUE(eventually([&] { return device.mixed.load() > mixedWhileHeld + 10; })) << "mixing did not resume";

  // The device thread spinning through writes that never wait, held in the middle of a block's
  // mix when the main thread asks: the main thread gets the lock once that block ends, before
  // the thread mixes another one however soon it comes round.
  for (int round = 0; round < 20; ++round) {
    const int target = device.holdNextMix();
    ASSERT_GT(target, 0) << "no block came to be held";
    std::atomic<int> mixedAtGrant{-1};
    std::thread mainThread([&] {
      device.lock();
      mixedAtGrant = device.mixed.load();
      device.unlock();
    });
    ASSERT_TRUE(eventually([&] { return device.lockWaiters() == 1; }));
    device.release();
    mainThread.join();
    EXPECT_EQ(mixedAtGrant.load(), target) << "round " << round;
    ASSERT_TRUE(eventually([&] { return device.mixed.load() > target + 10; })) << "mixing did not resume";
  }
  device.close();
  EXPECT_FALSE(device.isOpen());
}

TEST_F(PortAudioDevices, TheDeviceThreadPlaysBlockAfterBlockAndACloseNeedsNoAbort) {
  // The shared stream on the null PCM, moved by the device's own thread.
  WASAPIDevice device(nullptr, "WASAPI - tnvmain", false);
  device.setBufferSize(256);
  ASSERT_TRUE(device.open()) << device.errorText;
  for (int i = 0; i < 2000 && device.lastCheckTime.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GT(device.lastCheckTime.load(), 0) << "no block went through the device thread";
  EXPECT_EQ(device.getBlockFrames(), 256);
  device.close();
  EXPECT_FALSE(device.isOpen());
}

TEST_F(PortAudioDevices, ExclusiveTrialsRunFromTheChannelsNeededDownThenFallBackToShared) {
  WASAPIDevice device(nullptr, "WASAPI - tnvmain", false);
  device.exclusive = true;
  device.decksOnDevice[0] = true;
  device.deckOutputChannels[0][0] = 8;
  device.deckOutputChannels[0][1] = 9;  // outputs up to channel 9
  std::vector<std::string> tried;
  device.exclusiveTrial = [&](int channels, int bits, double rate, std::string* error) {
    tried.push_back(std::to_string(channels) + "/" + std::to_string(bits) + "/" + std::to_string(static_cast<int>(rate)));
    *error = "refused";
    return false;
  };
  ASSERT_TRUE(device.open()) << device.errorText;
  std::vector<std::string> expected;
  for (int n : {10, 8, 6, 4, 2})
    for (int bits : {32, 24, 16})
      for (int rate : {48000, 44100}) expected.push_back(std::to_string(n) + "/" + std::to_string(bits) + "/" + std::to_string(rate));
  EXPECT_EQ(tried, expected);
  EXPECT_EQ(device.errorText, std::string(kFallback) + "refused)");
  EXPECT_FALSE(device.exclusive);
  EXPECT_TRUE(device.isOpen());  // shared mode on the null PCM
  device.close();
}

TEST_F(PortAudioDevices, TheFirstFormatTheCardTakesIsUsed) {
  WASAPIDevice device(nullptr, "WASAPI - tnvmain", false);
  device.exclusive = true;
  int trials = 0;
  device.exclusiveTrial = [&](int channels, int bits, double rate, std::string*) {
    ++trials;
    return channels == 4 && bits == 24 && rate == 44100;
  };
  ASSERT_TRUE(device.open());
  EXPECT_EQ(trials, 6 + 4);  // six formats of 6 channels (1 needed, at least 6), four of 4
  EXPECT_TRUE(device.exclusive);
  EXPECT_EQ(device.outputChannelCount, 4);
  EXPECT_EQ(device.sampleType, SampleType::Int24Packed);
  EXPECT_EQ(device.sampleRate, 44100);
  EXPECT_TRUE(device.errorText.empty());
}

TEST_F(PortAudioDevices, AnEndpointWithoutACardOfItsOwnFallsBackToShared) {
  // The null PCM (like the default device, PipeWire or PulseAudio) is no card's own device.
  WASAPIDevice device(nullptr, "WASAPI - tnvmain", false);
  device.exclusive = true;
  ASSERT_TRUE(device.open()) << device.errorText;
  EXPECT_EQ(device.errorText.rfind(kFallback, 0), 0u) << device.errorText;
  EXPECT_FALSE(device.exclusive);
  EXPECT_TRUE(device.isOpen());
  device.close();
}

TEST_F(PortAudioDevices, ExclusiveBuffersCountPeriodsAndGrowAPeriodEachRestart) {
  // 512 frames at 48 kHz with a 3 ms minimum period: 10.67 ms / 3 ms + 0.5 -> 4 periods, 12 ms.
  EXPECT_EQ(exclusivePeriods(512, 48000, 0.003, 0), 4);
  EXPECT_EQ(exclusivePeriods(512, 48000, 0.003, 2), 6);  // 18 ms after two restarts
  EXPECT_EQ(exclusivePeriods(0, 48000, 0.003, 0), 4);    // nothing asked: 4
  EXPECT_EQ(exclusivePeriods(16, 48000, 0.003, 0), 1);   // never below one
}

TEST_F(PortAudioDevices, AWaveInDeviceBringsItsCaptureIntoInputRingZero) {
  WaveDevice device(nullptr, "WaveIn - tnvtone");
  device.inputChannels[0][0] = 0;
  device.inputChannels[0][1] = 1;
  ASSERT_TRUE(device.open()) << device.errorText;
  EXPECT_EQ(device.getBlockFrames(), 128);  // no block size asked: 128 frames
  EXPECT_EQ(device.sampleRate, 44100);
  // A block taken from ring 0 between callbacks (the device's lock keeps the callback out).
  std::vector<float> left(128), right(128);
  bool taken = false;
  for (int tries = 0; tries < 500 && !taken; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    device.lock();
    taken = device.inputAvailable(0) >= 128 && device.popInput(0, left.data(), right.data(), 128);
    device.unlock();
  }
  device.close();
  ASSERT_TRUE(taken);
  // The block is a 440 Hz sine of peak 10000: fit its phase, then nothing else is left.
  double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
  for (int i = 0; i < 128; ++i) {
    const double s = std::sin(2 * kPi * 440 * i / 44100), c = std::cos(2 * kPi * 440 * i / 44100);
    ss += s * s, sc += s * c, cc += c * c, ys += left[static_cast<std::size_t>(i)] * s, yc += left[static_cast<std::size_t>(i)] * c;
  }
  const double det = ss * cc - sc * sc, a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
  EXPECT_NEAR(std::hypot(a, b), 10000, 100);
  double worst = 0;
  for (int i = 0; i < 128; ++i) {
    const double fit = a * std::sin(2 * kPi * 440 * i / 44100) + b * std::cos(2 * kPi * 440 * i / 44100);
    worst = std::max(worst, std::abs(left[static_cast<std::size_t>(i)] - fit));
    EXPECT_EQ(left[static_cast<std::size_t>(i)], right[static_cast<std::size_t>(i)]);
  }
  EXPECT_LT(worst, 20);
}

// The wave-in device's thread reads the tone and runs the mix: its input pair 0 goes on to a
// fake output device, where deck 0 plays it live through its own output at the level captured.
TEST_F(PortAudioDevices, AWaveInDeviceForwardsItsCaptureToAnOutputDevice) {
  Turnova app;
  TurnovaPlayer& deck = *app.players[0];
  deck.liveInput = true;
  deck.inputIndex = 0;
  deck.ramp(TurnovaPlayer::kRampMain)->setTarget(1.0);
  FakeAudioDevice out(&app, "out");
  // The main output sets the mixer's rate, which the wave-in device takes: the tone's own.
  out.rate = 44100;
  out.mainOutput = true;
  out.frames = 128;
  out.decksOnDevice[0] = true;
  out.deckOutputChannels[0][0] = 0;
  out.deckOutputChannels[0][1] = 1;
  ASSERT_TRUE(out.open());
  WaveDevice wave(&app, "WaveIn - tnvtone");
  wave.inputChannels[0][0] = 0;
  wave.inputChannels[0][1] = 1;
  wave.inputForwardDevice[0] = &out;
  ASSERT_TRUE(wave.open()) << wave.errorText;
  ASSERT_EQ(wave.sampleRate, 44100);

  // The output's blocks at about their own pace, until 150 have been the tone throughout (the
  // deck's ramp has settled by then); the last of them is judged.
  std::vector<float> left(128), right(128);
  int wholeBlocks = 0;
  for (int b = 0; b < 6000 && wholeBlocks < 150; ++b) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    out.pump();
    // A block of the tone has no run of more than two near-zero samples at 440 Hz, and no step
    // steeper than the tone's own (2 pi 440 / 44100 of its 10000 a sample, with room): the test's
    // pumping keeps no real-time pace, so a block may join two reads of the capture.
    bool whole = true;
    int quiet = 0;
    for (int i = 0; i < 128; ++i) {
      whole = whole && (quiet = std::abs(out.out(i, 0)) < 100 ? quiet + 1 : 0) <= 2;
      if (i > 0) whole = whole && std::abs(out.out(i, 0) - out.out(i - 1, 0)) < 1000;
    }
    if (!whole) continue;
    ++wholeBlocks;
    for (int i = 0; i < 128; ++i) {
      left[static_cast<std::size_t>(i)] = out.out(i, 0);
      right[static_cast<std::size_t>(i)] = out.out(i, 1);
    }
  }
  wave.close();
  ASSERT_EQ(wholeBlocks, 150) << "the output device did not play the captured tone";
  const double rate = out.rate;
  double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
  for (int i = 0; i < 128; ++i) {
    const double s = std::sin(2 * kPi * 440 * i / rate), c = std::cos(2 * kPi * 440 * i / rate);
    ss += s * s, sc += s * c, cc += c * c, ys += left[static_cast<std::size_t>(i)] * s, yc += left[static_cast<std::size_t>(i)] * c;
  }
  const double det = ss * cc - sc * sc, a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
  EXPECT_NEAR(std::hypot(a, b), 10000, 100);
  double worst = 0;
  for (int i = 0; i < 128; ++i) {
    const double fit = a * std::sin(2 * kPi * 440 * i / rate) + b * std::cos(2 * kPi * 440 * i / rate);
    worst = std::max(worst, std::abs(left[static_cast<std::size_t>(i)] - fit));
    EXPECT_EQ(left[static_cast<std::size_t>(i)], right[static_cast<std::size_t>(i)]);
  }
  EXPECT_LT(worst, 20);
}

TEST_F(PortAudioDevices, AWaveInNameThatMatchesNoDeviceFailsAndOpensNothing) {
  WaveDevice device(nullptr, "WaveIn - no such input");
  EXPECT_FALSE(device.open());
  EXPECT_EQ(device.errorText, "Wave-in device not found (no such input)");
  EXPECT_FALSE(device.isOpen());
}

}  // namespace
}  // namespace deckcore
