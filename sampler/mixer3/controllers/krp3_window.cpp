/*
 * Builds a controller's settings window and links its controls to the stored settings. The
 * constructor places the controls from top to bottom, then Form_Load copies the settings into
 * them, while edits of the checkbox and the effect combo go back through handlers. The window
 * exists once, is created by the first call of window() and is given up through unloadWindow(),
 * which then calls unload(). The connection overrides pass straight on to the controller's own
 * functions and flags.
 */
#include "controllers/krp3_window.h"

#include <QComboBox>

#include "controllers/krp3.h"
#include "controllers/shared_settings_controls.h"
#include "controls/simple_check_box.h"
#include "shell/settings.h"

namespace turnova::frmKRP3 {
namespace {

Window* theWindow = nullptr;

}  // namespace

Window::Window() : ControllerWindow(QStringLiteral("KRP3"), 0) {
  shared = std::make_unique<SharedSettingsControls>(
      this, 120, QStringList{QStringLiteral("Flanger"), QStringLiteral("Echo"), QStringLiteral("Bitcrusher"), QStringLiteral("Filter")},
      false, false, SharedControlSet{true, true, true, false});
  chkDisableAutomixButton = new controls::SimpleCheckBox(this);
  chkDisableAutomixButton->setCaption(QStringLiteral("Disable Mix Now and Auto buttons"));
  chkDisableAutomixButton->setGeometry(twipsX(120), twipsY(shared->bottomTwips()), twipsX(3600), twipsY(255));
  chkDisableAutomixButton->Click = [this] { settings.krp3NoAutomixButtons = chkDisableAutomixButton->selected(); };
  // The effect the effect button drives follows the combo, also when the Load fills it.
  QObject::connect(shared->cmbDefaultEffect, &QComboBox::currentTextChanged, this, [] { setEffects(); });
  // The checkbox is 255 twips high, so the buttons start after a gap of 150, and the window ends
  // 600 twips below their top.
  placeButtons(shared->bottomTwips() + 405);
  setFixedSize(twipsX(4200), twipsY(shared->bottomTwips() + 1005));
  Form_Load();
}

Window::~Window() = default;

void Window::Form_Load() {
  shared->load();
  chkDisableAutomixButton->setSelected(settings.krp3NoAutomixButtons);
  showConnectedState();
}

void Window::connectModel() { KRP3_Connect(); }
void Window::disconnectModel() { KRP3_Disconnect(); }
bool Window::modelConnected() const { return krp3Connected; }
bool Window::modelEnabled() const { return settings.useKrp3; }
void Window::unloadModel() { unloadWindow(); }

Window& window() {
  if (!theWindow) theWindow = new Window();
  return *theWindow;
}

void unloadWindow() {
  unloadControllerWindow(theWindow);
  unload();
}

}  // namespace turnova::frmKRP3
