#pragma once
// Marks the engine's exported C functions. Everything else in libdeckcore.so is hidden.
// Exports never let an exception through: each body catches at the boundary.

#if defined(DECKCORE_BUILDING)
#define DECKCORE_API extern "C" __attribute__((visibility("default")))
#else
#define DECKCORE_API extern "C"
#endif
