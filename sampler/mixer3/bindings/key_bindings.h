#pragma once
// The keyboard bindings as the other subsystems call them: key presses and releases of every
// window, and single command words run for a deck. Key codes are the virtual-key numbers the
// binding files use (virtual_keys.h turns Qt's keys into them). Until they are built the bodies
// are stand-ins (pending.cpp) that only note their calls (shell/neighbour_calls.h).
// User-interface thread only.
#include <QString>

namespace turnova {

// shift: 1 Shift, 2 Ctrl, 4 Alt.
void KeyDown(int keyCode, int shift);
void KeyUp(int keyCode, int shift);
// Runs one command word for the player as a press (release 0) or a release (-1).
void Keyb_RunCommand(int player, const QString& command, const QString& parameter, int release);
// Loads the keyboard preset and the keyboard layout by name at start.
void Keyb_LoadKeybMap(const QString& name);
void Keyb_LoadKeybLayout(const QString& name);

}  // namespace turnova
