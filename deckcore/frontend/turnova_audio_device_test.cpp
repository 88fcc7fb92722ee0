// The front end's audio device base, its mixer callback and its start, stop and locks, on fake
// devices whose blocks the tests pump.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <thread>

#include "audio/loading/waveform_store.h"
#include "audio/player/player.h"
#include "audio/recorder/recorder.h"
#include "audio/sampler/sampler.h"
#include "audio/player/volume_ramp.h"
#include "deckcore/player_parameters.h"
#include "effects/effect_group.h"
#include "effects/timecode_decoder.h"
#include "audio_thread_guard.h"
#include "ci_skip.h"
#include "frontend/asio_device.h"
#include "frontend/fake_audio_device.h"
#include "frontend/turnova.h"
#include "frontend/turnova_audio_device.h"
#include "frontend/turnova_player.h"

namespace deckcore {
namespace {

using tnv::platform::SampleType;

constexpr double kPi = 3.14159265358979323846;

// Players of the tests' own render their signals themselves: none joins the loading thread (a
// player registered from the base's constructor would be seen there before it is whole).
// A player that renders a sine of its own: frequency and amplitude (engine range).
class SinePlayer : public Player {
 public:
  // The rate must match that of the device that plays it, or the rendered frequency is not the one
  // given.
  SinePlayer(double frequency, double amplitude, double rate = 48000) : Player(false), f_(frequency), a_(amplitude), rate_(rate) {}
  // The phase comes from a running frame number, so the sine continues across blocks of any size.
  // The right channel is the negated left, which makes the two distinguishable.
  void renderBlock(float* left, float* right, int frames) override {
    for (int i = 0; i < frames; ++i, ++n_) {
      const auto v = static_cast<float>(a_ * std::sin(2 * kPi * f_ * static_cast<double>(n_) / rate_));
      left[i] = v;
      right[i] = -v;
    }
  }
  // Gives the left sample of any frame without moving the player, so a test can compute what a
  // block should have held.
  double valueAt(long n) const { return a_ * std::sin(2 * kPi * f_ * static_cast<double>(n) / rate_); }
  long rendered() const { return n_; }

 private:
  double f_, a_, rate_;
  long n_ = 0;
};

TEST(TurnovaAudioDeviceBase, BuffersGrowOnlyAndRingsDropWholeBlocks) {
  FakeAudioDevice d(nullptr, "x");
  d.ensureBuffers(512);
  float* before = d.deckLeft[0].data;
  // A smaller request changes the block size alone: the ring keeps its 4 * 512 = 2048 frames and
  // the deck buffer its address.
  d.ensureBuffers(256);
  EXPECT_EQ(d.getBlockFrames(), 256);
  EXPECT_EQ(d.ringLength, 2048);
  EXPECT_EQ(d.deckLeft[0].data, before);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d.mixLeft[3].data) % 16, 0u);

  FakeAudioDevice r(nullptr, "r");
  r.ensureBuffers(256);  // ring of 1024
  std::vector<float> l(1024, 1.0f), rr(1024, 2.0f);
  EXPECT_TRUE(r.pushInput(0, l.data(), rr.data(), 300));
  EXPECT_FALSE(r.pushInput(0, l.data(), rr.data(), 800));  // 724 free: dropped whole
  EXPECT_EQ(r.inputAvailable(0), 300);
  std::vector<float> a(300), b(300);
  // Emptying the ring leaves both positions at 300, which is what makes the next push cross the
  // end.
  EXPECT_TRUE(r.popInput(0, a.data(), b.data(), 300));
  EXPECT_EQ(a[299], 1.0f);
  EXPECT_EQ(b[0], 2.0f);
  // 724 frames go to the end of the ring and 76 to its start. The write position becomes 76, and
  // 76 - 300 + 1024 gives the 800 frames expected below.
  EXPECT_TRUE(r.pushInput(0, l.data(), rr.data(), 800));  // wraps past the ring's end
  EXPECT_EQ(r.inputAvailable(0), 800);
}

TEST(TurnovaAudioDeviceBase, WritersClampToEachFormat) {
  struct Case {
    SampleType type;
    float value;
    std::int64_t expected;  // the integer written (float32: the float × 2^20)
  };
  // Each integer format has its own scale: 40000 becomes 10240000 in 24 bits and 2621360000 in 32
  // bits, both past the limit, so the largest value is expected. For float, 16384 is 0.5 of full
  // scale, or 524288 after the scaling by 2^20.
  const Case cases[] = {
      {SampleType::Int16, 0, 0},
      {SampleType::Int16, 16384, 16384},
      {SampleType::Int16, 32767, 32767},
      {SampleType::Int16, 40000, 32767},
      {SampleType::Int16, -40000, -32768},
      {SampleType::Int24Packed, 16384, 16384 * 256},
      {SampleType::Int24Packed, 32767, 32767 * 256},
      {SampleType::Int24Packed, 40000, 8388607},
      {SampleType::Int24Packed, -40000, -8388608},
      {SampleType::Int32, 0, 0},
      {SampleType::Int32, 16384, 16384LL * 65534},
      {SampleType::Int32, 40000, 2147483647},
      {SampleType::Int32, -40000, -2147483648LL},
      {SampleType::Float32, 16384, 1 << 19},
      {SampleType::Float32, -32768, -(1 << 20)},
  };
  for (const Case& c : cases) {
    FakeAudioDevice d(nullptr, "x");
    d.type = c.type;
    d.channels = 2;
    d.frames = 4;
    // writeOutput works with the device's sample type and channel count, which the open takes over
    // from the fake's settings, so the settings come first.
    ASSERT_TRUE(d.open());
    std::vector<unsigned char> buffer(64, 0xAA);
    const float left[1] = {c.value}, right[1] = {0};
    d.writeOutput(buffer.data(), 1, left, right, 0, 1);
    std::int64_t got = 0;
    switch (c.type) {
      case SampleType::Int16: {
        std::int16_t v;
        std::memcpy(&v, buffer.data(), 2);
        got = v;
        break;
      }
      case SampleType::Int24Packed:
        // The three little-endian bytes are put into the top of a 32-bit word and shifted down as
        // a signed value, which extends the sign: bytes 00 00 80 become -8388608.
        got = static_cast<std::int32_t>(static_cast<std::uint32_t>(buffer[0]) << 8 | static_cast<std::uint32_t>(buffer[1]) << 16 |
                                        static_cast<std::uint32_t>(buffer[2]) << 24) >> 8;
        break;
      case SampleType::Int32: {
        std::int32_t v;
        std::memcpy(&v, buffer.data(), 4);
        got = v;
        break;
      }
      default: {
        float v;
        std::memcpy(&v, buffer.data(), 4);
        // Scaling by 2^20 before rounding lets float results be compared as integers with the
        // other formats.
        got = static_cast<std::int64_t>(std::lround(v * 1048576.0));
      }
    }
    EXPECT_EQ(got, c.expected) << "type " << static_cast<int>(c.type) << " value " << c.value;

    // A right channel equal to the channel count writes nothing at all.
    std::vector<unsigned char> untouched(64, 0xAA);
    // The left channel alone would fit, but the pair is checked as a whole, so the filler bytes
    // must survive in both places.
    d.writeOutput(untouched.data(), 1, left, right, 0, 2);
    d.addOutput(untouched.data(), 1, left, right, 0, 2);
    EXPECT_EQ(untouched, std::vector<unsigned char>(64, 0xAA));
  }
}

