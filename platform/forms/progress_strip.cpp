/*
 * Draws the progress strip and lets the user drag, resize and hide it. A left press picks move or
 * resize and stores the pointer's place in lastCursor_; each mouse move then applies the distance
 * from there, and the release ends the drag, with a snap to the edges after a move. Painting uses
 * only stored state: the picture if there is one, otherwise text and bar.
 */
#include "platform/forms/progress_strip.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>

#include "platform/window/virtual_keys.h"

namespace tnv::platform {
namespace {

// Red sits in the low byte: 0x000000FF is pure red and 0x00FF0000 pure blue.
QColor fromBgr(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

int shiftState(Qt::KeyboardModifiers m) {
  return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

}  // namespace

ProgressStrip::ProgressStrip(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool) {
  setWindowTitle(QStringLiteral("Turnova Progress"));
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSizeF(8.25);
  font.setBold(true);
  setFont(font);
  setMouseTracking(true);  // the pointer changes over the grip without a button held
  resize(172, 53);
}

void ProgressStrip::placeAtScreenTop() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int width = screen ? screen->geometry().width() : 800;
  setGeometry(0, 0, width, 35);
}

void ProgressStrip::showProgress(const QString& text, double percent) {
  text_ = text;
  percent_ = std::clamp(percent, 0.0, 100.0);
  // repaint() draws before it returns; update() would wait for the event loop, which may not run
  // while the caller is busy.
  if (isVisible()) repaint();
}

void ProgressStrip::showPicture(const QImage& picture) {
  picture_ = picture;
  // An image marked with a ratio of 2 would be drawn at half its size. Changing the ratio here
  // leaves the caller's image as it was.
  picture_.setDevicePixelRatio(1.0);
  if (isVisible()) repaint();
}

void ProgressStrip::setBackColour(std::uint32_t colour) {
  backColour_ = colour & 0x00FFFFFFu;
  update();
}

void ProgressStrip::setKeyHandlers(KeyHandler down, KeyHandler up) {
  keyDown_ = std::move(down);
  keyUp_ = std::move(up);
}

void ProgressStrip::setResizeHandler(std::function<void(int, int)> handler) { resized_ = std::move(handler); }

void ProgressStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor back = fromBgr(backColour_);
  p.fillRect(rect(), back);
  // Text and bar in the back colour's contrast, so a dark skin colour stays readable.
  QColor ink = back.lightness() > 128 ? QColor(16, 16, 16) : QColor(240, 240, 240);
  if (!picture_.isNull()) {
    p.drawImage(0, 0, picture_);
    // The ink was chosen against the back colour, which the picture now covers, so the grip gets a
    // fixed grey.
    ink = QColor(160, 160, 160);
  } else {
    // A strip 400 pixels wide at 37.5 percent gets a bar of 150 pixels.
    const int barWidth = static_cast<int>(width() * percent_ / 100.0);
    p.fillRect(QRect(0, height() - 6, barWidth, 6), QColor(48, 96, 192));
    p.setPen(ink);
    p.drawText(rect().adjusted(10, 0, -10, -6), Qt::AlignVCenter | Qt::AlignLeft, text_);
  }
  // The resize grip.
  p.setPen(ink);
  for (int i = 6; i <= 18; i += 6) p.drawLine(width() - i, height() - 2, width() - 2, height() - i);
}

bool ProgressStrip::inGrip(QPoint local) const {
  return local.x() > width() - kGripSize && local.y() > height() - kGripSize;
}

QRect ProgressStrip::screenRect() const {
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  return s ? s->geometry() : QRect(0, 0, 800, 600);
}

void ProgressStrip::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  // Chosen once per press, so a resize goes on when the pointer leaves the grip.
  drag_ = inGrip(event->position().toPoint()) ? Drag::Resize : Drag::Move;
  // Screen coordinates, because local ones would shift as the strip moves under the pointer.
  lastCursor_ = event->globalPosition().toPoint();
}

