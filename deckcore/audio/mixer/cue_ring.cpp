/*
 * Carries stereo float frames from one writer to one reader through a fixed ring, indexed by two
 * running counts whose difference is the fill. Writing takes no lock, while opening, closing,
 * resetting and reading share one. Reading gives silence until the ring is open, a block size has
 * been noted since the last close, and enough frames have gathered.
 */
#include "audio/mixer/cue_ring.h"

#include <algorithm>

namespace deckcore {

CueRing& cueRing() {
  static CueRing ring;
  return ring;
}

void CueRing::empty() {
  written_.store(0, std::memory_order_relaxed);
  taken_.store(0, std::memory_order_relaxed);
  refilling_ = true;
}

void CueRing::open() {
  std::lock_guard<std::mutex> hold(lifetime_);
  // Closing keeps this memory, so a write already past its open check still has a valid slot.
  if (!frames_) frames_ = std::make_unique<float[]>(2 * kCapacity);
  empty();
  isOpen_.store(true, std::memory_order_release);
}

void CueRing::close() {
  std::lock_guard<std::mutex> hold(lifetime_);
  isOpen_.store(false, std::memory_order_release);
  empty();
  block_.store(0, std::memory_order_relaxed);
}

void CueRing::reset() {
  std::lock_guard<std::mutex> hold(lifetime_);
  empty();
  latency_.store(1.5, std::memory_order_relaxed);
  silentFrames_ = 0;
  underruns_ = 0;
}

void CueRing::noteBlock(int frames) { block_.store(std::min(frames, kMaxBlockFrames), std::memory_order_relaxed); }

void CueRing::write(float left, float right) {
  if (!isOpen_.load(std::memory_order_acquire)) return;
  const std::int64_t w = written_.load(std::memory_order_relaxed);
  // When full, the new frame is dropped, since the oldest slot may be being read.
  if (w - taken_.load(std::memory_order_acquire) >= kCapacity) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  float* slot = &frames_[2 * (w & (kCapacity - 1))];
  slot[0] = left;
  slot[1] = right;
  // Release order makes both samples visible before the count that announces them.
  written_.store(w + 1, std::memory_order_release);
}

void CueRing::read(float* out, int frames) {
  std::unique_lock<std::mutex> hold(lifetime_, std::try_to_lock);
  const int block = block_.load(std::memory_order_relaxed);
  if (!hold.owns_lock() || !isOpen_.load(std::memory_order_acquire) || block <= 0) {
    std::fill(out, out + 2 * frames, 0.0f);
    return;
  }
  std::int64_t r = taken_.load(std::memory_order_relaxed);
  const std::int64_t w = written_.load(std::memory_order_acquire);
  double latency = latency_.load(std::memory_order_relaxed);
  for (int f = 0; f < frames; ++f) {
    const std::int64_t fill = w - r;
    // After running dry, a block of 256 at latency 1.5 waits for 384 frames; from then on one
    // frame is enough.
    const bool take = refilling_ ? fill >= static_cast<std::int64_t>(block * latency) && fill > 0 : fill > 0;
    if (take) {
      const float* slot = &frames_[2 * (r & (kCapacity - 1))];
      out[2 * f] = slot[0];
      out[2 * f + 1] = slot[1];
      ++r;
      refilling_ = false;
      continue;
    }
    out[2 * f] = out[2 * f + 1] = 0.0f;
    refilling_ = true;
    // Played frames don't clear this count. With a block of 256, every 257 silent frames make one
    // underrun, and the 33rd (8481 silent frames) raises the latency by 0.2, up to 12 blocks.
    if (++silentFrames_ > block) {
      silentFrames_ = 0;
      if (++underruns_ > 32) {
        underruns_ = 0;
        latency = std::min(12.0, latency + 0.2);
      }
    }
  }
  latency_.store(latency, std::memory_order_relaxed);
  taken_.store(r, std::memory_order_release);
}

}  // namespace deckcore
