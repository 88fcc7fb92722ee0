/*
 * Moves audio from a recorder's two rings, one of floats and one of 16-bit samples, into a file or
 * broadcast output. One background thread serves all registered recorders: about every 100 ms it
 * calls process, which copies blocks out of the rings and passes them to emit. Construction opens
 * the output, registers the recorder and then starts the thread; destruction undoes this in
 * reverse and drains what is left before closing. The first write error or size limit is kept,
 * after which the output is closed and further audio is discarded.
 */
#include "audio/recorder/recorder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "audio/broadcast/broadcast_feed.h"
#include "audio/recorder/recorder_output.h"
#include "utils/files.h"
#include "utils/paths.h"
#include "utils/text.h"
#include "utils/thread_start.h"

namespace deckcore {
namespace {

constexpr int kBlockFrames = 4096;  // frames handed to the output at once

// The recorders the recorder thread drains, and the thread itself. The table lock is held by
// the thread for a whole drain pass, so a recorder taken out of the table is never drained
// again once the removal returns.
struct RecorderTable {
  std::mutex lock;
  std::array<Recorder*, kRecorderSlots> slots{};
  // Taken before either of the other two locks, and held while the thread is joined. The thread
  // body must therefore never take it.
  std::mutex threadLock;  // starting and stopping the thread
  ThreadHandle thread = nullptr;
  std::mutex sleepLock;
  std::condition_variable wake;
  bool stop = false;
};

RecorderTable& table() {
  static RecorderTable t;
  return t;
}

void recorderThreadBody(void*) {
  RecorderTable& t = table();
  for (;;) {
    {
      std::lock_guard hold(t.lock);
      for (Recorder* r : t.slots)
        if (r) r->process();
    }
    // The predicate is tested before sleeping as well, so a stop requested during the drain pass
    // ends the thread without another wait.
    std::unique_lock sleep(t.sleepLock);
    if (t.wake.wait_for(sleep, std::chrono::milliseconds(100), [&] { return t.stop; })) return;
  }
}

void startRecorderThread() {
  RecorderTable& t = table();
  std::lock_guard hold(t.threadLock);
  if (t.thread) return;
  {
    // The flag is still set from the previous stop; left so, a new thread would end after its
    // first pass.
    std::lock_guard sleep(t.sleepLock);
    t.stop = false;
  }
  startThread(recorderThreadBody, nullptr, kNormal, &t.thread);
}

// Stops the thread once no recorder is left (one registered meanwhile keeps it running).
void stopRecorderThreadWhenIdle() {
  RecorderTable& t = table();
  std::lock_guard hold(t.threadLock);
  if (!t.thread) return;
  {
    // The table lock is released before the join, since the thread may need it to finish its last
    // pass. A recorder registered after this count waits for threadLock in startRecorderThread,
    // then finds no thread and starts a new one.
    std::lock_guard tableHold(t.lock);
    if (std::count(t.slots.begin(), t.slots.end(), nullptr) != kRecorderSlots) return;
  }
  {
    std::lock_guard sleep(t.sleepLock);
    t.stop = true;
  }
  t.wake.notify_all();
  joinEngineThread(t.thread);
  t.thread = nullptr;
}

// Registers the recorder in the first empty slot; false when all are taken.
bool registerRecorder(Recorder* r) {
  // Search and assignment share one hold of the lock, so two recorders cannot take the same slot.
  RecorderTable& t = table();
  std::lock_guard hold(t.lock);
  for (Recorder*& slot : t.slots)
    if (!slot) return slot = r, true;
  return false;
}

// An early check only: another recorder may take the last slot before registerRecorder runs, so
// its result still has to be tested.
bool tableHasRoom() {
  RecorderTable& t = table();
  std::lock_guard hold(t.lock);
  return std::count(t.slots.begin(), t.slots.end(), nullptr) > 0;
}

void unregisterRecorder(Recorder* r) {
  RecorderTable& t = table();
  std::lock_guard hold(t.lock);
  for (Recorder*& slot : t.slots)
    if (slot == r) slot = nullptr;
}

// Called for file formats that passed knownFormat, which leaves MP3 as the default case.
const char* extensionOf(int format) {
  switch (format) {
    case kRecordWav: return "wav";
    case kRecordOgg: return "ogg";
    case kRecordAiff: return "aiff";
    case kRecordFlac: return "flac";
    default: return "mp3";
  }
}

// Unknown numbers count as files here, so knownFormat has to be asked first.
bool writesFile(int format) { return format < kBroadcastFirst || format > kBroadcastLast; }

bool knownFormat(int format) {
  return format == kRecordWav || format == kRecordMp3 || format == kRecordOgg || format == kRecordAiff ||
         format == kRecordFlac || (format >= kBroadcastFirst && format <= kBroadcastLast);
}

// Input is on the 16-bit scale, not -1 to 1. Adding 0.499 before the cast rounds to nearest, with
// halves going towards zero: 100.6 gives 101, 100.5 gives 100. The lower limit is -32767, so
// -32768 does not occur.
int16_t roundToShort(float v) {
  if (v > 32767.0f) v = 32767.0f;
  if (v < -32767.0f) v = -32767.0f;
  return static_cast<int16_t>(v > 0 ? v + 0.499f : v - 0.499f);
}

}  // namespace

std::string recordingsFolder() {
  // A relative or empty XDG_DATA_HOME is ignored, and the folder under HOME is used instead.
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (data && *data == '/') base = data;
  else if (const char* home = std::getenv("HOME")) base = joinPath(home, ".local/share");
  return joinPath(joinPath(base, "Turnova"), "recordings");
}

bool isRecorderThreadRunning() {
  std::lock_guard hold(table().threadLock);
  return table().thread != nullptr;
}

Recorder::Recorder(int format, int sampleRate, const std::string& path, int channels, float quality,
                   intptr_t parentWindow, const BroadcastServer* server)
    : sampleRate_(sampleRate), format_(format), channels_(channels), quality_(quality), path_(path) {
  // Registration is the last step of start that can fail, so a failed recorder is not in the table
  // and its destructor can return at once. The object stays usable for reading failure_.
  if (!start(parentWindow, server)) {
    failed_ = true;
    format_ = 0;
    stateReport_ = nullptr;
    output_.reset();
    if (file_) std::fclose(file_);
    file_ = nullptr;
  }
}

bool Recorder::start(intptr_t parentWindow, const BroadcastServer* server) {
  auto fail = [this](std::string why) {
    failure_ = std::move(why);
    return false;
  };
  if (channels_ < 1 || sampleRate_ <= 0) return fail("no channels or no sample rate");
  // Only WAV takes other than two channels.
  if (channels_ != 2 && format_ != kRecordWav) return fail("only WAV records other than two channels");
  // A recorder the thread could not drain would record nothing while its start looked fine.
  if (!tableHasRoom()) return fail("ten recorders are running already");
  // Sized once for the largest block writeRing copies, so draining does not allocate here.
  block16_.resize(static_cast<size_t>(kBlockFrames) * channels_);
  blockFloat_.resize(static_cast<size_t>(kBlockFrames) * channels_);
  // Checked before the file is made: a failed start leaves nothing at its path.
  if (!knownFormat(format_)) return fail("no such recording format");
  std::string error;
  if (writesFile(format_) && !openFile()) return false;
  switch (format_) {
    // The exchange hands the file to the output and leaves file_ null, so the constructor's
    // failure path does not close it a second time.
    case kRecordWav: output_ = openWavOutput(std::exchange(file_, nullptr), sampleRate_, channels_, &error); break;
    case kRecordMp3:
      output_ = openMp3Output(std::exchange(file_, nullptr), sampleRate_, channels_,
                              static_cast<int>(quality_), &error);
      break;
    case kRecordOgg:
      output_ = openOggOutput(std::exchange(file_, nullptr), sampleRate_, quality_, &error);
      break;
    case kRecordAiff:
      output_ = openAiffOutput(std::exchange(file_, nullptr), sampleRate_, &error);
      break;
    case kRecordFlac: output_ = openFlacOutput(std::exchange(file_, nullptr), sampleRate_, channels_, &error); break;
    default:
      output_ = openBroadcastOutput(format_ - kBroadcastFirst, sampleRate_, parentWindow, &error, server);
      break;
  }
  if (!output_) {
    if (writesFile(format_)) deleteFile(path_, false);  // the file this start created
    return fail(error.empty() ? "the output could not be opened" : error);
  }
  stateReport_ = output_->stateReport();
  // From here the thread may call process at any moment, so the block buffers and the output must
  // be ready before this line.
  if (!registerRecorder(this)) {
    output_->close(0);
    output_.reset();
    if (writesFile(format_)) deleteFile(path_, false);
    return fail("ten recorders are running already");
  }
  // Must follow registration: an idle stop running at the same time then either sees the slot
  // taken and keeps the thread, or has ended it and this call starts another.
  startRecorderThread();
  return true;
}

bool Recorder::openFile() {
  if (!path_.empty()) {
    // The mode includes reading because the FLAC output may read a header byte back when it
    // repairs the length.
    file_ = deckcore::openFile(path_, "wb+");
    if (!file_) failure_ = "cannot create " + path_ + ": " + std::strerror(errno);
    return file_ != nullptr;
  }
  // No name chosen: a new working file in the recordings folder, never over an existing one.
  const std::string folder = recordingsFolder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Tries working00 to working99. The "x" mode makes creation fail on an existing name, which
  // moves on to the next number; any other error would hit every number, so it ends the search.
  for (int n = 0; n < 100 && !file_; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "working%02d.%s", n, extensionOf(format_));
    path_ = joinPath(folder, name);
    file_ = deckcore::openFile(path_, "wbx");
    if (!file_ && errno != EEXIST) break;
  }
  if (!file_) failure_ = "cannot create a working file in " + folder + ": " + std::strerror(errno);
  return file_ != nullptr;
}

