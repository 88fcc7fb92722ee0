#pragma once
// Reads a 16-bit interleaved PCM source at a fractional frame position: a Kaiser-windowed
// sinc filter inside the source, a 6-point 5th-order polynomial near its ends or when the
// sinc result is implausible.
// Threads: one caller at a time (the owner's render lock); interpolate never allocates.
#include <cstdint>
#include <memory>

#include "utils/relaxed.h"

namespace deckcore {

// Modified Bessel function of the first kind, order 0, by its power series.
double besselI0(double x);
// Fills h[0..n) with a Kaiser-windowed sinc sampled 4096 times per input sample period.
void makeKaiserSincTable(double* h, int n, double fc, double beta);
// One wing of the sinc sum, starting at samples with the given phase (0..1).
float sincInterpolate(const int16_t* samples, const float* table, double phase, const float* delta,
                      int tableSize, int step);

class Resample {
 public:
  static constexpr int kPhases = 4096;
  struct StereoRows;

  Resample();
  virtual ~Resample();
  Resample(const Resample&) = delete;
  Resample& operator=(const Resample&) = delete;

  // Builds the table for t taps (limited to 4..100); 0 keeps a built table.
  void setTaps(int taps);
  int getTaps() const { return taps_; }
  int getTableSize() const { return tableSize_; }

  void setSource(int length, int valid, const int16_t* source, int stride);
  int getAvailable() const { return available_; }

  // Value of channel c at frame position x, a float in the 16-bit range.
  float interpolate(double x, int c);
  // Both channels of the frame at x in one pass over the table row (a mono source gives its
  // one channel on both sides). The sinc sums are split into independent partial sums, so
  // they may differ from interpolate's sequential sums by float rounding.
  void interpolateFrame(double x, float& left, float& right);
  // Frames at count positions, each as interpolateFrameAt reads its whole frame + shift at
  // its fraction (shift 0: as interpolateFrame): the block renderer's form.
  void interpolateFrames(const double* positions, int count, float* left, float* right, int64_t shift = 0);
  // The same at frame + fraction (fraction in [0, 1)), for callers whose frame is a mapped
  // index (a ring slot): the fraction keeps the precision of the track position.
  void interpolateFrameAt(int64_t frame, double fraction, float& left, float& right);
  // The same over another source, leaving this resampler's source and caches alone.
  void interpolateFrameFrom(const int16_t* source, int length, int available, int stride, double x,
                            float& left, float& right) const;
  float interpolatePolynomial(double x, int c);
  // The same over another source, leaving this resampler's source and cache alone.
  float interpolateFrom(const int16_t* source, int length, int available, int stride, double x,
                        int c) const;

 private:
  struct ChannelCache {
    int64_t position = -1;
    float points[6] = {};
    float coefficients[6] = {};
  };
  float fetch(int64_t frame, int c) const;
  // The sinc value, or NaN where the polynomial is to be used instead.
  float sinc(const int16_t* source, int stride, int available, double x, int c) const;
  // Both channels' sinc values of frame x (NaN where the polynomial is to be used); false
  // when x is outside the sinc part of the source.
  bool sincFrame(const int16_t* source, int stride, int available, int64_t n, double frac,
                 float& left, float& right) const;
  float polynomialAt(int64_t n, double fraction, int c);

  int taps_ = 0;
  bool built_ = false;
  int tableSize_ = 0;
  // The table and delta table by phase: row p holds entries p, p + 4096, p + 8192, ... side by
  // side (0 past the end), so one wing reads one short contiguous row instead of entries 16 KB
  // apart. rowWidth_ is the longest wing rounded up to whole vectors of four, entries per row
  // (never more than the taps, so a padded read stays inside the sinc part of the source).
  int rowWidth_ = 0;
  std::unique_ptr<float[]> tableRows_;
  std::unique_ptr<float[]> deltaRows_;
  // The same filter laid out per phase for stereo frame reads (shared by tap count).
  std::shared_ptr<const StereoRows> stereoRows_;
  // The source grows on the loading thread while the audio thread reads it.
  Relaxed<const int16_t*> source_{nullptr};
  Relaxed<int> stride_{2};
  Relaxed<int> length_{0};
  Published<int> available_{0};  // stored after the source's frames below it
  ChannelCache cache_[2];
  // interpolateFrames converts the source frames its windows span once, left and right apart,
  // into this staging area, allocated with the resampler: a player's block run (256 frames) at
  // up to 4 times the speed with the widest window on both sides; a longer span goes in pieces.
  static constexpr int kStageFrames = 1152;
  std::unique_ptr<float[]> stage_;  // left frames, then right frames
};

}  // namespace deckcore
