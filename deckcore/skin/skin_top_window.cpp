/*
 * Puts one showing of a skin window, that is the window for one slot, on the screen as a Qt
 * widget. State flows outward in update(), which brings visibility, place and size in line with
 * the SkinWindowState, lets the skin draw into a back buffer and paints it at once. Input flows
 * the other way: Qt events become button numbers, modifier bits and key codes for the SkinWindow.
 * The state's nativeWindow points back to the widget, so that a drag can find the other showings.
 * The SkinWindow must outlive the widget, whose destructor still reads it.
 */
#include "skin/skin_top_window.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>

#include "devices/skin_interface.h"
#include "devices/skin_vocabulary.h"
#include "platform/window/virtual_keys.h"
#include "skin/skin.h"
#include "skin/skin_window.h"

namespace deckcore {
namespace {

constexpr auto kAltLatch = std::chrono::seconds(10);
// Counted in QString's UTF-16 units, not in UTF-8 bytes.
constexpr int kTooltipLength = 79;

// Gives 0 for other buttons, which the callers drop. 4 is not used for a button because it means a
// double click.
int buttonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 3;
    default: return 0;
  }
}

// With several buttons held the first match wins: left and right together give 1.
int heldButton(Qt::MouseButtons buttons) {
  if (buttons & Qt::LeftButton) return 1;
  if (buttons & Qt::RightButton) return 2;
  if (buttons & Qt::MiddleButton) return 3;
  return 0;
}

// "main" is tested first, so it is an ordinary window whatever its caption says. The others are
// tool windows, without a frame when they have no caption.
Qt::WindowFlags flagsFor(const SkinWindow& window) {
  if (window.name == "main") return Qt::Window;
  if (window.caption) return Qt::Tool;
  return Qt::Tool | Qt::FramelessWindowHint;
}

}  // namespace

SkinTopWindow::SkinTopWindow(Skin* skin, SkinWindow* window, int slot)
    : QWidget(nullptr, flagsFor(*window)), skin_(skin), window_(window), slot_(slot) {
  // Qt then doesn't clear the background before a paint, which would flicker; paintEvent fills the
  // widget from the back buffer.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, Qt sends moves only while a button is held, and the skin would not see the
  // pointer hover.
  setMouseTracking(true);
  setAcceptDrops(true);
  setFocusPolicy(Qt::StrongFocus);
  if (window->name == "main" && skin && skin->owner)
    setWindowTitle(QString::fromStdString(skin->owner->getText(kValueProductName, std::string(), slot)));
  else
    setWindowTitle(QString::fromStdString(window->name));
  // Registers the widget for dropOnShowingAt. The slot may have no state, hence the test.
  if (SkinWindowState* st = window->state(slot)) st->nativeWindow = this;
}

SkinTopWindow::~SkinTopWindow() {
  // Cleared only while it still points here, so a widget registered later for the same slot keeps
  // its entry.
  if (SkinWindowState* st = window_->state(slot_); st && st->nativeWindow == this) st->nativeWindow = nullptr;
}

// Run once a frame for the showing; it hides QWidget's own update(). Native calls are made only
// where something differs.
void SkinTopWindow::update() {
  SkinWindowState* st = window_->state(slot_);
  if (!st) return;
  // Acts on the focus loss noted by focusOutEvent, before `shown` is read, so the popup goes in
  // this same step.
  if (hidePopup_) {
    st->shown = false;
    hidePopup_ = false;
  }
  // `minimized` is kept apart from `shown`, so that a restore brings back just the showings that
  // were open.
  const bool wanted = st->shown && !st->minimized;
  if (!wanted) {
    if (isVisible()) hide();
    return;
  }
  const double zoom = window_->zoom > 0 ? window_->zoom : 1.0;
  // Rounds to the nearest pixel, at least 1: a width of 101 at zoom 1.5 is 151.5 and becomes 152.
  const int w = std::max(1, static_cast<int>(window_->width * zoom + 0.5));
  const int h = std::max(1, static_cast<int>(window_->height * zoom + 0.5));
  const QPoint at = skinPlace(*st);
  if (pos() != at) move(at);
  if (width() != w || height() != h) resize(w, h);
  if (!isVisible()) show();
  if (back_.width < w || back_.height < h) {  // the back buffer only grows
    // Each side keeps its larger value: a 300x200 buffer asked for 200x300 becomes 300x300. The
    // new buffer has no picture yet, so a full redraw is requested.
    if (!back_.allocate(std::max(w, back_.width), std::max(h, back_.height))) return;
    st->redraw = true;
  }
  if (window_->draw(&back_, slot_)) {
    ++frameDraws;
    ++frameBlits;
    // repaint() paints before it returns, where QWidget's update() would only queue a paint.
    repaint();
  }
}

