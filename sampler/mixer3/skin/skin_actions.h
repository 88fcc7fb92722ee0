#pragma once
// What the skin reader calls of the skin actions. Built by the skin mouse and action
// dispatcher; until then the body in skin_placeholders.cpp does nothing.
namespace turnova {

class CSkinObject;
class CSkinWindow;

// Runs an object's action for a press (released false) or a release of the mouse buttons in
// buttons (1 left, 2 right, 4 middle, 8 double click) at x, y of the window, for player.
void skinObjectAction(CSkinObject& obj, int x, int y, int buttons, int shift, bool released, CSkinWindow& window,
                      int player);

}  // namespace turnova
