#pragma once
// The keyboard bindings as the other subsystems call them: key presses and releases of every
// window, and single command words run for a deck. Key codes are the virtual-key numbers the
// binding files use (virtual_keys.h turns Qt's keys into them). The bindings' own issue fills
// the bodies; until then they only note their calls (shell/pending_neighbours.h).
// User-interface thread only.
#include <QString>

namespace turnova {

// shift: 1 Shift, 2 Ctrl, 4 Alt.
void KeyDown(int keyCode, int shift);
void KeyUp(int keyCode, int shift);
// Runs one command word for the player as a press (release 0) or a release (-1).
void Keyb_RunCommand(int player, const QString& command, const QString& parameter, int release);

}  // namespace turnova
