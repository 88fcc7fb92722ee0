#pragma once
// The top-level window of one showing of a skin window (a skin window for one player slot):
// placed at the slot's position times the display scale from the skin's screen origin, drawn
// into a back buffer that only grows and shown from the same memory, and handing the mouse,
// wheel, keys, tooltips and dropped files to the skin window. "main" is a normal window with a
// taskbar entry, windows with a caption are decorated tool windows, the others frameless ones.
//
// Threads: the GUI thread only; update() runs once a frame.
#include <QWidget>

#include <chrono>
#include <functional>
#include <string>

#include "utils/imaging/picture.h"

namespace deckcore {

class Skin;
class SkinWindow;
struct SkinWindowState;

class SkinTopWindow : public QWidget {
 public:
  SkinTopWindow(Skin* skin, SkinWindow* window, int slot);
  ~SkinTopWindow() override;

  // The frame's work: shows, hides, moves and sizes the window, raises it when asked, and draws
  // and shows what changed.
  void update();
  // The clock of the Alt latch (tests inject one).
  std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };

  SkinWindow* window() const { return window_; }
  int slot() const { return slot_; }
  const Picture& backBuffer() const { return back_; }
  int frameDraws = 0, frameBlits = 0;  // frames that drew, and copies to the screen
  QString shownTooltip;                 // the last tooltip text shown

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool event(QEvent* event) override;

 private:
  int modifierBits(Qt::KeyboardModifiers modifiers) const;
  void key(QKeyEvent* event, bool released);
  void dropOnShowingAt(const QPoint& global);
  // Where the skin puts the window's top left on the screen (the native window follows at the
  // next update), and an event's pointer in the skin's window there.
  QPoint skinPlace(const SkinWindowState& st) const;
  QPointF pointInSkin(const QMouseEvent* event) const;

  Skin* skin_;
  SkinWindow* window_;
  int slot_;
  Picture back_;
  std::chrono::steady_clock::time_point altPressed_{};
  bool altLatched_ = false;
  bool hidePopup_ = false;
};

}  // namespace deckcore
