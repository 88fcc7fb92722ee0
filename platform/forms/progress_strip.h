#pragma once
// The borderless strip that shows start-up and shutdown progress: a text and a bar on the back
// colour. The user moves it by dragging, resizes it from the 25 x 25 pixel grip at its
// bottom-right corner and hides it with a double click; a move (not a resize) that ends within
// 3 pixels of a screen edge snaps to that edge. Positions are screen pixels. GUI thread only.
#include <QImage>
#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace tnv::platform {

class ProgressStrip : public QWidget {
 public:
  static constexpr int kGripSize = 25;
  static constexpr int kSnapDistance = 3;

  explicit ProgressStrip(QWidget* parent = nullptr);

  // Moves the strip to the top-left corner of the primary screen, screen-wide, 35 px high.
  void placeAtScreenTop();
  // Shows the text and the percentage (0 to 100) and repaints at once.
  void showProgress(const QString& text, double percent);

  // Shows a drawing of the whole client area, pixel for pixel, in place of the plain text
  // and bar; a null image goes back to them.
  void showPicture(const QImage& picture);
  const QImage& picture() const { return picture_; }

  QString text() const { return text_; }
  double percent() const { return percent_; }
  // 0x00BBGGRR.
  std::uint32_t backColour() const { return backColour_; }
  void setBackColour(std::uint32_t colour);

  // Key presses and releases with the virtual-key code and the shift state (1 shift, 2 control,
  // 4 alt); the auto-repeat's releases are left out.
  using KeyHandler = std::function<void(int keyCode, int shift)>;
  void setKeyHandlers(KeyHandler down, KeyHandler up);
  // Told the client size after the user resized the strip.
  void setResizeHandler(std::function<void(int width, int height)> handler);
  bool dragging() const { return dragging_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  enum class Drag { None, Move, Resize };
  bool inGrip(QPoint local) const;
  QRect screenRect() const;
  void moveBy(QPoint cursor);
  void resizeBy(QPoint cursor);
  void snapToScreenEdges();

  QString text_;
  QImage picture_;
  double percent_ = 0.0;
  std::uint32_t backColour_ = 0x00E0E0E0;
  bool dragging_ = false;
  Drag drag_ = Drag::None;
  QPoint lastCursor_;
  KeyHandler keyDown_, keyUp_;
  std::function<void(int, int)> resized_;
};

}  // namespace tnv::platform
