#pragma once
// The console window: the program's log list, and the window a second start hands its
// command line to. Lives on the GUI thread; handOver may be called from any thread and is
// delivered as a posted event, so the handler runs between frames or inside a frame's
// message pump, never inside the caller.
#include <QWidget>

#include <atomic>
#include <functional>

class QListWidget;

namespace tnv::platform {

class ConsoleWindow : public QWidget {
 public:
  explicit ConsoleWindow(QWidget* parent = nullptr);

  static constexpr int kMaxLines = 10000;
  // Appends one line and selects it, so the list scrolls to the end; beyond kMaxLines the
  // oldest line goes.
  void addLine(const QString& line);
  int lineCount() const;
  QString line(int index) const;

  using HandOverHandler = std::function<void(const QString& commandLine)>;
  void setHandOverHandler(HandOverHandler handler);
  // Posts a handed-over command line to this window (thread-safe).
  void handOver(const QString& commandLine);

  // Controller input waits: the engine's threads call postInputWake with this window as the
  // target; the handler runs on the GUI thread from the posted event. Wakes coalesce: one is
  // queued at a time, and one posted while the handler runs queues the next. The handler is
  // never entered again while it runs; a wake that comes meanwhile runs it once more after.
  void setInputWakeHandler(std::function<void()> handler);
  static void postInputWake(void* consoleWindow);

  // Called instead of closing when the user or the window manager closes the window; the
  // handler hides it or ends the program. Without a handler the window only hides.
  void setCloseHandler(std::function<void()> handler);

 protected:
  void customEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QListWidget* list_;
  HandOverHandler handOverHandler_;
  std::function<void()> closeHandler_;
  std::function<void()> inputWakeHandler_;
  std::atomic<bool> inputWakeQueued_{false};
  bool inInputWake_ = false;
  bool inputWakeMissed_ = false;
};

}  // namespace tnv::platform
