#pragma once
// The timecode decoders a deck's input feeds, and the shared timecode code tables.
// Placeholder until the effects subsystem lands: the decoders keep their parameters and
// decode nothing; the code tables store what they are given.
#include "effects/timecode_decoder.h"

namespace deckcore {

// A decoder that keeps its parameters and decodes nothing.
class IdleFinalScratch final : public FinalScratch {
 public:
  explicit IdleFinalScratch(double sampleRate) : sampleRate_(sampleRate) {}
  double getParameter(int id) override;
  double getParameter(int id, int) override { return getParameter(id); }
  void setParameter(int id, double value) override;
  void setSampleRate(double rate) override { sampleRate_ = rate; }
  double positionMs() override { return 0.0; }
  double codeLength() override { return 999999; }
  bool takeCodeUpdate() override { return false; }
  bool takePositionUpdate() override { return false; }
  bool takePitchUpdate() override { return false; }
  double getCodesPerMs() override { return 0.0; }
  double getSpeed() override { return 0.0; }
  double getPositionMs() override { return 0.0; }
  double getPitch() override { return 0.0; }
  int getMode() override { return 0; }

 private:
  static constexpr int kParameters = 64;
  double parameters_[kParameters] = {};
  double sampleRate_;
};

class MsPinky : public VinylControl {
 public:
  MsPinky(int blockFrames, double sampleRate) : blockFrames_(blockFrames), sampleRate_(sampleRate) {}
  double getParameter(int id) override;
  double getParameter(int id, int) override { return getParameter(id); }
  void setParameter(int id, double value) override;
  void setSampleRate(double rate) override { sampleRate_ = rate; }
  double positionMs() override { return 0.0; }
  double codeLength() override { return 999999; }

 private:
  static constexpr int kParameters = 64;
  double parameters_[kParameters] = {};
  int blockFrames_;
  double sampleRate_;
};

// The deck exports' way to make the first decoder (the effects subsystem's own class later).
FinalScratch* createFinalScratch(double sampleRate);

// (kind 0, 1, 2, 5, 6; count) the code table of that kind, replacing an earlier one.
void* initCodeTable(int kind, int count);
// Stores one entry when index is inside the table: returns index + 1, else 0.
int addCode(int index, int a, int b, int c, int kind);

}  // namespace deckcore