TEST(TurnovaAudioDeviceBase, NamesKindsAndChannelsNeeded) {
  ASIODevice a(nullptr, "ASIO - srv", false);
  EXPECT_EQ(a.getName(), "srv");
  EXPECT_TRUE(a.matchesName("srv"));
  EXPECT_TRUE(a.matchesName("ASIO - srv"));
  EXPECT_FALSE(a.matchesName("other"));
  // Created without the prefix, the device still has to answer to the prefixed name.
  ASIODevice b(nullptr, "srv", false);
  EXPECT_TRUE(b.matchesName("ASIO - srv"));
  EXPECT_EQ(b.getKind(), "ASIO");

  EXPECT_EQ(audioDeviceKind("", false), "WASAPI");
  EXPECT_EQ(audioDeviceKind("WASAPI - Default Output", false), "WASAPI");
  EXPECT_EQ(audioDeviceKind("ASIO - x", false), "ASIO");
  EXPECT_EQ(audioDeviceKind("WaveIn - mic", true), "WaveIn");
  // WaveIn exists for inputs only, so the same name asked for as an output has no kind.
  EXPECT_EQ(audioDeviceKind("WaveIn - mic", false), "");
  EXPECT_EQ(audioDeviceKind("Bogus - x", false), "");

  FakeAudioDevice d(nullptr, "x");
  // With every channel at -1 the highest comes out as 0, and the lower bound of 1 applies.
  EXPECT_EQ(d.outputChannelsNeeded(), 1);
  d.mixes = true;
  d.mixOutputChannels[0][0] = 0;
  d.mixOutputChannels[0][1] = 1;
  d.mixOutputChannels[3][0] = 4;
  d.mixOutputChannels[3][1] = 5;
  // Channel 5 is the highest one in use, so six channels are needed.
  EXPECT_EQ(d.outputChannelsNeeded(), 6);
}

TEST(TurnovaAudioDeviceBase, WatchdogReopensADeviceThatStoppedCallingBack) {
  double now = 1000;
  FakeAudioDevice d(nullptr, "x");
  // The injected clock drives both runBlock and the watchdog, so the seconds below pass without
  // waiting.
  d.clock = [&] { return now; };
  EXPECT_EQ(d.checkWatchdog(), -1);  // not open
  ASSERT_TRUE(d.open());
  EXPECT_EQ(d.checkWatchdog(), -1);  // never ran
  // The first block stores 1000 as the check time; until then the watchdog cannot tell a stalled
  // device from one that has not begun.
  d.pump();
  EXPECT_EQ(d.checkWatchdog(), 0);
  // The clock is now 7000, which is 6000 ms past the check time and over the limit of 5000, with
  // no frames counted since.
  now += 6000;  // six seconds without a block
  EXPECT_EQ(d.checkWatchdog(), -3);
  EXPECT_EQ(d.opens, 2);
  EXPECT_TRUE(d.isOpen());
  // The restart cleared the check time, and the watchdog looks at that before the restart request.
  // Without this block the next call would return -1.
  d.pump();
  d.restartRequest = true;
  EXPECT_EQ(d.checkWatchdog(), -2);
  EXPECT_EQ(d.opens, 3);
}

// A device whose decks are four sines, mixing at 48 kHz in blocks of 256.
struct MixFixture : ::testing::Test {
  MixFixture() {
    for (int n = 0; n < 4; ++n) {
      // The decks play 200, 400, 600 and 800 Hz at 4000 each. Even at full gain they sum to at
      // most 16000, so the output cannot clip and hide a wrong gain.
      sines.push_back(std::make_unique<SinePlayer>(200.0 * (n + 1), 4000.0));
      app.players[n]->currentPlayer = sines.back().get();
      app.players[n]->sourceLoaded = true;
    }
    device.mixes = true;
    device.mainOutput = true;
    for (bool& on : device.decksOnDevice) on = true;
    // The main pair goes to channels 0 and 1 and the headphone pair to 2 and 3, which is why the
    // device gets four channels.
    device.mixOutputChannels[0][0] = 0;
    device.mixOutputChannels[0][1] = 1;
    device.mixOutputChannels[3][0] = 2;
    device.mixOutputChannels[3][1] = 3;
    device.channels = 4;
    device.open();
  }
  // Declared before the device, so the application outlives it and the owner pointer stays valid
  // while the device is destroyed.
  Turnova app;
  FakeAudioDevice device{&app, "main"};
  std::vector<std::unique_ptr<SinePlayer>> sines;
};

TEST_F(MixFixture, MainPairIsTheGainWeightedSumOfTheDecks) {
  const double gains[4] = {1.0, 0.5, 0.25, 0.8};
  for (int n = 0; n < 4; ++n) {
    app.players[n]->ramp(0)->setTarget(gains[n]);
    app.players[n]->ramp(0)->setBalance(0.5);
  }
  for (int b = 0; b < 200; ++b) device.pump();  // the ramps settle
  // The frame number at which the last block began: after 200 blocks of 256 it is 51200 - 256 =
  // 50944.
  const long first = sines[0]->rendered() - 256;
  double worst = 0;
  for (int i = 0; i < 256; ++i) {
    double expectLeft = 0;
    for (int n = 0; n < 4; ++n) expectLeft += app.players[n]->ramp(0)->getLeftGain() * sines[static_cast<std::size_t>(n)]->valueAt(first + i);
    // The error is taken relative to full scale, so the limit of 1e-4 allows about 3.3 units of a
    // sample.
    worst = std::max(worst, std::abs(device.out(i, 0) - expectLeft) / 32768.0);
  }
  EXPECT_LT(worst, 1e-4);
  // Guards against a pass with every gain at zero, where silence would equal the expected sum.
  EXPECT_GT(app.players[1]->ramp(0)->getLeftGain(), 0.0f);
  EXPECT_DOUBLE_EQ(app.getSampleRate(), 48000);  // the open adopted the device's rate
}

TEST_F(MixFixture, ABlockTheMainThreadHoldsIsSilenceAndComesAtOnce) {
  for (int n = 0; n < 4; ++n) app.players[n]->ramp(0)->setTarget(1.0);
  for (int b = 0; b < 20; ++b) device.pump();
  app.lockAudioDevices();  // a list of none: only the device's own lock below
  // This device was not made by the application, so lockAudioDevices does not reach it and the
  // test takes its lock directly.
  device.lock();
  std::atomic<bool> done{false};
  // The block has to run on another thread: the device lock is recursive, so trying it from this
  // thread would succeed and the block would play.
  std::thread audio([&] {
    device.pump();
    done = true;
  });
  audio.join();  // it did not wait for the lock
  EXPECT_TRUE(done);
  device.unlock();
  app.unlockAudioDevices();
  EXPECT_EQ(device.silentBlocks.load(), 1);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(device.out(i, 0), 0.0f);
  // With the lock released the very next block carries sound again; a waiter count left raised
  // would keep it silent.
  device.pump();
  float peak = 0;
  for (int i = 0; i < 256; ++i) peak = std::max(peak, std::abs(device.out(i, 0)));
  EXPECT_GT(peak, 1000.0f);
}

