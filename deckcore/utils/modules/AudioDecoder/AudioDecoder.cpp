/*
 * Opens an audio file through the back end its extension suggests, with fallbacks, and passes
 * reads and seeks on to it. open closes what was open, then tries candidates through openWith,
 * which takes over a back end and its stream facts only on success. read and seek go straight to
 * that back end, while readPair draws on read through a sample buffer of its own.
 */
#include "AudioDecoder.h"

#include <algorithm>
#include <cstring>

#include "DecoderBackend.h"
#include "utils/text.h"

namespace deckcore {

std::atomic<int32_t> liveDecoderCount{0};
std::atomic<int32_t> openCdTrackCount{0};

namespace {

// The last four bytes, lower-cased; empty for shorter paths.
std::string extensionOf(const std::string& path) {
  if (path.size() < 4) return {};
  // Always four characters, so a longer extension loses its dot: "a.flac" gives "flac" and "a.wav"
  // gives ".wav".
  return toLower(std::string_view(path).substr(path.size() - 4));
}

std::unique_ptr<DecoderBackend> backendForExtension(const std::string& ext) {
  if (ext == ".mp3") return makeMp3Backend();
  if (ext == ".ogg") return makeOggBackend();
  if (ext == ".wav" || ext == "wave") return makeWavBackend();
  if (ext == ".aif" || ext == "aiff") return makeAiffBackend();
  if (ext == "flac") return makeFlacBackend();
  if (ext == ".ape") return makeApeBackend();
  if (ext == ".cda") return makeCdTrackBackend();
  // Null is no error here; it sends open on to the fallbacks.
  return nullptr;
}


}  // namespace

AudioDecoder::AudioDecoder() { liveDecoderCount.fetch_add(1, std::memory_order_relaxed); }

AudioDecoder::~AudioDecoder() {
  close();
  liveDecoderCount.fetch_sub(1, std::memory_order_relaxed);
}

int32_t AudioDecoder::openWith(std::unique_ptr<DecoderBackend> backend, bool exactLength,
                               int32_t cdTrack) {
  StreamInfo info;
  int32_t r = backend->open(path_, exactLength, cdTrack, info);
  // A failed back end is destroyed on return, with kind_ and the stream facts untouched, so open
  // can try the next one.
  if (r < 0) return r;
  // The kind is read before the move, which leaves the parameter null.
  kind_ = backend->kind();
  backend_ = std::move(backend);
  sampleRate_ = info.sampleRate;
  channels_ = info.channels;
  bitsPerSample_ = info.bitsPerSample;
  length_ = info.length;
  fileSize_ = info.fileSize;
  return 0;
}

int32_t AudioDecoder::open(const std::string& path, bool exactLength, int32_t cdTrack) {
  close();
  path_ = path;
  const std::string ext = extensionOf(path);
  // Cue sheets end here, before FFmpeg could be tried on them.
  if (ext == ".cue") return -1;
  if (auto own = backendForExtension(ext)) {
    // An own back end that fails is not final: a file whose content does not match its extension
    // still reaches the fallbacks, and the last attempt's code is what the caller gets.
    int32_t r = openWith(std::move(own), exactLength, cdTrack);
    if (r >= 0) return r;
  }
  // The general fallback: a track of the CD (or image) the path names when cdTrack asks for
  // one, then FFmpeg, which decodes every other format.
  if (cdTrack >= 1) {
    int32_t r = openWith(makeCdTrackBackend(), exactLength, cdTrack);
    if (r >= 0) return r;
  }
  return openWith(makeFfmpegBackend(), exactLength, cdTrack);
}

int32_t AudioDecoder::read(int32_t maxBytes, void* buffer) {
  if (!backend_ || !buffer) return -1;
  return backend_->read(maxBytes, static_cast<uint8_t*>(buffer));
}

void AudioDecoder::seek(uint32_t frame) {
  if (backend_) backend_->seek(frame);
}

void AudioDecoder::close() {
  backend_.reset();
  kind_ = kDecoderNone;
}

// Samples are gathered in got first, so left and right change only when both exist; a lone last
// sample is dropped. The refill sits inside the loop, which lets one pair span two reads.
bool AudioDecoder::readPair(int16_t& left, int16_t& right) {
  if (pairBuffer_.empty()) pairBuffer_.assign(kMaxReadBytes / 2, 0);
  int16_t got[2];
  for (int16_t& sample : got) {
    if (pairIndex_ >= pairFill_) {
      // The buffer has 6144 samples, or 12288 bytes, because a back end may deliver more than the
      // 4096 asked for.
      int32_t n = read(4096, pairBuffer_.data());
      if (n <= 0) return false;
      pairFill_ = n / 2;
      pairIndex_ = 0;
      // A read of one byte holds no whole sample.
      if (pairFill_ == 0) return false;
    }
    sample = pairBuffer_[size_t(pairIndex_++)];
  }
  left = got[0];
  right = got[1];
  return true;
}

}  // namespace deckcore
