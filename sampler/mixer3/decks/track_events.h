#pragma once
// A deck's hot cues, stored loops and beat-grid marks and their stored form in the track's
// "ETCO" frame: the n-th event of a type fills the n-th slot, at most 101 of each kind.
#include <string>

#include "decks/etco_frame.h"

namespace turnova {

struct DeckState;

// Fills the deck's hot cues, stored loops and beat-grid marks from the frame and remembers them
// as the data read at the load.
void readTrackEvents(DeckState& deck, const std::string& etco);
// Empties the three kinds of slots (and the remembered data).
void clearTrackData(DeckState& deck);
// The frame with the deck's data in place of the frame's own hot cues, beat marks and loops
// (other events stay). Times are rounded to whole ms; slots at 0 are left out.
std::string storeTrackEvents(const DeckState& deck, const std::string& etco);
// The deck's data as written, for telling whether it changed since the load.
std::string trackEventsSignature(const DeckState& deck);

}  // namespace turnova
