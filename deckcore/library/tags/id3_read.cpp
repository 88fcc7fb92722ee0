// Reading ID3v2.2, 2.3 and 2.4 tags. Frames the engine does not understand are kept raw so the
// writer puts them back. Every size comes from the file and is checked against the bytes there.
#include <unistd.h>

#include <cstring>

#include "library/tags/file_facts.h"
#include "library/tags/id3_format.h"
#include "library/tags/id3_tag.h"
#include "utils/text.h"

namespace deckcore {

namespace {

constexpr size_t kFirstRead = 4096;

struct IdPair {
  const char* from;
  const char* to;
};
constexpr IdPair kV22Ids[] = {
    {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"}, {"TP1", "TPE1"}, {"TP2", "TPE2"},
    {"TP3", "TPE3"}, {"TP4", "TPE4"}, {"TPB", "TPUB"}, {"TCM", "TCOM"}, {"TPA", "TPOS"},
    {"TYE", "TYER"}, {"TRK", "TRCK"}, {"COM", "COMM"}, {"PIC", "APIC"}, {"TAL", "TALB"},
    {"TBP", "TBPM"}, {"TKE", "TKEY"}, {"TCO", "TCON"}, {"TLE", "TLEN"}, {"POP", "POPM"},
    {"WAF", "WOAF"}, {"WCM", "WCOM"}, {"TXX", "TXXX"}, {"WXX", "WXXX"}, {"UFI", "UFID"}};

// Removes the zero of every FF 00 pair; the search resumes after the removed zero.
size_t undoUnsynchronisation(uint8_t* bytes, size_t length) {
  // Works in place: the write position never passes the read position, so no byte is overwritten
  // before it is read. FF 00 00 becomes FF 00, as one zero is dropped per FF. The caller has to
  // cut the buffer to the count returned.
  size_t out = 0;
  for (size_t in = 0; in < length; ++in) {
    bytes[out++] = bytes[in];
    if (bytes[in] == 0xFF && in + 1 < length && bytes[in + 1] == 0) ++in;
  }
  return out;
}

std::string bytesOf(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// Cuts text data at its terminator: two zero bytes at an even offset for UTF-16, else one.
void cutAtTerminator(std::string& data, int encoding) {
  if (encoding == 1 || encoding == 2) {
    // Steps by whole UTF-16 units: in 41 00 00 42 the two zeros belong to different characters and
    // do not end the text.
    for (size_t i = 0; i + 1 < data.size(); i += 2)
      if (data[i] == 0 && data[i + 1] == 0) {
        data.resize(i);
        return;
      }
  } else {
    const size_t z = data.find('\0');
    if (z != std::string::npos) data.resize(z);
  }
}

// Splits content into the encoding byte, kept in additionalHeader, and the text. The content must
// not be empty, which parseFrames checks first.
void fillTextFrame(CID3Frame& f, const std::string& c) {
  // In TXXX and WXXX a zero separates the description from the value, so cutting there would lose
  // the value.
  const bool userFrame = f.id.size() > 1 && f.id[1] == 'X';
  const auto first = static_cast<uint8_t>(c[0]);
  if (first < 4) {
    f.additionalHeader.assign(1, static_cast<char>(first));
    f.data = c.substr(1);
    if (!userFrame) cutAtTerminator(f.data, first);
  } else {
    // No encoding byte here, as in a link frame that starts with "h": the whole content is text
    // and gets encoding 0.
    f.data = c;
    if (!userFrame) cutAtTerminator(f.data, 0);
    f.additionalHeader.assign(1, '\0');
  }
}

// Replaces a genre number with its name: "(17)" and "17" both look up entry 17, while "(17)Rock"
// is no plain number and stays. Entry 0 is never looked up, and a number past the list leaves the
// frame as it was.
void applyGenreName(CID3Frame& f) {
  const auto genres = id3GenreList();
  if (!genres || genres->empty()) return;
  const std::string t = f.getText();
  std::string number;
  if (t.size() >= 3 && t.front() == '(' && t.back() == ')') number = t.substr(1, t.size() - 2);
  else if (t.size() == 1 || t.size() == 2) number = t;
  if (number.empty() || !isNumber(number)) return;
  const int n = std::atoi(number.c_str());
  if (n <= 0 || n >= static_cast<int>(genres->size())) return;
  f.data = (*genres)[static_cast<size_t>(n)];
  f.additionalHeader.assign(1, '\0');
  // getText ran on the number above, so no text from then may stay beside the new data.
  f.text.clear();
}

// Position of the first 00 00 pair in s from `from`; odd positions (relative to `from`) are
// moved one further when `align` is set, as UTF-16 text ends there. npos when none.
size_t findZeroPair(const std::string& s, size_t from, bool align) {
  for (size_t i = from; i + 1 < s.size(); ++i) {
    if (s[i] != 0 || s[i + 1] != 0) continue;
    // In 41 00 00 00 the pair at 1 is the high byte of "A" plus half of the terminator, so the
    // answer is 2. In 41 00 00 42 it straddles two characters and the search goes on.
    if (align && ((i - from) & 1)) {
      if (i + 2 < s.size() && s[i + 2] == 0) return i + 1;
      continue;
    }
    return i;
  }
  return std::string::npos;
}

// Splits a comment so that additionalHeader holds encoding, language and the description with its
// terminator, and data holds the text without one. Whatever the layout found, the header ends with
// a terminator, even for an empty description. The content must not be empty.
void fillCommentFrame(CID3Frame& f, const std::string& c) {
  const size_t n = c.size();
  const auto enc = static_cast<uint8_t>(c[0]);
  if (n >= 5 && (enc == 0 || enc == 3)) {
    f.additionalHeader = c.substr(0, 4);
    const std::string rest = c.substr(4);
    const size_t z = rest.find('\0');
    // No zero, or only a final one, means there is no description to split off: the rest is the
    // text. After the language, "desc", a zero and "text" would instead put "desc" in the header
    // and "text" in data.
    if (z == std::string::npos || z == rest.size() - 1) {
      f.additionalHeader.push_back('\0');
      f.data = rest;
    } else {
      f.additionalHeader += rest.substr(0, z + 1);
      f.data = rest.substr(z + 1);
    }
    while (!f.data.empty() && f.data.back() == 0) f.data.pop_back();
  } else if ((n >= 6 && enc == 1) || (n >= 5 && enc == 2)) {
    size_t start = 4;
    if (enc == 1) {
      const auto b4 = static_cast<uint8_t>(c[4]), b5 = static_cast<uint8_t>(c[5]);
      // A byte order mark at the start of the description goes into the header, so the search for
      // the terminator starts on a character.
      if ((b4 == 0xFF && b5 == 0xFE) || (b4 == 0xFE && b5 == 0xFF)) start = 6;
      else if (b4 == 0 && b5 == 0) start = 6;  // an empty description with its full terminator
      else if (b4 == 0) start = 5;
    }
    f.additionalHeader = c.substr(0, start);
    if (start == 6 && c[4] == 0) {
      f.data = c.substr(6);
    } else {
      const std::string rest = c.substr(start);
      const size_t pair = findZeroPair(rest, 0, enc == 1);
      // Without a pair, or with one that just ends the content, the rest is taken as the text and
      // an empty description is added.
      if (pair == std::string::npos || pair + 2 >= rest.size()) {
        f.additionalHeader.append(2, '\0');
        f.data = rest;
      } else {
        f.additionalHeader += rest.substr(0, pair + 2);
        f.data = rest.substr(pair + 2);
      }
    }
    if (f.data.size() >= 2 && f.data[f.data.size() - 1] == 0 && f.data[f.data.size() - 2] == 0)
      f.data.resize(f.data.size() - 2);
  } else if (n >= 5) {
    // Reached with an encoding byte above 3, or with encoding 1 and only five bytes. The byte is
    // dropped and the comment is held as encoding 0 in English, with a leading "eng" taken off the
    // text.
    f.additionalHeader = std::string(1, '\0') + "eng";
    f.data = c.substr(1);
    if (hasPrefix(f.data, "eng")) f.data.erase(0, 3);
    const size_t z = f.data.find('\0');
    if (z == std::string::npos || z == f.data.size() - 1) {
      f.additionalHeader.push_back('\0');
    } else if (f.data[z + 1] != 0) {
      f.additionalHeader += f.data.substr(0, z + 1);
      f.data.erase(0, z + 1);
    } else {
      f.data.resize(z);
    }
    if (!f.data.empty() && f.data.back() == 0) f.data.pop_back();
  } else if (n >= 1) {
    // Under five bytes there is no room for encoding, language and text, so the language is filled
    // in and what follows the first byte is the text.
    f.additionalHeader = std::string(1, static_cast<char>(enc)) + "eng" + '\0';
    f.data = c.substr(1);
  }
}

// The version 2.2 picture layout (format as three letters) in the later one (MIME type).
void convertV22Picture(CID3Frame& f) {
  // Byte 0 is the encoding, bytes 1 to 3 the format, and the rest moves over unchanged: 00 "JPG"
  // 03 becomes 00 "image/jpeg" 00 03. The caller's check for more than five bytes keeps these cuts
  // inside the data.
  const std::string format = f.data.substr(1, 3);
  std::string mime;
  if (equalsNoCase(format, "jpg")) mime = "image/jpeg";
  else if (equalsNoCase(format, "png")) mime = "image/png";
  else if (format == "-->") mime = "-->";
  else mime = "image/" + format;
  f.data = f.data.substr(0, 1) + mime + '\0' + f.data.substr(4);
}

}  // namespace

std::string mapID3v22FrameId(std::string_view id) {
  for (const auto& p : kV22Ids)
    if (id == p.from) return p.to;
  // Three zeros are padding, not an id; as four zeros they match the test that ends parseFrames.
  if (id == std::string_view("\0\0\0", 3)) return std::string(4, '\0');
  // An id not in the table gets a space to fill four characters, so "XYZ" is held as "XYZ ".
  return std::string(id) + ' ';
}

int findUnsyncPair(int offset, const uint8_t* bytes, int length) {
  for (int i = offset < 0 ? 0 : offset; i + 1 < length; ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0) return i;
  return -1;
}

// Reads frames until padding, a bad size or the end, and keeps those read before the stop. The
// answer tells whether both a title and an artist with content were found, not whether parsing
// went well.
bool CID3v2Tag::parseFrames(int size, const uint8_t* bytes) {
  tagSize = size;
  bool title = false, artist = false;
  const bool v2 = version == 2, v4 = version == 4;
  int offset = 0;
  // More than ten bytes must be left, so a frame's id, size and flags can be read without further
  // checks.
  while (offset < size - 10) {
    auto f = std::make_unique<CID3Frame>();
    if (v2) {
      f->id = mapID3v22FrameId(bytesOf(bytes + offset, 3));
      offset += 3;
    } else {
      f->id = bytesOf(bytes + offset, 4);
      offset += 4;
    }
    if (f->id == std::string_view("\0\0\0\0", 4)) break;
    const uint8_t* s = bytes + offset;
    if (s[0] >= 0x80) break;
    int64_t n;
    if (v2) {
      n = int64_t(s[0]) << 16 | int64_t(s[1]) << 8 | s[2];
      offset += 3;
    } else {
      // The same bytes 00 00 02 01 mean 257 in version 2.4, with seven bits a byte, and 513 in
      // 2.3.
      n = v4 ? id3::syncsafe(s) : int64_t(s[0]) << 24 | int64_t(s[1]) << 16 | int64_t(s[2]) << 8 | s[3];
      f->flags = static_cast<uint16_t>(s[4] << 8 | s[5]);
      offset += 6;
    }
    // A frame said to run past the end is dropped and ends the loop; no partial content is kept.
    if (size - offset < n) break;
    std::string content = bytesOf(bytes + offset, static_cast<size_t>(n));
    offset += static_cast<int>(n);
    if (v4) {
      // Frame-level unsynchronisation and the data-length indicator are undone, and their
      // flags cleared, so the frame is held (and written back) plainly. Compressed or
      // encrypted content is kept exactly as read, indicator included.
      const bool opaque = f->flags & (id3::kV4Compressed | id3::kV4Encrypted);
      // The indicator is the four bytes ahead of the content and comes off before the content is
      // restored. Its flag is cleared only if they were really removed.
      if (!opaque && (f->flags & id3::kV4DataLength) && content.size() >= 4) {
        content.erase(0, 4);
        f->flags &= ~id3::kV4DataLength;
      }
      if (!opaque && ((f->flags & id3::kV4Unsynchronised) || (headerFlags & id3::kUnsynchronisation))) {
        content.resize(undoUnsynchronisation(reinterpret_cast<uint8_t*>(content.data()), content.size()));
        f->flags &= ~id3::kV4Unsynchronised;
      }
    }
    if (content.empty()) {
      // kept as an empty frame
    } else if (f->id[0] == 'T' || f->id[0] == 'W') {
      fillTextFrame(*f, content);
      if (f->id == "TCON") applyGenreName(*f);
    } else if (f->id == "COMM") {
      fillCommentFrame(*f, content);
    } else {
      f->data = std::move(content);
    }
    if (v2 && f->id == "APIC" && f->data.size() > 5) convertV22Picture(*f);
    if (f->id == "TIT2" && !f->data.empty()) title = true;
    if (f->id == "TPE1" && !f->data.empty()) artist = true;
    frames.push_back(std::move(f));
  }
  return title && artist;
}

bool CID3v2Tag::parseTag(const uint8_t* bytes, size_t length) {
  id3::Header h;
  if (!id3::readHeader(bytes, length, h) || !h.readable) return false;
  version = h.version;
  headerFlags = h.flags;
  // The header may claim more than was read, so the body is cut to the bytes present; readHeader
  // has made sure that length is at least the header's ten.
  size_t body = std::min<size_t>(h.size, length - id3::kHeaderSize);
  std::string buffer = bytesOf(bytes + id3::kHeaderSize, body);
  auto* b = reinterpret_cast<uint8_t*>(buffer.data());
  // Version 2.4 unsynchronises frame by frame; earlier versions the whole body.
  if ((h.flags & id3::kUnsynchronisation) && h.version < 4) body = undoUnsynchronisation(b, body);
  size_t skip = 0;
  if (h.flags & id3::kExtendedHeader) {
    if (body < 4) return false;
    // Version 2.3 does not count the size field itself, 2.4 does: a stored 6 skips ten bytes in
    // one and six in the other. The sum is made in 64 bits so that a huge size cannot wrap past
    // the check below.
    const uint64_t extended = h.version == 3 ? 4 + (uint64_t(b[0]) << 24 | uint64_t(b[1]) << 16 | uint64_t(b[2]) << 8 | b[3])
                                             : id3::syncsafe(b);
    if (extended > body) return false;
    skip = static_cast<size_t>(extended);
  }
  const bool result = parseFrames(static_cast<int>(body - skip), b + skip);
  // Replaces the size set by parseFrames, which left out the extended header.
  tagSize = static_cast<int32_t>(body);
  return result;
}

// Path, size and times are set before the tag is looked at, so they remain even when the answer is
// false.
bool CID3v2Tag::readMp3(const std::string& filePath) {
  path = filePath;
  const int fd = openForReading(filePath);
  if (fd < 0) return false;
  FileFacts facts;
  if (readFileFacts(fd, facts)) {
    fileSize = sizeWhenRead = static_cast<int64_t>(facts.size);
    modifiedTime = facts.modified;
    createdTime = facts.created;
    fileFactsRead = true;
  }
  // Most tags fit the first read; only a larger one is read again whole.
  uint8_t first[kFirstRead];
  const size_t got = readAt(fd, 0, first, sizeof first);
  id3::Header h;
  if (!id3::readHeader(first, got, h) || !h.readable) {
    ::close(fd);
    return false;
  }
  // Never more than the file holds, whatever the header says.
  const uint64_t wanted = std::min<uint64_t>(id3::kHeaderSize + uint64_t(h.size), uint64_t(facts.size));
  if (wanted <= got) {
    ::close(fd);
    return parseTag(first, static_cast<size_t>(wanted));
  }
  std::string buffer(static_cast<size_t>(wanted), '\0');
  std::memcpy(buffer.data(), first, got);
  // Cut to what was really read: the file may have shrunk since its size was taken, and the zeros
  // left over must not pass for tag bytes.
  buffer.resize(got + readAt(fd, got, buffer.data() + got, buffer.size() - got));
  ::close(fd);
  return parseTag(reinterpret_cast<const uint8_t*>(buffer.data()), buffer.size());
}

}  // namespace deckcore
