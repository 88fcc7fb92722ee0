#include "effects/effect_group.h"

#include <algorithm>

#include "utils/spectrum/fft.h"

namespace deckcore {

EffectGroup::EffectGroup(double sampleRate) : sampleRate_(sampleRate) {}
EffectGroup::~EffectGroup() = default;

void EffectGroup::processStereo(float*, float*) {}

void EffectGroup::processMono(float* sample) { *sample = std::clamp(*sample, -32768.0f, 32767.0f); }

int EffectGroup::setEffectState(int effectId, int state) {
  if (effectId < 0 || effectId >= kKnownIds) return 0;
  states_[effectId] = state == 1 ? 1 : 0;
  return states_[effectId];
}

int EffectGroup::getEffectState(int effectId) {
  return effectId >= 0 && effectId < kKnownIds ? states_[effectId].load() : 0;
}

void EffectGroup::setParameter(int, int, int, double) {}
double EffectGroup::getParameter(int, int, int) { return 0.0; }

}  // namespace deckcore
