// FLAC tags through libFLAC's metadata chain: the comment block is edited in place inside the
// chain, and the chain goes back into the file over its padding where libFLAC can make it fit,
// else through a complete copy beside the file that replaces it only once written. The write
// over the padding is taken from libFLAC into memory first and made as one checked in-place
// write (file_replacement.h), so a write killed half way is finished, never left half done.
#include <FLAC/metadata.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "library/tags/file_replacement.h"
#include "library/tags/flac_ogg_tags.h"
#include "library/tags/id3_tag.h"
#include "library/tags/vorbis_comments.h"
#include "utils/files.h"
#include "utils/numbers.h"

namespace deckcore {

namespace {

// Lets the shared Vorbis comment code read and edit a libFLAC comment block. It does not own the
// block, which must outlive it: the chain owns it, or writeFlacFileTag does until a new block is
// inserted.
class FlacCommentList : public VorbisCommentList {
 public:
  explicit FlacCommentList(FLAC__StreamMetadata* block) : block_(block) {}
  size_t count() const override { return block_->data.vorbis_comment.num_comments; }
  // The view points into the block's own memory and ends with the entry, so it must not be used
  // after that entry is replaced or removed.
  std::string_view entry(size_t i) const override {
    const auto& e = block_->data.vorbis_comment.comments[i];
    return {reinterpret_cast<const char*>(e.entry), e.length};
  }
  bool replace(size_t i, std::string_view text) override {
    return FLAC__metadata_object_vorbiscomment_set_comment(block_, static_cast<unsigned>(i), toEntry(text), true);
  }
  bool append(std::string_view text) override {
    return FLAC__metadata_object_vorbiscomment_append_comment(block_, toEntry(text), true);
  }
  void remove(size_t i) override { FLAC__metadata_object_vorbiscomment_delete_comment(block_, static_cast<unsigned>(i)); }

