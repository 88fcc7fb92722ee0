// MP3, Ogg Vorbis and FLAC files. The MP3 and Ogg encoders are the stream encoders the
// broadcast plug-ins use, with the file as their sink.
#include <FLAC/stream_encoder.h>
#include <unistd.h>

#include <vector>

#include "audio/recorder/recorder_output.h"
#include "audio/recorder/stream_encoders.h"

namespace deckcore {
namespace {

// Each call of an encoder's sink is a whole unit: an MP3 frame or an Ogg page.
ByteSink fileSink(RecordingFile& file) {
  return [&file](const unsigned char* bytes, size_t size) {
    const bool ok = file.write(bytes, size);
    if (ok) file.markWhole();
    return ok && !file.failed();
  };
}

class Mp3Output final : public RecorderOutput {
 public:
  explicit Mp3Output(FILE* file) : file_(file) {}
  // The header frame goes first, with empty counts; `close` rewrites it in place once the
  // counts, delay and padding are known.
  bool open(int rate, int channels, int kbps, std::string* error) {
    if (!encoder_.open(rate, channels, kbps, fileSink(file_), error)) return false;
    const std::vector<unsigned char> header = encoder_.infoFrame();
    headerAt_ = file_.size();
    if (!file_.write(header.data(), header.size())) {
      if (error) *error = "the MP3 file could not be written";
      return false;
    }
    file_.markWhole();
    headerSize_ = header.size();
    return true;
  }
  bool writeFrames(const int16_t* samples, int frames) override { return encoder_.write(samples, frames); }
  bool close(int64_t) override {
    // After a failed write the encoder's tail has no room either: the file ends at its last
    // whole frame, and its header frame keeps its empty counts (decoders then count frames).
    bool ok = !file_.failed() && encoder_.finish();
    if (ok && headerSize_ > 0) {
      const std::vector<unsigned char> header = encoder_.infoFrame();
      ok = header.size() == headerSize_ && file_.writeAt(headerAt_, header.data(), header.size());
    }
    return file_.close() && ok;
  }
  int64_t filePosition() const override { return file_.size(); }
  int writeError() const override { return file_.error(); }

 private:
  RecordingFile file_;
  Mp3StreamEncoder encoder_;
  int64_t headerAt_ = 0;
  size_t headerSize_ = 0;
};

class OggOutput final : public RecorderOutput {
 public:
  explicit OggOutput(FILE* file) : file_(file) {}
  bool open(int rate, float quality, std::string* error) {
    return encoder_.open(rate, quality, fileSink(file_), error);
  }
  bool takesFloats() const override { return true; }
  bool writeFloatFrames(const float* samples, int frames) override {
    unit_.resize(static_cast<size_t>(frames) * 2);
    for (size_t i = 0; i < unit_.size(); ++i) unit_[i] = samples[i] / 32768.0f;
    return encoder_.write(unit_.data(), frames);
  }
  bool writeFrames(const int16_t* samples, int frames) override {
    unit_.resize(static_cast<size_t>(frames) * 2);
    for (size_t i = 0; i < unit_.size(); ++i) unit_[i] = samples[i] / 32768.0f;
    return encoder_.write(unit_.data(), frames);
  }
  bool close(int64_t) override {
    // The end-of-stream page goes out when there is room; after a failed write the file ends
    // at its last whole page.
    const bool ok = !file_.failed() && encoder_.finish();
    return file_.close() && ok;
  }
  int64_t filePosition() const override { return file_.size(); }
  int writeError() const override { return file_.error(); }

