// A description-file device at run time against a recording interface on an injected clock:
// fast-input groups, temporary and named tab selection, connecting by kind, the input-device
// list over the fake MIDI system, and HID reports through a fake hidraw tree.
#include <gtest/gtest.h>

#include <thread>

#include "devices/hid_device_runtime.h"
#include "devices/hid_tab.h"
#include "devices/hid_test_support.h"
#include "platform/hid/testing/fake_hidraw.h"
#include "platform/midi/fake_midi_system.h"

using namespace deckcore;
using deckcore::testing::ControlCall;
using deckcore::testing::ControlRecorder;
using deckcore::testing::LoadedDevice;

namespace {

// Wraps a body in the smallest description these tests need, so each test spells out only the
// controls, tabs or scripts it is about.
std::string device(const std::string& kind, const std::string& body) {
  return "<DEVICE><name>Run</name><type>" + kind + "</type>" + body + "</DEVICE>";
}

// The recorder's numbers for these words, so expected calls can be compared with what the device
// hands to the interface.
const int kVolume = ControlRecorder::id("volume"), kPitch = ControlRecorder::id("pitch"), kCue = ControlRecorder::id("cue");

TEST(DeviceRunTime, AFastInputGroupStopsAtTheFirstControlThatTakesTheMessage) {
  // Three inputs match B0 07: two in the fast group and one loose. Only the loose one matches B0
  // 08.
  LoadedDevice d(device("midi",
                        "<tabs><fastinputs>yes</fastinputs><tab><name>Jog</name>"
                        "<input><type>slider</type><value>volume</value><bytes>B0 07 VV</bytes></input>"
                        "<input><type>slider</type><value>pitch</value><bytes>B0 07 VV</bytes></input></tab></tabs>"
                        "<input><type>slider</type><value>cue</value><bytes>B0 07 VV</bytes></input>"
                        "<input><type>slider</type><value>cue</value><bytes>B0 08 VV</bytes></input>"));
  d.device.handleInput({0xB0, 0x07, 0x7F}, 0);
  // Volume comes first in the fast group and takes the message, so neither pitch nor the loose cue
  // is called. Data byte 7F arrives as 1.0.
  EXPECT_EQ(d.recorder.take(), (std::vector<ControlCall>{{"setrel", kVolume, "", 0, 1.0}}));
  d.device.handleInput({0xB0, 0x08, 0x00}, 0);
  EXPECT_EQ(d.recorder.take(), (std::vector<ControlCall>{{"setrel", kCue, "", 0, 0.0}})) << "other messages go on";
}

TEST(DeviceRunTime, TemporaryTabsHoldReturnOnTimeAndToggle) {
  LoadedDevice d(device("midi", "<tabs><tab><name>Main</name></tab><tab><name>Temp</name></tab></tabs>"));
  HIDDevice& dev = d.device;
  // A reference to the injected clock: adding to it moves the device's time without any sleeping.
  double& now = d.recorder.clock.time;
  now = 1000;
  // Hold 0: stays until its release, however many updates pass.
  EXPECT_TRUE(dev.selectTabTemporary(0, "Temp", false, 0));
  now += 5000;
  dev.update();
  EXPECT_TRUE(dev.isTabSelected("Temp", 0, false));
  // With hold 0 the release is what brings the previous tab back; no timed return is involved.
  dev.selectTabTemporary(0, "Temp", true, 0);
  EXPECT_TRUE(dev.isTabSelected("Main", 0, false));

  // Hold 500: the release does nothing, the first update 500 ms on brings Main back; a second
  // press before then moves the return instead of adding one.
  dev.selectTabTemporary(0, "Temp", false, 500);
  EXPECT_FALSE(dev.selectTabTemporary(0, "Temp", true, 500));
  now += 300;
  dev.selectTabTemporary(0, "Temp", false, 500);
  EXPECT_EQ(dev.timedTabReturns.size(), 1u);
  now += 499;
  dev.update();
  EXPECT_TRUE(dev.isTabSelected("Temp", 0, false));
  now += 1;
  dev.update();
  EXPECT_TRUE(dev.isTabSelected("Main", 0, false));
  EXPECT_TRUE(dev.timedTabReturns.empty());

  // A negative hold toggles.
  dev.selectTabTemporary(0, "Temp", false, -1);
  EXPECT_TRUE(dev.isTabSelected("Temp", 0, false));
  // The same press again, not a release, is what returns to Main.
  dev.selectTabTemporary(0, "Temp", false, -1);
  EXPECT_TRUE(dev.isTabSelected("Main", 0, false));
}

TEST(DeviceRunTime, AWaitInTheStartUpScriptGoesOnAtTheFirstUpdateDue) {
  // The script waits before its only action, so nothing may reach the recorder until an update
  // finds the wait over.
  LoadedDevice d(device("midi", "<script><name>Startup.DJSCRIPT</name><content>wait 500 ms\nsetrel volume 1"
                                "</content></script>"));
  double& now = d.recorder.clock.time;
  now = 1000;
  // No output handle is needed, since the script's one action goes to the interface. Started at
  // 1000, the wait ends at 1500: the update at 1499 stays silent and the one at 1500 runs setrel.
  d.device.start(nullptr);
  EXPECT_TRUE(d.recorder.take().empty());
  now += 499;
  d.device.update();
  EXPECT_TRUE(d.recorder.take().empty());
  now += 1;
  d.device.update();
  EXPECT_EQ(d.recorder.take(), (std::vector<ControlCall>{{"setrel", kVolume, "", 0, 1.0}}));
  // A further second with no call shows that the script does not start over once it has finished.
  now += 1000;
  d.device.update();
  EXPECT_TRUE(d.recorder.take().empty()) << "the run ended";
}

TEST(DeviceRunTime, ATabSelectedByNameSwitchesInEveryGroupThatHasIt) {
  // Shift appears in a group with separate decks and in one without, and is absent from the third,
  // so a single selection shows all three outcomes.
  LoadedDevice d(device("midi",
                        "<tabs><tab><name>Main</name></tab><tab><name>Shift</name></tab></tabs>"
                        "<tabs><noseparatedecks>yes</noseparatedecks><tab><name>A</name></tab><tab><name>Shift</name></tab></tabs>"
                        "<tabs><tab><name>Other</name></tab></tabs>"));
  // Three tabs elements give four groups; the described ones sit at indexes 1 to 3.
  ASSERT_EQ(d.device.tabGroups.size(), 4u);
  EXPECT_TRUE(d.device.selectTab("Shift", 2));
  EXPECT_EQ(d.device.tabGroups[1]->getCurrentTabIndex(2), 1);
  EXPECT_EQ(d.device.tabGroups[1]->getCurrentTabIndex(0), 0) << "a group of separate decks: player 2 only";
  // With noseparatedecks the choice made for player 2 moves all four players.
  for (int p = 0; p < 4; ++p) EXPECT_EQ(d.device.tabGroups[2]->getCurrentTabIndex(p), 1) << p;
  // A group lacking the name keeps its tab, and the call still succeeds because other groups have
  // it.
  EXPECT_EQ(d.device.tabGroups[3]->getCurrentTabIndex(2), 0);
  EXPECT_FALSE(d.device.selectTab("Nowhere", 0));
}

// Puts a fake MIDI system and a fake hidraw tree in place of the real ones for each test. Both are
// set globally, so TearDown has to undo them before the members they refer to are destroyed.
class DeviceConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two inputs and two outputs share one name, so only the ordinal can tell them apart.
    midi.addInput("Pad");
    midi.addInput("Pad");
    midi.addOutput("Pad");
    midi.addOutput("Pad");
    tnv::platform::setMidiSystem(&midi);
    setDeviceHidSystem(hid.system());
  }
  void TearDown() override {
    // Ports are closed while the fake that opened them is still installed.
    closeAllMidi();
    tnv::platform::setMidiSystem(nullptr);
    setDeviceHidSystem({});
  }
  tnv::platform::FakeMidiSystem midi;
  tnv::testing::FakeHidraw hid;
};

