#pragma once
// A skin window as one player index sees it: where it stands, whether it is shown, what the
// mouse is doing on it and whether it must be drawn whole.
//
// Threads: the thread that runs the skin windows only.

namespace deckcore {

class SkinObject;

struct SkinWindowState {
  bool pressed = false;  // a button went down on an object here and is not released yet
  int pressedObject = -1, pressedTab = -1, pressedGroup = -1;  // indexes of the object pressed last
  SkinObject* capturedObject = nullptr;  // gets the moves and the release wherever the mouse is
  float lastX = -1, lastY = -1;          // the last mouse position, in layout units
  bool shown = false;
  bool minimized = false;       // hidden by "minimize"
  bool keepOpen = false;        // the host's fixed windows, which "minimize" leaves alone
  bool separateWindow = false;  // shown in a window of its own (kept for the host)
  float x = 0, y = 0;           // position in window units, from the skin's screen origin
  bool redraw = true;           // draw the whole window at the next drawing
  float lastDrawnWidth = -1, lastDrawnHeight = -1;
  double applicationNumber = 0;  // kept for the host's bindings
  void* nativeWindow = nullptr;  // the SkinTopWindow of this showing, while there is one
};

}  // namespace deckcore
