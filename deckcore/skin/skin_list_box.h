#pragma once
// The list widget of a list object (built with the skin engine's widgets).

namespace deckcore {

class SkinListBox {
 public:
  // A redraw or a new layout is pending.
  bool needsRedraw();
};

}  // namespace deckcore
