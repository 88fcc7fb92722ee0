#pragma once
// The controls of the playlist window and of the popup menu as the skin loader styles them:
// the owner-drawn lists (controls/custom_list_box.h), buttons, the check box, text boxes and the
// control arrays whose element 0 is a hidden template. The buttons and the check box are the
// program's owner-drawn ones, showing the skin's pictures; the library browser builds the real
// window over these, and until then the text boxes keep what they are given. UI thread only.
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "controls/custom_list_box.h"
#include "controls/simple_controls.h"
#include "platform/gdi/gdi.h"
#include "skin/picture.h"
#include "skin/skin_errors.h"
#include "skin/skin_images.h"

namespace turnova {

class TextBox {
 public:
  virtual ~TextBox() = default;
  QString Text;
  QString Tag;
  std::int32_t ForeColor = 0, BackColor = 0xFFFFFF;
};

// A new element of a control array: the template's properties on a control of its own.
std::unique_ptr<TextBox> copyOf(const TextBox& box);
std::unique_ptr<controls::Button> copyOf(const controls::Button& button);

// Element 0 is the template; Load(UBound() + 1) adds a copy of it, Unload removes the highest.
template <class Control>
class ControlArray {
 public:
  ControlArray() { items.push_back(std::make_unique<Control>()); }
  Control& operator()(int i) { return *checkedAt(items, i); }
  int UBound() const { return static_cast<int>(items.size()) - 1; }
  Control& Load(int i) {
    if (i != UBound() + 1) throw RangeError();
    items.push_back(copyOf(*items[0]));
    return *items.back();
  }
  void Unload(int i) {
    if (i < 1 || i != UBound()) throw RangeError();
    items.pop_back();
  }

 private:
  std::vector<std::unique_ptr<Control>> items;
};

// The playlist window's controls that the skin styles. A window (or a test) can supply lists of
// its own; the playlist's and the file list's rows drag out as the program's drags
// (dragRowsOut).
struct ProgramDragSource;
// Lets the list's rows be dragged out as the source's drag, carrying the current row's file.
void dragRowsOut(CustomListBox& list, ProgramDragSource source);

class PlaylistWindowControls {
 public:
  PlaylistWindowControls();
  virtual ~PlaylistWindowControls() = default;

  std::int32_t BackColor = 0;
  CustomListBox& LB1() { return *lists[0]; }  // the playlist
  CustomListBox& LB2() { return *lists[1]; }  // the file list
  CustomListBox& LB3() { return *lists[2]; }  // the folder tree
  controls::Button btnAdd, btnPlaylist, btnSort, btnMode, cmdDrives, cmdFavDirs, cmdSwitchPlaylist;
  controls::SimpleCheckBox Check2;  // auto-advance
  ControlArray<controls::Button> btnButton;
  ControlArray<TextBox> txtText;

  // Lays out and repaints the window from the loaded skin (the library's playlist window).
  virtual void Form_Resize() = 0;

 protected:
  std::array<std::unique_ptr<CustomListBox>, 3> lists;
};

namespace frmPlaylist {
// The window's controls; without a screen (no window made), a set of plain controls that the
// skin styles all the same.
PlaylistWindowControls& controls();
void setControls(PlaylistWindowControls* window);  // not owned; null: the plain controls
}  // namespace frmPlaylist

namespace frmMenus {
CustomListBox& LB1();             // the popup menu's list, which also shows folder icons
void setLB1(CustomListBox* list);  // not owned; null: the plain list
}  // namespace frmMenus

}  // namespace turnova
