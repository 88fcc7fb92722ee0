#pragma once
// The window of the CDMP700: the HID device list, the shared settings controls, Connect and "OK".
// User-interface thread only.
#include <memory>

#include "controllers/controller_window.h"

class QComboBox;

namespace turnova::controls {
class Button;
}

namespace turnova {
class SharedSettingsControls;
}

namespace turnova::frmCDMP700 {

class Window : public ControllerWindow {
 public:
  Window();
  ~Window() override;

  // Fills the shared controls and the device list.
  void Form_Load();
  void connectModel() override;
  void disconnectModel() override;
  bool modelConnected() const override;
  bool modelEnabled() const override;
  void unloadModel() override;

  QComboBox* cmbMidiDevice = nullptr;
  std::unique_ptr<SharedSettingsControls> shared;
};

Window& window();
void unloadWindow();

}  // namespace turnova::frmCDMP700
