#pragma once
// A slot's rendered block added to one output pair through its volume ramp: exactly what
// VolumeRamp::mixInto adds, with the arrived ramp's constant-gain run four frames at a time
// where the processor has AVX2 (chosen at load time). Each frame still takes the product and
// the sum in double, rounded to float once, so the result is the same to the bit.
//
// Threads: the audio thread; never blocks or allocates.
#include "audio/player/volume_ramp.h"

namespace deckcore {

void mixSlot(VolumeRamp& ramp, const float* sourceLeft, const float* sourceRight, float* destLeft,
             float* destRight, int count);

}  // namespace deckcore
