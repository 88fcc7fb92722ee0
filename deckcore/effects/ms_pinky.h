#pragma once
// The decoder of the MsPinky family of timecode records and CDs (and the Torq and Zorb Kestro
// vinyls): collects input pairs into blocks, hands each block to the timecode analyser and turns
// its raw results into a speed, a quality, a signal level and deck milliseconds.
//
// Threads: processSample runs on the thread that feeds the deck's input (the audio thread or the
// capture thread) and never allocates, locks or waits. The follower's getters and the two
// take-flags may be read on another thread: every result is stored before its flag is raised
// with release. setParameter and getParameter come from any thread: settings are atomics, and a
// mode change, a new block length or a capture start is only requested there and taken over by
// processSample between blocks.
#include <atomic>
#include <cstdint>
#include <memory>

#include "effects/timecode_decoder.h"

namespace deckcore {

namespace timecode {
struct TimecodeAnalyser;
}

class MsPinky : public VinylControl {
 public:
  static constexpr int kMaxBlock = 512;
  static constexpr int kCaptureEntries = 2048;

  // bufferSize: the device's buffer in frames (the analyser takes blocks up to the larger of it
  // and 512).
  MsPinky(int bufferSize, double sampleRate);
  ~MsPinky() override;
  MsPinky(const MsPinky&) = delete;
  MsPinky& operator=(const MsPinky&) = delete;

  // 1080000 ms for the second generation, 750000 for every other medium.
  double codeLength() override;
  // The decoded position in ms before the lead-in offset is taken off.
  double positionMs() override;
  void setParameter(int id, double value) override;
  double getParameter(int id) override { return getParameter(id, 0); }
  double getParameter(int id, int index) override;
  void setSampleRate(double rate) override;
  // One pair in the 16-bit range.
  void processSample(float left, float right) override;

  double getSpeed() const { return speed_.load(std::memory_order_relaxed); }
  double getDeckPositionMs() const { return deckPositionMs_.load(std::memory_order_relaxed); }
  double getQuality() const { return quality_.load(std::memory_order_relaxed); }
  double getSignalLevel() const { return signalLevel_.load(std::memory_order_relaxed); }
  // Each returns its flag and clears it: a block gave a speed and quality; a block gave a
  // position.
  bool takeBlockUpdate() { return blockUpdated_.exchange(false, std::memory_order_acq_rel); }
  bool takePositionUpdate() { return positionUpdated_.exchange(false, std::memory_order_acq_rel); }
  bool isRelativeMode() const { return relativeMode_.load(std::memory_order_relaxed); }
  int blockLength() const { return requestedBlock_.load(std::memory_order_relaxed); }

 private:
  void analyseBlock();
  void takeRequests();

  timecode::TimecodeAnalyser* analyser_;
  std::atomic<double> sampleRate_;
  // The block being collected (audio thread), scaled to +-1.
  float leftBlock_[kMaxBlock];
  float rightBlock_[kMaxBlock];
  int fill_ = 0;
  int blockLength_ = 64;
  int mode_ = 2;  // the medium the analyser was last set to
  float peakLeft_ = 0.0f;
  float peakRight_ = 0.0f;
  bool capturing_ = false;
  int captureCount_ = 0;

  std::atomic<bool> positionUpdated_{false};
  std::atomic<bool> blockUpdated_{false};
  std::atomic<bool> relativeMode_{false};
  std::atomic<double> rawPosition_{0.0};
  std::atomic<double> speed_{0.0};
  std::atomic<double> quality_{0.0};
  std::atomic<double> signalLevel_{0.0};
  std::atomic<double> errorMetric_{-1.0};
  std::atomic<double> deckPositionMs_{0.0};
  std::atomic<double> speedFactor_{1.0};
  std::atomic<double> offsetMs_{2000.0};
  std::atomic<float> inputGain_{1.0f};
  std::atomic<int> requestedMode_{2};
  std::atomic<int> requestedBlock_{64};
  std::atomic<bool> captureRequested_{false};
  std::atomic<int16_t> captureBuffer_[kCaptureEntries] = {};
};

}  // namespace deckcore
