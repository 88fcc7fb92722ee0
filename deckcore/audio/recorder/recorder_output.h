#pragma once
// Where a recorder's frames go: a file of one format or a broadcast plug-in. Driven only by
// the recorder's drain and close, under the recorder's lock, so one thread at a time.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

namespace deckcore {

class RecorderOutput {
 public:
  virtual ~RecorderOutput() = default;
  // Interleaved 16-bit frames of the recorder's channel count. False on a write error.
  virtual bool writeFrames(const int16_t* samples, int frames) = 0;
  // Outputs that take the float values themselves (16-bit range, stereo) say so here.
  virtual bool takesFloats() const { return false; }
  virtual bool writeFloatFrames(const float*, int) { return false; }
  // Finishes the output (sizes, encoder tail) and closes it; framesWritten is the recorded
  // length. False on a write error.
  virtual bool close(int64_t framesWritten) = 0;
  // Bytes in the output file so far (0 without a file).
  virtual int64_t filePosition() const { return 0; }
  // The most frames the output can hold (formats with 32-bit sizes).
  virtual int64_t frameLimit() const { return std::numeric_limits<int64_t>::max(); }
};

// The file outputs; each takes an open stream positioned at its start and owns it from then
// on (also when the open fails). Null with *error set on failure.
std::unique_ptr<RecorderOutput> openWavOutput(FILE* file, int sampleRate, int channels, std::string* error);
std::unique_ptr<RecorderOutput> openAiffOutput(FILE* file, int sampleRate, std::string* error);
std::unique_ptr<RecorderOutput> openMp3Output(FILE* file, int sampleRate, int channels, int kbitPerSecond,
                                              std::string* error);
std::unique_ptr<RecorderOutput> openOggOutput(FILE* file, int sampleRate, float quality, std::string* error);
std::unique_ptr<RecorderOutput> openFlacOutput(FILE* file, int sampleRate, int channels, std::string* error);

// Writes all bytes; false on a short write.
inline bool writeBytes(FILE* file, const void* bytes, size_t size) {
  return size == 0 || std::fwrite(bytes, 1, size, file) == size;
}

}  // namespace deckcore
