/*
 * Hands the text's UTF-8 bytes to QCryptographicHash and hex-encodes the digest.
 */
#include "shell/md5.h"

#include <QCryptographicHash>

namespace turnova {

QString CMD5::MD5(const QString& text) const {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

}  // namespace turnova
