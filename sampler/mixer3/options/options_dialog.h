#pragma once
// The options dialog as the rest of the program calls it (the window itself is
// options_form.h).
// User-interface thread only.
#include <QString>

#include "options/option_values.h"

namespace turnova {

// Learn mode: the options dialog's Learn button sets both flags, the MIDI window's Learn
// Command button learnMode alone; learnFromObject of either window clears them.
inline bool learnMode = false;
inline bool learnToKeyboard = false;

// The options dialog, shown modeless; nothing before the start has finished.
void showOptionsDialog();
// The four skins the Zorb page's daylight switch moves between (none set: it does nothing).
inline options::SkinNames zorbSkins;

namespace frmOptions {
// During a skin change: whether the window is visible; the skin frame's caption back to
// "Skin", the skin list and the skin resize-mode list enabled again and the window shown.
bool Visible();
void skinChangeDone();
// Fills the keyboard binding editor from a skin object and ends the learn mode.
void learnFromObject(int objtype, int value, const QString& specifier, int player, int instance);
}  // namespace frmOptions

}  // namespace turnova
