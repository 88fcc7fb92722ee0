#pragma once
// The window of the ME-701: the port (found by its identity reply on first use or when asked),
// the shared settings controls, Connect and "OK". User-interface thread only.
#include <memory>

#include "controllers/controller_window.h"

class QComboBox;

namespace turnova::controls {
class Button;
}

namespace turnova {
class SharedSettingsControls;
}

namespace turnova::frmME701 {

class Window : public ControllerWindow {
 public:
  Window();
  ~Window() override;

  // Copies the settings into the controls; on first use asks the ports which is the unit.
  void Form_Load();
  // "Find": asks the ports again and lists them.
  void btnFind_Click();
  void connectModel() override;
  void disconnectModel() override;
  bool modelConnected() const override;
  bool modelEnabled() const override;
  void unloadModel() override;

  QComboBox* cmbMidiDevice = nullptr;
  controls::Button* btnFind = nullptr;
  std::unique_ptr<SharedSettingsControls> shared;

 private:
  void fillDevices(bool firstUse);
};

Window& window();
void unloadWindow();

}  // namespace turnova::frmME701
