#include "platform/window/file_drag.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDrag>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

namespace tnv::platform {

namespace {
constexpr int kDataKeptMs = 30000;
}  // namespace

QMimeData* makeFileDragData(const std::vector<std::string>& paths) {
  QList<QUrl> urls;
  for (const std::string& path : paths)
    if (!path.empty()) urls.push_back(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path))));
  auto* data = new QMimeData;
  data->setUrls(urls);
  return data;
}

DragOutcome dragFilesOut(const std::vector<std::string>& paths, QObject* source) {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return DragOutcome::NotStarted;
  QMimeData* data = makeFileDragData(paths);
  if (data->urls().isEmpty()) {
    delete data;
    return DragOutcome::NotStarted;
  }
  QObject* owner = source != nullptr ? source : QCoreApplication::instance();
  auto* drag = new QDrag(owner);
  drag->setMimeData(data);
  // A cursor the application shows for the drag (the multiple-files picture) stays while the
  // system's drag runs, over targets and elsewhere alike.
  if (const QCursor* shown = QGuiApplication::overrideCursor(); shown && !shown->pixmap().isNull())
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::IgnoreAction}) drag->setDragCursor(shown->pixmap(), action);
  const Qt::DropAction result = drag->exec(Qt::CopyAction, Qt::CopyAction);
  // A target on X11 may ask for the data after the drop ended here: the drag's data stays a
  // while before it goes.
  QTimer::singleShot(kDataKeptMs, drag, [drag] { drag->deleteLater(); });
  return result == Qt::CopyAction ? DragOutcome::Copied : DragOutcome::NotTaken;
}

}  // namespace tnv::platform
