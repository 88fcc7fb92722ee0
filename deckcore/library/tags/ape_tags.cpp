// Monkey's Audio files: the track length from the file header, and the tag fields of an APEv2
// or APEv1 tag at the end of the file, or of an ID3v1 tag when there is no APE tag. Never
// written.
#include <string>
#include <utility>
#include <vector>

#include "library/tags/byte_source.h"
#include "library/tags/id3_format.h"
#include "library/tags/id3_tag.h"
#include "utils/encoding.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {

namespace {

constexpr size_t kApeFooter = 32;
constexpr size_t kId3v1 = 128;
constexpr int kDescriptorVersion = 3980;

// Where "MAC " starts: at 0, or after an ID3v2 tag some encoders put in front.
int64_t findApeHeader(ByteSource& src) {
  const std::string head = src.bytes(0, id3::kHeaderSize);
  id3::Header h;
  uint64_t at = 0;
  // The size in an ID3v2 header leaves out the 10-byte header itself and the optional footer, so
  // both are added: a size of 2000 without a footer puts "MAC " at 2010.
  if (id3::readHeader(reinterpret_cast<const uint8_t*>(head.data()), head.size(), h))
    at = id3::kHeaderSize + h.size + ((h.flags & id3::kFooter) ? id3::kFooterSize : 0);
  return src.bytes(at, 4) == "MAC " ? static_cast<int64_t>(at) : -1;
}

// Length in milliseconds from the header (the descriptor form of 3.98 and later, or the
// older header); -1 when the header is not one.
int64_t apeLengthMs(ByteSource& src, uint64_t at) {
  const std::string d = src.bytes(at, 64);
  // The older header's last field ends at byte 32, so a shorter file cannot be measured.
  if (d.size() < 32) return -1;
  const int version = le16(d, 4);
  uint32_t blocksPerFrame, finalBlocks, totalFrames, rate;
  if (version >= kDescriptorVersion) {
    // The descriptor gives its own length at byte 8, and the header starts right after it.
    const std::string h = src.bytes(at + le32(d, 8), 24);
    if (h.size() < 24) return -1;
    blocksPerFrame = le32(h, 4);
    finalBlocks = le32(h, 8);
    totalFrames = le32(h, 12);
    rate = le32(h, 20);
  } else {
    const int compression = le16(d, 6);
    rate = le32(d, 12);
    totalFrames = le32(d, 24);
    finalBlocks = le32(d, 28);
    blocksPerFrame = version >= 3950 ? 73728 * 4
                     : (version >= 3900 || (version >= 3800 && compression == 4000)) ? 73728
                                                                                       : 9216;
  }
  if (rate == 0) return 0;
  // All frames but the last are full. With 3 frames of 73728 blocks, a last one of 1000 and a rate
  // of 44100, that is 148456 blocks or 3366 ms. Zero frames are handled apart because totalFrames
  // - 1 would wrap round.
  const uint64_t blocks = totalFrames == 0 ? 0 : uint64_t(totalFrames - 1) * blocksPerFrame + finalBlocks;
  return static_cast<int64_t>(blocks * 1000 / rate);
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// Text fields of an APE tag whose footer ends at `end`; false when there is none.
bool readApeFields(ByteSource& src, uint64_t end, Fields& fields) {
  if (end < kApeFooter) return false;
  const std::string footer = src.bytes(end - kApeFooter, kApeFooter);
  if (footer.size() < kApeFooter || footer.compare(0, 8, "APETAGEX") != 0) return false;
  // The size covers the items and the footer but not an APEv2 header, so the items start at end -
  // size.
  const uint64_t size = le32(footer, 12), count = le32(footer, 16);
  if (size < kApeFooter || size > end) return false;
  const std::string items = src.bytes(end - size, size - kApeFooter);
  size_t p = 0;
  for (uint64_t i = 0; i < count && p + 8 < items.size(); ++i) {
    const uint64_t length = le32(items, p), flags = le32(items, p + 4);
    const size_t keyEnd = items.find('\0', p + 8);
    // A damaged item ends the loop; the fields read before it are kept and the tag still counts as
    // found.
    if (keyEnd == std::string::npos || keyEnd + 1 + length > items.size()) break;
    std::string value = items.substr(keyEnd + 1, static_cast<size_t>(length));
    // Bits 1 and 2 of the flags give the value's type, and 0 is text. Binary items such as
    // pictures are stepped over.
    if (((flags >> 1) & 3) == 0) {
      if (!isValidUtf8(value)) value = windows1252ToUtf8(value);
      fields.emplace_back(items.substr(p + 8, keyEnd - p - 8), value);
    }
    p = keyEnd + 1 + static_cast<size_t>(length);
  }
  return true;
}

// Cuts at the first zero byte, or keeps the full length when there is none, then drops the padding
// spaces. The tag must reach past `at`, which readId3v1Fields() ensures by its size check.
std::string id3v1Text(const std::string& tag, size_t at, size_t length) {
  std::string s = tag.substr(at, length);
  s.resize(std::min(s.find('\0'), s.size()));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return windows1252ToUtf8(s);
}

bool readId3v1Fields(const std::string& tag, Fields& fields) {
  if (tag.size() != kId3v1 || tag.compare(0, 3, "TAG") != 0) return false;
  fields = {{"Title", id3v1Text(tag, 3, 30)}, {"Artist", id3v1Text(tag, 33, 30)},
            {"Album", id3v1Text(tag, 63, 30)}, {"Year", id3v1Text(tag, 93, 4)}};
  // ID3v1.1 takes the last two comment bytes for a zero and the track number, which leaves 28 for
  // the comment.
  const bool hasTrack = tag[125] == 0 && tag[126] != 0;
  fields.emplace_back("Comment", id3v1Text(tag, 97, hasTrack ? 28 : 30));
  if (hasTrack) fields.emplace_back("Track", intToString(static_cast<uint8_t>(tag[126])));
  const auto genres = id3GenreList();
  const size_t genre = static_cast<uint8_t>(tag[127]);
  if (genres && genre < genres->size()) fields.emplace_back("Genre", (*genres)[genre]);
  // Empty fields are removed so that a blank title or artist neither sets a frame nor counts as
  // seen in readApeFrom().
  for (auto it = fields.begin(); it != fields.end();) it = it->second.empty() ? fields.erase(it) : it + 1;
  return true;
}

struct FieldFrame {
  const char* field;
  const char* frame;
};
constexpr FieldFrame kFieldFrames[] = {{"Title", "TIT2"}, {"Artist", "TPE1"},  {"Album", "TALB"},
                                       {"Comment", "COMM"}, {"Year", "TYER"}, {"Track", "TRCK"},
                                       {"Genre", "TCON"}};

}  // namespace

bool CID3v2Tag::readApe(const std::string& filePath) {
  path = filePath;
  FileSource file(filePath);
  if (!file.ok()) return false;
  fileSize = static_cast<int64_t>(file.size());
  return readApeFrom(file);
}

// Returns true only when a title or artist field was found. TLEN is set before the tag is looked
// for, so it stays even when the answer is false.
bool CID3v2Tag::readApeFrom(ByteSource& src) {
  const int64_t at = findApeHeader(src);
  if (at < 0) return false;
  const int64_t lengthMs = apeLengthMs(src, static_cast<uint64_t>(at));
  if (lengthMs < 0) return false;
  setFrame("TLEN", int64ToString(lengthMs), 0);

  const uint64_t total = src.size();
  Fields fields;
  // An APE tag may end the file or stand before an ID3v1 tag, and it wins over that tag. In a
  // 10000-byte file ending in ID3v1, the second footer tried lies at 9840 to 9872.
  const std::string last = total >= kId3v1 ? src.bytes(total - kId3v1, kId3v1) : std::string();
  const bool id3v1 = last.size() == kId3v1 && last.compare(0, 3, "TAG") == 0;
  if (!readApeFields(src, total, fields) && !(id3v1 && readApeFields(src, total - kId3v1, fields)))
    readId3v1Fields(last, fields);

  bool seen = false;
  for (const auto& [name, value] : fields) {
    if (name == "Rating") {
      // Scales 0 to 99 onto 0 to 255, multiplying first to keep precision: 33 gives 85.
      setRatingByte(toInt(value) * 255 / 99);
      continue;
    }
    for (const auto& m : kFieldFrames) {
      if (name != m.field) continue;
      setFrame(m.frame, value, 3);
      if (name == "Title" || name == "Artist") seen = true;
    }
  }
  return seen;
}

}  // namespace deckcore
