#include "skin/playlist_controls.h"

// What the skin sets on the playlist window's controls, and the window the skin reader fills.
namespace turnova {

void Button::setPictures(std::optional<CImageReference> background, std::optional<CImageReference> mouseDown,
                         std::optional<CImageReference> mouseover, std::optional<CImageReference> active) {
  pictures = {background, mouseDown, mouseover, active};
}

void SimpleCheckBox::setPictures(std::optional<CImageReference> background, std::optional<CImageReference> mouseDown,
                                 std::optional<CImageReference> mouseover, std::optional<CImageReference> selected) {
  pictures = {background, mouseDown, mouseover, selected};
}

PlaylistWindowControls::PlaylistWindowControls() {
  for (auto& list : lists) list = std::make_unique<CustomListBox>();
}


namespace {
PlaylistWindowControls* installedWindow = nullptr;
CustomListBox* installedMenuList = nullptr;
}  // namespace

PlaylistWindowControls& frmPlaylist::controls() {
  static auto* plain = new PlaylistWindowControls;  // widgets: never destroyed after the application
  return installedWindow ? *installedWindow : *plain;
}
void frmPlaylist::setControls(PlaylistWindowControls* window) { installedWindow = window; }

CustomListBox& frmMenus::LB1() {
  static auto* plain = new CustomListBox;
  return installedMenuList ? *installedMenuList : *plain;
}
void frmMenus::setLB1(CustomListBox* list) { installedMenuList = list; }

}  // namespace turnova
