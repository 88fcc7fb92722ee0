// MP3: own framing of the MPEG audio stream with a seek table of every frame passed, over
// libmpg123 in feed mode, which only turns frames into PCM. The table grows as the deck
// decodes (and by header scanning for seeks ahead), so every seek is sample-exact: it restarts
// the decoder at least 8 frames before the target to restore the bit reservoir, and drops the
// audio before the target.
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "DecoderBackend.h"
#include "InputFile.h"
#include "utils/byte_order.h"

namespace deckcore {
namespace {

constexpr size_t kWindow = 65536;
constexpr int kPrimingFrames = 8;

// One Layer III frame header.
struct FrameHeader {
  int version = 0;  // 1: MPEG-1, 2: MPEG-2, 25: MPEG-2.5
  int rateIndex = 0;
  int bitrate = 0;  // kbit/s; 0 for free format
  int rate = 0;
  int channels = 0;
  int samples = 0;  // per frame
  int length = 0;   // bytes, never below the header and side information
};

bool parseHeader(uint32_t h, FrameHeader& f) {
  if ((h & 0xFFE00000u) != 0xFFE00000u) return false;
  const int layerBits = int(h >> 17 & 3);
  const int rateIndex = int(h >> 10 & 3);
  if (layerBits == 0 || rateIndex == 3 || 4 - layerBits != 3) return false;
  const int bitrateIndex = int(h >> 12 & 15);
  if (bitrateIndex == 15) return false;
  static const int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  static const int kBitrates[2][15] = {
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
  const bool v1 = (h >> 20 & 1) && (h >> 19 & 1);
  f.version = v1 ? 1 : (h >> 20 & 1) ? 2 : 25;
  f.rateIndex = rateIndex;
  f.rate = kRates[v1 ? 0 : f.version == 2 ? 1 : 2][rateIndex];
  f.bitrate = kBitrates[v1 ? 0 : 1][bitrateIndex];
  f.channels = (h >> 6 & 3) == 3 ? 1 : 2;
  f.samples = v1 ? 1152 : 576;
  const int padding = int(h >> 9 & 1);
  f.length = (v1 ? 144000 : 72000) * f.bitrate / f.rate + padding;
  const int sideInfo = v1 ? (f.channels == 1 ? 17 : 32) : (f.channels == 1 ? 9 : 17);
  const int minimum = 4 + ((h >> 16 & 1) ? 0 : 2) + sideInfo;
  if (f.bitrate > 0) f.length = std::max(f.length, minimum);
  return true;
}

class Mp3Backend : public DecoderBackend {
 public:
  ~Mp3Backend() override {
    if (handle_) mpg123_delete(handle_);
  }

  DecoderKind kind() const override { return kDecoderMp3; }

  int32_t open(const std::string& path, bool exactLength, int32_t, AudioDecoder::StreamInfo& info) override {
    if (!file_.open(path) || file_.size() <= 20 || file_.size() < 200) return -1;
    static std::once_flag initOnce;
    std::call_once(initOnce, [] { mpg123_init(); });
    handle_ = mpg123_new(nullptr, nullptr);
    if (!handle_) return -1;
    // Every frame fed gives its samples: the info frame decodes as a silent frame (it is
    // counted in the positions) and nothing is trimmed.
    mpg123_param(handle_, MPG123_FLAGS, MPG123_IGNORE_INFOFRAME | MPG123_QUIET, 0.0);
    if (mpg123_open_feed(handle_) != MPG123_OK) return -1;

    uint8_t head[20];
    if (!file_.readExact(head, 20)) return -1;
    uint64_t audioStart = 0;
    if (std::memcmp(head, "ID3", 3) == 0 && (head[3] == 3 || head[3] == 4))
      audioStart = 10 + (uint64_t(head[6] & 0x7F) << 21 | uint64_t(head[7] & 0x7F) << 14 |
                         uint64_t(head[8] & 0x7F) << 7 | uint64_t(head[9] & 0x7F));
    if (!fillFrom(audioStart) || fill_ <= 460) return -1;

    // The first frame: a Layer III header followed by another one a frame length later.
    size_t i = 0;
    FrameHeader first;
    for (; i < fill_ - 460; ++i) {
      if (!parseHeader(readBe32(&buffer_[i]), first)) continue;
      if (std::memcmp(&buffer_[i + 36], "Xing", 4) == 0) exactLength = true;
      FrameHeader next;
      const size_t after = i + size_t(first.length);
      if (first.bitrate == 0 || (after + 4 <= fill_ && parseHeader(readBe32(&buffer_[after]), next)))
        break;
    }
    if (i >= fill_ - 460 || first.version == 25 || first.bitrate == 0) return -1;
    stream_ = first;
    audioStart += i;
    scanPos_ = i;
    frame_ = first;
    table_.assign(1, Entry{audioStart, 0});
    tableIndex_ = 0;
    info.sampleRate = float(first.rate);
    info.channels = first.channels;
    info.bitsPerSample = 16;
    info.fileSize = file_.size32();

    double length = std::trunc(double(first.samples) *
                               (double(file_.size() - audioStart) * first.rate + 0.5) /
                               (double(first.samples) * 125.0 * first.bitrate));
    if (exactLength) {
      while (nextFrame(false)) {
      }
      length = double(table_.back().firstSample) + first.samples;
      restartAt(0);
    }
    if (length < 1) return -1;
    info.length = uint32_t(std::min(length, 4294967295.0));
    length_ = info.length;
    return 0;
  }

  int32_t read(int32_t, uint8_t* buffer) override {
    if (leftoverSize_ > 0) {
      std::memcpy(buffer, leftover_, leftoverSize_);
      const int32_t n = int32_t(leftoverSize_);
      leftoverSize_ = 0;
      return n;
    }
    const uint8_t* audio;
    size_t bytes;
    if (!decodeFrame(audio, bytes)) return -1;
    std::memcpy(buffer, audio, bytes);
    return int32_t(bytes);
  }

  void seek(uint32_t target) override {
    // Headers only: scan ahead until a frame starts at or after the target, or the file ends.
    while (table_.back().firstSample < target && !scanEnded_) {
      if (tableIndex_ + 1 < table_.size()) restartAt(table_.size() - 1);
      if (!nextFrame(false)) break;
    }
    // k: the first frame starting at or after the target (one past the last when none does).
    size_t k = size_t(std::lower_bound(table_.begin(), table_.end(), target,
                                       [](const Entry& e, uint32_t t) { return e.firstSample < t; }) -
                      table_.begin());
    size_t from = k > kPrimingFrames + 1 ? k - kPrimingFrames - 1 : 0;
    // libmpg123's synthesis filter turns a window of 16 phases, one per 32 samples: starting
    // where a decode from the start would be in phase 0 reproduces its rounding exactly.
    while (from > 0 && table_[from].firstSample % 512 != 0) --from;
    restartAt(from);
    // Decode the priming frames and the frame holding the target; keep from the target on.
    while (outputPosition_ < target) {
      const uint8_t* audio;
      size_t bytes;
      const uint64_t start = outputPosition_;
      if (!decodeFrame(audio, bytes)) return;
      const uint64_t frames = bytes / frameBytes();
      if (start + frames > target) {
        const size_t skip = size_t(target - start) * frameBytes();
        leftoverSize_ = bytes - skip;
        std::memcpy(leftover_, audio + skip, leftoverSize_);
      }
    }
  }

 private:
  struct Entry {
    uint64_t offset;
    uint32_t firstSample;
  };

  size_t frameBytes() const { return size_t(stream_.channels) * 2; }

  // Reads a window of the file starting at offset; false when nothing was there.
  bool fillFrom(uint64_t offset) {
    bufferOffset_ = offset;
    fill_ = file_.seekTo(offset) ? file_.readSome(buffer_, kWindow) : 0;
    return fill_ > 0;
  }

  // Moves the bytes from `keep` on to the front and reads after them.
  bool refill(size_t keep) {
    const size_t kept = fill_ - keep;
    std::memmove(buffer_, buffer_ + keep, kept);
    bufferOffset_ += keep;
    scanPos_ -= keep;
    if (!file_.seekTo(bufferOffset_ + kept)) return false;
    const size_t got = file_.readSome(buffer_ + kept, kWindow - kept);
    fill_ = kept + got;
    return got > 0;
  }

  bool isStreamHeader(size_t at, FrameHeader& f) const {
    return at + 4 <= fill_ && parseHeader(readBe32(&buffer_[at]), f) && f.bitrate > 0 &&
           f.version == stream_.version && f.rateIndex == stream_.rateIndex;
  }

  // Moves to the next frame (or, with resync, finds the frame at or after the scan position)
  // and records it in the table. False at the end of the file.
  bool nextFrame(bool resync) {
    if (!resync) scanPos_ += size_t(frame_.length);
    FrameHeader f;
    for (;;) {
      if (scanPos_ + 4 > fill_) {
        if (scanPos_ > fill_) scanPos_ = fill_;
        if (!refill(scanPos_)) return endOfScan(resync);
        continue;
      }
      if (isStreamHeader(scanPos_, f)) {
        const size_t next = scanPos_ + size_t(f.length);
        FrameHeader g;
        if (next + 4 > fill_ || isStreamHeader(next, g)) break;
      }
      ++scanPos_;
    }
    if (scanPos_ + size_t(f.length) > fill_ && !refill(scanPos_)) return endOfScan(resync);
    if (scanPos_ + size_t(f.length) > fill_) return endOfScan(resync);  // a cut last frame
    if (!resync) {
      const uint32_t first = table_[tableIndex_].firstSample + uint32_t(frame_.samples);
      ++tableIndex_;
      if (tableIndex_ == table_.size()) table_.push_back(Entry{bufferOffset_ + scanPos_, first});
    }
    frame_ = f;
    return true;
  }

  bool endOfScan(bool resync) {
    if (!resync && tableIndex_ + 1 == table_.size()) scanEnded_ = true;
    atEnd_ = true;
    return false;
  }

  // Positions the scanner on table entry e with a fresh decoder.
  void restartAt(size_t e) {
    leftoverSize_ = 0;
    atEnd_ = false;
    tableIndex_ = e;
    scanPos_ = 0;
    if (!fillFrom(table_[e].offset) || !nextFrame(true)) atEnd_ = true;
    mpg123_open_feed(handle_);
    outputPosition_ = table_[e].firstSample;
  }

  // The next decoded frame from libmpg123, feeding it frame by frame. libmpg123 holds back
  // the first frame after a restart until it has seen the next one.
  bool decodeFrame(const uint8_t*& audio, size_t& bytes) {
    for (;;) {
      off_t frameNumber;
      unsigned char* out;
      size_t n;
      const int r = mpg123_decode_frame(handle_, &frameNumber, &out, &n);
      if (r == MPG123_OK && n > 0) {
        audio = out;
        bytes = std::min<size_t>(n, sizeof leftover_);
        outputPosition_ += bytes / frameBytes();
        return true;
      }
      if (r == MPG123_OK || r == MPG123_NEW_FORMAT) continue;
      if (r != MPG123_NEED_MORE || atEnd_) return false;
      if (mpg123_feed(handle_, buffer_ + scanPos_, size_t(frame_.length)) != MPG123_OK) return false;
      nextFrame(false);  // at the end, atEnd_ stops feeding once the last frame is out
    }
  }

  InputFile file_;
  mpg123_handle* handle_ = nullptr;
  FrameHeader stream_;  // the first frame: rate, channels and version of the stream
  FrameHeader frame_;   // the current frame at scanPos_
  uint8_t buffer_[kWindow + 4] = {};
  size_t fill_ = 0;
  uint64_t bufferOffset_ = 0;  // file offset of buffer_[0]
  size_t scanPos_ = 0;
  std::vector<Entry> table_;
  size_t tableIndex_ = 0;
  bool scanEnded_ = false;  // the table holds every frame of the file
  bool atEnd_ = false;
  uint64_t outputPosition_ = 0;  // frame index of the next sample libmpg123 delivers
  uint32_t length_ = 0;
  uint8_t leftover_[4608] = {};
  size_t leftoverSize_ = 0;
};

}  // namespace

std::unique_ptr<DecoderBackend> makeMp3Backend() { return std::make_unique<Mp3Backend>(); }

}  // namespace deckcore
