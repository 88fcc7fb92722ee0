// The logs of the tracks loaded during a run, written at shutdown from the folder object of the
// loaded-songs playlist: the portable-player scrobbler log (Audioscrobbler 1.0), a day's text
// list and a day's m3u list. Every file is UTF-8 with CR LF line ends; numbers never follow the
// locale, and tag texts lose their control characters so that each entry stays one line.
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cmath>
#include <stdexcept>

#include "platform/system/file_writer.h"
#include "shell/app_globals.h"
#include "shell/log.h"
#include "tags/tag_cache_directory.h"

namespace turnova {

namespace {

constexpr int kClientMajor = 1;
constexpr int kClientMinor = 0;

// A tag text as one field of one line: TAB becomes a space, other control characters go.
QString oneLine(const std::string& text) {
  QString out;
  for (const QChar c : QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))) {
    if (c == u'\t') out += u' ';
    else if (c.unicode() >= 0x20 && c.unicode() != 0x7F) out += c;
  }
  return out;
}

// Seconds since 1970 counted in local time, as the log's header names no time zone.
qint64 localUnixSeconds(const QDateTime& t) { return t.isValid() ? t.toSecsSinceEpoch() + t.offsetFromUtc() : 0; }

// TLEN (milliseconds) as whole seconds; an empty or unreadable text gives 0.
qint64 durationSeconds(const std::string& tlen) {
  bool ok = false;
  const double ms = QString::fromStdString(tlen).trimmed().toDouble(&ok);  // C locale
  return ok && ms > 0 ? std::llround(ms / 1000.0) : 0;
}

void appendTo(const QString& filename, const QByteArray& bytes) {
  QString why;
  if (!tnv::platform::appendFileContents(filename, bytes, &why))
    throw std::runtime_error(("cannot write " + filename + ": " + why).toStdString());
}

template <class Fn>
void guarded(const char* where, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    writeLog(QString::fromUtf8(e.what()) + QLatin1String(where), true);
  }
}

}  // namespace

void CTagCacheDirectory::writeScrobblerLog(const QString& filename) {
  guarded(" in writeScrobblerLog", [&] {
    if (!QFileInfo::exists(filename))
      appendTo(filename, QStringLiteral("#AUDIOSCROBBLER/1.0\r\n#TZ/UNKNOWN\r\n#CLIENT/Turnova %1.%2\r\n")
                             .arg(kClientMajor)
                             .arg(kClientMinor)
                             .toUtf8());
    if (getNbTags() == 0) return;
    QByteArray lines;
    for (int i = 1; i <= getNbTags(); ++i) {
      const auto t = getTag(i);
      if (!t || t->file.isEmpty()) continue;
      const QStringList fields{oneLine(t->getFrameID3v2("TPE1")),
                               oneLine(t->getFrameID3v2("TALB")),
                               oneLine(t->getFrameID3v2("TIT2")),
                               QString(),
                               QString::number(durationSeconds(t->getFrameID3v2("TLEN"))),
                               QStringLiteral("L"),
                               QString::number(localUnixSeconds(t->LoadTime))};
      lines += fields.join(u'\t').toUtf8() + "\r\n";
    }
    appendTo(filename, lines);
  });
}

void CTagCacheDirectory::writePlayedFilesTxt(const QString& filename) {
  guarded(" in writePlayedFilesTxt", [&] {
    if (getNbTags() == 0) return;
    QByteArray lines = (QStringLiteral("---- Turnova Session : ") +
                        QLocale::system().toString(runStartDate.date(), QLocale::LongFormat) + u' ' +
                        runStartDate.toString(QStringLiteral("HH:mm")) + QStringLiteral(" ----\r\n"))
                           .toUtf8();
    for (int i = 1; i <= getNbTags(); ++i) {
      const auto t = getTag(i);
      if (!t || t->file.isEmpty()) continue;
      lines += (t->LoadTime.toString(QStringLiteral("HH:mm")) + u' ' + oneLine(t->getFrameID3v2("TPE1")) +
                QStringLiteral(" - ") + oneLine(t->getFrameID3v2("TIT2")) + QStringLiteral("\r\n"))
                   .toUtf8();
    }
    appendTo(filename, lines);
  });
}

void CTagCacheDirectory::writePlayedFilesM3u(const QString& filename) {
  guarded(" in writePlayedFilesM3u", [&] {
    if (getNbTags() == 0) return;
    QByteArray lines;
    for (int i = 1; i <= getNbTags(); ++i)
      if (const auto t = getTag(i); t && !t->file.isEmpty()) lines += t->file.toUtf8() + "\r\n";
    appendTo(filename, lines);
  });
}

}  // namespace turnova