// Picks the format from the file ending, ignoring case, and adjusts quality to suit: for MP3 it is
// a bit rate, so 5 becomes 192 while 128 stays. The caller gets an object even when the start
// failed, and has to check for that.
Recorder* Recorder::createForPath(const std::string& path, int sampleRate, float quality) {
  const std::string name = getFileName(path);
  auto endsWith = [&](const char* ext) {
    const std::string_view e(ext);
    return hasSuffixNoCase(name, e);
  };
  int format = 0;
  if (endsWith(".wav") || endsWith(".wave")) format = kRecordWav, quality = 1;
  else if (endsWith(".mp3")) format = kRecordMp3, quality = quality < 32 ? 192 : quality;
  else if (endsWith(".ogg")) format = kRecordOgg, quality = quality < 0 ? 0.5f : quality;
  else if (endsWith(".aif") || endsWith(".aiff")) format = kRecordAiff, quality = 1;
  else if (endsWith(".flac")) format = kRecordFlac, quality = 1;
  else if (endsWith(".shoutcast")) format = kBroadcastFirst;
  // For a broadcast ending, quality carries the parent window handle instead of a quality.
  auto* r = new Recorder(format, sampleRate, format ? path : std::string(), 2, quality,
                         format == kBroadcastFirst ? static_cast<intptr_t>(quality) : 0);
  if (!format) r->failure_ = "no recording format for " + path;
  return r;
}