void ProgressStrip::mouseMoveEvent(QMouseEvent* event) {
  // Mouse tracking sends moves without a button held; these only set the pointer's shape.
  if (drag_ == Drag::None) {
    setCursor(inGrip(event->position().toPoint()) ? Qt::SizeFDiagCursor : Qt::ArrowCursor);
    return;
  }
  if (drag_ == Drag::Resize)
    resizeBy(event->globalPosition().toPoint());
  else
    moveBy(event->globalPosition().toPoint());
}

// Each axis moves only while its edge stays between minus the strip's size and the screen's
// far edge; the cursor is remembered per axis only when that axis moved, so a blocked axis
// picks up again where the pointer is.
void ProgressStrip::moveBy(QPoint cursor) {
  const QRect screen = screenRect();
  int left = x(), top = y();
  const int newLeft = left + cursor.x() - lastCursor_.x();
  // A strip 172 pixels wide on a 1920 pixel screen may have its left edge from -171 to 1919, so at
  // least one column stays on the screen.
  if (newLeft > -width() && newLeft < screen.width()) {
    left = newLeft;
    lastCursor_.setX(cursor.x());
  }
  const int newTop = top + cursor.y() - lastCursor_.y();
  if (newTop > -height() && newTop < screen.height()) {
    top = newTop;
    lastCursor_.setY(cursor.y());
  }
  move(left, top);
}

void ProgressStrip::resizeBy(QPoint cursor) {
  const QRect screen = screenRect();
  int w = width(), h = height();
  const int newWidth = w + cursor.x() - lastCursor_.x();
  if (newWidth > 0 && newWidth < screen.width()) w = newWidth;
  const int newHeight = h + cursor.y() - lastCursor_.y();
  if (newHeight > 0 && newHeight < screen.height()) h = newHeight;
  // Unlike in moveBy(), the cursor is remembered even when a size was refused, so the next move
  // counts from the pointer's latest place.
  lastCursor_ = cursor;
  resize(w, h);
  // Called for each resize step, also when both sizes were refused and nothing changed.
  if (resized_) resized_(w, h);
}

void ProgressStrip::snapToScreenEdges() {
  const QRect screen = screenRect();
  int left = x(), top = y();
  // Negative positions pass this test too, so a strip dragged partly off the top or left comes
  // back in full.
  if (top < kSnapDistance) top = 0;
  if (left < kSnapDistance) left = 0;
  // On a 1920 pixel screen a strip 172 wide at 1746 ends at 1918, past 1917, and is set to 1748.
  if (left + width() > screen.width() - kSnapDistance) left = screen.width() - width();
  if (top + height() > screen.height() - kSnapDistance) top = screen.height() - height();
  move(left, top);
}

void ProgressStrip::mouseReleaseEvent(QMouseEvent* event) {
  // Must come before the reset below, since it reads drag_ to tell a move from a resize.
  if (event->button() == Qt::LeftButton && drag_ == Drag::Move) snapToScreenEdges();
  drag_ = Drag::None;
  dragging_ = false;
}

void ProgressStrip::mouseDoubleClickEvent(QMouseEvent*) {
  // The release that follows the double click finds no drag and so does not snap the hidden strip.
  drag_ = Drag::None;
  dragging_ = false;
  hide();
}

void ProgressStrip::keyPressEvent(QKeyEvent* event) {
  // Repeated presses of a held key do reach the handler, so it may see many presses for one
  // release.
  if (keyDown_) keyDown_(virtualKeyCode(*event), shiftState(event->modifiers()));
}

void ProgressStrip::keyReleaseEvent(QKeyEvent* event) {
  // Qt's auto-repeat sends a release before every repeated press: only the real one counts.
  if (keyUp_ && !event->isAutoRepeat()) keyUp_(virtualKeyCode(*event), shiftState(event->modifiers()));
}

}  // namespace tnv::platform
