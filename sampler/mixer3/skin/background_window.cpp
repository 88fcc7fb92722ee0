/*
 * Keeps one window behind the others and fills its device context with a flat colour and, over
 * that, a centred picture. The nested Form forwards its resize, focus and mouse events to
 * BackgroundWindow, which holds the state they share: the form pointer, the picture and the back
 * colour. Load chooses the picture and takes the colour from it; Show loads first, then sizes the
 * window, and the resize leads to paint. Hide keeps this state, while Unload and a double click
 * drop the window and restore the default colour.
 */
#include "skin/background_window.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

#include <cmath>

#include "deckcore/draw.h"
#include "menus/popup_menus.h"
#include "platform/forms/progress_strip.h"
#include "platform/forms/twips.h"
#include "platform/window/dc_window.h"
#include "shell/deckcore_binding.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/switches.h"
#include "skin/picture.h"
#include "skin/skin.h"

TNV_DECKCORE_IMPORT(visGetPixel)
TNV_DECKCORE_IMPORT(visBitBlt)
TNV_DECKCORE_IMPORT(DrawRectangle)

namespace turnova {

const char* const BackgroundWindow::kDefaultBackdrops[4] = {"turnova_background.bmp", "turnova_background.jpg",
                                                            "turnova_background.gif", "turnova_background.png"};

namespace {

// Reading a pixel and blitting both need a device context, so a picture without one counts as no
// picture.
bool hasSurface(const std::shared_ptr<CPicture>& picture) { return picture && picture->hdc; }

}  // namespace

// The window itself: its client area is a device context the form object paints into.
class BackgroundWindow::Form final : public tnv::platform::DcWindow {
 public:
  explicit Form(BackgroundWindow& owner)
      : DcWindow(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint), owner_(owner) {
    setWindowTitle(QStringLiteral("Form1"));
    setBackColour(owner.BackColor);
  }

 protected:
  // Load and Show do not paint themselves; the picture first appears through this call when Show
  // sizes the window.
  void resized() override { owner_.paint(); }
  void focusInEvent(QFocusEvent* event) override {
    DcWindow::focusInEvent(event);
    owner_.gotFocus();
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::RightButton) owner_.rightButtonPressed(event->globalPosition().toPoint());
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) owner_.doubleClicked();
  }

 private:
  BackgroundWindow& owner_;
};

BackgroundWindow::BackgroundWindow() = default;
BackgroundWindow::~BackgroundWindow() = default;  // the window belongs to Qt's teardown

bool BackgroundWindow::loaded() const { return form_ != nullptr; }
bool BackgroundWindow::Visible() const { return form_ && form_->isVisible(); }
QWidget* BackgroundWindow::window() const { return form_; }

void BackgroundWindow::Load() {
  // Widgets need a QApplication, so a null or non-widget application instance ends here with form_
  // still null.
  if (form_ || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  Form* form = new Form(*this);
  form_ = form;
  QObject::connect(form, &QObject::destroyed, [this, form] {
    // The comparison matters after doubleClicked: the old form dies later, and by then form_ may
    // already point to a newer one that must be kept.
    if (form_ == form) form_ = nullptr;
  });
  picture_ = appSkin && hasSurface(appSkin->background) ? appSkin->background : nullptr;
  if (!picture_) {
    const QString folder = programFolder + QStringLiteral("/skins");
    for (const char* name : kDefaultBackdrops) {
      const QString file = findShippedFile(folder, QString::fromLatin1(name));
      if (file.isEmpty()) continue;
      auto backdrop = std::make_shared<CPicture>();
      backdrop->loadPic(file, 1.0, false);
      if (hasSurface(backdrop)) picture_ = backdrop;
      // The first name found ends the search, whether or not that file gave a usable surface.
      break;
    }
    if (!picture_) writeLog(QStringLiteral("Warning: turnova_background.bmp not found!"));
  }
  if (picture_) takeColourFromPicture();
  form_->lower();
}

void BackgroundWindow::Show() {
  Load();
  if (!form_) return;
  // Over the whole work area even where no window manager maximises it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) form_->setGeometry(screen->availableGeometry());
  form_->showMaximized();
  form_->lower();
}

void BackgroundWindow::Hide() {
  if (form_) form_->hide();
}

void BackgroundWindow::Unload() {
  // The destroyed handler set up in Load runs during this delete and clears form_, so it is not
  // reset here.
  delete form_;
  picture_.reset();
  BackColor = kDefaultBackColor;
}

void BackgroundWindow::setPicture(const std::shared_ptr<CPicture>& picture) {
  if (!hasSurface(picture)) return;
  picture_ = picture;
  takeColourFromPicture();
  paint();
}

// Dereferences picture_ unchecked: callers must first make sure that it is set and has a device
// context.
void BackgroundWindow::takeColourFromPicture() {
  const tnv::gdi::Colour pixel = dc::visGetPixel(static_cast<tnv::gdi::HDC>(picture_->hdc), 2, 2);
  if (pixel == tnv::gdi::CLR_INVALID) return;  // a picture too small to have that pixel keeps the colour
  BackColor = pixel & 0x00FFFFFFu;
  if (form_) form_->setBackColour(BackColor);
  if (auto* strip = frmMenuBar()) strip->setBackColour(BackColor);
}

QPoint BackgroundWindow::pictureOrigin(int clientWidth, int clientHeight, int pictureWidth, int pictureHeight) {
  // Centred across; raised above the middle by 0.15 of the picture's height.
  const int raisedHeight = static_cast<int>(std::nearbyint(pictureHeight * 1.3));
  // For a client height of 1000 and a picture height of 400, raisedHeight is 520 and the top is
  // 500 - 260 = 240, against 300 if centred. A picture larger than the client gets a negative
  // origin and is cropped.
  return {clientWidth / 2 - pictureWidth / 2, clientHeight / 2 - raisedHeight / 2};
}

void BackgroundWindow::paint() {
  if (!form_ || !form_->hdc()) return;
  tnv::gdi::HDC target = form_->hdc();
  const tnv::gdi::Rect all{0, 0, form_->scaleWidth(), form_->scaleHeight()};
  // The colour covers the whole client area first, because the picture may leave margins and a
  // smaller one must not leave old pixels behind.
  dc::DrawRectangle(target, &all, BackColor, BackColor, false, false, false, 1);
  if (hasSurface(picture_)) {
    const QPoint at = pictureOrigin(all.right, all.bottom, picture_->right, picture_->bottom);
    dc::visBitBlt(target, at.x(), at.y(), picture_->right, picture_->bottom, static_cast<tnv::gdi::HDC>(picture_->hdc),
                  0, 0, tnv::gdi::SRCCOPY);
  }
  form_->refresh();
}

void BackgroundWindow::gotFocus() {
  if (form_) form_->lower();
}

void BackgroundWindow::rightButtonPressed(QPoint screenPixels) {
  SysMenPopup_Main(static_cast<int>(std::lround(screenPixels.x() * tnv::platform::twipsPerPixelX())),
                   static_cast<int>(std::lround(screenPixels.y() * tnv::platform::twipsPerPixelY())));
}

void BackgroundWindow::doubleClicked() {
  showBackground = false;
  Hide();
  // Deleted once the click's own event handling is over.
  if (form_) form_->deleteLater();
  // Cleared at once, before the deferred delete, so that loaded() is false and a Load in between
  // makes a new window.
  form_ = nullptr;
  picture_.reset();
  BackColor = kDefaultBackColor;
}

BackgroundWindow& frmBG() {
  static BackgroundWindow window;
  return window;
}

}  // namespace turnova
