#pragma once
// Deck operations the shell calls. Placeholder bodies until the deck issue lands.

namespace turnova {

// Loads the file name held in the deck's record into the deck.
void LoadSong(int deck, int a = 0, int b = 0);
// Initialises a deck's LFO record.
void InitLFO(int deck);
// Sets the equaliser band frequencies of decks 0 to 3 from the equaliser type and re-applies them.
void SetEqualizerFrequencies();

}  // namespace turnova
