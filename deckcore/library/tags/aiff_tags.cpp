// Tags of AIFF and AIFF-C files: the ID3v2 tag kept in an "ID3 " chunk. Never written.
#include "library/tags/byte_source.h"
#include "library/tags/id3_tag.h"

namespace deckcore {

bool CID3v2Tag::readAiff(const std::string& filePath) {
  FileSource file(filePath);
  if (!file.ok()) return false;
  fileSize = static_cast<int64_t>(file.size());
  return readAiffFrom(file);
}

bool CID3v2Tag::readAiffFrom(ByteSource& src) {
  const uint64_t total = src.size();
  const std::string head = src.bytes(0, 12);
  if (head.size() < 12 || head.compare(0, 4, "FORM") != 0) return false;
  if (head.compare(8, 4, "AIFF") != 0 && head.compare(8, 4, "AIFC") != 0) return false;
  for (uint64_t off = 12; off + 8 <= total;) {
    const std::string ch = src.bytes(off, 8);
    const uint64_t size = be32(ch, 4);
    if (ch.compare(0, 4, "ID3 ") == 0) {
      // Read no more than the file holds, whatever the chunk claims.
      const std::string body = src.bytes(off + 8, size);
      parseTag(reinterpret_cast<const uint8_t*>(body.data()), body.size());
    }
    off += 8 + size + (size & 1);
  }
  // The dispatch always runs the file-name rule after this reader.
  return false;
}

}  // namespace deckcore
