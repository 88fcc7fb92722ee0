// MP3, Ogg Vorbis and FLAC files. The MP3 and Ogg encoders are the stream encoders the
// broadcast plug-ins use, with the file as their sink.
#include <FLAC/stream_encoder.h>

#include <vector>

#include "audio/recorder/recorder_output.h"
#include "audio/recorder/stream_encoders.h"

namespace deckcore {
namespace {

ByteSink fileSink(FILE* file) {
  return [file](const unsigned char* bytes, size_t size) { return writeBytes(file, bytes, size); };
}

// Closes the stream and reports whether the last buffered bytes reached the file.
bool closeStream(FILE*& file) {
  const bool ok = file && std::fclose(file) == 0;
  file = nullptr;
  return ok;
}

class Mp3Output final : public RecorderOutput {
 public:
  explicit Mp3Output(FILE* file) : file_(file) {}
  ~Mp3Output() override {
    if (file_) std::fclose(file_);
  }
  // The header frame goes first, with empty counts; `close` rewrites it in place once the
  // counts, delay and padding are known.
  bool open(int rate, int channels, int kbps, std::string* error) {
    if (!encoder_.open(rate, channels, kbps, fileSink(file_), error)) return false;
    const std::vector<unsigned char> header = encoder_.infoFrame();
    headerAt_ = ::ftello(file_);
    if (!writeBytes(file_, header.data(), header.size())) {
      if (error) *error = "the MP3 file could not be written";
      return false;
    }
    headerSize_ = header.size();
    return true;
  }
  bool writeFrames(const int16_t* samples, int frames) override { return encoder_.write(samples, frames); }
  bool close(int64_t) override {
    bool ok = encoder_.finish();
    // A stream that cannot seek keeps the first header (decoders then skip it as empty).
    if (ok && headerSize_ > 0 && headerAt_ >= 0 && ::fseeko(file_, headerAt_, SEEK_SET) == 0) {
      const std::vector<unsigned char> header = encoder_.infoFrame();
      ok = header.size() == headerSize_ && writeBytes(file_, header.data(), header.size()) &&
           ::fseeko(file_, 0, SEEK_END) == 0;
    }
    return closeStream(file_) && ok;
  }
  int64_t filePosition() const override { return file_ ? ::ftello(file_) : 0; }

 private:
  FILE* file_;
  Mp3StreamEncoder encoder_;
  off_t headerAt_ = -1;
  size_t headerSize_ = 0;
};

class OggOutput final : public RecorderOutput {
 public:
  explicit OggOutput(FILE* file) : file_(file) {}
  ~OggOutput() override {
    if (file_) std::fclose(file_);
  }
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
    const bool ok = encoder_.finish();
    return closeStream(file_) && ok;
  }
  int64_t filePosition() const override { return file_ ? ::ftello(file_) : 0; }

 private:
  FILE* file_;
  OggStreamEncoder encoder_;
  std::vector<float> unit_;
};

class FlacOutput final : public RecorderOutput {
 public:
  FlacOutput(FILE* file, int channels) : file_(file), channels_(channels) {}
  ~FlacOutput() override {
    if (encoder_) FLAC__stream_encoder_delete(encoder_);  // finishes and closes the file
    else if (file_) std::fclose(file_);
  }
  bool open(int rate, std::string* error) {
    encoder_ = FLAC__stream_encoder_new();
    if (!encoder_) return *error = "no FLAC encoder", false;
    FLAC__stream_encoder_set_verify(encoder_, false);
    FLAC__stream_encoder_set_compression_level(encoder_, 5);
    FLAC__stream_encoder_set_channels(encoder_, static_cast<unsigned>(channels_));
    FLAC__stream_encoder_set_bits_per_sample(encoder_, 16);
    FLAC__stream_encoder_set_sample_rate(encoder_, static_cast<unsigned>(rate));
    if (FLAC__stream_encoder_init_FILE(encoder_, file_, nullptr, nullptr) != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
      // Before a successful init the encoder does not own the file.
      FLAC__stream_encoder_delete(encoder_);
      encoder_ = nullptr;
      return *error = "the FLAC encoder refused the settings", false;
    }
    return true;
  }
  bool writeFrames(const int16_t* samples, int frames) override {
    wide_.assign(samples, samples + static_cast<size_t>(frames) * channels_);
    const bool ok = FLAC__stream_encoder_process_interleaved(encoder_, wide_.data(), static_cast<unsigned>(frames));
    position_ = file_ ? ::ftello(file_) : 0;
    return ok;
  }
  bool close(int64_t) override {
    const bool ok = FLAC__stream_encoder_finish(encoder_);
    FLAC__stream_encoder_delete(encoder_);
    encoder_ = nullptr;
    file_ = nullptr;
    return ok;
  }
  int64_t filePosition() const override { return position_; }

 private:
  FILE* file_;
  int channels_;
  FLAC__StreamEncoder* encoder_ = nullptr;
  std::vector<FLAC__int32> wide_;
  int64_t position_ = 0;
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
