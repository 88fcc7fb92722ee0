/*
 * Drives the exported device functions from outside, with null devices so that no sound card is
 * needed, and checks return codes, messages and names. Device numbers are worked out from the name
 * lists rather than fixed, because the lists depend on the machine. The engine and the record
 * slots are shared by the whole process, so tests close what they start and put back the default
 * opener. Tests needing declared ALSA devices or a real card skip or return early where there is
 * none.
 */
#include "audio/output/device_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "deckcore/output.h"
#include "platform/audio/testing/alsa_null_devices.h"
#include "platform/system/monotonic_clock.h"

namespace deckcore {
namespace {

// The null output is last in the list, so its number is the size less one; one more is the first
// number that names nothing.
int nullOutputIndex() { return static_cast<int>(outputDeviceNames().size()) - 1; }
int nullInputIndex() { return static_cast<int>(recordDeviceNames().size()) - 1; }

TEST(DeviceOutput, DeviceNamesEndWithTheNullDevices) {
  // Room for the longest name copied, 255 bytes, and its terminator.
  char name[256];
  // The result is the name's length without the terminator: 11 for "Null output", 10 for "Null
  // input".
  EXPECT_EQ(getAudioDriverName(0, nullOutputIndex(), name), 11);
  EXPECT_STREQ(name, "Null output");
  EXPECT_EQ(getRecorderDriverName(0, nullInputIndex(), name), 10);
  EXPECT_STREQ(name, "Null input");
  // A known fill shows that refused calls leave the buffer alone.
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(getAudioDriverName(0, nullOutputIndex() + 1, name), -1);
  EXPECT_EQ(getRecorderDriverName(0, -1, name), -1);
  EXPECT_EQ(name[0], 'x');
}

// Each case is a full start and close, so it also shows that the engine can start again after
// closing.
TEST(DeviceOutput, StartsAndStopsOnOneDevice) {
  struct Case {
    int channels;
    int oneDeckPerDevice;
  } cases[] = {{2, 0}, {4, 0}, {6, 0} /* 6 on a 4-channel device plays 4 */, {2, 1}};
  for (const Case& c : cases) {
    // The size the engine writes at most; the success text needs all 30 bytes.
    char message[30];
    ASSERT_EQ(initWavoSoundEngine(0, 0, 0, nullOutputIndex(), 0, 100, 0, 48000, c.channels,
                                  c.oneDeckPerDevice, message),
              0)
        << c.channels;
    EXPECT_STREQ(message, "BASS initialized successfully");
    EXPECT_EQ(getSoundEngineSamplerate(), 48000.0);
    EXPECT_GE(getWavoCPUUsage(), 0.0);
    closeWavoSoundEngine();
  }
}

TEST(DeviceOutput, MissingDevicesAreReportedAndReleaseWhatOpened) {
  char message[30];
  EXPECT_EQ(initWavoSoundEngine(0, 0, 0, nullOutputIndex() + 1, 0, 100, 0, 48000, 2, 0, message), -4);
  EXPECT_STREQ(message, "Bass_Init error");
  // The first device opens and the second number is past the end, which gives -5 rather than -4.
  EXPECT_EQ(initWavoSoundEngine(1, 0, 0, nullOutputIndex(), nullOutputIndex() + 1, 100, 0, 44100,
                                2, 0, message),
            -5);
  EXPECT_STREQ(message, "Bass_Init error on device 2");
  // The first device was released: it opens again at once.
  EXPECT_EQ(initWavoSoundEngine(0, 0, 0, nullOutputIndex(), 0, 100, 0, 44100, 2, 0, message), 0);
  closeWavoSoundEngine();
  // The same device named twice opens once.
  EXPECT_EQ(initWavoSoundEngine(1, 0, 0, nullOutputIndex(), nullOutputIndex(), 100, 0, 44100, 2, 0,
                                message),
            0);
  closeWavoSoundEngine();
  // More channels than any layout has are refused, not crashed on.
  EXPECT_EQ(initWavoSoundEngine(0, 0, 0, nullOutputIndex(), 0, 100, 0, 44100, 8, 0, message), -4);
}

TEST(InputRecording, StartsAndStops) {
  EXPECT_EQ(WavoRecording_Stop(2), 0) << "never started";
  ASSERT_EQ(WavoRecording_Start(2, 0, nullInputIndex(), 2, 1), 0);
  // This start stops the first recording itself, because the slot is still active.
  ASSERT_EQ(WavoRecording_Start(2, 0, nullInputIndex(), 2, 0), 0) << "a second start restarts";
  // Read after the restart, so the comparison below covers just the explicit stop.
  const int givenUp = unacknowledgedRecordStops();
  EXPECT_EQ(WavoRecording_Stop(2), 0);
  EXPECT_EQ(unacknowledgedRecordStops(), givenUp) << "a running capture thread acknowledges the stop";
  // Slots and decks run from 0 to 3, so 4 and -1 give -3 before any device is touched. A device
  // past the null input gives -1.
  const struct {
    int slot, device, deck, result;
  } refused[] = {{4, nullInputIndex(), 0, -3}, {-1, nullInputIndex(), 0, -3},
                 {0, nullInputIndex(), 4, -3}, {0, nullInputIndex() + 1, 0, -1}};
  for (const auto& r : refused)
    EXPECT_EQ(WavoRecording_Start(r.slot, 0, r.device, r.deck, 0), r.result) << r.slot << r.deck;
}

TEST(InputRecording, StopReturnsInBoundedTimeWhenTheDeviceStalls) {
  // The opener ignores the index and hands out a device that never acknowledges a stop. The lambda
  // captures nothing, which lets it convert to the plain function pointer.
  setRecordDeviceOpener([](int, std::string*) {
    tnv::platform::NullDeviceOptions options;
    options.stalled = true;
    options.outputChannels = 0;
    return tnv::platform::openNullDevice(options);
  });
  ASSERT_EQ(WavoRecording_Start(0, 0, 0, 1, 0), 0);
  const int givenUp = unacknowledgedRecordStops();
  // Timed around the stop alone. There is only a lower bound, since a busy machine may take
  // longer.
  const double t0 = tnv::platform::monotonicMs();
  EXPECT_EQ(WavoRecording_Stop(0), 0);
  const double took = tnv::platform::monotonicMs() - t0;
  // Gave up after its time (a wait never ends early) instead of waiting for ever.
  EXPECT_EQ(unacknowledgedRecordStops(), givenUp + 1);
  EXPECT_GE(took, kRecordStopTimeoutMs);
  // The opener is global to the process: left in place, it would stall the recordings of later
  // tests.
  setRecordDeviceOpener(nullptr);
  EXPECT_EQ(WavoRecording_Start(0, 0, nullInputIndex(), 1, 0), 0) << "the slot is usable again";
  EXPECT_EQ(WavoRecording_Stop(0), 0);
}

// Any value other than 1 turns the option off, even 2 and -1.
TEST(InputRecording, MonoRecordingFlagIsExactlyOne) {
  const std::pair<int, bool> cases[] = {{1, true}, {0, false}, {2, false}, {-1, false}};
  for (auto [flag, on] : cases) EXPECT_EQ(setMonoRecording(flag), on) << flag;
}

}  // namespace
}  // namespace deckcore