void SkinTopWindow::paintEvent(QPaintEvent*) {
  if (!back_.pixels) return;
  // Wraps the buffer without copying it. The line length comes from the buffer's width, which may
  // exceed the widget's: a buffer 300 wide has 1200 bytes a line even under a widget 200 wide.
  // Only the top left part, the widget's size, is drawn.
  const QImage view(back_.pixels, back_.width, back_.height, back_.width * 4, QImage::Format_RGB32);
  QPainter(this).drawImage(0, 0, view, 0, 0, width(), height());
}

// Adds 1 for Shift, 2 for Ctrl and 4 for Alt, so Ctrl+Shift gives 3.
int SkinTopWindow::modifierBits(Qt::KeyboardModifiers modifiers) const {
  int bits = 0;
  if (modifiers & Qt::ShiftModifier) bits |= 1;
  if (modifiers & Qt::ControlModifier) bits |= 2;
  // Alt pressed and let go still counts for a while, so Alt then a click works as Alt-click.
  if ((modifiers & Qt::AltModifier) || (altLatched_ && clock() - altPressed_ < kAltLatch)) bits |= 4;
  return bits;
}

void SkinTopWindow::mousePressEvent(QMouseEvent* event) {
  const int button = buttonOf(event->button());
  if (button == 0) return;
  window_->mouseDown(slot_, static_cast<float>(event->position().x()), static_cast<float>(event->position().y()), button,
                     modifierBits(event->modifiers()));
}

// Qt sends the second press of a double click here and not to mousePressEvent, so it is passed on
// first as an ordinary press and then as button 4.
void SkinTopWindow::mouseDoubleClickEvent(QMouseEvent* event) {
  const int button = buttonOf(event->button());
  if (button != 1 && button != 2) return;
  const float x = static_cast<float>(event->position().x()), y = static_cast<float>(event->position().y());
  const int bits = modifierBits(event->modifiers());
  window_->mouseDown(slot_, x, y, button, bits);
  window_->mouseDown(slot_, x, y, 4, bits);
}

void SkinTopWindow::mouseReleaseEvent(QMouseEvent* event) {
  const int button = buttonOf(event->button());
  if (button == 0) return;
  // The drop is made before mouseUp is passed on, while the owner's drag list is still that of the
  // drag.
  if (skin_ && skin_->owner && skin_->owner->dragging && !skin_->owner->dragList.empty())
    dropOnShowingAt(event->globalPosition().toPoint());
  const QPointF at = pointInSkin(event);
  window_->mouseUp(slot_, static_cast<float>(at.x()), static_cast<float>(at.y()), button, modifierBits(event->modifiers()));
}

void SkinTopWindow::dropOnShowingAt(const QPoint& global) {
  // Rows dragged out of a list land on whichever of our own showings lies under the release,
  // at the point in that window.
  for (const auto& w : skin_->windows)
    for (int slot = 0; slot < static_cast<int>(w->states.size()); ++slot) {
      // The cast relies on nativeWindow holding nothing but a SkinTopWindow, as the constructor
      // stores it.
      auto* target = static_cast<SkinTopWindow*>(w->states[static_cast<std::size_t>(slot)].nativeWindow);
      // A release over the window the drag came from is left to its own mouseUp.
      if (!target || target == this || !target->isVisible() || !target->geometry().contains(global)) continue;
      const QPoint local = target->mapFromGlobal(global);
      w->dropFiles(skin_->owner->dragList, static_cast<float>(local.x()), static_cast<float>(local.y()), slot);
      return;
    }
}

// The zoom scales the place within the skin but not the origin, and the sum is cut to whole
// pixels: origin 100 and x 33 at zoom 1.5 give 149. update() and pointInSkin share it so that both
// mean the same place.
QPoint SkinTopWindow::skinPlace(const SkinWindowState& st) const {
  const double zoom = window_->zoom > 0 ? window_->zoom : 1.0;
  return {static_cast<int>(skin_->originX + st.x * zoom), static_cast<int>(skin_->originY + st.y * zoom)};
}

// A drag of the window moves it in the skin at once, and the native window follows at the next
// update: a motion made before the server has moved it counts from its old place, and taken as
// it came it moved the window by the same step again. The pointer counts from the skin's place.
QPointF SkinTopWindow::pointInSkin(const QMouseEvent* event) const {
  const SkinWindowState* st = window_->state(slot_);
  if (!st || !skin_) return event->position();
  // geometry() leaves out the frame and pos() includes it, so their difference is the frame's
  // width. With the place at 300, a frame of 8 and the pointer at 350, the point is 42.
  return event->globalPosition() - QPointF(skinPlace(*st) + (geometry().topLeft() - pos()));
}

