#pragma once
// A controller described by a description file: a MIDI controller, the computer keyboard or a
// HID controller whose bytes map onto the control-surface vocabulary without code. This unit
// reads and writes the description (name, kind, descriptor, scripts, character mappings,
// displays, tab groups and loose controls), holds what the controls share (player map, output
// report, display lines) and gives the controls the device operations they call: tab
// selection, output sending and the HID report writer.
//
// The description is not XML: values are found with the tag-text reader (element names
// without regard to case, values as written). Files and elements are bounded on read: a
// file above kMaxDescriptionBytes is refused, and controls, tabs, groups, displays, segments
// and byte tokens above their caps are cut, each refusal logged once with the file's name.
//
// Threads: input arrives on the thread that delivers it (the caller's for csHandleMessages
// and handleKey, the MIDI thread for onMidiMessage, the device's reader for HID reports),
// update and tab changes on the caller's; `lock` serialises handleInput, handleReport, update
// and the tab operations of one device. connect, start and disconnect run on the caller's
// thread only; disconnect stops the device's reader before it returns.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "devices/hid_object.h"
#include "utils/tag_reader.h"

namespace deckcore {

// Every element of that name in order, each search going on after the previous one, until
// `each` answers false. Returns the offset after the last element found (start when none).
template <typename Each>
int forEachXmlElement(const std::string& text, std::string& lower, std::string_view name, Each each, int start = 0) {
  for (;;) {
    int end = start;
    std::string element = getXmlValue(text, lower, name, start, end);
    if (end == start) return start;
    start = end;
    if (!each(element)) return start;
  }
}

class HIDDisplay;
class HIDTab;
class HIDTabGroup;
class SkinInterface;
class SkinScript;

// One character mapping: texts and the codes a display or meter sends for them.
class HIDCharacter {
 public:
  explicit HIDCharacter(const std::string& element);
  virtual ~HIDCharacter() = default;
  // The code of the first entry whose text equals the text exactly; -1 when none.
  int lookup(std::string_view text) const;

  std::string name;
  std::string shortcut;
  std::vector<std::string> characters;
  std::vector<int> values;
};

// The ids the device layer gives a meaning of its own, asked of the owner interface once at
// load, so the same description behaves alike under any application's vocabulary. A word the
// interface does not know gets kNoWordId, which no control carries.
struct DeviceWordIds {
  static constexpr int kNoWordId = -1000000;
  int tabSelect = kNoWordId, tabSelectTemporary = kNoWordId, executeScript = kNoWordId, variable = kNoWordId;
  int deviceConnect = kNoWordId, devicePlayerMap = kNoWordId, timeElapsed = kNoWordId;
  int text = kNoWordId, button = kNoWordId, slider = kNoWordId, sliderRelative = kNoWordId;
  int jogWheel = kNoWordId, knob = kNoWordId, rotary = kNoWordId, onLoad = kNoWordId, slider2 = kNoWordId;
  int jogWheel2 = kNoWordId, special = kNoWordId, rotary2 = kNoWordId;
  void resolve(SkinInterface& owner);
};

enum class DeviceKind : int { None = 0, Midi = 1, Keyboard = 2, Hid = 4 };

// Bounds of what one description may hold.
constexpr std::int64_t kMaxDescriptionBytes = 4 * 1024 * 1024;
constexpr int kMaxControls = 10000;
constexpr int kMaxTabGroups = 64;
constexpr int kMaxTabsPerGroup = 256;
constexpr int kMaxDisplays = 64;
constexpr int kMaxSegments = 256;
constexpr int kMaxMappings = 64;
constexpr int kMaxMappingEntries = 4096;
constexpr int kMaxScripts = 1024;
constexpr int kMaxPatternNumbers = 1024;
constexpr int kPlayerMapSize = 16;
constexpr int kDevicePlayers = 4;

class HIDDevice {
 public:
  explicit HIDDevice(SkinInterface* owner);
  virtual ~HIDDevice();
  HIDDevice(const HIDDevice&) = delete;
  HIDDevice& operator=(const HIDDevice&) = delete;

  // Run time (hid_device_runtime.cpp).
  // One entry of the list a user picks an input device from: index 0 (and below) is the
  // computer keyboard, then the MIDI inputs (identifier: how many inputs before it have the
  // same name), then the HID devices (identifier: the node's path); past the end, no name.
  struct InputDeviceEntry {
    std::string name;
    DeviceKind kind = DeviceKind::None;
    std::string identifier;
  };
  static InputDeviceEntry getInputDeviceName(int index);
  static bool isInputDeviceAvailable(const std::string& identifier, const std::string& name);
  bool isConnected() const { return connected; }
  // Connects by name: a MIDI device opens its input (to onMidiMessage) and the output of the
  // same ordinal, the keyboard only marks itself connected, a HID device opens its node with a
  // reader of its own. A kind other than the description's is logged and leaves it unconnected.
  void connect(const std::string& identifierText, DeviceKind wantedKind, const std::string& deviceName);
  // Starts on ports the caller opened and keeps: output handle as given, input fed by the caller.
  void start(void* midiOut);
  // Sends the connect control's goodbye, closes the ports it opened itself and joins its reader.
  void disconnect();
  // A key of the computer keyboard by name, pressed or released.
  void handleKey(const std::string& keyName, bool press);
  // The direct MIDI callback: context is the device.
  static void onMidiMessage(void* context, std::uint32_t message, double time);
  // One input report of a HID device (byte 0 the report id): offered to every input control's
  // value, down and up patterns where the bytes they read changed against the last report.
  void handleReport(const std::uint8_t* report, int length, double time);
  // The message a HID pattern (records of byte index, bit, width, passed-through number, bit
  // value) reads from a report; false when its byte did not change or the bit is not the one
  // the pattern stands for. Indexes outside the report yield nothing.
  static bool decodeReportPattern(const std::uint8_t* report, const std::uint8_t* last, int length,
                                  const BytePattern& pattern, std::vector<int>& message);

