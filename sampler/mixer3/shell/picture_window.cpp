/*
 * Shows one picture at its own size in a tool window, where dragging with the left button moves
 * the visible part. PictureWindow keeps the picture and the offsets LeftX and LeftY, while its
 * Form owns the drawing surface and passes resizes and mouse events back. The form is created on
 * demand and can vanish on its own, so each use has to allow for a null form_. Both ways of
 * showing a picture set the picture, offsets and size first, then draw and show.
 */
#include "shell/picture_window.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

#include <algorithm>
#include <stdexcept>

#include "deckcore/draw.h"
#include "platform/forms/prompter.h"
#include "platform/window/dc_window.h"
#include "shell/app_globals.h"
#include "shell/deckcore_binding.h"
#include "shell/error_report.h"
#include "skin/picture.h"

TNV_DECKCORE_IMPORT(visBitBlt)
TNV_DECKCORE_IMPORT(DrawRectangle)

namespace turnova {

// Holds a plain reference to its owner, so the PictureWindow must outlive any form that can still
// receive events.
class PictureWindow::Form final : public tnv::platform::DcWindow {
 public:
  explicit Form(PictureWindow& owner)
      : DcWindow(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
        owner_(owner) {
    setWindowTitle(QStringLiteral("Picture"));
    setBackColour(kBackColor);
    resize(283, 176);
  }

 protected:
  void resized() override { owner_.DrawPicture(); }
  void mousePressEvent(QMouseEvent* event) override { owner_.mousePressed(event->position().toPoint()); }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (event->buttons() & Qt::LeftButton) owner_.mouseMovedWithLeftButton(event->position().toPoint());
  }
  void mouseDoubleClickEvent(QMouseEvent*) override {
    // Deleted once this event is handled.
    hide();
    // The handler still runs inside this object, so an immediate delete would pull it away
    // underneath. The owner forgets the form at once, and the next request builds a new one rather
    // than reusing the dying one.
    deleteLater();
    owner_.forget(this);
  }

