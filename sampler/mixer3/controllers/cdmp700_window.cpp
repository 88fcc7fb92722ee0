/*
 * Builds the settings window and passes its actions on to the driver. The constructor lays out the
 * controls and then calls Form_Load, which needs the shared controls to exist. Editing the device
 * box goes straight to chooseDevice, and a later Connect uses the driver's own state.
 */
#include "controllers/cdmp700_window.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>

#include "controllers/cdmp700.h"
#include "controllers/shared_settings_controls.h"
#include "controls/button.h"
#include "shell/switches.h"

namespace turnova::frmCDMP700 {
namespace {

Window* theWindow = nullptr;

}  // namespace

Window::Window() : ControllerWindow(QStringLiteral("CDMP700"), 0) {
  auto* device = new QLabel(QStringLiteral("HID Device:"), this);
  device->setGeometry(twipsX(120), twipsY(120), twipsX(1200), twipsY(285));
  cmbMidiDevice = new QComboBox(this);
  cmbMidiDevice->setEditable(true);
  cmbMidiDevice->setGeometry(twipsX(1320), twipsY(120), twipsX(2400), twipsY(285));
  QObject::connect(cmbMidiDevice, &QComboBox::currentTextChanged, this, [](const QString& text) { chooseDevice(text); });
  shared = std::make_unique<SharedSettingsControls>(
      this, 480,
      QStringList{QStringLiteral("Flanger"), QStringLiteral("Echo"), QStringLiteral("Bitcrusher"), QStringLiteral("Filter")},
      false, false);
  placeButtons(shared->bottomTwips() + 120);
  setFixedSize(twipsX(5205), twipsY(shared->bottomTwips() + 720));
  Form_Load();
}

// Defined here, where SharedSettingsControls is a complete type; the header only declares it, and
// the unique_ptr must be able to delete it.
Window::~Window() = default;

void Window::Form_Load() {
  shared->load();
  // Filling the box changes its text; unblocked, each change would reach chooseDevice.
  const QSignalBlocker filling(cmbMidiDevice);
  cmbMidiDevice->clear();
  cmbMidiDevice->addItems(deviceList());
  cmbMidiDevice->setCurrentText(QStringLiteral("Automatic"));
  showConnectedState();
}

void Window::connectModel() {
  Connect();
  // Set only after a successful connect; disconnecting leaves it on.
  if (cdmpConnected) useCDMP700 = true;
}
void Window::disconnectModel() { Disconnect(); }
bool Window::modelConnected() const { return cdmpConnected; }
bool Window::modelEnabled() const { return useCDMP700; }
void Window::unloadModel() { unloadWindow(); }

Window& window() {
  if (!theWindow) theWindow = new Window();
  return *theWindow;
}

void unloadWindow() {
  unloadControllerWindow(theWindow);
  unload();
}

}  // namespace turnova::frmCDMP700
