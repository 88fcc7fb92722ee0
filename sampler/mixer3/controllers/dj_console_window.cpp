/*
 * Puts the options of the console family on screen and passes connection requests on to the
 * driver. The constructor builds the controls, whose check box and binding handlers write a user's
 * change straight into the global settings, so those need no apply step. It then runs Form_Load,
 * which copies the stored values back into the controls. Connecting and disconnecting go to unit
 * 0, then unit 1. The window is made on the first call of window() and kept until unloadWindow().
 */
#include "controllers/dj_console_window.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>

#include "controllers/dj_console.h"
#include "controllers/shared_settings_controls.h"
#include "controls/simple_check_box.h"
#include "shell/settings.h"

namespace turnova::frmDJConsole {
namespace {

Window* theWindow = nullptr;

// The position in this list is the stored binding, so the order must stay: "Effect Panel A and B"
// is saved as 2.
const QStringList kBindings = {QStringLiteral("Deck A and B"), QStringLiteral("Deck C"),
                               QStringLiteral("Effect Panel A and B"), QStringLiteral("Effect Panel C")};

// The click handler keeps the setting pointer, so it must point to something that outlives the
// box.
controls::SimpleCheckBox* checkBox(QWidget* parent, const QString& caption, int y, bool* setting) {
  auto* box = new controls::SimpleCheckBox(parent);
  box->setCaption(caption);
  box->setGeometry(twipsX(120), twipsY(y), twipsX(3600), twipsY(285));
  box->Click = [box, setting] { *setting = box->selected(); };
  return box;
}

}  // namespace

Window::Window() : ControllerWindow(QStringLiteral("Hercules DJ Console"), 0) {
  Check2 = checkBox(this, QStringLiteral("Use LEDs as VU meter"), 120, &settings.djConsoleLedsAsVu);
  Check3 = checkBox(this, QStringLiteral("Use Pitch Slider as Volume Slider"), 435, &settings.djConsolePitchAsVolume);
  chkMinistickAsMouse = checkBox(this, QStringLiteral("Use ministick as mouse"), 750, &settings.djConsoleMinistickAsMouse);
  int y = 1125;
  for (int unit = 0; unit < 2; ++unit) {
    auto* label = new QLabel(QStringLiteral("DJ Console %1").arg(unit + 1), this);
    label->setGeometry(twipsX(120), twipsY(y), twipsX(1400), twipsY(285));
    QComboBox* combo = cmbDJConsoleBinding[static_cast<std::size_t>(unit)] = new QComboBox(this);
    combo->addItems(kBindings);
    combo->setGeometry(twipsX(1560), twipsY(y), twipsX(2160), twipsY(285));
    // Connected after addItems, since filling an empty combo box selects entry 0 and would
    // overwrite the stored binding.
    QObject::connect(combo, &QComboBox::currentTextChanged, this, [unit](const QString& text) {
      const int n = static_cast<int>(kBindings.indexOf(text));
      if (n >= 0) settings.djConsoleBinding[static_cast<std::size_t>(unit)] = n;
    });
    y += 360;
  }
  shared = std::make_unique<SharedSettingsControls>(this, y + 60, QStringList{}, false, false,
                                                  SharedControlSet{false, false, true, true});
  placeButtons(shared->bottomTwips() + 120);
  setFixedSize(twipsX(3840), twipsY(shared->bottomTwips() + 720));
  Form_Load();
}

// Defined here, where SharedSettingsControls is a complete type, as its unique_ptr needs for
// deletion.
Window::~Window() = default;

void Window::Form_Load() {
  shared->load();
  Check2->setSelected(settings.djConsoleLedsAsVu);
  Check3->setSelected(settings.djConsolePitchAsVolume);
  chkMinistickAsMouse->setSelected(settings.djConsoleMinistickAsMouse);
  for (std::size_t unit = 0; unit < 2; ++unit) {
    // With signals blocked, a clamped value is shown but not saved: a stored 7 selects entry 3 and
    // stays 7.
    const QSignalBlocker filling(cmbDJConsoleBinding[unit]);
    cmbDJConsoleBinding[unit]->setCurrentIndex(std::clamp(settings.djConsoleBinding[unit], 0, 3));
  }
  showConnectedState();
}

void Window::connectModel() {
  DJC_Connect(0);
  DJC_Connect(1);
}
void Window::disconnectModel() { disconnectUnits(); }
bool Window::modelConnected() const { return djConsoleConnected[0]; }
bool Window::modelEnabled() const { return settings.useDjConsole; }
void Window::unloadModel() { unloadWindow(); }

Window& window() {
  if (!theWindow) theWindow = new Window();
  return *theWindow;
}

void unloadWindow() {
  unloadControllerWindow(theWindow);
  unload();
}

void disconnectUnits() {
  DJC_Disconnect(0);
  DJC_Disconnect(1);
}

}  // namespace turnova::frmDJConsole
