#pragma once
// Spectrum analyser: overlapped, windowed real FFTs of a mono sample stream, summed into 16 and
// 32 bands, each scaled by its own slowly decaying peak to 0..1, with the last 16 frames kept
// with their times so a display can pick the frame that matches what is heard. It owns a beat
// detector and feeds it every sample and every frame.
//
// Threads: one feeding thread (a player's audio or loading thread, or the song analyser) calls
// feed/feedWithTime/feedBlock/feedMidBlock; it never waits: when configuration holds the lock
// the sample (or the block) is dropped (-1). Another thread may read frames (getBandsAt,
// copySpectrum), getters and reset, without the lock; those shared values are atomics.
// configure/setParameter wait for the lock. Only configure allocates.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/analysis/bpm_detection.h"

namespace deckcore {

class fft {
 public:
  static constexpr int kMaxWindows = 16;
  static constexpr int kFrames = 16;
  static constexpr int kMinSize = 1024;  // the 16-band table reads up to bin 309
  static constexpr int kMaxSize = 1 << 16;

  explicit fft(double sampleRate);
  virtual ~fft();
  fft(const fft&) = delete;
  fft& operator=(const fft&) = delete;

  // Window count (1..16), size (power of 2, 1024..65536) and type (0 Nuttall, 1 Hamming);
  // values out of range keep the current setting.
  void configure(int windowCount, int windowSize, int windowType);

  // -1 busy (sample dropped), 1 when a window completed a frame with this sample, else 0.
  int feed(float sample);
  // Sets the sample counter so that it equals position after this sample.
  int feedWithTime(int32_t position, float sample);
  // A block fed sample by sample as feed feeds them, under one try of the lock (the audio
  // thread's chains feed a block a buffer): -1 busy (the block dropped), 1 when a frame
  // completed within the block, else 0. feedMidBlock feeds (left + right) / 2.
  int feedBlock(const float* samples, int n);
  int feedMidBlock(const float* left, const float* right, int n);

  // Copies the band levels of the frame that matches `latencyMs` (below 20: the newest).
  // count < 32: up to 16 floats of the 16 bands; 32..47: up to 32 floats of the 32 bands;
  // 48 and more: the 16 bands to dest and the 32 bands to dest2. Result the frame's time in
  // ms, or -1 when that frame was already handed out.
  double getBandsAt(float* dest, int count, double latencyMs, float* dest2);
  void copySpectrum(float* dest512) const;

  float getBpm() const;
  int getBeatPosition() const;
  void reset();
  void setParameter(double value, int id);
  double getParameter(int id) const;
  bpm_detection& getBeatDetector() { return *beatDetector_; }

  // Power of the last transform, bin by bin (size/2 used). Read after a frame on the feeding
  // thread.
  const float* powerSpectrum() const { return powerSpectrum_.data(); }
  int windowSize() const { return size_; }

 private:
  struct Frame {
    std::array<std::atomic<float>, 16> bands16{};
    std::array<std::atomic<float>, 32> bands32{};
    std::atomic<double> timeMs{0.0};
  };

  void makeFrame(std::vector<double>& buffer);
  int feedHeld(float sample);  // feed's work, the lock held
  void computeCoefficients();

  std::mutex lock_;
  int count_ = 0;
  int size_ = 0;
  int type_ = -1;
  std::vector<std::vector<double>> buffers_;
  std::array<int, kMaxWindows> writePos_{};
  std::vector<double> coefficients_;
  std::vector<float> powerSpectrum_;
  std::vector<int> transformInts_;
  std::vector<double> transformTable_;
  std::atomic<int32_t> sampleCounter_{0};
  std::array<Frame, kFrames> frames_;
  std::atomic<int> ringIndex_{0};
  std::array<double, 16> peaks16_{};
  std::array<double, 32> peaks32_{};
  int32_t lastPosition_ = 0;
  int repeatCount_ = 0;
  double lastReturnedTime_ = 0.0;
  std::unique_ptr<bpm_detection> beatDetector_;
  std::atomic<bool> beatDetectionOn_{true};
  std::atomic<double> sampleRate_;
};

}  // namespace deckcore
