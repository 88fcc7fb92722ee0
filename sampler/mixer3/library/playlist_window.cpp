#include "library/playlist_window.h"

#include "skin/playlist_controls.h"

namespace turnova::frmPlaylist {

namespace {

// The track columns and their print string, set once on a list that has none yet.
CustomListBox& withTrackColumns(CustomListBox& list, const QString& printString) {
  if (list.GetNumberOfColumns() == 0 && list.NumberOfItems == 0) {
    list.SetNumberOfColumns(static_cast<short>(trackColumns.size() - 1));
    for (int i = 0; i < trackColumns.size(); ++i) list.SetColumnName(static_cast<short>(i), trackColumns[i], trackColumns[i] == QLatin1String("Length") ? 1 : 0);
    list.PrintString = printString;
  }
  return list;
}

}  // namespace

CustomListBox& LB1() { return withTrackColumns(controls().LB1(), trackPrintString); }
CustomListBox& LB2() { return withTrackColumns(controls().LB2(), fileListPrintString); }
CustomListBox& LB3() { return controls().LB3(); }

}  // namespace turnova::frmPlaylist
