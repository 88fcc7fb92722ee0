/*
 * Builds the settings window of the two units and moves values between its controls and the stored
 * settings. The constructor creates the controls, connects their handlers and ends with Form_Load,
 * which copies the settings into the boxes and runs again at each show event. While Form_Load
 * works, filling_ is true, so handlers that test it return early and a fill is not taken for a
 * user's choice. Outside a fill, the handlers store a change at once, and some then call
 * resetShadows or setEffects. window() creates the single instance on demand, and unloadWindow
 * takes it down together with the unit's state.
 */
#include "controllers/denon_window.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>

#include "controllers/denon.h"
#include "controllers/shared_settings_controls.h"
#include "controls/simple_check_box.h"
#include "shell/settings.h"

namespace turnova::frmDNHC4500 {
namespace {

Window* theWindow = nullptr;

// The position in this list is the number kept in settings.denonMode: 0 for Auto, 1 for HC4500, 2
// for HS5500. Reordering the entries would change the meaning of stored settings.
const QStringList kModes{QStringLiteral("Auto"), QStringLiteral("HC4500"), QStringLiteral("HS5500")};
// The position is what settings.denonChannels stores. The deck boxes start with the first two
// pairs, and Form_Load adds one of the others when it is the stored choice.
const QStringList kPairs{QStringLiteral("1/2"), QStringLiteral("3/4"), QStringLiteral("1/4"), QStringLiteral("3/2")};

// Puts a caption 1200 twips wide at left and the box directly after it, so left 120 places the box
// at 1320. An editable box is wider, 2400 twips instead of 1320. Both widgets belong to parent,
// which deletes them.
QComboBox* combo(QWidget* parent, const QString& label, int left, int top, const QStringList& items, bool editable = false) {
  auto* caption = new QLabel(label, parent);
  caption->setGeometry(twipsX(left), twipsY(top), twipsX(1200), twipsY(285));
  auto* box = new QComboBox(parent);
  box->setEditable(editable);
  box->addItems(items);
  box->setGeometry(twipsX(left + 1200), twipsY(top), twipsX(editable ? 2400 : 1320), twipsY(285));
  return box;
}

}  // namespace

Window::Window() : ControllerWindow(QStringLiteral("Denon Controllers"), 0) {
  for (int unit = 0; unit < 2; ++unit) {
    const int top = 120 + unit * 360;
    cmbDNMidiDevice[unit] = combo(this, unit == 0 ? QStringLiteral("Unit 1:") : QStringLiteral("Unit 2:"), 120, top, {}, true);
    // Set before the handlers are connected, so this placeholder text does not reach deviceChosen
    // or the settings.
    cmbDNMidiDevice[unit]->setCurrentText(QStringLiteral("USB Audio Device"));
    QObject::connect(cmbDNMidiDevice[unit], &QComboBox::currentTextChanged, this,
                     [this, unit](const QString& text) { deviceChosen(unit, text, false); });
    // Qt emits activated only when the user picks an entry, while currentTextChanged also fires
    // for typing and for changes from code. The pick passes true, which lets deviceChosen set the
    // mode as well.
    QObject::connect(cmbDNMidiDevice[unit], &QComboBox::activated, this,
                     [this, unit](int) { deviceChosen(unit, cmbDNMidiDevice[unit]->currentText(), true); });
    cmbDNMode[unit] = combo(this, QStringLiteral("Mode:"), 3840, top, kModes);
    QObject::connect(cmbDNMode[unit], &QComboBox::currentTextChanged, this, [unit](const QString& text) {
      const int mode = static_cast<int>(kModes.indexOf(text));
      if (mode >= 0) settings.denonMode[static_cast<std::size_t>(unit)] = mode;
    });
    cmbVCIChans[unit] = combo(this, QStringLiteral("Decks:"), 6480, top, {kPairs[0], kPairs[1]});
    QObject::connect(cmbVCIChans[unit], &QComboBox::currentTextChanged, this, [this, unit](const QString& text) {
      const int pair = static_cast<int>(kPairs.indexOf(text));
      if (pair < 0 || filling_) return;
      settings.denonChannels[static_cast<std::size_t>(unit)] = pair;
      resetShadows();
    });
  }
  static const QStringList kEffects{QStringLiteral("Brake/Start"), QStringLiteral("Filter"), QStringLiteral("Flanger"),
                                    QStringLiteral("Echo"), QStringLiteral("Bitcrusher"), QStringLiteral("Browser"),
                                    QStringLiteral("CuePoints")};
  static const char* const kDefaults[] = {"Brake/Start", "Filter", "Echo"};
  for (int e = 0; e < 3; ++e) {
    cmbEffect[e] = combo(this, QStringLiteral("Effect %1:").arg(e + 1), 120 + e * 2640, 840, kEffects);
    cmbEffect[e]->setCurrentText(QLatin1String(kDefaults[e]));
    QObject::connect(cmbEffect[e], &QComboBox::currentTextChanged, this, [this, e](const QString& text) {
      if (filling_) return;
      settings.denonEffect[static_cast<std::size_t>(e)] = text;
      setEffects();
    });
  }
  cmbParamKnob = combo(this, QStringLiteral("Param Knob:"), 120, 1200, {QStringLiteral("Cuepoints"), QStringLiteral("Browser")});
  cmbParamKnob->setCurrentText(QStringLiteral("Browser"));
  QObject::connect(cmbParamKnob, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    if (filling_) return;
    settings.denonParamKnob = text;
    setEffects();
  });
  cmbMatchButton = combo(this, QStringLiteral("Match Button:"), 2760, 1200,
                         {QStringLiteral("Match Once"), QStringLiteral("Match Lock")});
  cmbMatchButton->setCurrentText(QStringLiteral("Match Lock"));
  QObject::connect(cmbMatchButton, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    if (!filling_) settings.denonMatchButton = text == u"Match Lock" ? 1 : 0;
  });
  chkDisableTouchSensitivity = new controls::SimpleCheckBox(this);
  chkDisableTouchSensitivity->setCaption(QStringLiteral("Disable HC-4500 touch sensitivity"));
  chkDisableTouchSensitivity->setGeometry(twipsX(120), twipsY(1560), twipsX(3480), twipsY(255));
  chkDisableTouchSensitivity->Click = [this] { settings.denonNoTouch = chkDisableTouchSensitivity->selected(); };
  shared = std::make_unique<SharedSettingsControls>(this, 1920, QStringList{}, false, false,
                                                  SharedControlSet{true, true, true, false});
  // The window ends 720 twips below the shared controls, which leaves 600 for the button row that
  // starts 120 below them.
  placeButtons(shared->bottomTwips() + 120);
  setFixedSize(twipsX(9000), twipsY(shared->bottomTwips() + 720));
  Form_Load();
}

