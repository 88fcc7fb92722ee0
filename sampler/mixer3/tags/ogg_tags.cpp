/*
 * Reads and replaces the comment of an Ogg Vorbis stream at page level. A read checks the first
 * page, gathers the packets behind it and hands the comment to parseCommentHeader; a write uses
 * the same reader first, so a stream it cannot follow is refused before the file is touched. The
 * rewrite reads the headers again, builds their new pages in memory, then overwrites the old ones
 * or fills a replacement file that is committed at the end. Building a page needs the checksum
 * table, which stays loaded for the process after its first good load.
 */
#include "tags/ogg_tags.h"

#include <QFile>

#include <charconv>
#include <optional>

#include "platform/system/file_replacement.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "tags/tag_files.h"

namespace turnova {

namespace {

const QString kCrcFileName = QStringLiteral("ogg_crc_lookup");
// Headers larger than this are damage (a cover of this size would not be one).
constexpr size_t kMaxHeaderPacket = 64u << 20;
// A page may have no segments, so a run of empty pages would never reach the byte limit above;
// this count ends the loop in readOggComment.
constexpr size_t kMaxHeaderPages = 4096;

// substr throws when the offset lies beyond the string, so callers check the length first.
std::uint32_t le32At(const std::string& s, size_t at) { return getUInt32LE(s.substr(at, 4)); }

bool fail(const QString& path, const QString& why) {
  writeLog(QStringLiteral("Ogg tag not written (") + path + QStringLiteral("): ") + why);
  return false;
}

std::array<std::uint32_t, 256> computedCrcTable() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    // The byte sits in the top bits because this CRC shifts left. For i = 1 seven shifts give
    // 0x80000000 and the eighth leaves just the polynomial, so t[1] is 0x04C11DB7.
    std::uint32_t r = i << 24;
    for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    t[i] = r;
  }
  return t;
}

bool parseIdent(const std::string& body, VorbisIdentHeader& h) {
  // 30 bytes reach through body[29], the last one read below, so the offsets need no checks of
  // their own.
  if (body.size() < 30 || body[0] != 1 || body.compare(1, 6, "vorbis") != 0) return false;
  h.version = le32At(body, 7);
  h.channels = static_cast<std::uint8_t>(body[11]);
  h.sampleRate = le32At(body, 12);
  h.maxBitrate = le32At(body, 16);
  h.nominalBitrate = le32At(body, 20);
  h.minBitrate = le32At(body, 24);
  h.blockSizes = static_cast<std::uint8_t>(body[28]);
  h.framing = static_cast<std::uint8_t>(body[29]);
  h.valid = h.version == 0 && h.framing != 0;
  return h.valid;
}

// The packets laced one after the other over pages of at most 255 segments, numbered on from
// the template page. Header pages have the granule position 0, or none (all bits set) when no
// packet ends on them.
std::string lacePackets(const std::vector<const std::string*>& packets, const OggPage& templatePage, size_t& pageCount) {
  std::vector<std::uint8_t> lacing;
  std::string body;
  for (const std::string* p : packets) {
    // 600 bytes become 255, 255, 90 and 510 bytes become 255, 255, 0. The closing value below 255
    // is written even when it is 0, since it is what ends a packet for the reader.
    lacing.insert(lacing.end(), p->size() / 255, 255);
    lacing.push_back(static_cast<std::uint8_t>(p->size() % 255));
    body += *p;
  }
  std::string out;
  // The caller laces several times with the same counter, so it starts over here.
  pageCount = 0;
  size_t segment = 0, bodyAt = 0;
  bool continued = false;
  while (segment < lacing.size()) {
    OggPage page = templatePage;
    page.lacing.assign(lacing.begin() + static_cast<std::ptrdiff_t>(segment),
                       lacing.begin() + static_cast<std::ptrdiff_t>(std::min(segment + 255, lacing.size())));
    segment += page.lacing.size();
    size_t bytes = 0;
    bool packetEnds = false;
    for (std::uint8_t v : page.lacing) bytes += v, packetEnds = packetEnds || v < 255;
    page.body = body.substr(bodyAt, bytes);
    bodyAt += bytes;
    // The template's other flags stay; just the continued bit is set anew. A packet of 70000 bytes
    // has 275 lacing values: the first page takes 255 of them and ends inside the packet, so the
    // second page must carry the bit.
    page.headerType = static_cast<std::uint8_t>((templatePage.headerType & ~1u) | (continued ? 1u : 0u));
    page.granuleLow = page.granuleHigh = packetEnds ? 0 : 0xFFFFFFFFu;
    page.sequence = templatePage.sequence + static_cast<std::uint32_t>(pageCount);
    const std::string built = buildOggPage(page);
    if (built.empty()) return {};
    out += built;
    continued = page.lacing.back() == 255;
    ++pageCount;
  }
  return out;
}

