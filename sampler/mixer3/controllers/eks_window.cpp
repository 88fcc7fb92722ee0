/*
 * Shows the EKS settings, writes each change straight into the shared settings, and passes the
 * connection hooks of its base class on to the XP10 functions. Form_Load carries the stored values
 * into the controls, and the click and text handlers carry them back. A single window, held in
 * theWindow, is created when first asked for.
 */
#include "controllers/eks_window.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>

#include "controllers/controllers.h"
#include "controllers/eks.h"
#include "controllers/shared_settings_controls.h"
#include "controls/simple_check_box.h"
#include "decks/deck_state.h"
#include "shell/settings.h"

namespace turnova::frmHID {
namespace {

Window* theWindow = nullptr;

}  // namespace

Window::Window() : ControllerWindow(QStringLiteral("EKS XP10 / XP5"), 1200) {
  chkBCDRelativePitchSlider = new controls::SimpleCheckBox(this);
  chkBCDRelativePitchSlider->setCaption(QStringLiteral("Pitch slider relative mode"));
  chkBCDRelativePitchSlider->setGeometry(twipsX(120), twipsY(120), twipsX(3360), twipsY(285));
  // The decks hold their own copy of the setting, so all four are updated along with it.
  chkBCDRelativePitchSlider->Click = [this] {
    settings.relativePitchSlider = chkBCDRelativePitchSlider->selected();
    for (int d = 0; d < 4; ++d) players[static_cast<std::size_t>(d)].pitchSliderRelative = settings.relativePitchSlider;
  };
  auto* label = new QLabel(QStringLiteral("ABCD buttons action:"), this);
  label->setGeometry(twipsX(120), twipsY(600), twipsX(1600), twipsY(285));
  cmbABCDAction = new QComboBox(this);
  cmbABCDAction->addItems({QStringLiteral("Select Deck"), QStringLiteral("Cue Points")});
  cmbABCDAction->setGeometry(twipsX(1800), twipsY(600), twipsX(1680), twipsY(285));
  // Connected after the items are added: filling an empty box selects its first entry, and that
  // signal would overwrite the stored action with 0 before Form_Load reads it.
  QObject::connect(cmbABCDAction, &QComboBox::currentTextChanged, this, [this] { cmbABCDAction_Change(); });
  setFixedSize(twipsX(3720), twipsY(1800));
  Form_Load();
}

Window::~Window() = default;

void Window::Form_Load() {
  chkBCDRelativePitchSlider->setSelected(settings.relativePitchSlider);
  // Keeps the selection below from reaching cmbABCDAction_Change and writing settings while they
  // are being shown; signals resume when the function returns.
  const QSignalBlocker filling(cmbABCDAction);
  if (settings.eksAbcdAction == 1) cmbABCDAction->setCurrentText(QStringLiteral("Cue Points"));
  if (settings.eksAbcdAction == 0) cmbABCDAction->setCurrentText(QStringLiteral("Select Deck"));
  showConnectedState();
}

void Window::cmbABCDAction_Change() {
  // The texts compared here must match the box's items apart from case, so a renamed item needs
  // changing in the constructor, Form_Load and here.
  const QString text = cmbABCDAction->currentText().toLower();
  if (text == u"select deck") settings.eksAbcdAction = 0;
  if (text == u"cue points") settings.eksAbcdAction = 1;
}

void Window::connectModel() { XP10_Connect(); }
void Window::disconnectModel() { XP10_Disconnect(); }
bool Window::modelConnected() const { return XP10_Connected(); }
bool Window::modelEnabled() const { return settings.useEksXp10; }
void Window::unloadModel() { unloadWindow(); }

Window& window() {
  if (!theWindow) theWindow = new Window();
  return *theWindow;
}

void unloadWindow() {
  unloadControllerWindow(theWindow);
  unload();
}

}  // namespace turnova::frmHID
