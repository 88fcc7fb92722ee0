#include "console/console_controls.h"

#include <QDropEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "bindings/action_map.h"
#include "bindings/midi_dispatch.h"
#include "console/console.h"
#include "menus/popup_menus.h"
#include "platform/forms/prompter.h"
#include "platform/window/console_window.h"
#include "shell/app_globals.h"
#include "shell/log.h"

namespace turnova {

namespace {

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
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton &&
        qobject_cast<QWidget*>(watched) && !qobject_cast<QPushButton*>(watched)) {
      consoleRightPressed();
      return true;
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
};

}  // namespace

void setUpConsoleWindow(tnv::platform::ConsoleWindow& window) {
  auto* layout = qobject_cast<QVBoxLayout*>(window.layout());
  if (!layout) return;
  auto* row = new QHBoxLayout;
  row->setContentsMargins(6, 4, 10, 6);
  auto* exit = new QPushButton(QStringLiteral("Exit"), &window);
  auto* debug = new QPushButton(QStringLiteral("Debug..."), &window);
  auto* hide = new QPushButton(QStringLiteral("Hide Console"), &window);
  row->addWidget(exit);
  row->addWidget(debug);
  row->addStretch(1);
  row->addWidget(hide);
  layout->addLayout(row);
  QObject::connect(exit, &QPushButton::clicked, &window, [] { consoleExitClicked(); });
  QObject::connect(debug, &QPushButton::clicked, &window, [] { consoleDebugClicked(); });
  QObject::connect(hide, &QPushButton::clicked, &window, [&window] { window.hide(); });
  auto* events = new ConsoleEvents(&window);
  window.installEventFilter(events);
  if (auto* list = window.findChild<QListWidget*>()) {
    list->setAcceptDrops(true);
    list->viewport()->setAcceptDrops(true);
    list->viewport()->installEventFilter(events);
    list->installEventFilter(events);
  }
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

void consoleRightPressed() {
  startWebServer();
  sv_Listen();
}

}  // namespace turnova
