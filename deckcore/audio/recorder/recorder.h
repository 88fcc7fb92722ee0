#pragma once
// A recorder writes a stereo (or, for WAV, multichannel) signal to a file, or hands it to a
// broadcast plug-in, while the audio runs. The mix recorder and the broadcast recorder are fed
// by the mix; the sampler writes its sample files through writeFrameDirect.
//
// Threads:
// - addSample, addSample16 and addFrame run on the audio thread: they only append to rings
//   that were allocated when the recorder was made (no lock, no allocation, no I/O). One writer
//   per ring. A drain more than 960000 values behind loses the overwritten values.
// - One recorder thread, shared by all recorders, drains the rings every 100 ms and does all
//   encoding and writing. It only tries the recorder's lock; it never runs for a recorder that
//   has left the table.
// - Construction and destruction run on a control thread. The destructor takes the recorder
//   out of the table (so the thread never sees it again), stops and joins the thread when no
//   recorder is left, drains once more and finishes the output.
#include <atomic>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace deckcore {

class RecorderOutput;
struct BroadcastServer;

enum RecorderFormat : int {
  kRecordWav = 1,
  kRecordMp3 = 2,
  kRecordOgg = 3,
  kBroadcastFirst = 4,  // 4-8: the five broadcast plug-ins
  kBroadcastLast = 8,
  kRecordAiff = 9,
  kRecordFlac = 10,
};

// What getParameter(kRecorderError) reads.
enum RecorderError : int { kNoRecorderError = 0, kRecorderWriteFailed = 1, kRecorderSizeLimit = 2 };
constexpr int kRecorderError = 9;
constexpr int kRecorderSlots = 10;
constexpr int kRecorderRingValues = 960000;

// A ring of values with one writer (the audio thread) and one reader (the recorder thread).
// The counters only grow; the writer publishes its counter with release after the values. The
// writer never waits for the reader: a reader that fell a ring behind checks after its copy.
// So a slot may be written while the reader reads it: the values are relaxed atomics (plain
// moves on this machine), and what such a read returns is dropped by that check.
template <typename T>
class RecorderRing {
 public:
  RecorderRing() : values_(kRecorderRingValues) {}
  void append(T value) {
    const uint64_t w = written_.load(std::memory_order_relaxed);
    values_[w % kRecorderRingValues].store(value, std::memory_order_relaxed);
    written_.store(w + 1, std::memory_order_release);
  }
  void append2(T a, T b) {
    const uint64_t w = written_.load(std::memory_order_relaxed);
    const size_t i = w % kRecorderRingValues;  // the ring size is even: a pair never wraps
    values_[i].store(a, std::memory_order_relaxed);
    values_[i + 1].store(b, std::memory_order_relaxed);
    written_.store(w + 2, std::memory_order_release);
  }
  // Values ready to read; a reader that fell more than a ring behind skips to the oldest kept.
  uint64_t available() {
    const uint64_t w = written_.load(std::memory_order_acquire);
    if (w - read_ > kRecorderRingValues) read_ = w - kRecorderRingValues;
    return w - read_;
  }
  T at(uint64_t offset) const { return values_[(read_ + offset) % kRecorderRingValues].load(std::memory_order_relaxed); }
  void consume(uint64_t count) { read_ += count; }
  // After the reader copied `count` values from its position: how many of the first of them
  // the writer may have overwritten meanwhile (a writer that lapped the reader), counting the
  // pair it may be writing now. The reader drops those and reads on.
  uint64_t overwrittenSinceCopy(uint64_t count) {
    // A read-modify-write that changes nothing: it comes after the copy's reads.
    const uint64_t w = written_.fetch_add(0, std::memory_order_acq_rel) + 2;
    if (w <= read_ + kRecorderRingValues) return 0;
    return std::min<uint64_t>(count, w - kRecorderRingValues - read_);
  }

 private:
  std::vector<std::atomic<T>> values_;
  std::atomic<uint64_t> written_{0};
  uint64_t read_ = 0;  // the reader's alone
};