void SkinTopWindow::mouseMoveEvent(QMouseEvent* event) {
  const QPointF at = pointInSkin(event);
  // A move event names no single button, so the held ones are read.
  window_->mouseMove(slot_, static_cast<float>(at.x()), static_cast<float>(at.y()), heldButton(event->buttons()),
                     modifierBits(event->modifiers()));
}

void SkinTopWindow::wheelEvent(QWheelEvent* event) {
  const QPointF at = event->position();
  // One notch of a common wheel is 120, so this passes notches: 240 gives 2 and a fine step of 60
  // gives 0.5.
  window_->mouseWheel(static_cast<float>(at.x()), static_cast<float>(at.y()), 0,
                      static_cast<float>(event->angleDelta().y()) / 120.0f, slot_);
  event->accept();
}

// A press can make two calls: first the key code with no text, then the typed text with code 0. A
// release sends the code alone.
void SkinTopWindow::key(QKeyEvent* event, bool released) {
  if (event->isAutoRepeat()) return;  // a held key is one press
  const int code = tnv::platform::virtualKeyCode(*event);
  // Each new Alt press restarts the time that modifierBits counts from.
  if (code == 18 && !released) {
    altLatched_ = true;
    altPressed_ = clock();
  }
  if (code != 0) window_->keyInput(released, code, slot_, std::string());
  if (released) return;
  const QString text = event->text();
  if (text.isEmpty()) return;
  const char16_t first = text.at(0).unicode();
  // Control characters are not typed text: Backspace, Tab, Enter and Escape have already gone out
  // as key codes, and Ctrl with a letter gives a character below 32.
  if (first == 8 || first == 9 || first == 10 || first == 13 || first == 27 || first < 32) return;
  window_->keyInput(false, 0, slot_, text.toStdString());
}

void SkinTopWindow::keyPressEvent(QKeyEvent* event) { key(event, false); }
void SkinTopWindow::keyReleaseEvent(QKeyEvent* event) { key(event, true); }

void SkinTopWindow::closeEvent(QCloseEvent* event) {
  event->ignore();  // the skin decides: its quit value runs as a press and a release
  if (skin_ && skin_->owner) {
    skin_->owner->executeActionByName(kValueQuit, std::string(), slot_, 0, 1);
    skin_->owner->executeActionByName(kValueQuit, std::string(), slot_, 1, 1);
  }
}

void SkinTopWindow::focusOutEvent(QFocusEvent* event) {
  // Only noted here; the next update() clears `shown` and hides the popup.
  if (window_->name == "_popupwindow") hidePopup_ = true;
  QWidget::focusOutEvent(event);
}

// Clears the mark on each showing of the skin, not just this window's. Each one reappears at its
// own next update() if it is still `shown`.
void SkinTopWindow::changeEvent(QEvent* event) {
  // Restored from minimised: the showings "minimize" hid come back with it.
  if (event->type() == QEvent::WindowStateChange && !(windowState() & Qt::WindowMinimized) && skin_)
    for (const auto& w : skin_->windows)
      for (SkinWindowState& s : w->states) s.minimized = false;
  QWidget::changeEvent(event);
}

void SkinTopWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Qt delivers the later drop only if the enter was accepted.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void SkinTopWindow::dropEvent(QDropEvent* event) {
  std::vector<std::string> files;
  // Web addresses are skipped. If no local file remains, the drop is not accepted.
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
  if (files.empty()) return;
  window_->dropFiles(files, static_cast<float>(event->position().x()), static_cast<float>(event->position().y()), slot_);
  event->acceptProposedAction();
}

bool SkinTopWindow::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const double zoom = window_->zoom > 0 ? window_->zoom : 1.0;
    // getTooltip takes unzoomed skin coordinates, unlike the mouse calls above, which pass window
    // pixels: at zoom 2 the point 100 is asked for as 50.
    const QString tip = QString::fromStdString(window_->getTooltip(static_cast<float>(help->pos().x() / zoom),
                                                                   static_cast<float>(help->pos().y() / zoom), slot_))
                            .left(kTooltipLength);
    shownTooltip = tip;
    // An empty tip also takes down one still showing from another object.
    if (tip.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), tip, this);
    return true;
  }
  return QWidget::event(event);
}

}  // namespace deckcore
