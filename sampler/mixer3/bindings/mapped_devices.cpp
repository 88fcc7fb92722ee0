/*
 * Connects the table entries that name a description file to the engine and keeps them running.
 * connectMappedDevices opens an entry's ports and builds its engine device; the per-frame update
 * and the message hand-over then go by the stored pointers and skip entries without a device. The
 * loops start at index 1, so entry 0 is never touched.
 */
#include "bindings/mapped_devices.h"

#include <QFileInfo>

#include <algorithm>
#include <vector>

#include "bindings/midi_bindings.h"
#include "bindings/midi_dispatch.h"
#include "controllers/controllers.h"
#include "deckcore/controller_devices.h"
#include "deckcore/controller_io.h"
#include "platform/window/console_window.h"
#include "shell/deckcore_binding.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "skin/value_callbacks.h"

TNV_DECKCORE_IMPORT(csInitHIDDevice)
TNV_DECKCORE_IMPORT(csDestroyHIDDevice)
TNV_DECKCORE_IMPORT(csUpdateHIDDevice)
TNV_DECKCORE_IMPORT(csHandleMessages)
TNV_DECKCORE_IMPORT(cmidi_ConnectDevice)

namespace turnova {
namespace {

// Holds addresses, not values, so absolutePitchFadersConnected sees each flag as it stands at the
// call. Entries are never removed.
std::vector<const bool*> pitchFaderFlags;

}  // namespace

void* csInitHIDDevice(const char* path, void* midiOut, const TnvSkinCallbacks& c) {
  return dc::csInitHIDDevice(path, midiOut, c.objectType, c.valueId, c.getState, c.getValue, c.getMin, c.getMax,
                             c.getValueRel, c.setValue, c.setValueRel, c.resetValue, c.pressButton, c.moveRelative,
                             c.getText);
}

void csDestroyHIDDevice(void* device) { dc::csDestroyHIDDevice(device); }

QString mappedDeviceFile(const QString& mapFile) {
  QString name = mapFile;
  // Turned first, so that a path with backslashes loses its folders too: "maps\fader.xml" becomes
  // "fader.xml".
  name.replace(u'\\', u'/');
  name = QFileInfo(name).fileName();
  // A name ending in a slash leaves nothing, and the dot names would point at a folder.
  if (name.isEmpty() || name == u"." || name == u"..") return {};
  return programFolder + QStringLiteral("/devices/") + name;
}

void connectMappedDevices() {
  mappedDevicesConnected = false;
  auto& table = settings.midiDevices;
  for (std::size_t i = 1; i < table.size(); ++i) {
    MidiDeviceEntry& e = table[i];
    if (e.mapFile.isEmpty()) continue;
    // Closing first lets a repeated call reconnect, and leaves an entry with an unusable file name
    // closed.
    closeMidiDevice(e);
    const QString file = mappedDeviceFile(e.mapFile);
    if (file.isEmpty()) continue;
    const int result = dc::cmidi_ConnectDevice(reinterpret_cast<const char16_t*>(e.deviceName.utf16()), frmConsole(), 6,
                                               &e.inHandle, &e.outHandle, -1);
    if (result < 0) {
      e.inHandle = e.outHandle = nullptr;
      writeLog(QStringLiteral("Problem connecting ") + e.deviceName + QStringLiteral(" (error code: ") +
               QString::number(result) + u')');
      continue;
    }
    // The device is built on the output handle, so the ports must already be open; if the
    // description fails, they are closed again.
    e.deviceScript = initDeviceFromXML(file, e.outHandle);
    if (!e.deviceScript) {
      writeLog(QStringLiteral("Problem connecting ") + e.deviceName + QStringLiteral(" (description not loaded: ") +
               file + u')');
      closeMidiDevice(e);
      continue;
    }
    e.connected = true;
    // One success sets this for the whole table; a later entry's failure does not clear it.
    mappedDevicesConnected = true;
  }
}

void disconnectMappedDevices() {
  for (std::size_t i = 1; i < settings.midiDevices.size(); ++i)
    if (!settings.midiDevices[i].mapFile.isEmpty()) closeMidiDevice(settings.midiDevices[i]);
  mappedDevicesConnected = false;
}

void updateMappedDevices() {
  // By index: a script run by a device may reconnect the table.
  for (std::size_t i = 1; i < settings.midiDevices.size(); ++i)
    if (void* device = settings.midiDevices[i].deviceScript) dc::csUpdateHIDDevice(device);
}

void handleMappedMessages() {
  for (std::size_t i = 1; i < settings.midiDevices.size(); ++i) {
    const MidiDeviceEntry& e = settings.midiDevices[i];
    if (e.deviceScript && e.inHandle) dc::csHandleMessages(e.deviceScript, e.inHandle);
  }
}

// Null and already registered pointers are ignored, so registering twice is harmless.
void registerPitchFaderFlag(const bool* connected) {
  if (connected && std::find(pitchFaderFlags.begin(), pitchFaderFlags.end(), connected) == pitchFaderFlags.end())
    pitchFaderFlags.push_back(connected);
}

// A connected mapped device counts as absolute whatever its description contains.
bool absolutePitchFadersConnected() {
  return mappedDevicesConnected ||
         std::any_of(pitchFaderFlags.begin(), pitchFaderFlags.end(), [](const bool* f) { return *f; });
}

}  // namespace turnova
