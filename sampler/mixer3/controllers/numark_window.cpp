/*
 * Builds the settings window of the MIDI device, whose controls write their settings as soon as
 * they change. The overridden model methods hand connecting, the connected state and unloading to
 * the driver functions of the same namespace. window() makes the single window on demand, and
 * unloadWindow() takes it down and then drops the driver's state, so both start afresh at the next
 * use.
 */
#include "controllers/numark_window.h"

#include <QComboBox>
#include <QLabel>

#include "controllers/numark_total_control.h"
#include "controllers/shared_settings_controls.h"
#include "controls/simple_check_box.h"
#include "shell/settings.h"

namespace turnova::frmTotalControl {
namespace {

Window* theWindow = nullptr;

// The port on first use: the named one if listed, else "TotalTrack Control", the first "USB"
// port, or the only port there is.
void chooseDevice(QComboBox* combo) {
  // Read before the default is written below: afterwards the setting is no longer empty and a
  // first use could not be told from a later one.
  const bool firstUse = settings.numarkMidiDevice.isEmpty();
  if (firstUse) settings.numarkMidiDevice = QStringLiteral("USB Audio Device");
  ControllerWindow::MidiPortRules rules;
  rules.wanted = QStringLiteral("TotalTrack Control");
  ControllerWindow::pickMidiPort(combo, settings.numarkMidiDevice, firstUse, rules);
}

}  // namespace

Window::Window() : ControllerWindow(QStringLiteral("Numark Total Control / Numark Omni Control"), 0) {
  auto* port = new QLabel(QStringLiteral("MIDI Device:"), this);
  port->setGeometry(twipsX(120), twipsY(120), twipsX(1200), twipsY(285));
  cmbNTCMidiDevice = new QComboBox(this);
  cmbNTCMidiDevice->setEditable(true);
  cmbNTCMidiDevice->setGeometry(twipsX(1320), twipsY(120), twipsX(2280), twipsY(285));
  QObject::connect(cmbNTCMidiDevice, &QComboBox::currentTextChanged, this,
                   [](const QString& text) { settings.numarkMidiDevice = text; });
  chkNumarkOmniControl = new controls::SimpleCheckBox(this);
  chkNumarkOmniControl->setCaption(QStringLiteral("Numark Omni Control"));
  chkNumarkOmniControl->setGeometry(twipsX(120), twipsY(480), twipsX(3480), twipsY(255));
  chkNumarkOmniControl->Click = [this] { settings.numarkOmniControl = chkNumarkOmniControl->selected(); };
  // Leaves the control set at its default, so the pointers used below are not null. Eight rows of
  // 315 from 840 put the bottom at 3360, the buttons at 3480 and the window's height at 4080.
  shared = std::make_unique<SharedSettingsControls>(
      this, 840,
      QStringList{QStringLiteral("Flanger"), QStringLiteral("Echo"), QStringLiteral("Gapper"), QStringLiteral("Filter"),
                  QStringLiteral("Third Deck"), QStringLiteral("Bitcrusher"), QStringLiteral("Custom")},
      true, true);
  shared->placeCustomFrame(3720, 120);
  // The models with pitch-bend buttons of their own name the box after them.
  shared->chkConstantPitchbend->setCaption(QStringLiteral("Constant Pitch Bend buttons"));
  placeButtons(shared->bottomTwips() + 120);
  setFixedSize(twipsX(7440), twipsY(shared->bottomTwips() + 720));
  // Comes last because it fills the controls created above.
  Form_Load();
}

// Defined here because the header only forward-declares SharedSettingsControls, and unique_ptr
// needs the complete type to delete it.
Window::~Window() = default;

void Window::Form_Load() {
  shared->load();
  State& s = state();
  s.effectPanel[0] = s.effectPanel[1] = 0;
  chooseDevice(cmbNTCMidiDevice);
  chkNumarkOmniControl->setSelected(settings.numarkOmniControl);
  showConnectedState();
}

void Window::connectModel() { NTC_Connect(); }
void Window::disconnectModel() { NTC_Disconnect(); }
bool Window::modelConnected() const { return ntcConnected; }
bool Window::modelEnabled() const { return settings.useNumarkTotalControl; }
void Window::unloadModel() { unloadWindow(); }

Window& window() {
  if (!theWindow) theWindow = new Window();
  return *theWindow;
}

void unloadWindow() {
  unloadControllerWindow(theWindow);
  unload();
}

}  // namespace turnova::frmTotalControl
