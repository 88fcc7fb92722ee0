#pragma once
// What the skin's mouse handling and actions call of subsystems whose own work has not landed
// yet: the learn modes of the MIDI window and the options dialog, the tag editor window, and
// a controller setting. Each call is declared under its real name; the bodies in
// action_neighbours.cpp only note the call (shell/pending_neighbours.h) until the owning
// subsystem replaces them. User-interface thread only.
#include <QString>

namespace turnova {

// Learn mode: the options dialog's Learn button sets both flags, the MIDI window's Learn
// Command button learnMode alone; learnFromObject of either window clears them.
inline bool learnMode = false;
inline bool learnToKeyboard = false;

namespace frmMidi {
// Fills the MIDI binding editor from a skin object and ends the learn mode.
void learnFromObject(int objtype, int value, const QString& specifier, int player, int instance);
}  // namespace frmMidi
namespace frmOptions {
// Fills the keyboard binding editor of the options dialog from a skin object and ends the learn mode.
void learnFromObject(int objtype, int value, const QString& specifier, int player, int instance);
}  // namespace frmOptions

namespace frmTagEditor {
// The editor's tag text (the player number as text) and showing it, not modal.
void setTag(const QString& tag);
void Show();
}  // namespace frmTagEditor

// The controller setting "Disable backspin detection".
inline bool disableBackspinDetection = false;

}  // namespace turnova
