#pragma once
// Song analyser's file measurement, called by the engine's getLengthMsFromFile export. Declared
// weak so the engine links before the song analyser lands; its own issue defines it.
#include <string>

namespace deckcore {

// A file's length in frames; or, with trackLengths given (an audio CD), the track lengths in
// ms and their count, and 1.
__attribute__((weak)) int measureFileLength(const std::string& path, int* trackLengths,
                                            int* trackCount);

}  // namespace deckcore
