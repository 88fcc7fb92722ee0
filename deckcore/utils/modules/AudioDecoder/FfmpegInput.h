#pragma once
// A file opened for FFmpeg's demuxers through a read-only custom I/O context: nothing FFmpeg
// asks for can open, create or truncate a file for writing. Shared by the decoder's FFmpeg
// back end and the video player.
#include <string>

#include "InputFile.h"

struct AVFormatContext;
struct AVIOContext;

namespace deckcore {

class FfmpegInput {
 public:
  FfmpegInput() = default;
  ~FfmpegInput();
  FfmpegInput(const FfmpegInput&) = delete;
  FfmpegInput& operator=(const FfmpegInput&) = delete;

  // Opens the container; false when the file cannot be read or no demuxer takes it. The path
  // also serves to probe the format by its extension.
  bool open(const std::string& path);
  AVFormatContext* format() const { return format_; }
  uint64_t fileSize() const { return file_.size(); }
  uint32_t fileSize32() const { return file_.size32(); }

 private:
  static int readIo(void* opaque, uint8_t* buf, int size);
  static int64_t seekIo(void* opaque, int64_t offset, int whence);

  InputFile file_;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
};

}  // namespace deckcore