TEST(TurnovaMixCallback, DecksSharingChannelsOnANonMixingDeviceAreWrittenOnceAsTheirSum) {
  Turnova app;
  FakeAudioDevice device(&app, "decks");
  SinePlayer a(300, 3000), b(300, 1000);
  app.players[0]->currentPlayer = &a;
  app.players[1]->currentPlayer = &b;
  for (int n = 0; n < 2; ++n) {
    app.players[n]->sourceLoaded = true;
    app.players[n]->ramp(0)->setTarget(1.0);
    app.players[n]->ramp(0)->setBalance(0.5);
    // The device does not mix, so the decks leave through their own outputs, and both name the
    // same pair of channels.
    device.decksOnDevice[n] = true;
    device.deckOutputChannels[n][0] = 0;
    device.deckOutputChannels[n][1] = 1;
  }
  ASSERT_TRUE(device.open());
  for (int k = 0; k < 100; ++k) device.pump();
  // Both players started together and rendered the same number of frames, so one frame number
  // serves both.
  const long first = a.rendered() - 256;
  for (int i = 0; i < 256; i += 37) {
    const double g0 = app.players[0]->ramp(0)->getLeftGain(), g1 = app.players[1]->ramp(0)->getLeftGain();
    // Only the left channel is checked, at every 37th frame. If either deck were missing or
    // written twice, the value would be off by far more than half a unit.
    EXPECT_NEAR(device.out(i, 0), g0 * a.valueAt(first + i) + g1 * b.valueAt(first + i), 0.5);
  }
}

TEST(TurnovaMixCallback, ForwardingBetweenRatesKeepsTheSignal) {
  // 441-frame blocks at 44.1 kHz become 480-frame blocks at 48 kHz.
  TurnovaAudioDevice::ForwardResampler st;
  std::vector<float> in(441), out(2000), outR(2000);
  for (int i = 0; i < 441; ++i) in[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
  // 441 * 48000 / 44100 is 480 frames. The first block stops two input frames early, and 439 input
  // frames make about 478.
  const int firstCount = resampleBlock(st, in.data(), in.data(), 441, 44100, 48000, out.data(), outR.data(), 2000);
  EXPECT_EQ(out[0], in[0]);
  EXPECT_NEAR(firstCount, 478, 1);  // the two frames of look-ahead
  // From the second block on, the kept history supplies the look-ahead, so each block yields the
  // full 480.
  for (int b = 0; b < 5; ++b)
    EXPECT_EQ(resampleBlock(st, in.data(), in.data(), 441, 44100, 48000, out.data(), outR.data(), 2000), 480);

  // A 1 kHz sine forwarded for 10 s: THD+N from a least-squares fit of the sine.
  TurnovaAudioDevice::ForwardResampler sine;
  std::vector<float> all;
  long n = 0;
  // A thousand blocks of 10 ms. The running frame number keeps the input sine unbroken, so a jump
  // in the output comes from the resampler.
  for (int b = 0; b < 1000; ++b) {
    for (int i = 0; i < 441; ++i, ++n) in[static_cast<std::size_t>(i)] = static_cast<float>(16000 * std::sin(2 * kPi * 1000 * n / 44100.0));
    const int got = resampleBlock(sine, in.data(), in.data(), 441, 44100, 48000, out.data(), outR.data(), 2000);
    all.insert(all.end(), out.begin(), out.begin() + got);
  }
  // About 480000 frames should arrive; a block lost now and then would already fall below this
  // bound.
  ASSERT_GT(all.size(), 479000u);
  // Sums of the normal equations for a fit of A sin + B cos. The phase and level the resampler
  // gives the tone are unknown, and fitting both parts absorbs them.
  double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const double s = std::sin(2 * kPi * 1000 * static_cast<double>(i) / 48000), c = std::cos(2 * kPi * 1000 * static_cast<double>(i) / 48000);
    ss += s * s, sc += s * c, cc += c * c, ys += all[i] * s, yc += all[i] * c;
  }
  // The two equations ys = A ss + B sc and yc = A sc + B cc are solved through their determinant.
  const double det = ss * cc - sc * sc, A = (ys * cc - yc * sc) / det, B = (yc * ss - ys * sc) / det;
  double signal = 0, noise = 0;
  int silentRun = 0, longestSilence = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const double fit = A * std::sin(2 * kPi * 1000 * static_cast<double>(i) / 48000) + B * std::cos(2 * kPi * 1000 * static_cast<double>(i) / 48000);
    signal += fit * fit;
    // All that the fitted sine does not explain counts as noise, distortion included. The limit of
    // -60 dB is a millionth of the signal's energy.
    noise += (all[i] - fit) * (all[i] - fit);
    // Near a zero crossing the sine moves by about 2094 units a frame, so it cannot stay below 1
    // for long. A longer run would be a gap between blocks.
    silentRun = std::abs(all[i]) < 1 ? silentRun + 1 : 0;
    longestSilence = std::max(longestSilence, silentRun);
  }
  EXPECT_LT(10 * std::log10(noise / signal), -60.0);
  EXPECT_LT(longestSilence, 4);
}

// Two devices on threads of their own: one forwards its input pair 0 at another rate into the
// other's ring and hands it its headphone mix; the other plays that input live on deck 0.
TEST(TurnovaMixCallback, TwoDevicesExchangeRingsAndHeadphonesWithoutBlocking) {
  Turnova app;
  SinePlayer tone(440, 2000);
  app.players[1]->currentPlayer = &tone;
  app.players[1]->sourceLoaded = true;
  app.players[1]->ramp(1)->setTarget(1.0);
  FakeAudioDevice main(&app, "main"), other(&app, "other");
  // 441 frames at 44100 Hz and 480 at 48000 Hz both last 10 ms, so a forwarded block matches one
  // block of the receiver.
  main.rate = 44100;
  main.frames = 441;
  main.mixes = true;
  main.decksOnDevice[1] = true;
  main.mixOutputChannels[0][0] = 0;
  main.mixOutputChannels[0][1] = 1;
  main.inputChannels[0][0] = 0;
  main.inputChannels[0][1] = 1;
  main.inputForwardDevice[0] = &other;
  main.headphoneDevice = &other;
  other.rate = 48000;
  other.frames = 480;
  other.decksOnDevice[0] = true;
  other.deckOutputChannels[0][0] = 0;
  other.deckOutputChannels[0][1] = 1;
  other.mixOutputChannels[3][0] = 2;
  other.mixOutputChannels[3][1] = 3;
  other.channels = 4;
  // Deck 0 takes its sound from input pair 0, the pair whose ring on the other device is filled by
  // the main one.
  app.players[0]->liveInput = true;
  app.players[0]->inputIndex = 0;
  ASSERT_TRUE(other.open());
  ASSERT_TRUE(main.open());
  for (int i = 0; i < 441; ++i) main.setIn(i, 0, 1000.0f);

  // The setup above may allocate and lock freely; the counts start anew just before the audio
  // threads run.
  tnv::testing::resetAudioThreadCounts();
  std::atomic<bool> stop{false};
  std::atomic<long> blocksA{0}, blocksB{0};
  const auto run = [&](FakeAudioDevice& d, std::atomic<long>& count) {
    tnv::testing::AudioThreadScope scope;
    // The loop pumps without waiting out the 10 ms a block stands for, so the two devices meet at
    // changing points of each other's blocks.
    while (!stop.load()) {
      d.pump();
      ++count;
      std::this_thread::sleep_for(std::chrono::microseconds(0));
    }
  };
  std::thread a([&] { run(main, blocksA); });
  std::thread b([&] { run(other, blocksB); });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  stop = true;
  a.join();
  b.join();
  EXPECT_GT(blocksA.load(), 10);
  EXPECT_GT(blocksB.load(), 10);
  // Where the guard is not available, the test still shows that both threads kept going and could
  // be joined.
  if (tnv::testing::audioThreadGuardAvailable()) {
    const auto counts = tnv::testing::audioThreadCounts();
    EXPECT_TRUE(counts.clean()) << "allocations " << counts.allocations << " locks " << counts.blockingLocks << " files "
                                << counts.fileReads << " tls " << counts.tlsAccesses;
  }
}

