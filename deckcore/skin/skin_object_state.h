#pragma once
// The drawing and mouse state of a skin object for one player index (an object holds four).
#include <memory>
#include <string>

#include "skin/skin_list_box.h"
#include "skin/skin_text_box.h"

namespace deckcore {

class Picture;

struct SkinObjectState {
  bool mouseOver = false;
  bool pressed = false;
  bool lastMouseOver = false;  // the copies the last drawing showed
  bool lastPressed = false;
  // The object's list or text widget, made on first use and owned here, so a relayout or a
  // skin change never leaves one behind.
  std::unique_ptr<SkinListBox> listBox;
  std::unique_ptr<SkinTextBox> textBox;
  bool needsRedraw = false;  // objects built from a definition start with it set
  double lastValue = 0;
  std::string lastText;
  int lastState = -2;  // no state reads -2, so the first comparison always differs
  double textWidth = 0;  // measured by implementations that scroll long texts
  Picture* knobCache = nullptr;
  float knobAngle = 0;
};

}  // namespace deckcore
