// A description-file device at run time: the input-device list, connecting by name (MIDI
// through the raw MIDI layer's direct callback, the computer keyboard, HID through hidraw with
// a reader thread of the device's own), starting on the caller's ports, input from keys, MIDI
// messages and HID reports, and disconnecting.
//
// Threads: see hid_device.h. The HID reader calls handleReport, which takes the device's
// lock; disconnect raises the reader's stop flag and joins it before the node closes.
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "deckcore/controller_io.h"
#include "devices/device_wake.h"
#include "devices/hid_device.h"
#include "devices/hid_device_runtime.h"
#include "devices/hid_display.h"
#include "devices/hid_tab.h"
#include "devices/midi_devices.h"
#include "devices/skin_interface.h"
#include "devices/skin_script.h"
#include "platform/hid/hid_device.h"
#include "platform/midi/midi_system.h"
#include "utils/encoding.h"
#include "utils/numbers.h"

namespace deckcore {
namespace {

// The function-local static reads the environment once, on the first call from anywhere, and hands
// out a reference, so the setter below replaces the value that listing and connecting use from
// then on.
tnv::platform::HidSystem& currentHidSystem() {
  static tnv::platform::HidSystem system = tnv::platform::hidSystemFromEnvironment();
  return system;
}

}  // namespace

void setDeviceHidSystem(const tnv::platform::HidSystem& system) { currentHidSystem() = system; }

// Lives on the heap behind a pointer, so the reader can keep a reference to it for its whole run.
// A std::thread destroyed while joinable ends the program, hence disconnect joins before it resets
// this.
struct HIDDevice::HidConnection {
  std::unique_ptr<tnv::platform::HidNode> node;
  std::atomic<bool> stop{false};
  std::thread reader;
};

// Here, where the HID connection is complete: the reader is joined before anything it reads goes.
HIDDevice::HIDDevice(SkinInterface* ownerInterface) : owner(ownerInterface) {
  // Starts as the identity map: until something changes it, player j of a report looks up the
  // current tab of player j.
  for (int i = 0; i < kPlayerMapSize; ++i) playerMap[static_cast<std::size_t>(i)] = i;
  pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

HIDDevice::~HIDDevice() { disconnect(); }

// The index runs through three lists laid end to end. With two MIDI inputs both named Pad, index 2
// is the second of them and one equal name precedes it, so its identifier is "1"; index 3 gives 3
// - 1 - 2 = 0, the first HID device.
HIDDevice::InputDeviceEntry HIDDevice::getInputDeviceName(int index) {
  if (index <= 0) return {"Keyboard", DeviceKind::Keyboard, "0"};
  const std::vector<std::string> midi = tnv::platform::midiSystem().inputNames();
  if (index <= static_cast<int>(midi.size())) {
    const std::string& name = midi[static_cast<std::size_t>(index - 1)];
    const auto before = std::count(midi.begin(), midi.begin() + (index - 1), name);
    return {name, DeviceKind::Midi, std::to_string(before)};
  }
  const auto hid = tnv::platform::listHidDevices(currentHidSystem());
  const std::size_t at = static_cast<std::size_t>(index) - 1 - midi.size();
  if (at < hid.size()) return {"HID - " + hid[at].product, DeviceKind::Hid, hid[at].nodePath};
  return {};
}

// Walks the same numbering as getInputDeviceName, keyboard included, and wants both name and
// identifier to match. Each step lists the ports afresh, so the answer holds for this moment only.
bool HIDDevice::isInputDeviceAvailable(const std::string& identifierText, const std::string& deviceName) {
  const int count = 1 + static_cast<int>(tnv::platform::midiSystem().inputNames().size()) +
                    static_cast<int>(tnv::platform::listHidDevices(currentHidSystem()).size());
  for (int i = 0; i < count; ++i) {
    const InputDeviceEntry e = getInputDeviceName(i);
    if (e.identifier == identifierText && e.name == deviceName) return true;
  }
  return false;
}

void HIDDevice::connect(const std::string& identifierText, DeviceKind wantedKind, const std::string& deviceName) {
  if (connected) disconnect();
  // Stored before the kind check, so a refused connect still leaves the requested name and
  // identifier in the device.
  inputDeviceName = deviceName;
  identifier = identifierText;
  if (wantedKind != kind) {
    owner->log("xml type differs from device type (" + deviceName + ")");
    return;
  }
  portsOwnedByCaller = false;
  switch (kind) {
    case DeviceKind::Midi: {
      const std::u16string name16 = utf8ToWide(deviceName);
      // The ordinal travels in the same argument as a negative number: identifier "0" goes in as
      // -10, "1" as -11. The clamp keeps a negative or huge identifier from leaving that range.
      const int n = std::clamp(toInt(identifierText), 0, 1000);
      const int result = connectControllerMidi(&midiOutHandle, name16.c_str(), midiOutputDelay, &midiInHandle, -10 - n,
                                               &HIDDevice::onMidiMessage, this);
      // Zero means both ports are open, a positive result the input alone, a negative one neither.
      inputOpen = result >= 0;
      outputOpen = result == 0;
      break;
    }
    // There is no port to open; the flag alone carries the keyboard past the check after the
    // switch.
    case DeviceKind::Keyboard: inputOpen = true; break;
    case DeviceKind::Hid: {
      const tnv::platform::HidSystem& system = currentHidSystem();
      for (const auto& info : tnv::platform::listHidDevices(system)) {
        // The product name alone cannot tell two equal controllers apart, so the node path has to
        // match as well.
        if ("HID - " + info.product != deviceName || info.nodePath != identifierText) continue;
        std::string error;
        auto node = tnv::platform::openHidNode(info, system, &error);
        if (!node) {
          logDeviceLine("HID: %s: %s", deviceName.c_str(), error.c_str());
          break;
        }
        const auto lengths = node->lengths();
        // Both buffers take their size from the node, all zeros, so the first report is compared
        // against zeros. A negative length would turn into a huge size without the max.
        lastInputReport.assign(static_cast<std::size_t>(std::max(lengths.input, 0)), 0);
        outputReport.assign(static_cast<std::size_t>(std::max(lengths.output, 0)), 0);
        // A partly written report counts as failed. The lambda reads hid_ at each call, which is
        // why disconnect drops the writer before it resets the connection.
        reportWriter = [this](const std::uint8_t* report, int length) {
          return hid_ && hid_->node && hid_->node->writeReport(report, length) == length;
        };
        hid_ = std::make_unique<HidConnection>();
        hid_->node = std::move(node);
        inputOpen = lengths.input > 0;
        outputOpen = lengths.output > 0;
        // Started last: the node, the report buffers and the writer are in place before the thread
        // can deliver its first report.
        hid_->reader = std::thread([this] {
          HidConnection& c = *hid_;
          std::vector<std::uint8_t> report(lastInputReport.size() + 1);
          while (!c.stop.load(std::memory_order_acquire)) {
            pollfd p{c.node->fd(), POLLIN, 0};
            // The 100 ms limit bounds how long a silent device delays the look at the stop flag,
            // and so the join in disconnect. A failed poll also just goes round again.
            if (poll(&p, 1, 100) <= 0) continue;
            const int n = c.node->readReport(report.data(), static_cast<int>(report.size()));
            // An empty read alone is passed over; together with a hang-up or error flag it means
            // the device is gone. The break ends only this thread, and the device counts as
            // connected until disconnect is called.
            if (n < 0 || (n == 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))) {
              logDeviceLine("HID: %s stopped sending (the device went away)", inputDeviceName.c_str());
              break;
            }
            if (n > 0) handleReport(report.data(), n, -1);
          }
        });
        break;
      }
      if (!hid_) owner->log("HID: Failed to find device (" + deviceName + ")");
      break;
    }
    case DeviceKind::None: break;
  }
  if (!inputOpen && !outputOpen) return;
  // The connect bytes go out ahead of the start-up script, with 20 ms between them, so whatever
  // the script sends comes after the greeting.
  if (outputOpen && connectControl) {
    connectControl->sendConnectBytes();
    if (pause) pause(20);
  }
  if (startupScript) startupScript->run(0, 0, 1, 0, 0.0);
  // Set last: onMidiMessage drops what arrives while this is false, so MIDI input during the
  // greeting and the script goes nowhere.
  connected = true;
}

// Unlike connect, this marks the device connected before the greeting and the script run.
// portsOwnedByCaller makes disconnect leave the handle open.
void HIDDevice::start(void* midiOut) {
  midiOutHandle = midiOut;
  connected = inputOpen = outputOpen = portsOwnedByCaller = true;
  if (connectControl) {
    connectControl->sendConnectBytes();
    if (pause) pause(20);
  }
  if (startupScript) startupScript->run(0, 0, 1, 0, 0.0);
}

// The goodbye needs the output, so it goes before any port closes. Calling this again does
// nothing, which lets connect and the destructor call it freely.
void HIDDevice::disconnect() {
  if (!connected) return;
  if (outputOpen && connectControl) {
    connectControl->sendDisconnectBytes();
    if (pause) pause(30);
  }
  if (kind == DeviceKind::Midi && !portsOwnedByCaller) {
    // The input first: no message reaches this device once its close returns.
    if (midiInHandle) cmidi_Close(midiInHandle);
    if (midiOutHandle) cmidiOut_Close(midiOutHandle);
    midiInHandle = midiOutHandle = nullptr;
  }
  if (hid_) {
    hid_->stop.store(true, std::memory_order_release);
    // Joined without holding the lock: the reader may be waiting for it inside handleReport, and
    // holding it here would block both threads for good.
    if (hid_->reader.joinable()) hid_->reader.join();
    {
      // The lock keeps the writer from vanishing under an update on another thread.
      std::lock_guard guard(lock);
      reportWriter = nullptr;
    }
    hid_.reset();
    lastInputReport.clear();
    outputReport.clear();
  }
  connected = inputOpen = outputOpen = false;
}

// Builds the message as the press flag followed by the name's character codes: "A" pressed becomes
// {1, 65}, released {0, 65}.
void HIDDevice::handleKey(const std::string& keyName, bool press) {
  std::vector<int> message{press ? 1 : 0};
  // The cast fixes the sign on platforms where char is unsigned: byte 0xC3 becomes -61 everywhere.
  for (char c : keyName) message.push_back(static_cast<signed char>(c));
  handleInput(message, now());
}

void HIDDevice::onMidiMessage(void* context, std::uint32_t message, double time) {
  auto* device = static_cast<HIDDevice*>(context);
  if (!device || !device->connected) return;
  // The status byte sits lowest: 0x7F07B0 unpacks to B0 07 7F.
  device->handleInput({static_cast<int>(message & 0xFF), static_cast<int>((message >> 8) & 0xFF),
                       static_cast<int>((message >> 16) & 0xFF)},
                      time);
}

bool HIDDevice::decodeReportPattern(const std::uint8_t* report, const std::uint8_t* last, int length,
                                    const BytePattern& pattern, std::vector<int>& message) {
  if (pattern.size() < 5 || !report || !last || length <= 0) return false;
  const auto byteAt = [&](int index) { return index >= 0 && index < length; };
  // Appends what one record (byte i, bit, width) reads; false for a width it does not know.
  const auto read = [&](int i, int bit, int width) {
    if ((width == 8 || width == 16) && bit == 0) {
      message.push_back(report[i]);
      if (width == 16 && byteAt(i + 1)) message.push_back(report[i + 1]);
      return true;
    }
    if (width != 1 || bit < 0 || bit > 7) return false;
    message.push_back((report[i] >> bit) & 1);
    return true;
  };
  // Pattern indexes count from the byte after the report id, so index 3 reads report[4].
  const int i = pattern[0] + 1;
  if (pattern[0] < 0 || !byteAt(i) || report[i] == last[i]) return false;
  const int bit = pattern[1], width = pattern[2];
  // A one-bit record stands for one edge: its bit changed, to the value the pattern names.
  if (width == 1 && bit >= 0 && bit < 8 &&
      (((report[i] ^ last[i]) >> bit & 1) == 0 || ((report[i] >> bit) & 1) != pattern[4]))
    return false;
  // The message repeats the record's first four numbers and then adds what was read: {3, 2, 1, 0,
  // 1} with bit 2 newly set gives {3, 2, 1, 0} and the value 1.
  message.assign(pattern.begin(), pattern.begin() + 4);
  if (!read(i, bit, width)) return false;
  // A second record is read along with the first without having to change itself, but an index
  // outside the report drops the whole message.
  if (pattern.size() >= 10) {
    const int i2 = pattern[5] + 1;
    if (pattern[5] < 0 || !byteAt(i2)) return false;
    message.insert(message.end(), pattern.begin() + 5, pattern.begin() + 9);
    read(i2, pattern[6], pattern[7]);
  }
  return true;
}

void HIDDevice::handleReport(const std::uint8_t* report, int length, double time) {
  if (!report || length <= 0) return;
  std::lock_guard guard(lock);
  const int known = std::min(length, static_cast<int>(lastInputReport.size()));
  // A report longer than the device's own is compared against zeros past its end.
  std::vector<std::uint8_t> last(static_cast<std::size_t>(length), 0);
  std::copy_n(lastInputReport.begin(), known, last.begin());
  std::vector<int> message;
  for (auto& group : tabGroups)
    for (int j = 0; j < kDevicePlayers; ++j) {
      HIDTab* tab = group->getCurrentTab(mappedPlayer(j));
      if (!tab) continue;
      for (const auto& control : tab->inputs) {
        int slot = j;
        for (int kindIndex : {kPatternValue, kPatternDown, kPatternUp}) {
          const auto& first = control->patterns[0][static_cast<std::size_t>(kindIndex)];
          // A player without a pattern of this kind borrows player 0's when that one holds two
          // records.
          if (first.size() >= 10 && control->patterns[static_cast<std::size_t>(j)][static_cast<std::size_t>(kindIndex)].empty())
            slot = 0;
          const auto& pattern = control->patterns[static_cast<std::size_t>(slot)][static_cast<std::size_t>(kindIndex)];
          if (decodeReportPattern(report, last.data(), length, pattern, message)) control->handleInput(message, j, time);
        }
        // Each control is listed once, however many reports arrive before update works through the
        // list.
        if (control->hasPending() &&
            std::find(pendingControls.begin(), pendingControls.end(), control.get()) == pendingControls.end())
          pendingControls.push_back(control.get());
      }
    }
  // Copied only after every control has been offered the report, so all of them compare against
  // the same previous one. The stored length never grows.
  std::copy_n(report, known, lastInputReport.begin());
}

}  // namespace deckcore
