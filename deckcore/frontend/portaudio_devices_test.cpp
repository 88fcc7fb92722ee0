// The front end's PortAudio devices on the private ALSA null PCMs of a test .asoundrc: the
// exclusive trials and their fallback to shared mode, the exclusive buffer's periods and the
// wave-in device's name check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/portaudio_devices.h"
#include "platform/audio/testing/alsa_null_devices.h"

namespace deckcore {
namespace {

using tnv::platform::SampleType;

const char* const kFallback = "Unable to open device in exclusive mode, opening device in shared mode. (Error message was: ";

class PortAudioDevices : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { tnv::testing::declareAlsaNullDevices(); }
};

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

TEST_F(PortAudioDevices, AWaveInNameThatMatchesNoDeviceFailsAndOpensNothing) {
  WaveDevice device(nullptr, "WaveIn - no such input");
  EXPECT_FALSE(device.open());
  EXPECT_EQ(device.errorText, "Wave-in device not found (no such input)");
  EXPECT_FALSE(device.isOpen());
}

}  // namespace
}  // namespace deckcore