// The file from `from` to its end with the stream's page numbers moved by delta; bytes that
// are no page are copied as they are.
bool copyRenumbered(const TagFile& in, std::uint64_t from, std::uint32_t serial, std::int64_t delta,
                    tnv::platform::FileReplacement& out) {
  std::string buffer;
  std::uint64_t at = from;
  while (at < in.length()) {
    OggPage page;
    // The first offset where no page starts ends the walk; the return below copies the file
    // unchanged from there.
    if (!readOggPage(in, at, page)) break;
    if (page.serial == serial) {
      // The sum is formed in 64 bits, so a negative delta works. The page number is covered by the
      // checksum, hence the rebuild, which cannot come back empty: the caller has loaded the
      // table, and a page that was read has at most 255 lacing values.
      page.sequence = static_cast<std::uint32_t>(page.sequence + delta);
      buffer += buildOggPage(page);
    } else {
      std::string raw;
      if (!in.readAt(at, page.length, raw)) return false;
      buffer += raw;
    }
    at += page.length;
    // Writing out at 1 MiB keeps memory bounded however long the audio is.
    if (buffer.size() >= (1u << 20)) {
      if (!out.write(buffer.data(), buffer.size())) return false;
      buffer.clear();
    }
  }
  // The buffered pages precede the raw rest in the file, so they must be written first.
  return out.write(buffer.data(), buffer.size()) && out.copyFrom(in.descriptor(), at, in.length() - at, 10485760);
}

}  // namespace

std::uint32_t oggChecksum(const std::array<std::uint32_t, 256>& table, const std::string& page) {
  std::uint32_t crc = 0;
  // The unsigned loop variable matters: a signed byte above 127 would give an index outside the
  // table.
  for (unsigned char c : page) crc = (crc << 8) ^ table[((crc >> 24) & 255u) ^ c];
  return crc;
}

const std::array<std::uint32_t, 256>* oggCrcTable() {
  static std::optional<std::array<std::uint32_t, 256>> loaded;
  // Just a good load is remembered. After a failure the next call tries the file again.
  if (loaded) return &*loaded;
  QFile f(findShippedFile(programFolder, kCrcFileName));
  if (!f.open(QIODevice::ReadOnly)) return nullptr;
  std::array<std::uint32_t, 256> table{};
  size_t n = 0;
  while (n < table.size() && !f.atEnd()) {
    const QByteArray line = f.readLine().trimmed();
    long long v = 0;
    if (std::from_chars(line.constData(), line.constData() + line.size(), v).ec != std::errc()) return nullptr;
    // Entries may be written signed or unsigned: -1 and 4294967295 give the same value.
    table[n++] = static_cast<std::uint32_t>(v < 0 ? v + 4294967296LL : v);
  }
  // A wrong table would write pages no player accepts: refuse it rather than damage files.
  if (n < table.size() || table != computedCrcTable()) {
    writeLog(kCrcFileName + QStringLiteral(" does not hold the Ogg checksum table; Ogg tags are not written"));
    return nullptr;
  }
  loaded = table;
  return &*loaded;
}

bool readOggPage(const TagFile& file, std::uint64_t offset, OggPage& page) {
  std::string head;
  if (!file.readAt(offset, 27, head) || head.size() < 27 || head.compare(0, 4, "OggS") != 0 || head[4] != 0)
    return false;
  page.version = 0;
  page.headerType = static_cast<std::uint8_t>(head[5]);
  page.granuleLow = le32At(head, 6);
  page.granuleHigh = le32At(head, 10);
  page.serial = le32At(head, 14);
  page.sequence = le32At(head, 18);
  page.checksum = le32At(head, 22);
  // The count is one byte, so a body has at most 255 * 255 = 65025 bytes and a damaged header
  // cannot ask for a huge read.
  const size_t segments = static_cast<std::uint8_t>(head[26]);
  std::string lacing;
  if (!file.readAt(offset + 27, segments, lacing) || lacing.size() != segments) return false;
  page.lacing.assign(lacing.begin(), lacing.end());
  size_t bodyLength = 0;
  for (std::uint8_t v : page.lacing) bodyLength += v;
  if (!file.readAt(offset + 27 + segments, bodyLength, page.body) || page.body.size() != bodyLength) return false;
  page.length = 27 + segments + bodyLength;
  return true;
}

