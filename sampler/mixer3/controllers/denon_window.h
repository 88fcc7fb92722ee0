#pragma once
// The window of the Denon units: each unit's port and mode, its deck pair, the three effect
// buttons, the parameter knob and the match button, the touch switch, the shared settings
// controls, Connect and "OK". User-interface thread only.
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

namespace turnova::frmDNHC4500 {

class Window : public ControllerWindow {
 public:
  Window();
  ~Window() override;

  // Copies the settings into the controls and picks unit 0's port on a first use.
  void Form_Load();
  void connectModel() override;
  void disconnectModel() override;
  bool modelConnected() const override;
  bool modelEnabled() const override;
  void unloadModel() override;

  std::array<QComboBox*, 2> cmbDNMidiDevice{};
  std::array<QComboBox*, 2> cmbDNMode{};
  std::array<QComboBox*, 2> cmbVCIChans{};
  std::array<QComboBox*, 3> cmbEffect{};
  QComboBox* cmbParamKnob = nullptr;
  QComboBox* cmbMatchButton = nullptr;
  controls::SimpleCheckBox* chkDisableTouchSensitivity = nullptr;
  std::unique_ptr<SharedSettingsControls> shared;

 protected:
  // The unit changes stored settings (its deck pair, Auto to HS5500, the effect names): the
  // boxes show them each time the window opens.
  void showEvent(QShowEvent* event) override;

 private:
  void deviceChosen(int unit, const QString& text, bool clicked);
  bool filling_ = false;
};

Window& window();
void unloadWindow();

}  // namespace turnova::frmDNHC4500
