#pragma once
// A skin window as one player index sees it.

namespace deckcore {

struct SkinWindowState {
  float x = 0, y = 0;  // position in window units, from the skin's screen origin
  bool shown = false;
  bool redraw = false;
};

}  // namespace deckcore
