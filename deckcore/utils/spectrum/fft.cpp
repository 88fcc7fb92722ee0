/*
 * Turns a sample stream into timed frames of band levels. Each sample goes to the beat detector
 * and into several staggered window buffers; a full buffer is windowed, transformed, reduced to
 * powers and bands, and stored in the next slot of a ring. Readers pick a slot by latency through
 * the atomic ring index and sample counter. The mutex guards the buffers and settings: feeding
 * only tries it, while configuring and resetting wait for it.
 */
#include "utils/spectrum/fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "utils/spectrum/rdft.h"

namespace deckcore {
namespace {

constexpr int kWidths32[32] = {1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                               6, 8, 8, 9, 10, 11, 12, 14, 15, 17, 18, 20, 21, 24, 25, 26};
constexpr int kWidths16[16] = {2, 2, 3, 4, 5, 7, 9, 11, 14, 17, 21, 30, 35, 40, 50, 59};

// Wrapping just below the int32_t maximum keeps the increment in feedHeld from overflowing.
constexpr int32_t kCounterWrap = 2147483646;

template <size_t N>
void bandLevels(const float* power, const int (&widths)[N], std::array<double, N>& peaks,
                std::array<std::atomic<float>, N>& out) {
  int bin = 1;
  for (size_t i = 0; i < N; ++i) {
    double& peak = peaks[i];
    // The peak loses 0.05 % a frame, so a band grows back towards full scale after a loud passage.
    // With a peak of 100 and a new magnitude of 50, the peak falls to 99.95 and the level is about
    // 0.5002.
    peak *= 0.9995;
    if (peak > 65000.0) peak = 64000.0;
    double sum = 0.0;
    for (int j = 0; j < widths[i]; ++j) sum += power[bin++];
    float level = 0.0f;
    // Silence keeps level 0 and avoids dividing by a peak that is still 0.
    if (sum > 0.0) {
      const double m = std::sqrt(sum);
      if (m > peak) peak = m;
      level = static_cast<float>(m / peak);
    }
    out[i].store(level, std::memory_order_relaxed);
  }
}

bool isPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

}  // namespace

fft::fft(double sampleRate)
    : beatDetector_(std::make_unique<bpm_detection>(0.9, sampleRate)), sampleRate_(sampleRate) {
  // The size starts at 0, so this first call allocates all the buffers and computes the
  // coefficients.
  configure(2, 1024, 1);
}

fft::~fft() = default;

void fft::configure(int windowCount, int windowSize, int windowType) {
  std::lock_guard<std::mutex> guard(lock_);
  if (windowCount < 1 || windowCount > kMaxWindows) windowCount = count_;
  if (!isPowerOfTwo(windowSize) || windowSize < kMinSize || windowSize > kMaxSize)
    windowSize = size_;
  const bool sizeChanged = windowSize != size_;
  if (windowCount != count_ || sizeChanged) {
    buffers_.assign(windowCount, std::vector<double>(windowSize, 0.0));
    // Staggered starts spread the frames evenly: two windows of 1024 start at 0 and 512, so a
    // frame completes every 512 samples. The later window's first frame begins with zeros.
    for (int i = 0; i < windowCount; ++i) writePos_[i] = (i * windowSize) / windowCount;
  }
  if (sizeChanged) {
    transformInts_.assign(rdftWorkInts(windowSize), 0);
    transformTable_.assign(rdftTableDoubles(windowSize), 0.0);
    coefficients_.assign(windowSize, 0.0);
    powerSpectrum_.assign(windowSize, 0.0f);
  }
  count_ = windowCount;
  size_ = windowSize;
  // Unknown types keep the coefficients, except after a size change, where they would be
  // zero: the Hamming shape is used then.
  if (windowType == 0 || windowType == 1) {
    if (sizeChanged || windowType != type_) {
      type_ = windowType;
      computeCoefficients();
    }
  } else if (sizeChanged) {
    const int keep = windowType;
    type_ = 1;
    computeCoefficients();
    // The unknown number is put back, so getParameter(2) reports it although the coefficients are
    // Hamming.
    type_ = keep;
  } else {
    type_ = windowType;
  }
}

// Both shapes carry the factor 1/32767, which scales the transform's input. The cosine terms
// divide by n for type 0 and by n - 1 otherwise, where the two ends are equal.
void fft::computeCoefficients() {
  const int n = size_;
  for (int i = 0; i < n; ++i) {
    double c;
    if (type_ == 0)
      c = (0.355768 - 0.487396 * std::cos(2 * M_PI * i / n) + 0.144232 * std::cos(4 * M_PI * i / n) -
           0.012604 * std::cos(6 * M_PI * i / n)) /
          32767.0;
    else
      c = (0.53836 - 0.46164 * std::cos(2 * M_PI * i / (n - 1))) / 32767.0;
    coefficients_[i] = static_cast<float>(c);
  }
}

int fft::feed(float sample) {
  std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
  // Returns before the counter moves, so a dropped sample does not advance the frame times either.
  if (!guard.owns_lock()) return -1;
  return feedHeld(sample);
}

int fft::feedBlock(const float* samples, int n) {
  std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
  if (!guard.owns_lock()) return -1;
  int made = 0;
  for (int i = 0; i < n; ++i) made |= feedHeld(samples[i]);
  return made;
}

int fft::feedMidBlock(const float* left, const float* right, int n) {
  std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
  if (!guard.owns_lock()) return -1;
  int made = 0;
  for (int i = 0; i < n; ++i) made |= feedHeld((left[i] + right[i]) * 0.5f);
  return made;
}

// The caller must hold the lock. The counter advances first, so a frame completed by this sample
// has a time that includes it.
int fft::feedHeld(float sample) {
  int32_t counter = sampleCounter_.load(std::memory_order_relaxed) + 1;
  if (counter >= kCounterWrap) counter = 0;
  sampleCounter_.store(counter, std::memory_order_relaxed);
  if (beatDetectionOn_.load(std::memory_order_relaxed)) beatDetector_->feedTempo(sample);
  int made = 0;
  for (int i = 0; i < count_; ++i) {
    std::vector<double>& buffer = buffers_[i];
    buffer[writePos_[i]++] = sample;
    if (writePos_[i] == size_) {
      writePos_[i] = 0;
      makeFrame(buffer);
      made = 1;
    }
  }
  return made;
}

// Windows and transforms the buffer in place, destroying the samples. That is fine because the
// write position is back at 0 and the whole buffer is refilled before its next transform.
void fft::makeFrame(std::vector<double>& buffer) {
  const int n = size_;
  double* a = buffer.data();
  const double* w = coefficients_.data();
  for (int i = 0; i < n; ++i) a[i] *= w[i];
  rdft(n, a, transformInts_.data(), transformTable_.data());
  float* power = powerSpectrum_.data();
  for (int j = 0; j < n / 2; ++j)
    power[j] = static_cast<float>(a[2 * j] * a[2 * j] + a[2 * j + 1] * a[2 * j + 1]);
  const int slot = ringIndex_.load(std::memory_order_relaxed);
  Frame& frame = frames_[slot];
  bandLevels(power, kWidths32, peaks32_, frame.bands32);
  bandLevels(power, kWidths16, peaks16_, frame.bands16);
  // Samples divided by samples per millisecond: a counter of 22050 at 44100 Hz gives 500 ms.
  const double time =
      sampleCounter_.load(std::memory_order_relaxed) / (sampleRate_.load(std::memory_order_relaxed) / 1000.0);
  frame.timeMs.store(time, std::memory_order_relaxed);
  if (beatDetectionOn_.load(std::memory_order_relaxed)) {
    float levels[16];
    for (int i = 0; i < 16; ++i) levels[i] = frame.bands16[i].load(std::memory_order_relaxed);
    beatDetector_->processFrame(power, levels, time);
  }
  // The index names the slot to write next, so the newest frame is the one before it.
  ringIndex_.store((slot + 1) % kFrames, std::memory_order_relaxed);
}

int fft::feedWithTime(int32_t position, float sample) {
  // One less, because feedHeld adds 1 before using the counter. If the lock is busy, the counter
  // stays at position - 1.
  sampleCounter_.store(position - 1, std::memory_order_relaxed);
  return feed(sample);
}

double fft::getBandsAt(float* dest, int count, double latencyMs, float* dest2) {
  const int c = ringIndex_.load(std::memory_order_relaxed);
  int slot;
  if (latencyMs < 20.0) {
    // Adding kFrames keeps the remainder from going negative: index 0 gives slot 15.
    slot = (c + kFrames - 1) % kFrames;
  } else {
    // Frame times are counted at the analyser's own rate, so the target must be too.
    const int32_t counter = sampleCounter_.load(std::memory_order_relaxed);
    double target = counter / (sampleRate_.load(std::memory_order_relaxed) / 1000.0) - latencyMs;
    if (counter == lastPosition_) {
      // While the counter stands still, repeated calls move the target on: the first repeat adds 0
      // ms, the second 15, the third 30.
      target += repeatCount_ * 15.0;
      ++repeatCount_;
    } else {
      lastPosition_ = counter;
      repeatCount_ = 0;
    }
    slot = c;
    int examined = 0;
    while (frames_[slot].timeMs.load(std::memory_order_relaxed) < target && examined < 15) {
      slot = (slot + kFrames - 1) % kFrames;
      ++examined;
    }
  }
  const Frame& frame = frames_[slot];
  const double time = frame.timeMs.load(std::memory_order_relaxed);
  // dest is left untouched here. The remembered time starts at 0, so a slot that was never filled
  // also gives -1.
  if (time == lastReturnedTime_) return -1.0;
  if (count >= 48) {
    for (int i = 0; i < 16; ++i) dest[i] = frame.bands16[i].load(std::memory_order_relaxed);
    for (int i = 0; i < 32; ++i) dest2[i] = frame.bands32[i].load(std::memory_order_relaxed);
  } else if (count >= 32) {
    for (int i = 0; i < 32; ++i) dest[i] = frame.bands32[i].load(std::memory_order_relaxed);
  } else {
    // A frame holds 16 levels; larger counts below 32 stop there.
    const int n = std::clamp(count, 0, 16);
    for (int i = 0; i < n; ++i) dest[i] = frame.bands16[i].load(std::memory_order_relaxed);
  }
  lastReturnedTime_ = time;
  return time;
}

void fft::copySpectrum(float* dest512) const {
  // The smallest window allocates 1024 floats, so 512 can be read at any size; larger windows give
  // only their lowest 512 bins.
  std::memcpy(dest512, powerSpectrum_.data(), 512 * sizeof(float));
}

float fft::getBpm() const {
  const double tempo = beatDetector_->getParameter(0, 0);
  // A tempo outside 0..300 is reported as 0.
  if (tempo < 0.0 || tempo > 300.0) return 0.0f;
  return static_cast<float>(tempo);
}

// The value is the detector's raw confidence cut to an int; no position is computed.
int fft::getBeatPosition() const { return static_cast<int>(beatDetector_->rawConfidence()); }

void fft::reset() {
  // Waits for a feed in progress: the buffers and the detector are the feeding thread's.
  std::lock_guard<std::mutex> guard(lock_);
  beatDetector_->reset();
  sampleCounter_.store(0, std::memory_order_relaxed);
  peaks16_.fill(0.0);
  peaks32_.fill(0.0);
  for (int i = 0; i < count_; ++i) {
    std::fill(buffers_[i].begin(), buffers_[i].end(), 0.0);
    // Restores the same stagger as configure, so frames stay evenly spaced after a reset.
    writePos_[i] = (i * size_) / count_;
  }
}

void fft::setParameter(double value, int id) {
  switch (id) {
    case 0: {
      int type, count;
      {
        // The lock is released before configure is called, because configure takes the same
        // non-recursive mutex and would deadlock.
        std::lock_guard<std::mutex> guard(lock_);
        type = type_;
        count = count_;
      }
      configure(count, static_cast<int>(value), type);
      break;
    }
    case 1:
    case 2: {
      int type, size, count;
      {
        std::lock_guard<std::mutex> guard(lock_);
        type = type_;
        size = size_;
        count = count_;
      }
      if (id == 1) count = static_cast<int>(value);
      else type = static_cast<int>(value);
      configure(count, size, type);
      break;
    }
    case 3: {
      // Held so that the detector's rate does not change in the middle of a feed.
      std::lock_guard<std::mutex> guard(lock_);
      sampleRate_.store(value, std::memory_order_relaxed);
      beatDetector_->setParameter(9, value);
      break;
    }
    case 4:
      beatDetectionOn_.store(value > 0.5, std::memory_order_relaxed);
      break;
    default:
      break;
  }
}

double fft::getParameter(int id) const {
  switch (id) {
    case 0: return size_;
    case 1: return count_;
    case 2: return type_;
    case 3: return sampleRate_.load(std::memory_order_relaxed);
    default: return 0.0;
  }
}

}  // namespace deckcore
