/*
 * Builds a controller's settings window and ties it to the stored settings and the driver. The
 * constructor lays out the controls and connects their signals, then Form_Load copies the settings
 * in; later changes of the deck pair are written back by its signal. The connect and disconnect
 * overrides forward to the driver, and one shared instance lives from window() until
 * unloadWindow().
 */
#include "controllers/bcd2000_window.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

#include "controllers/bcd2000.h"
#include "controllers/shared_settings_controls.h"
#include "controls/simple_check_box.h"
#include "shell/settings.h"

namespace turnova::frmBCD2000 {
namespace {

// The custom frame starts at x = 3720, exactly the narrow width, so it lies outside the window
// until the width doubles to 7440.
constexpr int kNarrowTwips = 3720;
constexpr int kWideTwips = 7440;
constexpr int kHeightTwips = 4800;

Window* theWindow = nullptr;

}  // namespace

Window::Window() : ControllerWindow(QStringLiteral("Behringer BCD-2000 / BCD-3000"), 0) {
  auto* decks = new QLabel(QStringLiteral("Decks:"), this);
  decks->setGeometry(twipsX(120), twipsY(120), twipsX(900), twipsY(285));
  cmbBCDChans = new QComboBox(this);
  cmbBCDChans->addItems({QStringLiteral("1/2"), QStringLiteral("3/4")});
  cmbBCDChans->setGeometry(twipsX(1080), twipsY(120), twipsX(900), twipsY(285));
  // Connected after addItems: filling an empty combo box selects "1/2" and signals it, which would
  // overwrite the stored pair before Form_Load reads it.
  QObject::connect(cmbBCDChans, &QComboBox::currentTextChanged, this,
                   [](const QString& text) { settings.bcd2000Channels[0] = text == u"1/2" ? 0 : 1; });
  shared = std::make_unique<SharedSettingsControls>(
      this, 480,
      QStringList{QStringLiteral("Flanger"), QStringLiteral("Echo"), QStringLiteral("Gapper"), QStringLiteral("Filter"),
                  QStringLiteral("Third Deck"), QStringLiteral("Bitcrusher"), QStringLiteral("Custom")},
      true, true);
  shared->placeCustomFrame(kNarrowTwips, 120);
  // The models with pitch-bend buttons of their own name the box after them.
  shared->chkConstantPitchbend->setCaption(QStringLiteral("Constant Pitch Bend buttons"));
  QObject::connect(shared->cmbDefaultEffect, &QComboBox::currentTextChanged, this,
                   [this](const QString& text) { effectChosen(text); });
  placeButtons(shared->bottomTwips() + 120);
  setFixedSize(twipsX(kNarrowTwips), twipsY(kHeightTwips));
  shared->Frame1->hide();
  Form_Load();
}

Window::~Window() = default;

void Window::effectChosen(const QString& text) {
  const bool custom = text == u"Custom";
  shared->Frame1->setVisible(custom);
  setFixedSize(twipsX(custom ? kWideTwips : kNarrowTwips), twipsY(kHeightTwips));
}

void Window::Form_Load() {
  shared->load();
  cmbBCDChans->setCurrentText(settings.bcd2000Channels[0] != 0 ? QStringLiteral("3/4") : QStringLiteral("1/2"));
  // Called directly because the combo box signals only a change of text; a loaded effect equal to
  // the one already shown would leave frame and width unadjusted.
  effectChosen(shared->cmbDefaultEffect->currentText());
  showConnectedState();
}

void Window::connectModel() { BCD_Connect(); }
void Window::disconnectModel() { BCD_Disconnect(); }
bool Window::modelConnected() const { return bcdConnected; }
bool Window::modelEnabled() const { return settings.useBcd2000; }
void Window::unloadModel() { unloadWindow(); }

Window& window() {
  if (!theWindow) theWindow = new Window();
  return *theWindow;
}

Window* existingWindow() { return theWindow; }

void unloadWindow() {
  unloadControllerWindow(theWindow);
  unload();
}

}  // namespace turnova::frmBCD2000