class Recorder {
 public:
  // Starts a recorder (check failed() afterwards). For formats 4-8 the output is the broadcast
  // plug-in, and parentWindow the window handle it is given; a server, when given, is handed to
  // the plug-in in place of its own settings. An empty path records to a new working file
  // ("working00.<ext>", "working01.<ext>", ...) in the recordings folder.
  Recorder(int format, int sampleRate, const std::string& path, int channels, float quality,
           intptr_t parentWindow = 0, const BroadcastServer* server = nullptr);
  virtual ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // The format from the path's ending (".wav", ".wave", ".mp3", ".ogg", ".aif", ".aiff",
  // ".flac", ".shoutcast", without regard to case), two channels; a failed recorder for any
  // other ending.
  static Recorder* createForPath(const std::string& path, int sampleRate, float quality);

  bool failed() const { return failed_; }
  // Why the start failed, for the log.
  const std::string& failure() const { return failure_; }
  // The file being written (the working file's name for an empty path).
  const std::string& path() const { return path_; }

  // Audio thread.
  void addSample(float left, float right) { floats_.append2(left, right); }
  void addSample16(int16_t left, int16_t right) { shorts_.append2(left, right); }
  void addFrame(const float* values) {
    for (int c = 0; c < channels_; ++c) floats_.append(values[c]);
  }

  // Writes one frame straight to the output, bypassing the rings.
  void writeFrameDirect(int16_t left, int16_t right);
  void setWaitForSound(double value) { waitForSound_.store(value > 0.5, std::memory_order_relaxed); }
  // 2 sample rate, 3 format, 4 recorded milliseconds, 5 the file's size so far in bytes,
  // 6 channels, 7 peak, 8 1 while waiting for sound, 9 the error (RecorderError); else 0.
  double getParameter(int id) const;
  // Why the recording stopped by itself, once getParameter(kRecorderError) is not 0: the file
  // and the reason, as "<path>: No space left on device". The output is finished by then (the
  // file holds, with its header's sizes, everything written before the failure); the recorder
  // takes no more.
  std::string stopReason() const;
  // How a broadcast's stream stands (BroadcastState of winamp_dsp.h) with the server and its
  // answer in *why; -1 for a recording, or a plug-in that does not tell. The thread that made
  // the recorder.
  int broadcastState(std::string* why) const;

  // Drains the rings into the output (the recorder thread; also once at destruction).
  void process();

 private:
  bool start(intptr_t parentWindow, const BroadcastServer* server);
  bool openFile();
  void dropLeadingSilence();
  template <typename T>
  void writeRing(RecorderRing<T>& ring);
  // Hands frames to the output; false (and the recorder stops) on an error or at the limit.
  bool emit(const int16_t* samples, const float* floats, int frames);
  // Records why the recording stopped and publishes the error (once).
  void stopWith(RecorderError error, const std::string& why);
  // Finishes the output of a recording that stopped by itself, so that its file plays at once.
  void finishStopped();
  void raisePeak(double value);

  int sampleRate_;
  int format_;
  int channels_;
  float quality_;
  std::string path_;
  bool failed_ = false;
  std::string failure_;
  FILE* file_ = nullptr;  // open until the output owns it
  std::unique_ptr<RecorderOutput> output_;
  std::mutex lock_;
  RecorderRing<float> floats_;
  RecorderRing<int16_t> shorts_;
  std::vector<int16_t> block16_;
  std::vector<float> blockFloat_;
  std::atomic<bool> waitForSound_{false};
  std::atomic<double> peak_{0.0};
  std::atomic<int64_t> framesWritten_{0};
  std::atomic<int64_t> filePosition_{0};
  std::atomic<int> error_{kNoRecorderError};
  std::string stopReason_;  // written before error_ is published, never after
  int (*stateReport_)(char*, int) = nullptr;  // the broadcast plug-in's, kept from the start
};

// True while the recorder thread runs (it runs while any recorder is registered).
bool isRecorderThreadRunning();
// The folder recordings without a chosen name go to: $XDG_DATA_HOME/Turnova/recordings.
std::string recordingsFolder();

}  // namespace deckcore
