/*
 * Hands a UTF-8 path to Qt's trash function and returns its result, refusing an empty path first.
 */
#include "platform/system/trash.h"

#include <QFile>
#include <QString>

namespace tnv::platform {

bool moveToTrash(const std::string& path) {
  if (path.empty()) return false;
  return QFile::moveToTrash(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
}

}  // namespace tnv::platform
