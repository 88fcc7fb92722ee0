// The options pages' audio settings: the output and input device lists of each slot, their
// channel pairs, the buffer size, applying them and device changes. Choosing only stores a
// setting; the devices see it when Turnova::startAudio runs (apply, a device change with no
// device open, the start).
//
// Rows name PortAudio endpoints "WASAPI - <endpoint>", JACK servers "ASIO - <server>" and
// PortAudio inputs also "WaveIn - <endpoint>", the names the device start takes. Neither back end
// has a control panel, so the lists carry no control-panel rows and audiocontrolpanel only
// reopens the devices.
//
// Threads: the window thread only; devices are opened and closed on it, so the device list is
// read without a lock.
#include <algorithm>

#include "frontend/application.h"
#include "frontend/asio_device.h"
#include "frontend/portaudio_devices.h"
#include "frontend/settings_actions.h"
#include "frontend/turnova.h"
#include "frontend/turnova_audio_device.h"
#include "frontend/turnova_skin_interface.h"
#include "platform/audio/audio_device.h"
#include "skin/skin.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {

namespace {

using Row = TurnovaSkinInterface::PopupRow;

TurnovaSkinInterface::AudioDeviceNames machineDeviceNames() {
  TurnovaSkinInterface::AudioDeviceNames names;
  names.outputs = audioEndpointNames(false);
  names.inputs = audioEndpointNames(true);
  names.jackServers = tnv::platform::jackServerNames();
  names.defaultOutput = !defaultAudioEndpointName(false).empty();
  names.defaultInput = !defaultAudioEndpointName(true).empty();
  return names;
}

DeckSettings* storedRouting(Turnova& app, int slot) {
  if (app.application) return &app.application->settings.decks[slot];
  return app.settings ? &const_cast<FrontEndSettings*>(app.settings)->decks[slot] : nullptr;
}

// Both copies of the routing: the one the device start reads and the one config.xml keeps.
template <typename Change>
void changeRouting(Turnova& app, int slot, Change change) {
  change(app.audioRouting[slot]);
  if (DeckSettings* stored = storedRouting(app, slot)) change(*stored);
}

void openDeviceList(TurnovaSkinInterface& surface, bool input, SkinObject* object, float x, float y, int slot) {
  Turnova& app = *surface.owner;
  const auto names = surface.audioDeviceNames ? surface.audioDeviceNames() : machineDeviceNames();
  const std::string& current = input ? app.audioRouting[slot].inputDevice : app.audioRouting[slot].outputDevice;
  const std::string prefix = input ? "InputDevice:" : "OutputDevice:";
  std::vector<Row> rows;
  if (input || slot >= 2) rows.push_back({"None", prefix, current.empty()});
  const auto add = [&](const std::string& text) { rows.push_back({text, prefix + text, text == current}); };
  if (input ? names.defaultInput : names.defaultOutput) add(input ? "WASAPI - Default Input" : "WASAPI - Default Output");
  for (const std::string& n : input ? names.inputs : names.outputs) add("WASAPI - " + n);
  if (input)
    for (const std::string& n : names.inputs) add("WaveIn - " + n);
  for (const std::string& n : names.jackServers) add("ASIO - " + n);
  surface.openPopupList(object, x, y, slot, "Option", rows);
}

// The channel count of the open device that carries the slot's device name (the last such), or
// the assumed count.
int channelCount(Turnova& app, bool input, int slot) {
  const std::string& name = input ? app.audioRouting[slot].inputDevice : app.audioRouting[slot].outputDevice;
  int count = input ? 32 : 16;
  for (const auto& device : app.audioDeviceList()) {
    if (!device || !device->isOpen() || !device->matchesName(name)) continue;
    if (!input && device->outputChannelCount > 0) count = device->outputChannelCount;
    if (input && device->inputChannelCount > 0) count = device->inputChannelCount;
  }
  return count;
}

void openChannelList(TurnovaSkinInterface& surface, bool input, SkinObject* object, float x, float y, int slot) {
  Turnova& app = *surface.owner;
  const int count = channelCount(app, input, slot);
  const int* pair = input ? app.audioRouting[slot].inputChannels : app.audioRouting[slot].outputChannels;
  const std::string prefix = input ? "InputChannels:" : "OutputChannels:";
  std::vector<Row> rows;
  if (!input) rows.push_back({"-- Stereo", "", false, true});
  for (int k = 1; k + 1 <= count; k += 2) {
    const std::string text = intToString(k) + "/" + intToString(k + 1);
    rows.push_back({text, prefix + text, pair[0] == k - 1 && pair[1] == k});
  }
  if (!input) {
    rows.push_back({"-- Mono", "", false, true});
    for (int i = 1; i <= count; ++i) {
      const std::string text = intToString(i) + "/" + intToString(i);
      const char* side = i == 1 ? " - Left" : i == 2 ? " - Right" : "";
      rows.push_back({text + side, prefix + text, pair[0] == i - 1 && pair[1] == i - 1});
    }
  }
  surface.openPopupList(object, x, y, slot, "Option", rows);
}

void openBufferSizeList(TurnovaSkinInterface& surface, SkinObject* object, float x, float y, int player) {
  Turnova& app = *surface.owner;
  std::vector<Row> rows;
  rows.push_back({"Auto", "buffersize:0", app.bufferSize < 1});
  for (int frames = 64; frames <= 8192; frames *= 2)
    rows.push_back({intToString(frames), "buffersize:" + intToString(frames), app.bufferSize == frames});
  // What the open devices run with now, for information (a JACK server's period is its own).
  rows.push_back({" -- Current --", "", false, true});
  for (const auto& device : app.audioDeviceList()) {
    if (!device || !device->isOpen()) continue;
    const int frames = device->getBlockFrames();
    const int ms = device->sampleRate > 0 ? static_cast<int>(frames * 1000.0 / device->sampleRate) : 0;
    rows.push_back({intToString(frames) + " (" + intToString(ms) + " ms)", "", false, true});
  }
  surface.openPopupList(object, x, y, player, "Option", rows);
}

bool anyDeviceOpen(Turnova& app) {
  return std::any_of(app.audioDeviceList().begin(), app.audioDeviceList().end(),
                     [](const auto& d) { return d && d->isOpen(); });
}

}  // namespace

