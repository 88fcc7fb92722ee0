/*
 * Creates a QApplication on first need and runs functions on the thread that owns it.
 */
#include "platform/window/gui_thread.h"

#include <QApplication>
#include <QMetaObject>
#include <QThread>

#include <mutex>

namespace tnv::platform {

void ensureGuiApplication() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (QCoreApplication::instance()) return;
    // Static because QApplication keeps referring to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "turnova";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  });
}

void runOnGuiThread(const std::function<void()>& fn) {
  ensureGuiApplication();
  QCoreApplication* app = QCoreApplication::instance();
  // A blocking queued call to the caller's own thread would deadlock, so fn runs directly.
  if (QThread::currentThread() == app->thread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

}  // namespace tnv::platform
