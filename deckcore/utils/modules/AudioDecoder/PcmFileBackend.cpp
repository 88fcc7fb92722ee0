// Own readers of uncompressed files: WAV (RIFF, including WAVE_FORMAT_EXTENSIBLE) and
// AIFF / AIFF-C. Headers come from outside, so every size is checked against the file and
// anything the reader cannot convert exactly is refused at open, letting FFmpeg try.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "DecoderBackend.h"
#include "InputFile.h"
#include "PcmConvert.h"
#include "utils/byte_order.h"

namespace deckcore {
namespace {

// Reads uncompressed WAV and AIFF files and delivers interleaved 16-bit samples. Opening runs the
// parser for the container, which walks the chunks up to the audio and fills in the format and
// data range; these are then validated, cut to the real file size and turned into a length in
// frames. Reads copy 16-bit data straight into the caller's buffer, swapping bytes if needed, and
// pass other widths through a conversion step. The frame position and the file offset are shared
// state that reads and seeks must move together.
constexpr int32_t kMaxChannels = 18;  // the speaker positions WAVE_FORMAT_EXTENSIBLE names
constexpr int32_t kSamplesPerRead = 1024;

class PcmFileBackend : public DecoderBackend {
 public:
  explicit PcmFileBackend(bool aiff) : aiff_(aiff) {}

  DecoderKind kind() const override { return aiff_ ? kDecoderAiff : kDecoderWav; }

  int32_t open(const std::string& path, bool, int32_t, AudioDecoder::StreamInfo& info) override {
    if (!file_.open(path) || file_.size() < 4) return -1;
    if (!(aiff_ ? parseAiff() : parseWav())) return -1;
    if (!validFormat()) return -1;
    // This is the source frame size, for example 2 * 3 = 6 bytes for 24-bit stereo. validFormat
    // has to run first, as it guarantees a non-zero divisor for the frame counts below.
    frameBytes_ = uint32_t(channels_) * uint32_t(bits_ / 8);
    // A data size of 0 (a recording never finished) or one past the end of the file (a
    // truncated copy) means: the audio runs to the end of the file.
    uint64_t available = file_.size() > dataStart_ ? file_.size() - dataStart_ : 0;
    if (dataSize_ == 0 || dataSize_ > available) dataSize_ = available;
    uint64_t frames = dataSize_ / frameBytes_;
    // The count from the AIFF header can only shorten the audio, never extend it past the bytes
    // present.
    if (aiff_ && declaredFrames_ < frames) frames = declaredFrames_;
    length_ = uint32_t(std::min<uint64_t>(frames, 0xFFFFFFFFu));
    // Parsing leaves the file position wherever the last header read ended, so the first read
    // needs this seek.
    if (!file_.seekTo(dataStart_)) return -1;
    position_ = 0;

    info.sampleRate = sampleRate_;
    info.channels = channels_;
    info.bitsPerSample = bits_;
    info.length = length_;
    info.fileSize = file_.size32();
    return 0;
  }

  int32_t read(int32_t maxBytes, uint8_t* buffer) override {
    if (position_ >= length_) return 0;
    // 16-bit: 1024 frames; other widths: 1024 samples. Always whole frames, and never more
    // than the caller's buffer can take.
    uint32_t frames = bits_ == 16 ? kSamplesPerRead : kSamplesPerRead / uint32_t(channels_);
    // A smaller maxBytes, even 0, is raised to kMaxReadBytes, so the caller's buffer must hold at
    // least that much whatever it passes.
    const uint32_t limit = uint32_t(std::max(maxBytes, AudioDecoder::kMaxReadBytes));
    frames = std::min(frames, limit / (uint32_t(channels_) * 2));
    // Stopping at length_ keeps chunks stored after the audio from being played.
    frames = std::min<uint32_t>(frames, length_ - position_);

    const size_t samples = size_t(frames) * size_t(channels_);
    auto* out = reinterpret_cast<int16_t*>(buffer);
    size_t got;
    if (bits_ == 16) {
      // Dividing before multiplying drops a partial frame at the end: 4094 bytes of 16-bit stereo
      // give 1023 frames, thus 2046 samples.
      got = file_.readSome(out, samples * 2) / frameBytes_ * channels_;
      if (swapBytes_) swap16(out, got);
    } else {
      // Widths other than 16 bits ask for at most 1024 samples, and the widest sample is a 64-bit
      // float, so 8 bytes per sample are enough.
      uint8_t raw[kSamplesPerRead * 8];
      got = file_.readSome(raw, samples * (bits_ / 8)) / frameBytes_ * channels_;
      convert(raw, out, got);
    }
    position_ += uint32_t(got / size_t(channels_));
    return int32_t(got * 2);
  }

