// FLAC through libFLAC's stream decoder. Every bit depth libFLAC decodes (4 to 32) becomes
// 16-bit: wider samples divided toward zero, narrower ones shifted up. Files of more than two
// channels are left to FFmpeg, which mixes all channels down to stereo.
#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "DecoderBackend.h"
#include "InputFile.h"
#include "PcmConvert.h"

namespace deckcore {
namespace {

class FlacBackend : public DecoderBackend {
 public:
  ~FlacBackend() override {
    if (decoder_) {
      FLAC__stream_decoder_finish(decoder_);
      FLAC__stream_decoder_delete(decoder_);
    }
  }

  DecoderKind kind() const override { return kDecoderFlac; }

  int32_t open(const std::string& path, bool, int32_t, AudioDecoder::StreamInfo& info) override {
    decoder_ = FLAC__stream_decoder_new();
    if (!decoder_) return -1;
    FLAC__stream_decoder_set_md5_checking(decoder_, true);
    InputFile file;
    if (!file.open(path)) return -2;
    const uint32_t fileSize = file.size32();
    // libFLAC owns the FILE from here and closes it in finish.
    if (FLAC__stream_decoder_init_FILE(decoder_, file.release(), &writeBlock, &metadata, &error,
                                       this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
      return -1;
    if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder_)) return -1;
    if (!haveInfo_ || channels_ < 1 || channels_ > 2 || rate_ < 1 || bits_ < 4 || bits_ > 32)
      return -1;
    info.sampleRate = float(rate_);
    info.channels = channels_;
    info.bitsPerSample = bits_;
    info.length = length_;
    info.fileSize = fileSize;
    return 0;
  }

  int32_t read(int32_t maxBytes, uint8_t* buffer) override {
    const size_t request = size_t(std::max(maxBytes, AudioDecoder::kMinReadBytes));
    const size_t frameSamples = size_t(channels_);
    auto* out = reinterpret_cast<int16_t*>(buffer);
    if (leftoverFrames_ > 0) {
      const size_t frames = std::min(leftoverFrames_, request / (2 * frameSamples));
      std::copy_n(leftover_.begin() + std::ptrdiff_t(leftoverStart_ * frameSamples),
                  frames * frameSamples, out);
      leftoverStart_ += frames;
      leftoverFrames_ -= frames;
      return int32_t(frames * frameSamples * 2);
    }
    output_ = out;
    outputFrames_ = request / (2 * frameSamples);
    framesWritten_ = 0;
    // One block per call; a call that decodes no audio (metadata after a seek) tries again.
    while (framesWritten_ == 0 && leftoverFrames_ == 0) {
      if (!FLAC__stream_decoder_process_single(decoder_)) {
        output_ = nullptr;
        return -1;
      }
      if (FLAC__stream_decoder_get_state(decoder_) == FLAC__STREAM_DECODER_END_OF_STREAM) break;
    }
    output_ = nullptr;
    return int32_t(framesWritten_ * frameSamples * 2);
  }

  void seek(uint32_t frame) override {
    leftoverFrames_ = 0;
    leftoverStart_ = 0;
    // The block holding the target arrives through the write callback: all of it is kept.
    output_ = nullptr;
    outputFrames_ = 0;
    framesWritten_ = 0;
    if (!FLAC__stream_decoder_seek_absolute(decoder_, frame) &&
        FLAC__stream_decoder_get_state(decoder_) == FLAC__STREAM_DECODER_SEEK_ERROR)
      FLAC__stream_decoder_flush(decoder_);
  }

 private:
  static FLAC__StreamDecoderWriteStatus writeBlock(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                   const FLAC__int32* const samples[], void* self) {
    static_cast<FlacBackend*>(self)->take(frame, samples);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }

  void take(const FLAC__Frame* frame, const FLAC__int32* const samples[]) {
    const unsigned bits = frame->header.bits_per_sample ? frame->header.bits_per_sample : unsigned(bits_);
    const size_t ch = size_t(channels_);
    if (frame->header.channels != unsigned(channels_) || bits < 4 || bits > 32) return;
    const size_t block = frame->header.blocksize;
    const size_t direct = output_ ? std::min(block, outputFrames_ - framesWritten_) : 0;
    // Frames that do not fit go to the leftover, which the next reads deliver first.
    if (block > direct) {
      leftover_.resize((block - direct) * ch);
      leftoverStart_ = 0;
      leftoverFrames_ = block - direct;
    }
    for (size_t i = 0; i < block; ++i) {
      int16_t* to = i < direct ? output_ + (framesWritten_ + i) * ch : leftover_.data() + (i - direct) * ch;
      for (size_t c = 0; c < ch; ++c) to[c] = intToSample(samples[c][i], int(bits));
    }
    framesWritten_ += direct;
  }

  static void metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* self) {
    if (m->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    auto* b = static_cast<FlacBackend*>(self);
    const auto& si = m->data.stream_info;
    b->haveInfo_ = true;
    b->rate_ = int32_t(si.sample_rate);
    b->channels_ = int32_t(si.channels);
    b->bits_ = int32_t(si.bits_per_sample);
    b->length_ = uint32_t(std::min<FLAC__uint64>(si.total_samples, 0xFFFFFFFF));
  }

  // Decoding may run on the audio thread, which never logs: a damaged frame is counted, and
  // libFLAC carries on with the next one.
  static void error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self) {
    static_cast<FlacBackend*>(self)->streamErrors_ += 1;
  }

  FLAC__StreamDecoder* decoder_ = nullptr;
  bool haveInfo_ = false;
  int64_t streamErrors_ = 0;
  int32_t rate_ = 0;
  int32_t channels_ = 0;
  int32_t bits_ = 0;
  uint32_t length_ = 0;
  int16_t* output_ = nullptr;
  size_t outputFrames_ = 0;
  size_t framesWritten_ = 0;
  std::vector<int16_t> leftover_;
  size_t leftoverStart_ = 0;
  size_t leftoverFrames_ = 0;
};

}  // namespace

std::unique_ptr<DecoderBackend> makeFlacBackend() { return std::make_unique<FlacBackend>(); }

}  // namespace deckcore