 private:
  // libFLAC copies the bytes (copy = true), so the entry may point into the caller's text.
  static FLAC__StreamMetadata_VorbisComment_Entry toEntry(std::string_view text) {
    FLAC__StreamMetadata_VorbisComment_Entry e;
    e.length = static_cast<FLAC__uint32>(text.size());
    e.entry = reinterpret_cast<FLAC__byte*>(const_cast<char*>(text.data()));
    return e;
  }
  FLAC__StreamMetadata* block_;
};

// These callbacks give libFLAC a stdio file as its handle; the handle must be a FILE pointer,
// unlike the one of the rewrite callbacks below.
size_t ioRead(void* ptr, size_t size, size_t count, FLAC__IOHandle h) { return std::fread(ptr, size, count, static_cast<FILE*>(h)); }
size_t ioWrite(const void* ptr, size_t size, size_t count, FLAC__IOHandle h) {
  return std::fwrite(ptr, size, count, static_cast<FILE*>(h));
}
int ioSeek(FLAC__IOHandle h, FLAC__int64 offset, int whence) { return fseeko(static_cast<FILE*>(h), offset, whence); }
FLAC__int64 ioTell(FLAC__IOHandle h) { return ftello(static_cast<FILE*>(h)); }
int ioEof(FLAC__IOHandle h) { return std::feof(static_cast<FILE*>(h)); }
int ioClose(FLAC__IOHandle h) { return std::fclose(static_cast<FILE*>(h)); }

const FLAC__IOCallbacks kCallbacks = {ioRead, ioWrite, ioSeek, ioTell, ioEof, ioClose};

// Takes libFLAC's in-place rewrite of the metadata (a seek to its start, then the blocks
// written one after another) as one run of bytes at one offset.
struct MetadataRewrite {
  // Where the next write would land; seeks and writes both move it.
  int64_t position = 0;
  // Offset of the first write, or -1 while nothing has been written.
  int64_t start = -1;
  std::string bytes;
  // Turns false for good once a write lands anywhere but right behind the bytes held.
  bool contiguous = true;
};
// The collector holds no file contents to give back, so a read gets nothing.
size_t rewriteRead(void*, size_t, size_t, FLAC__IOHandle) { return 0; }
size_t rewriteWrite(const void* ptr, size_t size, size_t count, FLAC__IOHandle h) {
  auto& r = *static_cast<MetadataRewrite*>(h);
  if (r.start < 0) r.start = r.position;
  // With a start of 4 and 38 bytes held, the next write has to land at 42. A gap or a step back
  // could not be stored as one run, and writeFlacFileTag then gives up.
  if (r.position != r.start + static_cast<int64_t>(r.bytes.size())) r.contiguous = false;
  r.bytes.append(static_cast<const char*>(ptr), size * count);
  r.position += static_cast<int64_t>(size * count);
  return count;
}
int rewriteSeek(FLAC__IOHandle h, FLAC__int64 offset, int whence) {
  auto& r = *static_cast<MetadataRewrite*>(h);
  // A seek from the end is refused, since the collector does not know the file's length.
  if (whence == SEEK_SET) r.position = offset;
  else if (whence == SEEK_CUR) r.position += offset;
  else return -1;
  return 0;
}
FLAC__int64 rewriteTell(FLAC__IOHandle h) { return static_cast<MetadataRewrite*>(h)->position; }
int rewriteEof(FLAC__IOHandle) { return 0; }
int rewriteClose(FLAC__IOHandle) { return 0; }

const FLAC__IOCallbacks kRewriteCallbacks = {rewriteRead, rewriteWrite, rewriteSeek, rewriteTell, rewriteEof, rewriteClose};

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

struct ChainDeleter {
  void operator()(FLAC__Metadata_Chain* c) const { FLAC__metadata_chain_delete(c); }
};
using Chain = std::unique_ptr<FLAC__Metadata_Chain, ChainDeleter>;

struct IteratorDeleter {
  void operator()(FLAC__Metadata_Iterator* i) const { FLAC__metadata_iterator_delete(i); }
};
using Iterator = std::unique_ptr<FLAC__Metadata_Iterator, IteratorDeleter>;

// Null stands for a failed allocation as well as for a file libFLAC cannot parse. The file stays
// the caller's to close.
Chain readChain(FILE* f) {
  Chain chain(FLAC__metadata_chain_new());
  if (!chain || !FLAC__metadata_chain_read_with_callbacks(chain.get(), f, kCallbacks)) return nullptr;
  return chain;
}

// Builds the content of an APIC frame from a FLAC picture block, whose type number goes over
// unchanged. Null strings become empty ones, as a string_view must not be made from null.
std::string pictureApic(const FLAC__StreamMetadata_Picture& p) {
  const std::string_view mime = p.mime_type ? p.mime_type : "";
  const std::string_view description = p.description ? reinterpret_cast<const char*>(p.description) : "";
  return apicData(mime, static_cast<uint8_t>(p.type), description,
                  std::string_view(reinterpret_cast<const char*>(p.data), p.data_length));
}

// Rewrites the whole file through a copy beside it; the original stays unless all went well.
bool writeThroughCopy(FLAC__Metadata_Chain* chain, File& original, const std::string& path) {
  // Mode and owner are taken from the original while it is still open, and commit gets them for
  // the copy.
  struct stat st{};
  if (::fstat(fileno(original.get()), &st) != 0) return false;
  FileReplacement copy(path);
  if (!copy.ok()) return false;
  // The stream gets a duplicate, so that closing it flushes and closes only that one and the
  // descriptor of the copy stays open for commit.
  const int fd = ::dup(copy.descriptor());
  FILE* out = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!out) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  bool ok = FLAC__metadata_chain_write_with_callbacks_and_tempfile(chain, true, original.get(), kCallbacks, out, kCallbacks);
  // The calls stand before "&& ok" so that both run even after a failure: the stream must be
  // closed anyway, and a full disk may show only when buffered bytes are flushed.
  ok = std::fflush(out) == 0 && ok;
  ok = std::fclose(out) == 0 && ok;
  if (!ok) return false;
  original.reset();
  return copy.commit(st.st_mode, st.st_uid, st.st_gid);
}

}  // namespace

