#pragma once
// The chains' DC filter run side by side: up to eight channels (four chains' pairs) filtered in
// one vector, lane by lane, each sample exactly what the channel's own scalar filter gives (the
// same operations in the same order, no fused multiply-adds). The recurrence is one long
// dependency chain a sample; eight of them share its latency.
//
// Threads: called on the audio thread only; no allocation, no lock.
#include <cstdint>

#include "effects/dsp_float.h"

namespace deckcore {

constexpr int kDcFilterLanes = 8;

// One step of one channel: the state is flushed of denormals, the sample loses it, the state
// follows the sample by a thousandth.
inline void dcFilterStep(float& sample, float& state) {
  state = flushDenormal(state);
  const float in = sample;
  sample = in - state;
  state = state - (state - in) * 0.001f;
}

// Each lane's largest output magnitude as its bits (sign cleared: a NaN's lie above every
// number's), over its frames but the last and over all of them: the limiter after the filter
// looks for the same before its window closes.
struct DcLargest {
  std::int32_t butLast[kDcFilterLanes];
  std::int32_t all[kDcFilterLanes];
};

// Lane k filters samples[k][0..count) in place from states[k] and leaves its state there;
// lanes is at most kDcFilterLanes. With largest, the lanes' largest outputs go there too.
void dcFilterLanes(float* const* samples, float* states, int lanes, int count, DcLargest* largest = nullptr);

}  // namespace deckcore
