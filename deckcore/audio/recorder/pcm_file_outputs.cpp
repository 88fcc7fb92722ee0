// WAV (little-endian, 44-byte header, any channel count) and AIFF (big-endian, 54-byte header,
// stereo). Both headers carry 32-bit sizes, so neither takes more frames than those sizes hold:
// a recording at the limit is closed with a correct header instead of a wrapped one.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "audio/recorder/recorder_output.h"
#include "utils/byte_order.h"

namespace deckcore {
namespace {

static_assert(std::endian::native == std::endian::little, "sample writing assumes a little-endian host");

void putLE16(unsigned char* p, uint16_t v) { p[0] = v & 0xff, p[1] = v >> 8; }
void putLE32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xff;
}
void putBE16(unsigned char* p, uint16_t v) { p[0] = v >> 8, p[1] = v & 0xff; }
void putBE32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (v >> (24 - 8 * i)) & 0xff;
}

class PcmFileOutput : public RecorderOutput {
 public:
  PcmFileOutput(FILE* file, int headerSize, int frameBytes)
      : file_(file), headerSize_(headerSize), frameBytes_(frameBytes) {}
  int64_t filePosition() const override { return file_.size(); }
  int writeError() const override { return file_.error(); }
  bool writeFrames(const int16_t* samples, int frames) override {
    const bool ok = writeSamples(samples, frames);
    file_.markWhole();
    return ok && !file_.failed();
  }

 protected:
  virtual bool writeSamples(const int16_t* samples, int frames) = 0;
  // The frames the file holds of those recorded: after a failed write, the whole frames that
  // reached it (a frame cut in two is cut away on close).
  int64_t framesHeld(int64_t frames) {
    if (!file_.failed()) return frames;
    const int64_t whole = (file_.flushedSize() - headerSize_) / frameBytes_;
    return std::clamp<int64_t>(whole, 0, frames);
  }
  // Rewrites the header at offset 0 and closes the file; false when any of it failed. A file
  // whose writing failed keeps the frames it holds, with a header that says so.
  bool finishWith(const unsigned char* header, size_t size, int64_t framesKept) {
    const bool failedBefore = file_.failed();
    if (failedBefore) {
      // The cut frames go, and an odd end is no frame: the file ends after the last whole one.
      file_.markWholeAt(headerSize_ + framesKept * frameBytes_);
    }
    const bool headed = file_.writeAt(0, header, size);
    return file_.close() && headed && !failedBefore;
  }
  RecordingFile file_;
  const int headerSize_, frameBytes_;
};

class WavOutput final : public PcmFileOutput {
 public:
  WavOutput(FILE* file, int rate, int channels)
      : PcmFileOutput(file, 44, channels * 2), rate_(rate), channels_(channels) {}

  bool writeHeader(uint32_t dataSize) {
    unsigned char h[44];
    std::memcpy(h, "RIFF", 4);
    putLE32(h + 4, dataSize + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putLE32(h + 16, 16);
    putLE16(h + 20, 1);
    putLE16(h + 22, static_cast<uint16_t>(channels_));
    putLE32(h + 24, static_cast<uint32_t>(rate_));
    putLE32(h + 28, static_cast<uint32_t>(channels_ * 2 * rate_));
    putLE16(h + 32, static_cast<uint16_t>(channels_ * 2));
    putLE16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    putLE32(h + 40, dataSize);
    header_.assign(h, h + 44);
    const bool ok = file_.write(h, 44);
    file_.markWhole();
    return ok;
  }
  bool writeSamples(const int16_t* samples, int frames) override {
    return file_.write(samples, static_cast<size_t>(frames) * channels_ * 2);
  }
  bool close(int64_t recorded) override {
    const int64_t frames = framesHeld(recorded);
    const uint32_t dataSize = static_cast<uint32_t>(frames * channels_ * 2);
    std::vector<unsigned char> h = header_;
    putLE32(h.data() + 4, dataSize + 36);
    putLE32(h.data() + 40, dataSize);
    return finishWith(h.data(), h.size(), frames);
  }
  int64_t frameLimit() const override { return (0xFFFFFFFFll - 36) / (channels_ * 2); }

 private:
  int rate_, channels_;
  std::vector<unsigned char> header_;
};

class AiffOutput final : public PcmFileOutput {
 public:
  AiffOutput(FILE* file, int rate) : PcmFileOutput(file, 54, 4), rate_(rate) {}

  void fillHeader(unsigned char* h, uint32_t frames, bool sized) const {
    std::memset(h, 0, 54);
    std::memcpy(h, "FORM", 4);
    putBE32(h + 4, sized ? frames * 4 + 46 : 0);
    std::memcpy(h + 8, "AIFFCOMM", 8);
    putBE32(h + 16, 18);
    putBE16(h + 20, 2);
    putBE32(h + 22, sized ? frames : 0);
    putBE16(h + 26, 16);
    uintToExtended(static_cast<uint32_t>(rate_), h + 28);
    h[28] = 0x40;
    std::memcpy(h + 38, "SSND", 4);
    putBE32(h + 42, sized ? frames * 4 + 8 : 0);
  }
  bool writeHeader() {
    unsigned char h[54];
    fillHeader(h, 0, false);
    const bool ok = file_.write(h, 54);
    file_.markWhole();
    return ok;
  }
  bool writeSamples(const int16_t* samples, int frames) override {
    swapped_.resize(static_cast<size_t>(frames) * 2);
    for (size_t i = 0; i < swapped_.size(); ++i) {
      uint16_t v = static_cast<uint16_t>(samples[i]);
      swapBytes16(v);
      swapped_[i] = v;
    }
    return file_.write(swapped_.data(), swapped_.size() * 2);
  }
  bool close(int64_t recorded) override {
    const int64_t frames = framesHeld(recorded);
    unsigned char h[54];
    fillHeader(h, static_cast<uint32_t>(frames), true);
    return finishWith(h, 54, frames);
  }
  int64_t frameLimit() const override { return (0xFFFFFFFFll - 46) / 4; }

 private:
  int rate_;
  std::vector<uint16_t> swapped_;
};

}  // namespace

std::unique_ptr<RecorderOutput> openWavOutput(FILE* file, int rate, int channels, std::string* error) {
  auto out = std::make_unique<WavOutput>(file, rate, channels);
  if (!out->writeHeader(0)) return *error = "the WAV header could not be written", nullptr;
  return out;
}

std::unique_ptr<RecorderOutput> openAiffOutput(FILE* file, int rate, std::string* error) {
  auto out = std::make_unique<AiffOutput>(file, rate);
  if (!out->writeHeader()) return *error = "the AIFF header could not be written", nullptr;
  return out;
}

}  // namespace deckcore