  void seek(uint32_t frame) override {
    position_ = std::min(frame, length_);
    // The product is taken in 64 bits because it can pass 4 GB: frame 800,000,000 at 6 bytes per
    // frame lies 4.8 billion bytes in.
    file_.seekTo(dataStart_ + uint64_t(position_) * frameBytes_);
  }

 private:
  // Refuses widths that are not whole bytes, such as 12 bits, because the frame size and the
  // conversions rely on bits_ / 8 being exact.
  bool validFormat() const {
    if (channels_ < 1 || channels_ > kMaxChannels) return false;
    if (!(sampleRate_ >= 1.0f && sampleRate_ <= 1e6f)) return false;
    if (float_) return bits_ == 32 || bits_ == 64;
    return bits_ == 8 || bits_ == 16 || bits_ == 24 || bits_ == 32;
  }

  // Handles the widths other than 16-bit integers, which read processes itself. The raw bytes are
  // assembled into an integer and copied with memcpy, which avoids alignment and aliasing trouble.
  void convert(const uint8_t* raw, int16_t* out, size_t samples) const {
    if (float_ && bits_ == 32) {
      for (size_t i = 0; i < samples; ++i) {
        uint32_t v = swapBytes_ ? readBe32(raw + 4 * i) : readLe32(raw + 4 * i);
        float f;
        std::memcpy(&f, &v, 4);
        out[i] = floatToSample(f);
      }
    } else if (float_) {
      for (size_t i = 0; i < samples; ++i) {
        const uint8_t* p = raw + 8 * i;
        uint64_t v = swapBytes_ ? (uint64_t(readBe32(p)) << 32 | readBe32(p + 4))
                                : (uint64_t(readLe32(p + 4)) << 32 | readLe32(p));
        double d;
        std::memcpy(&d, &v, 8);
        out[i] = floatToSample(d);
      }
    } else if (bits_ == 8) {
      // WAV's 8-bit samples are unsigned, AIFF's signed.
      for (size_t i = 0; i < samples; ++i)
        out[i] = aiff_ ? int16_t(int8_t(raw[i]) * 256) : int16_t((int(raw[i]) - 128) * 256);
    } else {
      // 24 and 32 bits: the most significant 16 bits.
      const size_t width = size_t(bits_ / 8);
      for (size_t i = 0; i < samples; ++i) {
        const uint8_t* p = raw + width * i;
        // The low bytes are dropped, not divided away: little-endian 56 34 12 gives 0x1234, and a
        // 24-bit -1 stays -1, where intToSample would give 0.
        out[i] = swapBytes_ ? int16_t(p[0] << 8 | p[1]) : int16_t(p[width - 1] << 8 | p[width - 2]);
      }
    }
  }

  static void swap16(int16_t* s, size_t n) {
    for (size_t i = 0; i < n; ++i) s[i] = int16_t(__builtin_bswap16(uint16_t(s[i])));
  }

