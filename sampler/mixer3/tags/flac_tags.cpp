/*
 * Reads and rewrites the Vorbis comment of a FLAC file by stepping through its metadata blocks.
 * readFlacTag and writeFlacTag work on a CID3v2Tag and hand a FlacCommentInfo to the two functions
 * that touch the file, which both find the block through walkFlacBlocks. A write reads the file's
 * comment again, merges the tag into it and builds a copy from the bytes before the block, the new
 * block and the bytes behind it. The copy takes the file's place at the commit, after the pieces
 * were written.
 */
#include "tags/flac_tags.h"

#include <QFileInfo>

#include <optional>

#include "platform/system/file_replacement.h"
#include "shell/log.h"
#include "tags/tag_file_io.h"
#include "tags/tag_files.h"

namespace turnova {

namespace {

constexpr std::uint32_t kMaxBlockLength = 0xFFFFFF;
constexpr int kVorbisCommentBlock = 4;

struct FlacBlock {
  std::uint64_t offset = 0;  // of its header
  std::uint8_t header = 0;   // last-block flag and type as read
  std::uint32_t length = 0;  // of its data
  int type() const { return header & 0x7F; }
  bool last() const { return (header & 0x80) != 0; }
  // The header takes 4 bytes: a block at offset 4 with 34 data bytes ends at 42, where the next
  // header starts.
  std::uint64_t end() const { return offset + 4 + length; }
};

// Walks the metadata blocks behind "fLaC" until one answers true or the last block was seen;
// false when the marker is missing or a header cannot be read.
template <typename Visit>
bool walkFlacBlocks(const TagFile& f, Visit visit) {
  std::string bytes;
  if (!f.readAt(0, 4, bytes) || bytes != "fLaC") return false;
  FlacBlock block;
  block.offset = 4;
  // A file that ends without a block flagged as last also leaves the loop and counts as walked.
  while (block.offset + 4 <= f.length()) {
    if (!f.readAt(block.offset, 4, bytes) || bytes.size() != 4) return false;
    block.header = static_cast<std::uint8_t>(bytes[0]);
    // The length is big-endian: the bytes 00 01 2C give 300.
    block.length = (std::uint32_t(std::uint8_t(bytes[1])) << 16) | (std::uint32_t(std::uint8_t(bytes[2])) << 8) |
                   std::uint8_t(bytes[3]);
    if (visit(block) || block.last()) return true;
    block.offset = block.end();
  }
  return true;
}

}  // namespace

bool flac_readtag(const QString& path, FlacCommentInfo& info) {
  if (!pathEndsWithCI(path, "flac") || !QFileInfo(path).isFile()) return false;
  TagFile f(path);
  if (!f.ok()) {
    writeLog(QStringLiteral("Error in flac_readtag: (") + path + QStringLiteral(") ") + systemError(), true);
    return false;
  }
  // Kept apart from the walk's own result, which is also true when the blocks ran out without a
  // comment.
  bool found = false;
  walkFlacBlocks(f, [&](const FlacBlock& block) {
    // Answering false continues the walk; a block that claims to pass the file's end is skipped
    // before its data is read.
    if (block.type() != kVorbisCommentBlock || block.end() > f.length()) return false;
    std::string data;
    if (!f.readAt(block.offset + 4, block.length, data)) return false;
    found = parseCommentHeader(data, info.comment, true, true);
    return found;
  });
  if (found) info.path = path;
  return found;
}

bool flac_WriteTag(FlacCommentInfo& info) {
  const QString& path = info.path;
  const auto fail = [&](const QString& why) {
    writeLog(QStringLiteral("Error in flac_WriteTag: ") + why + QStringLiteral(" (") + path + u')', true);
    return false;
  };
  if (!pathEndsWithCI(path, "flac") || !QFileInfo(path).isFile()) return false;
  TagFile in(path);
  if (!in.ok()) return fail(systemError());
  std::optional<FlacBlock> comment;
  const bool marked = walkFlacBlocks(in, [&](const FlacBlock& block) {
    if (block.type() != kVorbisCommentBlock) return false;
    comment = block;
    return true;
  });
  if (!marked || !comment) return false;
  if (comment->end() > in.length()) return fail(QStringLiteral("the comment block runs past the end of the file"));

  const std::string data = buildCommentPacket(info.comment, 0, true);
  // Compared at full size, before the cast below could cut the value to 32 bits.
  if (data.size() > kMaxBlockLength) return fail(QStringLiteral("the comment is longer than a block can hold"));
  const auto n = static_cast<std::uint32_t>(data.size());
  // The type byte is reused as read, so a block that was the last one keeps its last-block flag.
  std::string header(1, static_cast<char>(comment->header));
  header += static_cast<char>(n >> 16);
  header += static_cast<char>((n >> 8) & 255);
  header += static_cast<char>(n & 255);

  tnv::platform::FileReplacement copy(nativePath(path));
  if (!copy.ok() || !copy.copyFrom(in.descriptor(), 0, comment->offset, 10485760) ||
      !copy.write(header.data(), header.size()) || !copy.write(data.data(), data.size()) ||
      !copy.copyFrom(in.descriptor(), comment->end(), in.length() - comment->end(), 10485760))
    return fail(systemError());
  // The copy takes over the permissions, owner and group of the file it replaces.
  const struct stat& st = in.facts();
  if (!copy.commit(st.st_mode, st.st_uid, st.st_gid)) return fail(systemError());
  return true;
}

bool readFlacTag(const QString& path, CID3v2Tag& tag) {
  FlacCommentInfo info;
  // The result is not checked: success is judged below by the title or artist that reached the
  // tag.
  flac_readtag(path, info);
  vorbisCommentToTag(path, info.comment, tag);
  return !tag.getFrameID3v2("TIT2").empty() || !tag.getFrameID3v2("TPE1").empty();
}

bool writeFlacTag(CID3v2Tag& tag) {
  FlacCommentInfo info;
  // Starting from the file's present comment keeps fields the tag does not carry, such as
  // ENCODEDBY in the tests.
  if (!flac_readtag(tag.file, info)) return false;
  tagToVorbisComment(info.comment, tag);
  info.path = tag.file;
  if (!flac_WriteTag(info)) return false;
  // Cleared only after the write succeeded, so a failed one leaves the mark as it was.
  tag.changed = false;
  return true;
}

}  // namespace turnova
