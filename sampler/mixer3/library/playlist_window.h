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

// The window's layout and state that the settings file keeps. Left, Top, Width and Height
// are in twips. Until the window exists they are plain values, and the favourite folders
// are kept as the text they were given.
inline float Left = 0.0f;
inline float Top = 0.0f;
inline float Width = 0.0f;
inline float Height = 0.0f;
inline float playListDivider = 0.0f;
inline int SortHeader = 0;  // the file list's sort column
inline QString CurrentPath;
inline QString PreviousPath;
void setColumnMode(bool on);
void updateGraphicMode();
// The favourite folders as <FAVOURITEFOLDER> elements.
QString getFavouriteDirectoriesXML();
void setFavoriteDirectoriesFromXML(const QString& xml);

}  // namespace turnova::frmPlaylist

namespace turnova {
class CID3v2Tag;
// Appends a tag as a row of a list (1 = the playlist); with store, also to the current playlist.
void AddMp3ByTag(const std::shared_ptr<CID3v2Tag>& tag, int list, bool noRedraw, bool store, int order);
}
