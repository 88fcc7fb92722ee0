#pragma once
// SimpleKnob: a small rotary control with a caption, its value shown as a green pie growing
// clockwise from 9 o'clock (a half reaches 3 o'clock). Dragging with the left button turns
// it: 80 pixels up go from 0 to 1. User-interface thread only.
#include "controls/owner_drawn_control.h"

namespace turnova::controls {

class SimpleKnob : public OwnerDrawnControl {
 public:
  explicit SimpleKnob(QWidget* parent = nullptr);

  double value() const { return value_; }
  void setValue(double value);  // not limited; redraws, raises nothing
  // A turn as a drag makes it: sets the value and raises ValueChanged.
  void turnTo(double value);

  std::function<void()> Click;
  std::function<void()> ValueChanged;
  std::function<void(int button)> MouseUp;
  std::function<void(int keyCode, int shift)> KeyDown, KeyUp;

 protected:
  void draw() override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void enterEvent(QEnterEvent*) override {}  // the knob keeps no hover state
  void leaveEvent(QEvent*) override {}

 private:
  double value_ = 0.0;
  bool dragging_ = false;
  int lastY_ = 0;
};

}  // namespace turnova::controls
