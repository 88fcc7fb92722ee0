/*
 * Backs the skin loader's list, button and check box calls with plain storage: colours and
 * pictures are kept in members, while the icon, font and layout calls have empty bodies.
 * controls() and the menu's LB1() return the object registered through setControls or setLB1, or
 * else a static one built on first use. The two are separate objects, so styling given to the
 * static one does not move to one installed later.
 */
#include "skin/playlist_controls.h"

// Plain controls until the playlist window and the popup menu are built: they keep what the
// skin gives them and draw nothing.
namespace turnova {

void CustomListBox::LoadIcon(void*, int, int, int, int, int, std::int32_t) {}
void CustomListBox::LoadIcon2(int, std::shared_ptr<CPicture>) {}
void CustomListBox::setFontByHandle(tnv::gdi::HFONT) {}
void CustomListBox::setFontSelectedByHandle(tnv::gdi::HFONT) {}
void CustomListBox::updateItemPositions() {}
void CustomListBox::setUpDownArrows(int, void*) {}
void CustomListBox::RedrawListbox(bool) {}

void CustomListBox::copyColorsFrom(const CustomListBox& other) {
  BackColor = other.BackColor;
  BackColor2 = other.BackColor2;
  ForeColor = other.ForeColor;
  SelectForeColor = other.SelectForeColor;
  SelectBackColor = other.SelectBackColor;
  scrollBarColor = other.scrollBarColor;
  scrollBarPressedColor = other.scrollBarPressedColor;
}

// All four states are replaced together, so a picture passed as nullopt clears the earlier one.
void Button::setPictures(std::optional<CImageReference> background, std::optional<CImageReference> mouseDown,
                         std::optional<CImageReference> mouseover, std::optional<CImageReference> active) {
  pictures = {background, mouseDown, mouseover, active};
}

void SimpleCheckBox::setPictures(std::optional<CImageReference> background, std::optional<CImageReference> mouseDown,
                                 std::optional<CImageReference> mouseover, std::optional<CImageReference> selected) {
  pictures = {background, mouseDown, mouseover, selected};
}

PlaylistWindowControls::PlaylistWindowControls() {
  // LB1(), LB2() and LB3() dereference these pointers unchecked, so they must be filled here.
  for (auto& list : lists) list = std::make_unique<CustomListBox>();
}

void PlaylistWindowControls::Form_Resize() {}

namespace {
PlaylistWindowControls* installedWindow = nullptr;
CustomListBox* installedMenuList = nullptr;
}  // namespace

PlaylistWindowControls& frmPlaylist::controls() {
  static PlaylistWindowControls plain;
  return installedWindow ? *installedWindow : plain;
}
// Only the pointer is kept: pass null before the window is destroyed.
void frmPlaylist::setControls(PlaylistWindowControls* window) { installedWindow = window; }

CustomListBox& frmMenus::LB1() {
  static CustomListBox plain;
  return installedMenuList ? *installedMenuList : plain;
}
void frmMenus::setLB1(CustomListBox* list) { installedMenuList = list; }

}  // namespace turnova