Recorder::~Recorder() {
  if (failed_) return;
  // After this returns the thread no longer touches the recorder, so the process call below can
  // drain the rings' remainder from this thread. The output may already be gone if an error closed
  // it.
  unregisterRecorder(this);
  stopRecorderThreadWhenIdle();
  process();
  std::lock_guard hold(lock_);
  if (output_ && !output_->close(framesWritten_.load()) && error_.load() == kNoRecorderError)
    stopWith(kRecorderWriteFailed, std::strerror(output_->writeError() ? output_->writeError() : EIO));
  output_.reset();
}

// The first error wins. The text is written before the release store, so stopReason, which reads
// the error with acquire and takes no lock, sees a complete string.
void Recorder::stopWith(RecorderError error, const std::string& why) {
  if (error_.load(std::memory_order_relaxed) != kNoRecorderError) return;
  stopReason_ = (path_.empty() ? std::string("the broadcast") : path_) + ": " + why;
  error_.store(error, std::memory_order_release);
}

std::string Recorder::stopReason() const {
  return error_.load(std::memory_order_acquire) != kNoRecorderError ? stopReason_ : std::string();
}

int Recorder::broadcastState(std::string* why) const {
  why->clear();
  if (!stateReport_) return -1;
  char text[512];
  const int state = stateReport_(text, sizeof text);
  *why = text;
  return state;
}

// Closes a stopped output on the next pass instead of leaving the file open until destruction.
// Resetting output_ makes later calls do nothing.
void Recorder::finishStopped() {
  if (!output_ || error_.load(std::memory_order_relaxed) == kNoRecorderError) return;
  output_->close(framesWritten_.load(std::memory_order_relaxed));
  output_.reset();
}

// Bypasses the rings and the wait for sound. It blocks on the lock, so it can wait for a whole
// write by process; recorders that are not stereo ignore the frame.
void Recorder::writeFrameDirect(int16_t left, int16_t right) {
  std::lock_guard hold(lock_);
  const int16_t frame[2] = {left, right};
  if (channels_ == 2) emit(frame, nullptr, 1);
}

double Recorder::getParameter(int id) const {
  switch (id) {
    case 2: return sampleRate_;
    case 3: return format_;
    // Milliseconds recorded: 220500 frames at 44100 Hz give 5000.
    case 4: return 1000.0 / sampleRate_ * static_cast<double>(framesWritten_.load(std::memory_order_relaxed));
    case 5: return static_cast<double>(filePosition_.load(std::memory_order_relaxed));
    case 6: return channels_;
    case 7: return peak_.load(std::memory_order_relaxed);
    case 8: return waitForSound_.load(std::memory_order_relaxed) ? 1 : 0;
    case kRecorderError: return error_.load(std::memory_order_acquire);
    default: return 0;
  }
}

void Recorder::raisePeak(double value) {
  if (value > peak_.load(std::memory_order_relaxed)) peak_.store(value, std::memory_order_relaxed);
}

