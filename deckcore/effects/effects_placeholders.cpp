// The decoders' factory and code-table entry points, and the MsPinky placeholder's body.
#include "effects/final_scratch_decoder.h"
#include "effects/timecode_code_tables.h"
#include "effects/timecode_decoders.h"

namespace deckcore {

double MsPinky::getParameter(int id) { return id >= 0 && id < kParameters ? parameters_[id] : 0.0; }
void MsPinky::setParameter(int id, double value) {
  if (id >= 0 && id < kParameters) parameters_[id] = value;
}

FinalScratch* createFinalScratch(double sampleRate) { return new FinalScratchDecoder(sampleRate); }

bool initCodeTable(int kind, int count) { return TimecodeCodeTables::initCodeTable(kind, count); }

int addCode(int index, int a, int b, int c, int kind) { return TimecodeCodeTables::addCode(kind, index, c, a, b); }

}  // namespace deckcore
