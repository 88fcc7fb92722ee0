#include "platform/forms/progress_strip.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace tnv::platform {

ProgressStrip::ProgressStrip(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool) {}

void ProgressStrip::placeAtScreenTop() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int width = screen ? screen->geometry().width() : 800;
  setGeometry(0, 0, width, 35);
}

void ProgressStrip::showProgress(const QString& text, double percent) {
  text_ = text;
  percent_ = std::clamp(percent, 0.0, 100.0);
  if (isVisible()) repaint();
}

void ProgressStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(24, 24, 28));
  const int barWidth = static_cast<int>(width() * percent_ / 100.0);
  p.fillRect(QRect(0, height() - 6, barWidth, 6), QColor(220, 120, 30));
  p.setPen(QColor(235, 235, 235));
  p.drawText(rect().adjusted(10, 0, -10, -6), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

}  // namespace tnv::platform
