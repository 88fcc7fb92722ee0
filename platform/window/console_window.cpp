/*
 * Shows a bounded log list and turns calls from other threads into work on the GUI thread.
 * handOver and postInputWake only post events; customEvent later receives them and calls the
 * stored handlers. Two flags used only in customEvent keep the wake handler from nesting, while an
 * atomic flag shared with the posting threads keeps at most one wake in the queue.
 */
#include "platform/window/console_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QListWidget>
#include <QVBoxLayout>

namespace tnv::platform {
namespace {

// Registered at run time, so the numbers do not clash with other event types registered in the
// process.
const QEvent::Type kHandOverEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kInputWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class HandOverEvent : public QEvent {
 public:
  explicit HandOverEvent(QString text) : QEvent(kHandOverEvent), commandLine(std::move(text)) {}
  QString commandLine;
};

}  // namespace

ConsoleWindow::ConsoleWindow(QWidget* parent) : QWidget(parent), list_(new QListWidget(this)) {
  setWindowTitle(QStringLiteral("Console"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Lines are one text each; uniform sizes keep appending to a long log cheap.
  list_->setUniformItemSizes(true);
  layout->addWidget(list_);
  resize(520, 360);
}

// At 10000 lines one is removed before the new one is added, so the count stays at 10000. takeItem
// gives up ownership, hence the delete.
void ConsoleWindow::addLine(const QString& line) {
  // A long set must not grow the log without bound: the oldest lines go.
  while (list_->count() >= kMaxLines) delete list_->takeItem(0);
  list_->addItem(line);
  list_->setCurrentRow(list_->count() - 1);
}

int ConsoleWindow::lineCount() const { return list_->count(); }

// An index outside the list yields an empty string.
QString ConsoleWindow::line(int index) const {
  const QListWidgetItem* item = list_->item(index);
  return item ? item->text() : QString();
}

void ConsoleWindow::setHandOverHandler(HandOverHandler handler) {
  handOverHandler_ = std::move(handler);
}

void ConsoleWindow::handOver(const QString& commandLine) {
  // Qt owns a posted event and deletes it after delivery, so it must come from the heap.
  QCoreApplication::postEvent(this, new HandOverEvent(commandLine));
}

void ConsoleWindow::setCloseHandler(std::function<void()> handler) { closeHandler_ = std::move(handler); }

void ConsoleWindow::closeEvent(QCloseEvent* event) {
  // An ignored close event leaves the window open; what happens to it is then up to the handler.
  event->ignore();
  if (closeHandler_)
    closeHandler_();
  else
    hide();
}

void ConsoleWindow::setInputWakeHandler(std::function<void()> handler) { inputWakeHandler_ = std::move(handler); }

void ConsoleWindow::postInputWake(void* consoleWindow) {
  auto* window = static_cast<ConsoleWindow*>(consoleWindow);
  // Only the caller that flips the flag from false to true posts: three calls before delivery
  // queue one event.
  if (!window || window->inputWakeQueued_.exchange(true, std::memory_order_acq_rel)) return;
  QCoreApplication::postEvent(window, new QEvent(kInputWakeEvent));
}

void ConsoleWindow::customEvent(QEvent* event) {
  if (event->type() == kInputWakeEvent) {
    inputWakeQueued_.store(false, std::memory_order_release);  // input from now on posts again
    // Reached while the handler is running if it pumps events itself. The nested call only leaves
    // a mark for the outer loop.
    if (inInputWake_) {
      inputWakeMissed_ = true;
      return;
    }
    inInputWake_ = true;
    do {
      // Cleared before the call, so a mark set during it reaches the loop test; several wakes
      // during one call lead to a single further pass.
      inputWakeMissed_ = false;
      if (inputWakeHandler_) inputWakeHandler_();
    } while (inputWakeMissed_);
    inInputWake_ = false;
    return;
  }
  if (event->type() != kHandOverEvent) return QWidget::customEvent(event);
  if (handOverHandler_) handOverHandler_(static_cast<HandOverEvent*>(event)->commandLine);
}

}  // namespace tnv::platform
