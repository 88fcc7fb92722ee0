#pragma once
// Test decoder: a record turning at speed 1 in absolute mode, a code every frame and a position
// every 44 frames; the speed it reports can wobble by `wobble` from frame to frame.
#include <cstdint>

#include "effects/timecode_decoder.h"

namespace deckcore::test {

class ScriptedRecord : public FinalScratch {
 public:
  static constexpr double kRate = 44100.0;
  double getParameter(int id) override { return id == 8 ? 1.0 : 0.0; }
  double positionMs() override { return ms; }
  double codeLength() override { return 600000.0; }
  bool takeSpeedUpdate() override { return signal; }
  bool takePositionUpdate() override { return signal && frame % 44 == 0; }
  bool takePitchUpdate() override { return false; }
  double getSamplesPerPeak() const override { return 2.0; }
  double getSpeed() override { return 1.0 + (frame % 2 ? wobble : -wobble); }
  double getPositionMs() override { return ms; }
  double getPitch() override { return 1.0; }
  int getMode() override { return 0; }
  void advance() {
    ++frame;
    ms += 1000.0 / kRate;
  }
  double ms = 1000.0, wobble = 0.0;
  int64_t frame = 0;
  bool signal = true;
};

}  // namespace deckcore::test