// A deck that plays a 1 kHz burst of `burstFrames`, then silence.
class BurstPlayer : public Player {
 public:
  explicit BurstPlayer(long burstFrames) : Player(false), burst_(burstFrames) {}
  void renderBlock(float* left, float* right, int frames) override {
    // Past the burst the samples are exactly zero, which lets the test below demand a tail of
    // exactly 0.
    for (int i = 0; i < frames; ++i, ++n_)
      left[i] = right[i] = n_ >= burst_ ? 0.0f : static_cast<float>(8000 * std::sin(2 * kPi * 1000 * static_cast<double>(n_) / 48000.0));
  }

 private:
  long burst_, n_ = 0;
};

TEST(TurnovaMixCallback, HeadphonesTakeTheDeckBeforeItsChainOnlyWithCuePreFx) {
  for (const bool preFx : {false, true}) {
    Turnova app;
    // 4800 frames are 0.1 s, the same length as the echo's delay, so the first echo begins just as
    // the burst ends.
    BurstPlayer burst(4800);
    TurnovaPlayer& deck = *app.players[0];
    deck.currentPlayer = &burst;
    deck.sourceLoaded = true;
    deck.ramp(TurnovaPlayer::kRampHeadphones)->setTarget(1.0);
    // An echo 0.1 s later at half the level, heard long after the burst stops.
    deck.effects->setEffectState(kChainEcho, 1);
    deck.effects->setParameter(kChainEcho, 1, 0, 4800);
    deck.effects->setParameter(kChainEcho, 2, 0, 0.5);
    deck.effects->setParameter(kChainEcho, 9, 0, 1.0);
    app.cuePreFx = preFx;
    FakeAudioDevice device(&app, "main");
    device.mixes = true;
    device.decksOnDevice[0] = true;
    device.mixOutputChannels[0][0] = 0;
    device.mixOutputChannels[0][1] = 1;
    device.mixOutputChannels[3][0] = 2;
    device.mixOutputChannels[3][1] = 3;
    device.channels = 4;
    ASSERT_TRUE(device.open());
    double tail = 0;
    for (int b = 0; b < 60; ++b) {
      device.pump();
      // 25 blocks of 256 are 6400 frames, past the 4800 of the burst, while the first echo lasts
      // until frame 9600. Channel 2 is the left side of the headphone pair.
      if (b >= 25)  // from 0.13 s: the burst is over, only an echo can sound
        for (int i = 0; i < 256; ++i) tail = std::max(tail, std::abs(static_cast<double>(device.out(i, 2))));
    }
    // Taken before the chain, the headphones cannot hold any echo, so even the smallest sample
    // would be wrong.
    if (preFx)
      EXPECT_EQ(tail, 0.0);
    else
      EXPECT_GT(tail, 500.0);
  }
}

// A 44.1 kHz "file" of noise with its play position and speed, rendered at any position too.
class NoiseFilePlayer : public Player {
 public:
  NoiseFilePlayer() : Player(false) {}
  // The value depends on the position alone, so two places that play the same frame agree exactly.
  // Positions are cut to whole frames, those below 0 read frame 0, and the result lies between
  // -10000 and 10000.
  static float at(double position) {
    auto n = static_cast<std::uint32_t>(position >= 0 ? position : 0);
    // The unsigned products wrap modulo 2^32 by the rules of the language, and the hash relies on
    // that to scatter neighbouring positions.
    n = n * 2654435761u ^ (n >> 13);
    n = n * 2246822519u ^ (n >> 16);
    return static_cast<float>(n % 20001) - 10000.0f;
  }
  void renderBlock(float* left, float* right, int frames) override {
    for (int i = 0; i < frames; ++i, position_ += 1) left[i] = right[i] = at(position_);
  }
  // Reads along the caller's cursor and leaves the play position alone, so looking ahead does not
  // disturb the deck. A step of -1000 is taken as not yet set and becomes 1.
  void renderAt(RenderCursor& cursor, float* values, int count) override {
    if (cursor.step == -1000.0) cursor.step = 1.0;
    for (int i = 0; i < count; ++i) values[i] = at(cursor.position);
    cursor.position += cursor.step;
  }
  // Id 1 gives the play position and id 4 the file's rate of 44100, which the expected lag below
  // is counted in.
  double getParameter(int id, int) override { return id == 1 ? position_ : id == 4 ? 44100.0 : id == 5 ? 1.0 : 0.0; }
  double step() const override { return 1.0; }

 private:
  double position_ = 0;
};

TEST(TurnovaMixCallback, PreListenPlaysTheHeadphonesAheadOfTheDeck) {
  Turnova app;
  NoiseFilePlayer file;
  TurnovaPlayer& deck = *app.players[0];
  deck.currentPlayer = &file;
  deck.sourceLoaded = true;
  deck.ramp(TurnovaPlayer::kRampMain)->setTarget(1.0);
  deck.ramp(TurnovaPlayer::kRampHeadphones)->setTarget(1.0);
  deck.ramp(TurnovaPlayer::kRampMain)->setBalance(0.5);
  deck.ramp(TurnovaPlayer::kRampHeadphones)->setBalance(0.5);
  app.preListenMs = 500;
  FakeAudioDevice device(&app, "main");
  device.mixes = true;
  device.decksOnDevice[0] = true;
  device.mixOutputChannels[0][0] = 0;
  device.mixOutputChannels[0][1] = 1;
  device.mixOutputChannels[3][0] = 2;
  device.mixOutputChannels[3][1] = 3;
  device.channels = 4;
  ASSERT_TRUE(device.open());
  std::vector<float> main, phones;
  // 76800 frames are collected. The search reads at most up to 20000 + 20000 + 30000 = 70000, so
  // no lag is cut short.
  for (int b = 0; b < 300; ++b) {
    device.pump();
    for (int i = 0; i < 256; ++i) {
      main.push_back(device.out(i, 0));
      phones.push_back(device.out(i, 2));
    }
  }
  // The lag at which the headphones best match the main pair, once both ramps have settled.
  const std::size_t from = 20000, length = 20000;
  long best = -1;
  double bestScore = -1;
  // Noise matches itself at one shift only, so the largest sum of products marks the lag. The main
  // pair is read later than the headphones, so a positive lag means that the headphones are ahead.
  for (long lag = 0; lag < 30000; ++lag) {
    if (from + length + static_cast<std::size_t>(lag) > main.size()) break;
    double score = 0;
    for (std::size_t i = from; i < from + length; i += 7) score += main[i + static_cast<std::size_t>(lag)] * phones[i];
    if (score > bestScore) bestScore = score, best = lag;
  }
  // 500 ms of a 44100 Hz file are 22050 frames. The player gives one file frame for each output
  // frame, so the lag is not the 24000 frames that 48 kHz would suggest.
  EXPECT_EQ(best, 22050);
}

