/*
 * Keeps a 32-bit bitmap selected into a memory device context and paints the widget from its
 * pixels. A resize replaces the bitmap and context together, lets the subclass draw through
 * resized(), then schedules a repaint. The context, bitmap and pixel pointer are either all set or
 * all null, and the backing size is zero when they are null.
 */
#include "platform/window/dc_window.h"

#include <QImage>
#include <QPainter>
#include <QResizeEvent>

namespace tnv::platform {

DcWindow::DcWindow(Qt::WindowFlags flags, QWidget* parent) : QWidget(parent, flags) {
  // Every pixel comes from the backing: Qt need not clear the area first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

DcWindow::~DcWindow() { freeBacking(); }

// Drops the top byte, so 0xFF112233 is kept as 0x00112233. Pixels already in the backing do not
// change.
void DcWindow::setBackColour(gdi::Colour colour) { backColour_ = colour & 0x00FFFFFFu; }

void DcWindow::refresh() { update(); }

// The earlier bitmap is selected back first, so bitmap_ is no longer in use by the context when it
// is deleted. Resetting the members lets a second call do nothing.
void DcWindow::freeBacking() {
  if (dc_) {
    gdi::SelectObject(dc_, previous_);
    gdi::DeleteDC(dc_);
  }
  if (bitmap_) gdi::DeleteObject(bitmap_);
  dc_ = nullptr;
  bitmap_ = previous_ = nullptr;
  bits_ = nullptr;
  backingWidth_ = backingHeight_ = 0;
}

void DcWindow::makeBacking(int width, int height) {
  freeBacking();
  if (width < 1 || height < 1) return;
  gdi::BitmapInfoHeader header;
  header.width = width;
  header.height = -height;  // top-down, as QImage reads it
  void* bits = nullptr;
  gdi::HBITMAP bitmap = gdi::CreateDIBSection(nullptr, &header, nullptr, &bits);
  if (!bitmap) return;
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  if (!dc) {
    gdi::DeleteObject(bitmap);
    return;
  }
  // Members are set only once both objects exist; an earlier return leaves the window without a
  // backing.
  dc_ = dc;
  bitmap_ = bitmap;
  previous_ = gdi::SelectObject(dc, bitmap);
  bits_ = bits;
  backingWidth_ = width;
  backingHeight_ = height;
  const gdi::Rect all{0, 0, width, height};
  gdi::HBRUSH brush = gdi::CreateSolidBrush(backColour_);
  gdi::FillRect(dc_, &all, brush);
  gdi::DeleteObject(brush);
}

void DcWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (event->size().width() == backingWidth_ && event->size().height() == backingHeight_) return;
  // resized() runs even if no backing could be made, so an override must expect hdc() to be null.
  makeBacking(event->size().width(), event->size().height());
  resized();
  update();
}

void DcWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!bits_) {
    const gdi::Colour c = backColour_;
    // Red is the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
    painter.fillRect(rect(), QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    return;
  }
  // BGRA top-down rows are QImage's 32-bit RGB layout; the alpha byte is ignored.
  const QImage image(static_cast<const uchar*>(bits_), backingWidth_, backingHeight_, backingWidth_ * 4,
                     QImage::Format_RGB32);
  // The image borrows bits_ without copying, so it must not outlive this call.
  painter.drawImage(0, 0, image);
}

}  // namespace tnv::platform
