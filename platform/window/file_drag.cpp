#include "platform/window/file_drag.h"

#include <QCoreApplication>
#include <QDrag>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace tnv::platform {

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
  const Qt::DropAction result = drag->exec(Qt::CopyAction, Qt::CopyAction);
  drag->deleteLater();
  return result == Qt::CopyAction ? DragOutcome::Copied : DragOutcome::NotTaken;
}

}  // namespace tnv::platform