std::string buildOggPage(const OggPage& page) {
  const auto* table = oggCrcTable();
  if (!table || page.lacing.size() > 255) return {};
  std::string p = "OggS";
  p += static_cast<char>(page.version);
  p += static_cast<char>(page.headerType);
  p += putUInt32LE(page.granuleLow) + putUInt32LE(page.granuleHigh) + putUInt32LE(page.serial) +
       putUInt32LE(page.sequence) + putUInt32LE(0);
  p += static_cast<char>(page.lacing.size());
  p.append(page.lacing.begin(), page.lacing.end());
  p += page.body;
  // The checksum is taken over the page with zeros in its own field, which lies at 4 + 1 + 1 + 4 *
  // 4 = 22, and is put in afterwards. The checksum stored in the OggPage is not used.
  p.replace(22, 4, putUInt32LE(oggChecksum(*table, p)));
  return p;
}

bool readOggComment(const QString& path, OggVorbisInfo& info, bool reading) {
  if (!pathEndsWithCI(path, "ogg")) return false;
  TagFile f(path);
  if (!f.ok()) return false;
  OggVorbisInfo r;
  r.path = path;
  std::string id3;
  if (f.readAt(0, 10, id3) && id3.size() == 10 && id3.compare(0, 3, "ID3") == 0) {
    std::uint64_t size = 0;
    // Four bytes of seven bits each: 0, 0, 2, 1 give 2 * 128 + 1 = 257. The tag's own 10-byte
    // header is not part of that size and is added below.
    for (int i = 6; i < 10; ++i) size = (size << 7) | (static_cast<std::uint8_t>(id3[static_cast<size_t>(i)]) & 127u);
    r.prefixLength = size + 10;
  }
  // A last lacing value of 255 would mean that the identification packet runs on into the next
  // page.
  if (!readOggPage(f, r.prefixLength, r.firstPage) || r.firstPage.lacing.empty() || r.firstPage.lacing.back() == 255 ||
      !parseIdent(r.firstPage.body, r.ident))
    return false;

  // The comment packet starts the second page; the setup packet follows it, and the page on
  // which it ends must hold nothing else (the audio starts on a fresh page).
  const size_t wanted = reading ? 1 : 2;
  std::vector<std::string> packets;
  std::string current;
  std::uint64_t at = r.prefixLength + r.firstPage.length;
  bool moreOnLastPage = false;
  for (size_t pages = 0; packets.size() < wanted; ++pages) {
    OggPage page;
    if (pages == kMaxHeaderPages || !readOggPage(f, at, page) || page.serial != r.firstPage.serial) return false;
    if (pages == 0 && (page.headerType & 1u)) return false;
    size_t pos = 0;
    for (std::uint8_t v : page.lacing) {
      // When reading, the setup packet often follows on the same page, so segments past the wanted
      // packets are noted here and refused below for writing alone.
      if (packets.size() == wanted) {
        moreOnLastPage = true;
        break;
      }
      current.append(page.body, pos, v);
      pos += v;
      if (current.size() > kMaxHeaderPacket) return false;
      if (v < 255) packets.push_back(std::exchange(current, std::string()));
    }
    at += page.length;
    (pages == 0 ? r.secondPage : r.morePages.emplace_back()) = std::move(page);
  }
  // A rewrite replaces whole pages up to headerEnd, so audio on the last of them would be lost.
  if (!reading && moreOnLastPage) {
    writeLog(QStringLiteral("Ogg file with audio on a header page, not rewritten: ") + path);
    return false;
  }
  if (!parseCommentHeader(packets[0], r.comment, false, reading)) return false;
  if (!reading) r.comment.tail = std::move(packets[1]);
  r.headerEnd = at;
  // The caller's info changes here at the earliest; a failed read leaves it as it was.
  info = std::move(r);
  return true;
}

