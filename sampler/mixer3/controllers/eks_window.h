#pragma once
// The window of the EKS units, "EKS XP10 / XP5": the relative pitch slider box, what the ABCD
// buttons do, Connect and "OK". User-interface thread only.
#include "controllers/controller_window.h"

class QComboBox;

namespace turnova::controls {
class SimpleCheckBox;
}

namespace turnova::frmHID {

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
  // "select deck" or "cue points", in any case; other text changes nothing.
  void cmbABCDAction_Change();

  controls::SimpleCheckBox* chkBCDRelativePitchSlider = nullptr;
  QComboBox* cmbABCDAction = nullptr;
};

Window& window();
void unloadWindow();

}  // namespace turnova::frmHID
