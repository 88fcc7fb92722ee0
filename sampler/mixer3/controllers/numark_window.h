#pragma once
// The window of the Numark Total Control / Omni Control: the port, the Omni Control layout, the
// shared settings controls with the Custom Effect frame, Connect and "OK". User-interface
// thread only.
#include <memory>

#include "controllers/controller_window.h"

class QComboBox;

namespace turnova::controls {
class SimpleCheckBox;
}

namespace turnova {
class SharedSettingsControls;
}

namespace turnova::frmTotalControl {

class Window : public ControllerWindow {
 public:
  Window();
  ~Window() override;

  // Copies the settings into the controls and chooses the port on first use.
  void Form_Load();
  void connectModel() override;
  void disconnectModel() override;
  bool modelConnected() const override;
  bool modelEnabled() const override;
  void unloadModel() override;

  QComboBox* cmbNTCMidiDevice = nullptr;
  controls::SimpleCheckBox* chkNumarkOmniControl = nullptr;
  std::unique_ptr<SharedSettingsControls> shared;
};

Window& window();
// Unloads the window and its driver state.
void unloadWindow();

}  // namespace turnova::frmTotalControl
