#pragma once
// Drawing the objects of a skin window instance into its back buffer. A full pass draws every
// object of the instance's current tabs; an incremental pass draws only the objects whose
// value or text changed (or that asked for it through `dirty`), erases each to the window
// background first and copies each one's rectangle onto the instance's screen surface.
// Texts, scrolling texts, buttons, bar sliders and the touch-pad marker are drawn here; every
// other kind goes to its renderer (skin_renderers.h). User-interface thread only.
#include <QWidget>

#include <cstdint>

#include "skin/extended_rect.h"
#include "skin/picture.h"

namespace turnova {

class CSkinObject;
class CSkinWindow;
struct CSkinObjectStateData;

struct WinRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};
WinRect extendedRectToRect(const CExtendedRect& rect);

// Every object of the current tab of each tab group 0..n for the instance, groups in order and
// objects in tab order. hostWindow is not used by the drawing.
void skinDrawAll(CPicture& backBuffer, CSkinWindow& window, int instance, bool incremental, QWidget* hostWindow);
// One object; instance is the window instance whose player the object follows and whose
// records and surface it uses, mouseInstance the one whose pressed and hover state applies.
// Errors are logged (forced) and end the object's drawing; they never pass to the caller.
void skinDrawObject(CPicture& backBuffer, CSkinObject& obj, CSkinWindow& window, int instance, int mouseInstance,
                    bool incremental);

// Objects drawn by incremental draws so far, wherever they were asked for: a back buffer they
// drew into no longer holds what its last full pass left.
inline unsigned long incrementalDraws = 0;

// The scroll step of a scrolling text's record ("Auto-Scroll Song Info field" on): at most every
// 100 ms by the time passed, so a second call in the same moment changes nothing.
void advanceScroll(CSkinObjectStateData& state);
// Whether the record's cached picture holds the text as it is drawn now (with the highlight), so
// a draw only copies it.
bool scrollingTextRendered(const CSkinObjectStateData& state, const QString& text, bool highlighted);

}  // namespace turnova
