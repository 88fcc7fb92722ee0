/*
 * Builds the settings dialog for two controller units and carries values between its controls and
 * the shared settings. The constructor lays the controls out, connects their change signals and
 * ends with Form_Load, which copies the settings in while filling_ is set, so the handlers this
 * triggers do not write back. Later changes by the user go straight from those handlers into the
 * settings. One module pointer holds the window: window() makes it on first use and unloadWindow()
 * hands it to the common teardown.
 */
#include "controllers/vci100_window.h"

#include <QComboBox>
#include <QLabel>

#include "controllers/controller_helpers.h"
#include "controllers/shared_settings_controls.h"
#include "controllers/vci100.h"
#include "controls/simple_check_box.h"
#include "shell/settings.h"

namespace turnova::frmVCI100 {
namespace {

Window* theWindow = nullptr;

const QStringList kModels{QStringLiteral("VCI-100"), QStringLiteral("VCM-100"), QStringLiteral("VCI-300"),
                          QStringLiteral("VCI-100SE")};
const QStringList kPairs{QStringLiteral("1/2"), QStringLiteral("3/4")};
// The wide form makes room for the frame placed at kNarrowTwips + 120, which lies outside the
// narrow one.
constexpr int kNarrowTwips = 5205, kWideTwips = 8490;

// A combo at left (twips), with its caption before it when there is one.
QComboBox* combo(QWidget* parent, const QString& label, int left, int top, int width, const QStringList& items) {
  if (!label.isEmpty()) {
    auto* caption = new QLabel(label, parent);
    caption->setGeometry(twipsX(left), twipsY(top), twipsX(720), twipsY(285));
    // The width argument is the box's alone, after the caption's 720 twips: a box asked for at 120
    // with width 2280 spans 840 to 3120, just short of the model box at 3180.
    left += 720;
  }
  auto* box = new QComboBox(parent);
  box->addItems(items);
  box->setGeometry(twipsX(left), twipsY(top), twipsX(width), twipsY(285));
  return box;
}

// A model value that matches none of the three tests reads as VCM-100. modelFromText has the same
// fallback, so a new model must be added to both.
QString modelText(int model) {
  return model == kVci100 ? kModels[0] : model == kVci300 ? kModels[2] : model == kVci100SE ? kModels[3] : kModels[1];
}

int modelFromText(const QString& text) {
  return text == kModels[0] ? kVci100 : text == kModels[2] ? kVci300 : text == kModels[3] ? kVci100SE : kVcm100;
}

// The panel of a default-effect item; -1 for a text that names none.
int panelOfItem(const QString& text) {
  static const struct {
    const char* name;
    int panel;
  } kItems[] = {{"flanger", kPanelFlanger},       {"echo", kPanelEcho},       {"bitcrusher", kPanelBitcrusher},
                {"filter", kPanelFilter},         {"third deck", kPanelThirdDeck}, {"sampler", kPanelSampler},
                {"custom", kPanelCustom}};
  // The table is in lower case, so the combo's "Third Deck" has to be lowered before it can match.
  const QString lower = text.toLower();
  for (const auto& item : kItems)
    if (lower == QLatin1String(item.name)) return item.panel;
  return -1;
}

}  // namespace

Window::Window() : ControllerWindow(QStringLiteral("Vestax VCI-100 / VCM-100"), 0) {
  for (int unit = 0; unit < 2; ++unit) {
    const int top = 120 + unit * 360;
    const auto n = static_cast<std::size_t>(unit);
    cmbVCIMidiDevice[n] = combo(this, unit == 0 ? QStringLiteral("Unit 1:") : QStringLiteral("Unit 2:"), 120, top, 2280, {});
    // This must come before setCurrentText: a combo that is not editable ignores a text missing
    // from its list, and this list is still empty.
    cmbVCIMidiDevice[n]->setEditable(true);
    cmbVCIMidiDevice[n]->setCurrentText(QStringLiteral("USB Audio Device"));
    // Connected after the starting text is set, as filling_ is still false here and deviceChosen
    // would store that text over the saved port.
    QObject::connect(cmbVCIMidiDevice[n], &QComboBox::currentTextChanged, this,
                     [this, unit](const QString& text) { deviceChosen(unit, text); });
    cmbVCIMode[n] = combo(this, QString(), 3180, top, 1080, kModels);
    QObject::connect(cmbVCIMode[n], &QComboBox::currentTextChanged, this, [this, n](const QString& text) {
      if (!filling_) settings.vci100Mode[n] = modelFromText(text);
    });
    cmbVCIChans[n] = combo(this, QString(), 4320, top, 765, kPairs);
    cmbVCIChans[n]->setCurrentText(kPairs[unit]);
    QObject::connect(cmbVCIChans[n], &QComboBox::currentTextChanged, this, [this, n](const QString& text) {
      // Stored as an index into kPairs: 0 for "1/2", 1 for "3/4".
      if (!filling_) settings.vci100Channels[n] = text == kPairs[0] ? 0 : 1;
    });
  }
  chkDisableBackspinDetection = new controls::SimpleCheckBox(this);
  chkDisableBackspinDetection->setCaption(QStringLiteral("Disable backspin detection"));
  chkDisableBackspinDetection->setGeometry(twipsX(120), twipsY(840), twipsX(3480), twipsY(255));
  chkDisableBackspinDetection->Click = [this] {
    settings.vci100NoBackspin = chkDisableBackspinDetection->selected();
  };
  shared = std::make_unique<SharedSettingsControls>(
      this, 1200,
      QStringList{QStringLiteral("Flanger"), QStringLiteral("Echo"), QStringLiteral("Bitcrusher"), QStringLiteral("Filter"),
                  QStringLiteral("Third Deck"), QStringLiteral("Sampler"), QStringLiteral("Custom")},
      false, true);
  shared->placeCustomFrame(kNarrowTwips + 120, 120);
  QObject::connect(shared->cmbDefaultEffect, &QComboBox::currentTextChanged, this,
                   [this](const QString& text) { defaultEffectChosen(text); });
  placeButtons(shared->bottomTwips() + 120);
  setFixedSize(twipsX(kNarrowTwips), twipsY(shared->bottomTwips() + 720));
  // Comes last because it uses shared and the boxes made above without a null check.
  Form_Load();
}

Window::~Window() = default;

void Window::deviceChosen(int unit, const QString& text) {
  if (filling_) return;
  // A new port takes effect at the next Connect: both units are closed now.
  if (vciConnected && state().loaded) btnConnect_Click();
  settings.vci100MidiDevice[static_cast<std::size_t>(unit)] = text;
}

void Window::defaultEffectChosen(const QString& text) {
  // The user's choice switches decks 0 and 1 at once; loading the window only shows it.
  const int panel = panelOfItem(text);
  if (panel >= 0 && !filling_) state().effectPanel[0] = state().effectPanel[1] = panel;
  // Runs while loading too, so the form opens at the width that suits the saved effect.
  setFixedSize(twipsX(text == u"Custom" ? kWideTwips : kNarrowTwips), height());
}

void Window::Form_Load() {
  filling_ = true;
  shared->load();
  // Called by hand because currentTextChanged stays silent when load() leaves the text as it was,
  // and the width would then not be set.
  defaultEffectChosen(shared->cmbDefaultEffect->currentText());
  chkDisableBackspinDetection->setSelected(settings.vci100NoBackspin);
  // Must be read before the next line fills the name in, after which it could no longer be true.
  const bool firstUse = settings.vci100MidiDevice[0].isEmpty();
  if (firstUse) settings.vci100MidiDevice[0] = QStringLiteral("USB Audio Device");
  MidiPortRules rules;
  rules.wanted = QStringLiteral("Vestax PC-CONTROLLER");
  pickMidiPort(cmbVCIMidiDevice[0], settings.vci100MidiDevice[0], firstUse, rules);
  rules.addEmpty = true;
  pickMidiPort(cmbVCIMidiDevice[1], settings.vci100MidiDevice[1], false, rules);
  for (std::size_t n = 0; n < 2; ++n) {
    cmbVCIMode[n]->setCurrentText(modelText(settings.vci100Mode[n]));
    // A stored value other than 0 shows as "3/4", which keeps the index within kPairs.
    cmbVCIChans[n]->setCurrentText(kPairs[settings.vci100Channels[n] == 0 ? 0 : 1]);
  }
  // deviceChosen disconnects only once this is set.
  state().loaded = true;
  filling_ = false;
  showConnectedState();
}

void Window::connectModel() { VCI_Connect(); }
void Window::disconnectModel() { VCI_Disconnect(); }
bool Window::modelConnected() const { return vciConnected; }
bool Window::modelEnabled() const { return settings.useVci100; }
void Window::unloadModel() { unloadWindow(); }

// The test and the creation are not locked, so calls must stay on the user-interface thread.
Window& window() {
  if (!theWindow) theWindow = new Window();
  return *theWindow;
}

void unloadWindow() {
  unloadControllerWindow(theWindow);
  unload();
}

}  // namespace turnova::frmVCI100
