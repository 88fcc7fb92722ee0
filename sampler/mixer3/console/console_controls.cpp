#include "console/console_controls.h"

#include <QDropEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

#include "bindings/action_map.h"
#include "bindings/midi_dispatch.h"
#include "bindings/midi_setup_windows.h"
#include "console/console.h"
#include "console/console_controls_x11.h"
#include "controls/button.h"
#include "decks/deck_frame_jobs.h"
#include "menus/popup_menus.h"
#include "platform/forms/prompter.h"
#include "platform/forms/twips.h"
#include "platform/window/console_window.h"
#include "shell/app_globals.h"
#include "shell/log.h"

namespace turnova {

namespace {

constexpr std::uint32_t kConsoleBackColour = 0x00C0C0C0;

// Its bottom edge 10 px above the work area's bottom, its left edge 5 px from its left.
void placeConsole(QWidget& window) {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    window.move(area.left() + 5, area.bottom() + 1 - 10 - window.frameGeometry().height());
  }
}

// Right and middle presses on the window's surface and files dropped onto the list.
class ConsoleEvents : public QObject {
 public:
  explicit ConsoleEvents(QWidget* window) : QObject(window), window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only a press the window system delivered: a posted or sent event (another program's or
    // our own) never runs a binding.
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton &&
        event->spontaneous()) {
      if (auto* widget = qobject_cast<QWidget*>(watched)) {
        const QPoint at = widget->mapTo(window_, static_cast<QMouseEvent*>(event)->position().toPoint());
        consoleMiddlePressed(at.x());
        return true;
      }
    }
    // A double click on the window's own surface logs deck 1's levels.
    if (event->type() == QEvent::MouseButtonDblClick && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        watched == window_ && !window_->childAt(static_cast<QMouseEvent*>(event)->position().toPoint())) {
      consoleDoubleClicked();
      return true;
    }
    // Only the window's own surface restarts the servers: a right press on the list or on a
    // button is theirs.
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton &&
        watched == window_ && !window_->childAt(static_cast<QMouseEvent*>(event)->position().toPoint())) {
      consoleRightPressed();
      return true;
    }
    if (event->type() == QEvent::Show && watched == window_) {
      // Kept out of the task bar each time it is shown: a window manager may drop the state
      // while the window is hidden.
      keepOutOfTaskBar(window_->winId());
      // Placed again once its frame is known; later the user's moves stand.
      if (!placed_) {
        placed_ = true;
        QTimer::singleShot(0, window_, [w = window_] { placeConsole(*w); });
      }
    }
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      auto* drag = static_cast<QDropEvent*>(event);
      if (drag->mimeData()->hasUrls()) {
        drag->acceptProposedAction();
        return true;
      }
    }
    if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      consoleFilesDropped(*drop->mimeData());
      drop->acceptProposedAction();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget* window_;
  bool placed_ = false;
};

controls::Button* consoleButton(QWidget& window, const QString& caption) {
  auto* button = new controls::Button(&window);
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(9);
  button->setFont(font);
  button->setCaption(caption);
  button->setAlignment(2);
  button->setBackColor(kConsoleBackColour);
  button->setButtonBackColor(0x00FFF0E0);
  button->setFixedSize(105, 25);  // 1575 x 375 twips
  return button;
}

}  // namespace

void setUpConsoleWindow(tnv::platform::ConsoleWindow& window) {
  window.setWindowTitle(appName + QStringLiteral(" #") + QString::number(programVersion.revision));
  // A small tool window: no minimise or maximise box, not in the task bar.
  window.setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  window.setPalette(palette);
  window.setAutoFillBackground(true);
  auto* layout = qobject_cast<QVBoxLayout*>(window.layout());
  if (layout) {
    // The list 8 px from the left and top and 10 px from the right; the buttons 10 px below it.
    layout->setContentsMargins(8, 8, 10, 3);
    layout->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    controls::Button* exit = consoleButton(window, QStringLiteral("Exit"));
    controls::Button* debug = consoleButton(window, QStringLiteral("Debug..."));
    controls::Button* hide = consoleButton(window, QStringLiteral("Hide Console"));
    row->addWidget(exit);
    row->addSpacing(23);  // "Debug..." at 2040 twips
    row->addWidget(debug);
    row->addStretch(1);
    row->addWidget(hide);
    layout->addLayout(row);
    exit->Click = [] { consoleExitClicked(); };
    debug->Click = [] { consoleDebugClicked(); };
    debug->MouseDown = [](int button, int, int, int) {
      if (button == 2) consoleDebugRightPressed();
    };
    QPointer<tnv::platform::ConsoleWindow> target(&window);
    hide->Click = [target] {
      if (target) target->hide();
    };
  }
  auto* events = new ConsoleEvents(&window);
  window.installEventFilter(events);
  if (auto* list = window.findChild<QListWidget*>()) {
    // White lines on black.
    QPalette colours = list->palette();
    colours.setColor(QPalette::Base, Qt::black);
    colours.setColor(QPalette::Text, Qt::white);
    list->setPalette(colours);
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(8.25);
    list->setFont(font);
    list->setAcceptDrops(true);
    list->viewport()->setAcceptDrops(true);
    list->viewport()->installEventFilter(events);
    list->installEventFilter(events);
  }
  window.resize(static_cast<int>(std::lround(5655 / tnv::platform::twipsPerPixelX())),
                static_cast<int>(std::lround(2865 / tnv::platform::twipsPerPixelY())));
  placeConsole(window);
}

void consoleExitClicked() {
  using namespace tnv::platform;
  if (prompter().message("Are you sure you want to exit?", "Exit?", PromptButtons::YesNo, PromptIcon::Question) ==
      PromptAnswer::No)
    return;
  writeLog(QStringLiteral("Waiting for unload..."));
  exitRequested = true;
}

void consoleFilesDropped(const QMimeData& data) {
  for (const QUrl& url : data.urls())
    if (url.isLocalFile()) writeLog(url.toLocalFile(), true);
}

void consoleMiddlePressed(int x) {
  if (x < 1 || x > actionMapCount()) return;
  ActionMapEntry& entry = actionMap[static_cast<size_t>(x)];
  handleAction(entry, entry.normValue);
}

void consoleDebugClicked() { SysMenPopup_Debug(-1, -1, true); }

void consoleDebugRightPressed() {
  DeviceSetupWindow& setup = frmMidi2();
  setup.show();
  setup.raise();
  setup.activateWindow();
}

void logDeckOneLevels() {
  const DeckSpectrumRecord& deck = deckSpectrum[0];
  writeLog(QStringLiteral("Max: ") + QString::number(double(deck.peak)) + QStringLiteral(" Value: ") +
           QString::number(double(deck.bands[1])));
}

// Only the levels: direct monitoring sends the inputs straight to the speakers, so it is
// switched on the debug menu alone, by name.
void consoleDoubleClicked() { logDeckOneLevels(); }

void consoleRightPressed() {
  if (restartWebServer()) writeLog(QStringLiteral("listening"));
  sv_Listen();
}

}  // namespace turnova
