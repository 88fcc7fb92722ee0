#pragma once
// The options dialog as the rest of the program calls it. Stand-ins until it is built
// (pending.cpp). User-interface thread only.
#include <QString>

namespace turnova {

// Learn mode: the options dialog's Learn button sets both flags, the MIDI window's Learn
// Command button learnMode alone; learnFromObject of either window clears them.
inline bool learnMode = false;
inline bool learnToKeyboard = false;

// The options dialog, shown modeless.
void showOptionsDialog();

namespace frmOptions {
// During a skin change: whether the window is visible; the skin frame's caption back to
// "Skin", the skin list and the skin resize-mode list enabled again and the window shown.
bool Visible();
void skinChangeDone();
// Fills the keyboard binding editor from a skin object and ends the learn mode.
void learnFromObject(int objtype, int value, const QString& specifier, int player, int instance);
}  // namespace frmOptions

}  // namespace turnova
