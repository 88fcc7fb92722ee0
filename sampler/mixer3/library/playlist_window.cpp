#include "library/playlist_window.h"

#include "shell/pending_neighbours.h"
#include "skin/playlist_controls.h"
#include "tags/tag_cache.h"

namespace turnova::frmPlaylist {

bool Visible() { return false; }

namespace {

// The track columns and their print string, set once on a list that has none yet.
CustomListBox& withTrackColumns(CustomListBox& list) {
  if (list.GetNumberOfColumns() == 0 && list.NumberOfItems == 0) {
    list.SetNumberOfColumns(static_cast<short>(trackColumns.size() - 1));
    for (int i = 0; i < trackColumns.size(); ++i) list.SetColumnName(static_cast<short>(i), trackColumns[i]);
    list.PrintString = trackPrintString;
  }
  return list;
}

}  // namespace

CustomListBox& LB1() { return withTrackColumns(controls().LB1()); }
CustomListBox& LB2() { return withTrackColumns(controls().LB2()); }
CustomListBox& LB3() { return controls().LB3(); }

TrackRow fillTagInfo(const std::shared_ptr<CID3v2Tag>& tag, int, bool, bool played, int) {
  TrackRow row;
  if (!tag) return row;
  row.texts << tag->file << (played ? QStringLiteral("5") : QString())
            << QString::fromStdString(tag->getFrameText("TIT2")) << QString::fromStdString(tag->getFrameText("TPE1"));
  return row;
}

void removeTag(const QString& file, int listNo) {
  CustomListBox& list = listNo == 1 ? LB1() : LB2();
  bool removed = false;
  for (int row = list.NumberOfItems; row >= 1; --row)
    if (list.GetItemByColumnName(row, QStringLiteral("FileName")) == file) {
      list.RemoveItem(row);
      removed = true;
    }
  if (removed) list.RedrawListbox(true);
}

int GetPlayOrder(const QString& file, int) { return static_cast<int>(autoPlayList.indexOf(file)); }
QString GetSong(int n) { return n >= 0 && n < autoPlayList.size() ? autoPlayList[n] : QString(); }

void previewTrackStop() { previewPlayerUsingDeck = 0; }

void showLoadedRow(const QString& file) {
  for (CustomListBox* list : {&LB1(), &LB2()}) {
    int bold = -1;
    for (int row = 1; row <= list->NumberOfItems && bold < 0; ++row)
      if (list->GetItemByColumnName(row, QStringLiteral("FileName")) == file) bold = row;
    list->SetBold(bold);
    list->RedrawListbox(true);
  }
}
void UpdateAnimation() {
  for (CustomListBox* list : {&LB1(), &LB2(), &LB3()}) list->UpdateAnimation();
}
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
