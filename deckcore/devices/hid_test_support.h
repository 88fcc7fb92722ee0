#pragma once
// Test support for controller descriptions: an interface that records what the controls ask of
// the application over a clock the test sets, the MIDI the device sends (through the real
// output queue into the fake MIDI system), and devices loaded from description texts.
#include <gtest/gtest.h>

// First: it names ::testing from inside namespace deckcore.
#include "utils/test_support.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "deckcore/controller_io.h"
#include "devices/device_test_support.h"
#include "devices/hid_device.h"
#include "devices/hid_tab.h"
#include "devices/midi_devices.h"
#include "devices/testing/recording_skin_interface.h"
#include "platform/midi/fake_midi_system.h"
#include "utils/files.h"
#include "utils/text.h"

namespace deckcore::testing {

// One call that reached the application.
struct ControlCall {
  std::string op;  // press, release, setrel, addscaled, addrel
  int valueId;
  std::string specifier;
  int player;
  double amount = 0;
  double factor = 0;
  bool operator==(const ControlCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ControlCall& c) {
  return os << c.op << "(" << c.valueId << "," << c.specifier << "," << c.player << "," << c.amount << ","
            << c.factor << ")";
}

// The clock exists before the interface that reads it at construction.
struct ClockHolder {
  FakeSurfaceSystem clock;
};

class ControlRecorder : public ClockHolder, public SkinInterface {
 public:
  ControlRecorder() : SkinInterface(&clock) {}
  // Application words, ids from 100 up (lower case).
  static constexpr const char* kWords[] = {"volume", "play", "pitch", "title", "timeelapsed", "position", "jog",
                                           "cue", "sync", "loop", "trackinfotitle"};
  static int id(const std::string& word) {
    for (int i = 0; i < static_cast<int>(std::size(kWords)); ++i)
      if (toLower(word) == kWords[i]) return 100 + i;
    return 0;
  }
  int getValueId(const std::string& word) override {
    const int own = id(word);
    return own ? own : SkinInterface::getValueId(word);
  }
  void executeActionByName(int valueId, const std::string& s, int player, int released, int) override {
    calls.push_back({released ? "release" : "press", valueId, s, player});
  }
  void setRelative(int valueId, const std::string& s, int player, double v) override {
    calls.push_back({"setrel", valueId, s, player, v});
    relative[{valueId, player}] = v;
  }
  double getRelative(int valueId, const std::string&, int player) override { return relative[{valueId, player}]; }
  void addScaled(int valueId, const std::string& s, int player, double step, double factor, int, int) override {
    calls.push_back({"addscaled", valueId, s, player, step, factor});
  }
  void addRelative(int valueId, const std::string& s, int player, double delta) override {
    calls.push_back({"addrel", valueId, s, player, delta});
  }
  bool getState(int valueId, const std::string&, int player, SkinWindow*) override {
    return states[{valueId, player}];
  }
  double getValue(int valueId, const std::string&, int player) override { return values[{valueId, player}]; }
  std::string getText(int valueId, const std::string&, int player) override { return texts[{valueId, player}]; }
  void log(const std::string& text) override { logLines.push_back(text); }

  std::vector<ControlCall> take() {
    std::vector<ControlCall> out;
    out.swap(calls);
    return out;
  }

  std::vector<ControlCall> calls;
  std::vector<std::string> logLines;
  std::map<std::pair<int, int>, double> relative, values;
  std::map<std::pair<int, int>, bool> states;
  std::map<std::pair<int, int>, std::string> texts;
};

// What a device sends through the MIDI output queue, read back from the fake MIDI system.
class MidiCapture {
 public:
  MidiCapture() {
    fake_.addOutput("Controller");
    tnv::platform::setMidiSystem(&fake_);
    EXPECT_EQ(cmidiOut_Connect(&handle, 0, 0), 0);
  }
  ~MidiCapture() {
    closeAllMidi();
    tnv::platform::setMidiSystem(nullptr);
  }
  MidiCapture(const MidiCapture&) = delete;
  MidiCapture& operator=(const MidiCapture&) = delete;

  // Every message sent since the last call, in order: a marker queued behind them shows that
  // the queue has delivered them.
  std::vector<std::vector<std::uint8_t>> take() {
    cmidiOut_sendMessage(handle, 0xFE);
    std::vector<tnv::platform::FakeMidiSystem::Sent> sent;
    EXPECT_TRUE(waitFor([&] {
      sent = fake_.sentTo(0);
      return sent.size() > consumed_ && sent.back().bytes == std::vector<std::uint8_t>{0xFE};
    }));
    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t i = consumed_; i + 1 < sent.size(); ++i) out.push_back(sent[i].bytes);
    consumed_ = sent.size();
    return out;
  }

  void* handle = nullptr;

 private:
  tnv::platform::FakeMidiSystem fake_;
  std::size_t consumed_ = 0;
};

// A device loaded from a description text written to the test's own folder.
struct LoadedDevice {
  explicit LoadedDevice(const std::string& description, const std::string& fileName = "device.xml")
      : device(&recorder) {
    path = dir / fileName;
    EXPECT_TRUE(writeFileAtomically(path, description));
    device.load(path);
  }
  // Open for output on the capture's port, as a started device is.
  void openOutput(MidiCapture& capture) {
    device.midiOutHandle = capture.handle;
    device.connected = device.outputOpen = true;
  }
  HIDObject& input(int index, int group = 0, int tab = 0);
  HIDObject& output(int index, int group = 0, int tab = 0);

  deckcore::test::ScratchDir dir;
  ControlRecorder recorder;
  HIDDevice device;
  std::string path;
};

inline HIDObject& LoadedDevice::input(int index, int group, int tab) {
  return *device.tabGroups.at(static_cast<std::size_t>(group))->tabs.at(static_cast<std::size_t>(tab))->inputs.at(
      static_cast<std::size_t>(index));
}
inline HIDObject& LoadedDevice::output(int index, int group, int tab) {
  return *device.tabGroups.at(static_cast<std::size_t>(group))->tabs.at(static_cast<std::size_t>(tab))->outputs.at(
      static_cast<std::size_t>(index));
}
}  // namespace deckcore::testing
