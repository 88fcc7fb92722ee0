#pragma once
// Where the popup menu opens: a pure function of the screen, its work area (the desktop less
// the panels), the cursor, the menu's size and the requested point, all in twips.
namespace turnova {

struct MenuPlacementRequest {
  int screenWidth = 0, screenHeight = 0;
  int workTop = 0, workBottom = 0;
  int cursorX = 0, cursorY = 0;
  int width = 0, height = 0;
  int left = -1, top = -1;  // both negative: at the cursor
  bool upward = false;      // the point is the menu's bottom-left corner
};

struct MenuPlacement {
  int left = 0, top = 0;
  int height = 0;  // less than asked when the menu is cut at the work area's bottom
};

MenuPlacement placeMenu(const MenuPlacementRequest& r);

}  // namespace turnova
