// Writing ID3v2.3 and 2.4 tags into MP3 files: in place when the new tag fits the old one's
// space and the zero bytes after it, else through a complete copy with room for later edits.
#include <sys/stat.h>
#include <unistd.h>

#include "library/tags/file_facts.h"
#include "library/tags/file_replacement.h"
#include "library/tags/id3_format.h"
#include "library/tags/id3_tag.h"
#include "library/tags/tag_text.h"

namespace deckcore {

namespace {

constexpr size_t kPaddingScan = 1024;
constexpr size_t kNewPadding = 256;
constexpr size_t kCopyBlock = 1 << 20;

// Ids other readers accept; a version 2.2 id with no four-letter form ("XYZ ") is not one.
bool isWritableId(const std::string& id) {
  if (id.size() != 4) return false;
  for (char c : id)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

bool isUrlFrame(const std::string& id) { return id[0] == 'W' && id != "WXXX"; }

int encodingOf(const CID3Frame& f) {
  return f.additionalHeader.empty() ? 0 : static_cast<uint8_t>(f.additionalHeader[0]);
}

// Version 2.3 has no UTF-8: such text becomes UTF-16 with a mark, every string of it and a
// comment's description included.
void convertToUtf16(CID3Frame& f) {
  if (f.id == "COMM") {
    std::string description = f.additionalHeader.substr(4);
    while (!description.empty() && description.back() == 0) description.pop_back();
    f.additionalHeader = std::string(1, '\x01') + f.additionalHeader.substr(1, 3);
    if (!description.empty()) f.additionalHeader += utf8ToUtf16WithMarks(description);
    f.additionalHeader.append(2, '\0');
    f.data = "\xFF\xFE" + utf8ToUtf16Bytes(f.data, false);
  } else {
    f.additionalHeader[0] = '\x01';
    f.data = utf8ToUtf16WithMarks(f.data);
  }
  f.text.clear();
}

void appendFrame(std::string& tag, CID3Frame& f, int version) {
  std::string body;
  if (isUrlFrame(f.id)) {
    // A link frame carries its address alone, in 8 bits.
    body = encodingOf(f) == 0 ? f.data : utf8ToWindows1252(f.getText());
  } else {
    body = f.additionalHeader + f.data;
  }
  const uint32_t n = static_cast<uint32_t>(body.size());
  uint8_t header[10];
  for (int i = 0; i < 4; ++i) header[i] = static_cast<uint8_t>(f.id[i]);
  if (version == 4) {
    id3::putSyncsafe(header + 4, n);
  } else {
    for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<uint8_t>(n >> (24 - 8 * i));
  }
  header[8] = static_cast<uint8_t>(f.flags >> 8);
  header[9] = static_cast<uint8_t>(f.flags & 0xFF);
  tag.append(reinterpret_cast<const char*>(header), 10);
  tag += body;
}

}  // namespace

bool CID3v2Tag::writeMp3(const std::string& filePath) {
  if (frames.empty()) return false;
  const int fd = openForReading(filePath);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  const uint64_t fileBytes = static_cast<uint64_t>(st.st_size);

  // Where the audio starts: after the old tag, its footer and the zero bytes that follow.
  uint64_t audioStart = 0;
  uint8_t head[id3::kHeaderSize];
  id3::Header old;
  if (readAt(fd, 0, head, sizeof head) == sizeof head && id3::readHeader(head, sizeof head, old)) {
    // A tag this engine could not have parsed is never replaced: its frames would be lost.
    if (!old.readable) {
      ::close(fd);
      return false;
    }
    audioStart = id3::kHeaderSize + uint64_t(old.size) + ((old.flags & id3::kFooter) ? id3::kFooterSize : 0);
    if (audioStart > fileBytes) {
      ::close(fd);
      return false;
    }
    char after[kPaddingScan];
    const size_t got = readAt(fd, audioStart, after, sizeof after);
    size_t run = 0;
    while (run < got && after[run] == 0) ++run;
    audioStart += run;
  }

  const int written = version == 2 ? 3 : version < 2 ? 4 : version;
  version = written;
  std::string tag = {'I', 'D', '3', static_cast<char>(written), 0, 0, 0, 0, 0, 0};
  for (auto& f : frames) {
    if (written == 3 && encodingOf(*f) == 3 && !isUrlFrame(f->id) &&
        (f->id[0] == 'T' || f->id[0] == 'W' || f->id == "COMM"))
      convertToUtf16(*f);
    if (isWritableId(f->id) && !f->data.empty()) appendFrame(tag, *f, written);
  }
  if (tag.size() < audioStart) tag.resize(static_cast<size_t>(audioStart), '\0');
  else if (tag.size() > audioStart) tag.append(kNewPadding, '\0');
  id3::putSyncsafe(reinterpret_cast<uint8_t*>(tag.data()) + 6, static_cast<uint32_t>(tag.size() - id3::kHeaderSize));

  bool ok;
  if (tag.size() == audioStart) {
    ::close(fd);
    // Only over the file as it was read: one changed since keeps its bytes, the write fails.
    ok = writeInPlaceIfUnchanged(filePath, tag.data(), tag.size(), 0, st);
  } else {
    FileReplacement copy(filePath);
    ok = copy.ok() && copy.write(tag.data(), tag.size()) &&
         copy.copyFrom(fd, audioStart, fileBytes - audioStart, kCopyBlock) &&
         copy.commit(st.st_mode, st.st_uid, st.st_gid);
    ::close(fd);
  }
  if (ok) changed = false;
  return ok;
}

}  // namespace deckcore
