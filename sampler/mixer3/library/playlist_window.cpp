#include "library/playlist_window.h"

#include "shell/settings.h"
#include "skin/playlist_controls.h"

namespace turnova::frmPlaylist {

namespace {

// The column table's columns, set once on a list that has none yet (lists used before the window
// loads its column file get the built-in set).
CustomListBox& withTrackColumns(CustomListBox& list, bool playlist) {
  if (list.GetNumberOfColumns() == 0 && list.NumberOfItems == 0) {
    ensureColumnTable();
    applyColumns(list);
    list.ColumnMode = settings.playlistColumnMode;
    list.PrintString = !settings.playlistColumnMode ? (playlist ? settings.playlistFormat : settings.browserFormat)
                       : playlist                    ? playlistColumnPrint
                                                     : browserColumnPrint;
  }
  return list;
}

}  // namespace

CustomListBox& LB1() { return withTrackColumns(controls().LB1(), true); }
CustomListBox& LB2() { return withTrackColumns(controls().LB2(), false); }
CustomListBox& LB3() { return controls().LB3(); }

}  // namespace turnova::frmPlaylist
