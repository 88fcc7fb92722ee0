/*
 * Picks a reader or writer for a track's tag and turns tags and file names into text and parts.
 * Reading goes through a replaceable hook first and falls back to the tag's own file reading;
 * writing is chosen by the path's ending alone. The hook is the one piece of shared state, and the
 * remaining helpers work only on their arguments.
 */
#include "tags/tag_files.h"

#include <stdexcept>

namespace turnova {

namespace {

// A function-local static is built on first use, so the hook is ready whenever it is first set or
// asked for.
std::function<std::shared_ptr<CID3v2Tag>(const QString&)>& tagFileReader() {
  static std::function<std::shared_ptr<CID3v2Tag>(const QString&)> reader;
  return reader;
}

std::string utf8(const QString& s) {
  const QByteArray b = s.toUtf8();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// A fixed form, so the text reads the same on every machine.
std::string dateText(const QDateTime& d) {
  return d.isValid() ? utf8(d.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))) : std::string();
}

}  // namespace

std::shared_ptr<CID3v2Tag> getTagFromFile(const QString& path) {
  if (const auto& reader = tagFileReader()) {
    // A null result from the hook falls through to the file, so a hook may answer for some paths
    // only.
    if (auto tag = reader(path)) return tag;
  }
  auto tag = std::make_shared<CID3v2Tag>();
  tag->initTagFromFile(path);
  return tag;
}

void setTagFileReader(std::function<std::shared_ptr<CID3v2Tag>(const QString&)> reader) {
  tagFileReader() = std::move(reader);
}

bool writeTagToFile(CID3v2Tag& tag) {
  const QString& path = tag.file;
  if (pathEndsWithCI(path, "mp3")) return writeID3v2(path, tag);
  if (pathEndsWithCI(path, "ogg")) return writeOggTag(tag);
  if (pathEndsWithCI(path, "flac")) return writeFlacTag(tag);
  if (pathEndsWithCI(path, "wav") || pathEndsWithCI(path, "wave")) return writeWavTag(path, tag);
  for (const char* ending : {"m4a", "mp4", "wma", "cda", "aif", "aiff"})
    if (pathEndsWithCI(path, ending)) {
      // No writer is called here for these endings: only a tag in engine mode is written, through
      // its own method, and any other is refused.
      if (!tag.isEngineMode()) return false;
      tag.writeByNewTagPtr();
      return true;
    }
  return false;
}

std::string tagToXML(const CID3v2Tag& tag) {
  std::string x = "<tag><file>" + utf8(tag.file) + "</file>";
  x += "<creationdate>" + dateText(tag.CreationDate) + "</creationdate>";
  // This counts all frames, including those skipped or merely named below, so it can exceed the
  // number of frame elements.
  x += "<modifieddate>" + dateText(tag.ModifiedDate) + "</modifieddate>";
  x += "<nt>" + std::to_string(tag.getNbFrames()) + "</nt>";
  // Frames are numbered from 1.
  for (int i = 1; i <= tag.getNbFrames(); ++i) {
    const CID3Frame& f = *tag.getFrame(i);
    if (f.id.size() < 2) continue;
    if (f.Data.size() >= 1024) {
      x += "<omitted>Frame too large (" + f.id + ")</omitted>\r\n";
      continue;
    }
    x += "<frame><id>" + f.id + "</id><data>" + f.Data + "</data><ah>" + f.AddHeader + "</ah></frame>";
  }
  return x + "</tag>";
}

void resetTag(const QString& path, CID3v2Tag& tag) {
  tag.clear();
  tag.file = path;
}

void resetTagForFile(const QString& path, CID3v2Tag& tag) { resetTag(path, tag); }

bool isBitSet(std::uint32_t value, int bit) { return bit >= 0 && bit < 32 && ((value >> bit) & 1u) != 0; }

std::uint32_t setBit(std::uint32_t value, int bit, bool on) {
  // Shifting a 32-bit value by 32 or more is undefined, so such a bit leaves the value as it is.
  // Setting bit 1 of 5 gives 7.
  if (bit < 0 || bit >= 32) return value;
  return on ? value | (1u << bit) : value & ~(1u << bit);
}

std::string getXMLValue(std::string& text, const std::string& name, bool cut, int start, int& endPos) {
  const std::string open = "<" + name + ">", close = "</" + name + ">";
  const size_t from = start > 1 ? static_cast<size_t>(start - 1) : 0;
  const size_t at = text.find(open, from);
  if (at == std::string::npos) return {};
  const size_t closeAt = text.find(close, at + name.size());
  if (closeAt == std::string::npos) return {};
  const size_t behind = closeAt + close.size();
  // For "x<a>12</a>y" and name "a", the element spans indexes 1 to 9, the value is "12" and endPos
  // is 11, the 1-based place of "y". It counts in the text before any cut.
  endPos = static_cast<int>(behind) + 1;
  std::string value = text.substr(at + open.size(), closeAt - at - open.size());
  if (cut) text = text.substr(0, at) + text.substr(behind);
  return value;
}

qsizetype fileExtensionLength(const QString& name) {
  if (name.size() >= 4 && name.at(name.size() - 4) == u'.') return 4;
  // Four-letter extensions such as ".flac" and ".aiff"; a dot inside a title ("Mr. Big") is not one.
  if (name.size() >= 5 && name.at(name.size() - 5) == u'.') {
    for (qsizetype i = name.size() - 4; i < name.size(); ++i)
      if (!name.at(i).isLetterOrNumber()) return 0;
    return 5;
  }
  return 0;
}

FileNameParts splitArtistTitle(const QString& fileName) {
  if (fileName.size() < 4) throw std::invalid_argument("file name too short");
  QString name = fileName;
  name.chop(fileExtensionLength(name));
  // The spaced dash goes first so that hyphens inside names survive: "A-Ha - Take On Me.mp3" gives
  // "A-Ha" and "Take On Me".
  QStringList parts = name.contains(QLatin1String(" - ")) ? name.split(QStringLiteral(" - ")) : name.split(u'-');
  if (parts.size() == 1) {
    const qsizetype first = name.indexOf(QLatin1String("  "));
    // A second double space further on makes the split ambiguous, so the name then stays in one
    // part.
    if (first >= 0 && name.indexOf(QLatin1String("  "), first + 2) < 0)
      parts = QStringList{name.left(first), name.mid(first + 2)};
  }
  FileNameParts result;
  for (const QString& p : parts) {
    // Parts beyond the array's ten are dropped.
    if (result.count == static_cast<std::int16_t>(result.parts.size())) break;
    result.parts[static_cast<size_t>(result.count++)] = p.trimmed();
  }
  return result;
}

}  // namespace turnova
