/*
 * Reads the comment header of an Ogg Vorbis file into a tag and writes an edited one back through
 * a replacement file. openOggComments walks the pages up to the third header packet and leaves in
 * OggCommentState the parsed comments, the raw first and third packets and the offsets that bound
 * the headers. writeOggComments relies on that state: it opens the source again by its path,
 * copies what lies in front, lays out new header pages and passes on the rest. The replacement is
 * committed only after all of this has succeeded.
 */
#include "library/tags/ogg_comments.h"

#include <ogg/ogg.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "library/tags/byte_source.h"
#include "library/tags/file_facts.h"
#include "library/tags/file_replacement.h"
#include "library/tags/flac_ogg_tags.h"
#include "library/tags/id3_tag.h"
#include "library/tags/vorbis_comments.h"
#include "utils/files.h"

namespace deckcore {

namespace {

// Headers larger than this (a comment packet full of pictures) are not a tag we edit.
constexpr uint64_t kMaxHeaderBytes = uint64_t(64) << 20;
constexpr size_t kReadBlock = 1 << 16;

// Edits the arrays of a vorbis_comment in place, so the list must not outlive the struct it refers
// to. Entries are allocated and freed with the C heap functions because vorbis_comment_clear frees
// them that way later.
class OggCommentList : public VorbisCommentList {
 public:
  explicit OggCommentList(vorbis_comment& vc) : vc_(vc) {}
  size_t count() const override { return static_cast<size_t>(vc_.comments); }
  // The view ends at the stored length or at a null inside the entry, whichever comes first. It
  // goes stale when the entry is replaced or removed.
  std::string_view entry(size_t i) const override {
    const char* e = vc_.user_comments[i];
    return {e, strnlen(e, static_cast<size_t>(vc_.comment_lengths[i]))};
  }
  // `text` must not point into entry i itself, since realloc may free those bytes before they are
  // copied. When memory runs out the old entry stays as it was.
  bool replace(size_t i, std::string_view text) override {
    char* p = static_cast<char*>(std::realloc(vc_.user_comments[i], text.size() + 1));
    if (!p) return false;
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = '\0';
    vc_.user_comments[i] = p;
    vc_.comment_lengths[i] = static_cast<int>(text.size());
    return true;
  }
  bool append(std::string_view text) override {
    vorbis_comment_add(&vc_, std::string(text).c_str());
    return true;
  }
  // `i` must be below the count, or `after` wraps round. Both arrays close the gap in step so that
  // texts and lengths still match: removing entry 1 of 5 moves 3 of each.
  void remove(size_t i) override {
    std::free(vc_.user_comments[i]);
    const size_t after = static_cast<size_t>(vc_.comments) - i - 1;
    std::memmove(vc_.user_comments + i, vc_.user_comments + i + 1, after * sizeof(char*));
    std::memmove(vc_.comment_lengths + i, vc_.comment_lengths + i + 1, after * sizeof(int));
    --vc_.comments;
    vc_.user_comments[vc_.comments] = nullptr;  // libvorbis keeps the array terminated
  }

