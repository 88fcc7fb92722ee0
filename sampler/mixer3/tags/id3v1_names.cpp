// Fallback names: the ID3v1 tag at the end of a file, the genre list it numbers into, and the
// title, artist, album and track read from the file name. Both fill only frames still empty
// (ID3v1 all of them while id3v1Overrides is on).
#include <QFile>

#include <algorithm>
#include <stdexcept>

#include "shell/app_globals.h"
#include "shell/engine_texts.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/text_utils.h"
#include "tags/tag_file_io.h"
#include "tags/tag_files.h"

namespace turnova {

namespace {

// Fills a tag's frames from two fallback sources: the 128-byte block at a file's end and the parts
// of the file name. Both leave a frame that already has text alone, unless id3v1Overrides puts the
// block's values over it. id3v1Frames joins the two on a scratch tag and asks the file name only
// when the block gave a title but no artist. The genre list is shared state, loaded by the first
// genreNames call.
std::vector<QString>& genreList() {
  static std::vector<QString> list;
  return list;
}
// Set at the start of a load, even one that fails, so genreNames does not search and log again for
// a missing genre file.
bool genresLoaded = false;

std::string utf8(const QString& s) {
  const QByteArray b = s.toUtf8();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// An empty value writes nothing even with override on, so a blank field cannot erase a frame.
void setIfEmpty(CID3v2Tag& tag, const char* id, const QString& value, bool override) {
  if (value.isEmpty()) return;
  if (override || tag.getFrameID3v2(id).empty()) tag.setFrameID3v2(id, utf8(value), 0);
}

// Numbers as the file-name table reads them: optional sign, digits, at most one point.
bool isNumeric(const QString& text) {
  const QString t = text.trimmed();
  bool ok = false;
  t.toDouble(&ok);
  return ok && !t.isEmpty() && !t.contains(u'e', Qt::CaseInsensitive) && !t.startsWith(QLatin1String("0x"));
}

// "Track05" and the like give their two digits as the track.
QString trackFromTitle(const QString& title) {
  // The length must be exactly 7: "Track05" gives "05", while "Track 05" has 8 characters and
  // gives nothing.
  if (title.size() == 7 && title.startsWith(QLatin1String("track"), Qt::CaseInsensitive)) {
    const QString digits = title.mid(5, 2);
    if (leadingNumber(utf8(digits)) > 0) return digits;
  }
  return {};
}

// One text field of the ID3v1 tag: up to the first zero after its first byte, spaces trimmed.
QString id3v1Field(const std::string& tag, size_t at, size_t width) {
  const std::string field = tag.substr(at, width);
  // The search starts at index 1, so a field that begins with a zero can still give its text:
  // zero, A, B, zero is cut at 3 and becomes "AB" once zeros are erased. An all-zero field comes
  // out empty. With no zero found, -1 makes minPositive choose the full width.
  const size_t zero = field.find('\0', 1);
  const auto n = static_cast<size_t>(minPositive(zero == std::string::npos ? -1.0 : static_cast<double>(zero),
                                                 static_cast<double>(width)));
  std::string text = field.substr(0, n);
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  return decodeAnsiText(QByteArrayView(text.data(), static_cast<qsizetype>(text.size()))).trimmed();
}

}  // namespace

double minPositive(double a, double b) { return a > 0 && a < b ? a : b; }

void INIT_GENRES() {
  currentLocation = QStringLiteral("INIT_GENRES");
  genresLoaded = true;
  std::vector<QString>& list = genreList();
  // Gives every value of the genre byte a slot, even when the file is missing or short.
  list.assign(256, QString());
  const QString path = findShippedFile(programFolder, QStringLiteral("ID3Genre.txt"));
  QFile f(path);
  if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) {
    writeLog(QStringLiteral("WARNING: ID3Genre.txt not found"), true);
    return;
  }
  for (size_t i = 0; i < list.size() && !f.atEnd(); ++i) {
    QByteArray line = f.readLine();
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    list[i] = decodeAnsiText(line);
  }
}

const std::vector<QString>& genreNames() {
  if (!genresLoaded) INIT_GENRES();
  return genreList();
}

// True only when the block has an artist. With a title alone it returns false after setting
// frames, so false does not mean the tag is untouched; without a title it returns before setting
// any.
bool readID3v1(const QString& path, CID3v2Tag& tag) {
  std::string tail;
  {
    const TagFile f(path);
    if (!f.ok() || f.length() <= 128) return false;
    std::string head;
    if (!f.readAt(0, 3, head) || head == "ID3") return false;
    if (!f.readAt(f.length() - 129, 129, tail)) return false;
  }
  if (tail.size() < 129) return false;
  const size_t ape = tail.find("APETAG");
  if (ape != std::string::npos && ape > 0) return false;
  size_t at;
  // Of the 129 bytes read, a block filling the file's last 128 starts at 1; a start at 0 allows
  // one extra byte behind it.
  if (tail.compare(0, 3, "TAG") == 0) at = 0;
  else if (tail.compare(1, 3, "TAG") == 0) at = 1;
  else return false;
  const std::string t = tail.substr(at, 128);
  const QString title = id3v1Field(t, 3, 30);
  if (title.isEmpty()) return false;
  const QString artist = id3v1Field(t, 33, 30);
  const bool over = id3v1Overrides;
  setIfEmpty(tag, "TIT2", title, over);
  setIfEmpty(tag, "TPE1", artist, over);
  setIfEmpty(tag, "TALB", id3v1Field(t, 63, 30), over);
  setIfEmpty(tag, "TYER", id3v1Field(t, 93, 4), over);
  setIfEmpty(tag, "COMM", id3v1Field(t, 97, 30), over);
  const bool result = !artist.isEmpty();
  if (over || tag.getFrameID3v2("TCON").empty()) {
    const auto genre = static_cast<std::uint8_t>(t[127]);
    // A genre without a name is stored as its number, at least two digits wide: 5 gives "(05)",
    // 200 gives "(200)".
    const QString name = genreNames()[genre];
    tag.setFrameID3v2("TCON", utf8(name.isEmpty() ? QStringLiteral("(%1)").arg(genre, 2, 10, QLatin1Char('0')) : name), 0);
  }
  // ID3v1.1 keeps the track in the comment's last byte behind a zero.
  if ((over || tag.getFrameID3v2("TRCK").empty()) && t[125] == '\0' && t[126] != '\0')
    tag.setFrameID3v2("TRCK", std::to_string(static_cast<std::uint8_t>(t[126])), 0);
  if (tag.getFrameID3v2("TRCK").empty()) setIfEmpty(tag, "TRCK", trackFromTitle(title), false);
  return result;
}

// After a false return, no frames means no usable block, while some frames mean the artist was
// missing. The file name then fills the gaps, with clearFirst off so that those frames survive.
std::vector<std::pair<std::string, std::string>> id3v1Frames(const QString& path) {
  CID3v2Tag own;
  resetTag(path, own);
  if (!readID3v1(path, own)) {
    if (own.getNbFrames() == 0) return {};
    tagFromFileName(path, own, false);
  }
  std::vector<std::pair<std::string, std::string>> frames;
  for (const char* id : {"TIT2", "TPE1", "TALB", "TYER", "COMM", "TCON", "TRCK"})
    if (std::string text = own.getFrameID3v2(id); !text.empty()) frames.emplace_back(id, std::move(text));
  return frames;
}

bool tagFromFileName(const QString& path, CID3v2Tag& tag, bool clearFirst) {
  if (clearFirst) resetTag(path, tag);
  QString name = getFileNameOnly(path);
  name.replace(u'_', u' ');
  FileNameParts p;
  try {
    p = splitArtistTitle(name);
  } catch (const std::invalid_argument&) {
    return false;
  }
  QString track, artist, album, title;
  const auto part = [&](int i) { return p.parts[static_cast<size_t>(i)]; };
  if (p.count < 2) {
    // Splits "Song (Band) Live.mp3" at 5 and 10 into artist "Band" and title "Song Live". A false
    // return has set nothing, so the square brackets can be tried next.
    const auto brackets = [&](QChar open, QChar close) {
      const qsizetype o = name.indexOf(open), c = name.indexOf(close);
      if (c < 0 || o >= c) return false;
      const QString n = name.left(name.size() - std::max<qsizetype>(4, fileExtensionLength(name)));
      artist = n.mid(o + 1, c - o - 1).trimmed();
      QString front = o > 0 ? n.left(o) : QString();
      if (!front.isEmpty() && !front.endsWith(u' ')) front += u' ';
      title = (front + n.mid(c + 1).trimmed()).trimmed();
      return true;
    };
    if (!brackets(u'(', u')') && !brackets(u'[', u']')) title = name;
  } else if (p.count == 2) {
    (isNumeric(part(0)) ? track : artist) = part(0);
    title = part(1);
  } else if (p.count == 3) {
    title = part(2);
    if (isNumeric(part(0))) {
      track = part(0);
      artist = part(1);
    } else if (isNumeric(part(1)) || part(1).size() == 2) {
      // Two characters are enough for a track here, digits or not: "Band", "A1", "Song" gives
      // track "A1".
      track = part(1);
      artist = part(0);
    } else {
      artist = part(1);
      album = part(0);
    }
  } else if (p.count == 4) {
    // The order of the tests decides when two parts are numbers: "Band", "1999", "05", "Song"
    // gives track 05 and album 1999, since the third part is tested before the second.
    title = part(3);
    if (isNumeric(part(0))) {
      track = part(0), artist = part(2), album = part(1);
    } else if (isNumeric(part(2))) {
      track = part(2), artist = part(0), album = part(1);
    } else if (isNumeric(part(1))) {
      track = part(1), artist = part(2), album = part(0);
    } else {
      artist = part(0) + QStringLiteral(" - ") + part(1) + QStringLiteral(" - ") + part(2);
    }
  }
  setIfEmpty(tag, "TIT2", title, false);
  setIfEmpty(tag, "TPE1", artist, false);
  setIfEmpty(tag, "TALB", album, false);
  setIfEmpty(tag, "TRCK", track, false);
  if (track.isEmpty()) setIfEmpty(tag, "TRCK", trackFromTitle(title), false);
  return true;
}

}  // namespace turnova
