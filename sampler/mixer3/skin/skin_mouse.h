#pragma once
// The skin's mouse handling. Every skin window (deck window instances 0-3, main, effect,
// playlist and extra windows) hands its mouse events here through its host window: the
// handlers find the objects under the pointer (every one of them, in tab-group and object
// order, on the current tab of each group), keep the press, hover and drag state of the window
// instance and its objects, move a window dragged by a title-bar object, divert presses to the
// keyboard or MIDI learn, and hand presses, releases, drag steps and double clicks to
// skinObjectAction (skin_actions.h).
//
// Coordinates are window pixels; button bits 1 left, 2 right, 4 middle; shift 1 Shift, 2 Ctrl,
// 4 Alt. The press, release, move and drag handlers trap no errors (the host reports them);
// the double-click and wheel handlers log them as warnings. User-interface thread only.
#include <QPoint>
#include <QRect>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace turnova {

class CSkinObject;
class CSkinWindow;

// host: the window the event came from, which a title-bar drag moves.
void skinMouseDown(CSkinWindow& window, int x, int y, int button, int shift, QWidget* host, int instance);
void skinMouseMove(CSkinWindow& window, int x, int y, int button, int shift, int instance);
void skinMouseUp(CSkinWindow& window, int x, int y, int button, int shift, int instance);
// The pointer left the window: no object of it stays hovered (a hovered frame can look lit).
void skinMouseLeave(CSkinWindow& window, int instance);
// The hosts pass the position of the last move and button 1.
void skinMouseDblClick(CSkinWindow& window, int x, int y, int button, int shift, QWidget* host, int instance);
// steps: the wheel delta / 60, rounded (2 a notch); keyState: exactly 4 is Shift alone.
void skinMouseWheelMove(CSkinWindow& window, int x, int y, int steps, int keyState, int instance);
// Who handles the wheel: the skin's own handling, unless a test watches where it goes instead.
using SkinWheelHandler = std::function<void(CSkinWindow& window, int x, int y, int steps, int keyState, int instance)>;
void setSkinWheelHandler(SkinWheelHandler handler);  // empty: the skin's own again

// One pointer movement on a pressed object, from (previousX, previousY) to (x, y).
void skinMouseDrag(CSkinObject& obj, int x, int y, int previousX, int previousY, int button, int shift,
                   CSkinWindow& window, int player);
// A double click on one object.
void skinObjectDblClick(CSkinObject& obj, int x, int y, int shift, CSkinWindow& window, int player);

// A title-bar drag moves its host with the pointer (screen pixels) from move to move; it ends
// at the release, or at the first move after 10 s on the exact clock, and then snaps the host
// to the screen's edges and below the other visible windows of the program when it lies
// closer than 12 pixels, unless Shift was held at the press.
inline constexpr int kSnapDistance = 12;
inline constexpr double kTitleBarDragLimitMs = 10000;
// Where the pointer is on the screen (QCursor::pos() unless replaced; tests replace it).
void setSkinCursorSource(std::function<QPoint()> source);
// While a host handles a mouse event, the pointer is where that event says: on a busy machine
// the event is handled late, when a live query would already see the pointer further on.
class SkinPointerEvent {
 public:
  explicit SkinPointerEvent(QPoint global);
  ~SkinPointerEvent();
  SkinPointerEvent(const SkinPointerEvent&) = delete;
  SkinPointerEvent& operator=(const SkinPointerEvent&) = delete;

 private:
  std::optional<QPoint> outer_;
};
// The program's top-level windows in the order they were made; a drag snaps below them.
std::vector<QWidget*> programWindowsInOrder();

}  // namespace turnova