 private:
  vorbis_comment& vc_;
};

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};

// A page returned by the sync layer points into its buffer, so it has to be used up before the
// next feed, which may move that buffer.
struct Sync {
  Sync() { ogg_sync_init(&state); }
  ~Sync() { ogg_sync_clear(&state); }
  // Feeds the next block of the file; false at its end or on an error.
  bool feed(FILE* f) {
    char* buffer = ogg_sync_buffer(&state, kReadBlock);
    const size_t n = buffer ? std::fread(buffer, 1, kReadBlock, f) : 0;
    ogg_sync_wrote(&state, static_cast<long>(n));
    return n > 0;
  }
  ogg_sync_state state;
};

struct Stream {
  explicit Stream(long serial) { ogg_stream_init(&state, static_cast<int>(serial)); }
  ~Stream() { ogg_stream_clear(&state); }
  ogg_stream_state state;
};

// Copies the packet, whose bytes otherwise belong to the library and do not outlast its next
// calls.
std::string packetBytes(const ogg_packet& p) { return {reinterpret_cast<const char*>(p.packet), static_cast<size_t>(p.bytes)}; }

bool writePage(int fd, const ogg_page& page) {
  return writeAllToDescriptor(fd, reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len)) &&
         writeAllToDescriptor(fd, reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
}

// Flushes what the stream holds onto pages of their own; the number of pages, -1 on an error.
int flushPages(ogg_stream_state& os, int fd) {
  int pages = 0;
  ogg_page page;
  // Flushing gives out a page even when it is not full; a long comment packet takes several
  // rounds.
  while (ogg_stream_flush(&os, &page) != 0) {
    if (!writePage(fd, page)) return -1;
    ++pages;
  }
  return pages;
}

// Overwrites four bytes that must already exist in `s`, lowest first: 0x01020304 becomes 04 03 02
// 01.
void putLE32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// libvorbis writes its own vendor string into a comment packet; the file's is put back.
std::string commentPacket(const vorbis_comment& vc) {
  ogg_packet built;
  if (vorbis_commentheader_out(const_cast<vorbis_comment*>(&vc), &built) != 0) return {};
  std::string p = packetBytes(built);
  ogg_packet_clear(&built);
  // A type byte, the six letters "vorbis" and a four-byte vendor length make 11, so the length
  // stands at 7 and the vendor text at 11. An empty result tells the caller of failure.
  if (p.size() < 11) return {};
  const uint64_t builtVendor = le32(p, 7);
  if (11 + builtVendor > p.size()) return {};
  const std::string vendor = vc.vendor ? vc.vendor : "";
  // The four nulls hold the place of the length written next. With a built vendor of 40 bytes and
  // a file vendor of 10, the tail is taken from byte 51 and the length becomes 10.
  std::string out = p.substr(0, 7) + std::string(4, '\0') + vendor + p.substr(static_cast<size_t>(11 + builtVendor));
  putLE32(out, 7, static_cast<uint32_t>(vendor.size()));
  return out;
}

// Copies the bytes from `from` up to but not including `to`; an empty range succeeds, and a file
// that ends before `to` fails.
bool copyRange(FILE* in, int fd, uint64_t from, uint64_t to) {
  if (fseeko(in, static_cast<off_t>(from), SEEK_SET) != 0) return false;
  std::string block(kReadBlock, '\0');
  while (from < to) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kReadBlock, to - from));
    const size_t n = std::fread(block.data(), 1, want, in);
    if (n == 0 || !writeAllToDescriptor(fd, block.data(), n)) return false;
    from += n;
  }
  return true;
}

