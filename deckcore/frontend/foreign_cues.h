#pragma once
// Cue points and loops that two other DJ programs keep in a track's tag: the "PEUC" chunk of
// the "TRAKTOR4" private frame and the "Serato Markers_" object. Both come from files of
// unknown origin, so every length is checked against the bytes that are there; a record that
// does not fit ends the reading and nothing past the data is ever read.
//
// Threads: plain functions over bytes; any thread.
#include <string_view>
#include <vector>

#include "frontend/turnova_player.h"

namespace deckcore {

// Cue points of a PEUC chunk (little-endian: a 32-bit count, then entries of a 32-bit value,
// a 32-bit name length in UTF-16 units, the name, 8 bytes, a 64-bit float start in ms and
// 16 bytes). Entries whose start is not a finite position of 0 or more are left out.
std::vector<CuePointRecord> readTraktorCues(std::string_view chunk);

// Cue points (type 1) and loops (type 3) of a "Serato Markers_" object: a count in bytes 2 to
// 5 and 22-byte entries from byte 6, numbers in 7-bit groups, most significant first. An
// entry without a position (every bit set) is skipped, so is a loop that does not end after it
// starts.
void readSeratoMarkers(std::string_view object, std::vector<CuePointRecord>& cuePoints,
                       std::vector<CuePointRecord>& loops);

}  // namespace deckcore
