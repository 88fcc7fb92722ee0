#pragma once
// The engine's one second-order filter: seven cookbook responses (0 low shelf, 1 high shelf,
// 2 notch, 3 peaking, 4 low-pass, 5 high-pass, 6 band-pass) that never jump. Cutoff, mix and Q
// glide one small step per processed sample, and a type change first fades the filter out.
// The signed mix is a dry/wet amount for low-pass, high-pass and notch (|mix|, -1 fully
// filtered) and a gain in dB for the shelves and the peak; a positive mix turns a low-pass into
// a high shelf and a high-pass into a low shelf, a negative one a peak into a notch.
// Channels 0 (left), 1 (right) and 2 (kept for response measurements) are independent.
//
// Threads: the setters may be called from any thread; processing runs on one thread at a time
// (usually the audio thread) and never blocks, allocates or logs. A setter publishes its target
// and then bumps a change count with release; processing recomputes coefficients only while the
// count it last settled on is behind or some value still glides.
#include <atomic>

#include "utils/relaxed.h"

namespace deckcore {

class filter {
 public:
  explicit filter(double sampleRate);

  void setCutoff(double hz);  // clamped to 5 .. rate / 2 - 100
  void setSampleRate(double rate);
  void setGain(double slope);  // shelf slope S, kept where the shelf term stays real
  void setQ(double q);         // bandwidth in octaves, clamped to 0.2 .. 20
  void setType(int type);
  void setMix(double mix);

  // 0 cutoff, 1 rate, 2 shelf slope, 3 Q, 4 type (cut to an integer), 5 mix.
  void setParameter(int n, double value);
  // 0 target cutoff, 3 target Q, 5 target mix, 6 current mix; anything else 0.
  double getParameter(int n) const;

  void processStereo(float& left, float& right);
  void processChannel(float& sample, int channel);
  void processMono(float& sample) { processChannel(sample, 0); }
  // Block forms, frame for frame as the calls above: processStereoBlock as processStereo,
  // processChannelPairBlock as processChannel(left, 0) then processChannel(right, 1), and
  // processChannelBlock as processChannel on one channel. While a change glides, frames go one
  // by one; once settled, the constant coefficients run over the rest in one loop. A setter
  // called during a block is taken up at the next block.
  void processStereoBlock(float* left, float* right, int count);
  void processChannelPairBlock(float* left, float* right, int count);
  void processChannelBlock(float* samples, int count, int channel);

  // Takes other's published settings and jumps to them at once, without gliding, so a copy
  // can be measured on another thread while other keeps processing.
  void copySettled(const filter& other);

  // What processing uses right now (read on the processing thread).
  float currentCutoff() const { return cutoff_; }
  int currentType() const { return type_; }
  float targetCutoff() const { return cutoffTarget_; }

 private:
  struct alignas(16) History {
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  };

  // Runs the update when needed; false when the samples pass untouched.
  bool prepare();
  void update(unsigned generation);
  void computeCoefficients();
  float filterSample(float x, History& h) const;
  bool settled() const { return changes_.load(std::memory_order_acquire) == settled_; }
  struct Settled;
  Settled settledConstants() const;
  void runSettled(float* samples, int count, History& h) const;
  void runSettledPair(float* left, float* right, int count, History& leftHistory, History& rightHistory) const;
  void changed() { changes_.fetch_add(1, std::memory_order_release); }

  // Targets, written by the setters.
  Relaxed<float> rate_;
  Relaxed<float> mixStep_;
  Relaxed<float> cutoffTarget_{200.0f};
  Relaxed<float> slopeTarget_{1.0f};
  Relaxed<float> qTarget_{4.5f};
  Relaxed<int> typeTarget_{0};
  Relaxed<float> mixTarget_{0.0f};
  std::atomic<unsigned> changes_{1};
  Relaxed<float> mixNow_{0.0f};  // published copy of mix_ for getParameter(6)

  // Current values, owned by the processing thread.
  unsigned settled_ = 0;
  float cutoff_ = 200.0f, slope_ = 1.0f, q_ = 4.5f, mix_ = 0.0f;
  int type_ = -1, processingType_ = -1;
  float wet_ = 0.0f, wetTarget_ = 0.0f, blend_ = 0.0f;
  float coefficientRate_ = 0.0f;

  struct alignas(16) Coefficients {
    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  } k_;
  float outputGain_ = 0.0f;  // G, the scale of a negative mix
  float amplitude_ = 1.0f;   // A of the last computation
  History channels_[3];
};

}  // namespace deckcore
