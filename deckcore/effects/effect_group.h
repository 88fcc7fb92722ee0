#pragma once
// The effect chain of a deck or an output pair, as the mix and the exports call it.
// Placeholder until the effects subsystem lands: every chain passes audio through unchanged
// (the mono path clips to 16 bits, as the real chain ends), and it remembers effect states and
// parameters so callers read back what they set.
// Threads: processing runs on one audio thread; never blocks or allocates.
#include <array>

#include "audio/player/relaxed.h"

namespace deckcore {

class EffectGroup {
 public:
  explicit EffectGroup(double sampleRate);
  virtual ~EffectGroup();

  void processStereo(float* left, float* right);
  void processMono(float* sample);
  // Control calls are virtual: tests stand a recording chain in a deck's place.
  virtual int setEffectState(int effectId, int state);
  virtual int getEffectState(int effectId);
  virtual void setParameter(int effectId, int parameter, int extra, double value);
  virtual double getParameter(int effectId, int parameter, int extra);
  // 512 response values: which -1 the equaliser and filter pair, 6 the equaliser, 15 the filter pair.
  virtual void getFrequencyResponse(float* out, int which);

 private:
  static constexpr int kKnownIds = 20;
  double sampleRate_;
  std::array<Relaxed<int>, kKnownIds> states_{};
};

}  // namespace deckcore
