#pragma once
// MP3 and Ogg Vorbis stream encoders that hand their bytes to a sink: the recorder's files and
// the broadcast plug-ins share them. Samples are interleaved stereo; neither class is
// thread-safe, each is driven by one thread at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace deckcore {

// Takes encoded bytes; returns false when they could not be kept (the encoder then fails).
using ByteSink = std::function<bool(const unsigned char* bytes, size_t size)>;

// FFmpeg's MP3 encoder on planar frames through send and receive. The sink gets the encoder's
// frames only (no tag); a file puts `infoFrame` before them.
class Mp3StreamEncoder {
 public:
  Mp3StreamEncoder();
  ~Mp3StreamEncoder();
  bool open(int sampleRate, int channels, int kbitPerSecond, ByteSink sink, std::string* error);
  // Interleaved 16-bit frames; false once a write failed.
  bool write(const int16_t* samples, int frames);
  // Fills the last encoder frame with silence and drains the encoder.
  bool finish();
  int frameSize() const;
  // The header frame a file starts with: an empty MPEG frame holding the "Info" tag (frame and
  // byte counts, seek table) and its encoder extension (the encoder's delay and the padding
  // at the end), from which decoders trim their output to the frames given to `write`. Its
  // size is fixed from `open` on, so a file writes it first and rewrites it after `finish`.
  // Empty before `open` or when the rate has no MPEG header.
  std::vector<unsigned char> infoFrame() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// libvorbis VBR through libogg pages (serial number 999, no comments).
class OggStreamEncoder {
 public:
  OggStreamEncoder();
  ~OggStreamEncoder();
  bool open(int sampleRate, float quality, ByteSink sink, std::string* error);
  // Interleaved stereo in the unit range.
  bool write(const float* samples, int frames);
  // Encodes the frames still collected (a partial block is encoded, not dropped) and ends the
  // stream.
  bool finish();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace deckcore
