#pragma once
// Where a beat detector writes its beat marks and tempo offers: the owning deck player's
// waveform store implements this with its own addBeatMark/offerTempo.
#include <cstdint>

namespace deckcore {

class BeatMarkSink {
 public:
  virtual ~BeatMarkSink() = default;
  virtual void addBeatMark(int64_t position, float strength, float confidence, bool manual,
                           float tempo) = 0;
  virtual void offerTempo(float tempo, float confidence) = 0;
};

}  // namespace deckcore
