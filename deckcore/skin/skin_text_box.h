#pragma once
// The single-line text input of a text box object. The text itself is the object's value text,
// read from the interface each time and written back after every edit, or edited in place where
// the interface keeps it as shown (skin_text_storage.h); the widget keeps the caret, the
// selection and the horizontal scroll as byte positions in that UTF-8 text.
//
// A masked box (a card number, or a secret the interface hands with its mask) edits the kept
// text and draws one "*" a byte but for the last digits of a card number: no digit beyond those
// is ever drawn, and none reaches the clipboard.
//
// Threads: the thread that runs the skin windows only; held keys repeat on a timer stepped by
// the frame loop there.
#include <string>

#include "skin/skin_repeat_timer.h"

namespace deckcore {

class Picture;
class SkinInterface;
class SkinObject;

// The start of the character before pos (0 at the start); a position past the end counts as the end.
int utf8Back(int pos, const std::string& text);
// The position n characters further, stopping at the end.
int utf8Advance(int pos, int n, const std::string& text);
// The text as a masked box draws it: "*" for each byte but for its last `clearDigits` digits,
// which show only when the text holds more digits than that.
std::string maskedText(const std::string& text, int clearDigits);

class SkinTextBox {
 public:
  SkinTextBox(SkinObject* object, SkinInterface* owner, int player);
  virtual ~SkinTextBox() = default;
  SkinTextBox(const SkinTextBox&) = delete;
  SkinTextBox& operator=(const SkinTextBox&) = delete;

  // A redraw is due: set, or the box has the focus and was last drawn over 100 ms ago (the
  // caret blinks). Also steps the key repeat.
  bool needsRedraw();
  void draw(Picture* target);
  void invalidate() { redrawNeeded = true; }
  void selectAll();
  void scrollToCaret();
  // x and y in window coordinates; button 4 is a double click.
  bool onMouseButton(float x, float y, int button, int keyFlags, int released);
  // Shows the text cursor.
  void onMouseMove(float x, float y, int buttons, int keyFlags);
  // keyCode a virtual-key code, or 0 with the typed character's code point in data. True when
  // the box used the key.
  bool onKey(int keyCode, int data, bool keyUp);

  // The repeat of a held Backspace, Delete, Left or Right.
  void startRepeat();
  void stopRepeat() { repeat.stop(); }
  void stepRepeat();
  bool repeatStep(double dt);

  SkinObject* object;
  SkinInterface* owner;
  int player;
  Picture* target = nullptr;  // where the box was last drawn; texts are measured there
  int selStart = 0, selEnd = 0;
  int caret = 0;
  int scrollOffset = 0;
  bool reloadPending = true;
  double lastEditTime = 0;
  int lastKeyDown = -1;
  double lastKeyTime = 0;
  std::string typedText;
  double repeatAccumulator = 0;
  SkinRepeatTimer repeat;
  bool redrawNeeded = true;
  double lastDrawTime = 0;
  bool ctrlDown = false, shiftDown = false;
  int mode = 0;  // 0 plain, 2 masked
  int clearDigits = 4;  // masked: the last digits shown (a card number's four)

 private:
  int effectivePlayer() const;
  // The interface's kept text of the value, or none; a secret handed with its mask makes the box
  // masked.
  std::string* keptText();
  // The kept text when the box edits it in place (shown as kept), else none.
  std::string* editedInPlace();
  // The text the box edits: the kept one, else the value text.
  std::string value();
  std::string shownText(const std::string& text) const;
  void write(const std::string& text);
  void useFont();
  float measure(const std::string& text, float* height = nullptr) const;
  bool hasFocus() const;
  // Removes the selection (limited to the text); false when there is none.
  bool removeSelection(std::string& text);
  void caretLeft(const std::string& text);
  void caretRight(const std::string& text);
  void backspace(std::string& text);
  void deleteForward(std::string& text);
  void moveFocus(bool backwards);
  unsigned textColour();
  double now() const;
};

}  // namespace deckcore
