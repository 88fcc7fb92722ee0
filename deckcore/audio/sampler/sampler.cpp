#include "audio/sampler/sampler.h"

namespace deckcore {

Sampler::Sampler(double sampleRate) : sampleRate_(sampleRate) {}
Sampler::~Sampler() = default;
Player* Sampler::getPlayer(int) { return nullptr; }
void Sampler::renderFrame(float* left, float* right) {
  for (int k = 0; k < 4; ++k) left[k] = right[k] = 0.0f;
}

}  // namespace deckcore
