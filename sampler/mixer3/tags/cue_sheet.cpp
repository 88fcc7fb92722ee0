/*
 * Reads a cue sheet into a CueSheet and makes ID3 tags for its tracks. readCueFile splits the text
 * into lines, fills the header fields until the first TRACK and the newest track after it, then
 * looks for the audio file and derives the lengths from the starts. getCueTrackTag works on a
 * sheet already read and finds a track by its number, not its slot. Slot 0 is a placeholder, so
 * loops over tracks begin at 1.
 */
#include "tags/cue_sheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

#include "shell/engine_texts.h"
#include "shell/log.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"
#include "tags/tag_files.h"

namespace turnova {
namespace {

// The text between the first two double quotes, or the whole line without them.
QString quotedValue(const QString& line) {
  const qsizetype a = line.indexOf(u'"');
  const qsizetype b = a < 0 ? -1 : line.indexOf(u'"', a + 1);
  return b < 0 ? line : line.mid(a + 1, b - a - 1);
}

int leadingNumber(const QString& text) { return intValOf(text.trimmed()); }

// "03:25:40" (minutes, seconds, frames of 1/75 s) -> milliseconds.
int cueTimeMs(const QString& time) {
  const QStringList parts = time.split(u':');
  if (parts.size() < 3) return 0;
  // 03:25:40 gives 180000 + 25000 + 533.3, rounded to 205533. The sum is made in double and
  // clamped before the conversion, because large minute values would overflow an int.
  const double ms = leadingNumber(parts[0]) * 60000.0 + leadingNumber(parts[1]) * 1000.0 +
                    leadingNumber(parts[2]) * 1000.0 / 75.0;
  return static_cast<int>(std::lround(std::clamp(ms, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max()))));
}

// The audio file the FILE value names beside the sheet, or the first of the usual formats
// under the same name that exists; the last name tried when none does.
QString findAudioFile(const QString& sheetPath, QString value) {
  value.replace(u'\\', u'/');
  const QString folder = QFileInfo(sheetPath).absolutePath();
  // Cleaning resolves ".." first, so the folder test below sees where the path really leads. The
  // "/" added to the folder there keeps /music2 from passing as part of /music.
  QString audio = QDir::cleanPath(folder + u'/' + value);
  if (!audio.startsWith(folder + u'/'))
    writeLog(QStringLiteral("The cue sheet ") + sheetPath + QStringLiteral(" names an audio file outside its folder: ") + audio);
  if (QFileInfo(audio).isFile()) return audio;
  const qsizetype dot = audio.lastIndexOf(u'.');
  // A dot before the last slash belongs to a folder name: "my.set/song" becomes "my.set/song.",
  // while "song.wav" becomes "song.".
  const QString stem = dot <= audio.lastIndexOf(u'/') ? audio + u'.' : audio.left(dot + 1);
  for (const char* ext : {"wav", "mp3", "ogg", "wma", "m4a", "flac", "aif", "aiff"}) {
    audio = stem + QLatin1String(ext);
    if (QFileInfo(audio).isFile()) break;
  }
  return audio;
}

}  // namespace

QString cueTrackFileName(const QString& sheetPath, int trackNumber) {
  return sheetPath + u'/' + QString::number(trackNumber) + QStringLiteral(".cue");
}