// Walks the metadata blocks and turns the stream info into TLEN, the comments into frames and a
// picture into APIC. False means that the file could not be opened or parsed; the path is set even
// then.
bool readFlacFileTag(CID3v2Tag& tag, const std::string& path) {
  tag.path = path;
  int64_t size = 0;
  File f(openFile(path, "rb", &size));
  if (!f) return false;
  tag.fileSize = static_cast<int64_t>(size);
  Chain chain = readChain(f.get());
  if (!chain) return false;
  Iterator it(FLAC__metadata_iterator_new());
  if (!it) return false;
  FLAC__metadata_iterator_init(it.get(), chain.get());
  do {
    const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
    if (block->type == FLAC__METADATA_TYPE_STREAMINFO) {
      const auto& info = block->data.stream_info;
      // A rate of zero would divide by zero. Otherwise 1323000 samples at 44100 Hz give 1323000 *
      // 1000 / 44100 = 30000 ms.
      if (info.sample_rate != 0) {
        const uint64_t ms = info.total_samples * 1000u / info.sample_rate;
        tag.setFrame("TLEN", int64ToString(static_cast<int64_t>(ms)), 3);
      }
    } else if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
      applyVorbisComments(FlacCommentList(const_cast<FLAC__StreamMetadata*>(block)), tag, false);
    } else if (block->type == FLAC__METADATA_TYPE_PICTURE) {
      tag.setFrame("APIC", pictureApic(block->data.picture), 0);
    }
  } while (FLAC__metadata_iterator_next(it.get()));
  // Cleared last, after the frames are set, as what was just read from the file is no edit to be
  // saved.
  tag.changed = false;
  return true;
}

// Puts the tag's values into the comment blocks of the chain, in memory, and then picks one of two
// ways to write it. Until the final write the file on disk is untouched, so the early returns
// leave it as it was.
bool writeFlacFileTag(CID3v2Tag& tag, const std::string& path) {
  tag.path = path;
  // A file marked read-only stays as it is, even for a user whom the system would let write it.
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  File f(openFile(path, "rb+"));
  if (!f) return false;
  Chain chain = readChain(f.get());
  if (!chain) return false;
  Iterator it(FLAC__metadata_iterator_new());
  if (!it) return false;
  FLAC__metadata_iterator_init(it.get(), chain.get());
  bool hadComments = false;
  do {
    FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
    if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
      FlacCommentList list(block);
      fillVorbisComments(tag, list);
      hadComments = true;
    }
  } while (FLAC__metadata_iterator_next(it.get()));
  if (!hadComments) {
    // The block belongs to this function until the chain accepts it; after that the chain frees
    // it.
    FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (!block) return false;
    FlacCommentList list(block);
    fillVorbisComments(tag, list);
    // The loop above ended on the last block, so the new one lands at the very end, perhaps behind
    // the padding. Sorting moves the padding last and merges it, where libFLAC can shrink it to
    // make room.
    if (FLAC__metadata_iterator_insert_block_after(it.get(), block)) {
      FLAC__metadata_chain_sort_padding(chain.get());
    } else {
      FLAC__metadata_object_delete(block);
    }
  }
  // Sorting the padding makes libFLAC iterators on the chain invalid, so this one is dropped
  // before anything else is done.
  it.reset();
  // The padding argument must be the same here and in the write. If the comments grow by 200 bytes
  // and 8192 bytes of padding follow, the padding shrinks to 7992, the audio stays where it is and
  // no copy is needed.
  if (!FLAC__metadata_chain_check_if_tempfile_needed(chain.get(), true)) {
    // Taken from the handle the chain was read through, before it is closed, so that the in-place
    // writer gets the facts of that same file.
    struct stat read{};
    if (::fstat(fileno(f.get()), &read) != 0) return false;
    MetadataRewrite rewrite;
    // This writes to the collector, not to the file. A start still below zero means libFLAC wrote
    // nothing.
    if (!FLAC__metadata_chain_write_with_callbacks(chain.get(), true, &rewrite, kRewriteCallbacks) ||
        !rewrite.contiguous || rewrite.start < 0)
      return false;
    f.reset();
    return writeInPlaceIfUnchanged(path, rewrite.bytes.data(), rewrite.bytes.size(), static_cast<uint64_t>(rewrite.start),
                                   read);
  }
  return writeThroughCopy(chain.get(), f, path);
}

}  // namespace deckcore