// A timecode decoder that keeps what it was fed.
class CountingDecoder : public FinalScratch {
 public:
  // Counts each question and answers that nothing is new, so the deck is given no speed to follow.
  bool takeSpeedUpdate() override {
    ++asked;
    return false;
  }
  bool takePositionUpdate() override { return false; }
  bool takePitchUpdate() override { return false; }
  double getSamplesPerPeak() const override { return 1; }
  double getSpeed() override { return 0; }
  double getPositionMs() override { return 0; }
  double getPitch() override { return 0; }
  int getMode() override { return 0; }
  double codeLength() override { return 0; }
  double positionMs() override { return 0; }
  double getParameter(int) override { return 0; }
  void processSample(float left, float right) override {
    ++samples;
    lastLeft = left;
    lastRight = right;
  }
  long samples = 0, asked = 0;  // asked: the follows that read the decoder
  float lastLeft = 0, lastRight = 0;
};

TEST(TurnovaMixCallback, ATimecodeInputFeedsItsDecoderFrameByFrameAndNothingElse) {
  Turnova app;
  FakeAudioDevice device(&app, "in", true);
  CountingDecoder decoder;
  Recorder* none = nullptr;
  // Pair 1 belongs to deck 2, so a mix-up of pair and deck numbers would leave the decoder unfed.
  device.inputChannels[1][0] = 0;
  device.inputChannels[1][1] = 1;
  device.inputTimecodeDeck[1] = app.players[2];
  device.inputTimecodeDecoder[1] = &decoder;
  device.recorder = none;
  ASSERT_TRUE(device.open());
  for (int i = 0; i < 256; ++i) {
    // The channels differ in size and sign, so swapped or summed ones would show in the last
    // sample.
    device.setIn(i, 0, 1200.0f);
    device.setIn(i, 1, -700.0f);
  }
  for (int b = 0; b < 10; ++b) device.pump();
  // Ten blocks of 256 frames, each frame passed on once.
  EXPECT_EQ(decoder.samples, 2560);
  EXPECT_EQ(decoder.lastLeft, 1200.0f);
  EXPECT_EQ(decoder.lastRight, -700.0f);
}

// While the deck holds (its speed multiplier is being adopted) the decoder keeps listening but
// the deck's player does not follow it; once released it follows frame by frame.
TEST(TurnovaMixCallback, AHeldTimecodeDeckListensWithoutFollowing) {
  for (const bool hold : {true, false}) {
    SCOPED_TRACE(hold ? "held" : "released");
    Turnova app;
    Player player;
    app.players[2]->currentPlayer = &player;
    app.players[2]->timecodeFollowHold = hold;
    FakeAudioDevice device(&app, "in", true);
    CountingDecoder decoder;
    device.inputChannels[1][0] = 0;
    device.inputChannels[1][1] = 1;
    device.inputTimecodeDeck[1] = app.players[2];
    device.inputTimecodeDecoder[1] = &decoder;
    ASSERT_TRUE(device.open());
    for (int b = 0; b < 4; ++b) device.pump();
    EXPECT_EQ(decoder.samples, 1024);
    // Released, the deck reads the decoder once for each of the 4 * 256 = 1024 frames; held, not
    // once, though the samples arrived in both cases.
    EXPECT_EQ(decoder.asked, hold ? 0 : 1024);
    // The player is destroyed before the application, which was declared earlier, so the deck must
    // let go of it first.
    app.players[2]->currentPlayer = nullptr;
  }
}

// A live-input deck's waveform grows in the callback from the frames it passes through.
TEST(TurnovaMixCallback, LiveInputFillsTheDecksWaveform) {
  Turnova app;
  TurnovaPlayer& deck = *app.players[0];
  deck.liveWaveformStore = std::make_unique<WaveformStore>(48000, 48000 * 60, nullptr);
  deck.inputIndex = 0;
  deck.liveInput = true;
  FakeAudioDevice device(&app, "in", true);
  device.decksOnDevice[0] = true;
  device.inputChannels[0][0] = 0;
  device.inputChannels[0][1] = 1;
  ASSERT_TRUE(device.open());
  for (int i = 0; i < 256; ++i) device.setIn(i, 0, 1000.0f);
  for (int b = 0; b < 200; ++b) device.pump();  // 1.07 s
  const WaveformStore& store = *deck.liveWaveformStore;
  // 200 blocks of 256 are 51200 frames, so more than a full second has reached the store.
  ASSERT_GT(deck.capturedFrames.load(), 48000u);
  // Only input channel 0 carries the constant 1000, so the peak comes from that side alone.
  EXPECT_FLOAT_EQ(store.getPeak(), 1000.0f);
  // Every detail block of the first second heard the tone.
  const int blocksPerSecond = store.getBlocksPerSecond();
  for (int k = 0; k < blocksPerSecond - 1; ++k) EXPECT_GT(store.getBlockLevel(k), 0.0f) << k;
}

// The sampler switches a slot's player without the device callbacks' locks: they render it
// inside a mix pass, and the switch frees the old player only after the passes in progress.
// Run under ThreadSanitizer, this is the check that two devices and a loading slot agree.
TEST(TurnovaMixCallback, ASamplerSlotLoadedWhileTwoDevicesRenderIsNeverReadFreed) {
  Turnova app;
  Sampler sampler(48000);
  app.sampler = &sampler;
  // a mixes (and renders the sampler); b takes a's headphones, as a second card does.
  FakeAudioDevice a(&app, "a"), b(&app, "b");
  a.mixes = true;
  a.mixOutputChannels[0][0] = 0;
  a.mixOutputChannels[0][1] = 1;
  a.headphoneDevice = &b;
  b.mixOutputChannels[3][0] = 0;
  b.mixOutputChannels[3][1] = 1;
  // The device that takes the headphones opens first, so its slots exist before the mixing device
  // has a block to hand over.
  ASSERT_TRUE(b.open());
  ASSERT_TRUE(a.open());
  std::atomic<bool> stop{false};
  std::atomic<long> blocks{0};
  const auto run = [&](FakeAudioDevice& d) {
    while (!stop.load()) {
      d.pump();
      ++blocks;
    }
  };
  std::thread ta([&] { run(a); }), tb([&] { run(b); });
  // 4800 stereo frames, two values each.
  std::vector<int16_t> frames(2 * 4800, 1000);
  // Counted, not timed: enough loads while both devices have rendered, however busy the machine.
  int loads = 0;
  for (; loads < 40 || blocks.load() < 40; ++loads) {
    // The loads alternate between two slots, so from the third on each one can replace a player
    // that a device may be rendering.
    const int slot = loads % 2;
    ASSERT_TRUE(sampler.createSample(slot, 48000, 4800));
    sampler.appendSample(slot, frames.data(), 4800);
    sampler.setMainVolume(slot, 1.0);
    sampler.setParameter(slot, 0, 1.0, 0);  // play
    // Loads 2, 5, 8 and so on are unloaded at once, which frees a player without putting another
    // in its place.
    if (loads % 3 == 2) sampler.unloadSample(slot);
  }
  stop = true;
  ta.join();
  tb.join();
  // The sampler was declared after the application and is destroyed before it. The pointer is
  // cleared after both threads have ended, so no block still uses it.
  app.sampler = nullptr;
  EXPECT_GT(loads, 10);
  EXPECT_GT(blocks.load(), 10);
}

