// The device exports as the main program uses them, called from C with thirteen recording
// callbacks written in C: MIDI input queued by the raw MIDI layer (on the fake MIDI system)
// and handed over by csHandleMessages, tab selection through the bridge, scripts named by
// value id 9, texts, updates, and destruction with the caller's ports left open.
#include <gtest/gtest.h>

// First: it names ::testing from inside namespace deckcore.
#include "utils/test_support.h"

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "deckcore/controller_devices.h"
#include "deckcore/controller_io.h"
#include "devices/controller_devices_c_test.h"
#include "devices/hid_tab.h"
#include "devices/midi_devices.h"
#include "devices/turnova_bridge.h"
#include "skin/skin.h"
#include "platform/midi/fake_midi_system.h"

namespace deckcore {
namespace {

std::atomic<int> wakes{0};
void countWake(void*) { wakes.fetch_add(1); }

const char* kDescription = R"(<DEVICE>
	<name>Bridge Test</name>
	<type>midi</type>
	<script><name>flash</name><content>setvar lit 1</content></script>
	<script><name>back</name><content>click tabselect,Main
click play</content></script>
	<tabs>
		<noseparatedecks>yes</noseparatedecks>
		<tab><name>Main</name>
			<input><type>slider</type><value>volume</value><bytes>B0 07 VV</bytes></input>
		</tab>
		<tab><name>Shift</name>
			<input><type>slider</type><value>pitch</value><bytes>B0 07 VV</bytes></input>
		</tab>
	</tabs>
	<input><type>button</type><value>tabselect</value><valuespecifier>Shift</valuespecifier><bytes_down>90 01 7F</bytes_down><bytes_up>90 01 00</bytes_up></input>
	<input><type>button</type><value>executescript</value><valuespecifier>flash</valuespecifier><bytes_down>90 02 7F</bytes_down><bytes_up>90 02 00</bytes_up></input>
	<input><type>slider</type><value>executescript</value><valuespecifier>nosuchscript</valuespecifier><bytes>B0 09 VV</bytes></input>
	<input><type>button</type><value>executescript</value><valuespecifier>back</valuespecifier><bytes_down>90 03 7F</bytes_down></input>
</DEVICE>
)";

struct Call {
  std::string op;
  int id;
  std::string spec;
  int player;
  double value = 0;
  bool operator==(const Call&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Call& c) {
  return os << c.op << "(" << c.id << "," << c.spec << "," << c.player << "," << c.value << ")";
}

std::vector<Call> takeCalls() {
  std::vector<Call> out;
  for (int i = 0; i < cCallCount(); ++i) {
    const CCall* c = cCall(i);
    out.push_back({c->op, c->id, c->spec, c->player, c->value});
  }
  cClearCalls();
  return out;
}

class ControllerDeviceExports : public ::testing::Test {
 protected:
  void SetUp() override {
    midi.addInput("Bridge In");
    midi.addOutput("Bridge Out");
    tnv::platform::setMidiSystem(&midi);
    cdevice_setWakeFunction(&countWake);
    ASSERT_EQ(cmidi_Connect(&in, 0, this, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(cmidi_Start(in), 0);
    ASSERT_EQ(cmidiOut_Connect(&out, 0, 0), 0);
    path = dir.path() + "/bridge.xml";
    write(path, kDescription);
    cClearCalls();
  }
  void TearDown() override {
    if (in) cmidi_Close(in);
    if (out) cmidiOut_Close(out);
    closeAllMidi();
    cdevice_setWakeFunction(nullptr);
    tnv::platform::setMidiSystem(nullptr);
  }
  static void write(const std::string& file, const std::string& text) {
    std::ofstream f(file, std::ios::binary);
    f << text;
  }
  void send(std::uint32_t message) { ASSERT_TRUE(midi.feedShort(0, message, 0)); }

  tnv::platform::FakeMidiSystem midi;
  deckcore::test::ScratchDir dir;
  void* in = nullptr;
  void* out = nullptr;
  std::string path;
};

TEST_F(ControllerDeviceExports, MessagesReachTheCallbacksOnTheCallingThread) {
  void* device = cDeviceInit(path.c_str(), out);
  ASSERT_NE(device, nullptr);
  auto* bridge = static_cast<TurnovaSkinInterfaceVB*>(device);
  const int before = wakes.load();
  send(0x7F07B0);
  send(0x4007B0);
  EXPECT_EQ(wakes.load(), before + 1) << "one wake-up for the batch";
  cDeviceHandle(device, in);
  EXPECT_EQ(takeCalls(), (std::vector<Call>{{"setrel", 49, "", 0, 1.0}, {"setrel", 49, "", 0, 0.5}}));
  // Nothing queued: back at once, and the next message wakes again.
  cDeviceHandle(device, in);
  EXPECT_TRUE(takeCalls().empty());
  send(0x0007B0);
  EXPECT_EQ(wakes.load(), before + 2);
  cDeviceHandle(device, in);
  EXPECT_EQ(takeCalls(), (std::vector<Call>{{"setrel", 49, "", 0, 0.0}}));

  // The tab-select press switches the device's tab and reaches the main program; its release
  // reaches only the main program.
  send(0x7F0190);
  cDeviceHandle(device, in);
  EXPECT_TRUE(bridge->ownedDevice->isTabSelected("Shift", 0, false));
  EXPECT_EQ(takeCalls(), (std::vector<Call>{{"press", 2, "Shift", 0}}));
  send(0x000190);
  cDeviceHandle(device, in);
  EXPECT_EQ(takeCalls(), (std::vector<Call>{{"release", 2, "Shift", 0}}));
  EXPECT_TRUE(bridge->ownedDevice->isTabSelected("Shift", 0, false));
  send(0x7F07B0);
  cDeviceHandle(device, in);
  EXPECT_EQ(takeCalls(), (std::vector<Call>{{"setrel", 57, "", 0, 1.0}})) << "the Shift tab's slider";

  // Value id 9 naming the description's script runs it and reaches no callback; naming no
  // script it goes to the main program and then to the base.
  send(0x7F0290);
  send(0x000290);
  cDeviceHandle(device, in);
  EXPECT_TRUE(takeCalls().empty());
  EXPECT_EQ(bridge->skin->getVariable("lit"), "1");
  send(0x7F09B0);
  cDeviceHandle(device, in);
  EXPECT_EQ(takeCalls(), (std::vector<Call>{{"set", 9, "nosuchscript", 0, 1.0}}));

  // A script's clicks act as the device's buttons do: its tab selection switches the device's
  // tab and reaches the main program, and so does its play (the script runs on the press and
  // again on the release, each click pressing or releasing with it).
  send(0x7F0390);
  cDeviceHandle(device, in);
  EXPECT_TRUE(bridge->ownedDevice->isTabSelected("Main", 0, false));
  EXPECT_EQ(takeCalls(), (std::vector<Call>{{"press", 2, "Main", 0}, {"press", 112, "", 0}, {"release", 2, "Main", 0},
                                            {"release", 112, "", 0}}));

  // Texts: an empty answer and no answer give the empty text; UTF-16 comes back as UTF-8.
  const std::u16string title = u"Caf\u00e9";
  cSetText(reinterpret_cast<const std::uint16_t*>(title.data()), static_cast<std::int32_t>(title.size()));
  EXPECT_EQ(bridge->getText(112, "", 0), "Caf\xc3\xa9");
  cSetText(reinterpret_cast<const std::uint16_t*>(title.data()), 0);
  EXPECT_EQ(bridge->getText(112, "", 0), "");
  cSetText(nullptr, 0);
  EXPECT_EQ(bridge->getText(112, "", 0), "");

  cDeviceUpdate(device);
  cDeviceDestroy(device);
  EXPECT_EQ(cOffThreadCalls(), 0);
  // The caller's ports stay open: the output still sends, the input still queues.
  EXPECT_EQ(cmidiOut_sendShortNow(out, 0x7F3C90), 0);
  send(0x7F07B0);
  std::uint32_t message = 0;
  double time = 0;
  EXPECT_EQ(cmidi_getCuedMessage(in, &message, &time), 1);
  EXPECT_EQ(message, 0x7F07B0u);
}

// A description that cannot be read (missing, empty, refused for its size, a folder) still
// gives a device: empty, saying why, taking input to no effect, and freed like any other.
TEST_F(ControllerDeviceExports, UnreadableFilesGiveAnEmptyDeviceAndLeaveTheOthersWorking) {
  void* good = cDeviceInit(path.c_str(), out);
  ASSERT_NE(good, nullptr);
  const std::string empty = dir.path() + "/empty.xml", hostile = dir.path() + "/hostile.xml";
  write(empty, "");
  // Far past the size a description may have: refused unread.
  write(hostile, std::string(kMaxDescriptionBytes + 10, '<'));
  for (const std::string& bad : {dir.path() + "/missing.xml", empty, hostile, dir.path()}) {
    ::testing::internal::CaptureStderr();
    void* device = cDeviceInit(bad.c_str(), out);
    const std::string why = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(device, nullptr) << bad;
    EXPECT_NE(why.find(bad.substr(bad.rfind('/') + 1)), std::string::npos) << why;
    const HIDDevice& d = *static_cast<TurnovaSkinInterfaceVB*>(device)->ownedDevice;
    EXPECT_TRUE(d.name.empty()) << bad;
    EXPECT_EQ(d.kind, DeviceKind::None) << bad;
    ASSERT_EQ(d.tabGroups.size(), 1u) << bad;
    EXPECT_EQ(d.tabGroups[0]->tabs.size(), 1u) << bad;
    EXPECT_EQ(d.controlCount(), 0) << bad;
    send(0x7F07B0);
    cDeviceHandle(device, in);
    cDeviceUpdate(device);
    EXPECT_TRUE(takeCalls().empty()) << bad;
    cDeviceDestroy(device);
  }
  send(0x7F07B0);
  cDeviceHandle(good, in);
  EXPECT_EQ(takeCalls(), (std::vector<Call>{{"setrel", 49, "", 0, 1.0}}));
  cDeviceDestroy(good);
}

}  // namespace
}  // namespace deckcore