// Defined here because the header only declares SharedSettingsControls, and unique_ptr needs the
// full type to delete it.
Window::~Window() = default;

// A changed port while connected goes through btnConnect_Click() before the new name is stored.
// Typed text stops after the store; a picked entry goes on to choose the mode from the port's
// name.
void Window::deviceChosen(int unit, const QString& text, bool clicked) {
  if (filling_) return;
  if (dnhc4500Connected && state().loaded) btnConnect_Click();
  settings.denonMidiDevice[static_cast<std::size_t>(unit)] = text;
  if (!clicked) return;
  const QString name = splitMidiPortEntry(text).name;
  // The mode box's own handler stores the result: picking DN-S3700 selects "HS5500", which saves
  // mode 2.
  cmbDNMode[unit]->setCurrentText(name == u"DN-HC4500"                              ? QStringLiteral("HC4500")
                                  : name == u"DN-HS5500" || name == u"DN-S3700" ? QStringLiteral("HS5500")
                                                                                 : QStringLiteral("Auto"));
}

void Window::Form_Load() {
  filling_ = true;
  shared->load();
  chkDisableTouchSensitivity->setSelected(settings.denonNoTouch);
  cmbMatchButton->setCurrentText(settings.denonMatchButton == 1 ? QStringLiteral("Match Lock") : QStringLiteral("Match Once"));
  // Must be read before the next line fills the empty setting, or a first use could no longer be
  // told from a later one.
  const bool firstUse = settings.denonMidiDevice[0].isEmpty();
  if (firstUse) settings.denonMidiDevice[0] = QStringLiteral("USB Audio Device");
  MidiPortRules rules;
  rules.wanted = QStringLiteral("DN-HC4500");
  rules.firstUseNames = {QStringLiteral("DN-HS5500"), QStringLiteral("DN-S1200"), QStringLiteral("DN-S3700")};
  pickMidiPort(cmbDNMidiDevice[0], settings.denonMidiDevice[0], firstUse, rules);
  // The same rules serve the second unit with addEmpty switched on, and it is not treated as a
  // first use.
  rules.addEmpty = true;
  pickMidiPort(cmbDNMidiDevice[1], settings.denonMidiDevice[1], false, rules);
  for (int e = 0; e < 3; ++e)
    if (!settings.denonEffect[static_cast<std::size_t>(e)].isEmpty())
      cmbEffect[e]->setCurrentText(settings.denonEffect[static_cast<std::size_t>(e)]);
  if (!settings.denonParamKnob.isEmpty()) cmbParamKnob->setCurrentText(settings.denonParamKnob);
  for (int unit = 0; unit < 2; ++unit) {
    const int pair = settings.denonChannels[static_cast<std::size_t>(unit)];
    if (pair >= 0 && pair < 4) {
      // A box that is not editable ignores setCurrentText for a text it lacks, so a stored pair of
      // 2 or 3 has to be added first. The findText test keeps repeated openings from adding it
      // twice.
      if (cmbVCIChans[unit]->findText(kPairs[pair]) < 0) cmbVCIChans[unit]->addItem(kPairs[pair]);
      cmbVCIChans[unit]->setCurrentText(kPairs[pair]);
    }
    // A stored number outside the list falls back to Auto.
    cmbDNMode[unit]->setCurrentText(kModes.value(settings.denonMode[static_cast<std::size_t>(unit)], kModes[0]));
  }
  state().loaded = true;
  filling_ = false;
  showConnectedState();
}

void Window::showEvent(QShowEvent* event) {
  Form_Load();
  ControllerWindow::showEvent(event);
}

void Window::connectModel() { DN_Connect(); }
void Window::disconnectModel() { DN_Disconnect(); }
bool Window::modelConnected() const { return dnhc4500Connected; }
bool Window::modelEnabled() const { return settings.useDenon; }
void Window::unloadModel() { unloadWindow(); }

Window& window() {
  if (!theWindow) theWindow = new Window();
  return *theWindow;
}

void unloadWindow() {
  unloadControllerWindow(theWindow);
  unload();
}

}  // namespace turnova::frmDNHC4500
