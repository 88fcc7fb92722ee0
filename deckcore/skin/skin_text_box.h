#pragma once
// The text input widget of a text box object (built with the skin engine's widgets).

namespace deckcore {

class Picture;
class SkinInterface;
class SkinObject;

class SkinTextBox {
 public:
  SkinTextBox(SkinObject* object, SkinInterface* owner, int player);
  // A redraw is due (set, or the caret blinks).
  bool needsRedraw();
  void draw(Picture* target);
  bool onMouseButton(float x, float y, int button, int keyFlags, int released);
  void onMouseMove(float x, float y, int buttons, int keyFlags);
  // True when the box used the key.
  bool onKey(int keyCode, int data, bool keyUp);

  SkinObject* object;
  SkinInterface* owner;
  int player;
};

}  // namespace deckcore