// ---- start, stop and locks through a fake device factory ----

struct StartFixture : ::testing::Test {
  StartFixture() {
    // Each request is noted as kind, name and direction, such as "WaveIn:WaveIn - mic in", so
    // tests can check what was asked for and in which order.
    app.audioDeviceFactory = [this](const std::string& name, const std::string& kind, bool input) {
      made.push_back(kind + ":" + name + (input ? " in" : " out"));
      auto d = std::make_unique<FakeAudioDevice>(&app, name, input);
      // Eight channels hold four stereo pairs, the most that a test here routes to one device.
      d->channels = 8;
      return d;
    };
    app.showAudioMessage = [this](const std::string& text, const std::string&) { messages.push_back(text); };
    // The tests start from empty routing, whatever the application sets up by itself.
    for (auto& r : app.audioRouting) r = DeckSettings();
  }
  void route(int n, const std::string& name, int left, int right) {
    app.audioRouting[n].outputDevice = name;
    app.audioRouting[n].outputChannels[0] = left;
    app.audioRouting[n].outputChannels[1] = right;
  }
  // The cast relies on the factory above making nothing but fakes. The index is not checked, so
  // tests assert the size of the list first.
  FakeAudioDevice& device(int n) { return static_cast<FakeAudioDevice&>(*app.audioDeviceList()[static_cast<std::size_t>(n)]); }
  Turnova app;
  std::vector<std::string> made, messages;
};

TEST_F(StartFixture, DefaultPairsGiveOneDeviceWithMasterAndHeadphones) {
  // Without an external mixer, entry 0 is the master pair and entry 1 the headphone pair; with
  // one, each entry belongs to a deck.
  route(0, "WASAPI - Default Output", 0, 1);
  route(1, "WASAPI - Default Output", 2, 3);
  app.startAudio();
  ASSERT_EQ(app.audioDeviceList().size(), 1u);
  FakeAudioDevice& d = device(0);
  EXPECT_TRUE(d.isOpen());
  EXPECT_TRUE(d.mixes);
  EXPECT_EQ(d.mixOutputChannels[0][0], 0);
  EXPECT_EQ(d.mixOutputChannels[0][1], 1);
  EXPECT_EQ(d.mixOutputChannels[3][0], 2);
  EXPECT_EQ(d.mixOutputChannels[3][1], 3);
  // Both pairs are on one device, so there is nobody to hand the headphone mix to.
  EXPECT_EQ(d.headphoneDevice, nullptr);
  app.stopAudio(false);
  EXPECT_TRUE(app.audioDeviceList().empty());
  EXPECT_TRUE(app.audioDevices.empty());
}

TEST_F(StartFixture, HeadphonesOnTheMasterPairAreNone) {
  route(0, "ASIO - a", 0, 1);
  route(1, "ASIO - a", 0, 1);
  app.startAudio();
  ASSERT_EQ(app.audioDeviceList().size(), 1u);
  // The master already plays on these channels. With the headphone pair at -1, writeOutput skips
  // it and does not overwrite the master.
  EXPECT_EQ(device(0).mixOutputChannels[3][0], -1);
}

TEST_F(StartFixture, HeadphonesOnAnotherDeviceAreHandedOver) {
  route(0, "ASIO - a", 0, 1);
  route(1, "ASIO - b", 0, 1);
  app.startAudio();
  ASSERT_EQ(app.audioDeviceList().size(), 2u);
  EXPECT_EQ(device(0).headphoneDevice, &device(1));
  EXPECT_EQ(device(1).mixOutputChannels[3][0], 0);
  // The second device has to stay a non-mixing one, because runBlock fetches a handed-over
  // headphone mix only there.
  EXPECT_FALSE(device(1).mixes);
}

TEST_F(StartFixture, ExternalMixerPutsDecksWithoutPairsOnTheirPartners) {
  app.useExternalMixer = true;
  route(0, "ASIO - a", 0, 1);
  route(1, "ASIO - b", 2, 3);
  app.startAudio();
  ASSERT_EQ(app.audioDeviceList().size(), 2u);
  // Decks 2 and 3 have no routing of their own: deck 2 joins deck 0, and deck 3 joins deck 1, on
  // the same channels.
  EXPECT_TRUE(device(0).decksOnDevice[0] && device(0).decksOnDevice[2]);
  EXPECT_TRUE(device(1).decksOnDevice[1] && device(1).decksOnDevice[3]);
  EXPECT_EQ(device(0).deckOutputChannels[2][0], 0);
  EXPECT_EQ(device(1).deckOutputChannels[3][0], 2);
  EXPECT_FALSE(device(0).mixes);
}

TEST_F(StartFixture, ExternalMixerWithFourDecksOnOneNameIsOneDevice) {
  app.useExternalMixer = true;
  for (int n = 0; n < 4; ++n) route(n, "ASIO - a", 2 * n, 2 * n + 1);
  app.startAudio();
  ASSERT_EQ(app.audioDeviceList().size(), 1u);
  for (int n = 0; n < 4; ++n) {
    EXPECT_TRUE(device(0).decksOnDevice[n]);
    // The decks take channels 0, 2, 4 and 6 as their left sides, so sharing a device does not make
    // them share a pair.
    EXPECT_EQ(device(0).deckOutputChannels[n][0], 2 * n);
  }
}

TEST_F(StartFixture, AnInputNamedLikeTheOutputReusesItAndRestartsItOnce) {
  route(0, "ASIO - a", 0, 1);
  app.audioRouting[0].inputDevice = "ASIO - a";
  app.audioRouting[0].inputChannels[0] = 0;
  app.audioRouting[0].inputChannels[1] = 1;
  app.players[0]->liveInput = true;
  app.players[0]->inputIndex = 0;
  app.startAudio();
  ASSERT_EQ(app.audioDeviceList().size(), 1u);
  // The first open is for the output; the second follows when the input is added to the same
  // device.
  EXPECT_EQ(device(0).opens, 2);
  EXPECT_EQ(device(0).inputChannels[0][0], 0);
}