  // Walks the chunks until it meets the audio. The format chunk must come earlier, since the walk
  // stops at the data and fails if no format was seen.
  bool parseWav() {
    uint8_t riff[12];
    if (!file_.readExact(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
      return false;
    bool haveFormat = false;
    for (;;) {
      uint8_t header[8];
      if (!file_.readExact(header, 8)) return false;
      const uint32_t size = readLe32(header + 4);
      const uint64_t bodyStart = file_.position();
      // The data chunk is recognised before the size check below, so a size of 0 or one past the
      // end reaches open, which then uses the rest of the file.
      if (std::memcmp(header, "data", 4) == 0) {
        dataStart_ = bodyStart;
        dataSize_ = size;
        break;
      }
      if (size == 0 || size > file_.size() - bodyStart) {
        // A chunk with a broken size: look for the data chunk just after it.
        uint8_t window[132];
        // The search tries offsets 0 to 123, so the 4-byte name and the 4-byte size after it fit
        // into the 132-byte window. With 20 stray bytes the name is found at 20 and the audio
        // starts at bodyStart + 28.
        size_t n = file_.readSome(window, sizeof window);
        size_t i = 0;
        while (i < 124 && i + 8 <= n && std::memcmp(window + i, "data", 4) != 0) ++i;
        if (i >= 124 || i + 8 > n) return false;
        dataStart_ = bodyStart + i + 8;
        dataSize_ = readLe32(window + i + 4);
        break;
      }
      if (std::memcmp(header, "fmt ", 4) == 0) {
        if (haveFormat || !parseWavFormat(size)) return false;
        haveFormat = true;
      }
      // Chunks are word-aligned: an odd size is followed by a pad byte.
      if (!file_.seekTo(bodyStart + size + (size & 1))) return false;
    }
    return haveFormat;
  }

  bool parseWavFormat(uint32_t size) {
    uint8_t f[40];
    if (size < 16 || !file_.readExact(f, 16)) return false;
    const uint16_t tag = readLe16(f);
    channels_ = readLe16(f + 2);
    sampleRate_ = float(readLe32(f + 4));
    bits_ = readLe16(f + 14);
    if (tag == 1) {
      float_ = false;
    } else if (tag == 3) {
      float_ = true;
    } else if (tag == 0xFFFE) {
      // The extensible form adds 24 bytes, with the subformat GUID at offset 24. Its first two
      // bytes carry the real format tag, and the rest must match the fixed tail.
      if (size < 40 || !file_.readExact(f + 16, 24)) return false;
      static const uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
      const uint8_t* guid = f + 24;
      if (std::memcmp(guid + 2, kGuidTail, 14) != 0 || guid[1] != 0) return false;
      if (guid[0] == 1) float_ = false;
      else if (guid[0] == 3) float_ = true;
      else return false;
    } else {
      return false;
    }
    return true;
  }

  bool parseAiff() {
    uint8_t form[12];
    if (!file_.readExact(form, 12) || std::memcmp(form, "FORM", 4) != 0) return false;
    bool aifc;
    if (std::memcmp(form + 8, "AIFF", 4) == 0) aifc = false;
    else if (std::memcmp(form + 8, "AIFC", 4) == 0) aifc = true;
    else return false;
    // Set before the chunk walk because parseAiffCommon may turn it off again for little-endian
    // "sowt" data.
    swapBytes_ = true;
    bool haveCommon = false;
    for (;;) {
      uint8_t header[8];
      if (!file_.readExact(header, 8)) return false;
      const uint32_t size = readBe32(header + 4);
      const uint64_t bodyStart = file_.position();
      // Only the sound chunk may claim more than the file holds, because open cuts it to the bytes
      // available.
      if (size > file_.size() - bodyStart && std::memcmp(header, "SSND", 4) != 0) return false;
      if (std::memcmp(header, "SSND", 4) == 0) {
        uint8_t fields[8];
        if (size < 8 || !file_.readExact(fields, 8)) return false;
        const uint32_t offset = readBe32(fields);
        // Without this check the subtraction for dataSize_ would wrap around to a huge unsigned
        // value.
        if (offset > size - 8) return false;
        dataStart_ = bodyStart + 8 + offset;
        dataSize_ = size - 8 - offset;
        break;
      }
      if (std::memcmp(header, "COMM", 4) == 0) {
        if (haveCommon || !parseAiffCommon(size, aifc)) return false;
        haveCommon = true;
      }
      if (!file_.seekTo(bodyStart + size + (size & 1))) return false;
    }
    return haveCommon;
  }

  bool parseAiffCommon(uint32_t size, bool aifc) {
    uint8_t c[22];
    // Plain AIFF needs 2 + 4 + 2 + 10 = 18 bytes for channels, frames, bits and the 80-bit rate;
    // AIFF-C adds a 4-byte compression type.
    if (size < (aifc ? 22u : 18u) || !file_.readExact(c, aifc ? 22 : 18)) return false;
    channels_ = readBe16(c);
    declaredFrames_ = readBe32(c + 2);
    bits_ = readBe16(c + 6);
    sampleRate_ = float(extendedToUInt(c + 8));
    if (aifc) {
      if (std::memcmp(c + 18, "FL32", 4) == 0 || std::memcmp(c + 18, "fl32", 4) == 0) float_ = true;
      else if (std::memcmp(c + 18, "sowt", 4) == 0) swapBytes_ = false;
      else return false;
    }
    return true;
  }

  const bool aiff_;
  InputFile file_;
  int32_t channels_ = 0;
  int32_t bits_ = 0;
  float sampleRate_ = 0;
  bool float_ = false;
  // True when the samples in the file are big-endian.
  bool swapBytes_ = false;
  uint32_t declaredFrames_ = 0;
  uint64_t dataStart_ = 0;
  uint64_t dataSize_ = 0;
  uint32_t frameBytes_ = 1;
  uint32_t length_ = 0;
  // Next frame to read, counted from dataStart_ and never above length_.
  uint32_t position_ = 0;
};

}  // namespace

std::unique_ptr<DecoderBackend> makeWavBackend() { return std::make_unique<PcmFileBackend>(false); }
std::unique_ptr<DecoderBackend> makeAiffBackend() { return std::make_unique<PcmFileBackend>(true); }

}  // namespace deckcore
