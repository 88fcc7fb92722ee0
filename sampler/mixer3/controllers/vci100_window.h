#pragma once
// The window of the Vestax units: each unit's port, model and deck pair, the backspin box, the
// shared settings controls with the default effect and the Custom Effect frame, Connect and
// "OK". Its mouse events are no input: the units' second way in is injectNote and injectCc.
// User-interface thread only.
#include <array>
#include <memory>

#include "controllers/controller_window.h"

class QComboBox;

namespace turnova::controls {
class SimpleCheckBox;
}

namespace turnova {
class SharedSettingsControls;
}

namespace turnova::frmVCI100 {

class Window : public ControllerWindow {
 public:
  Window();
  ~Window() override;

  // Copies the settings into the controls and picks unit 1's port on a first use.
  void Form_Load();
  void connectModel() override;
  void disconnectModel() override;
  bool modelConnected() const override;
  bool modelEnabled() const override;
  void unloadModel() override;

  std::array<QComboBox*, 2> cmbVCIMidiDevice{};
  std::array<QComboBox*, 2> cmbVCIMode{};
  std::array<QComboBox*, 2> cmbVCIChans{};
  controls::SimpleCheckBox* chkDisableBackspinDetection = nullptr;
  std::unique_ptr<SharedSettingsControls> shared;

 private:
  void deviceChosen(int unit, const QString& text);
  void defaultEffectChosen(const QString& text);
  bool filling_ = false;
};

Window& window();
void unloadWindow();

}  // namespace turnova::frmVCI100
