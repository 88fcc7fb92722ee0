#pragma once
// The controls of the playlist window and of the popup menu as the skin loader styles them:
// the owner-drawn lists (controls/custom_list_box.h), buttons, the check box, text boxes and the
// control arrays whose element 0 is a hidden template. The library browser builds the real
// window over these; until then the buttons and boxes are plain controls that keep what they
// are given (playlist_controls.cpp). UI thread only.
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "controls/custom_list_box.h"
#include "platform/gdi/gdi.h"
#include "skin/picture.h"
#include "skin/skin_errors.h"
#include "skin/skin_images.h"

namespace turnova {

using ControlPictures = std::array<std::optional<CImageReference>, 4>;  // normal, pressed, mouse-over, active

class Button {
 public:
  virtual ~Button() = default;
  QString Caption;
  QString Tag;
  std::int32_t BackColor = 0, ForeColor = 0, ButtonBackColor = 0;
  ControlPictures pictures;  // without a normal picture the button draws itself

  virtual void setPictures(std::optional<CImageReference> background, std::optional<CImageReference> mouseDown,
                           std::optional<CImageReference> mouseover, std::optional<CImageReference> active);
};

class SimpleCheckBox {
 public:
  virtual ~SimpleCheckBox() = default;
  std::int32_t BackColor = 0;
  ControlPictures pictures;  // the fourth is the selected look

  virtual void setPictures(std::optional<CImageReference> background, std::optional<CImageReference> mouseDown,
                           std::optional<CImageReference> mouseover, std::optional<CImageReference> selected);
};

class TextBox {
 public:
  virtual ~TextBox() = default;
  QString Text;
  QString Tag;
  std::int32_t ForeColor = 0, BackColor = 0xFFFFFF;
};

// Element 0 is the template; Load(UBound() + 1) adds a copy of it, Unload removes the highest.
template <class Control>
class ControlArray {
 public:
  ControlArray() { items.push_back(std::make_unique<Control>()); }
  Control& operator()(int i) { return *checkedAt(items, i); }
  int UBound() const { return static_cast<int>(items.size()) - 1; }
  Control& Load(int i) {
    if (i != UBound() + 1) throw RangeError();
    items.push_back(std::make_unique<Control>(*items[0]));
    return *items.back();
  }
  void Unload(int i) {
    if (i < 1 || i != UBound()) throw RangeError();
    items.pop_back();
  }

 private:
  std::vector<std::unique_ptr<Control>> items;
};

// The playlist window's controls that the skin styles. The lists are made by makeLists, so a
// window (or a test) can supply lists of its own.
class PlaylistWindowControls {
 public:
  PlaylistWindowControls();
  virtual ~PlaylistWindowControls() = default;

  std::int32_t BackColor = 0;
  CustomListBox& LB1() { return *lists[0]; }  // the playlist
  CustomListBox& LB2() { return *lists[1]; }  // the file list
  CustomListBox& LB3() { return *lists[2]; }  // the folder tree
  Button btnAdd, btnPlaylist, btnSort, btnMode, cmdDrives, cmdFavDirs, cmdSwitchPlaylist;
  SimpleCheckBox Check2;  // auto-advance
  ControlArray<Button> btnButton;
  ControlArray<TextBox> txtText;

  // Lays out and repaints the window from the loaded skin.
  virtual void Form_Resize();

 protected:
  std::array<std::unique_ptr<CustomListBox>, 3> lists;
};

namespace frmPlaylist {
PlaylistWindowControls& controls();
void setControls(PlaylistWindowControls* window);  // not owned; null: the plain controls
}  // namespace frmPlaylist

namespace frmMenus {
CustomListBox& LB1();             // the popup menu's list, which also shows folder icons
void setLB1(CustomListBox* list);  // not owned; null: the plain list
}  // namespace frmMenus

}  // namespace turnova