 private:
  PictureWindow& owner_;
};

PictureWindow::PictureWindow() = default;
PictureWindow::~PictureWindow() = default;  // the window belongs to Qt's teardown

bool PictureWindow::loaded() const { return form_ != nullptr; }
QWidget* PictureWindow::window() const { return form_; }

// Returns null when no QApplication is running, because widgets cannot exist without one.
PictureWindow::Form* PictureWindow::form() {
  if (!form_ && qobject_cast<QApplication*>(QCoreApplication::instance())) {
    Form* made = new Form(*this);
    form_ = made;
    // Covers a form destroyed from elsewhere, which would otherwise leave form_ dangling. The
    // pointer goes along so that the late end of an old form cannot clear a newer one.
    QObject::connect(made, &QObject::destroyed, [this, made] { forget(made); });
  }
  return form_;
}

// Safe to call twice for the same form: the second call no longer matches form_ and leaves a newer
// form and its picture alone.
void PictureWindow::forget(QWidget* window) {
  if (form_ != window) return;
  form_ = nullptr;
  curPic_.reset();
}

void PictureWindow::Unload() {
  Form* old = form_;
  // Forgetting comes before the delete, so callbacks during destruction already find form_ null.
  // Without a form this still drops the picture, and deleting null does nothing.
  forget(old);
  delete old;
}

// Width and height are decided separately. On a 1920 x 1080 screen a picture of 1800 x 500 exceeds
// the width limit of 1728 and gets 70 %, which is 1344, while its height becomes 500 + 26 = 526.
// The picture is not scaled; the hidden part is reached by dragging.
QPoint PictureWindow::windowSizeFor(int pictureWidth, int pictureHeight, int screenWidth, int screenHeight) {
  // Picture plus the window's frame (4 pixels a side, 18 of title bar), while it takes less
  // than 90 % of the screen.
  const int width = 0.9 * screenWidth > pictureWidth ? pictureWidth + 8 : static_cast<int>(0.7 * screenWidth);
  const int height = 0.9 * screenHeight > pictureHeight ? pictureHeight + 26 : static_cast<int>(0.7 * screenHeight);
  return {width, height};
}

void PictureWindow::ShowPicture(const QString& fileName) {
  const QString shortName = QFileInfo(fileName).fileName();
  try {
    if (!QFileInfo(fileName).isFile()) {
      // A missing file closes the window and drops the earlier picture without a message.
      Unload();
      return;
    }
    // Loaded into a local first, so a file that cannot be read leaves the picture on show
    // untouched and opens no new window.
    auto picture = std::make_shared<CPicture>();
    picture->loadPic(fileName, 1.0, false);
    if (!picture->hdc || picture->right < 1 || picture->bottom < 1)
      throw std::runtime_error("The file is not a picture that can be read");
    Form* w = form();
    if (!w) return;
    w->setWindowTitle(QStringLiteral("Picture - ") + shortName);
    // Picture and offsets are set before the resize below, since a resize can already draw through
    // resized().
    curPic_ = picture;
    LeftX = LeftY = 0;

    const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const QPoint outer = windowSizeFor(picture->right, picture->bottom, area.width(), area.height());
    // The frame the window manager adds (none before the window is first shown).
    const QSize frame = w->frameGeometry().size() - w->size();
    // The computed size includes the frame but resize takes the inner size, so the frame's share
    // is subtracted, with 1 pixel as the least.
    w->resize(std::max(1, outer.x() - frame.width()), std::max(1, outer.y() - frame.height()));
    QPoint at = w->pos();
    // QRect's right() is the last pixel inside, hence the + 1. On a 1920 wide screen, a window of
    // 808 at x = 1200 would end at 2008, so it is centred at (1920 - 808) / 2 = 556.
    if (at.x() + outer.x() > area.right() + 1) at.setX(area.left() + (area.width() - outer.x()) / 2);
    if (at.y() + outer.y() > area.bottom() + 1) at.setY(area.top() + (area.height() - outer.y()) / 2);
    w->move(at);
    DrawPicture();
    w->show();
  } catch (...) {
    tnv::platform::prompter().message(
        (QStringLiteral("Error trying to open ") + shortName + u'\n' + currentErrorDescription()).toStdString(),
        appName.toStdString(), tnv::platform::PromptButtons::Ok, tnv::platform::PromptIcon::Warning);
  }
}

// Replaces the current picture without drawing it; ShowCurrentPicture does that and resets the
// offsets. The result refers to the member itself, so it turns null when the window is forgotten;
// copy the pointer to keep the picture longer.
const std::shared_ptr<CPicture>& PictureWindow::newPicture(int width, int height) {
  auto picture = std::make_shared<CPicture>();
  picture->createPicture(width, height);
  curPic_ = std::move(picture);
  return curPic_;
}

void PictureWindow::ShowCurrentPicture(const QString& caption, int width, int height) {
  Form* w = form();
  if (!w) return;
  LeftX = LeftY = 0;
  w->setWindowTitle(caption);
  // These are inner sizes, used without the frame allowance or screen limit that ShowPicture
  // applies.
  w->resize(std::max(1, width), std::max(1, height));
  DrawPicture();
  w->show();
}

void PictureWindow::DrawPicture() {
  if (!form_ || !form_->hdc()) return;
  tnv::gdi::HDC target = form_->hdc();
  const int clientWidth = form_->scaleWidth(), clientHeight = form_->scaleHeight();
  const tnv::gdi::Rect all{0, 0, clientWidth, clientHeight};
  // Filling the whole area first removes old pixels wherever the picture does not cover the
  // window.
  dc::DrawRectangle(target, &all, kFillColor, kFillColor, false, false, false, 1);
  if (curPic_ && curPic_->hdc) {
    // Copies no more than what is left of the picture beyond the offset: 1000 wide with LeftX at
    // 900 leaves 100, even in a window of 283. Enlarging the window does not adjust the offsets,
    // so this limit also keeps the copy inside the picture then.
    const int width = std::min(curPic_->right - LeftX, clientWidth);
    const int height = std::min(curPic_->bottom - LeftY, clientHeight);
    if (width > 0 && height > 0)
      dc::visBitBlt(target, 0, 0, width, height, static_cast<tnv::gdi::HDC>(curPic_->hdc), LeftX, LeftY,
                    tnv::gdi::SRCCOPY);
  }
  form_->refresh();
}

// Sets the point from which the next drag step is measured.
void PictureWindow::mousePressed(QPoint client) { lastMouse_ = client; }

void PictureWindow::mouseMovedWithLeftButton(QPoint client) {
  if (!form_ || !curPic_) return;
  // The picture follows the pointer, never showing past its own edges.
  const int maxX = std::max(0, curPic_->right - form_->scaleWidth());
  const int maxY = std::max(0, curPic_->bottom - form_->scaleHeight());
  // Moving the pointer left from 200 to 150 adds 50 to LeftX. With a picture of 1000 in a window
  // of 283 the offset stops at 717; a picture smaller than the window stays at 0.
  LeftX = std::clamp(lastMouse_.x() - client.x() + LeftX, 0, maxX);
  LeftY = std::clamp(lastMouse_.y() - client.y() + LeftY, 0, maxY);
  // Taken over even when the offset is at its limit, so the picture responds as soon as the
  // pointer turns back.
  lastMouse_ = client;
  DrawPicture();
}

// The one shared instance, built on first use and kept until the program ends.
PictureWindow& frmShowPicture() {
  static PictureWindow window;
  return window;
}

}  // namespace turnova
