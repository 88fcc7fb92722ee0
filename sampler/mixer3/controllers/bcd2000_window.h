#pragma once
// The window of the Behringer BCD-2000 / BCD-3000: its connect toggle, "OK", the deck pair
// and the shared settings controls with the Custom Effect frame. User-interface thread only.
#include <memory>

#include "controllers/controller_window.h"

class QComboBox;

namespace turnova {
class SharedSettingsControls;
}

namespace turnova::frmBCD2000 {

class Window : public ControllerWindow {
 public:
  Window();
  ~Window() override;

  // Copies the settings into the controls.
  void Form_Load();
  void connectModel() override;
  void disconnectModel() override;
  bool modelConnected() const override;
  bool modelEnabled() const override;
  void unloadModel() override;

  QComboBox* cmbBCDChans = nullptr;
  std::unique_ptr<SharedSettingsControls> shared;

 private:
  void effectChosen(const QString& text);
};

// The window, made at its first use; null after it unloaded.
Window& window();
Window* existingWindow();
// Unloads the window and its driver state.
void unloadWindow();

}  // namespace turnova::frmBCD2000
