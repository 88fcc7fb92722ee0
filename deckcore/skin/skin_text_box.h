#pragma once
// The text input widget of a text box object (built with the skin engine's widgets).

namespace deckcore {

class SkinInterface;
class SkinObject;

class SkinTextBox {
 public:
  SkinTextBox(SkinObject* object, SkinInterface* owner, int player);
  // A redraw is due (set, or the caret blinks).
  bool needsRedraw();

  SkinObject* object;
  SkinInterface* owner;
  int player;
};

}  // namespace deckcore
