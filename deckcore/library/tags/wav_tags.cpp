// Tags of WAV files in their RIFF chunks: LIST INFO texts, the acid tempo, replay gain, cue
// points as timing events of type 224, and Traktor data. Writing rebuilds the chunks in front
// of the audio data and copies the audio itself unchanged.
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "library/tags/byte_source.h"
#include "library/tags/file_replacement.h"
#include "library/tags/id3_tag.h"
#include "library/tags/tag_text.h"
#include "utils/numbers.h"
#include "utils/encoding.h"
#include "utils/text.h"

namespace deckcore {

namespace {

constexpr uint8_t kCuePoint = 224;
// Size of the blocks in which the audio is copied, 10 MiB, handed to copyFrom when the file has to
// be rebuilt.
constexpr size_t kCopyBlock = 10485760;
// A cue point within fewer than this many bytes of one already in the file is taken to be that
// one. Times are kept in whole milliseconds, so at 176.4 bytes per millisecond the way through the
// tag can shift an offset by up to about 176 bytes.
constexpr int64_t kCueSnapBytes = 250;

struct Format {
  uint16_t channels = 2;
  uint32_t rate = 44100;
  uint32_t byteRate = 0;
  uint16_t bits = 16;
  // Audio bytes per millisecond, the unit cue points are kept in; 0 when the format is void.
  double bytesPerMs() const { return rate / 1000.0 * channels * bits / 8.0; }
};

// One entry of a cue chunk, reduced to the fields that writing has to carry over. Despite its
// name, sampleOffset is handled as a byte offset, since it is converted with bytesPerMs.
struct CuePoint {
  uint32_t id = 0, position = 0, sampleOffset = 0;
};

void putLE32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
void putLE16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
// Copies the bit pattern instead of converting the value, so 126.5 is stored as its float bytes
// and not as the integer 126.
void putFloat(std::string& s, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  putLE32(s, v);
}

Format readFormat(const std::string& d, Format f) {
  f.channels = le16(d, 2);
  f.rate = le32(d, 4);
  f.byteRate = le32(d, 8);
  f.bits = le16(d, 14);
  return f;
}

bool beginsWithLink(std::string_view text, bool anyCase) {
  return anyCase ? hasPrefixNoCase(text, "http") || hasPrefixNoCase(text, "www")
                 : hasPrefix(text, "http") || hasPrefix(text, "www");
}

// True when the text is UTF-8 and every character of it has a Windows-1252 byte; bytes that are
// not UTF-8 (a name read from a file system) are written as they stand.
bool fitsWindows1252(std::string_view text) {
  char32_t cp;
  for (size_t i = 0; i < text.size();) {
    const int length = decodeUtf8(text, i, cp);
    if (length <= 0) return false;
    i += static_cast<size_t>(length);
    // Below 0x80 and from 0xA0 to 0xFF the code point equals its Windows-1252 byte. The 32 bytes
    // between are searched one by one, which finds the euro sign U+20AC at byte 0x80.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) continue;
    bool found = false;
    for (int b = 0x80; b < 0xA0 && !found; ++b) found = windows1252ToCodePoint(static_cast<unsigned char>(b)) == cp;
    if (!found) return false;
  }
  return true;
}

// INFO text of a frame: 8-bit frames give their bytes back unchanged; others are written in
// Windows-1252 where every character has a byte there, else in UTF-8 (which the reader knows
// again), so no character is lost to a "?".
std::string infoText(CID3v2Tag& tag, const char* frameId) {
  // Comments are found through their own index lookup, other frames by id. A missing frame gives
  // an empty text, which writeWav takes as a reason to leave the entry out.
  CID3Frame* f = nullptr;
  if (std::strcmp(frameId, "COMM") == 0) {
    const int i = tag.commentFrameIndex();
    if (i >= 0) f = tag.getFrameAt(i);
  } else {
    f = tag.findFrameObject(frameId);
  }
  if (!f) return {};
  // The first byte of the additional header is the text encoding, and 0 means 8-bit text. Its
  // stored bytes skip any conversion, so a Windows-1252 text comes out just as it was read.
  if (f->additionalHeader.empty() || f->additionalHeader[0] == 0) return f->data;
  const std::string text = f->getText();
  return fitsWindows1252(text) ? utf8ToWindows1252(text) : text;
}

// Pairs an INFO entry with the frame that holds its text. Reading and writing share the table, and
// its order is the order of entries in a newly made list. ISRC is tied to the link frame WOAF, so
// both directions check for a link before using that pair.
struct InfoEntry {
  const char* entry;
  const char* frame;
};
constexpr InfoEntry kInfoEntries[] = {
    {"INAM", "TIT2"}, {"IART", "TPE1"}, {"ICMT", "COMM"}, {"IGNR", "TCON"}, {"ISRC", "WOAF"}};

// The stored size leaves out the padding byte, while the next entry has to start at an even
// offset. "Artist" with its closing zero is stored as size 7 and takes 8 bytes.
void appendEntry(std::string& list, std::string_view id, const std::string& text) {
  list += id;
  putLE32(list, static_cast<uint32_t>(text.size()));
  list += text;
  if (text.size() & 1) list.push_back('\0');
}

}  // namespace

bool CID3v2Tag::readWav(const std::string& filePath) {
  path = filePath;
  FileSource file(filePath);
  if (!file.ok()) return false;
  // Has to be set before the chunks are read, because the TLEN estimate divides fileSize.
  fileSize = static_cast<int64_t>(file.size());
  return readWavFrom(file);
}

bool CID3v2Tag::readWavFrom(ByteSource& src) {
  const uint64_t total = src.size();
  const std::string head = src.bytes(0, 12);
  if (head.size() < 8 || head.compare(0, 4, "RIFF") != 0) return false;
  // A RIFF size this small leaves nothing to read, so the file counts as read with no tags, even
  // before the WAVE mark is checked. writeWav refuses such a file.
  if (le32(head, 4) <= 16) return true;
  if (head.size() < 12 || head.compare(8, 4, "WAVE") != 0) return false;
  Format fmt;
  // Visits the chunks behind the audio too, and skips the audio itself by its size without loading
  // it. Unlike writeWav, it accepts a chunk that claims more bytes than the file has and uses what
  // is there.
  for (uint64_t off = 12; off + 8 <= total;) {
    const std::string ch = src.bytes(off, 8);
    const std::string id = ch.substr(0, 4);
    const uint64_t size = le32(ch, 4), data = off + 8;
    if (id == "fmt ") {
      fmt = readFormat(src.bytes(data, std::min<uint64_t>(size, 16)), fmt);
      // For 16-bit stereo this is 16 / 8 * 2 = 4, and the length in milliseconds is the file size
      // / 4 / 44.1. The size is that of the whole file, so headers count as audio. Fewer than 8
      // bits give 0 here, and the length then comes from the byte rate.
      const int blockBytes = fmt.bits / 8 * fmt.channels;
      std::string length;
      // A format of rate 0 tells no length: nothing is divided by it.
      if (blockBytes != 0 && fmt.rate / 1000.0 > 0)
        length = int64ToString(static_cast<int64_t>(double(fileSize) / blockBytes / (fmt.rate / 1000.0)));
      else if (blockBytes == 0 && fmt.byteRate != 0)
        length = int64ToString(static_cast<int64_t>(uint64_t(fileSize) * 1000 / fmt.byteRate));
      if (!length.empty()) setFrame("TLEN", length, 0);
    } else if (id == "cue ") {
      const std::string cue = src.bytes(data, size);
      const uint32_t count = le32(cue, 0);
      // Depends on the fmt chunk coming first; otherwise the default format sets the scale. An
      // offset of 176400 at 176.4 bytes per millisecond becomes an event at 1000 ms.
      const double unit = fmt.bytesPerMs();
      // The count is not relied on alone: an entry must lie wholly inside the bytes read. Entries
      // are 24 bytes long behind the 4-byte count, with the offset in their last 4 bytes. A void
      // format has a unit of 0 and gives no events, which avoids a division by zero.
      for (uint64_t i = 0; i < count && 4 + 24 * (i + 1) <= cue.size() && unit > 0; ++i)
        addTimingEvent(static_cast<uint32_t>(le32(cue, 4 + 24 * i + 20) / unit), kCuePoint);
    } else if (id == "acid" && size == 24) {
      const std::string acid = src.bytes(data, 24);
      // Stays 0 when the chunk is cut short, and 0 fails the range check below. Both bounds are
      // exclusive, so a tempo of exactly 50 or 300 is not taken over.
      float tempo = 0;
      if (acid.size() == 24) std::memcpy(&tempo, acid.data() + 20, 4);
      if (tempo > 50 && tempo < 300) setFrame("TBPM", doubleToStringFixed(tempo, 2), 0);
    } else if (id == "rgad" && size == 8) {
      setFrame("RGAD", src.bytes(data, 8), 0);
    } else if (id == "LIST") {
      const std::string list = src.bytes(data, size);
      if (list.compare(0, 4, "INFO") == 0) {
        for (size_t p = 4; p + 8 <= list.size();) {
          const std::string eid = list.substr(p, 4);
          uint64_t esize = le32(list, p + 4);
          // Cut to what the list still holds, so an entry with too large a size gives its
          // remaining bytes and then ends the loop.
          const std::string entry = list.substr(p + 8, static_cast<size_t>(std::min<uint64_t>(esize, list.size() - p - 8)));
          if (esize & 1) ++esize;
          // The text ends at the first zero byte, or at the end of the entry when there is none.
          const std::string text = trim(entry.substr(0, entry.find('\0')));
          for (const auto& e : kInfoEntries) {
            if (eid != e.entry || text.empty()) continue;
            // INFO texts declare no encoding: UTF-8 when they are valid UTF-8, else Windows-1252.
            const int encoding = !isAscii(text) && isValidUtf8(text) ? 3 : 0;
            if (eid != "ISRC" || beginsWithLink(text, false)) setFrame(e.frame, text, encoding);
          }
          if (eid == "NITR") {
            // The payload starts 8 bytes after the word "data", behind a 4-byte length. Without
            // that word, or with a length of 0, nothing is stored.
            const size_t at = entry.find("data");
            if (at != std::string::npos && at + 8 < entry.size()) {
              const uint64_t length = le32(entry, at + 4);
              if (length != 0 && at + length < entry.size()) storeTraktorPriv(entry.substr(at + 8, length));
            }
          }
          p += 8 + esize;
        }
      }
    }
    const uint64_t next = data + size + (size & 1);
    if (next >= total) break;
    off = next;
  }
  return true;
}

// Collects a new front part in header while walking the old chunks up to the audio, then appends
// what the file lacked. Nothing is written until the walk has succeeded, so an early return leaves
// the file as it was.
bool CID3v2Tag::writeWav(const std::string& filePath) {
  FileSource file(filePath);
  if (!file.ok()) return false;
  // The file as it is read now: an in-place write never lands on a file changed since.
  struct stat st;
  if (::fstat(file.fd(), &st) != 0) return false;
  const uint64_t total = file.size();
  const std::string head = file.bytes(0, 12);
  if (head.size() < 12 || head.compare(0, 4, "RIFF") != 0 || le32(head, 4) <= 16 || head.compare(8, 4, "WAVE") != 0)
    return false;

  // Starts with the 12 old bytes, including the old RIFF size, which is replaced further down only
  // if the length changes.
  std::string header = head;
  Format fmt;
  bool hasAcid = false, hasList = false;
  std::vector<CuePoint> oldCues;
  int64_t dataOffset = -1;
  for (uint64_t off = 12; off + 8 <= total;) {
    const std::string ch = file.bytes(off, 8);
    const std::string id = ch.substr(0, 4);
    const uint64_t size = le32(ch, 4);
    if (size > total - off - 8) return false;  // a chunk running past the end: write nothing
    // Includes the padding byte of an odd chunk, unless the file ends before it.
    const uint64_t padded = std::min<uint64_t>(size + (size & 1), total - off - 8);
    if (id == "data") {
      // The walk stops here. Everything from this chunk to the end of the file, trailing chunks
      // included, is later copied as one block.
      dataOffset = static_cast<int64_t>(off);
      break;
    }
    if (id == "fmt ") {
      const std::string body = file.bytes(off + 8, padded);
      fmt = readFormat(body, fmt);
      header += ch + body;
    } else if (id == "acid") {
      hasAcid = true;
      // The tempo is the last 4 of the 24 bytes. The 20 bytes before it are kept, so other loop
      // settings survive; a chunk of another size is copied untouched.
      if (size == 24) {
        header += ch + file.bytes(off + 8, 20);
        putFloat(header, static_cast<float>(getBpmNumber()));
      } else {
        header += ch + file.bytes(off + 8, padded);
      }
    } else if (id == "rgad") {
      // appended again from the tag below
    } else if (id == "LIST") {
      hasList = true;
      const std::string list = file.bytes(off + 8, padded);
      std::string content;
      if (list.compare(0, 4, "INFO") == 0) {
        content = "INFO";
        for (size_t p = 4; p + 8 <= size && p + 8 <= list.size();) {
          const std::string eid = list.substr(p, 4);
          const uint64_t esize = le32(list, p + 4);
          const std::string old = list.substr(p + 8, static_cast<size_t>(std::min<uint64_t>(esize, list.size() - p - 8)));
          // Entries without a frame, such as NITR, keep their old bytes.
          std::string text = old;
          for (const auto& e : kInfoEntries) {
            if (eid != e.entry) continue;
            // An ISRC entry takes the frame's text only if it already held a link; a real
            // recording code stays as it is.
            if (eid != "ISRC" || beginsWithLink(old, true)) text = infoText(*this, e.frame) + '\0';
          }
          // An empty frame leaves just the closing zero, a text of size 1, and so its entry is
          // dropped from the list.
          if (text.size() > 1) appendEntry(content, eid, text);
          p += 8 + esize + (esize & 1);
        }
      } else {
        content = list;
      }
      header += "LIST";
      putLE32(header, static_cast<uint32_t>(content.size()));
      header += content;
      if (content.size() & 1) header.push_back('\0');
    } else if (id == "cue ") {
      // The old chunk is not copied but kept as a list to compare with, since the cue chunk is
      // built anew from the timing events. A tag without such events therefore removes it.
      const std::string cue = file.bytes(off + 8, size);
      const uint32_t count = le32(cue, 0);
      for (uint64_t i = 0; i < count && 4 + 24 * (i + 1) <= cue.size(); ++i) {
        const size_t at = 4 + 24 * i;
        oldCues.push_back({le32(cue, at), le32(cue, at + 4), le32(cue, at + 20)});
      }
    } else {
      header += ch + file.bytes(off + 8, padded);
    }
    off += 8 + padded;
  }
  // Without a data chunk there is no audio to keep the tag in front of.
  if (dataOffset < 0) return false;

  // The fields written here add up to 4 + 2 + 2 + 4 + 4 + 2 + 2 = 20 bytes before the tempo, which
  // puts it where readWavFrom looks for it.
  if (!hasAcid) {
    header += "acid";
    putLE32(header, 24);
    putLE32(header, 0x11);
    putLE16(header, 48);
    putLE16(header, 0x8000);
    putLE32(header, 0);
    putLE32(header, 0);
    putLE16(header, 4);
    putLE16(header, 4);
    putFloat(header, static_cast<float>(getBpmNumber()));
  }
  if (!hasList) {
    std::string content = "INFO";
    for (const auto& e : kInfoEntries) {
      const std::string text = infoText(*this, e.frame);
      if (!text.empty()) appendEntry(content, e.entry, text + '\0');
    }
    // No padding is needed here: "INFO" has 4 bytes and appendEntry makes each entry even.
    header += "LIST";
    putLE32(header, static_cast<uint32_t>(content.size()));
    header += content;
  }
  // The old rgad chunk was left out above, so a tag without this frame, or with one that is not 8
  // bytes long, ends up without the chunk.
  if (const std::string* rgad = findFrame("RGAD", true); rgad && rgad->size() == 8) {
    header += "rgad";
    putLE32(header, 8);
    header += *rgad;
  }
  std::vector<CuePoint> cues;
  const double unit = fmt.bytesPerMs();
  for (int n = 0;; ++n) {
    const int64_t t = getTimingEvent(kCuePoint, n);
    // A negative time marks the end of the stored events.
    if (t < 0) break;
    CuePoint c;
    c.id = c.position = static_cast<uint32_t>(n);
    c.sampleOffset = static_cast<uint32_t>(static_cast<double>(t) * unit);
    // Kept apart because c may be overwritten in the loop, while every old point has to be
    // compared with the computed offset. An old offset of 176500 was read as 1000 ms and comes
    // back as 176400; the gap of 100 is below 250, so the old entry returns with its id and exact
    // offset.
    const uint32_t wanted = c.sampleOffset;
    for (const auto& old : oldCues)
      if (std::llabs(int64_t(old.sampleOffset) - int64_t(wanted)) < kCueSnapBytes) c = old;
    cues.push_back(c);
  }
  if (!cues.empty()) {
    header += "cue ";
    // 4 bytes for the count and 24 for each point, so one cue point gives 28.
    putLE32(header, static_cast<uint32_t>(4 + 24 * cues.size()));
    putLE32(header, static_cast<uint32_t>(cues.size()));
    for (const auto& c : cues) {
      putLE32(header, c.id);
      putLE32(header, c.position);
      header += "data";
      putLE32(header, 0);
      putLE32(header, 0);
      putLE32(header, c.sampleOffset);
    }
  }

  const uint64_t audioStart = static_cast<uint64_t>(dataOffset);
  // With an equal length the audio is already in the right place and the old RIFF size still
  // holds, so overwriting the front is enough. The stat taken at the start is what the unchanged
  // check is made against.
  if (header.size() == audioStart) return writeInPlaceIfUnchanged(filePath, header.data(), header.size(), 0, st);
  // The RIFF size leaves out its own first 8 bytes: a new front of 100 bytes and 1000 bytes from
  // the data chunk on give 1092.
  const uint64_t riffSize = header.size() - 8 + (total - audioStart);
  for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<char>(riffSize >> (8 * i));
  FileReplacement copy(filePath);
  // The chain stops at the first failure, so commit is reached only after the new front and the
  // complete rest have been written. It is given the mode and owner of the old file.
  return copy.ok() && copy.write(header.data(), header.size()) &&
         copy.copyFrom(file.fd(), audioStart, total - audioStart, kCopyBlock) &&
         copy.commit(st.st_mode, st.st_uid, st.st_gid);
}

}  // namespace deckcore
