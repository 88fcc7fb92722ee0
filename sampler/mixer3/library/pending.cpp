// Stand-ins for the playlist window: its operations note their calls, and the rows the program
// lists itself go into its three lists (FileName, Icon, Title, Artist).
#include "library/playlist_window.h"

#include "platform/system/placeholders.h"
#include "skin/playlist_controls.h"
#include "shell/neighbour_calls.h"
#include "tags/tag_cache.h"

namespace turnova::frmPlaylist {

TNV_PLACEHOLDER(frmPlaylist::GetPlayOrder);
int GetPlayOrder(const QString& file, int) { return static_cast<int>(autoPlayList.indexOf(file)); }
TNV_PLACEHOLDER(frmPlaylist::GetSong);
QString GetSong(int n) { return n >= 0 && n < autoPlayList.size() ? autoPlayList[n] : QString(); }

TNV_PLACEHOLDER(frmPlaylist::previewTrackStop);
void previewTrackStop() { previewPlayerUsingDeck = 0; }

TNV_PLACEHOLDER(frmPlaylist::showLoadedRow);
void showLoadedRow(const QString& file) {
  for (CustomListBox* list : {&LB1(), &LB2()}) {
    int bold = -1;
    for (int row = 1; row <= list->NumberOfItems && bold < 0; ++row)
      if (list->GetItemByColumnName(row, QStringLiteral("FileName")) == file) bold = row;
    list->SetBold(bold);
    list->RedrawListbox(true);
  }
}
TNV_PLACEHOLDER(frmPlaylist::handleScrolling);
void handleScrolling() {}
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
TNV_PLACEHOLDER(frmPlaylist::popupPlaylists);
void popupPlaylists(const QString& folder) { noteNeighbourCall(QStringLiteral("frmPlaylist::popupPlaylists(%1)").arg(folder)); }

TNV_PLACEHOLDER(frmPlaylist::LB3_DoubleClick);
void LB3_DoubleClick(int item) { noteNeighbourCall(QStringLiteral("LB3_DoubleClick(%1)").arg(item)); }
// Held scrolling of the active list: scrolls from the press until the release.
TNV_PLACEHOLDER(frmPlaylist::handleScroll);
void handleScroll(const QString& word, bool release, int lines) {
  noteNeighbourCall(QStringLiteral("handleScroll(%1,%2,%3)").arg(word).arg(release ? 1 : 0).arg(lines));
  if (CustomListBox* list = activeListBox()) {
    if (word.endsWith(QLatin1String("scrollup"))) list->scrollUp2(release, 1.0f);
    else list->scrollDown2(release, 1.0f);
  }
}
TNV_PLACEHOLDER(frmPlaylist::ScrollUpBrowseBoth);
void ScrollUpBrowseBoth(bool release) { noteNeighbourCall(QStringLiteral("ScrollUpBrowseBoth(%1)").arg(release ? 1 : 0)); }
TNV_PLACEHOLDER(frmPlaylist::ScrollDownBrowseBoth);
void ScrollDownBrowseBoth(bool release) {
  noteNeighbourCall(QStringLiteral("ScrollDownBrowseBoth(%1)").arg(release ? 1 : 0));
}
TNV_PLACEHOLDER(frmPlaylist::SelectBrowseBoth);
void SelectBrowseBoth() { noteNeighbourCall(QStringLiteral("SelectBrowseBoth()")); }
TNV_PLACEHOLDER(frmPlaylist::previewTrackStart);
void previewTrackStart(const QString& file) { noteNeighbourCall(QStringLiteral("previewTrackStart(%1)").arg(file)); }
TNV_PLACEHOLDER(frmPlaylist::previewTrackFF);
void previewTrackFF(int seconds) { noteNeighbourCall(QStringLiteral("previewTrackFF(%1)").arg(seconds)); }
TNV_PLACEHOLDER(frmPlaylist::previewTrackREW);
void previewTrackREW(int seconds) { noteNeighbourCall(QStringLiteral("previewTrackREW(%1)").arg(seconds)); }

}  // namespace turnova::frmPlaylist

namespace turnova {
TNV_PLACEHOLDER(SysMenPopup_SelectColor);
void SysMenPopup_SelectColor(const QStringList& files) {
  noteNeighbourCall(QStringLiteral("SysMenPopup_SelectColor(%1)").arg(files.join(u',')));
}
}  // namespace turnova
