#pragma once
// Neighbours the skin windows call before their own units exist: the skin mouse handling, the
// skin's own script runs and the playlist window's layout for a new skin. Until they land each
// call is only noted (skin_neighbours.cpp). User-interface thread only.
#include <QString>

#include <array>

class QWidget;

namespace turnova {

class CSkinWindow;

// x and y in whole pixels of the window instance; button 1 left, 2 right, 4 middle; shift the
// sum of 1 Shift, 2 Ctrl, 4 Alt. host: the window the event came from, which the mouse
// handling may move or focus.
void skinMouseDown(CSkinWindow& window, int x, int y, int button, int shift, QWidget* host, int instance);
void skinMouseMove(CSkinWindow& window, int x, int y, int button, int shift, int instance);
void skinMouseUp(CSkinWindow& window, int x, int y, int button, int shift, int instance);
void skinMouseDblClick(CSkinWindow& window, int x, int y, int button, int shift, QWidget* host, int instance);
// steps: 2 a notch; keyState: 1 left, 2 right, 0x10 middle button, 4 Shift, 8 Ctrl.
void skinMouseWheelMove(CSkinWindow& window, int x, int y, int steps, int keyState, int instance);

// Runs a script file that came with a skin, with the script engine's restrictions for skin
// scripts, and its ten further run arguments.
void runScriptFromSkin(const QString& file, const std::array<int, 10>& arguments);

namespace frmPlaylist {
// The playlist window re-applies its list mode; shows and hides its controls for the skin and
// lays them out; refills the folder list for a path.
void updateMode();
void hideUnusedControls();
void moveControls();
void ChangeDirList(const QString& path, int mode);
}  // namespace frmPlaylist

}  // namespace turnova
