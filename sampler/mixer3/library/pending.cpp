#include "library/playlist_window.h"

#include "shell/pending_neighbours.h"
#include "tags/tag_cache.h"

namespace turnova::frmPlaylist {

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

void removeTag(const QString& file, int listNo) {
  ListBox& list = listNo == 1 ? LB1 : LB2;
  std::erase_if(list.rows, [&](const ListRow& r) {
    const auto it = r.columns.find(QStringLiteral("FileName"));
    return it != r.columns.end() && it->second == file;
  });
}

int GetPlayOrder(const QString& file, int) { return static_cast<int>(autoPlayList.indexOf(file)); }
QString GetSong(int n) { return n >= 0 && n < autoPlayList.size() ? autoPlayList[n] : QString(); }

void previewTrackStop() { previewPlayerUsingDeck = 0; }

void showLoadedRow(const QString& file) {
  for (ListBox* list : {&LB1, &LB2})
    for (ListRow& r : list->rows) {
      const auto it = r.columns.find(QStringLiteral("FileName"));
      r.bold = it != r.columns.end() && it->second == file;
    }
}
void UpdateAnimation() {}
void handleScrolling() {}
void scrollActiveList(int lines) { neighbourCalls() << QStringLiteral("scrollActiveList(%1)").arg(lines); }
void loadSongFromPlaylist(int row, int deck) {
  neighbourCalls() << QStringLiteral("loadSongFromPlaylist(%1,%2)").arg(row).arg(deck);
}
void loadSampleFromPlaylist(int list, int slot) {
  neighbourCalls() << QStringLiteral("loadSampleFromPlaylist(%1,%2)").arg(list).arg(slot);
}
int importZorbAmberRecordCase_Single(const QString& file) {
  neighbourCalls() << QStringLiteral("importZorbAmberRecordCase_Single(%1)").arg(file);
  return 0;
}
void loadSongFromDeck(int sourceDeck, int deck) {
  neighbourCalls() << QStringLiteral("loadSongFromDeck(%1,%2)").arg(sourceDeck).arg(deck);
}
void loadSongFromSampler(int slot, int deck) {
  neighbourCalls() << QStringLiteral("loadSongFromSampler(%1,%2)").arg(slot).arg(deck);
}
void playlistsCreateNew() { neighbourCalls() << QStringLiteral("playlistsCreateNew()"); }
void playlistsCreateNewSmartList() { neighbourCalls() << QStringLiteral("playlistsCreateNewSmartList()"); }
void updateButtonStatus() { neighbourCalls() << QStringLiteral("updateButtonStatus()"); }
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