TEST_F(StartFixture, TwoWaveInNamesAreTwoDevices) {
  route(0, "ASIO - a", 0, 1);
  for (int n = 0; n < 2; ++n) {
    app.audioRouting[n].inputDevice = n == 0 ? "WaveIn - mic" : "WaveIn - line";
    app.audioRouting[n].inputChannels[0] = 0;
    app.audioRouting[n].inputChannels[1] = 1;
    app.players[n]->liveInput = true;
    app.players[n]->inputIndex = n;
  }
  app.startAudio();
  // One output and two inputs: inputs of one kind but of different names are not merged.
  ASSERT_EQ(app.audioDeviceList().size(), 3u);
  EXPECT_EQ(made[1], "WaveIn:WaveIn - mic in");
  EXPECT_EQ(made[2], "WaveIn:WaveIn - line in");
  // The microphone is captured on a device without outputs, so its pair is forwarded to the device
  // that plays the decks.
  EXPECT_EQ(device(1).inputForwardDevice[0], &device(0));
}

TEST_F(StartFixture, AnUnknownKindSaysSoLeavesNothingAndStillOpensTheInputs) {
  route(0, "Bogus - x", 0, 1);
  route(1, "ASIO - a", 2, 3);
  app.audioRouting[0].inputDevice = "ASIO - in";
  app.audioRouting[0].inputChannels[0] = 0;
  app.audioRouting[0].inputChannels[1] = 1;
  app.players[0]->liveInput = true;
  app.players[0]->inputIndex = 0;
  app.startAudio();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("Bogus - x"), std::string::npos);
  // The headphone device had a valid name, yet it is gone as well: a failed master leaves no
  // output behind.
  ASSERT_EQ(app.audioDeviceList().size(), 1u);  // the input's device only
  EXPECT_TRUE(device(0).inputDevice);
  EXPECT_TRUE(device(0).isOpen());
}

TEST_F(StartFixture, LocksAreTakenAndReleasedForEveryDevice) {
  route(0, "ASIO - a", 0, 1);
  route(1, "ASIO - b", 0, 1);
  app.startAudio();
  ASSERT_EQ(app.audioDeviceList().size(), 2u);
  app.lockAudioDevices();
  for (int n = 0; n < 2; ++n) {
    // Pumped on a thread of its own, since the recursive locks held here would let this thread
    // through.
    std::thread([&] { device(n).pump(); }).join();
    EXPECT_EQ(device(n).silentBlocks.load(), 1);
  }
  app.unlockAudioDevices();
  for (int n = 0; n < 2; ++n) {
    std::thread([&] { device(n).pump(); }).join();
    // The count stays at 1, so the second block was not silenced: each lock taken was also
    // released.
    EXPECT_EQ(device(n).silentBlocks.load(), 1);
  }
}

}  // namespace
}  // namespace deckcore

namespace deckcore {
namespace {

// A deck that is silent for its first `silentFrames`, then a 1 kHz sine.
class LateSinePlayer : public Player {
 public:
  explicit LateSinePlayer(long silentFrames) : Player(false), silent_(silentFrames) {}
  void renderBlock(float* left, float* right, int frames) override {
    // The first samples are exactly zero, so the recorder has true silence to leave out.
    for (int i = 0; i < frames; ++i, ++n_)
      left[i] = right[i] = n_ < silent_ ? 0.0f : static_cast<float>(8000 * std::sin(2 * kPi * 1000 * static_cast<double>(n_) / 48000.0));
  }