namespace deckcore {
namespace {

// Position of the name in the list, which is also its device number, or -1 when absent.
int indexOf(const std::vector<std::string>& names, const std::string& name) {
  const auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

TEST(DeviceOutput, MainAndHeadphonesOnTwoSystemDevices) {
  // Has to come before the first listing of devices, or the declared ones may not appear.
  tnv::testing::declareAlsaNullDevices();
  const int main = indexOf(outputDeviceNames(), "tnvmain");
  const int phones = indexOf(outputDeviceNames(), "tnvphones");
  if (main < 0 || phones < 0) GTEST_SKIP() << "devices were listed before this test declared its own";
  // With 0 the second device plays the cue ring, with 1 its own mix, so both branches of deviceMix
  // run.
  for (int oneDeckPerDevice : {0, 1}) {
    char message[30];
    ASSERT_EQ(initWavoSoundEngine(1, 0, 0, main, phones, 100, 0, 44100, 2, oneDeckPerDevice, message), 0)
        << message;
    // About three 10 ms periods, to give both callbacks time to run before the close.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    closeWavoSoundEngine();
  }
  // The same declared device is looked up among the inputs, where its number may differ.
  const int input = indexOf(recordDeviceNames(), "tnvmain");
  ASSERT_GE(input, 0);
  EXPECT_EQ(WavoRecording_Start(1, 0, input, 3, 0), 0);
  EXPECT_EQ(WavoRecording_Stop(1), 0);
}

// Exclusive mode lists only the cards' own devices by their ALSA names: no mixing plug-in such
// as default, pulse or a declared PCM; the null output stays last and plays.
TEST(DeviceOutput, ExclusiveModeListsAndOpensTheCardsOwnDevices) {
  tnv::testing::declareAlsaNullDevices();
  const auto shared = outputDeviceNames(false), exclusive = outputDeviceNames(true);
  ASSERT_FALSE(exclusive.empty());
  EXPECT_EQ(exclusive.back(), "Null output");
  // Leaves out the last entry, the null output, which has no ALSA name.
  for (std::size_t i = 0; i + 1 < exclusive.size(); ++i)
    EXPECT_EQ(exclusive[i].rfind("hw:", 0), 0u) << exclusive[i];
  EXPECT_EQ(indexOf(exclusive, "tnvmain"), -1);
  EXPECT_EQ(indexOf(exclusive, "default"), -1);
  char name[256];
  const int last = static_cast<int>(exclusive.size()) - 1;
  ASSERT_EQ(getAudioDriverName(1, last, name), 11);
  EXPECT_STREQ(name, "Null output");
  EXPECT_EQ(getAudioDriverName(1, last + 1, name), -1);
  char message[30];
  // The 1 after the buffer length asks for exclusive mode, so last counts in the exclusive list.
  ASSERT_EQ(initWavoSoundEngine(0, 2, 0, last, 0, 100, 1, 48000, 2, 0, message), 0) << message;
  closeWavoSoundEngine();
  // Past the null output no card is involved, so the message is the general one.
  EXPECT_EQ(initWavoSoundEngine(0, 2, 0, last + 1, 0, 100, 1, 48000, 2, 0, message), -4);
  EXPECT_STREQ(message, "Bass_Init error");
  // A card another program holds is named in the message (only where the machine has one
  // that can be held twice: opening it here first).
  if (exclusive.size() < 2) return;
  std::string error;
  // Stays open to the end of the test, which keeps the card busy while the engine tries it.
  auto holder = tnv::platform::openPortAudioOutputByName(exclusive[0], &error);
  tnv::platform::AudioStreamConfig config;
  config.type = tnv::platform::SampleType::Int16;
  config.interleaved = true;
  // Where the card cannot be held there is nothing to compare, so the test ends without failing.
  if (!holder || !holder->open(config, [](const tnv::platform::AudioBlock&, void*) { return true; }, nullptr, &error))
    return;
  EXPECT_EQ(initWavoSoundEngine(0, 2, 0, 0, 0, 100, 1, 48000, 2, 0, message), -4);
  // The comparison needs the whole text to fit in 29 characters, as "hw:0,0 refused" does with 14.
  EXPECT_EQ(std::string(message), exclusive[0] + " refused");
}

}  // namespace
}  // namespace deckcore
