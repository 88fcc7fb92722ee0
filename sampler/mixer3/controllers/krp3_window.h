#pragma once
// The window of the KRP3: the shared settings controls, "Disable Mix Now and Auto buttons",
// Connect and "OK". User-interface thread only.
#include <memory>

#include "controllers/controller_window.h"

namespace turnova::controls {
class SimpleCheckBox;
}

namespace turnova {
class SharedSettingsControls;
}

namespace turnova::frmKRP3 {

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

  std::unique_ptr<SharedSettingsControls> shared;
  controls::SimpleCheckBox* chkDisableAutomixButton = nullptr;
};

Window& window();
void unloadWindow();

}  // namespace turnova::frmKRP3
