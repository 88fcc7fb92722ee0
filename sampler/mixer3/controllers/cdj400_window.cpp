/*
 * Builds a controller's window with an editable device list, the shared effect settings and, in
 * debug mode, an output test button. Text entered in the list goes to chooseDevice, while
 * connecting and disconnecting pass through to the driver. window() creates the single instance on
 * demand, and unloadWindow() ends it before the driver state.
 */
#include "controllers/cdj400_window.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>

#include "controllers/cdj400.h"
#include "controllers/shared_settings_controls.h"
#include "controls/button.h"
#include "shell/switches.h"

namespace turnova::frmCDJ400 {
namespace {

Window* theWindow = nullptr;

}  // namespace

Window::Window() : ControllerWindow(QStringLiteral("Pioneer CDJ-400"), 0) {
  auto* device = new QLabel(QStringLiteral("HID Device:"), this);
  device->setGeometry(twipsX(120), twipsY(120), twipsX(1200), twipsY(285));
  cmbMidiDevice = new QComboBox(this);
  cmbMidiDevice->setEditable(true);
  cmbMidiDevice->setGeometry(twipsX(1320), twipsY(120), twipsX(2400), twipsY(285));
  // The box is editable, so this runs for each edit, including half-typed text.
  QObject::connect(cmbMidiDevice, &QComboBox::currentTextChanged, this, [](const QString& text) { chooseDevice(text); });
  // Read only during construction; switching debugMode later affects the next window built.
  if (debugMode) {
    Command1 = new controls::Button(this);
    Command1->setCaption(QStringLiteral("Klik :)"));
    Command1->setGeometry(twipsX(3840), twipsY(120), twipsX(1200), twipsY(285));
    Command1->Click = [] { testNextBit(); };
  }
  shared = std::make_unique<SharedSettingsControls>(
      this, 480,
      QStringList{QStringLiteral("Flanger"), QStringLiteral("Echo"), QStringLiteral("Bitcrusher"), QStringLiteral("Filter")},
      false, false);
  placeButtons(shared->bottomTwips() + 120);
  setFixedSize(twipsX(5205), twipsY(shared->bottomTwips() + 720));
  Form_Load();
}

Window::~Window() = default;

void Window::Form_Load() {
  shared->load();
  // Blocks signals until the function returns, so clearing and refilling the list does not call
  // chooseDevice with passing texts or "Automatic".
  const QSignalBlocker filling(cmbMidiDevice);
  cmbMidiDevice->clear();
  cmbMidiDevice->addItems(deviceList());
  cmbMidiDevice->setCurrentText(QStringLiteral("Automatic"));
  showConnectedState();
}

void Window::connectModel() {
  Connect();
  // A failed connect leaves the enabled flag as it was, and disconnectModel does not clear it.
  if (cdjConnected) useCDJ400 = true;
}
void Window::disconnectModel() { Disconnect(); }
bool Window::modelConnected() const { return cdjConnected; }
bool Window::modelEnabled() const { return useCDJ400; }
void Window::unloadModel() { unloadWindow(); }

Window& window() {
  if (!theWindow) theWindow = new Window();
  return *theWindow;
}

void unloadWindow() {
  unloadControllerWindow(theWindow);
  unload();
}

}  // namespace turnova::frmCDJ400
