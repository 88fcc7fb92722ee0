// The decoders' factory and code-table entry points.
#include "effects/final_scratch_decoder.h"
#include "effects/timecode_code_tables.h"
#include "effects/timecode_decoders.h"

namespace deckcore {

// The caller owns the decoder and has to delete it.
FinalScratch* createFinalScratch(double sampleRate) { return new FinalScratchDecoder(sampleRate); }

bool initCodeTable(int kind, int count) { return TimecodeCodeTables::initCodeTable(kind, count); }

// The table takes kind first and c ahead of a and b; all are ints, so the compiler would not
// notice a swap.
int addCode(int index, int a, int b, int c, int kind) { return TimecodeCodeTables::addCode(kind, index, c, a, b); }

}  // namespace deckcore