// The file is replaced, not opened for writing, so its own write bits would stop nothing unless
// looked at here. A file that cannot be examined counts as read-only.
bool markedReadOnly(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

// Both structs are set up at once so that the destructor can clear them even when parsing stopped
// early.
OggCommentState::OggCommentState() {
  vorbis_info_init(&info);
  vorbis_comment_init(&comments);
}

OggCommentState::~OggCommentState() {
  vorbis_comment_clear(&comments);
  vorbis_info_clear(&info);
}

bool openOggComments(const std::string& path, int64_t* size, OggCommentState& state) {
  std::unique_ptr<FILE, FileCloser> f(openFile(path, "rb", size));
  if (!f) return false;
  state.path = path;
  Sync sync;
  std::unique_ptr<Stream> stream;
  uint64_t offset = 0;
  int packets = 0;
  bool clean = true;
  while (packets < 3) {
    ogg_page page;
    // The result is a page's length, minus the number of bytes skipped, or 0 when more data is
    // needed. Adding up both kinds keeps `offset` at the true file position.
    const long n = ogg_sync_pageseek(&sync.state, &page);
    if (n == 0) {
      if (offset > kMaxHeaderBytes || !sync.feed(f.get())) return false;
      continue;
    }
    if (n < 0) {  // bytes that are no page
      offset += static_cast<uint64_t>(-n);
      // Stray bytes in front of the first page are kept with the prefix, but among the headers
      // they would be lost in a rewrite.
      if (stream) clean = false;
      continue;
    }
    if (!stream) {
      if (!ogg_page_bos(&page)) return false;
      state.serial = ogg_page_serialno(&page);
      state.firstPage = offset;
      stream = std::make_unique<Stream>(state.serial);
    }
    offset += static_cast<uint64_t>(n);
    if (ogg_page_serialno(&page) != state.serial) {
      clean = false;  // another stream's page among the headers
      continue;
    }
    ++state.headerPages;
    if (ogg_stream_pagein(&stream->state, &page) != 0) return false;
    ogg_packet packet;
    // 0 means the packet goes on in the next page; a negative result means a gap in the data, and
    // headers with a gap cannot be parsed.
    for (int r; (r = ogg_stream_packetout(&stream->state, &packet)) != 0;) {
      if (r < 0) return false;
      if (packets == 3) {  // audio sharing the last header page
        clean = false;
        break;
      }
      if (vorbis_synthesis_headerin(&state.info, &state.comments, &packet) < 0) return false;
      // The comment packet is not kept, because commentPacket builds it anew.
      if (packets == 0) state.idPacket = packetBytes(packet);
      if (packets == 2) state.setupPacket = packetBytes(packet);
      ++packets;
    }
    if (packets == 3) {
      // Byte 26 counts the segments and their lengths start at 27, so with 3 segments the last is
      // byte 29. A last length of 255 means a packet runs on into the next page, and audio would
      // then begin inside the header pages.
      const int segments = page.header[26];
      if (segments == 0 || page.header[27 + segments - 1] == 255) clean = false;
    }
  }
  state.bodyOffset = offset;
  // Unsuitable headers still count as a successful open: such a file can be read, and only
  // writeOggComments refuses it.
  state.rewritable = clean;
  return true;
}

bool writeOggComments(const OggCommentState& state, int outFd) {
  if (!state.rewritable) return false;
  std::unique_ptr<FILE, FileCloser> in(openFile(state.path, "rb"));
  if (!in || !copyRange(in.get(), outFd, 0, state.firstPage)) return false;

  const std::string comment = commentPacket(state.comments);
  if (comment.empty()) return false;
  Stream out(state.serial);
  // The const_cast holds because ogg_stream_packetin copies the bytes and leaves the source alone.
  const auto put = [&](const std::string& bytes, long number) {
    ogg_packet p{};
    p.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
    p.bytes = static_cast<long>(bytes.size());
    p.b_o_s = number == 0;
    p.packetno = number;
    return ogg_stream_packetin(&out.state, &p) == 0;
  };
  if (!put(state.idPacket, 0)) return false;
  // Flushed alone because Ogg Vorbis wants the first packet on a page of its own. The second flush
  // likewise ends the header pages, so that audio starts on a fresh one.
  const int idPages = flushPages(out.state, outFd);
  if (idPages < 0 || !put(comment, 1) || !put(state.setupPacket, 2)) return false;
  const int restPages = flushPages(out.state, outFd);
  if (restPages < 0) return false;
  // If the headers took 2 pages and now take 4, the shift is 2 and the page numbered 2 becomes 4.
  const long shift = long(idPages + restPages) - state.headerPages;

  if (fseeko(in.get(), static_cast<off_t>(state.bodyOffset), SEEK_SET) != 0) return false;
  Sync sync;
  uint64_t consumed = state.bodyOffset;
  std::string header;
  for (;;) {
    ogg_page page;
    const long n = ogg_sync_pageseek(&sync.state, &page);
    if (n == 0) {
      // feed answers false at the end and on a read error alike; ferror below tells them apart, so
      // that a failed read does not pass for a shorter file.
      if (!sync.feed(in.get())) break;
      continue;
    }
    consumed += static_cast<uint64_t>(n < 0 ? -n : n);
    if (n < 0) continue;  // bytes between pages belong to no stream
    if (ogg_page_serialno(&page) == state.serial && shift != 0) {
      // The header is changed in a copy. Bytes 18 to 21 hold the page number, and the checksum
      // covers them, so it is set again afterwards.
      header.assign(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
      putLE32(header, 18, static_cast<uint32_t>(ogg_page_pageno(&page) + shift));
      page.header = reinterpret_cast<unsigned char*>(header.data());
      ogg_page_checksum_set(&page);
    }
    if (!writePage(outFd, page)) return false;
  }
  // A last page cut short keeps its bytes: nothing of the file is dropped.
  if (std::ferror(in.get())) return false;
  struct stat st{};
  if (::fstat(fileno(in.get()), &st) != 0) return false;
  // `consumed` stops at the last complete page, so the range is empty unless the file ends in a
  // partial one.
  return copyRange(in.get(), outFd, consumed, static_cast<uint64_t>(st.st_size));
}

bool readOggFileTag(CID3v2Tag& tag, const std::string& path) {
  tag.path = path;
  OggCommentState state;
  int64_t size = 0;
  if (!openOggComments(path, &size, state)) return false;
  tag.fileSize = static_cast<int64_t>(size);
  applyVorbisComments(OggCommentList(state.comments), tag, true);
  // Comes last, since taking over the file's own comments is not an edit.
  tag.changed = false;
  return true;
}

bool writeOggFileTag(CID3v2Tag& tag, const std::string& path) {
  if (markedReadOnly(path)) return false;
  OggCommentState state;
  if (!openOggComments(path, nullptr, state)) return false;
  OggCommentList list(state.comments);
  fillVorbisComments(tag, list);
  struct stat st{};
  // Mode and owner are taken from the old file before it is replaced, for commit to pass on.
  if (::stat(path.c_str(), &st) != 0) return false;
  FileReplacement copy(path);
  if (!copy.ok() || !writeOggComments(state, copy.descriptor())) return false;
  return copy.commit(st.st_mode, st.st_uid, st.st_gid);
}

}  // namespace deckcore
