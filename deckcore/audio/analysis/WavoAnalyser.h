#pragma once
// Whole-track analysis away from the decks: decodes a file block by block on its own thread
// and feeds the spectrum analyser (tempo and beats), the key profiles, the replay-gain
// analysis and a waveform store (overview, bands), keeping the peak sample; in timecode mode a
// timecode decoder as well.
//
// Threads: the analyser thread and direct calls of process() serialise on the lock, one block
// at a time. Getters of the store, gain and key take the lock too (the thread writes them);
// tempo, peak and counters are atomics. closeSong asks the thread to stop and joins it: the
// thread checks the request between blocks, so the wait is one block at most.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "utils/thread_start.h"

namespace deckcore {

class AudioDecoder;
class FinalScratchDecoder;
class fft;
class GainAnalysis;
class KeyProfileSet;
class WaveformStore;

class WavoAnalyser {
 public:
  // Bytes of 16-bit PCM asked for in one block.
  static constexpr int32_t kBlockBytes = 576000;

  WavoAnalyser();
  virtual ~WavoAnalyser();
  WavoAnalyser(const WavoAnalyser&) = delete;
  WavoAnalyser& operator=(const WavoAnalyser&) = delete;

  // 0 and the analyser thread started; -1 for an empty path; else the decoder's open result.
  int32_t loadSong(const std::string& path);
  void closeSong();
  // One block: 0, or -1 at the end or when nothing is open.
  int32_t process();
  double getParameter(int32_t id, int32_t index);
  // The three band values of one overview stripe (0..1); false when there is none.
  bool getStripeBands(int index, float* low, float* mid, float* high);
  int32_t setParameter(int32_t id, double value);

  bool threadRunning() const { return running_.load(std::memory_order_acquire); }
  // The timecode mode's decoder (parameter 8), null until it is switched on. Its results may be
  // read from any thread.
  FinalScratchDecoder* timecodeDecoder() {
    std::lock_guard<std::mutex> guard(lock_);
    return timecode_.get();
  }

 private:
  static void analyserThread(void* self);

  std::unique_ptr<AudioDecoder> decoder_;
  int32_t channels_ = 2;
  std::atomic<float> rate_{44100.0f};
  std::string path_;
  std::mutex lock_;
  std::unique_ptr<fft> analyser_;
  std::unique_ptr<KeyProfileSet> keys_;
  std::atomic<uint32_t> length_{1};
  std::atomic<int32_t> framesAnalysed_{0};
  std::unique_ptr<GainAnalysis> gain_;
  double replayGain_ = 0;
  bool replayGainCached_ = false;
  std::atomic<float> peak_{0.0f};
  bool open_ = false;
  std::atomic<bool> closing_{false};
  int32_t stripeCount_ = 300;
  std::unique_ptr<WaveformStore> store_;
  std::unique_ptr<FinalScratchDecoder> timecode_;
  ThreadHandle thread_ = nullptr;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopRequest_{false};
  std::vector<int16_t> block_;
};

}  // namespace deckcore
