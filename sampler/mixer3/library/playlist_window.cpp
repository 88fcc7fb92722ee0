#include "library/playlist_window.h"

namespace turnova::frmPlaylist {

bool Visible() { return false; }
void UpdateAnimation() {}
void handleScrolling() {}
void ChangeDirectory(const QString&, int) {}
void playlistsOpen(const QString&, int, int) {}
void setColumnMode(bool) {}
void updateGraphicMode() {}

namespace {
QString favouriteDirectoriesXml;
}
QString getFavouriteDirectoriesXML() { return favouriteDirectoriesXml; }
void setFavoriteDirectoriesFromXML(const QString& xml) { favouriteDirectoriesXml = xml; }

}  // namespace turnova::frmPlaylist

namespace turnova {
void AddMp3ByTag(const std::shared_ptr<CID3v2Tag>&, int, bool, bool, int) {}
}
