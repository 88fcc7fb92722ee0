#pragma once
// The window of the DJ Console RMX: the shared settings controls, Connect and "OK".
// User-interface thread only.
#include <memory>

#include "controllers/controller_window.h"

namespace turnova {
class SharedSettingsControls;
}

namespace turnova::frmDJConsoleRMX {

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
};

Window& window();
void unloadWindow();

}  // namespace turnova::frmDJConsoleRMX
