#pragma once
// Button: the owner-drawn push button of the dialogs and the playlist window. A soft drop
// shadow, a face darkening towards the top, a caption with an access key ("&x"; "&&" is one
// ampersand), a pressed look while the left button is held and a hover state; with pictures
// set it shows one of them instead. A click is a left press released strictly inside.
// User-interface thread only.
#include <QPointer>

#include <optional>

#include "controls/owner_drawn_control.h"
#include "skin/skin_images.h"

class QMimeData;
class QShortcut;

namespace turnova::controls {

class Button : public OwnerDrawnControl {
 public:
  explicit Button(QWidget* parent = nullptr);

  bool Checked = false;  // kept for the host; not drawn
  std::int32_t Alignment() const { return alignment_; }  // 0 left, 1 right, 2 centred
  void setAlignment(std::int32_t alignment);
  std::uint32_t ButtonBackColor() const { return buttonBackColor_; }
  void setButtonBackColor(std::uint32_t colour);
  // The character after the first single "&" of the caption, 0 when none.
  QChar accessKey() const { return accessKey_; }

  void setActive(bool active);
  void setPictures(std::optional<CImageReference> background, std::optional<CImageReference> mouseDown,
                   std::optional<CImageReference> mouseover, std::optional<CImageReference> active);
  void clearPictures();
  const ControlPictures& pictures() const { return pictures_; }
  bool showsPictures() const { return pictureMode_; }
  void RefreshIt() { redraw(); }
  // The access key was pressed (Alt with it on the host window).
  void pressAccessKey();

  std::function<void()> Click;
  std::function<void(int button, int shift, int x, int y)> MouseDown, MouseUp, MouseMove;
  std::function<void(int keyCode, int shift)> KeyDown, KeyUp;
  // A drag over the button and a drop on it, with the buttons held, the shift state and the
  // point in pixels. Effect: 0 none, 1 copy, 2 move, 4 link; the host may change it. State: 0
  // the drag came in, 1 it left (the data is then empty when the drag's own is gone), 2 it
  // moved over. Drags are taken in only while OLEDragDrop is set and OLEDragOver, when set,
  // leaves an effect.
  std::function<void(const QMimeData& data, int& effect, int& button, int& shift, float& x, float& y, int& state)>
      OLEDragOver;
  std::function<void(const QMimeData& data, int& effect, int& button, int& shift, float& x, float& y)> OLEDragDrop;

  // The caption and its access key changed.
  void setCaption(const QString& caption);

 protected:
  void draw() override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  // Raises OLEDragOver for the drag and takes it in when an effect is left.
  void dragOver(QDropEvent& e, int state);
  QPointer<const QMimeData> dragData_;  // the drag over the button, for its leaving
  std::int32_t alignment_ = 0;
  std::uint32_t buttonBackColor_ = 0xFF0000;  // RGB 0, 0, 255
  bool active_ = false, pictureMode_ = false;
  ControlPictures pictures_;
  QChar accessKey_;
  QShortcut* shortcut_ = nullptr;
};

}  // namespace turnova::controls
