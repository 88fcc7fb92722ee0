// WMA tags straight from the ASF header objects; no platform library is involved. WMA tags are
// never written.
#include <utility>
#include <vector>

#include "library/tags/byte_source.h"
#include "library/tags/id3_tag.h"
#include "library/tags/tag_text.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {

namespace {

// GUIDs in their stored (little-endian) byte order.
const std::string kHeaderObject("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
// The explicit length is needed because the bytes contain zeros, at which a plain C string would
// end.
const std::string kStreamProperties("\x91\x07\xDC\xB7\xB7\xA9\xCF\x11\x8E\xE6\x00\xC0\x0C\x20\x53\x65", 16);
const std::string kContentDescription("\x33\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
const std::string kExtendedContent("\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50", 16);

// Objects this large (embedded pictures) end the header reading.
constexpr uint32_t kLargestObject = 255999;

constexpr const char* kContentNames[] = {"WM/Title", "WM/Author", "WM/Copyright", "WM/Description", "WM/Rating"};

// What the header walk gathers before any frame is set. Pairs stay in file order, so for a
// repeated attribute the later value is set last.
struct Attributes {
  std::vector<std::pair<std::string, std::string>> pairs;
  uint32_t bytesPerSecond = 0;
};

std::string wideText(const std::string& bytes) { return trim(utf16BytesToUtf8(bytes, false)); }

void readContentDescription(const std::string& o, Attributes& a) {
  // Five 2-byte lengths start at 24, so the first text starts at 24 + 10 = 34.
  size_t at = 34;
  for (int i = 0; i < 5; ++i) {
    const uint16_t length = le16(o, 24 + size_t(i) * 2);
    // An absent text adds no pair, so it cannot set an empty frame.
    if (length == 0) continue;
    // A length that runs past the object ends the reading, but the texts found before it are kept.
    if (at + length > o.size()) return;
    a.pairs.emplace_back(kContentNames[i], wideText(o.substr(at, length)));
    at += length;
  }
}

void readExtendedContent(const std::string& o, Attributes& a) {
  const uint16_t count = le16(o, 24);
  size_t at = 26;
  for (uint16_t i = 0; i < count; ++i) {
    if (at + 2 > o.size()) return;
    const uint16_t nameLength = le16(o, at);
    // The extra 4 bytes are the type and value length behind the name, so both can be read without
    // another check.
    if (at + 2 + nameLength + 4 > o.size()) return;
    const std::string name = wideText(o.substr(at + 2, nameLength));
    at += 2 + nameLength;
    const uint16_t type = le16(o, at), valueLength = le16(o, at + 2);
    at += 4;
    if (at + valueLength > o.size()) return;
    const std::string value = o.substr(at, valueLength);
    // Moves on before the type is looked at, so values of unsupported types are skipped and the
    // next entry is still found.
    at += valueLength;
    if (type == 0) {
      a.pairs.emplace_back(name, wideText(value));
    } else if (type == 3 && value.size() >= 4 && (le32(value, 0) >> 8) == 0) {
      // Numbers count from 0 where the tag model counts from 1.
      a.pairs.emplace_back(name, intToString(int(static_cast<int8_t>(value[0])) + 1));
    }
  }
}

}  // namespace

bool CID3v2Tag::readWMA(const std::string& filePath) {
  path = filePath;
  FileSource source(filePath);
  if (!source.ok()) return false;
  fileSize = static_cast<int64_t>(source.size());
  const std::string header = source.bytes(0, 30);
  // The 30 bytes hold the object's id at 0 and the number of objects at 24; the first object
  // follows directly.
  if (header.size() < 30 || header.compare(0, 16, kHeaderObject) != 0) return false;
  const uint32_t count = le32(header, 24);
  Attributes a;
  uint64_t pos = 30;
  for (uint32_t i = 0; i < count; ++i) {
    const std::string head = source.bytes(pos, 20);
    if (head.size() < 20) break;
    const uint32_t size = le32(head, 16);
    // A size of 0 would leave pos where it is and read the same object again for each remaining
    // count. What was gathered up to here is still used.
    if (size == 0 || size > kLargestObject) break;
    const std::string guid = head.substr(0, 16);
    if (guid == kStreamProperties) {
      const std::string o = source.bytes(pos, size);
      // The byte rate takes the 4 bytes from 86 to 89, hence the minimum of 90. With several
      // streams the last one counts.
      if (o.size() >= 90) a.bytesPerSecond = le32(o, 86);
    } else if (guid == kContentDescription) {
      readContentDescription(source.bytes(pos, size), a);
    } else if (guid == kExtendedContent) {
      readExtendedContent(source.bytes(pos, size), a);
    }
    pos += size;
  }

  // Gathered over the whole loop, because setReplayGain takes the three values together and they
  // may come in any order.
  float trackGain = 0, albumGain = 0, peak = 0;
  static const std::pair<const char*, const char*> kFrames[] = {
      {"wm/track", "TRCK"},       {"wm/title", "TIT2"}, {"wm/author", "TPE1"}, {"wm/albumtitle", "TALB"},
      {"wm/description", "COMM"}, {"wm/year", "TYER"},  {"wm/genre", "TCON"},  {"wm/bpm", "TBPM"}};
  for (const auto& [name, value] : a.pairs) {
    // Attribute names are compared in lower case, so "WM/AlbumTitle" and "wm/albumtitle" reach the
    // same frame.
    const std::string key = toLower(name);
    bool mapped = false;
    for (const auto& [attribute, frame] : kFrames) {
      if (key == attribute) {
        setFrame(frame, value, 3);
        mapped = true;
      }
    }
    if (mapped) continue;
    if (key == "wm/replaygain_track_gain") trackGain = static_cast<float>(toDouble(value));
    else if (key == "wm/replaygain_album_gain") albumGain = static_cast<float>(toDouble(value));
    else if (key == "wm/replaygain_track_peak") peak = static_cast<float>(toDouble(value));
    else if (key == "wm/shareduserrating") setRatingByte(toInt(value) * 255 / 99);
  }
  // An estimate from the file size; a rate under 1000 bytes a second gives none.
  const uint32_t bytesPerMs = a.bytesPerSecond / 1000;
  if (bytesPerMs > 0) setFrame("TLEN", int64ToString(int64_t(source.size() / bytesPerMs)), 3);
  if (trackGain != 0 || albumGain != 0 || peak != 0) setReplayGain(peak, trackGain, albumGain);
  // Frames set while reading are not edits, so the tag must not look as if it had to be saved.
  changed = false;
  return true;
}

}  // namespace deckcore
