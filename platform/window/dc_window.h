#pragma once
// A top-level window whose client area is drawn through a device context of the drawing layer
// (the form runtime's automatic redraw): the owner draws into hdc() and calls refresh(); the
// window shows that backing image whenever it is exposed. The backing follows the client
// size: after a resize it is made again (filled with the back colour) and resized() runs, so
// the owner draws anew. GUI thread only.
#include <QWidget>

#include <cstdint>

#include "platform/gdi/gdi.h"

namespace tnv::platform {

class DcWindow : public QWidget {
 public:
  explicit DcWindow(Qt::WindowFlags flags, QWidget* parent = nullptr);
  ~DcWindow() override;
  DcWindow(const DcWindow&) = delete;
  DcWindow& operator=(const DcWindow&) = delete;

  // The client area's device context; null while the client area is empty.
  gdi::HDC hdc() const { return dc_; }
  int scaleWidth() const { return backingWidth_; }
  int scaleHeight() const { return backingHeight_; }

  // 0x00BBGGRR; a new backing starts filled with it.
  gdi::Colour backColour() const { return backColour_; }
  void setBackColour(gdi::Colour colour);

  // Shows what was drawn into the device context.
  void refresh();

 protected:
  // The backing was made again at the new client size; draw into it here.
  virtual void resized() {}

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void makeBacking(int width, int height);
  void freeBacking();

  gdi::Colour backColour_ = 0;
  gdi::HDC dc_ = nullptr;
  gdi::HBITMAP bitmap_ = nullptr;
  gdi::HGDIOBJ previous_ = nullptr;
  void* bits_ = nullptr;
  int backingWidth_ = 0, backingHeight_ = 0;
};

}  // namespace tnv::platform
