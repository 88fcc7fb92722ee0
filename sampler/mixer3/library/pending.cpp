// Stand-ins for the playlist window: its operations note their calls, and the rows the program
// lists itself go into its three lists (FileName, Icon, Title, Artist).
#include "library/list_helpers.h"
#include "library/playlist_window.h"

#include "platform/system/placeholders.h"
#include "skin/playlist_controls.h"
#include "shell/neighbour_calls.h"
#include "tags/tag_cache.h"

namespace turnova::frmPlaylist {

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

}  // namespace turnova::frmPlaylist
