#pragma once
// The timecode decoders a deck's input feeds, and the exports' way to the shared code tables.
#include "effects/ms_pinky.h"
#include "effects/timecode_decoder.h"

namespace deckcore {

// A FinalScratch decoder at that rate (FinalScratchDecoder), owned by the caller.
FinalScratch* createFinalScratch(double sampleRate);

// (kind 0, 1, 2, 5, 6; count) starts the code table of that kind anew (TimecodeCodeTables).
bool initCodeTable(int kind, int count);
// Stores one entry (values as the exports pass them: a the second key, b the position, c the
// first key): index + 1 when the index lies inside the table, else 0.
int addCode(int index, int a, int b, int c, int kind);

}  // namespace deckcore