bool rewriteOggComment(OggVorbisInfo& info) {
  const QString& path = info.path;
  if (!pathEndsWithCI(path, "ogg")) return false;
  // oggCrcTable keeps a loaded table even if the folder changes, so the file is looked up anew for
  // each write.
  if (findShippedFile(programFolder, kCrcFileName).isEmpty()) return fail(path, kCrcFileName + QStringLiteral(" is missing"));
  if (!oggCrcTable()) return fail(path, kCrcFileName + QStringLiteral(" is not usable"));
  // The pages and offsets come from this fresh read and not from the caller's info, which supplies
  // the path and the new comment.
  OggVorbisInfo now;
  if (!readOggComment(path, now, false)) return fail(path, QStringLiteral("header pages not readable"));
  TagFile in(path);
  if (!in.ok() || in.length() < now.headerEnd) return fail(path, systemError());

  const std::uint64_t b = now.headerEnd - now.prefixLength;
  // The first page is left out here as it is in pageCount, so the two can be compared.
  const size_t oldPages = 1 + now.morePages.size();
  const std::string firstPage = buildOggPage(now.firstPage);
  size_t pageCount = 0;
  const auto build = [&](size_t padding) {
    const std::string comment = buildCommentPacket(info.comment, padding, false);
    const std::string rest = lacePackets({&comment, &now.comment.tail}, now.secondPage, pageCount);
    return rest.empty() ? std::string() : firstPage + rest;
  };
  std::string pages = build(0);
  if (pages.empty() || firstPage.empty()) return fail(path, QStringLiteral("pages cannot be built"));
  if (pages.size() < b) {
    // About one lacing byte comes with every 255 bytes of padding; a few corrections settle it.
    std::int64_t padding = static_cast<std::int64_t>(b - pages.size());
    // Example with a 100-byte comment packet and 700 bytes to fill: 700 - 2 = 698 bytes of padding
    // need 3 more lacing bytes, 1 too many in total, and the next try with 697 fits. If four tries
    // do not hit the size, the last build goes through the copy.
    padding -= padding / 256;
    for (int tries = 0; tries < 4; ++tries) {
      pages = build(static_cast<size_t>(padding));
      if (pages.size() == b || pages.empty()) break;
      padding = std::max<std::int64_t>(0, padding + static_cast<std::int64_t>(b) - static_cast<std::int64_t>(pages.size()));
    }
  } else if (pages.size() > b) {
    // The file has to be copied anyway, so some padding is added for later small edits to grow
    // into.
    pages = build(64);
  }
  if (pages.empty()) return fail(path, QStringLiteral("pages cannot be built"));

  const std::string native = nativePath(path);
  // Equal size is not enough: with another page count the page numbers behind the headers would no
  // longer follow on.
  if (pages.size() == b && pageCount == oldPages) {
    if (!tnv::platform::writeInPlace(native, pages.data(), pages.size(), now.prefixLength))
      return fail(path, systemError());
    return true;
  }
  tnv::platform::FileReplacement copy(native);
  if (!copy.ok()) return fail(path, systemError());
  const std::int64_t delta = static_cast<std::int64_t>(pageCount) - static_cast<std::int64_t>(oldPages);
  const bool copied =
      copy.copyFrom(in.descriptor(), 0, now.prefixLength, 10485760) && copy.write(pages.data(), pages.size()) &&
      (delta == 0 ? copy.copyFrom(in.descriptor(), now.headerEnd, in.length() - now.headerEnd, 10485760)
                  : copyRenumbered(in, now.headerEnd, now.firstPage.serial, delta, copy));
  if (!copied) return fail(path, systemError());
  const struct stat& st = in.facts();
  if (!copy.commit(st.st_mode, st.st_uid, st.st_gid)) return fail(path, systemError());
  return true;
}

// Stops after the comment, so a file whose audio shares a header page can be read although it
// cannot be rewritten.
bool readOggTag(const QString& path, CID3v2Tag& tag) {
  OggVorbisInfo info;
  if (!readOggComment(path, info, true)) return false;
  vorbisCommentToTag(path, info.comment, tag);
  return true;
}

bool writeOggTag(CID3v2Tag& tag) {
  OggVorbisInfo info;
  if (!readOggComment(tag.file, info, false)) return false;
  tagToVorbisComment(info.comment, tag);
  info.path = tag.file;
  if (!rewriteOggComment(info)) return false;
  // Cleared after success alone, so a tag whose write failed still counts as changed.
  tag.changed = false;
  return true;
}

}  // namespace turnova
