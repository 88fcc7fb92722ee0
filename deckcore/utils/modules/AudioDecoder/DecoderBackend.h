#pragma once
// One back end of AudioDecoder. A back end object is open from a successful open() until it
// is destroyed; its destructor releases everything it holds (file, library handles, tables),
// so a failed open and a close both come down to destroying it.
#include <cstdint>
#include <memory>
#include <string>

#include "AudioDecoder.h"

namespace deckcore {

class DecoderBackend {
 public:
  virtual ~DecoderBackend() = default;
  virtual DecoderKind kind() const = 0;
  // 0 or a negative code; on success info describes the stream.
  virtual int32_t open(const std::string& path, bool exactLength, int32_t cdTrack,
                       AudioDecoder::StreamInfo& info) = 0;
  // Bytes written, 0 or negative when nothing was delivered. buffer holds at least
  // max(maxBytes, AudioDecoder::kMaxReadBytes) bytes.
  virtual int32_t read(int32_t maxBytes, uint8_t* buffer) = 0;
  virtual void seek(uint32_t frame) = 0;
};

std::unique_ptr<DecoderBackend> makeWavBackend();
std::unique_ptr<DecoderBackend> makeAiffBackend();
std::unique_ptr<DecoderBackend> makeApeBackend();
std::unique_ptr<DecoderBackend> makeCdTrackBackend();
std::unique_ptr<DecoderBackend> makeFlacBackend();
std::unique_ptr<DecoderBackend> makeMp3Backend();
std::unique_ptr<DecoderBackend> makeOggBackend();
std::unique_ptr<DecoderBackend> makeFfmpegBackend();

}  // namespace deckcore
