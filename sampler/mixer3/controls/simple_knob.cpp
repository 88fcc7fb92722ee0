/*
 * Turns left-button drags into a value and paints that value as a pie. A press records the
 * pointer's height, each move adds the height travelled since the last event and raises
 * ValueChanged, and a release ends the press and may raise Click. The setters and the drag write
 * the same value_ that draw reads, but only the drag limits it to 0 to 1.
 */
#include "controls/simple_knob.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "bindings/virtual_keys.h"
#include "controls/control_engine.h"

namespace turnova::controls {
namespace {

namespace gdi = tnv::gdi;

int rounded(double v) { return static_cast<int>(std::lround(v)); }
constexpr double kPi = std::numbers::pi;

}  // namespace

SimpleKnob::SimpleKnob(QWidget* parent) : OwnerDrawnControl(parent) { setFocusPolicy(Qt::StrongFocus); }

void SimpleKnob::setValue(double value) {
  value_ = value;
  redraw();
}

void SimpleKnob::turnTo(double value) {
  setValue(value);
  if (ValueChanged) ValueChanged();
}

void SimpleKnob::draw() {
  roundFace();
  ring();
  // From 9 o'clock clockwise; past a half the pie wraps through 3 o'clock (angle 0).
  const int top = discTop(), bottom = discBottom();
  const auto green = static_cast<gdi::Colour>(rgb(60, 180, 50));
  if (value_ > 0) {
    if (value_ < 0.5) {
      // Angles are in radians with pi at 9 o'clock: a value of 0.25 ends the pie at 1.5 pi, 12
      // o'clock.
      dc::drawCircle2(dc(), 3, top, 14, bottom, green, 0, kPi, kPi + 2 * kPi * value_, 0.5f, true);
    } else {
      dc::drawCircle2(dc(), 3, top, 14, bottom, green, 0, kPi, 2 * kPi, 0.5f, true);
      // The second pie starts again at angle 0: 0.75 sweeps 0 to 0.5 pi, down to 6 o'clock.
      dc::drawCircle2(dc(), 3, top, 14, bottom, green, 0, 0, (value_ - 0.5) * 2 * kPi, 0.5f, true);
    }
  }
  sideCaption();
}

void SimpleKnob::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  pressed_ = true;
  redraw();
  dragging_ = true;
  lastY_ = rounded(e->position().y());
}

void SimpleKnob::mouseMoveEvent(QMouseEvent* e) {
  if (!(e->buttons() & Qt::LeftButton)) return;
  const double y = e->position().y();
  // Screen y grows downwards, so moving up raises the value: from 100 to 80 adds 20 / 80 = 0.25.
  value_ = std::clamp(value_ + (lastY_ - y) / 80.0, 0.0, 1.0);
  lastY_ = rounded(y);
  redraw();
  if (ValueChanged) ValueChanged();
}

void SimpleKnob::mouseReleaseEvent(QMouseEvent* e) {
  const int button = mouseButtonCode(e->button());
  if (button == 1 && dragging_) {
    pressed_ = false;
    const QPointF at = e->position();
    if (at.x() > 0 && at.x() < width() && at.y() > 0 && at.y() < height() && Click) Click();
    dragging_ = false;
    redraw();
  }
  if (MouseUp) MouseUp(button);
}

void SimpleKnob::keyPressEvent(QKeyEvent* e) {
  if (KeyDown) KeyDown(virtualKeyCode(*e), turnova::shiftState(*e));
}

void SimpleKnob::keyReleaseEvent(QKeyEvent* e) {
  if (e->isAutoRepeat()) return;
  if (KeyUp) KeyUp(virtualKeyCode(*e), turnova::shiftState(*e));
}

}  // namespace turnova::controls
