/*
 * Builds the console's settings window and ties its connection controls to the driver. The
 * constructor creates the shared controls first, because the button position and window height are
 * worked out from their bottom edge, and then loads them. A single window is made on demand by
 * window(), and unloadWindow() gives up both it and the driver's state.
 */
#include "controllers/dj_console_rmx_window.h"

#include "controllers/dj_console_rmx.h"
#include "controllers/shared_settings_controls.h"
#include "shell/settings.h"

namespace turnova::frmDJConsoleRMX {
namespace {

Window* theWindow = nullptr;

}  // namespace

Window::Window() : ControllerWindow(QStringLiteral("Hercules DJ Console RMX"), 0) {
  shared = std::make_unique<SharedSettingsControls>(
      this, 120,
      QStringList{QStringLiteral("Flanger"), QStringLiteral("Echo"), QStringLiteral("Bitcrusher"), QStringLiteral("Filter"),
                  QStringLiteral("Third Deck"), QStringLiteral("Sampler"), QStringLiteral("Custom")},
      false, false);
  placeButtons(shared->bottomTwips() + 120);
  setFixedSize(twipsX(4200), twipsY(shared->bottomTwips() + 720));
  Form_Load();
}

Window::~Window() = default;

void Window::Form_Load() {
  shared->load();
  showConnectedState();
}

void Window::connectModel() {
  DJCR_Connect();
  // Only a successful connection switches the setting on; a failed one leaves it as it was.
  if (djConsoleRmxConnected) settings.useDjConsoleRmx = true;
}
void Window::disconnectModel() { DJCR_Disconnect(); }
bool Window::modelConnected() const { return djConsoleRmxConnected; }
bool Window::modelEnabled() const { return settings.useDjConsoleRmx; }
void Window::unloadModel() { unloadWindow(); }

Window& window() {
  if (!theWindow) theWindow = new Window();
  return *theWindow;
}

void unloadWindow() {
  unloadControllerWindow(theWindow);
  unload();
}

}  // namespace turnova::frmDJConsoleRMX
