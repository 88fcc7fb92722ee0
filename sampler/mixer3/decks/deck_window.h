#pragma once
// The deck windows as the start-up primes them. User-interface thread only.
namespace turnova {

// Deck window n (deckForms) receives, through its own handlers, a mouse move, a left press and a
// left release at (0, 0), then its resize handler: the skin's mouse state and the window's back
// buffer and screen surface are set up before the first frame. A deck without a window is left.
void primeDeckWindow(int deck);

}  // namespace turnova