  // Reads the file into this freshly made device; a missing or refused file reads as empty.
  void load(const std::string& path);
  // Writes the device through a temporary file in the same folder, flushed and renamed; false
  // (the old file untouched) when it cannot be written.
  bool save(const std::string& path);

  // Tab selection by name (exact case), for one player or, in a noseparatedecks group, all.
  bool selectTab(const std::string& name, int player);
  // hold < 0 toggles, 0 holds until the release, > 0 returns after that many milliseconds.
  bool selectTabTemporary(int player, const std::string& name, bool release, double hold);
  bool isTabSelected(const std::string& name, int player, bool previous);
  HIDTab* findTab(const std::string& name);
  bool removeObject(HIDObject* control);

  // Offers one message to the input controls of the current tab of every player, fast-input
  // groups first.
  void handleInput(const std::vector<int>& message, double time);
  // Pending key-hold actions, one due tab return, the outputs of the current tabs and the
  // HID output report.
  void update();

  // Sends a pattern for a player: MIDI through the output queue, HID into the output report.
  // False only while the output is not open.
  bool sendOutput(const BytePattern& pattern, int player);
  // Hands one report to the report writer; true when it took it whole.
  bool writeReport(const std::uint8_t* buffer, int length);

  // The owner interface's clock, in milliseconds.
  double now() const;
  // Logs a refused or cut part of the description once per load, with the file's name.
  void logRefusal(const std::string& what);
  // A player index the per-player state can hold.
  static bool isDevicePlayer(int player) { return player >= 0 && player < kDevicePlayers; }
  static bool isMapIndex(int index) { return index >= 0 && index < kPlayerMapSize; }
  // Player map entry, or -1 for an index outside the map.
  int mappedPlayer(int index) const { return isMapIndex(index) ? playerMap[index] : -1; }
  int controlCount() const { return controlCount_; }
  // Counts a control about to be made; false (logged) once the cap is reached.
  bool admitControl();

  // Members, as the run-time layer and the controls use them.
  std::vector<std::unique_ptr<HIDTabGroup>> tabGroups;
  std::vector<HIDObject*> pendingControls;
  struct TimedTabReturn {
    std::string tabName;
    double dueTime = 0;
    int player = 0;
  };
  std::vector<TimedTabReturn> timedTabReturns;
  std::unique_ptr<HIDObject> connectControl;
  std::unique_ptr<SkinScript> startupScript;
  bool connected = false;
  bool inputOpen = false;
  bool outputOpen = false;
  bool portsOwnedByCaller = false;
  int midiOutputDelay = 7;
  std::vector<std::uint8_t> outputReport;  // byte 0 is the report id and stays 0
  std::vector<std::uint8_t> lastInputReport;
  bool outputReportChanged = false;
  // Where HID output reports and the player-screen reports go (the run-time layer sets it).
  std::function<bool(const std::uint8_t*, int)> reportWriter;
  std::vector<std::string> displayLines;
  // Waits that protocols ask for between reports (a cdj900 screen), in milliseconds.
  std::function<void(int)> pause;
  // Tab changes made by onload controls of tabs being selected, nested.
  int tabChangeDepth = 0;
  double inputHandlingTime = 0;
  // Counts the messages handleInput offered (from 1); direct calls to a control see 0.
  std::uint64_t inputSerial = 0;
  std::string name;
  std::string inputDeviceName;
  std::string identifier = "0";
  std::string descriptionPath;
  DeviceKind kind = DeviceKind::None;
  std::string manufacturer, model, inputEndpointName, outputEndpointName;
  double valueRange = 128.0;
  SkinInterface* owner;
  std::array<int, kPlayerMapSize> playerMap{};
  std::vector<std::unique_ptr<HIDCharacter>> characterMappings;
  std::vector<std::unique_ptr<HIDDisplay>> displays;
  void* midiInHandle = nullptr;
  void* midiOutHandle = nullptr;
  DeviceWordIds ids;
  std::recursive_mutex lock;

 private:
  // The HID node opened by connect, with its reader thread.
  struct HidConnection;
  std::unique_ptr<HidConnection> hid_;
  HIDTab* defaultTab();
  // Calls each(group, tab index, player) for every tab of that name and every player it is
  // selected for; false when no tab has the name.
  template <typename Each>
  bool forEachTabNamed(const std::string& tabName, int player, Each each);
  void readControls(std::string& text, std::string& lower);

  int controlCount_ = 0;
  std::vector<std::string> refusalsLogged_;
};

}  // namespace deckcore
