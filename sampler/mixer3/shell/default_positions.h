#pragma once
// InitDefaultPositions: places the main, deck, effect, extra and playlist windows where the skin
// asks, or else at fixed places on the screen's work area (the part panels leave free), and
// shows or hides them by the skin and the -nofx and -nopl switches. Runs twice at start-up
// (placing only when no settings were read; then showing only) and once, placing and
// showing, for each loaded skin. User-interface thread only.

namespace turnova {

// position: place the windows; show: show or hide them; keepHidden: decks the skin does not
// use are left as they are instead of being hidden.
void InitDefaultPositions(bool position, bool show, bool keepHidden);

}  // namespace turnova
