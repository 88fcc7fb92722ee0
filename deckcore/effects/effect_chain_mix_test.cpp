// A deck's chain as the mix runs it: the null device's input through deck 0 (unloaded, so its
// line input plays) into the captured master.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "audio/mixer/mixer_test_support.h"
#include "effects/effect_group.h"
#include "platform/audio/audio_device.h"

namespace deckcore {
namespace {

using namespace deckcore::test;

// 120 blocks make 30720 frames, which leaves room for the third return at 12000 + 3 * 4410 =
// 25230.
constexpr int kImpulseAt = 12000, kFrames = 256, kBlocks = 120;

float impulse(std::int64_t frame, int) { return frame == kImpulseAt ? 10000.0f : 0.0f; }

// The master pair as 16-bit samples, interleaved, from the device's WAV capture.
std::vector<int16_t> captureMaster(const std::string& name) {
  // The callback reaches this counter through its user pointer, so it has to outlive the stream;
  // the device is stopped and closed before the function returns.
  struct Run {
    std::atomic<int> blocks{0};
  } run;
  tnv::platform::NullDeviceOptions options;
  options.realTime = false;
  options.inputSignal = impulse;
  options.wavPath = tempPath(name);
  auto device = tnv::platform::openNullDevice(options);
  tnv::platform::AudioStreamConfig config;
  config.inputChannels = config.outputChannels = 2;
  config.sampleRate = 44100;
  config.bufferFrames = kFrames;
  config.type = tnv::platform::SampleType::Int16;
  auto callback = [](const tnv::platform::AudioBlock& block, void* user) {
    mixDeviceBlock(block);
    // The count reaches 120 on the last call, which still mixes its block and then returns false;
    // the wait below relies on the device no longer running after that.
    return ++static_cast<Run*>(user)->blocks < kBlocks;
  };
  std::string error;
  EXPECT_TRUE(device->open(config, callback, &run, &error)) << error;
  EXPECT_TRUE(device->start(&error)) << error;
  EXPECT_TRUE(waitWhile([&] { return device->running(); }));
  device->stop();
  device->close();

  std::ifstream f(options.wavPath, std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const size_t data = all.find("data");
  if (data == std::string::npos) return {};
  // The tag's four letters and a four-byte length come before the samples, hence the 8 bytes
  // skipped; what remains is two bytes a sample.
  std::vector<int16_t> s((all.size() - data - 8) / 2);
  std::memcpy(s.data(), all.data() + data + 8, s.size() * 2);
  return s;
}

struct EchoThroughTheMix : ::testing::Test {
  void SetUp() override {
    cleanEngine();
    dsp_asio_initPlayer(0, 0, 0, 60.0);
    outputChainsWithoutDcFilter();
    dsp_asio_setVolumes(0, 0, 1.0, 0.5f);
  }
  void TearDown() override { cleanEngine(); }
};

TEST_F(EchoThroughTheMix, ADeckWithItsEchoOnIsHeardWithReturnsEveryDelay) {
  EffectGroup* chain = deckSlot(0).deckChain;
  ASSERT_NE(chain, nullptr);
  // Captured before the echo is touched, so the same input gives a reference without returns.
  const auto dry = captureMaster("echo_off.wav");
  // A delay of 4410 samples is a tenth of a second at 44100, and the factor of 0.5 should give
  // returns of about 5000, 2500 and 1250.
  chain->setParameter(kEffectEcho, 1, 0, 4410);
  chain->setParameter(kEffectEcho, 2, 0, 0.5);
  ASSERT_EQ(chain->setEffectState(kEffectEcho, 1), 1);
  const auto wet = captureMaster("echo_on.wav");
  // Both sizes are asserted first because the lookups below index the captures without a bounds
  // check.
  ASSERT_EQ(wet.size(), size_t(kBlocks) * kFrames * 2);
  ASSERT_EQ(dry.size(), wet.size());

  auto at = [](const std::vector<int16_t>& s, int frame, int channel) { return double(s[size_t(frame) * 2 + channel]); };
  for (int c = 0; c < 2; ++c) {
    EXPECT_NEAR(at(dry, kImpulseAt, c), 10000, 10) << c;
    EXPECT_NEAR(at(wet, kImpulseAt, c), 10000, 10) << c;
    double expected = 10000;
    for (int k = 1; k <= 3; ++k) {
      expected *= 0.5;
      const int f = kImpulseAt + 4410 * k;
      EXPECT_NEAR(at(wet, f, c), expected, expected * 0.02) << "return " << k << " channel " << c;
      EXPECT_EQ(at(dry, f, c), 0.0) << "return " << k << " channel " << c;
    }
    // Nothing else in between: the returns are the echo's alone.
    for (int f = kImpulseAt + 1; f < kImpulseAt + 4410 * 3; ++f)
      if ((f - kImpulseAt) % 4410 != 0) {
        // One step of the 16-bit output is allowed for rounding.
        ASSERT_LE(std::fabs(at(wet, f, c)), 1.0) << f;
      }
  }
}

}  // namespace
}  // namespace deckcore
