#pragma once
// The owner-drawn button, knob and check box of the user-interface controls, as far as the
// sampler window uses them: their properties and events under their own names. These plain
// widgets stand in until the controls issue builds the skinned ones; events are callbacks,
// raised only by the user (setting a value or state from code raises nothing).
// User-interface thread only.
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace turnova::controls {

// Mouse buttons as the events give them: 1 left, 2 right, 4 middle.
int mouseButtonCode(Qt::MouseButton button);
// Shift state: 1 Shift, 2 Ctrl, 4 Alt.
int shiftState(Qt::KeyboardModifiers modifiers);

class Button : public QWidget {
 public:
  explicit Button(QWidget* parent = nullptr);
  QString Caption() const { return caption_; }
  void setCaption(const QString& caption);
  std::uint32_t ButtonBackColor() const { return backColor_; }  // 0x00BBGGRR
  void setButtonBackColor(std::uint32_t colour);

  std::function<void()> Click;  // press and release of the left button inside it
  std::function<void(int button, int shift, int x, int y)> MouseDown, MouseUp;
  std::function<void(int keyCode, int shift)> KeyDown, KeyUp;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;

 private:
  QString caption_;
  std::uint32_t backColor_ = 0xC0C0C0;
  bool pressed_ = false;
};

class SimpleKnob : public QWidget {
 public:
  explicit SimpleKnob(QWidget* parent = nullptr);
  double value() const { return value_; }
  void setValue(double value);  // 0..1, redraws, raises nothing
  QString ToolTip() const { return toolTip(); }
  void setToolTipText(const QString& text) { setToolTip(text); }
  QString caption;

  std::function<void()> ValueChanged;
  std::function<void(int button)> MouseUp;
  std::function<void(int keyCode, int shift)> KeyDown, KeyUp;

  // The user turning the knob (a drag or the wheel): sets the value and raises ValueChanged.
  void turnTo(double value);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;

 private:
  double value_ = 0.0;
  double dragStartValue_ = 0.0;
  int dragStartY_ = 0;
};

class SimpleCheckBox : public QWidget {
 public:
  explicit SimpleCheckBox(QWidget* parent = nullptr);
  bool selected() const { return selected_; }
  void setSelected(bool selected);  // redraws, raises nothing
  QString caption;

  std::function<void()> Click;  // after a left click inside the box toggled the state

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  bool selected_ = false;
};

}  // namespace turnova::controls
