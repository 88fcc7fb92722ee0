#pragma once
// Loop options and marks shared by the loop operations, track loading and the value engine.
// User-interface thread only.
#include <array>

namespace turnova {

// A loop length set while no loop runs also prepares a synchronised loop length (value word
// "synchronizedloop").
inline bool synchronizedLoop = false;
// Per deck 0-3: a loop switched the deck's vinyl control to relative mode; the next load undoes it.
inline std::array<bool, 4> loopMadeRelative{};

}  // namespace turnova
