#pragma once
// Where a recorder's frames go: a file of one format or a broadcast plug-in. Driven only by
// the recorder's drain and close, under the recorder's lock, so one thread at a time.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace deckcore {

class RecorderOutput {
 public:
  virtual ~RecorderOutput() = default;
  // Why the last write or close failed: an errno value, 0 when no write failed or none said why.
  virtual int writeError() const { return 0; }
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
  // A broadcast plug-in's report of how its stream stands (winamp_dsp.h), null for others and
  // for plug-ins without one. It may be called from any thread while the output is open.
  using StateReport = int (*)(char* why, int capacity);
  virtual StateReport stateReport() const { return nullptr; }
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

// The file a recording is written to, through a buffer of its own that goes to the system only
// where a whole unit (a frame, a page) ends: what a failed write (a full disk, a file system gone
// read only, a medium pulled out) left on disk then ends at a known unit. After a failure the
// file is cut back to the end of the last buffer that reached it whole, so that it ends where a
// decoder can end it.
class RecordingFile {
 public:
  explicit RecordingFile(FILE* file);  // owns it from then on
  ~RecordingFile();
  RecordingFile(const RecordingFile&) = delete;
  RecordingFile& operator=(const RecordingFile&) = delete;

  FILE* stream() const { return file_; }
  // Appends all bytes at the end; false after a failure (error() says why).
  bool write(const void* bytes, size_t size);
  // The bytes written so far end a whole unit, with a running count the caller keeps beside it
  // (FLAC's samples); a full buffer goes to the system here. False after a failure.
  bool markWhole(int64_t tally = 0);
  // Overwrites bytes already written (a header), leaving the end where it is.
  bool writeAt(int64_t offset, const void* bytes, size_t size);
  // Bytes written, on disk or still buffered.
  int64_t size() const { return written_ + static_cast<int64_t>(buffer_.size()); }
  // Bytes on disk, and the end of the last whole unit there.
  int64_t flushedSize() const { return written_; }
  int64_t wholeSize() const { return whole_; }
  // The count given with the last whole unit on disk.
  int64_t wholeTally() const { return wholeTally_; }
  void markWholeAt(int64_t end) { whole_ = end; }
  bool failed() const { return error_ != 0; }
  int error() const { return error_; }
  // Writes what is buffered (a failed file: cuts it back to its last whole unit), then closes
  // it; false when the file had failed or the close failed.
  bool close();

 private:
  bool flush();
  bool putAt(int64_t offset, const unsigned char* bytes, size_t size, int64_t* advanced);
  void fail(int error) {
    if (error_ == 0) error_ = error != 0 ? error : EIO;
  }
  static constexpr size_t kBufferBytes = 16 * 1024;
  FILE* file_;
  std::vector<unsigned char> buffer_;
  // Where each unit in the buffer ends, with its count: a write that fails part way keeps the
  // units it wrote whole.
  std::vector<std::pair<size_t, int64_t>> marks_;
  int64_t written_ = 0;
  int64_t whole_ = 0, wholeTally_ = 0;
  int error_ = 0;
};

}  // namespace deckcore