void readCueFile(CueSheet& sheet, const QString& path) {
  if (path.endsWith(u'/') || path.endsWith(u'\\') || !QFileInfo(path).isFile()) return;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return;
  const QStringList lines = decodeAnsiText(f.readAll()).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
  // The old contents are dropped only once the new file has been read, so the early returns above
  // leave the caller's sheet as it was.
  sheet = CueSheet{};
  sheet.path = path;

  QString fileValue;
  bool fileSeen = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    const qsizetype blank = line.indexOf(QRegularExpression(QStringLiteral("\\s")));
    const QString keyword = blank < 0 ? line : line.left(blank);
    const QString rest = blank < 0 ? QString() : line.mid(blank + 1).trimmed();
    // More than the placeholder in the list means a TRACK line has been seen, and from then on
    // PERFORMER and TITLE belong to the last track.
    const bool inTrack = sheet.tracks.size() > 1;
    if (keyword == QLatin1String("TRACK")) {
      bool more = false;  // a TRACK line that ends the sheet adds no track
      for (qsizetype k = i + 1; k < lines.size() && !more; ++k) more = !lines[k].trimmed().isEmpty();
      if (!more) break;
      CueTrack track;
      track.number = leadingNumber(rest.left(2));
      sheet.tracks.push_back(track);
    } else if (keyword == QLatin1String("PERFORMER")) {
      (inTrack ? sheet.tracks.back().performer : sheet.performer) = quotedValue(line);
    } else if (keyword == QLatin1String("TITLE")) {
      (inTrack ? sheet.tracks.back().title : sheet.title) = quotedValue(line);
    } else if (keyword == QLatin1String("FILE") && !inTrack && !fileSeen) {
      // Only the first FILE line ahead of the tracks counts; the sheet stands for a single audio
      // file.
      fileValue = quotedValue(line);
      fileSeen = true;
    } else if (keyword == QLatin1String("INDEX") && inTrack) {
      // INDEX 00 is the pause before the track: INDEX 01 is where it starts.
      const QStringList words = rest.split(QRegularExpression(QStringLiteral("\\s+")));
      CueTrack& t = sheet.tracks.back();
      // The first INDEX is kept until an INDEX 01 replaces it: 00 at 03:18:00 sets 198000, 01 at
      // 03:20:00 makes it 200000, and an INDEX 02 then changes nothing.
      if (words.size() >= 2 && (t.startMs < 0 || leadingNumber(words[0]) == 1)) t.startMs = cueTimeMs(words[1]);
    }
  }

  sheet.audioFile = findAudioFile(path, fileValue);
  if (!QFileInfo(sheet.audioFile).isFile()) {
    // Keeps the placeholder slot, so the header's title and performer stay readable and the list
    // is never empty.
    sheet.tracks.resize(1);
    return;
  }
  int lastStart = 0;
  for (size_t slot = 1; slot < sheet.tracks.size(); ++slot) {
    const int start = sheet.tracks[slot].startMs;
    if (start < 0) continue;
    // A start closes the slot before it: 0, 200000 and 410000 give tracks 1 and 2 the lengths
    // 200000 and 210000, and the last track keeps 0. Negative starts are skipped, so the
    // difference of two values from 0 up always fits an int.
    sheet.tracks[slot - 1].lengthMs = start - lastStart;
    lastStart = start;
  }
}

void getCueTrackTag(const CueSheet& sheet, CID3v2Tag& tag, int trackNumber) {
  const CueTrack* track = nullptr;
  // With duplicate numbers the first track in the sheet wins.
  for (size_t i = 1; i < sheet.tracks.size() && !track; ++i)
    if (sheet.tracks[i].number == trackNumber) track = &sheet.tracks[i];
  if (!track) return;
  tag = CID3v2Tag{};
  tag.file = cueTrackFileName(sheet.path, trackNumber);
  if (!track->performer.isEmpty()) {
    tag.setFrame("TIT2", track->title.toStdString());
    tag.setFrame("TPE1", track->performer.toStdString());
  } else {
    // Artist and title come from the title read as the file name it would have; a "/" in it
    // names no folder.
    const QChar slash(0x2215);
    QString name = track->title + QStringLiteral(".cue");
    tagFromFileName(name.replace(u'/', slash).replace(u'\\', slash), tag, false);
    for (const char* id : {"TIT2", "TPE1", "TALB"}) {
      const QString v = QString::fromStdString(tag.getFrameID3v2(id));
      if (v.contains(slash)) tag.setFrame(id, QString(v).replace(slash, u'/').toStdString());
    }
  }
  tag.setFrame("TRCK", std::to_string(trackNumber));
  // Set after the file name has been split, so the sheet's title replaces any album taken from the
  // name.
  tag.setFrame("TALB", sheet.title.toStdString());
  tag.setFrame("TLEN", std::to_string(track->lengthMs));
  // Has to come last, after every setFrame, so that a freshly filled tag counts as unedited.
  tag.changed = false;
}

}  // namespace turnova
