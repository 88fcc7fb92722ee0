#pragma once
// SimpleOptionButton and SimpleCheckBox: a round option button and a square check box with a
// caption, for the dialogs; the check box can show skin pictures instead. A click is a left
// press released strictly inside: the option button becomes selected (the host clears its
// partners), the check box turns over. User-interface thread only.
#include <optional>

#include "controls/owner_drawn_control.h"
#include "skin/skin_images.h"

namespace turnova::controls {

// The press, hover and click pattern both share.
class SelectableControl : public OwnerDrawnControl {
 public:
  explicit SelectableControl(QWidget* parent = nullptr) : OwnerDrawnControl(parent) {}
  bool selected() const { return selected_; }
  void setSelected(bool selected);  // redraws, raises nothing

  std::function<void()> Click;

 protected:
  virtual void clicked() = 0;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

  bool selected_ = false;
};

class SimpleOptionButton : public SelectableControl {
 public:
  explicit SimpleOptionButton(QWidget* parent = nullptr) : SelectableControl(parent) {}

 protected:
  void draw() override;
  void clicked() override { setSelected(true); }
};

class SimpleCheckBox : public SelectableControl {
 public:
  explicit SimpleCheckBox(QWidget* parent = nullptr) : SelectableControl(parent) {}

  void setPictures(std::optional<CImageReference> background, std::optional<CImageReference> mouseDown,
                   std::optional<CImageReference> mouseover, std::optional<CImageReference> pselected);
  void clearPictures();
  const ControlPictures& pictures() const { return pictures_; }
  bool showsPictures() const { return pictureMode_; }

  std::function<void(short& button)> MouseDown;  // every press, after the box's own handling

 protected:
  void draw() override;
  void clicked() override { setSelected(!selected_); }
  void mousePressEvent(QMouseEvent* e) override;

 private:
  bool pictureMode_ = false;
  ControlPictures pictures_;
};

}  // namespace turnova::controls
