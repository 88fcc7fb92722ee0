#pragma once
// The window of the DJ Console family, "Hercules DJ Console": the LED, pitch-slider and
// mini-stick options, the shared jog and seek settings, what each of two units is bound to,
// Connect and "OK". User-interface thread only.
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

namespace turnova::frmDJConsole {

class Window : public ControllerWindow {
 public:
  Window();
  ~Window() override;

  void Form_Load();
  void connectModel() override;
  void disconnectModel() override;
  bool modelConnected() const override;
  bool modelEnabled() const override;
  void unloadModel() override;

  controls::SimpleCheckBox* Check2 = nullptr;               // "Use LEDs as VU meter"
  controls::SimpleCheckBox* Check3 = nullptr;               // "Use Pitch Slider as Volume Slider"
  controls::SimpleCheckBox* chkMinistickAsMouse = nullptr;  // "Use ministick as mouse"
  std::array<QComboBox*, 2> cmbDJConsoleBinding{};
  std::unique_ptr<SharedSettingsControls> shared;
};

Window& window();
void unloadWindow();
// Both units disconnected (shutdown and the registry).
void disconnectUnits();

}  // namespace turnova::frmDJConsole
