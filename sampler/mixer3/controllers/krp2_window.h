#pragma once
// The window of the KRP-2, "Zorb KRP-2 Controller": the serial port, the connection's info
// text, the Debug frame's resets, the shared settings controls, Connect and "OK". It is also
// where the driver's info texts show. User-interface thread only.
#include <QString>

#include <memory>

#include "controllers/controller_window.h"

class QComboBox;
class QGroupBox;
class QLabel;

namespace turnova {
class SharedSettingsControls;
}

namespace turnova::frmVRX1 {

class Window : public ControllerWindow {
 public:
  Window();
  ~Window() override;

  // Lists the COM ports found without opening them and shows the setting.
  void Form_Load();
  void connectModel() override;
  void disconnectModel() override;
  bool modelConnected() const override;
  bool modelEnabled() const override;
  void unloadModel() override;
  // The number from the combo's fourth character on, when 1 or more, becomes the port.
  void Combo1_Change();

  QComboBox* Combo1 = nullptr;
  QLabel* lblInfoVersion = nullptr;
  QGroupBox* frameDebug = nullptr;
  controls::Button* btnForceConnect = nullptr;
  controls::Button* Button5 = nullptr;  // "Reset"
  controls::Button* Button3 = nullptr;  // "Reset Visio"
  controls::Button* Button4 = nullptr;  // "Reset Norm"
  std::unique_ptr<SharedSettingsControls> shared;

 private:
  void enableDebug(bool on);
};

Window& window();
bool windowMade();
void unloadWindow();
// The info label's text (kept in the driver's state while no window shows it).
void showInfo(const QString& text);

}  // namespace turnova::frmVRX1