TEST_F(DeviceConnect, TheInputListAndConnectingByNameKindAndOrdinal) {
  hid.addDevice(0x1234, 0x5678, "Deck Pro", tnv::testing::kUnnumberedDescriptor);
  // Two MIDI inputs and one HID device make the valid indexes 0 to 3. A negative index falls back
  // to the keyboard, and 4 lies past the end and gives an empty entry.
  const struct {
    int index;
    std::string name;
    DeviceKind kind;
    std::string identifier;
  } rows[] = {{-3, "Keyboard", DeviceKind::Keyboard, "0"},
              {0, "Keyboard", DeviceKind::Keyboard, "0"},
              {1, "Pad", DeviceKind::Midi, "0"},
              {2, "Pad", DeviceKind::Midi, "1"},
              {3, "HID - Deck Pro", DeviceKind::Hid, hid.system().devRoot + "/hidraw0"},
              {4, "", DeviceKind::None, ""}};
  for (const auto& r : rows) {
    const auto e = HIDDevice::getInputDeviceName(r.index);
    EXPECT_EQ(e.name, r.name) << r.index;
    EXPECT_EQ(e.kind, r.kind) << r.index;
    EXPECT_EQ(e.identifier, r.identifier) << r.index;
  }
  EXPECT_TRUE(HIDDevice::isInputDeviceAvailable("1", "Pad"));
  // Identifier "2" would need a third input called Pad.
  EXPECT_FALSE(HIDDevice::isInputDeviceAvailable("2", "Pad"));

  // A keyboard description asked to connect as MIDI says so and stays unconnected.
  LoadedDevice keys(device("keyboard", "<input><type>button</type><value>cue</value><bytes>A</bytes></input>"));
  keys.device.connect("0", DeviceKind::Midi, "Pad");
  EXPECT_FALSE(keys.device.isConnected());
  EXPECT_EQ(keys.recorder.logLines, (std::vector<std::string>{"xml type differs from device type (Pad)"}));
  // The refused attempt leaves nothing behind that stops the same device from connecting with the
  // right kind.
  keys.device.connect("0", DeviceKind::Keyboard, "Keyboard");
  ASSERT_TRUE(keys.device.isConnected());
  // The description's byte text A is matched as a key name here, and one pattern serves both the
  // press and the release.
  keys.device.handleKey("A", true);
  keys.device.handleKey("A", false);
  EXPECT_EQ(keys.recorder.take(), (std::vector<ControlCall>{{"press", kCue, "", 0}, {"release", kCue, "", 0}}));

  // Identifier "1": the second input of that name, and the output of the same ordinal.
  LoadedDevice pad(device("midi",
                          "<input><type>slider</type><value>pitch</value><bytes>B0 07 VV</bytes></input>"
                          "<output><type>button</type><value>play</value><bytes_down>90 10 7F</bytes_down>"
                          "<bytes_up>90 10 00</bytes_up></output>"));
  // Play is reported as on, so the first update has the down bytes to send.
  pad.recorder.states[{ControlRecorder::id("play"), 0}] = true;
  pad.device.connect("1", DeviceKind::Midi, "Pad");
  ASSERT_TRUE(pad.device.isConnected());
  // The message goes to the first Pad, which this device did not open, so nothing may be recorded.
  midi.feedShort(0, 0x7F07B0, 0);
  EXPECT_TRUE(pad.recorder.take().empty());
  midi.feedShort(1, 0x7F07B0, 0);
  // Delivery may happen on another thread, so this polls for up to 500 times 10 ms, five seconds,
  // and goes on as soon as a call shows up.
  for (int i = 0; i < 500 && pad.recorder.calls.empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(pad.recorder.take(), (std::vector<ControlCall>{{"setrel", kPitch, "", 0, 1.0}}));
  pad.device.update();
  // Output leaves through a queue, so the message may be sent some time after update returns.
  for (int i = 0; i < 500 && midi.sentCount(1) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The counts show that the output was chosen by the same ordinal as the input: nothing on the
  // first Pad, one message on the second.
  EXPECT_EQ(midi.sentCount(0), 0u);
  ASSERT_EQ(midi.sentCount(1), 1u);
  EXPECT_EQ(midi.sentTo(1)[0].bytes, (std::vector<std::uint8_t>{0x90, 0x10, 0x7F}));
  // The device opened this input itself, so its own disconnect has to close it.
  pad.device.disconnect();
  EXPECT_EQ(midi.openInputCount(), 0);
}

TEST_F(DeviceConnect, HidReportsBecomeMessagesAndOutputsGoOutOnTheNextUpdate) {
  const int node = hid.addDevice(0x1234, 0x5678, "Deck Pro", tnv::testing::kUnnumberedDescriptor);
  // The input pattern reads byte 3, bit 2, one bit wide, and stands for the change to 1. Both
  // output patterns point past the end of the output report on purpose.
  LoadedDevice d(device("hid",
                        "<input><type>button</type><value>cue</value><bytes_down>03 02 01 00 01</bytes_down></input>"
                        "<output><type>slider</type><value>volume</value><bytes>05 00 08 00 VV</bytes></output>"
                        "<output><type>slider</type><value>pitch</value><bytes>28 00 08 00 VV</bytes></output>"));
  EXPECT_TRUE(d.recorder.logLines.empty());
  d.device.connect(hid.system().devRoot + "/hidraw0", DeviceKind::Hid, "HID - Deck Pro");
  ASSERT_TRUE(d.device.isConnected());
  // Unnumbered: the device's 8 bytes arrive behind a report-id byte 0; byte index 3 is byte 4.
  const auto sendAndWait = [&](std::vector<std::uint8_t> report) {
    ASSERT_TRUE(hid.deviceSends(node, report));
    const std::vector<std::uint8_t> withId = [&] {
      report.insert(report.begin(), 0);
      return report;
    }();
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard hold(d.device.lock);
        // handleReport stores the report as its last step under this lock, so finding it here
        // means that the controls have already been called.
        if (d.device.lastInputReport == withId) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the report did not arrive";
  };
  // 0b100 sets bit 2 of the device's byte 3, which goes from 0 to 1. With only a down pattern
  // described, the button yields press and release together.
  sendAndWait({0, 0, 0, 0b100, 0, 0, 0, 0});
  {
    std::lock_guard hold(d.device.lock);
    EXPECT_EQ(d.recorder.take(), (std::vector<ControlCall>{{"press", kCue, "", 0}, {"release", kCue, "", 0}}));
  }
  sendAndWait({0, 0, 0, 0, 0, 0, 0, 0});
  {
    std::lock_guard hold(d.device.lock);
    EXPECT_TRUE(d.recorder.take().empty()) << "the bit going back to 0 is not this pattern's";
  }
  // The same pattern decoded directly: byte 4 goes from 0 to 4, so bit 2 changed to 1 and the
  // message ends in that value.
  std::vector<int> message;
  const std::uint8_t last[] = {0, 0, 0, 0, 0}, now[] = {0, 0, 0, 0, 4};
  EXPECT_TRUE(HIDDevice::decodeReportPattern(now, last, 5, {3, 2, 1, 0, 1}, message));
  EXPECT_EQ(message, (std::vector<int>{3, 2, 1, 0, 1}));
  // Swapping the two reports makes the same bit fall to 0, which this pattern does not stand for.
  EXPECT_FALSE(HIDDevice::decodeReportPattern(last, now, 5, {3, 2, 1, 0, 1}, message));
  EXPECT_FALSE(HIDDevice::decodeReportPattern(now, last, 5, {30, 2, 1, 0, 1}, message)) << "past the report";
  // A negative index is refused rather than read from in front of the report.
  EXPECT_FALSE(HIDDevice::decodeReportPattern(now, last, 5, {-2, 2, 1, 0, 1}, message));

  // Output patterns whose byte lies past this device's 3-byte output report are ignored.
  d.recorder.values[{kVolume, 0}] = 1.0;
  d.device.update();
  EXPECT_TRUE(hid.deviceReceived(node).empty());

  // The node goes away: one log line, the device's reader stops, updates go on.
  hid.unplug(node);
  d.device.update();
  // The reader may have ended by itself after the unplugging; disconnect still joins it and clears
  // the connected state.
  d.device.disconnect();
  EXPECT_FALSE(d.device.isConnected());
}

// Runs without a node: the test supplies the report buffer, the writer and the open flags that
// connect would otherwise set.
TEST(DeviceRunTime, OutputPatternsWriteTheReportOnTheNextUpdate) {
  LoadedDevice d(device("hid", "<output><type>button</type><value>play</value>"
                               "<bytes_down>05 00 08 00 7F</bytes_down><bytes_up>05 00 08 00 00</bytes_up></output>"));
  std::vector<std::vector<std::uint8_t>> written;
  d.device.outputReport.assign(8, 0);
  d.device.reportWriter = [&](const std::uint8_t* r, int n) {
    written.emplace_back(r, r + n);
    return true;
  };
  d.device.connected = d.device.outputOpen = true;
  d.recorder.states[{ControlRecorder::id("play"), 0}] = true;
  d.device.update();
  ASSERT_EQ(written.size(), 1u);
  // Pattern byte 5 lands at index 6 because byte 0 holds the report id; 7F is 127.
  EXPECT_EQ(written[0][6], 127);
  d.device.update();
  EXPECT_EQ(written.size(), 1u) << "unchanged: not written again";
  // Makes the destructor's disconnect return at once. No port was opened, and the vector the
  // writer fills is destroyed before the device.
  d.device.connected = false;
}

}  // namespace
