// Stand-ins for the owner-drawn list of the playlist window and the menus: plain controls that
// keep what the skin gives them and draw nothing.
#include "platform/system/placeholders.h"
#include "skin/playlist_controls.h"

namespace turnova {

TNV_PLACEHOLDER(CustomListBox::LoadIcon);
void CustomListBox::LoadIcon(void*, int, int, int, int, int, std::int32_t) {}
TNV_PLACEHOLDER(CustomListBox::LoadIcon2);
void CustomListBox::LoadIcon2(int, std::shared_ptr<CPicture>) {}
TNV_PLACEHOLDER(CustomListBox::setFontByHandle);
void CustomListBox::setFontByHandle(tnv::gdi::HFONT) {}
TNV_PLACEHOLDER(CustomListBox::setFontSelectedByHandle);
void CustomListBox::setFontSelectedByHandle(tnv::gdi::HFONT) {}
TNV_PLACEHOLDER(CustomListBox::updateItemPositions);
void CustomListBox::updateItemPositions() {}
TNV_PLACEHOLDER(CustomListBox::setUpDownArrows);
void CustomListBox::setUpDownArrows(int, void*) {}
TNV_PLACEHOLDER(CustomListBox::RedrawListbox);
void CustomListBox::RedrawListbox(bool) {}
TNV_PLACEHOLDER(PlaylistWindowControls::Form_Resize);
void PlaylistWindowControls::Form_Resize() {}

}  // namespace turnova
