#pragma once
// The redraw passes of the skin windows: one pass brings one window instance up to date. A full
// pass paints the window background into the instance's back buffer, draws every object of its
// current tabs and copies what changed in the buffer to the screen; an incremental pass draws and
// copies only the changed objects. RedrawDeck, RedrawFX, RedrawMain and RedrawWindow (skin.h) are the
// passes; the deck pass also gives plug-ins their tempo and measures the frame rate.
// User-interface thread only.
#include <array>
#include <memory>

#include "skin/picture.h"

namespace turnova {

// Smoothed frames per second (deck 0's passes) and draw times in ms of each kind of pass.
inline double frameRate = 0;
inline double deckDrawTime = 0;
inline double mainDrawTime = 0;
inline double fxDrawTime = 0;

// Set by the frame loop for its frames other than the periodic full one: a full pass whose
// window would draw what it already shows (full_pass_inputs.h) is then left out.
inline bool leaveUnchangedWindows = false;

// Back buffers of the main window and of the effect windows of decks 0-3 (the deck windows
// keep theirs in their DeckState, the extra windows in their window's state records).
inline std::shared_ptr<CPicture> mainBuffer;
inline std::array<std::shared_ptr<CPicture>, 4> fxBuffers{};

// The buffer, made (empty) when missing.
CPicture& ensureBuffer(std::shared_ptr<CPicture>& buffer);

}  // namespace turnova
