#pragma once
// Writes one audio track onto a recordable CD through libburn: the first drive that can be
// grabbed, one Red Book track fed block by block from a RedBookBlockSource, a real write (never
// a simulation), then the disc is ejected. Used by the engine's audio-CD burner.
//
// The seam: whatever produces blocks knows nothing of drives, so the block stream is checked
// without hardware (libburn's image pseudo-drive refuses audio tracks, so no image file can
// stand in for a disc).
//
// Threads: write() blocks for the whole recording on the caller's thread; progress is an atomic
// that any thread may read meanwhile.
#include <atomic>
#include <cstdint>
#include <functional>

namespace tnv::burn {

// 588 frames of two 16-bit little-endian samples, left first.
constexpr int kRedBookFrames = 588;
constexpr int kRedBookBlockBytes = 2352;

class RedBookBlockSource {
 public:
  virtual ~RedBookBlockSource() = default;
  // Fills the next block; false (block untouched) when no block is left.
  virtual bool nextBlock(uint8_t* block) = 0;
};

enum WriteResult : int32_t {
  kWriteDone = 0,
  kNoBurnLibrary = -2,   // libburn does not start
  kNoDriveList = -3,     // the drives cannot be listed
  kNoDrive = -4,         // no drive can be grabbed
  kNoWritableCd = -5,    // the media is no blank or appendable CD
  kTrackRefused = -6,    // the track cannot be set up
  kWriteFailed = -8,
};

// What the writer asks of the drive.
struct WriteOptions {
  bool simulate = false;  // a simulated write leaves the disc blank: never for a real burn
  bool eject = true;
};

// One look at the drive while it writes.
struct DriveState {
  enum Phase { kIdle, kStarting, kWriting, kClosing } phase = kIdle;
  int64_t sector = 0, sectors = 0;  // of the track being written
};

// Progress of a recording: 0 to 0.8 while blocks are written, 0.9 while the disc is closed;
// never goes back. 1.0 is set once the drive reports a good write.
double progressFor(const DriveState& state, double previous);

// Polls a running write until the drive is idle again, moving progress on each look.
// pause() waits between looks (the real writer sleeps; tests count).
void followWrite(const std::function<DriveState()>& look, const std::function<void()>& pause,
                 std::atomic<double>& progress);

class AudioCdWriter {
 public:
  virtual ~AudioCdWriter() = default;
  // Writes blocks blocks from source as one audio track; a source that runs dry early is
  // padded with silence up to the announced size. Returns a WriteResult.
  virtual int32_t write(RedBookBlockSource& source, int64_t blocks, std::atomic<double>& progress);
  const WriteOptions& options() const { return options_; }

 private:
  WriteOptions options_;
};

}  // namespace tnv::burn
