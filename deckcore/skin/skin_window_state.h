#pragma once
// A skin window as one player index sees it.

namespace deckcore {

class SkinObject;

struct SkinWindowState {
  float x = 0, y = 0;  // position in window units, from the skin's screen origin
  bool shown = false;
  bool redraw = false;
  bool minimized = false;  // hidden by "minimize"
  bool keepOpen = false;   // the host's fixed windows, which "minimize" leaves alone
  SkinObject* capturedObject = nullptr;  // the object the mouse was pressed on
};

}  // namespace deckcore
