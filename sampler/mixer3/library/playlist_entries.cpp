/*
 * Cuts the bytes of a list file into entries and turns an entry into a path of this system. The
 * two readers return entries unresolved, so the caller resolves them against the list's folder.
 * The WPL reader also resolves an entry itself, but only to test whether its decoded form names a
 * file.
 */
#include "library/playlist_entries.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

#include <climits>

#include "shell/engine_texts.h"

namespace turnova {

QString resolveEntry(const QString& entry, const QString& listFolder) {
  static const QRegularExpression driveLetter(QStringLiteral("^[A-Za-z]:[\\\\/]"));
  if (driveLetter.match(entry).hasMatch()) return entry;
  QString path = entry;
  path.replace(u'\\', u'/');
  // With a list on a drive mounted at /mnt/usb, "\Music\a.mp3" becomes /mnt/usb/Music/a.mp3. Two
  // leading backslashes are no root of a drive and go on to the tests below.
  if (entry.startsWith(u'\\') && !entry.startsWith(QLatin1String("\\\\"))) {
    const QString root = QStorageInfo(listFolder).rootPath();
    return QDir::cleanPath((root.isEmpty() ? QStringLiteral("/") : root) + u'/' + path.mid(1));
  }
  if (QDir::isAbsolutePath(path)) return QDir::cleanPath(path);
  return QDir::cleanPath(listFolder + u'/' + path);
}

// A line longer than the system's longest path names no file and is skipped.
QStringList m3uEntries(const QByteArray& bytes) {
  QStringList out;
  for (const QByteArray& line : QByteArray(bytes).replace("\r\n", "\n").replace('\r', '\n').split('\n')) {
    // Counted in bytes before decoding. Neither encoding gives more UTF-16 units than bytes, so
    // the text stays below the limit too.
    if (line.size() >= PATH_MAX) continue;
    const QString text = decodeAnsiText(line).trimmed();
    if (!text.isEmpty() && !text.startsWith(u'#')) out << text;
  }
  return out;
}

QStringList wplEntries(const QByteArray& bytes, const QString& listFolder) {
  const QString text = decodeAnsiText(bytes);
  const qsizetype body = text.indexOf(QLatin1String("<body>"));
  // Without a body tag the search starts at the beginning of the text.
  const qsizetype seq = text.indexOf(QLatin1String("<seq>"), body < 0 ? 0 : body);
  const qsizetype end = text.indexOf(QLatin1String("</seq>"), seq < 0 ? 0 : seq);
  if (seq < 0 || end < 0) return {};
  const QString inner = text.mid(seq, end - seq);
  QStringList out;
  for (qsizetype at = inner.indexOf(QLatin1String("src=\"")); at >= 0; at = inner.indexOf(QLatin1String("src=\""), at)) {
    at += 5;
    const qsizetype close = inner.indexOf(u'"', at);
    if (close < 0) break;
    QString entry = inner.mid(at, close - at);
    if (entry.size() >= PATH_MAX) {  // names no file
      at = close + 1;
      continue;
    }
    QString decoded = entry;
    decoded.replace(QLatin1String("&amp;"), QLatin1String("&")).replace(QLatin1String("&apos;"), QLatin1String("'"));
    if (decoded != entry && QFileInfo::exists(resolveEntry(decoded, listFolder))) entry = decoded;
    out << entry;
    at = close + 1;
  }
  return out;
}

}  // namespace turnova