void Recorder::process() {
  // A busy recorder is skipped, not waited for, since the thread holds the table lock and would
  // delay the others. Its audio stays in the rings for the next pass.
  std::unique_lock hold(lock_, std::try_to_lock);
  if (!hold.owns_lock()) return;
  // The peak decays by 1 % a pass, so at ten passes a second it falls to about 90 % after one
  // second.
  peak_.store(peak_.load(std::memory_order_relaxed) * 0.99, std::memory_order_relaxed);
  // Silence the audio thread adds after the drop stays in the ring for the next pass: while
  // the recorder waits for sound, nothing is written.
  if (waitForSound_.load(std::memory_order_relaxed)) {
    dropLeadingSilence();
    if (waitForSound_.load(std::memory_order_relaxed)) return;
  }
  writeRing(floats_);
  if (channels_ == 2) writeRing(shorts_);
  finishStopped();
}

// Removes whole frames of exact zeros. The first frame with any other value stays in the ring and
// ends the wait, so the recording begins with it. The 16-bit ring is searched only if the float
// ring held no sound.
void Recorder::dropLeadingSilence() {
  auto drop = [this](auto& ring, int width) {
    while (ring.available() >= static_cast<uint64_t>(width)) {
      for (int c = 0; c < width; ++c)
        if (ring.at(c) != 0) return waitForSound_.store(false, std::memory_order_relaxed), true;
      ring.consume(width);
    }
    return false;
  };
  if (!drop(floats_, channels_)) drop(shorts_, 2);
}

template <typename T>
void Recorder::writeRing(RecorderRing<T>& ring) {
  while (true) {
    // Only whole frames are taken: 8195 stereo values give a block of 4096 frames, then one of a
    // single frame, and the odd value waits for its partner.
    const uint64_t frames = std::min<uint64_t>(ring.available() / channels_, kBlockFrames);
    if (frames == 0) return;
    const int n = static_cast<int>(frames), values = n * channels_;
    if (error_.load(std::memory_order_relaxed) != kNoRecorderError) {
      ring.consume(values);  // a stopped recorder takes no more
      continue;
    }
    bool floatsToOutput = false;
    for (int i = 0; i < values; ++i) {
      const T v = ring.at(i);
      if constexpr (std::is_same_v<T, float>) {
        blockFloat_[i] = v;
        block16_[i] = roundToShort(v);
        floatsToOutput = output_ && output_->takesFloats();
      } else {
        block16_[i] = v;
      }
    }
    if (const uint64_t lost = ring.overwrittenSinceCopy(values); lost > 0) {
      // The writer lapped this copy: its oldest values are newer ones. Drop them (whole frames)
      // and copy again from what is intact.
      ring.consume((lost + channels_ - 1) / channels_ * channels_);
      continue;
    }
    // Consumed before the write, so a slow disk does not hold ring space; emit works from the
    // block copies.
    ring.consume(values);
    emit(block16_.data(), floatsToOutput ? blockFloat_.data() : nullptr, n);
  }
}

bool Recorder::emit(const int16_t* samples, const float* floats, int frames) {
  if (error_.load(std::memory_order_relaxed) != kNoRecorderError) return false;
  const int values = frames * channels_;
  // Peaks are signed: negative samples do not raise them.
  double peak = peak_.load(std::memory_order_relaxed);
  if (floats)
    for (int i = 0; i < values; ++i) peak = std::max<double>(peak, floats[i]);
  else
    for (int i = 0; i < values; ++i) peak = std::max<double>(peak, samples[i]);
  raisePeak(peak);
  if (!output_) return framesWritten_.fetch_add(frames, std::memory_order_relaxed), true;
  const int64_t done = framesWritten_.load(std::memory_order_relaxed);
  const int64_t room = output_->frameLimit() - done;
  // With a limit of 1000 frames and 900 written, a block of 4096 is cut to 100. Those are written
  // and counted, and then the recorder stops with the size limit.
  const int taken = static_cast<int>(std::min<int64_t>(frames, room));
  bool ok = true;
  if (taken > 0) ok = floats ? output_->writeFloatFrames(floats, taken) : output_->writeFrames(samples, taken);
  // A failed block is not counted, even if part of it reached the file.
  if (ok) framesWritten_.store(done + taken, std::memory_order_relaxed);
  filePosition_.store(output_->filePosition(), std::memory_order_relaxed);
  if (!ok) {
    const int why = output_->writeError();
    stopWith(kRecorderWriteFailed, why != 0 ? std::strerror(why) : "the output could not be written");
  } else if (taken < frames) {
    stopWith(kRecorderSizeLimit, "the file holds no more in its format");
  }
  return ok && taken == frames;
}

}  // namespace deckcore
