#pragma once
// The playlist window's operations the shell calls. Placeholder bodies until the library
// browser issue lands.
#include <QString>

#include <memory>

namespace turnova::frmPlaylist {

bool Visible();
// Row animations of the three list boxes LB1, LB2 and LB3.
void UpdateAnimation();
void handleScrolling();
void ChangeDirectory(const QString& path, int mode);
void playlistsOpen(const QString& path, int a, int b);

}  // namespace turnova::frmPlaylist

namespace turnova {
class CID3v2Tag;
// Appends a tag as a row of a list (1 = the playlist); with store, also to the current playlist.
void AddMp3ByTag(const std::shared_ptr<CID3v2Tag>& tag, int list, bool noRedraw, bool store, int order);
}
