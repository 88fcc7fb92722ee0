/*
 * Builds the settings window of the ME-701 and ties it to the driver. Edits in the port box go
 * straight into the settings, where the driver finds the port. The constructor lays out the
 * controls and then loads them, and a first use probes the ports before the list is filled.
 * Connecting, disconnecting and unloading are handed on to the driver, whose state goes together
 * with the window.
 */
#include "controllers/me701_window.h"

#include <QComboBox>
#include <QLabel>

#include "controllers/me701.h"
#include "controllers/shared_settings_controls.h"
#include "controls/button.h"
#include "shell/settings.h"
#include "shell/switches.h"

namespace turnova::frmME701 {
namespace {

Window* theWindow = nullptr;

}  // namespace

Window::Window() : ControllerWindow(QStringLiteral("ME-701"), 0) {
  auto* port = new QLabel(QStringLiteral("MIDI Device:"), this);
  port->setGeometry(twipsX(120), twipsY(120), twipsX(1200), twipsY(285));
  cmbMidiDevice = new QComboBox(this);
  cmbMidiDevice->setEditable(true);
  cmbMidiDevice->setGeometry(twipsX(1320), twipsY(120), twipsX(2400), twipsY(285));
  // Connected before Form_Load runs, so a port chosen while the list is filled reaches the
  // settings too.
  QObject::connect(cmbMidiDevice, &QComboBox::currentTextChanged, this,
                   [](const QString& text) { settings.me701MidiDevice = text; });
  btnFind = new controls::Button(this);
  btnFind->setCaption(QStringLiteral("Find"));
  btnFind->setGeometry(twipsX(3840), twipsY(120), twipsX(1200), twipsY(285));
  btnFind->Click = [this] { btnFind_Click(); };
  shared = std::make_unique<SharedSettingsControls>(
      this, 480,
      QStringList{QStringLiteral("Flanger"), QStringLiteral("Echo"), QStringLiteral("Bitcrusher"), QStringLiteral("Filter"),
                  QStringLiteral("Third Deck"), QStringLiteral("Sampler"), QStringLiteral("Custom")},
      false, false);
  placeButtons(shared->bottomTwips() + 120);
  setFixedSize(twipsX(5205), twipsY(shared->bottomTwips() + 720));
  // Must come last, since it uses the port box and the shared controls made above.
  Form_Load();
}

// Defined here because the unique_ptr member needs the complete SharedSettingsControls type, which
// the header just declares.
Window::~Window() = default;

// The inputs as "NN - name"; on first use a missing entry becomes the "C:Y0-3 U:Y1-1" port, the
// first "USB" port or the only port there is.
void Window::fillDevices(bool firstUse) {
  MidiPortRules rules;
  rules.prefixAll = true;
  rules.wanted = QStringLiteral("C:Y0-3 U:Y1-1");
  pickMidiPort(cmbMidiDevice, settings.me701MidiDevice, firstUse, rules);
}

void Window::Form_Load() {
  shared->load();
  // Only a first use asks the ports: the question goes to no port unasked afterwards.
  const bool firstUse = settings.me701MidiDevice.isEmpty();
  // firstUse is read before this call, because a successful probe fills the very setting it is
  // read from.
  if (firstUse) probeMidiDevices();
  fillDevices(firstUse);
  State& s = state();
  s.effectPanel[0] = s.effectPanel[1] = 0;
  showConnectedState();
}

void Window::btnFind_Click() {
  probeMidiDevices();
  // Passing false keeps a fruitless search from putting a default port in place of the stored one.
  fillDevices(false);
}

void Window::connectModel() {
  Connect();
  // A failed attempt leaves the switch as it was.
  if (me701Connected) useME701 = true;
}
void Window::disconnectModel() { Disconnect(); }
bool Window::modelConnected() const { return me701Connected; }
bool Window::modelEnabled() const { return useME701; }
void Window::unloadModel() { unloadWindow(); }

Window& window() {
  if (!theWindow) theWindow = new Window();
  return *theWindow;
}

void unloadWindow() {
  unloadControllerWindow(theWindow);
  // Comes after the window is unloaded, as the next state() call would create the driver state
  // anew.
  unload();
}

}  // namespace turnova::frmME701
