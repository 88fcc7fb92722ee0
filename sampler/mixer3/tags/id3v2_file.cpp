// ID3v2.3 and 2.4 tags at the start of MP3 files. Every frame keeps its bytes as the file has
// them, split only into AddHeader and Data, so a frame read and written again keeps its bytes.
// Sizes from the file are taken 7 bits a byte and never beyond the file's length, so a damaged
// header cannot ask for a large buffer. A rewrite goes through a new file renamed over the
// old one (platform/system/file_replacement.h); a tag that fits its old space is written in
// place and the audio is not touched.
#include <algorithm>

#include "platform/system/file_replacement.h"
#include "shell/log.h"
#include "tags/tag_file_io.h"
#include "tags/tag_files.h"

namespace turnova {

namespace {

using tnv::platform::tagWriteCounters;

std::uint8_t byteAt(const std::string& s, size_t i) { return i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0; }

std::uint32_t syncsafe(const std::string& s, size_t at) {
  return (std::uint32_t{byteAt(s, at) & 0x7Fu} << 21) | (std::uint32_t{byteAt(s, at + 1) & 0x7Fu} << 14) |
         (std::uint32_t{byteAt(s, at + 2) & 0x7Fu} << 7) | (byteAt(s, at + 3) & 0x7Fu);
}

std::uint32_t bigEndian32(const std::string& s, size_t at) {
  return (std::uint32_t{byteAt(s, at)} << 24) | (std::uint32_t{byteAt(s, at + 1)} << 16) |
         (std::uint32_t{byteAt(s, at + 2)} << 8) | byteAt(s, at + 3);
}

std::string syncsafeBytes(std::uint32_t v) {
  return {static_cast<char>((v >> 21) & 0x7F), static_cast<char>((v >> 14) & 0x7F), static_cast<char>((v >> 7) & 0x7F),
          static_cast<char>(v & 0x7F)};
}

std::string bigEndianBytes(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string removeUnsynchronisation(const std::string& body) {
  std::string out;
  out.reserve(body.size());
  std::int64_t from = 0;
  const auto last = static_cast<std::int64_t>(body.size());
  for (std::int64_t pair = findUnsyncPair(body, 0, last); pair >= 0; pair = findUnsyncPair(body, from, last)) {
    out.append(body, static_cast<size_t>(from), static_cast<size_t>(pair + 1 - from));
    from = pair + 2;  // behind the removed zero
  }
  out.append(body, static_cast<size_t>(from), std::string::npos);
  return out;
}

// The frame's bytes as AddHeader and Data; false for bytes the split cannot take.
bool splitFrame(CID3Frame& f, const std::string& b) {
  const bool text = !f.id.empty() && f.id[0] == 'T';
  if (text && b.empty()) return false;
  if (text || (!f.id.empty() && f.id[0] == 'W' && !b.empty())) {
    if (byteAt(b, 0) < 4) {
      f.AddHeader = b.substr(0, 1);
      f.Data = b.substr(1);
    } else {
      f.AddHeader.assign(1, '\0');
      f.Data = b;
    }
    return true;
  }
  if (f.id == "COMM" && !b.empty()) {
    const std::string english("\0eng\0", 5);
    if (byteAt(b, 0) >= 4) {
      f.AddHeader = english;
      f.Data = b;
      return true;
    }
    const std::string r = b.substr(1);
    if (r.size() < 5) {
      // Too short for language, description and text: the bytes stay whole in the data (a
      // language header in front of them would be written twice).
      f.AddHeader = b.substr(0, 1);
      f.Data = r;
    } else if (r[3] == '\0') {
      f.AddHeader = b.substr(0, 5);
      f.Data = r.substr(4);
    } else if (byteAt(b, 0) == 1 && byteAt(r, 3) == 0xFF && byteAt(r, 4) == 0xFE) {
      f.AddHeader = b.substr(0, 8);
      f.Data = r.substr(7);
    } else {
      f.AddHeader = b.substr(0, 1) + english.substr(1);
      f.Data = r.compare(0, 3, "eng") == 0 ? r.substr(3) : r;
    }
    return true;
  }
  f.AddHeader.clear();
  f.Data = b;
  return true;
}

bool holdsNonZero(const std::string& b) { return b.find_first_not_of('\0') != std::string::npos; }

}  // namespace

std::int64_t findUnsyncPair(const std::string& bytes, std::int64_t first, std::int64_t last) {
  last = std::min<std::int64_t>(last, static_cast<std::int64_t>(bytes.size()));
  for (std::int64_t i = std::max<std::int64_t>(first, 0); i + 1 < last; ++i)
    if (byteAt(bytes, static_cast<size_t>(i)) == 0xFF && bytes[static_cast<size_t>(i + 1)] == '\0') return i;
  return -1;
}

bool readID3v2(const QString& path, CID3v2Tag& tag) {
  resetTag(path, tag);
  if (path.endsWith(u'/') || path.endsWith(u'\\')) return false;
  std::string body;
  {
    TagFile in(path);
    std::string header;
    if (!in.ok() || !in.readAt(0, 10, header) || header.size() < 10 || header.compare(0, 3, "ID3") != 0) return false;
    tag.versionMajor = byteAt(header, 3);
    if (tag.versionMajor != 3 && tag.versionMajor != 4) return false;
    tag.Flags = byteAt(header, 5);
    tag.Flags_Footer = tag.Flags == 16;
    tag.Flags_Unsynchronization = tag.Flags == 128;
    if (tag.Flags != 0 && tag.Flags != 16 && tag.Flags != 128) return false;
    tag.size = syncsafe(header, 6);
    if (!in.readAt(10, tag.size, body)) {
      writeLog(QStringLiteral("Error reading ") + path + QStringLiteral(" (") + systemError() + u')');
      return false;
    }
  }
  if (tag.Flags_Unsynchronization) body = removeUnsynchronisation(body);
  bool title = false, artist = false;
  const bool v3 = tag.versionMajor == 3;
  for (size_t pos = 0; body.size() - pos >= 12;) {
    if (body.compare(pos, 4, std::string(4, '\0')) == 0) break;
    if (byteAt(body, pos + 4) > 127) break;
    const std::uint32_t size = v3 ? bigEndian32(body, pos + 4) : syncsafe(body, pos + 4);
    if (size > body.size() - pos - 10) break;
    auto f = std::make_unique<CID3Frame>();
    f->id = body.substr(pos, 4);
    f->Flags = static_cast<std::uint16_t>((byteAt(body, pos + 8) << 8) | byteAt(body, pos + 9));
    const std::string bytes = body.substr(pos + 10, size);
    if (!splitFrame(*f, bytes)) {
      writeLog(QStringLiteral("Error reading ") + path + QStringLiteral(" (empty text frame ") +
               QString::fromLatin1(f->id.data(), 4) + u')');
      return false;
    }
    if (f->id == "TIT2" && holdsNonZero(bytes)) title = true;
    if (f->id == "TPE1" && holdsNonZero(bytes)) artist = true;
    tag.addFrame(std::move(f));
    pos += 10 + size;
  }
  return title && artist;
}

bool writeID3v2(const QString& path, CID3v2Tag& tag) {
  if (tag.getNbFrames() == 0 || !pathEndsWithCI(path, "mp3")) return false;
  // Failures before the new file is complete read "Error writing <path>:1 "; those of the
  // in-place write and of the replacement "Error writing to <path> :3 " (:2, :4).
  const auto fail = [&](const QString& step, const QString& reason) {
    writeLog((step.startsWith(u' ') ? QStringLiteral("Error writing to ") : QStringLiteral("Error writing ")) + path + step + reason, true);
    return false;
  };
  const auto reason = systemError;
  TagFile in(path);
  if (!in.ok()) return false;
  const struct stat& st = in.facts();
  const std::uint64_t fileLength = in.length();

  // The old tag's region: header, declared body, and the zero padding that follows a body
  // ending in zero (at most 1024 bytes more).
  std::uint64_t oldRegion = 0;
  int oldVersion = 0;
  std::string header;
  if (!in.readAt(0, 10, header)) return fail(QStringLiteral(":1 "), reason());
  if (header.size() >= 3 && header.compare(0, 3, "ID3") == 0) {
    if (header.size() < 10) return false;
    oldVersion = byteAt(header, 3);
    const int flags = byteAt(header, 5);
    // Tags this reader cannot take whole (other versions, extended headers, footers) are never
    // replaced, since their frames would be lost.
    if ((oldVersion != 3 && oldVersion != 4) || (flags != 0 && flags != 128)) return false;
    oldRegion = std::min<std::uint64_t>(10 + syncsafe(header, 6), fileLength);
    std::string last;
    if (oldRegion > 10 && in.readAt(oldRegion - 1, 1, last) && last.size() == 1 && last[0] == '\0') {
      // A byte at a time: the scan stops at the first audio byte and reads no further.
      std::uint64_t zeros = 0;
      for (std::string next; zeros < 1024; ++zeros) {
        if (!in.readAt(oldRegion + zeros, 1, next)) return fail(QStringLiteral(":1 "), reason());
        if (next.empty() || next[0] != '\0') break;
      }
      oldRegion = std::min<std::uint64_t>(oldRegion + zeros, fileLength);
    }
  }

  const int version = oldVersion > 3 ? 4 : 3;
  std::string out = "ID3";
  out += static_cast<char>(version);
  out.append(6, '\0');
  for (int i = 1; i <= tag.getNbFrames(); ++i) {
    const CID3Frame& f = *tag.getFrame(i);
    if (f.id.size() != 4 || f.Data.empty()) continue;
    const std::uint64_t size = f.AddHeader.size() + f.Data.size();
    if (size >= (version == 4 ? (1u << 28) : 0x80000000u))
      return fail(QStringLiteral(":1 "), QStringLiteral("frame too large (") + QString::fromLatin1(f.id.data(), 4) + u')');
    out += f.id;
    out += version == 4 ? syncsafeBytes(static_cast<std::uint32_t>(size)) : bigEndianBytes(static_cast<std::uint32_t>(size));
    out += static_cast<char>(f.Flags >> 8);
    out += static_cast<char>(f.Flags & 0xFF);
    out += f.AddHeader;
    out += f.Data;
  }
  if (out.size() < oldRegion) out.append(static_cast<size_t>(oldRegion - out.size()), '\0');
  else out.append(256, '\0');
  if (out.size() - 10 >= (1u << 28)) return fail(QStringLiteral(":1 "), QStringLiteral("tag too large"));
  out.replace(6, 4, syncsafeBytes(static_cast<std::uint32_t>(out.size() - 10)));

  if (oldRegion != 0 && out.size() == oldRegion) {
    if (!tnv::platform::writeInPlace(nativePath(path), out.data(), out.size(), 0))
      return fail(QStringLiteral(" :3 "), reason());
  } else {
    tnv::platform::FileReplacement copy(nativePath(path));
    if (!copy.ok()) return fail(QStringLiteral(":1 "), reason());
    if (!copy.write(out.data(), out.size()) || !copy.copyFrom(in.descriptor(), oldRegion, fileLength - oldRegion, 10485760))
      return fail(QStringLiteral(":1 "), reason());
    if (!copy.commit(st.st_mode, st.st_uid, st.st_gid))
      return fail(oldRegion ? QStringLiteral(" :4 ") : QStringLiteral(" :2 "), reason());
  }
  tag.changed = false;
  return true;
}

}  // namespace turnova
