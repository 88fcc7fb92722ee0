#pragma once
// The borderless strip that shows start-up and shutdown progress: a text and a bar.
// Placed at the screen's top-left corner, as wide as the screen and 35 pixels high.
#include <QWidget>

namespace tnv::platform {

class ProgressStrip : public QWidget {
 public:
  explicit ProgressStrip(QWidget* parent = nullptr);

  // Moves the strip to the top-left corner of the primary screen, screen-wide, 35 px high.
  void placeAtScreenTop();
  // Shows the text and the percentage (0 to 100) and repaints at once.
  void showProgress(const QString& text, double percent);

  QString text() const { return text_; }
  double percent() const { return percent_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  double percent_ = 0.0;
};

}  // namespace tnv::platform
