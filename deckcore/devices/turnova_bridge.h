#pragma once
// The main program's side of a description-file device: a control-surface interface whose
// values, states, texts and actions go to the thirteen callbacks the main program handed over
// (skin_callbacks.h), with the skin and device scripts run here. One bridge a device; the
// bridge owns its skin and its device.
//
// Threads: the caller's thread of the controller_devices.h exports only.
#include <memory>
#include <string>
#include <vector>

#include "deckcore/skin_callbacks.h"
#include "devices/hid_device.h"
#include "devices/skin_interface.h"

namespace deckcore {

class Skin;

class TurnovaSkinInterfaceVB final : public SkinInterface {
 public:
  // Stands for "tabselecttemporary", which the main program's vocabulary lacks.
  static constexpr int kTabSelectTemporaryId = -2300;

  explicit TurnovaSkinInterfaceVB(const TnvSkinCallbacks& callbacks);
  ~TurnovaSkinInterfaceVB() override;
  // Makes the skin the description's scripts live in (before a device loads).
  void makeSkin();

  int getObjectTypeId(const std::string& word) override;
  int getValueId(const std::string& word) override;
  std::string getText(int valueId, const std::string& specifier, int player) override;
  bool getState(int valueId, const std::string& specifier, int player, SkinWindow* window) override;
  double getValue(int valueId, const std::string& specifier, int player) override;
  double getMinimum(int valueId, const std::string& specifier, int player) override;
  double getMaximum(int valueId, const std::string& specifier, int player) override;
  double getRelative(int valueId, const std::string& specifier, int player) override;
  void setValue(int valueId, const std::string& specifier, int player, double value) override;
  void setRelative(int valueId, const std::string& specifier, int player, double fraction) override;
  void resetValue(int valueId, const std::string& specifier, int player) override;
  void executeActionByName(int valueId, const std::string& specifier, int player, int released, int button) override;
  // A click of the description's scripts on a button acts as the device's own buttons do: in
  // the main program, a tab selection on every device of the bridge first.
  void executeAction(SkinObject* object, float x, float y, int kind, int button, int keyFlags, SkinWindow* window,
                     int playerIndex, int released) override;
  // The interface carries no time for a movement: the main program takes it as now (-1).
  void addScaled(int valueId, const std::string& specifier, int player, double step, double factor, int unused1,
                 int unused2) override;
  // Lines of the description's reader and of connecting go to the engine's error stream.
  void log(const std::string& text) override;

  TnvSkinCallbacks callbacks;
  int tabSelectId;
  std::vector<HIDDevice*> devices;  // made over this bridge; owned through ownedDevice
  std::unique_ptr<Skin> ownSkin;
  std::unique_ptr<HIDDevice> ownedDevice;

 private:
  // The device's or skin's script named by the specifier of value id 9, or none.
  SkinScript* scriptNamed(int valueId, const std::string& specifier);
};

}  // namespace deckcore