 private:
  long silent_, n_ = 0;
};

// Asks soxi for one property of a sound file and strips the line end, so the answer compares
// directly. A failed command gives an empty text. The path must not contain a single quote, as it
// is quoted with them.
std::string soxInfo(const std::string& option, const std::string& path) {
  std::string out;
  if (FILE* p = popen(("soxi " + option + " '" + path + "' 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

struct RecordingFixture : StartFixture {
  RecordingFixture() {
    char pattern[] = "/tmp/tnvrecXXXXXX";
    // mkdtemp replaces the X characters in the array itself, which is why the pattern is not a
    // constant.
    folder = mkdtemp(pattern);
    route(0, "ASIO - a", 0, 1);
    // Headphones on the master's pair count as none, so a single device with just the main pair is
    // left.
    route(1, "ASIO - a", 0, 1);
    app.players[0]->currentPlayer = &late;
    app.players[0]->sourceLoaded = true;
    app.players[0]->ramp(0)->setTarget(1.0);
  }
  ~RecordingFixture() override {
    // Audio stops before the folder goes, and before the player, a member of this class, is
    // destroyed ahead of the base's application.
    app.stopAudio(false);
    std::system(("rm -rf '" + folder + "'").c_str());
  }
  // Pumps whole blocks only: 1.5 s are 281.25 blocks, so 281 run, which is 71936 frames.
  void play(double seconds) {
    for (int b = 0; b < static_cast<int>(seconds * 48000 / 256); ++b) device(0).pump();
  }
  std::string folder;
  LateSinePlayer late{24000};
};

TEST_F(RecordingFixture, RecordsTheMixWithoutItsLeadingSilenceInTheFormatOfItsName) {
  if (std::system("command -v soxi >/dev/null 2>&1") != 0) TNV_SKIP_UNLESS_CI() << "soxi missing";
  app.startAudio();
  ASSERT_EQ(app.audioDeviceList().size(), 1u);
  EXPECT_EQ(app.getRecordingStatusText(), "Idle");
  const std::string mix = folder + "/mix.wav";
  app.startRecording(mix);
  ASSERT_TRUE(app.isRecording());
  play(1.5);
  app.stopRecording();
  EXPECT_FALSE(app.isRecording());
  EXPECT_EQ(soxInfo("-c", mix), "2");
  EXPECT_EQ(soxInfo("-r", mix), "48000");
  const double seconds = std::atof(soxInfo("-D", mix).c_str());
  // 71936 frames less the 24000 silent ones leave 47936, or 0.9987 s, well inside the tolerance.
  EXPECT_NEAR(seconds, 1.0, 0.02);  // the half second of silence is not there

  struct Case {
    const char* name;
    const char* type;
    const char* channels;
  };
  // The ending picks the file type, and a name starting with 6CH_ or 4ch_, in either case, sets
  // the number of channels.
  for (const Case& c : {Case{"a.aiff", "aiff", "2"}, Case{"b.aif", "aiff", "2"}, Case{"c.wave", "wav", "2"},
                        Case{"6CH_x.wav", "wav", "6"}, Case{"4ch_y.wav", "wav", "4"}}) {
    const std::string path = folder + "/" + c.name;
    app.startRecording(path);
    ASSERT_TRUE(app.isRecording()) << c.name;
    play(0.6);
    // The first file has to be complete after this call, as it is examined below without a stop of
    // its own.
    app.startRecording(folder + "/next.wav");  // a start while recording stops the first
    app.stopRecording();
    EXPECT_EQ(soxInfo("-t", path), c.type) << c.name;
    EXPECT_EQ(soxInfo("-c", path), c.channels) << c.name;
  }
}

TEST_F(RecordingFixture, ARecorderThatCannotOpenIsAnErrorAndNothingIsAttached) {
  app.startAudio();
  // The parent folders do not exist, so the file cannot be created.
  app.startRecording(folder + "/no/such/folder/mix.wav");
  EXPECT_FALSE(app.isRecording());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(app.getRecordingStatusText(), "Idle");
}

TEST_F(RecordingFixture, ExternalMixerWithoutInputFourSaysWhereToConnect) {
  // With an external mixer the program does not hear the final mix, so a recording needs an input
  // that brings it back.
  app.useExternalMixer = true;
  app.startAudio();
  app.startRecording(folder + "/mix.wav");
  EXPECT_FALSE(app.isRecording());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("input channel 4"), std::string::npos);
}

TEST_F(RecordingFixture, ARecordingOutlivesARestartAtItsRateOnly) {
  app.startAudio();
  app.startRecording(folder + "/mix.wav");
  app.startAudio();  // same rate: kept
  EXPECT_TRUE(app.isRecording());
  // The devices made from here on run at 44100 Hz, so the next start changes the rate under the
  // running recording.
  app.audioDeviceFactory = [this](const std::string& name, const std::string&, bool input) {
    auto d = std::make_unique<FakeAudioDevice>(&app, name, input);
    d->rate = 44100;
    return d;
  };
  app.startAudio();
  EXPECT_FALSE(app.isRecording());
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "The recording had to be stopped because the samplerate changed");
}

TEST(TurnovaMeters, RefreshAtMostEvery10MsSumTheDecksAsHeardAndDecay) {
  Turnova app;
  double now = 1000;
  // The meters read this clock, so the 10 ms limit can be tested to the millisecond.
  app.clock = [&] { return now; };
  float level[4] = {};
  app.deckSpectrum = [&](int deck, float* s) {
    // All 48 values of a deck are equal, so any one band of the result shows the sum.
    for (int j = 0; j < 48; ++j) s[j] = level[deck];
    return true;
  };
  for (TurnovaPlayer* deck : app.players) deck->volume = 1.0;
  app.players[0]->volume = 0.5;
  app.setCrossfader(false, 0.5);
  level[0] = 0.4f;
  level[2] = 0.2f;  // deck 2 sits on no side: gain 1
  // The reference shows every later refresh, so the first value is copied for the comparison.
  const TurnovaMeters& m = app.updateMeters();
  const float first = m.wide[0];
  // Deck 0 adds 0.4 times its volume 0.5 times its crossfader gain, and deck 2 adds its 0.2
  // unchanged.
  EXPECT_NEAR(first, 0.4f * 0.5f * static_cast<float>(app.getCrossfaderGain(0.5, -1, 1)) + 0.2f, 1e-6);
  now += 9;
  level[0] = 0.9f;
  EXPECT_EQ(app.updateMeters().wide[0], first);  // within 10 ms: the same values

  // A burst raises a narrow peak for good; the narrow maximum decays but not below 0.00001.
  now += 10;
  level[0] = 0;
  level[2] = 50.0f;
  app.updateMeters();
  EXPECT_FLOAT_EQ(m.narrowPeaks[3], 50.0f);
  level[2] = 0;
  now += 10;
  app.updateMeters();
  // One silent refresh multiplies the maximum once, giving 49.999, while the peak stays at 50.
  EXPECT_FLOAT_EQ(m.narrowMaximum, 50.0f * 0.99998f);
  EXPECT_FLOAT_EQ(m.narrowPeaks[3], 50.0f);
  // Each step is a full 10 ms, so each call refreshes. 2000 of them multiply by about 0.961,
  // giving about 48.04, below the 48.5 asked for next.
  for (int r = 0; r < 2000; ++r) now += 10, app.updateMeters();
  EXPECT_LT(m.narrowMaximum, 50.0f * 0.97f);
  // The exponent is 2001 because the single silent refresh before the loop counts too.
  EXPECT_NEAR(m.wideMaximum, 50.0 * std::pow(0.99998, 2001.0), 50 * 1e-4);

  // A deck on side 1 with the crossfader fully on side 2 under a cutting curve adds nothing.
  app.crossfaderType = 1;
  app.setCrossfader(false, 1.0);
  level[0] = 1.0f;
  now += 10;
  EXPECT_EQ(app.updateMeters().wide[5], 0.0f);

  // All silent: the wide maximum falls to its floor.
  Turnova quiet;
  double t = 1;
  quiet.clock = [&] { return t; };
  quiet.deckSpectrum = [](int, float* s) {
    std::fill(s, s + 48, 0.0f);
    return true;
  };
  quiet.updateMeters();
  EXPECT_FLOAT_EQ(quiet.updateMeters().wideMaximum, 0.00001f);
  EXPECT_FLOAT_EQ(quiet.updateMeters().narrowMaximum, 0.00001f);
}

// Reads in binary, so log files of any content can be searched. A file that cannot be opened gives
// an empty text.
std::string fileText(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

// "Shoutcast..." broadcasts through the plug-in with the server of the settings as a record:
// the plug-in's settings file in the main program's folder is neither read nor made, and the
// password is in no file there and in no line of the front end's log.
TEST_F(RecordingFixture, ABroadcastHandsTheServerOverAndWritesThePasswordNowhere) {
  // Points the data folder into the test's own, so files written there are found by the search
  // below and removed with the fixture.
  setenv("XDG_DATA_HOME", folder.c_str(), 1);
  std::vector<std::string> logged;
  app.broadcastServer.host = "127.0.0.1";
  app.broadcastServer.port = 9;  // discard: nobody answers; the plug-in keeps trying in its sender
  // The process number makes the text unlikely to turn up in a file by chance.
  app.broadcastServer.password = "pw-" + std::to_string(getpid()) + "-secret";
  app.broadcastServer.bitrate = 128;
  app.startAudio();
  app.startRecording(folder + "/Shoutcast.mp3");
  ASSERT_TRUE(app.isRecording()) << (messages.empty() ? "" : messages.back());
  // Nobody answers on the discard port: the status says the sender is still connecting, that it
  // broadcasts, or that the stream was lost and is being tried again, whichever it reached first.
  const std::string status = app.getRecordingStatusText();
  EXPECT_TRUE(status.rfind("Broadcast", 0) == 0 || status == "Connecting to the server...") << status;
  play(0.5);
  app.stopRecording();
  int files = 0;
  // Walks the whole tree, so a file in a subfolder would be found as well.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    EXPECT_EQ(fileText(entry.path().string()).find(app.broadcastServer.password), std::string::npos) << entry.path();
    EXPECT_NE(entry.path().filename(), "dsp_sc.ini");
  }
  // Without any file the search above would pass without having looked at anything.
  EXPECT_GT(files, 0);  // the plug-in's log
  // The name selects the broadcast instead of naming a file, so nothing may appear under it.
  EXPECT_FALSE(std::filesystem::exists(folder + "/Shoutcast.mp3"));
}

TEST(RecordingText, TimesAsTheStatusShowsThem) {
  // 75.4 s are one minute and 15.4 seconds, and the second argument sets the decimals. Hours show
  // up once there are any: 3725 s are 1 h, 2 min and 5 s.
  EXPECT_EQ(recordingTimeText(75.4, 1), "01:15.4");
  EXPECT_EQ(recordingTimeText(75.4, 0), "01:15");
  EXPECT_EQ(recordingTimeText(3725.0, 0), "01:02:05");
}

}  // namespace
}  // namespace deckcore
