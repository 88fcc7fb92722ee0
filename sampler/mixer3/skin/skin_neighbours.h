#pragma once
// Neighbours the skin windows call before their own units exist: the skin's own script runs
// and the playlist window's layout for a new skin. Until they land each call is only noted
// (skin_neighbours.cpp). The skin mouse handling they call is in skin_mouse.h.
// User-interface thread only.
#include <QString>

#include <array>

#include "skin/skin_mouse.h"

class QWidget;

namespace turnova {

class CSkinWindow;

// Runs a script file that came with a skin, with the script engine's restrictions for skin
// scripts, and its ten further run arguments.
void runScriptFromSkin(const QString& file, const std::array<int, 10>& arguments);

namespace frmPlaylist {
// The playlist window re-applies its list mode; shows and hides its controls for the skin and
// lays them out; says whether its folder list (LB3) shows; refills the folder list for a path.
void updateMode();
void hideUnusedControls();
void moveControls();
bool folderListVisible();
void ChangeDirList(const QString& path, int mode);
}  // namespace frmPlaylist

}  // namespace turnova
