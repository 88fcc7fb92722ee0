/*
 * Implements a push button, a knob and a check box as plain Qt widgets that paint themselves and
 * report user actions through optional callbacks. Input handlers change the stored state, request
 * a repaint with update() and then call the host, so a callback reads the new state. The setters
 * only store and repaint, which lets a host set values without hearing its own change back. Mouse
 * buttons and modifier keys are passed on as small integer masks.
 */
#include "controls/simple_controls.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace turnova::controls {
namespace {

// Red is the lowest byte: 0x0000FF gives pure red, 0xFF0000 pure blue.
QColor fromBgr(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

int mouseButtonCode(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
  }
}

// The bits add up, so Shift with Alt gives 5.
int shiftState(Qt::KeyboardModifiers modifiers) {
  return (modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0) |
         (modifiers & Qt::AltModifier ? 4 : 0);
}

// ---- Button ----

Button::Button(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

void Button::setCaption(const QString& caption) {
  caption_ = caption;
  update();
}

void Button::setButtonBackColor(std::uint32_t colour) {
  backColor_ = colour;
  update();
}

void Button::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), fromBgr(backColor_));
  p.setPen(pressed_ ? Qt::white : Qt::darkGray);
  // A one-pixel pen draws the right and bottom lines just past the rectangle, so it is shrunk by
  // one to keep them visible.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.setPen(Qt::black);
  p.drawText(rect(), Qt::AlignCenter, caption_);
}

void Button::mousePressEvent(QMouseEvent* e) {
  // Pressing another button while the left one is held clears pressed_, and the later left release
  // is then no click.
  pressed_ = e->button() == Qt::LeftButton;
  update();
  if (MouseDown)
    MouseDown(mouseButtonCode(e->button()), shiftState(e->modifiers()), e->position().toPoint().x(),
              e->position().toPoint().y());
}

void Button::mouseReleaseEvent(QMouseEvent* e) {
  // Must be worked out before pressed_ is cleared below. MouseUp is raised for every release, and
  // ahead of Click.
  const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
  pressed_ = false;
  update();
  if (MouseUp)
    MouseUp(mouseButtonCode(e->button()), shiftState(e->modifiers()), e->position().toPoint().x(),
            e->position().toPoint().y());
  if (click && Click) Click();
}

void Button::keyPressEvent(QKeyEvent* e) {
  if (KeyDown) KeyDown(e->key(), shiftState(e->modifiers()));
}

void Button::keyReleaseEvent(QKeyEvent* e) {
  if (KeyUp) KeyUp(e->key(), shiftState(e->modifiers()));
}

// ---- SimpleKnob ----

SimpleKnob::SimpleKnob(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

void SimpleKnob::setValue(double value) {
  value_ = std::clamp(value, 0.0, 1.0);
  update();
}

void SimpleKnob::turnTo(double value) {
  setValue(value);
  // Raised even when clamping left the value as it was.
  if (ValueChanged) ValueChanged();
}

void SimpleKnob::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The dial leaves 12 pixels for a caption and a 2-pixel margin: 60 x 24 gives a side of 22
  // without a caption and 10 with one.
  const int side = std::min(width(), height() - (caption.isEmpty() ? 0 : 12)) - 2;
  const QRectF dial((width() - side) / 2.0, 1, side, side);
  p.setBrush(QColor(96, 96, 96));
  p.setPen(Qt::black);
  p.drawEllipse(dial);
  // From seven o'clock (0) clockwise to five o'clock (1).
  const double angle = (225.0 - 270.0 * value_) * std::numbers::pi / 180.0;
  const QPointF c = dial.center();
  const double r = side / 2.0;
  p.setPen(QPen(Qt::white, 2));
  // The sine is negated because y grows downwards: at 0.5 the angle is 90 degrees and the pointer
  // goes straight up.
  p.drawLine(c, c + QPointF(std::cos(angle) * r, -std::sin(angle) * r));
  if (!caption.isEmpty()) {
    p.setPen(Qt::black);
    p.drawText(QRect(0, height() - 12, width(), 12), Qt::AlignCenter, caption);
  }
}

void SimpleKnob::mousePressEvent(QMouseEvent* e) {
  dragStartY_ = e->position().toPoint().y();
  dragStartValue_ = value_;
}

void SimpleKnob::mouseMoveEvent(QMouseEvent* e) {
  if (!(e->buttons() & Qt::LeftButton)) return;
  // Measured from the press, not from the last move, so rounding does not pile up. 100 pixels
  // cover the whole range: 40 pixels up adds 0.4.
  turnTo(dragStartValue_ + (dragStartY_ - e->position().toPoint().y()) / 100.0);
}

void SimpleKnob::mouseReleaseEvent(QMouseEvent* e) {
  if (MouseUp) MouseUp(mouseButtonCode(e->button()));
}

// A wheel notch is 120 units, hence 0.02 a notch and 50 notches from end to end.
void SimpleKnob::wheelEvent(QWheelEvent* e) { turnTo(value_ + e->angleDelta().y() / 120.0 * 0.02); }

void SimpleKnob::keyPressEvent(QKeyEvent* e) {
  if (KeyDown) KeyDown(e->key(), shiftState(e->modifiers()));
}

void SimpleKnob::keyReleaseEvent(QKeyEvent* e) {
  if (KeyUp) KeyUp(e->key(), shiftState(e->modifiers()));
}

// ---- SimpleCheckBox ----

SimpleCheckBox::SimpleCheckBox(QWidget* parent) : QWidget(parent) {}

void SimpleCheckBox::setSelected(bool selected) {
  selected_ = selected;
  update();
}

void SimpleCheckBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int box = std::min(height() - 2, 13);
  const QRect r(1, (height() - box) / 2, box, box);
  p.setPen(Qt::black);
  p.setBrush(Qt::white);
  p.drawRect(r);
  if (selected_) p.drawText(r, Qt::AlignCenter, QStringLiteral("x"));
  p.drawText(QRect(box + 5, 0, width() - box - 5, height()), Qt::AlignVCenter | Qt::AlignLeft, caption);
}

void SimpleCheckBox::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
  // Turned over before Click, so the handler reads the new state.
  setSelected(!selected_);
  if (Click) Click();
}

}  // namespace turnova::controls
