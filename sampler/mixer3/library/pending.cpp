// Stand-ins for the playlist window: its operations note their calls, and the rows the program
// lists itself go into its three lists (FileName, Icon, Title, Artist).
#include "library/list_helpers.h"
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
TNV_PLACEHOLDER(frmPlaylist::importZorbAmberRecordCase_Single);
int importZorbAmberRecordCase_Single(const QString& file) {
  noteNeighbourCall(QStringLiteral("importZorbAmberRecordCase_Single(%1)").arg(file));
  return 0;
}
TNV_PLACEHOLDER(frmPlaylist::SavePlaylist);
void SavePlaylist() { noteNeighbourCall(QStringLiteral("SavePlaylist()")); }
TNV_PLACEHOLDER(frmPlaylist::playlistsCreateNew);
void playlistsCreateNew() { noteNeighbourCall(QStringLiteral("playlistsCreateNew()")); }
TNV_PLACEHOLDER(frmPlaylist::playlistsCreateNewSmartList);
void playlistsCreateNewSmartList() { noteNeighbourCall(QStringLiteral("playlistsCreateNewSmartList()")); }
TNV_PLACEHOLDER(frmPlaylist::popupPlaylists);
void popupPlaylists(const QString& folder) { noteNeighbourCall(QStringLiteral("frmPlaylist::popupPlaylists(%1)").arg(folder)); }

TNV_PLACEHOLDER(frmPlaylist::PL_DeleteFile);
void PL_DeleteFile(const QString& file) { noteNeighbourCall(QStringLiteral("PL_DeleteFile(%1)").arg(file)); }

TNV_PLACEHOLDER(frmPlaylist::addDirectory);
void addDirectory(const QString& folder, bool recursive) {
  noteNeighbourCall(QStringLiteral("addDirectory(%1,%2)").arg(folder).arg(int(recursive)));
}

TNV_PLACEHOLDER(frmPlaylist::LB3_DoubleClick);
void LB3_DoubleClick(int item) { noteNeighbourCall(QStringLiteral("LB3_DoubleClick(%1)").arg(item)); }

}  // namespace turnova::frmPlaylist

