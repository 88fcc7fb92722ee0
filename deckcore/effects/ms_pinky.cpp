/*
 * Turns a stream of input pairs into speed, quality and deck position. processSample first takes
 * over requests, then applies the gain, tracks the peaks, feeds a running capture and fills the
 * block; a full block goes through analyseBlock, which publishes the analyser's results as
 * atomics. Block length, medium and capture starts set elsewhere stay mere requests until the
 * processing thread picks them up, so the block buffers and their counters belong to that thread
 * alone.
 */
#include "effects/ms_pinky.h"

#include <algorithm>
#include <cmath>

#include "deckcore/timecode_ids.h"
#include "effects/timecode/timecode_analyser.h"

namespace deckcore {

namespace {

using namespace timecode;

// The analyser counts frames of 512 samples at 44.1 kHz, of 256 on the CD, whatever the rate.
double framesPerSecond(int mode) { return mode == static_cast<int>(PinkyMedium::Cd) ? 172.265625 : 86.1328125; }

// Out-of-range values hold at the ends; not-a-number reads as silence.
int16_t saturated(float x) {
  // Not-a-number is the one value unequal to itself. It has to be caught here, as clamp would pass
  // it on to an undefined integer conversion.
  if (!(x == x)) return 0;
  return static_cast<int16_t>(std::clamp(x, -32768.0f, 32767.0f));
}

}  // namespace

MsPinky::MsPinky(int bufferSize, double sampleRate)
    : analyser_(tcaCreate(std::max(bufferSize, kMaxBlock), sampleRate)), sampleRate_(sampleRate) {
  tcaSetThreshold(analyser_, -37.0);
  tcaSetSlope(analyser_, 2.0);
  tcaSetEnabled(analyser_, true);
  // Brings the analyser in line with mode_ from the start, because analyseBlock sets the mode only
  // when it differs from mode_.
  tcaSetMode(analyser_, mode_);
}

MsPinky::~MsPinky() { tcaDestroy(analyser_); }

double MsPinky::codeLength() {
  return requestedMode_.load(std::memory_order_relaxed) == static_cast<int>(PinkyMedium::Gen2) ? 1080000 : 750000;
}

double MsPinky::positionMs() { return getDeckPositionMs() + offsetMs_.load(std::memory_order_relaxed); }

void MsPinky::setSampleRate(double rate) {
  sampleRate_.store(rate, std::memory_order_relaxed);
  tcaSetSampleRate(analyser_, rate);
}

void MsPinky::setParameter(int id, double value) {
  switch (id) {
    case 3: {
      const int mode = static_cast<int>(value);
      // A mode outside 0 to 6 is ignored and the previous request stands.
      if (mode >= 0 && mode <= 6) requestedMode_.store(mode, std::memory_order_relaxed);
      break;
    }
    case 5: speedFactor_.store(value, std::memory_order_relaxed); break;
    case 6: relativeMode_.store(value != 0.0, std::memory_order_relaxed); break;
    case 7: offsetMs_.store(value, std::memory_order_relaxed); break;
    case 8: tcaSetThreshold(analyser_, value); break;
    case 9: tcaSetSlope(analyser_, value); break;
    case 11: inputGain_.store(static_cast<float>(value), std::memory_order_relaxed); break;
    case 12: captureRequested_.store(true, std::memory_order_release); break;
    case 15:
      // The range is tested before the conversion, which also refuses not-a-number. The upper
      // limit is the size of the block buffers.
      if (value >= 32 && value <= kMaxBlock) requestedBlock_.store(static_cast<int>(value), std::memory_order_relaxed);
      break;
    default: break;
  }
}

double MsPinky::getParameter(int id, int index) {
  switch (id) {
    case 0: return getSpeed();
    case 1: return getDeckPositionMs();
    case 4: return errorMetric_.load(std::memory_order_relaxed);
    case 5: return speedFactor_.load(std::memory_order_relaxed);
    case 11: return inputGain_.load(std::memory_order_relaxed);
    case 12:
      return index >= 0 && index < kCaptureEntries ? captureBuffer_[index].load(std::memory_order_relaxed) : 0.0;
    case 13: return getSignalLevel();
    case 14: return positionMs() > codeLength() ? 1.0 : 0.0;
    case 15: return blockLength();
    default: return 0.0;
  }
}

void MsPinky::takeRequests() {
  const int block = requestedBlock_.load(std::memory_order_relaxed);
  // processSample ends a block when fill_ equals the length exactly. If the length dropped below
  // fill_ without this flush, the two would never meet and the writes would run past the buffers.
  // With 300 pairs collected and a new length of 64, the 300 are analysed now.
  if (block != blockLength_) {
    blockLength_ = block;
    // A block shorter than what is already collected ends at once.
    if (fill_ >= blockLength_) analyseBlock();
  }
  // A request during a running capture restarts it from entry 0.
  if (captureRequested_.exchange(false, std::memory_order_acquire)) {
    capturing_ = true;
    captureCount_ = 0;
  }
}

void MsPinky::processSample(float left, float right) {
  takeRequests();
  // Peaks fall by a factor of 0.99999 per sample, halving in about 69300 samples, or 1.6 s at 44.1
  // kHz.
  peakLeft_ = static_cast<float>(static_cast<double>(peakLeft_) * static_cast<double>(0.99999f));
  peakRight_ = static_cast<float>(static_cast<double>(peakRight_) * static_cast<double>(0.99999f));
  const float gain = inputGain_.load(std::memory_order_relaxed);
  if (gain != 1.0f) {
    left *= gain;
    right *= gain;
  }
  if (std::fabs(right) > peakRight_) peakRight_ = std::fabs(right);
  if (std::fabs(left) > peakLeft_) peakLeft_ = std::fabs(left);
  signalLevel_.store(peakLeft_ > peakRight_ ? peakLeft_ : peakRight_, std::memory_order_relaxed);
  // The floor is applied after the level is stored, so lasting silence reads as 100 * 0.99999 =
  // 99.999.
  peakLeft_ = std::max(peakLeft_, 100.0f);
  peakRight_ = std::max(peakRight_, 100.0f);

  if (capturing_) {
    // Left goes to even entries and right to odd ones. The capacity is even, so a pair is never
    // split.
    captureBuffer_[captureCount_++].store(saturated(left), std::memory_order_relaxed);
    captureBuffer_[captureCount_++].store(saturated(right), std::memory_order_relaxed);
    if (captureCount_ >= kCaptureEntries) capturing_ = false;
  }

  rightBlock_[fill_] = right / 32767;
  leftBlock_[fill_] = left / 32767;
  if (++fill_ == blockLength_) analyseBlock();
}

void MsPinky::analyseBlock() {
  const int mode = requestedMode_.load(std::memory_order_relaxed);
  // The mode changes between analyser runs, and the block just collected is already read with the
  // new one.
  if (mode != mode_) {
    mode_ = mode;
    tcaSetMode(analyser_, mode);
  }
  double speeds[kMaxBlock / 32 + 1], qualities[kMaxBlock / 32 + 1], positions[kMaxBlock / 32 + 1];
  // count goes in as the room offered, 3 for 64 pairs and at most 17 for 512, which is what the
  // arrays hold, and is read back as the number of results.
  int count = fill_ / 32 + 1;
  tcaProcess(analyser_, leftBlock_, rightBlock_, fill_, speeds, qualities, positions, &count);
  fill_ = 0;
  if (count >= 1) {
    const double factor = speedFactor_.load(std::memory_order_relaxed);
    speed_.store(tcaGetSpeed(analyser_) * factor, std::memory_order_relaxed);
    quality_.store(tcaGetQuality(analyser_), std::memory_order_relaxed);
    blockUpdated_.store(true, std::memory_order_release);
    // A negative position is the analyser's "none in this block": the deck is not offered it.
    double p = positions[0];
    if (p >= 0) {
      // Frame 70000 becomes 4464. In milliseconds, frame 1000 at 86.1328125 frames a second is
      // 11610, and the default offset of 2000 leaves 9610. The speed factor scales the frame
      // before the offset comes off, so the offset itself is not scaled.
      if (p > 65536) p -= 65536;
      const double raw = p * factor;
      rawPosition_.store(raw, std::memory_order_relaxed);
      deckPositionMs_.store(raw * 1000 / framesPerSecond(mode_) - offsetMs_.load(std::memory_order_relaxed),
                            std::memory_order_relaxed);
      positionUpdated_.store(true, std::memory_order_release);
    }
  }
  errorMetric_.store(tcaGetErrorMetric(analyser_), std::memory_order_relaxed);
}

}  // namespace deckcore
