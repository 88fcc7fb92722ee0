#include "FfmpegInput.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace deckcore {

namespace {
constexpr int kIoBufferSize = 65536;
}

FfmpegInput::~FfmpegInput() {
  avformat_close_input(&format_);
  if (io_) {
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
}

bool FfmpegInput::open(const std::string& path) {
  // Damaged files are common and FFmpeg's decoders complain once per broken frame (dozens a
  // scan): the engine reports a file it cannot use in its own words, FFmpeg says nothing.
  static const bool quiet = [] {
    av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)quiet;
  if (format_ || !file_.open(path)) return false;
  auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
  if (!ioBuffer) return false;
  io_ = avio_alloc_context(ioBuffer, kIoBufferSize, 0 /* read only */, this, &readIo, nullptr, &seekIo);
  if (!io_) {
    av_free(ioBuffer);
    return false;
  }
  format_ = avformat_alloc_context();
  if (!format_) return false;
  format_->pb = io_;
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  // On failure avformat_open_input frees the context and nulls format_.
  return avformat_open_input(&format_, path.c_str(), nullptr, nullptr) >= 0;
}

int FfmpegInput::readIo(void* opaque, uint8_t* buf, int size) {
  auto* self = static_cast<FfmpegInput*>(opaque);
  const size_t n = self->file_.readSome(buf, size_t(size));
  return n == 0 ? AVERROR_EOF : int(n);
}

int64_t FfmpegInput::seekIo(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<FfmpegInput*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return int64_t(self->file_.size());
  if (whence == SEEK_CUR) offset += int64_t(self->file_.position());
  else if (whence == SEEK_END) offset += int64_t(self->file_.size());
  else if (whence != SEEK_SET) return -1;
  if (offset < 0 || !self->file_.seekTo(uint64_t(offset))) return -1;
  return offset;
}

}  // namespace deckcore