void runAudioSetting(TurnovaSkinInterface& surface, AudioSetting which, const std::string& value, SkinObject* object,
                     float x, float y, int player) {
  Turnova& app = *surface.owner;
  const int slot = player >= 0 && player < 4 ? player : 0;
  switch (which) {
    case AudioSetting::OutputDeviceList: openDeviceList(surface, false, object, x, y, slot); break;
    case AudioSetting::InputDeviceList: openDeviceList(surface, true, object, x, y, slot); break;
    case AudioSetting::OutputDeviceSet:
    case AudioSetting::InputDeviceSet: {
      const bool input = which == AudioSetting::InputDeviceSet;
      changeRouting(app, slot, [&](DeckSettings& d) {
        (input ? d.inputDevice : d.outputDevice) = value;
        int* pair = input ? d.inputChannels : d.outputChannels;
        if (value.empty()) pair[0] = pair[1] = -1;
      });
      break;
    }
    case AudioSetting::OutputChannelList: openChannelList(surface, false, object, x, y, slot); break;
    case AudioSetting::InputChannelList: openChannelList(surface, true, object, x, y, slot); break;
    case AudioSetting::OutputChannelSet:
    case AudioSetting::InputChannelSet: {
      const std::size_t slash = value.find('/');
      if (slash == std::string::npos) break;
      const int left = toInt(value.substr(0, slash)) - 1;
      const int right = toInt(value.substr(slash + 1)) - 1;
      const bool input = which == AudioSetting::InputChannelSet;
      changeRouting(app, slot, [&](DeckSettings& d) {
        int* pair = input ? d.inputChannels : d.outputChannels;
        pair[0] = left;
        pair[1] = right;
      });
      break;
    }
    case AudioSetting::DeviceChanged:
      if (app.skin && app.skin->getWindow("_videooutput")) app.createVideoOutputWindow(false);
      if (!anyDeviceOpen(app)) app.startAudio();
      break;
    case AudioSetting::BufferSizeSet:
      app.bufferSize = toInt(value);
      if (app.application) app.application->settings.bufferSize = app.bufferSize;
      else if (app.settings) const_cast<FrontEndSettings*>(app.settings)->bufferSize = app.bufferSize;
      break;
    case AudioSetting::BufferSizeList: openBufferSizeList(surface, object, x, y, slot); break;
    case AudioSetting::Apply:
      app.startAudio();
      app.saveSettings();
      break;
  }
}

// No back end here has a control panel: the named device is only reopened, so what another
// program changed in the server takes effect.
void openAudioControlPanel(TurnovaSkinInterface& surface, const std::string& deviceName) {
  Turnova& app = *surface.owner;
  for (const auto& device : app.audioDeviceList())
    if (device && device->isOpen() && toLower(device->getName()) == toLower(deviceName) &&
        toLower(device->getKind()) == "asio") {
      app.startAudio();
      return;
    }
}

}  // namespace deckcore
