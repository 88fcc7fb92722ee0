/*
 * Turns the header of an ASF file into frames of a CID3v2Tag in two steps. readAsfAttributes walks
 * the header's top-level objects and collects names and values in an AsfAttributeList, with the
 * file length and maximum bit rate; wmaAttributesToTag then looks up known names in that list and
 * sets the matching frames. readWmaTag runs both in that order and leaves the tag untouched when
 * the walk fails. Each object is parsed through its own ObjectReader, so a wrong length inside one
 * cannot run into the next.
 */
#include "tags/wma_tags.h"

#include <cmath>

#include "decks/etco_frame.h"
#include "tags/tag_file_io.h"
#include "tags/tag_files.h"

namespace turnova {

namespace {

// GUIDs as stored: the first three groups little-endian.
const std::string kHeaderObject("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
// The explicit length 16 is needed because the bytes contain zeros, where a plain C string would
// end.
const std::string kFileProperties("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16);
const std::string kContentDescription("\x33\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
const std::string kExtendedContentDescription("\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50", 16);
// Larger objects (a cover in the attributes, say) end the walk.
constexpr std::uint32_t kMaxObjectSize = 255999;

// Reads inside one object's bytes; every read past its end fails.
class ObjectReader {
 public:
  explicit ObjectReader(std::string bytes) : bytes_(std::move(bytes)) {}
  bool skip(size_t n) {
    // at_ never passes the size, so this subtraction cannot wrap, whereas at_ + n could for a huge
    // n.
    if (n > bytes_.size() - at_) return false;
    at_ += n;
    return true;
  }
  bool bytes(size_t n, std::string& out) {
    if (n > bytes_.size() - at_) return false;
    out.assign(bytes_, at_, n);
    at_ += n;
    return true;
  }
  bool number(size_t n, std::uint64_t& out) {
    std::string b;
    if (!bytes(n, b)) return false;
    out = 0;
    // Little-endian: the last byte is taken first and ends up highest, so 2C 01 gives 300. Callers
    // keep n at 8 or less.
    for (size_t i = n; i-- > 0;) out = (out << 8) | static_cast<std::uint8_t>(b[i]);
    return true;
  }

 private:
  std::string bytes_;
  size_t at_ = 0;
};

// Stored strings may count their terminating NUL in their length; left on, it would make name
// comparisons fail.
std::string unicodeText(const std::string& utf16) {
  std::string text = utf16ToUtf8(utf16, false);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// Keeps names and values the same length and each name unique apart from letter case. A repeated
// name takes the later value but keeps its first place and spelling.
void addAttribute(AsfAttributeList& list, const std::string& name, std::string value) {
  const std::string key = asciiUpper(name);
  for (size_t i = 0; i < list.names.size(); ++i)
    if (asciiUpper(list.names[i]) == key) {
      list.values[i] = std::move(value);
      return;
    }
  list.names.push_back(name);
  list.values.push_back(std::move(value));
}

// Value types: 0 Unicode text, 1 byte array, 2 boolean, 3 double word, 4 quad word, 5 word.
std::string attributeValue(int type, const std::string& raw) {
  if (type == 0) return unicodeText(raw);
  // Byte arrays, unknown types and values that are empty or too wide for 64 bits stay as raw
  // bytes.
  if (type < 2 || type > 5 || raw.empty() || raw.size() > 8) return raw;
  std::uint64_t v = 0;
  // The width comes from the value's own size, not its type, so a boolean may have any width up to
  // 8 bytes. 63 00 00 00 becomes "99".
  for (size_t i = raw.size(); i-- > 0;) v = (v << 8) | static_cast<std::uint8_t>(raw[i]);
  return std::to_string(v);
}

bool readContentDescription(ObjectReader& r, AsfAttributeList& list) {
  std::uint64_t lengths[5];
  for (auto& n : lengths)
    if (!r.number(2, n)) return false;
  // All five lengths come before the five texts. The nullptr entries are still read, to move on to
  // the text after them, but not kept.
  static const char* const kNames[5] = {"WM/Title", "WM/Author", nullptr, "WM/Description", nullptr};
  for (int i = 0; i < 5; ++i) {
    std::string text;
    if (!r.bytes(lengths[i], text)) return false;
    if (kNames[i] && lengths[i] > 0) addAttribute(list, kNames[i], unicodeText(text));
  }
  return true;
}

bool readExtendedContentDescription(ObjectReader& r, AsfAttributeList& list) {
  std::uint64_t count = 0;
  if (!r.number(2, count)) return false;
  // A count larger than the object holds ends in a failed read; the attributes added before it
  // stay in the list.
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t nameLength = 0, type = 0, valueLength = 0;
    std::string name, value;
    if (!r.number(2, nameLength) || !r.bytes(nameLength, name) || !r.number(2, type) || !r.number(2, valueLength) ||
        !r.bytes(valueLength, value))
      return false;
    addAttribute(list, unicodeText(name), attributeValue(static_cast<int>(type), value));
  }
  return true;
}

}  // namespace

bool readAsfAttributes(const QString& path, AsfAttributeList& list) {
  list = AsfAttributeList{};
  list.path = path;
  TagFile f(path);
  if (!f.ok()) return false;
  list.fileLength = f.length();
  std::string head;
  if (!f.readAt(0, 30, head)) return false;
  // A file too short for the GUID counts as no ASF file; one that has the GUID but is cut before
  // byte 30 is a read error.
  if (head.size() < 16 || head.compare(0, 16, kHeaderObject) != 0) return true;
  if (head.size() < 30) return false;
  std::uint64_t objects = 0;
  for (int i = 27; i >= 24; --i) objects = (objects << 8) | static_cast<std::uint8_t>(head[static_cast<size_t>(i)]);
  std::uint64_t at = 30;
  for (std::uint64_t n = 0; n < objects; ++n) {
    std::string top;
    if (!f.readAt(at, 20, top) || top.size() < 20) return false;
    const std::uint32_t size = static_cast<std::uint32_t>(getUInt32LE(top.substr(16, 4)));
    // Ends the walk with success, keeping what was found; objects after this one are not seen.
    // Sizes 1 to 23 fail below, being less than the object's own 24-byte header.
    if (size > kMaxObjectSize || size == 0) break;
    std::string object;
    if (size < 24 || !f.readAt(at, size, object) || object.size() < size) return false;
    ObjectReader r(object.substr(24));
    const std::string guid = top.substr(0, 16);
    bool ok = true;
    if (guid == kFileProperties) {
      std::uint64_t rate = 0;
      // The bit rate is the four bytes after 76 others, counted from the end of the object's
      // 24-byte header.
      ok = r.skip(76) && r.number(4, rate);
      list.maxBitrate = static_cast<std::uint32_t>(rate);
    } else if (guid == kContentDescription) {
      ok = readContentDescription(r, list);
    } else if (guid == kExtendedContentDescription) {
      ok = readExtendedContentDescription(r, list);
    }
    if (!ok) return false;
    at += size;
  }
  return true;
}

std::string getWmaAttribute(const AsfAttributeList& list, const std::string& name) {
  const std::string key = asciiUpper(name);
  for (size_t i = 0; i < list.names.size() && i < list.values.size(); ++i)
    if (asciiUpper(list.names[i]) == key) return list.values[i];
  return {};
}

bool wmaAttributesToTag(const AsfAttributeList& list, CID3v2Tag& tag) {
  tag.file = list.path;
  const auto value = [&](const char* name) { return getWmaAttribute(list, name); };
  bool title = false, author = false;
  // An empty or missing attribute leaves the tag's frame as it was and reports false.
  const auto text = [&](const char* name, const char* frame) {
    const std::string v = value(name);
    if (!v.empty()) tag.setFrameID3v2(frame, v, 0);
    return !v.empty();
  };
  text("WM/TRACK", "TRCK");
  title = text("WM/TITLE", "TIT2");
  author = text("WM/AUTHOR", "TPE1");
  text("WM/ALBUMTITLE", "TALB");
  text("WM/DESCRIPTION", "COMM");
  text("WM/YEAR", "TYER");
  text("WM/GENRE", "TCON");
  // Scales 0..99 to 0..255: 99 gives 255, and 50 gives 128.79, rounded to 129.
  if (const std::string v = value("WM/SHAREDUSERRATING"); !v.empty())
    tag.setRating(static_cast<int>(std::lround(leadingNumber(v) * 255.0 / 99.0)));
  // Playing time in milliseconds, estimated from the whole file's length: 4000000 bytes at 128000
  // bits a second give 250000. The check also avoids dividing by zero.
  if (list.maxBitrate > 0 && list.fileLength > 0)
    tag.setFrameID3v2("TLEN", std::to_string(std::llround(double(list.fileLength) / list.maxBitrate * 8000.0)), 0);
  text("WM/BPM", "TBPM");
  // Cue points are numbered from 0 without gaps; the first missing or empty one ends the loop, so
  // any after it are ignored.
  for (int n = 0;; ++n) {
    const std::string v = getWmaAttribute(list, "WM/CUEPOINT" + std::to_string(n));
    if (v.empty()) break;
    addETCOEvent(std::llround(leadingNumber(v)), tag, kEtcoHotCue);
  }
  // The track gain decides whether the frame is written; peak and album gain alone do not produce
  // one.
  if (const std::string gain = value("WM/REPLAYGAIN_TRACK_GAIN"); !gain.empty()) {
    std::string rgad;
    encodeRGAD(rgad, static_cast<float>(leadingNumber(value("WM/REPLAYGAIN_TRACK_PEAK"))),
               static_cast<float>(leadingNumber(gain)), static_cast<float>(leadingNumber(value("WM/REPLAYGAIN_ALBUM_GAIN"))));
    tag.setFrameID3v2("RGAD", rgad, 0);
  }
  return title && author;
}

bool readWmaTag(const QString& path, CID3v2Tag& tag) {
  AsfAttributeList list;
  if (!readAsfAttributes(path, list)) return false;
  return wmaAttributesToTag(list, tag);
}

}  // namespace turnova
