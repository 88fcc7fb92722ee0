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

constexpr std::int32_t rgb(int r, int g, int b) { return r | g << 8 | b << 16; }
int rounded(double v) { return static_cast<int>(std::lround(v)); }
gdi::Colour colour(std::int32_t c) { return static_cast<gdi::Colour>(c) & 0xFFFFFFu; }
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
  const int W = width(), H = height();
  const std::int32_t back = translateColor(BackColor());
  fill(0, 0, W, H, back);
  const std::int32_t face = pressed_ ? rgb(255, 255, 250) : rgb(235, 235, 248);
  const int top = rounded(H / 2.0 - 9), bottom = rounded(H / 2.0 + 9);
  dc::drawCircle(dc(), 3, top, 14, bottom, colour(face), colour(back), 1.0f, true);
  dc::drawCircle(dc(), 3, top, 14, bottom, 0, colour(back), 1.0f, false);
  // From 9 o'clock clockwise; past a half the pie wraps through 3 o'clock (angle 0).
  const gdi::Colour green = colour(rgb(60, 180, 50));
  if (value_ > 0) {
    if (value_ < 0.5) {
      dc::drawCircle2(dc(), 3, top, 14, bottom, green, 0, kPi, kPi + 2 * kPi * value_, 0.5f, true);
    } else {
      dc::drawCircle2(dc(), 3, top, 14, bottom, green, 0, kPi, 2 * kPi, 0.5f, true);
      dc::drawCircle2(dc(), 3, top, 14, bottom, green, 0, 0, (value_ - 0.5) * 2 * kPi, 0.5f, true);
    }
  }
  const int th = textHeight();
  text(Caption(), {17, rounded((H - th) / 2.0), W, rounded((H + th) / 2.0)}, gdi::DT_LEFT,
       Enabled() ? translateColor(ForeColor()) : systemColour(kColor3DHighlight));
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
