// Stand-ins for the playlist window: its lists are plain rows, its operations note their calls.
#include "library/playlist_window.h"

#include "platform/system/placeholders.h"
#include "shell/neighbour_calls.h"
#include "tags/tag_cache.h"

namespace turnova::frmPlaylist {

TNV_PLACEHOLDER(frmPlaylist::Visible);
bool Visible() { return false; }

QString ListBox::getItemText(int row, const QString& column) const {
  if (row < 1 || row > NumberOfItems()) return {};
  const auto& cols = rows[static_cast<size_t>(row - 1)].columns;
  const auto it = cols.find(column);
  return it == cols.end() ? QString() : it->second;
}
void ListBox::setItemText(int row, const QString& column, const QString& text) {
  if (row >= 1 && row <= NumberOfItems()) rows[static_cast<size_t>(row - 1)].columns[column] = text;
}
void ListBox::setItemColor(int colour, int row) {
  if (row >= 1 && row <= NumberOfItems()) rows[static_cast<size_t>(row - 1)].colour = colour;
}

TNV_PLACEHOLDER(frmPlaylist::fillTagInfo);
ListRow fillTagInfo(const std::shared_ptr<CID3v2Tag>& tag, int, bool, bool played, int order) {
  ListRow row;
  if (!tag) return row;
  row.columns[QStringLiteral("FileName")] = tag->file;
  row.columns[QStringLiteral("Title")] = QString::fromStdString(tag->getFrameText("TIT2"));
  row.columns[QStringLiteral("Artist")] = QString::fromStdString(tag->getFrameText("TPE1"));
  row.columns[QStringLiteral("Icon")] = played ? QStringLiteral("5") : QString();
  if (order >= 0) row.columns[QStringLiteral("Order")] = QString::number(order);
  return row;
}

TNV_PLACEHOLDER(frmPlaylist::removeTag);
void removeTag(const QString& file, int listNo) {
  ListBox& list = listNo == 1 ? LB1 : LB2;
  std::erase_if(list.rows, [&](const ListRow& r) {
    const auto it = r.columns.find(QStringLiteral("FileName"));
    return it != r.columns.end() && it->second == file;
  });
}

TNV_PLACEHOLDER(frmPlaylist::GetPlayOrder);
int GetPlayOrder(const QString& file, int) { return static_cast<int>(autoPlayList.indexOf(file)); }
TNV_PLACEHOLDER(frmPlaylist::GetSong);
QString GetSong(int n) { return n >= 0 && n < autoPlayList.size() ? autoPlayList[n] : QString(); }

TNV_PLACEHOLDER(frmPlaylist::previewTrackStop);
void previewTrackStop() { previewPlayerUsingDeck = 0; }

TNV_PLACEHOLDER(frmPlaylist::showLoadedRow);
void showLoadedRow(const QString& file) {
  for (ListBox* list : {&LB1, &LB2})
    for (ListRow& r : list->rows) {
      const auto it = r.columns.find(QStringLiteral("FileName"));
      r.bold = it != r.columns.end() && it->second == file;
    }
}
TNV_PLACEHOLDER(frmPlaylist::UpdateAnimation);
void UpdateAnimation() {}
TNV_PLACEHOLDER(frmPlaylist::handleScrolling);
void handleScrolling() {}
TNV_PLACEHOLDER(frmPlaylist::scrollActiveList);
void scrollActiveList(int lines) { noteNeighbourCall(QStringLiteral("scrollActiveList(%1)").arg(lines)); }
TNV_PLACEHOLDER(frmPlaylist::loadSongFromPlaylist);
void loadSongFromPlaylist(int row, int deck) {
  noteNeighbourCall(QStringLiteral("loadSongFromPlaylist(%1,%2)").arg(row).arg(deck));
}
TNV_PLACEHOLDER(frmPlaylist::loadSampleFromPlaylist);
void loadSampleFromPlaylist(int list, int slot) {
  noteNeighbourCall(QStringLiteral("loadSampleFromPlaylist(%1,%2)").arg(list).arg(slot));
}
TNV_PLACEHOLDER(frmPlaylist::importZorbAmberRecordCase_Single);
int importZorbAmberRecordCase_Single(const QString& file) {
  noteNeighbourCall(QStringLiteral("importZorbAmberRecordCase_Single(%1)").arg(file));
  return 0;
}
TNV_PLACEHOLDER(frmPlaylist::loadSongFromDeck);
void loadSongFromDeck(int sourceDeck, int deck) {
  noteNeighbourCall(QStringLiteral("loadSongFromDeck(%1,%2)").arg(sourceDeck).arg(deck));
}
TNV_PLACEHOLDER(frmPlaylist::loadSongFromSampler);
void loadSongFromSampler(int slot, int deck) {
  noteNeighbourCall(QStringLiteral("loadSongFromSampler(%1,%2)").arg(slot).arg(deck));
}
TNV_PLACEHOLDER(frmPlaylist::playlistsCreateNew);
void playlistsCreateNew() { noteNeighbourCall(QStringLiteral("playlistsCreateNew()")); }
TNV_PLACEHOLDER(frmPlaylist::playlistsCreateNewSmartList);
void playlistsCreateNewSmartList() { noteNeighbourCall(QStringLiteral("playlistsCreateNewSmartList()")); }
TNV_PLACEHOLDER(frmPlaylist::updateButtonStatus);
void updateButtonStatus() { noteNeighbourCall(QStringLiteral("updateButtonStatus()")); }
TNV_PLACEHOLDER(frmPlaylist::ChangeDirectory);
void ChangeDirectory(const QString&, int) {}
TNV_PLACEHOLDER(frmPlaylist::playlistsOpen);
void playlistsOpen(const QString&, int, int) {}
TNV_PLACEHOLDER(frmPlaylist::setColumnMode);
void setColumnMode(bool) {}
TNV_PLACEHOLDER(frmPlaylist::updateGraphicMode);
void updateGraphicMode() {}

namespace {
QString favouriteDirectoriesXml;
}
TNV_PLACEHOLDER(frmPlaylist::getFavouriteDirectoriesXML);
QString getFavouriteDirectoriesXML() { return favouriteDirectoriesXml; }
TNV_PLACEHOLDER(frmPlaylist::setFavoriteDirectoriesFromXML);
void setFavoriteDirectoriesFromXML(const QString& xml) { favouriteDirectoriesXml = xml; }

TNV_PLACEHOLDER(frmPlaylist::updateMode);
void updateMode() { noteNeighbourCall(QStringLiteral("frmPlaylist::updateMode()")); }
TNV_PLACEHOLDER(frmPlaylist::hideUnusedControls);
void hideUnusedControls() { noteNeighbourCall(QStringLiteral("frmPlaylist::hideUnusedControls()")); }
TNV_PLACEHOLDER(frmPlaylist::moveControls);
void moveControls() { noteNeighbourCall(QStringLiteral("frmPlaylist::moveControls()")); }
TNV_PLACEHOLDER(frmPlaylist::folderListVisible);
bool folderListVisible() { return false; }
TNV_PLACEHOLDER(frmPlaylist::ChangeDirList);
void ChangeDirList(const QString& path, int mode) {
  noteNeighbourCall(QStringLiteral("frmPlaylist::ChangeDirList(%1,%2)").arg(path).arg(mode));
}

}  // namespace turnova::frmPlaylist

namespace turnova {

TNV_PLACEHOLDER(savePlaylistConfig);
void savePlaylistConfig() { noteNeighbourCall(QStringLiteral("savePlaylistConfig()")); }
TNV_PLACEHOLDER(loadPlaylistConfig);
void loadPlaylistConfig() { noteNeighbourCall(QStringLiteral("loadPlaylistConfig()")); }

}  // namespace turnova
