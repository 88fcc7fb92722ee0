// The main program's bridge and the four device exports (controller_devices.h).
// Threads: the caller's thread only (turnova_bridge.h); the device's own reader, when it has
// one, is joined by its disconnect before the device is freed.
#include "devices/turnova_bridge.h"

#include <sys/stat.h>

#include <cstdint>
#include <exception>

#include "deckcore/controller_devices.h"
#include "deckcore/controller_io.h"
#include "devices/device_wake.h"
#include "devices/skin_script.h"
#include "devices/skin_vocabulary.h"
#include "skin/skin.h"
#include "utils/encoding.h"
#include "utils/text.h"

namespace deckcore {
namespace {

const char* text(const std::string& s) { return s.c_str(); }

}  // namespace

TurnovaSkinInterfaceVB::TurnovaSkinInterfaceVB(const TnvSkinCallbacks& table)
    : callbacks(table), tabSelectId(table.valueId ? table.valueId("TabSelect") : DeviceWordIds::kNoWordId) {}

TurnovaSkinInterfaceVB::~TurnovaSkinInterfaceVB() {
  // The device's controls and scripts refer to the skin and to this interface: device first.
  devices.clear();
  ownedDevice.reset();
  ownSkin.reset();
}

void TurnovaSkinInterfaceVB::makeSkin() { ownSkin = std::make_unique<Skin>(this); }

SkinScript* TurnovaSkinInterfaceVB::scriptNamed(int valueId, const std::string& specifier) {
  if (valueId != kValueExecuteScript || !skin || specifier.empty()) return nullptr;
  return skin->getScript(specifier);
}

int TurnovaSkinInterfaceVB::getObjectTypeId(const std::string& word) {
  return callbacks.objectType ? callbacks.objectType(text(word)) : 0;
}

int TurnovaSkinInterfaceVB::getValueId(const std::string& word) {
  const int id = callbacks.valueId ? callbacks.valueId(text(word)) : 0;
  // The main program has no word for a temporary tab, which its own keyboard presets use for
  // their modifier keys: an id of the bridge's own stands in, one no program word has.
  if (id == 0 && toLower(word) == "tabselecttemporary") return kTabSelectTemporaryId;
  return id;
}

std::string TurnovaSkinInterfaceVB::getText(int valueId, const std::string& specifier, int player) {
  const char16_t* chars = nullptr;
  int32_t length = 0;
  if (callbacks.getText) callbacks.getText(valueId, text(specifier), player, &chars, &length);
  if (!chars || length <= 0) return {};
  return wideBufferToUtf8(chars, length);
}

bool TurnovaSkinInterfaceVB::getState(int valueId, const std::string& specifier, int player, SkinWindow*) {
  if (SkinScript* script = scriptNamed(valueId, specifier)) return script->getState(player);
  return callbacks.getState && callbacks.getState(valueId, text(specifier), player) != 0;
}

double TurnovaSkinInterfaceVB::getValue(int valueId, const std::string& specifier, int player) {
  if (SkinScript* script = scriptNamed(valueId, specifier)) return script->getValue(player, false);
  if (valueId == kValueVariable) return SkinInterface::getValue(valueId, specifier, player);
  return callbacks.getValue ? callbacks.getValue(valueId, text(specifier), player) : 0;
}

double TurnovaSkinInterfaceVB::getMinimum(int valueId, const std::string& specifier, int player) {
  return callbacks.getMin ? callbacks.getMin(valueId, text(specifier), player) : 0;
}

double TurnovaSkinInterfaceVB::getMaximum(int valueId, const std::string& specifier, int player) {
  return callbacks.getMax ? callbacks.getMax(valueId, text(specifier), player) : 0;
}

double TurnovaSkinInterfaceVB::getRelative(int valueId, const std::string& specifier, int player) {
  if (SkinScript* script = scriptNamed(valueId, specifier)) return script->getValue(player, true);
  if (valueId == kValueVariable) return SkinInterface::getRelative(valueId, specifier, player);
  return callbacks.getValueRel ? callbacks.getValueRel(valueId, text(specifier), player) : 0;
}

void TurnovaSkinInterfaceVB::setValue(int valueId, const std::string& specifier, int player, double value) {
  if (SkinScript* script = scriptNamed(valueId, specifier)) {
    if (player >= 0 && player < 4) script->run(0, player, 1, 0, value);
    return;
  }
  if (callbacks.setValue) callbacks.setValue(valueId, text(specifier), player, value);
  SkinInterface::setValue(valueId, specifier, player, value);
}

void TurnovaSkinInterfaceVB::setRelative(int valueId, const std::string& specifier, int player, double fraction) {
  if (valueId == kValueExecuteScript || valueId == kValueVariable) {
    SkinInterface::setRelative(valueId, specifier, player, fraction);
    return;
  }
  if (callbacks.setValueRel) callbacks.setValueRel(valueId, text(specifier), player, fraction);
}

void TurnovaSkinInterfaceVB::resetValue(int valueId, const std::string& specifier, int player) {
  if (callbacks.resetValue) callbacks.resetValue(valueId, text(specifier), player);
}

void TurnovaSkinInterfaceVB::executeActionByName(int valueId, const std::string& specifier, int player, int released,
                                                 int) {
  if (valueId == tabSelectId && released == 0)
    for (HIDDevice* device : devices) device->selectTab(specifier, player);
  else if (SkinScript* script = scriptNamed(valueId, specifier)) {
    if (player >= 0 && player < 4) script->run(released, player, 0, 0, 0.0);
    return;
  }
  if (callbacks.pressButton) callbacks.pressButton(valueId, text(specifier), player, released);
}

void TurnovaSkinInterfaceVB::executeAction(SkinObject* object, float x, float y, int kind, int button, int keyFlags,
                                           SkinWindow* window, int playerIndex, int released) {
  // The bridge's skin has no tabs or windows of its own for the base's button actions to
  // work on: a button's action belongs to the devices and the main program.
  if (object && object->type == kTypeButton && kind == 1) {
    executeActionByName(object->valueId, object->valueSpecifier, actingPlayer(object, playerIndex), released, button);
    return;
  }
  SkinInterface::executeAction(object, x, y, kind, button, keyFlags, window, playerIndex, released);
}

void TurnovaSkinInterfaceVB::addScaled(int valueId, const std::string& specifier, int player, double step,
                                       double factor, int, int) {
  if (callbacks.moveRelative) callbacks.moveRelative(valueId, text(specifier), player, step, factor, -1.0);
}

void TurnovaSkinInterfaceVB::log(const std::string& line) { logDeviceLine("%s", line.c_str()); }

}  // namespace deckcore

