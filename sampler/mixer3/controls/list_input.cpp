// The list's keys and pointer: cursor keys with smooth scrolling and auto-repeat, pages,
// Home and End, select-all, delete with the host's consent, type-ahead search, single, range
// and toggle selection, the scroll arrows, track and thumb, column resizing and sorting by
// header click, hover, the held-button views, rows dragged out for a host that asks for it and
// file drops.
//
// What used to wait in a loop while a key or button was held runs here as timed steps: the
// step timer calls advanceSteps, which does whatever is due on the program's clock, so the
// key and button releases that end the steps arrive through the ordinary event loop.
#include <QApplication>
#include <QCursor>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "bindings/virtual_keys.h"
#include "controls/custom_list_box.h"
#include "controls/owner_drawn_control.h"
#include "shell/exact_time.h"

namespace turnova {
namespace {

constexpr int kSearchKeepMs = 2000;
constexpr double kFirstRepeatMs = 160.0, kRepeatMs = 30.0, kRowScrollMs = 29.0, kEndsMs = 250.0;
constexpr double kFirstPageMs = 350.0, kArrowStepMs = 20.0;
constexpr float kArrowStepPx = 4.5f;
constexpr int kBorderReach = 11, kMinColumnWidth = 20;

enum KeyKind { kNone = 0, kPage, kHome, kEnd, kUp, kDown };
enum Key { kBack = 8, kEnter = 13, kPageUp = 33, kPageDown = 34, kEndKey = 35, kHomeKey = 36, kUpKey = 38, kDownKey = 40,
           kDelete = 46 };

int rounded(double v) { return static_cast<int>(std::lround(v)); }

bool searchKey(int code) { return code == 32 || (code >= 48 && code <= 57) || (code >= 65 && code <= 90); }

short heldButtons(Qt::MouseButtons b) {
  return static_cast<short>((b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0));
}

}  // namespace

void CustomListBox::doEvents() {
  if (onDoEvents) onDoEvents();
}

void CustomListBox::selectSingle(int item) { setSelectedItem(item); }

// --- keys ---

void CustomListBox::handleKeyDown(int keyCode, int shift) {
  presses_.pressed(keyCode);  // a press the guard drops is still this list's key
  if (keyDownGuard_) return;
  keyDownGuard_ = true;
  short code = static_cast<short>(keyCode), sh = static_cast<short>(shift);
  if (KeyDown) KeyDown(code, sh);
  bool stepsStarted = false;
  if (NumberOfItems >= 1) {
    if (sh == 2 && code == 65) {
      selectedItems_.assign(1, 0);
      for (int i = 1; i <= NumberOfItems; ++i) selectedItems_.push_back(i);
      currentItem_ = NumberOfItems;
      RedrawListbox(true);
    } else if (sh == 0 && code >= 0 && code < 256) {
      keyState_[static_cast<std::size_t>(code)] = true;
      switch (code) {
        case kBack:
          if (!searchString.isEmpty() && SearchMode) {
            searchString.chop(1);
            SearchTime = static_cast<std::int32_t>(exactTimeMs());
            SearchMode = true;
            RedrawListbox(true);
          }
          break;
        case kPageUp:
        case kPageDown: startKeySteps(kPage, code); stepsStarted = true; break;
        case kEndKey: startKeySteps(kEnd, code); stepsStarted = true; break;
        case kHomeKey: startKeySteps(kHome, code); stepsStarted = true; break;
        case kUpKey: startKeySteps(kUp, code); stepsStarted = true; break;
        case kDownKey: startKeySteps(kDown, code); stepsStarted = true; break;
        default: typeAhead(code); break;
      }
    }
  }
  // While a key's steps run, the guard stays: KeyDowns in between are dropped.
  if (!stepsStarted || keySteps_.kind == kNone) keyDownGuard_ = false;
}

// The bar closes two seconds after the last key even when the host's animation is idle. A
// precise timer, checked against the program's clock on firing: a coarse one may fire early,
// and a bar looked at too soon would then stay until the host next animates the list.
void CustomListBox::closeSearchBarWhenDue(int delayMs, int tries) {
  QTimer::singleShot(delayMs, Qt::PreciseTimer, this, [this, tries] {
    const auto left = SearchTime + kSearchKeepMs - static_cast<std::int32_t>(exactTimeMs());
    if (SearchMode && left >= 0 && tries > 1) closeSearchBarWhenDue(left + 20, tries - 1);
    else UpdateAnimation();
  });
}

void CustomListBox::typeAhead(int keyCode) {
  if (!searchKey(keyCode) || Column_Select < 0 || Column_Select > columnCount_) return;
  const QChar c(static_cast<char16_t>(keyCode));
  const auto now = static_cast<std::int32_t>(exactTimeMs());
  if (now - SearchTime >= kSearchKeepMs) searchString = c;
  else if (searchString.isEmpty() || searchString.back() != c) searchString += c;
  SearchTime = now;
  SearchMode = true;
  closeSearchBarWhenDue(kSearchKeepMs + 20, 3);
  int column = Column_Select;
  if (SortHeader >= 0 && SortHeader <= columnCount_ && columnType(SortHeader) == 0) column = SortHeader;
  // The text holds upper-case letters, digits and spaces: a case-blind start compares the
  // same without making an upper-case copy of every row.
  const auto matches = [&](int r) {
    const QString& t = made(r).texts[static_cast<std::size_t>(column)];
    return !t.isEmpty() && t.startsWith(searchString, Qt::CaseInsensitive);
  };
  int found = 0;
  if (currentItem_ >= 1 && currentItem_ <= NumberOfItems && matches(currentItem_))
    for (int r = currentItem_ + 1; r <= NumberOfItems && !found; ++r)
      if (matches(r)) found = r;
  for (int r = 1; r <= NumberOfItems && !found; ++r)
    if (matches(r)) found = r;
  if (found) {
    selectSingle(found);
    SetTopItem(found - 2);  // clamps to row 1, so a match on the first rows comes into view
  }
  RedrawListbox(true);
}

void CustomListBox::handleKeyUp(int keyCode, int shift) {
  short code = static_cast<short>(keyCode), sh = static_cast<short>(shift);
  // The Return that confirmed a dialog closed it on its press: its release lands here and must
  // not add, open or delete anything. Held keys end all the same.
  const bool hadPress = presses_.released(keyCode);
  const bool outer = releaseHadPress_;  // a host may run events inside KeyUp
  releaseHadPress_ = hadPress;
  if (KeyUp) KeyUp(code, sh);
  releaseHadPress_ = outer;
  if (hadPress && KeyPress) KeyPress(code);
  if (code >= 0 && code < 256) keyState_[static_cast<std::size_t>(code)] = false;
  if (!hadPress) return;
  if (code == kDelete && currentItem_ >= 1 && currentItem_ <= NumberOfItems) deleteSelection();
  if (code == kEnter && DoubleClick) DoubleClick(currentItem_);
}

void CustomListBox::deleteSelection() {
  if (getNbSelectedItems() == NumberOfItems) {
    int raised = 0;
    bool cancelled = false;
    for (int i = 1; i <= getNbSelectedItems(); ++i) {
      const int item = getSelectedItem(i);
      if (item < 1 || item > NumberOfItems) continue;
      bool cancel = false;
      if (ItemDelete) ItemDelete(item, cancel);
      ++raised;
      cancelled = cancelled || cancel;
    }
    if (raised > 0 && !cancelled) ClearList();
  } else {
    // The entries follow the removals (RemoveItem renumbers them), so each names the row as
    // it stands now.
    for (int i = 1; i <= getNbSelectedItems(); ++i) {
      const int item = getSelectedItem(i);
      if (item < 1 || item > NumberOfItems) continue;
      bool cancel = false;
      if (ItemDelete) ItemDelete(item, cancel);
      if (!cancel) RemoveItem(item);
    }
  }
  selectSingle(currentItem_ >= 1 && currentItem_ <= NumberOfItems ? currentItem_ : 0);
  RedrawListbox(true);
}

// --- timed key steps ---

void CustomListBox::startKeySteps(int kind, int keyCode) {
  keySteps_ = KeySteps{};
  keySteps_.kind = kind;
  keySteps_.key = keyCode;
  keySteps_.started = exactTimeMs();
  keySteps_.duration = kFirstPageMs;
  keySteps_.startTop = TopY;
  stepKeys(keySteps_.started);
  armStepTimer();
}

bool CustomListBox::stepsRunning() const {
  return keySteps_.kind != kNone || (leftDown_ && pressedArrow_ != 0) || scroll2_[0].running || scroll2_[1].running;
}

void CustomListBox::armStepTimer() {
  if (stepsRunning() && !stepTimer_->isActive()) stepTimer_->start();
}

void CustomListBox::advanceSteps() {
  // A host that runs its events from onDoEvents may let the timer fire inside a step: that
  // call is skipped, the next tick does what is due.
  static bool stepping = false;
  if (stepping) return;
  stepping = true;
  struct Done {
    ~Done() { stepping = false; }
  } done;
  const double now = exactTimeMs();
  stepKeys(now);
  stepArrow(now);
  stepScroll2(now);
  if (!stepsRunning()) stepTimer_->stop();
}

void CustomListBox::stepKeys(double now) {
  KeySteps& s = keySteps_;
  const auto finish = [&] {
    s.kind = kNone;
    keyDownGuard_ = false;
  };
  if (s.kind == kNone) return;
  if (NumberOfItems < 1) return finish();
  switch (s.kind) {
    case kPage:
      for (;;) {
        if (s.phase == 0) {
          s.startTop = TopY;
          s.delta = static_cast<float>(s.key == kPageUp ? -H_ : H_);
          doEvents();
          s.started = now;
          s.phase = 1;
        }
        const double elapsed = now - s.started;
        if (elapsed < s.duration && keyHeld(s.key)) {
          TopY = s.startTop + static_cast<float>(elapsed * s.delta / s.duration);
          RedrawListbox(true);
          selectSingle(firstVisible_ + 3);
          doEvents();
          return;
        }
        if (s.firstPass) {
          TopY = s.startTop + s.delta;
          RedrawListbox(true);
          s.firstPass = false;
        }
        selectSingle(firstVisible_ + 3);
        RedrawListbox(true);
        s.duration = s.duration >= 60.0 ? s.duration - 20.0 : std::max(s.duration - 1.0, 20.0);
        if (!keyHeld(s.key)) return finish();
        s.phase = 0;
      }
    case kHome:
    case kEnd: {
      const float target = s.kind == kHome ? 0.0f : lastRowBottom() - static_cast<float>(H_);
      const double elapsed = now - s.started;
      if (elapsed < kEndsMs) {
        TopY = s.startTop + static_cast<float>((target - s.startTop) * elapsed / kEndsMs);
        RedrawListbox(true);
        if (s.kind == kEnd) selectSingle(firstVisible_ + 3);
        doEvents();
        return;
      }
      TopY = target;
      selectSingle(s.kind == kHome ? 1 : NumberOfItems);
      RedrawListbox(true);
      return finish();
    }
    case kUp:
    case kDown: {
      const int rh = rowHeight(textHeight());
      for (;;) {
        switch (s.phase) {
          case 0:  // select the next row
            if (!keyHeld(s.key)) return finish();
            selectSingle(s.kind == kUp ? std::max(currentItem_ - 1, 1) : std::min(currentItem_ + 1, NumberOfItems));
            RedrawListbox(true);
            if (s.firstPass) {
              s.phase = 1;
              s.until = s.started + kFirstRepeatMs;
              continue;
            }
            s.phase = 4;
            continue;
          case 1:  // the first repeat waits longer
            if (now < s.until && keyHeld(s.key)) {
              doEvents();
              return;
            }
            s.firstPass = false;
            s.phase = 4;
            continue;
          case 4: {  // scroll when the cursor nears the edge, else wait for the next repeat
            bool scroll = false;
            s.endAfterScroll = false;
            if (s.kind == kUp) {
              scroll = currentItem_ < firstVisible_ + 2;
              s.delta = static_cast<float>(-rh);
            } else if (currentItem_ > lastVisible_ - 3) {
              scroll = true;
              s.delta = static_cast<float>(rh);
              if (currentItem_ > lastVisible_ - 1) {
                s.delta = static_cast<float>((currentItem_ - lastVisible_ + 2) * rh);
                s.endAfterScroll = true;
              }
            }
            if (scroll) {
              doEvents();
              s.startTop = TopY;
              s.started = now;
              s.phase = 2;
            } else {
              s.until = now + kRepeatMs;
              s.phase = 3;
            }
            continue;
          }
          case 2: {  // the smooth scroll by one step
            const double elapsed = now - s.started;
            if (elapsed < kRowScrollMs) {
              TopY = s.startTop + static_cast<float>(elapsed * s.delta / kRowScrollMs);
              RedrawListbox(true);
              return;
            }
            TopY = s.startTop + s.delta;
            if (s.kind == kUp && TopY < 0) s.endAfterScroll = true;
            if (s.endAfterScroll) {
              keyState_[static_cast<std::size_t>(s.key)] = false;
              RedrawListbox(true);
              return finish();
            }
            s.phase = 0;
            continue;
          }
          default:  // 3: waiting
            if (now <= s.until) {
              doEvents();
              return;
            }
            s.phase = 0;
            continue;
        }
      }
    }
    default: return finish();
  }
}

// --- host-driven scrolling ---

void CustomListBox::scrollUp() {
  if (NumberOfItems < 1) return;
  selectSingle(currentItem_ - 1);
  RedrawListbox(true);
  if (currentItem_ < firstVisible_ + 2) {
    TopY -= static_cast<float>(textHeight());
    RedrawListbox(true);
  }
  if (currentItem_ > lastVisible_ - 2) {
    SetTopItem(currentItem_ - 2);
    RedrawListbox(true);
  }
}

void CustomListBox::scrollDown() {
  if (NumberOfItems < 1) return;
  selectSingle(currentItem_ + 1);
  RedrawListbox(true);
  if (currentItem_ > lastVisible_ - 2) {
    TopY += static_cast<float>(textHeight());
    RedrawListbox(true);
  }
  if (currentItem_ < firstVisible_ + 2) {
    SetTopItem(currentItem_ - 2);
    RedrawListbox(true);
  }
}

void CustomListBox::scrollUp2(bool KeyUp, float speedMultiplier) {
  Scroll2& s = scroll2_[0];
  if (s.running && !KeyUp) return;  // a repeated press while the loop runs
  s.running = !KeyUp;
  if (!s.running) return;
  s.multiplier = speedMultiplier > 0 ? speedMultiplier : 1.0f;
  scrollUp();
  s.due = exactTimeMs() + 260.0 / s.multiplier;
  armStepTimer();
}

void CustomListBox::scrollDown2(bool KeyUp, float speedMultiplier) {
  Scroll2& s = scroll2_[1];
  if (s.running && !KeyUp) return;
  s.running = !KeyUp;
  if (!s.running) return;
  s.multiplier = speedMultiplier > 0 ? speedMultiplier : 1.0f;
  scrollDown();
  s.due = exactTimeMs() + 260.0 / s.multiplier;
  armStepTimer();
}

void CustomListBox::stepScroll2(double now) {
  for (int d = 0; d < 2; ++d) {
    Scroll2& s = scroll2_[d];
    if (!s.running) continue;
    doEvents();
    if (s.running && now >= s.due) {
      d == 0 ? scrollUp() : scrollDown();
      s.due += 70.0 / s.multiplier;
    }
  }
}

// --- pointer ---

int CustomListBox::getItemNrAtPosition(int X, int Y) const {
  if (firstVisible_ < 1 || lastVisible_ > NumberOfItems) return -1;
  for (int r = firstVisible_; r <= lastVisible_; ++r) {
    const ListRow& row = rows_[static_cast<std::size_t>(r)];
    if (row.top - TopY <= Y && Y <= row.bottom - TopY && row.left <= X && X <= row.right) return r;
  }
  return -1;
}

void CustomListBox::handleMouseDown(int button, int shift, float x, float y) {
  aboutShown_ = false;
  lastMouseX_ = x;
  lastMouseY_ = y;
  if (button == 1) {
    leftDown_ = true;
    handlePress(button, shift, rounded(x), rounded(y));
  } else if (button == 2) {
    rightDown_ = true;
    if (x > W_ - 15) {
      aboutShown_ = true;  // shown while the button is held
      RedrawListbox(true);
    } else {
      handlePress(button, shift, rounded(x), rounded(y));
    }
  } else if (button == 4) {
    middleDown_ = true;
    extendedShown_ = true;  // shown while the button is held
    RedrawListbox(true);
  }
}

int CustomListBox::columnBorderAt(int x) const {
  const CPicture* icon = ShowIcons && NumberOfItems >= 1 ? iconOf(1) : nullptr;
  int border = icon ? icon->right : 0;
  for (int c = 0; c < columnCount_; ++c) {
    if (!columnShown_[static_cast<std::size_t>(c)]) continue;
    border += columnWidths_[static_cast<std::size_t>(c)];
    if (std::abs(x - border) < kBorderReach) return c;
  }
  return -1;
}

void CustomListBox::handlePress(int button, int shift, int x, int y) {
  if (NumberOfItems < 1) return;
  if (x > W_ - 15) {
    if (y <= 14 || y > H_ - 15) {
      pressedArrow_ = y <= 14 ? 1 : 2;
      arrowDue_ = exactTimeMs();
      stepArrow(arrowDue_);
      armStepTimer();
      return;
    }
    thumbDrag_ = true;
    thumbDragY_ = y;
    if (!(y > thumbTop_ && y < thumbTop_ + thumbHeight_)) {
      const float f = std::clamp((static_cast<float>(y - 15) - thumbHeight_ / 2) / static_cast<float>(H_ - 30), 0.0f, 1.0f);
      TopY = lastRowBottom() * f;
    }
    RedrawListbox(true);
    return;
  }
  const int th = textHeight();
  if (ColumnMode && y < th) {
    if (const int c = columnBorderAt(x); c >= 0) {
      resizingColumn_ = true;
      resizeColumn_ = c;
      resizeLastX_ = x;
    }
    RedrawListbox(true);
    return;
  }
  const int item = getItemNrAtPosition(x, y);
  if (item < 1) {
    RedrawListbox(true);
    return;
  }
  const bool validCurrent = currentItem_ >= 1 && currentItem_ <= NumberOfItems;
  if ((shift & 1) && validCurrent) {
    selectedItems_.assign(1, 0);
    for (int r = std::min(currentItem_, item); r <= std::max(currentItem_, item); ++r) selectedItems_.push_back(r);
  } else if (shift & 2) {
    const auto at = std::find(selectedItems_.begin() + 1, selectedItems_.end(), item);
    if (at != selectedItems_.end()) {
      *at = selectedItems_.back();
      selectedItems_.pop_back();
      if (currentItem_ == item) currentItem_ = selectedItems_.size() > 1 ? selectedItems_[1] : -1;
    } else {
      selectedItems_.push_back(item);
      currentItem_ = item;
    }
  } else if (isSelected(item)) {
    // The selection stays until the release, so that a host can drag all of it.
    currentItem_ = item;
    if (button == 1) pendingClickRow_ = item;
  } else {
    selectSingle(item);
  }
  if (button == 1) rowPress_ = {item, x, y};
  RedrawListbox(true);
  short b = static_cast<short>(button);
  if (mouseDown) mouseDown(item, b);
}

void CustomListBox::stepArrow(double now) {
  if (!leftDown_ || pressedArrow_ == 0) return;
  while (now >= arrowDue_) {
    TopY += pressedArrow_ == 1 ? -kArrowStepPx : kArrowStepPx;
    RedrawListbox(true);
    arrowDue_ += kArrowStepMs;
  }
  doEvents();
}

void CustomListBox::dragColumnBorder(int x) {
  const int dx = x - resizeLastX_;
  auto& w = columnWidths_;
  const auto c = static_cast<std::size_t>(resizeColumn_);
  std::size_t next = c + 1;
  while (next < columnShown_.size() && !columnShown_[next]) ++next;
  if (next < columnShown_.size() && w[c] + dx > kMinColumnWidth && w[next] - dx > kMinColumnWidth) {
    w[c] += dx;
    w[next] -= dx;
  }
  resizeLastX_ = x;
  RedrawListbox(true);
}

void CustomListBox::handleMouseMove(int button, int shift, float fx, float fy) {
  (void)shift;
  try {
    lastMouseX_ = fx;
    lastMouseY_ = fy;
    const int x = rounded(fx), y = rounded(fy);
    const int th = textHeight();
    if (ColumnMode) {
      const bool overBorder = y < th && columnBorderAt(x) >= 0;
      if (overBorder && !splitCursor_) {
        setCursor(Qt::SplitHCursor);
        splitCursor_ = true;
      } else if (!overBorder && splitCursor_ && !resizingColumn_) {
        unsetCursor();
        splitCursor_ = false;
      }
    }
    if (startRowDrag(x, y)) return;
    if (leftDown_ && !Working) {
      const bool onTrack = x > W_ - 15 && y >= 15 && y <= H_ - 15;
      if ((onTrack || thumbDrag_) && pressedArrow_ == 0) {
        // A drag that did not start on the thumb starts where the pointer came in.
        if (thumbDragY_ < 0) thumbDragY_ = y;
        const int dy = y - thumbDragY_;
        thumbDragY_ = y;
        TopY += static_cast<float>(dy) * lastRowBottom() / static_cast<float>(H_ - 30);
        RedrawListbox(true);
      } else if (resizingColumn_) {
        dragColumnBorder(x);
      }
    }
    if (x < W_ - 15 && pressedArrow_ == 0 && !thumbDrag_ && !resizingColumn_) {
      int item = getItemNrAtPosition(x, y);
      if (ColumnMode && y < th) item = 0;
      if (item >= 1 && !Working) {
        if (item != MouseOverItem) {
          const int previous = MouseOverItem;
          MouseOverItem = item;
          if (mouseover) mouseover(item);
          redrawRows(previous, item);
        }
        short b = static_cast<short>(button);
        if (MouseMove) MouseMove(MouseOverItem, b);
      }
    }
    if (MouseMoveAnywhere) MouseMoveAnywhere(static_cast<short>(button));
  } catch (...) {
    // A move is dropped, the next one carries on.
  }
}

bool CustomListBox::startRowDrag(int x, int y) {
  if (!RowDragStart || !leftDown_ || rowPress_.item < 1 || Working) return false;
  if (std::abs(x - rowPress_.x) + std::abs(y - rowPress_.y) < QApplication::startDragDistance()) return false;
  const int item = rowPress_.item;
  // The whole selection goes; the release ends the drag, not a click on the row.
  rowPress_ = {};
  pendingClickRow_ = 0;
  Dragging = true;
  RowDragStart(item);
  // The platform's drag took the release: the button is up.
  Dragging = false;
  leftDown_ = false;
  thumbDragY_ = -1;
  RedrawListbox(true);
  return true;
}

void CustomListBox::headerClick(int x, int button) {
  if (splitCursor_) return;  // a border, not a cell
  int sum = 0;
  for (int c = 0; c <= columnCount_; ++c) {
    if (!columnShown_[static_cast<std::size_t>(c)]) continue;
    const int w = columnWidths_[static_cast<std::size_t>(c)];
    if (sum < x && x < sum + w) {
      short b = static_cast<short>(button);
      bool cancel = false;
      if (HeaderClick) HeaderClick(c, b, cancel);
      if (cancel) return;
      if (c == SortHeader) {
        SortInverse = !SortInverse;
      } else {
        SortHeader = c;
        SortInverse = false;
      }
      SortItems(-1, 0.0f, 100.0f);
      return;
    }
    sum += w;
  }
}

void CustomListBox::handleMouseUp(int button, int shift, float fx, float fy) {
  (void)shift;
  const int x = rounded(fx), y = rounded(fy);
  lastReleaseX_ = x;
  rowPress_ = {};
  extendedShown_ = false;
  thumbDrag_ = false;
  resizingColumn_ = false;
  if (button == 1) {
    leftDown_ = false;
    pressedArrow_ = 0;
    thumbDragY_ = -1;
    if (pendingClickRow_ > 0) selectSingle(pendingClickRow_);
    pendingClickRow_ = 0;
    RedrawListbox(true);
  } else if (button == 2) {
    rightDown_ = false;
    if (aboutShown_) {
      aboutShown_ = false;
      RedrawListbox(true);
    }
  } else if (button == 4) {
    middleDown_ = false;
    RedrawListbox(true);
  }
  const int th = textHeight();
  if (x < W_ - 15 && !(ColumnMode && y <= th)) {
    short b = static_cast<short>(button);
    if (MouseUp) MouseUp(b);
    RedrawListbox(true);
  }
  if (x < W_ - 15 && ColumnMode && y < th) headerClick(x, button);
}

void CustomListBox::handleDblClick() {
  if (lastReleaseX_ < W_ - 15 && currentItem_ > 0 && DoubleClick) DoubleClick(currentItem_);
  // On the scroll bar a double click is one more press: the arrows scroll twice.
  if (lastMouseX_ > W_ - 15) handleMouseDown(1, 0, lastMouseX_, lastMouseY_);
}

void CustomListBox::handleExitFocus() {
  pendingClickRow_ = 0;
  rowPress_ = {};
  presses_.clear();
  if (MouseOverItem >= firstVisible_ && MouseOverItem <= lastVisible_ && MouseOverItem >= 1) {
    const int previous = MouseOverItem;
    MouseOverItem = -1;
    redrawRows(previous, 0);
  }
}

bool CustomListBox::handleDrop(const QMimeData& data, int button, int shift, float x, float y) {
  if (!OLEDragDrop) return false;
  QStringList files;
  for (const QUrl& url : data.urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  int effect = 1;  // copy
  short b = static_cast<short>(button), s = static_cast<short>(shift);
  OLEDragDrop(files, effect, b, s, x, y);
  return true;
}

// --- Qt events ---

void CustomListBox::keyPressEvent(QKeyEvent* e) {
  // The held-key steps repeat on their own; the platform's repeats would only be dropped.
  if (e->isAutoRepeat() && keyDownGuard_) return;
  handleKeyDown(virtualKeyCode(*e), shiftState(*e));
}

void CustomListBox::keyReleaseEvent(QKeyEvent* e) {
  if (e->isAutoRepeat()) return;  // the key is still held
  handleKeyUp(virtualKeyCode(*e), shiftState(*e));
}

// Points inside the border, where the rows are drawn.
QPointF CustomListBox::inside(const QPointF& at) const { return at - QPointF(borderWidth(), borderWidth()); }

void CustomListBox::mousePressEvent(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  const QPointF at = inside(e->position());
  handleMouseDown(controls::mouseButtonCode(e->button()), controls::shiftState(e->modifiers()), static_cast<float>(at.x()),
                  static_cast<float>(at.y()));
}

void CustomListBox::mouseMoveEvent(QMouseEvent* e) {
  const QPointF at = inside(e->position());
  handleMouseMove(heldButtons(e->buttons()), controls::shiftState(e->modifiers()), static_cast<float>(at.x()),
                  static_cast<float>(at.y()));
}

void CustomListBox::mouseReleaseEvent(QMouseEvent* e) {
  const QPointF at = inside(e->position());
  handleMouseUp(controls::mouseButtonCode(e->button()), controls::shiftState(e->modifiers()), static_cast<float>(at.x()),
                static_cast<float>(at.y()));
}

void CustomListBox::mouseDoubleClickEvent(QMouseEvent*) { handleDblClick(); }

void CustomListBox::focusOutEvent(QFocusEvent* e) {
  DcWindow::focusOutEvent(e);
  handleExitFocus();
}

void CustomListBox::wheelEvent(QWheelEvent* e) {
  const int steps = e->angleDelta().y() / 120;
  for (int i = 0; i < std::abs(steps); ++i) steps > 0 ? MoveUp() : MoveDown();
}

// Every drag is taken in while a host listens: what the data holds is the host's to judge.
void CustomListBox::dragEnterEvent(QDragEnterEvent* e) {
  if (OLEDragDrop || DataDrop) e->acceptProposedAction();
}

void CustomListBox::dragMoveEvent(QDragMoveEvent* e) {
  if (OLEDragDrop || DataDrop) e->acceptProposedAction();
}

void CustomListBox::dropEvent(QDropEvent* e) {
  const QPointF at = inside(e->position());
  if (DataDrop && DataDrop(*e->mimeData(), static_cast<float>(at.x()), static_cast<float>(at.y()))) {
    e->acceptProposedAction();
    return;
  }
  if (handleDrop(*e->mimeData(), controls::mouseButtonCode(Qt::LeftButton), controls::shiftState(e->modifiers()),
                 static_cast<float>(at.x()), static_cast<float>(at.y())))
    e->acceptProposedAction();
}

}  // namespace turnova
