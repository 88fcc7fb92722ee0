/*
 * Builds the window for a HID model from a Model table of state pointers and functions, so the
 * models share one class and differ only in that table. Picking or typing a device name passes the
 * text to the model's connection. The ControllerWindow overrides forward to the table and read the
 * model's flags through its pointers, so the window keeps no connection state of its own.
 */
#include "controllers/hid_model_window.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>

#include "controllers/hid_connection.h"
#include "controllers/shared_settings_controls.h"
#include "controls/button.h"
#include "shell/switches.h"

namespace turnova {

HidModelWindow::HidModelWindow(const Model& model) : ControllerWindow(QLatin1String(model.caption), 0), model_(model) {
  auto* device = new QLabel(QStringLiteral("HID Device:"), this);
  device->setGeometry(twipsX(120), twipsY(120), twipsX(1200), twipsY(285));
  cmbMidiDevice = new QComboBox(this);
  cmbMidiDevice->setEditable(true);
  cmbMidiDevice->setGeometry(twipsX(1320), twipsY(120), twipsX(2400), twipsY(285));
  QObject::connect(cmbMidiDevice, &QComboBox::currentTextChanged, this,
                   [this](const QString& text) { model_.connection().chooseDevice(text); });
  if (debugMode && model_.testNextBit) {
    Command1 = new controls::Button(this);
    Command1->setCaption(QStringLiteral("Klik :)"));
    Command1->setGeometry(twipsX(3840), twipsY(120), twipsX(1200), twipsY(285));
    Command1->Click = model_.testNextBit;
  }
  shared = std::make_unique<SharedSettingsControls>(
      this, 480,
      QStringList{QStringLiteral("Flanger"), QStringLiteral("Echo"), QStringLiteral("Bitcrusher"), QStringLiteral("Filter")},
      false, false);
  placeButtons(shared->bottomTwips() + 120);
  setFixedSize(twipsX(5205), twipsY(shared->bottomTwips() + 720));
  // Last, since it fills the combo box and the shared controls made above.
  Form_Load();
}

HidModelWindow::~HidModelWindow() = default;

void HidModelWindow::Form_Load() {
  shared->load();
  // Without the blocker, clearing and filling the list would emit currentTextChanged and call
  // chooseDevice for texts the user never picked.
  const QSignalBlocker filling(cmbMidiDevice);
  cmbMidiDevice->clear();
  cmbMidiDevice->addItems(hidDeviceItems());
  cmbMidiDevice->setCurrentText(QStringLiteral("Automatic"));
  showConnectedState();
}

void HidModelWindow::connectModel() {
  model_.connect();
  // connect() returns nothing, so success is read from the flag afterwards.
  if (*model_.connected) *model_.enabled = true;
}
void HidModelWindow::disconnectModel() { model_.disconnect(); }
bool HidModelWindow::modelConnected() const { return *model_.connected; }
bool HidModelWindow::modelEnabled() const { return *model_.enabled; }
void HidModelWindow::unloadModel() { model_.unload(); }

}  // namespace turnova
