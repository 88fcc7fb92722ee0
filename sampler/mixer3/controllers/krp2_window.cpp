/*
 * Lays out the serial port choice, info label, debug buttons and shared settings, and ties them to
 * the driver's calls and state. The window is made by the first call of window() and held in one
 * pointer, which showInfo, windowMade and unloadWindow also use. Form_Load copies the settings and
 * driver state into the controls, while an edit of the port goes straight back into the settings.
 * Connecting and disconnecting run through connectModel and disconnectModel, which also switch the
 * debug buttons.
 */
#include "controllers/krp2_window.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>

#include "controllers/krp2.h"
#include "controllers/shared_settings_controls.h"
#include "controls/button.h"
#include "shell/settings.h"

namespace turnova::frmVRX1 {
namespace {

Window* theWindow = nullptr;

controls::Button* debugButton(QGroupBox* frame, const QString& caption, int x, int y) {
  auto* b = new controls::Button(frame);
  b->setCaption(caption);
  b->setGeometry(twipsX(x), twipsY(y), twipsX(1560), twipsY(315));
  b->setEnabled(false);  // until connected
  return b;
}

}  // namespace

Window::Window() : ControllerWindow(QStringLiteral("Zorb KRP-2 Controller"), 0) {
  auto* configuration = new QGroupBox(QStringLiteral("Configuration"), this);
  configuration->setGeometry(twipsX(120), twipsY(120), twipsX(3600), twipsY(600));
  auto* portLabel = new QLabel(QStringLiteral("Serial Port"), configuration);
  portLabel->setGeometry(twipsX(120), twipsY(240), twipsX(1200), twipsY(285));
  Combo1 = new QComboBox(configuration);
  Combo1->setEditable(true);
  Combo1->setEditText(QStringLiteral("COM1"));
  Combo1->setGeometry(twipsX(1440), twipsY(240), twipsX(2000), twipsY(285));
  // Connected after the default text is set, so that "COM1" does not overwrite the stored port.
  QObject::connect(Combo1, &QComboBox::currentTextChanged, this, [this] { Combo1_Change(); });

  auto* info = new QGroupBox(QStringLiteral("Info"), this);
  info->setGeometry(twipsX(120), twipsY(780), twipsX(3600), twipsY(600));
  lblInfoVersion = new QLabel(state().info, info);
  lblInfoVersion->setGeometry(twipsX(120), twipsY(240), twipsX(3360), twipsY(285));

  frameDebug = new QGroupBox(QStringLiteral("Debug"), this);
  frameDebug->setGeometry(twipsX(120), twipsY(1440), twipsX(3600), twipsY(1000));
  btnForceConnect = debugButton(frameDebug, QStringLiteral("Force Connected"), 120, 240);
  btnForceConnect->Click = [] { forceConnected(); };
  Button5 = debugButton(frameDebug, QStringLiteral("Reset"), 1800, 240);
  Button5->Click = [] { VRX1_Reset(0); };
  Button3 = debugButton(frameDebug, QStringLiteral("Reset Visio"), 120, 600);
  Button3->Click = [] { VRX1_Reset(1); };
  Button4 = debugButton(frameDebug, QStringLiteral("Reset Norm"), 1800, 600);
  Button4->Click = [] { VRX1_Reset(2); };

  shared = std::make_unique<SharedSettingsControls>(this, 2520, QStringList{}, false, false,
                                                  SharedControlSet{true, true, false, false});
  // The shared controls decide the height: the buttons and the window's lower edge are placed from
  // their bottom, so a change in that set needs no new figures here.
  placeButtons(shared->bottomTwips() + 120);
  setFixedSize(twipsX(3840), twipsY(shared->bottomTwips() + 720));
  Form_Load();
}

Window::~Window() = default;

void Window::Form_Load() {
  shared->load();
  // Clearing and filling the combo changes its text. Unblocked, that would run Combo1_Change and
  // store the first listed port before the setting is read below.
  const QSignalBlocker filling(Combo1);
  Combo1->clear();
  for (int port : listedPorts()) Combo1->addItem(QStringLiteral("COM") + QString::number(port));
  Combo1->setEditText(QStringLiteral("COM") + QString::number(settings.krp2SerialPort));
  lblInfoVersion->setText(state().info);
  showConnectedState();
  enableDebug(state().portOpen);
}

void Window::Combo1_Change() {
  bool ok = false;
  // Skips the three letters of "COM", so "COM12" gives 12. Text without a number after them, as
  // while typing, leaves the setting alone.
  const int port = Combo1->currentText().mid(3).toInt(&ok);
  if (ok && port >= 1) settings.krp2SerialPort = port;
}

void Window::enableDebug(bool on) {
  for (controls::Button* b : {btnForceConnect, Button5, Button3, Button4}) b->setEnabled(on);
}

void Window::connectModel() { enableDebug(connectPort()); }
void Window::disconnectModel() {
  enableDebug(false);
  disconnectPort();
}
bool Window::modelConnected() const { return state().portOpen; }
bool Window::modelEnabled() const { return settings.useKrp2; }
void Window::unloadModel() { unloadWindow(); }

Window& window() {
  if (!theWindow) theWindow = new Window();
  return *theWindow;
}

bool windowMade() { return theWindow != nullptr; }

void unloadWindow() {
  unloadControllerWindow(theWindow);
  unload();
}

// Works without a window: the text is stored in the driver state, from which the constructor and
// Form_Load fill the label later.
void showInfo(const QString& text) {
  state().info = text;
  if (theWindow) theWindow->lblInfoVersion->setText(text);
}

}  // namespace turnova::frmVRX1
