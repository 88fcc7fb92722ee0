// Reading other programs' cue data out of a track's tag.
#include "frontend/foreign_cues.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "utils/encoding.h"

namespace deckcore {

namespace {

uint32_t le32(std::string_view d, std::size_t p) {
  return static_cast<uint32_t>(static_cast<uint8_t>(d[p])) | static_cast<uint32_t>(static_cast<uint8_t>(d[p + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(d[p + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d[p + 3])) << 24;
}

double leDouble(std::string_view d, std::size_t p) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | static_cast<uint8_t>(d[p + static_cast<std::size_t>(i)]);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// count 7-bit groups at p, most significant first, kept to 32 bits.
uint32_t sevenBitGroups(std::string_view d, std::size_t p, int count) {
  uint64_t v = 0;
  for (int i = 0; i < count; ++i) v = v << 7 | (static_cast<uint8_t>(d[p + static_cast<std::size_t>(i)]) & 0x7F);
  return static_cast<uint32_t>(v);
}

// A Traktor chunk's entries start after its count and are at least this long (empty name).
constexpr std::size_t kTraktorMinimum = 52;
// After the name length: the name, 8 skipped bytes, the start and 16 skipped bytes.
constexpr uint64_t kTraktorTail = 8 + 8 + 16;
constexpr uint32_t kSeratoNoPosition = 0xFFFFFFFFu;
constexpr std::size_t kSeratoEntry = 22;

}  // namespace

std::vector<CuePointRecord> readTraktorCues(std::string_view chunk) {
  std::vector<CuePointRecord> cues;
  const std::size_t size = chunk.size();
  if (size < kTraktorMinimum) return cues;
  std::size_t p = 4;  // past the count
  do {
    p += 4;  // the entry's first value
    if (p + 4 > size) break;
    const uint64_t units = le32(chunk, p);
    p += 4;
    // The name is counted in UTF-16 units, two bytes each; the whole entry must be there.
    if (2 * units + kTraktorTail > size - p) break;
    std::u16string name(static_cast<std::size_t>(units), u'\0');
    for (std::size_t i = 0; i < name.size(); ++i)
      name[i] = static_cast<char16_t>(static_cast<uint8_t>(chunk[p + 2 * i]) |
                                      static_cast<uint8_t>(chunk[p + 2 * i + 1]) << 8);
    p += static_cast<std::size_t>(2 * units) + 8;
    const double start = leDouble(chunk, p);
    p += 8;
    if (std::isfinite(start) && start >= 0.0) {
      CuePointRecord cue;
      cue.start = start;
      cue.name = wideToUtf8(name);
      cue.set = true;
      cues.push_back(std::move(cue));
    }
    p += 16;
  } while (p + 48 <= size);
  return cues;
}

void readSeratoMarkers(std::string_view object, std::vector<CuePointRecord>& cuePoints,
                       std::vector<CuePointRecord>& loops) {
  if (object.size() <= 6) return;
  const uint32_t count = sevenBitGroups(object, 2, 4);
  for (uint64_t i = 0; i < count && object.size() >= 6 + kSeratoEntry * (i + 1); ++i) {
    const std::size_t e = 6 + kSeratoEntry * static_cast<std::size_t>(i);
    const uint32_t start = sevenBitGroups(object, e, 5);
    const uint32_t end = sevenBitGroups(object, e + 5, 5);
    const uint32_t color = sevenBitGroups(object, e + 16, 4);
    const int type = static_cast<uint8_t>(object[e + 20]);
    if (start == kSeratoNoPosition) continue;
    CuePointRecord entry;
    entry.start = start;
    entry.color = color;
    entry.set = true;
    if (type == 1) {
      cuePoints.push_back(entry);
    } else if (type == 3 && end != kSeratoNoPosition && end > start) {
      entry.end = end;
      entry.kind = 1;
      loops.push_back(entry);
    }
  }
}

}  // namespace deckcore