using deckcore::HIDDevice;
using deckcore::TurnovaSkinInterfaceVB;

DECKCORE_API void* csInitHIDDevice(const char* path, void* midiOut, TnvObjectTypeCallback objectType,
                                   TnvValueIdCallback valueId, TnvGetStateCallback getState,
                                   TnvGetNumberCallback getValue, TnvGetNumberCallback getMin,
                                   TnvGetNumberCallback getMax, TnvGetNumberCallback getValueRel,
                                   TnvSetNumberCallback setValue, TnvSetNumberCallback setValueRel,
                                   TnvResetCallback resetValue, TnvPressButtonCallback pressButton,
                                   TnvMoveRelativeCallback moveRelative, TnvGetTextCallback getText) {
  try {
    const std::string file = path ? path : "";
    // A description that cannot be read still makes a device: one of no name, no kind and the
    // default tab alone, which the caller connects, updates and destroys like any other.
    struct stat st {};
    bool readable = false;
    if (file.empty() || stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      deckcore::logDeviceLine("Controller description not found: %s", file.c_str());
    else if (st.st_size == 0)
      deckcore::logDeviceLine("Controller description is empty: %s", file.c_str());
    else
      readable = true;
    const TnvSkinCallbacks table{objectType, valueId,    getState,      getValue,     getMin,
                                 getMax,     getValueRel, setValue,     setValueRel,  resetValue,
                                 pressButton, moveRelative, getText};
    auto bridge = std::make_unique<TurnovaSkinInterfaceVB>(table);
    bridge->makeSkin();
    bridge->ownedDevice = std::make_unique<HIDDevice>(bridge.get());
    HIDDevice* device = bridge->ownedDevice.get();
    bridge->devices.push_back(device);
    // Not a regular file (a folder, a pipe that would block): loaded as nothing.
    device->load(readable ? file : std::string());
    if (readable && device->kind == deckcore::DeviceKind::None && device->controlCount() == 0)
      deckcore::logDeviceLine("Controller description holds no device: %s", file.c_str());
    device->start(midiOut);
    return bridge.release();
  } catch (const std::exception& e) {
    deckcore::logDeviceLine("Controller description not loaded (%s): %s", e.what(), path ? path : "");
    return nullptr;
  }
}

DECKCORE_API void csDestroyHIDDevice(void* handle) {
  auto* bridge = static_cast<TurnovaSkinInterfaceVB*>(handle);
  if (!bridge) return;
  try {
    if (bridge->ownedDevice) bridge->ownedDevice->disconnect();
  } catch (const std::exception&) {
  }
  delete bridge;
}

DECKCORE_API void csUpdateHIDDevice(void* handle) {
  auto* bridge = static_cast<TurnovaSkinInterfaceVB*>(handle);
  if (!bridge || !bridge->ownedDevice) return;
  try {
    bridge->ownedDevice->update();
    // The description's scripts wait and trigger through the skin's timed scripts.
    if (bridge->ownSkin) bridge->ownSkin->runTimedScripts();
  } catch (const std::exception& e) {
    deckcore::logDeviceLine("Controller update failed: %s", e.what());
  }
}

DECKCORE_API void csHandleMessages(void* handle, void* midiIn) {
  auto* bridge = static_cast<TurnovaSkinInterfaceVB*>(handle);
  try {
    std::uint32_t message = 0;
    double time = 0;
    for (;;) {
      const int got = cmidi_getCuedMessage(midiIn, &message, &time);
      if (got == 0) break;
      if (got < 0) continue;  // busy: the writer is between two halves of a message
      if (!bridge || !bridge->ownedDevice) continue;  // drained all the same, so the wake-up re-arms
      bridge->ownedDevice->handleInput({static_cast<int>(message & 0xFF), static_cast<int>((message >> 8) & 0xFF),
                                        static_cast<int>((message >> 16) & 0xFF)},
                                       time);
    }
  } catch (const std::exception& e) {
    deckcore::logDeviceLine("Controller input failed: %s", e.what());
  }
}
