#pragma once
// What the engine's own drawing calls of the effect chains.
namespace deckcore {

// The 512-point response of deck 0-3's chain (option: -1 equaliser and filter pair, 6 the
// equaliser, 15 the filter pair), or 512 zeros when the deck has no chain.
void equalizerResponse(int deck, float* out, int option);

}  // namespace deckcore
