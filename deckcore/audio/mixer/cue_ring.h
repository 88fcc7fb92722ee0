#pragma once
// The cue pair handed from the main device's mix to a second device that plays the
// headphones: a single-producer single-consumer ring of stereo frames, counted in frames.
// The writer never overwrites frames the reader has not taken: when the ring is full the new
// frame is dropped and counted. The reader starts (and restarts after running dry) once
// latency × block frames are buffered; latency starts at 1.5 blocks and grows by 0.2 after
// every 32 underruns, up to 12.
// Threads: write and noteBlock on the main device's thread (inside the mixer lock), read on
// the second device's thread; neither blocks or allocates. open, reset and close come from
// the control thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace deckcore {

class CueRing {
 public:
  // Room for 16 blocks of the largest block a device hands the mix.
  static constexpr int kMaxBlockFrames = 8192;
  static constexpr std::int64_t kCapacity = 16 * kMaxBlockFrames;  // frames, a power of two

  void open();   // allocates the ring (once) and empties it
  void close();  // empties it; the reader renders silence until the next open
  // Restarts the reader's pacing (latency 1.5, counters 0, refilling) and empties the ring.
  void reset();

  void noteBlock(int frames);  // the main device's block length
  void write(float left, float right);
  // Fills frames stereo frames; silence while the ring is closed or busy.
  void read(float* interleaved, int frames);

  std::int64_t droppedFrames() const { return dropped_.load(std::memory_order_relaxed); }
  double latencyBlocks() const { return latency_.load(std::memory_order_relaxed); }

 private:
  void empty();

  std::mutex lifetime_;  // open/close/reset against the reader (which only tries it)
  std::unique_ptr<float[]> frames_;
  std::atomic<bool> isOpen_{false};
  std::atomic<std::int64_t> written_{0};  // frames ever written
  std::atomic<std::int64_t> taken_{0};    // frames ever read
  std::atomic<std::int64_t> dropped_{0};
  std::atomic<int> block_{0};
  // Reader state.
  std::atomic<double> latency_{1.5};
  bool refilling_ = true;
  int silentFrames_ = 0;
  int underruns_ = 0;
};

CueRing& cueRing();

}  // namespace deckcore
