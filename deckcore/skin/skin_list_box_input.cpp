// The list widget's input: selection, scrolling, the mouse on rows, header and scroll bar,
// keys with type-ahead, and the repeats of held keys and scrolling.
//
// Threads: the thread that runs the skin windows only; the repeats are timers stepped there.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "devices/skin_interface.h"
#include "skin/skin_font.h"
#include "skin/skin_keys.h"
#include "skin/skin_list_box.h"
#include "utils/encoding.h"
#include "utils/text.h"

namespace deckcore {
namespace {

constexpr float kAutoScrollEdge = 25;      // drag-over band at the top and bottom
constexpr float kEnsureVisibleMargin = 25;  // a row brought into view lands this far down
constexpr float kWheelStep = 18;           // pixels a notch
constexpr double kWheelFontWindow = 1000;  // font steps owed by Ctrl+wheel expire after this

}  // namespace

// Without an owner the clock stays at 0, so the Ctrl+wheel window in scrollWheel never expires.
double SkinListBox::now() const { return owner ? owner->now() : 0.0; }

// Keeps a row's selected flag and its place in the selection in step: a row already selected is
// not added twice and keeps its place. A null row with add false just clears the selection. The
// row is returned so that a caller can pass it straight on to ensureVisible.
SkinListItem* SkinListBox::selectItem(SkinListItem* row, bool add) {
  if (!add) {
    for (SkinListItem* r : selection) r->selected = false;
    for (const auto& r : items) r->selected = false;
    selection.clear();
    redrawNeeded = true;
  }
  if (!row || row->selected) return row;
  selection.push_back(row);
  row->selected = true;
  redrawNeeded = true;
  return row;
}

// A row is drawn at top + scroll, and scroll is 0 or negative. In a 200 pixel box at scroll 0, a
// row from 340 to 357 ends too low, so scroll becomes 25 - 340 = -315 and the row lands at 25,
// unless clamping moves it.
void SkinListBox::ensureVisible(SkinListItem* row) {
  if (layoutNeeded) layoutItems();
  if (!row) return;
  const float top = static_cast<float>(row->top), bottom = static_cast<float>(row->bottom), H = boxHeight();
  // In column mode the header covers the top of the box, so a row counts as visible only from one
  // row height plus 3 pixels down.
  const bool visible = columnMode ? top + scroll >= (bottom - top + 3) && bottom + scroll <= H
                                  : top + scroll >= 0 && bottom + scroll <= H;
  if (visible) return;
  // Column mode adds the row's height to clear the header: a 17 pixel row lands at 42 instead of
  // 25.
  scroll = kEnsureVisibleMargin - top + (columnMode ? bottom - top : 0.0f);
  clampScroll();
  redrawNeeded = true;
}

void SkinListBox::setScroll(float value) {
  if (layoutNeeded) layoutItems();
  // A NaN kept in scroll would turn every position computed from it into NaN.
  scroll = std::isfinite(value) ? value : 0.0f;
  clampScroll();
  redrawNeeded = true;
}

// Moves on from the row selected last. When n rows further would pass the end it goes one row
// instead: with 10 rows, from row 7, n = 2 reaches row 9 but n = 5 only row 8. A held Ctrl or
// Shift extends the selection instead of replacing it.
void SkinListBox::selectDown(int n) {
  if (layoutNeeded) layoutItems();
  n = std::max(n, 1);
  const int count = itemCount();
  const bool extend = ctrlDown || shiftDown;
  if (selection.empty()) {
    // With nothing selected, the move starts at the first row in view, or at row 0 when that index
    // is outside the rows.
    const int first = firstVisible;
    if (first >= 0 && first < count) selectItem(item(first), false);
    else if (count > 0) selectItem(item(0), false);
  } else {
    const int k = selection.back()->index;
    if (k < count - n) selectItem(item(k + n), extend);
    else if (k < count - 1) selectItem(item(k + 1), extend);
  }
  if (selection.empty()) return;
  // The content scrolls along once the first selected row lies below 40% of the box, 80 pixels in
  // a 200 pixel box. The last row's height stands for all rows here; ensureVisible then corrects
  // the result for the row just selected.
  if (static_cast<float>(selection.front()->top) + scroll > 0.4f * boxHeight()) {
    scroll -= static_cast<float>(n) * static_cast<float>(items.back()->bottom - items.back()->top);
    clampScroll();
  }
  ensureVisible(selection.back());
}

// The mirror of selectDown: from row 3, n = 5 goes to row 2, and with nothing selected it starts
// at the last row in view. The content scrolls along while the first selected row is above 40% of
// the box.
void SkinListBox::selectUp(int n) {
  if (layoutNeeded) layoutItems();
  n = std::max(n, 1);
  const int count = itemCount();
  const bool extend = ctrlDown || shiftDown;
  if (selection.empty()) {
    const int last = lastVisible;
    if (last >= 0 && last < count) selectItem(item(last), false);
    else if (count > 0) selectItem(item(count - 1), false);
  } else {
    const int k = selection.back()->index;
    if (k >= n) selectItem(item(k - n), extend);
    else if (k >= 1) selectItem(item(k - 1), extend);
  }
  if (selection.empty()) return;
  if (static_cast<float>(selection.front()->top) + scroll < 0.4f * boxHeight()) {
    scroll += static_cast<float>(n) * static_cast<float>(items.back()->bottom - items.back()->top);
    clampScroll();
  }
  ensureVisible(selection.back());
}

// Collects fractions of a row until they make a whole one: three calls with 0.4 add up to 1.2, so
// the third moves one row and 0.2 stays owed. Unlike selectDown it moves from the front of the
// selection, and the new row replaces the whole selection.
void SkinListBox::stepSelection(double rows) {
  if (layoutNeeded) layoutItems();
  // An infinite amount would never leave the loops below, and a NaN would stay in the accumulator
  // for good.
  if (!std::isfinite(rows)) return;
  jogAccumulator += rows;
  const int count = itemCount();
  bool moved = false;
  while (jogAccumulator >= 1) {
    if (selection.empty()) {
      const int first = firstVisible;
      if (first >= 0 && first < count) selectItem(item(first), false);
    } else if (selection.front()->index + 1 < count) {
      selectItem(item(selection.front()->index + 1), false);
    }
    moved = true;
    // Taken off even when the selection is already at the last row, so the loop ends and no steps
    // stay owed there.
    jogAccumulator -= 1;
  }
  while (jogAccumulator <= -1) {
    if (selection.empty()) {
      const int last = lastVisible;
      if (last >= 0 && last < count) selectItem(item(last), false);
    } else if (selection.front()->index > 0) {
      selectItem(item(selection.front()->index - 1), false);
    }
    moved = true;
    jogAccumulator += 1;
  }
  // With a fraction still owed, the content glides by this call's share, 0.4 of a 17 pixel row
  // being 6.8 pixels, as far as the selected row stays in view.
  if (jogAccumulator != 0 && count > 0) {
    scroll -= firstRowHeight() * static_cast<float>(rows);
    clampScroll();
    if (!selection.empty()) ensureVisible(selection.front());
    redrawNeeded = true;
  }
  if (moved && !selection.empty()) {
    ensureVisible(selection.front());
    redrawNeeded = true;
  }
}

void SkinListBox::stepFonts(int step) {
  if (font) font->adjustSize(step);
  // One font may serve as both; it must not be stepped twice.
  if (boldFont && boldFont != font) boldFont->adjustSize(step);
  // measure keeps its result for the row's life, so the sizes taken with the old font size are
  // dropped here.
  for (const auto& r : items) r->measuredWidth = r->measuredHeight = -1;
  invalidate(true);
}

void SkinListBox::scrollWheel(float notches) {
  if (layoutNeeded) layoutItems();
  if (!std::isfinite(notches)) return;
  // With Ctrl the wheel changes the font size, at most one step a call: 3 notches step once and
  // leave 2 owed, which are dropped if the next Ctrl+wheel comes too late.
  if (ctrlDown) {
    const double t = now();
    if (t - wheelTime > kWheelFontWindow) wheelAccumulator = 0;
    wheelTime = t;
    wheelAccumulator += notches;
    if (wheelAccumulator >= 1) {
      stepFonts(1);
      wheelAccumulator -= 1;
    } else if (wheelAccumulator <= -1) {
      stepFonts(-1);
      wheelAccumulator += 1;
    }
    invalidate(true);
    return;
  }
  scroll += notches * kWheelStep;
  clampScroll();
  redrawNeeded = true;
}

// The visible columns share the box width less 15 pixels and the icon and picture space. At a
// width of 315 with neither, two columns of 0.5 meet at 150: x = 152 is the edge of the second, x
// = 100 the inside of the first. Column stays -1 when nothing is hit.
void SkinListBox::headerColumnAt(float x, int& column, bool& edge) const {
  column = -1;
  edge = false;
  const float x0 = iconColumnWidth + (pictureMode ? static_cast<float>(pictureSize) : 0.0f);
  const float Wr = (boxWidth() - 15) - x0;
  float p = x0;
  int n = 0;
  for (std::size_t j = 0; j < columnWidths.size(); ++j) {
    if (!columnVisible[j]) continue;
    const float w = columnWidths[j] * Wr;
    ++n;
    // The first visible column has no edge to drag, since no column to its left could give or take
    // the width.
    if (p - 5 < x && x < p + 5 && n > 1) {
      column = static_cast<int>(j);
      edge = true;
      return;
    }
    if (p < x && x < p + w - 5) {
      column = static_cast<int>(j);
      return;
    }
    p += w;
  }
}

// A press records in mousePart what was hit; onMouseMove and repeatStep act on it until the
// release sets it back to -1. A release also hides the info overlays.
bool SkinListBox::onMouseButton(float x, float y, int button, int keyFlags, int released) {
  if (layoutNeeded) layoutItems();
  redrawNeeded = true;
  x -= rect.left;
  y -= rect.top;
  mousePart = -1;
  if (!released) dragLastY = y;
  lastMouseX = x;
  lastMouseY = y;
  if (released) showItemInfo = showListInfo = false;
  const bool shift = (keyFlags & kSkinFlagShift) != 0, control = (keyFlags & kSkinFlagControl) != 0;
  SkinListItem* row = getItemAt(x, y);
  const float W = boxWidth(), H = boxHeight(), S = scrollBarWidth;
  if (released) {
    // A plain press on one of several selected rows leaves them all selected so that they can be
    // dragged together; only the release without a drag narrows the selection to that row.
    if (row && !dragStarted && keyFlags == 0 && button == 1 && selection.size() > 1) selectItem(row, false);
  } else if (row) {
    mousePart = row->index;
    if (row->selected) {
      // Ctrl takes a selected row out, except when it is the only one.
      if (selection.size() > 1 && control) {
        selection.erase(std::remove(selection.begin(), selection.end(), row), selection.end());
        row->selected = false;
      }
    } else if (!selection.empty() && shift) {
      // Shift adds the rows from the one selected last to the clicked one, in either direction:
      // from 5 to 2 it adds 4, 3 and 2. The clicked row comes last and so is where the next range
      // starts.
      const int from = selection.back()->index, to = row->index;
      const int step = to > from ? 1 : -1;
      for (int i = from + step; i != to + step; i += step) selectItem(item(i), true);
    } else {
      selectItem(row, control);
    }
    if (button == 3 || (keyFlags & kSkinFlagAlt)) showItemInfo = true;
    // The owner may clear or refill the list from this notification: nothing of it is read after.
    if (owner) owner->selectFromPopupList(object, selection, button, static_cast<int>(x));
  } else if (columnMode && y < static_cast<float>(rowHeight)) {
    bool edge = false;
    headerColumnAt(x, pressedColumn, edge);
    if (edge) mousePart = -5;
    else if (pressedColumn >= 0 && owner) owner->clickListColumn(object, pressedColumn, button);
  } else if (x > W - S) {
    if (button == 2) {
      showListInfo = true;
    } else if (y < S) {
      mousePart = -2;
      // The first 10 pixels come at once; the repeat continues while mousePart stays on the arrow.
      scroll = std::min(scroll + 10, 0.0f);
      startRepeat();
    } else if (y > H - S) {
      mousePart = -3;
      if (!items.empty()) {
        scroll -= 10;
        clampScroll();
      }
      startRepeat();
    } else {
      int T = 0, B = 0, L = 0;
      if (!items.empty() && firstVisible >= 0 && thumbGeometry(T, B, L) && (y > static_cast<float>(B) || y < static_cast<float>(T))) {
        const float track = H - 2 * S;
        if (track > 0) {
          // Centres the thumb on the pointer. With a 230 pixel box, 15 pixel arrows, a 40 pixel
          // thumb and content 1000 high, y = 135 gives (135 - 20 - 15) * 1000 / 200, a scroll of
          // -500.
          scroll = -((y - static_cast<float>(L) / 2 - S) * contentBottom() / track);
          clampScroll();
        }
      }
      mousePart = -4;
    }
  }
  // Cleared last, because the release branch above still has to know whether a drag took place.
  dragStarted = false;
  return true;
}

void SkinListBox::onMouseMove(float x, float y, int buttons, int) {
  if (layoutNeeded) layoutItems();
  x -= rect.left;
  y -= rect.top;
  if (!showItemInfo) {
    if (mousePart == -4) {
      const float dy = y - dragLastY;
      // Boxes 30 px high or less have no track to drag along.
      if (dy != 0 && !items.empty() && boxHeight() > 30) {
        // A pixel of thumb travel is worth content height over track height: 5 pixels for content
        // of 1000 in a 230 pixel box.
        scroll -= (contentBottom() / (boxHeight() - 30)) * dy;
        dragLastY = y;
        clampScroll();
        redrawNeeded = true;
      }
    } else if (mousePart >= 0 && !dragStarted) {
      // The first move after a press on a row starts the drag, once a press, with the whole
      // selection.
      dragStarted = true;
      if (owner) owner->dragListItems(object, selection);
    } else if (mousePart == -5 && pressedColumn > 0 && pressedColumn < static_cast<int>(columnWidths.size())) {
      const float x0 = iconColumnWidth + (pictureMode ? static_cast<float>(pictureSize) : 0.0f);
      const float Wr = (boxWidth() - 15) - x0;
      int left = pressedColumn - 1;
      while (left > 0 && !columnVisible[static_cast<std::size_t>(left)]) --left;
      if (Wr > 0) {
        // Positive when the mouse goes left: the pressed column gains what its visible left
        // neighbour loses, so the sum of the widths stays. With 300 pixels to share, 30 to the
        // left turns 0.5 and 0.5 into 0.4 and 0.6.
        const float delta = (lastMouseX - x) / Wr;
        float& mine = columnWidths[static_cast<std::size_t>(pressedColumn)];
        float& theirs = columnWidths[static_cast<std::size_t>(left)];
        // Both columns must stay wider than 10 pixels, or the move changes nothing.
        if ((theirs - delta) * Wr > 10 && (mine + delta) * Wr > 10) {
          theirs -= delta;
          mine += delta;
        }
      }
      redrawNeeded = true;
      if (owner) owner->system().setCursorShape(CursorShape::SizeHorizontal);
    } else if (columnMode && y < static_cast<float>(rowHeight) && buttons == 0) {
      int column = -1;
      bool edge = false;
      headerColumnAt(x, column, edge);
      if (edge && owner) owner->system().setCursorShape(CursorShape::SizeHorizontal);
    }
    SkinListItem* under = getItemAt(x, y);
    const int hover = under ? under->index : -1;
    if (hover != hoverIndex) {
      hoverIndex = hover;
      redrawNeeded = true;
    }
  }
  lastMouseX = x;
  lastMouseY = y;
}

// Near the top a positive speed brings earlier rows into view, near the bottom a negative one
// later rows. Each call inside a band sets the speed back to 1, from which repeatStep raises it.
void SkinListBox::dragOver(float, float y) {
  y -= rect.top;
  const float H = boxHeight();
  if (y > 0 && y < kAutoScrollEdge) {
    autoScrollSpeed = 1.0;
    startRepeat();
  } else if (y > H - kAutoScrollEdge && y < H) {
    autoScrollSpeed = -1.0;
    startRepeat();
  } else {
    autoScrollSpeed = 0;
  }
}

void SkinListBox::deleteSelection() {
  if (selection.empty()) return;
  // Remembered so that the row moving up into the gap gets selected: deleting rows 1 and 3 of 6
  // selects the former row 2. Rows the owner keeps stay selected, and then nothing new is chosen.
  const int first = selection.front()->index;
  // The owner's answer and removeItem both change the selection: walk a copy.
  const std::vector<SkinListItem*> chosen = selection;
  for (SkinListItem* row : chosen) {
    bool keep = false;
    if (owner) owner->removeListItem(object, row, keep);
    if (!keep) removeItem(row);
  }
  if (selection.empty() && !items.empty()) selectItem(item(first < itemCount() ? first : itemCount() - 1), false);
}

// Expects a lower-case letter and compares only the first byte of the search column's text.
// Selected rows are skipped, so the same letter typed again finds another match.
void SkinListBox::typeAhead(char32_t letter) {
  const char32_t lower = letter;
  for (const auto& r : items) {
    const std::string& text = r->getText(searchColumn);
    if (text.empty() || r->selected) continue;
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    if (static_cast<char32_t>(c) == lower) {
      selectItem(r.get(), false);
      ensureVisible(r.get());
      return;
    }
  }
}

bool SkinListBox::onKey(int keyCode, int data, bool keyUp) {
  if (layoutNeeded) layoutItems();
  // repeatStep reads the held key from here; a key release sets 0, which ends the key repeat at
  // its next step.
  lastKeyDown = keyUp ? 0 : keyCode;
  const int count = itemCount();
  // The whole rows that fit: 200 / 17 gives 11.
  const int page = firstRowHeight() > 0 ? static_cast<int>(boxHeight() / firstRowHeight()) : 1;
  switch (keyCode) {
    case kSkinKeyDelete:
    case kSkinKeyBackspace:
      if (!keyUp) deleteSelection();
      return true;
    case kSkinKeyDown:
      if (!keyUp) {
        selectDown(1);
        startRepeat();
      }
      return true;
    case kSkinKeyUp:
      if (!keyUp) {
        selectUp(1);
        startRepeat();
      }
      return true;
    case kSkinKeyPageUp:
    case kSkinKeyPageDown:
      if (!keyUp && count > 0) {
        if (keyCode == kSkinKeyPageUp) selectUp(page);
        else selectDown(page);
        startRepeat();
      }
      return true;
    case kSkinKeyHome:
      if (!keyUp && count > 0) ensureVisible(selectItem(item(0), false));
      return true;
    case kSkinKeyEnd:
      if (!keyUp && count > 0) {
        selectItem(item(count - 1), false);
        ensureVisible(selection.front());
      }
      return true;
    case kSkinKeyApplications:
    case kSkinKeyEnter:
      if (!keyUp && !selection.empty() && owner) {
        // A copy, so the owner may change the selection during the call.
        const std::vector<SkinListItem*> chosen = selection;
        owner->selectFromPopupList(object, chosen, keyCode == kSkinKeyEnter ? 4 : 2, chosen.front()->left + 1);
      }
      return true;
    // Ctrl and Shift are noted for the keys and the wheel but reported as not handled; mouse
    // presses use their own keyFlags.
    case kSkinKeyControl: ctrlDown = !keyUp; return false;
    case kSkinKeyShift: shiftDown = !keyUp; return false;
    default: break;
  }
  if (ctrlDown) {
    if (keyCode == kSkinKeyA || keyCode == 97) {
      for (const auto& r : items) selectItem(r.get(), true);
      return true;
    }
    if (keyCode == kSkinKeyPlus || keyCode == kSkinKeyMinus) {
      if (!keyUp) stepFonts(keyCode == kSkinKeyPlus ? 1 : -1);
      return true;
    }
  }
  // Type-ahead works on typed characters only. A letter's key code is reported as handled below
  // but selects nothing.
  const char32_t typed = keyCode == 0 ? static_cast<char32_t>(data) : 0;
  const char32_t letter = typed >= 'A' && typed <= 'Z' ? typed + 32 : typed;
  if (letter >= 'a' && letter <= 'z') {
    if (!keyUp) typeAhead(letter);
    return true;
  }
  return keyCode >= kSkinKeyA && keyCode <= kSkinKeyZ;
}

// Repeats.

void SkinListBox::startRepeat() {
  // Starting below zero gives the delay: auto-scroll waits until the sum reaches 0, and a held key
  // moves the selection only once it passes 100.
  if (repeat.start(now())) repeatAccumulator = -100;
}

void SkinListBox::stepRepeat() {
  if (const double dt = repeat.take(now()); dt > 0 && !repeatStep(dt)) repeat.stop();
}

// Advances whatever is held by dt: a scroll-bar arrow first, then a drag near the edge, then a
// key. False means nothing is held, and stepRepeat then stops the timer.
bool SkinListBox::repeatStep(double dt) {
  if (layoutNeeded) layoutItems();
  repeatAccumulator += dt;
  const float step = static_cast<float>(dt);
  if (mousePart == -2) {
    scroll = std::min(scroll + step * 10 / 20, 0.0f);
    redrawNeeded = true;
    return true;
  }
  if (mousePart == -3) {
    if (!items.empty()) {
      scroll -= step * 10 / 20;
      clampScroll();
      redrawNeeded = true;
    }
    return true;
  }
  if (autoScrollSpeed != 0) {
    if (repeatAccumulator < 0 || items.empty()) return true;
    scroll += static_cast<float>(autoScrollSpeed * dt / 20);
    clampScroll();
    // The speed grows by 0.05 for every 20 units of time, until it reaches about 25.
    if (std::fabs(autoScrollSpeed) < 25) autoScrollSpeed += (autoScrollSpeed > 0 ? 1 : -1) * dt * 0.05 / 20;
    redrawNeeded = true;
    return true;
  }
  const bool page = lastKeyDown == kSkinKeyPageDown || lastKeyDown == kSkinKeyPageUp;
  if (lastKeyDown != kSkinKeyDown && lastKeyDown != kSkinKeyUp && !page) return false;
  const int m = lastKeyDown == kSkinKeyDown || lastKeyDown == kSkinKeyPageDown ? 1 : -1;
  if (!items.empty()) {
    const float o = page ? boxHeight() : firstRowHeight();
    if (o > 0 && repeatAccumulator > 0) {
      // Between selection steps the content glides at one row, or one box height for the page
      // keys, per 100 units: 3.4 pixels for dt = 20 and 17 pixel rows.
      scroll -= static_cast<float>(m) * step * o / 100;
      clampScroll();
      redrawNeeded = true;
    }
  }
  // Catches up after a slow frame: a sum of 250 makes two steps and leaves 50.
  while (repeatAccumulator > 100) {
    int u = 1;
    if (page && !items.empty() && firstRowHeight() > 0) u = static_cast<int>(boxHeight() / firstRowHeight());
    if (m > 0) selectDown(u);
    else selectUp(u);
    repeatAccumulator -= 100;
  }
  return true;
}

}  // namespace deckcore