 private:
  RecordingFile file_;
  OggStreamEncoder encoder_;
  std::vector<float> unit_;
};

// libFLAC writes through callbacks here, so that the output knows where each frame ends and
// how many samples the whole frames hold: after a failed write the file is cut after its last
// whole frame, and its stream info is given that length (the MD5 stays unset, as the format
// allows).
class FlacOutput final : public RecorderOutput {
 public:
  FlacOutput(FILE* file, int channels) : file_(file), channels_(channels) {}
  ~FlacOutput() override {
    if (encoder_) FLAC__stream_encoder_delete(encoder_);
  }
  bool open(int rate, std::string* error) {
    encoder_ = FLAC__stream_encoder_new();
    if (!encoder_) return *error = "no FLAC encoder", false;
    FLAC__stream_encoder_set_verify(encoder_, false);
    FLAC__stream_encoder_set_compression_level(encoder_, 5);
    FLAC__stream_encoder_set_channels(encoder_, static_cast<unsigned>(channels_));
    FLAC__stream_encoder_set_bits_per_sample(encoder_, 16);
    FLAC__stream_encoder_set_sample_rate(encoder_, static_cast<unsigned>(rate));
    if (FLAC__stream_encoder_init_stream(encoder_, &FlacOutput::writeBytesOut, &FlacOutput::seekTo,
                                         &FlacOutput::tellWhere, nullptr, this) != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
      FLAC__stream_encoder_delete(encoder_);
      encoder_ = nullptr;
      return *error = file_.failed() ? "the FLAC file could not be written" : "the FLAC encoder refused the settings",
             false;
    }
    return true;
  }
  bool writeFrames(const int16_t* samples, int frames) override {
    wide_.assign(samples, samples + static_cast<size_t>(frames) * channels_);
    return FLAC__stream_encoder_process_interleaved(encoder_, wide_.data(), static_cast<unsigned>(frames)) &&
           !file_.failed();
  }
  bool close(int64_t) override {
    if (!encoder_) return false;
    const bool failedBefore = file_.failed();
    // After a failed write the encoder is in its error state and finishes nothing more.
    const bool finished = FLAC__stream_encoder_finish(encoder_) && !failedBefore;
    FLAC__stream_encoder_delete(encoder_);
    encoder_ = nullptr;
    if (failedBefore) giveLength(file_.wholeTally());
    return file_.close() && finished;
  }
  int64_t filePosition() const override { return file_.size(); }
  int writeError() const override { return file_.error(); }

 private:
  static FLAC__StreamEncoderWriteStatus writeBytesOut(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                      size_t bytes, uint32_t samples, uint32_t, void* self) {
    auto* out = static_cast<FlacOutput*>(self);
    RecordingFile& file = out->file_;
    // Appends go at the end; the stream info's update at the finish goes back over the start.
    const bool appended = out->cursor_ == file.size();
    const bool ok = appended ? file.write(buffer, bytes) : file.writeAt(out->cursor_, buffer, bytes);
    if (!ok) return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    out->cursor_ += static_cast<int64_t>(bytes);
    if (appended) {
      // The samples of the frames on disk are what the stream info is given after a failure.
      out->appendedSamples_ += samples;
      if (!file.markWhole(out->appendedSamples_)) return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  }
  static FLAC__StreamEncoderSeekStatus seekTo(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self) {
    auto* out = static_cast<FlacOutput*>(self);
    if (static_cast<int64_t>(offset) > out->file_.size()) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    out->cursor_ = static_cast<int64_t>(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
  }
  static FLAC__StreamEncoderTellStatus tellWhere(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self) {
    *offset = static_cast<FLAC__uint64>(static_cast<FlacOutput*>(self)->cursor_);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
  }
  // The stream info's 36-bit total of samples per channel: the low four bits of byte 21 of the
  // file ("fLaC", the block's 4-byte header, then 10 bytes of sizes and 20 bits of rate, 3 of
  // channels and 5 of sample size before it) and bytes 22-25.
  void giveLength(int64_t samples) {
    unsigned char bytes[5];
    if (file_.wholeSize() < 42 || ::pread(::fileno(file_.stream()), bytes, 1, 21) != 1) return;
    bytes[0] = static_cast<unsigned char>((bytes[0] & 0xF0) | ((samples >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i) bytes[1 + i] = static_cast<unsigned char>(samples >> (24 - 8 * i));
    file_.writeAt(21, bytes, sizeof bytes);
  }

  RecordingFile file_;
  int channels_;
  FLAC__StreamEncoder* encoder_ = nullptr;
  std::vector<FLAC__int32> wide_;
  int64_t cursor_ = 0;
  int64_t appendedSamples_ = 0;
};

}  // namespace

std::unique_ptr<RecorderOutput> openMp3Output(FILE* file, int rate, int channels, int kbps, std::string* error) {
  auto out = std::make_unique<Mp3Output>(file);
  if (!out->open(rate, channels, kbps, error)) return nullptr;
  return out;
}

std::unique_ptr<RecorderOutput> openOggOutput(FILE* file, int rate, float quality, std::string* error) {
  auto out = std::make_unique<OggOutput>(file);
  if (!out->open(rate, quality, error)) return nullptr;
  return out;
}

std::unique_ptr<RecorderOutput> openFlacOutput(FILE* file, int rate, int channels, std::string* error) {
  auto out = std::make_unique<FlacOutput>(file, channels);
  if (!out->open(rate, error)) return nullptr;
  return out;
}

}  // namespace deckcore
