#pragma once
// The window of the CDJ-400: the HID device list, the shared settings controls, Connect and
// "OK", and under -debug the "Klik :)" test button. User-interface thread only.
#include <memory>

#include "controllers/controller_window.h"

class QComboBox;

namespace turnova::controls {
class Button;
}

namespace turnova {
class SharedSettingsControls;
}

namespace turnova::frmCDJ400 {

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
  controls::Button* Command1 = nullptr;  // null without -debug
  std::unique_ptr<SharedSettingsControls> shared;
};

Window& window();
void unloadWindow();

}  // namespace turnova::frmCDJ400
