#pragma once
// The timecode decoders a deck's input feeds, and the exports' way to the shared code tables.
// MsPinky is a placeholder until its own decoder lands: it keeps its parameters and decodes
// nothing.
#include "effects/timecode_decoder.h"

namespace deckcore {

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

// A FinalScratch decoder at that rate (FinalScratchDecoder), owned by the caller.
FinalScratch* createFinalScratch(double sampleRate);

// (kind 0, 1, 2, 5, 6; count) starts the code table of that kind anew (TimecodeCodeTables).
bool initCodeTable(int kind, int count);
// Stores one entry (values as the exports pass them: a the second key, b the position, c the
// first key): index + 1 when the index lies inside the table, else 0.
int addCode(int index, int a, int b, int c, int kind);

}  // namespace deckcore
