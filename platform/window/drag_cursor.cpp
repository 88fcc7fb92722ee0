#include "platform/window/drag_cursor.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <vector>

namespace tnv::platform {

namespace {

bool guiRunning() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

// Takes the application's override cursor down at the first button release anywhere, then
// removes itself.
class ReleaseWatch : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease && active) {
      active = false;
      QGuiApplication::restoreOverrideCursor();
    }
    return QObject::eventFilter(watched, event);
  }
  bool active = false;
};

// The application's watch, made with it and gone with it.
ReleaseWatch* watch() {
  static QPointer<ReleaseWatch> w;
  if (!w) {
    w = new ReleaseWatch;
    w->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(w);
  }
  return w;
}

}  // namespace

void* loadCursorPicture(const std::string& path) {
  if (!guiRunning()) return nullptr;
  QPixmap picture(QString::fromStdString(path));
  if (picture.isNull()) return nullptr;
  // Kept for the process's life, reachable from here, never destroyed after the application.
  static auto* kept = new std::vector<QCursor*>;
  kept->push_back(new QCursor(picture, 0, 0));
  return kept->back();
}

void showCursorUntilRelease(void* cursor) {
  if (!cursor || !guiRunning()) return;
  ReleaseWatch* w = watch();
  if (w->active)
    QGuiApplication::changeOverrideCursor(*static_cast<QCursor*>(cursor));
  else
    QGuiApplication::setOverrideCursor(*static_cast<QCursor*>(cursor));
  w->active = true;
}

bool cursorShownUntilRelease() { return guiRunning() && watch()->active; }

void takeDownCursorShownUntilRelease() {
  if (!cursorShownUntilRelease()) return;
  watch()->active = false;
  QGuiApplication::restoreOverrideCursor();
}

}  // namespace tnv::platform
