#include "tags/cue_sheet.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cmath>

#include "shell/number_text.h"
#include "shell/text_utils.h"
#include "tags/tag_cache.h"

namespace turnova {
namespace {

// The text between the first two double quotes, or the whole line without them.
QString quotedValue(const QString& line) {
  const qsizetype a = line.indexOf(u'"');
  const qsizetype b = a < 0 ? -1 : line.indexOf(u'"', a + 1);
  return b < 0 ? line : line.mid(a + 1, b - a - 1);
}

int leadingNumber(const QString& text) { return static_cast<int>(valOf(text.trimmed())); }

// "INDEX 01 03:25:40" -> milliseconds from the start of the audio file.
int indexTimeMs(const QString& line) {
  const qsizetype at = line.indexOf(QLatin1String("INDEX"));
  const QString rest = line.mid(at + 9);
  const QStringList parts = rest.split(u':');
  if (parts.size() < 3) return 0;
  const double ms = leadingNumber(parts[0]) * 60000.0 + leadingNumber(parts[1]) * 1000.0 +
                    leadingNumber(parts[2]) * 1000.0 / 75.0;
  return static_cast<int>(std::lround(ms));
}

}  // namespace

QString cueTrackFileName(const QString& sheetPath, int trackNumber) {
  return sheetPath + u'/' + QString::number(trackNumber) + QStringLiteral(".cue");
}

void readCueFile(CueSheet& sheet, const QString& path) {
  if (path.endsWith(u'/') || path.endsWith(u'\\') || !QFileInfo(path).isFile()) return;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return;
  sheet = CueSheet{};
  sheet.path = path;

  QStringList lines;
  while (!f.atEnd()) {
    QByteArray raw = f.readLine();
    while (raw.endsWith('\n') || raw.endsWith('\r')) raw.chop(1);
    lines << QString::fromUtf8(raw);
  }
  qsizetype next = lines.isEmpty() ? 0 : 1;  // the first line is looked at by every header search
  const auto headerValue = [&](const char* keyword) {
    if (lines.isEmpty()) return QString();
    QString line = lines[0];
    while (!line.contains(QLatin1String(keyword)) && next < lines.size()) line = lines[next++];
    return line.contains(QLatin1String(keyword)) ? quotedValue(line) : QString();
  };
  sheet.performer = headerValue("PERFORMER");
  sheet.title = headerValue("TITLE");
  const QString fileValue = headerValue("FILE");

  QString audio = getPathOnly(path) + fileValue;
  if (!QFileInfo(audio).isFile()) {
    const qsizetype dot = audio.lastIndexOf(u'.');
    const QString stem = dot < 0 ? audio + u'.' : audio.left(dot + 1);
    for (const char* ext : {"wav", "mp3", "ogg", "wma", "m4a", "flac", "aif", "aiff"}) {
      audio = stem + QLatin1String(ext);
      if (QFileInfo(audio).isFile()) break;
    }
  }
  sheet.audioFile = audio;
  if (!QFileInfo(audio).isFile()) return;

  int lastStart = 0;
  qsizetype i = next;
  while (i < lines.size()) {
    if (!lines[i].contains(QLatin1String("TRACK"))) {
      ++i;
      continue;
    }
    if (i + 1 >= lines.size()) break;  // a TRACK line that ends the sheet adds no track
    const QString& head = lines[i];
    CueTrack track;
    track.number = leadingNumber(head.mid(head.indexOf(QLatin1String("TRACK")) + 6, 2));
    sheet.tracks.push_back(track);
    const size_t slot = sheet.tracks.size() - 1;
    for (++i; i < lines.size() && !lines[i].contains(QLatin1String("TRACK")); ++i) {
      const QString& line = lines[i];
      CueTrack& t = sheet.tracks[slot];
      if (line.contains(QLatin1String("PERFORMER"))) t.performer = quotedValue(line);
      if (line.contains(QLatin1String("TITLE"))) t.title = quotedValue(line);
      if (line.contains(QLatin1String("INDEX")) && t.startMs < 0) {
        t.startMs = indexTimeMs(line);
        sheet.tracks[slot - 1].lengthMs = t.startMs - lastStart;
        lastStart = t.startMs;
      }
    }
  }
}

void getCueTrackTag(const CueSheet& sheet, CID3v2Tag& tag, int trackNumber) {
  const CueTrack* track = nullptr;
  for (size_t i = 1; i < sheet.tracks.size() && !track; ++i)
    if (sheet.tracks[i].number == trackNumber) track = &sheet.tracks[i];
  if (!track) return;
  tag = CID3v2Tag{};
  tag.file = cueTrackFileName(sheet.path, trackNumber);
  if (!track->performer.isEmpty()) {
    tag.setFrame("TIT2", track->title.toStdString());
    tag.setFrame("TPE1", track->performer.toStdString());
  } else {
    // "Artist - Title" in the title text, as a file name would carry them.
    const qsizetype dash = track->title.indexOf(QLatin1String(" - "));
    if (dash > 0) {
      tag.setFrame("TPE1", track->title.left(dash).trimmed().toStdString());
      tag.setFrame("TIT2", track->title.mid(dash + 3).trimmed().toStdString());
    } else {
      tag.setFrame("TIT2", track->title.toStdString());
    }
  }
  tag.setFrame("TRCK", std::to_string(trackNumber));
  tag.setFrame("TALB", sheet.title.toStdString());
  tag.setFrame("TLEN", std::to_string(track->lengthMs));
  tag.changed = false;
}

}  // namespace turnova
