#pragma once
// The window of a player-style HID model (the CDJ-400 and the CDMP700): the HID device list the
// user picks the unit's ids from, the shared settings controls, Connect and "OK", and where the
// model has one the "Klik :)" test button under -debug. A connect that succeeds also enables
// the model. User-interface thread only.
#include <memory>

#include "controllers/controller_window.h"

class QComboBox;

namespace turnova::controls {
class Button;
}

namespace turnova {

class HidConnection;
class SharedSettingsControls;

class HidModelWindow : public ControllerWindow {
 public:
  struct Model {
    const char* caption;
    bool* connected;
    bool* enabled;
    HidConnection& (*connection)();
    void (*connect)();
    void (*disconnect)();
    void (*unload)();          // the window's and the driver's state
    void (*testNextBit)();     // null: the model has no test button
  };
  explicit HidModelWindow(const Model& model);
  ~HidModelWindow() override;

  // Fills the shared controls and the device list.
  void Form_Load();
  void connectModel() override;
  void disconnectModel() override;
  bool modelConnected() const override;
  bool modelEnabled() const override;
  void unloadModel() override;

  QComboBox* cmbMidiDevice = nullptr;
  controls::Button* Command1 = nullptr;  // null without -debug or a test button
  std::unique_ptr<SharedSettingsControls> shared;

 private:
  Model model_;
};

}  // namespace turnova
