// The song menus of the playlist window's lists (the playlist LB1 and the file list LB2) and
// the colour and genre menus they open for the selected tracks.
#include <QCursor>
#include <QStringList>

#include <cmath>

#include "bindings/key_bindings.h"
#include "controls/custom_list_box.h"
#include "controls/list_engine.h"
#include "decks/deck_operations.h"
#include "library/list_helpers.h"
#include "library/playlist_window.h"
#include "library/browsing.h"
#include "menus/menu_categories.h"
#include "menus/menu_commands.h"
#include "menus/popup_menus.h"
#include "platform/forms/twips.h"
#include "shell/file_utils.h"
#include "shell/settings.h"
#include "skin/skin.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_cache.h"
#include "tags/tag_editor.h"
#include "tags/tag_files.h"

namespace turnova {

namespace {

using namespace menu_category;

const QString kFileName = QStringLiteral("FileName");

// The file is read from the row's "FileName" column, so both lists must carry a column of that
// name.
QString fileOfRow(CustomListBox& list, int row) { return list.GetItemByColumnName(row, kFileName); }

// The first selected row of a list, or 0 when none.
int firstSelected(CustomListBox& list) {
  // Selection entries and rows both count from 1, which leaves 0 free to mean none. A row beyond
  // NumberOfItems counts as no selection.
  const int row = list.getSelectedItem(1);
  return row >= 1 && row <= list.NumberOfItems ? row : 0;
}

// The files of the selected rows, in the order they were selected.
QStringList selectedFiles(CustomListBox& list) {
  QStringList files;
  // The first entry decides: when it is out of range the result is empty. Later entries out of
  // range are just skipped.
  if (!firstSelected(list)) return files;
  for (int i = 1; i <= list.getNbSelectedItems(); ++i)
    if (const int row = list.getSelectedItem(i); row >= 1 && row <= list.NumberOfItems) files << fileOfRow(list, row);
  return files;
}

// The tag a colour or genre menu shows the present value of: the tag cache's, else the file's.
std::shared_ptr<CID3v2Tag> tagForMenu(const QString& file) {
  if (file.isEmpty()) return nullptr;
  // The file is read only when the cache has no tag for it. The result can be null, and both
  // callers then show no menu.
  if (auto tag = tagCache().getTagByFilename(file)) return tag;
  return fileExists(file) ? getTagFromFile(file) : nullptr;
}

// Does nothing for an empty name or a file that yields no tag. The present state is looked up by
// file name and handed over together with the tag.
void toggleLoaded(const QString& file) {
  if (file.isEmpty()) return;
  const std::shared_ptr<CID3v2Tag> tag = getTagFromFile(file);
  if (!tag) return;
  SetLoadedSong(tag, IsLoadedSong(file));
}

// Preview goes to the headphones: a mode with a headphone output, or decks on outputs of their
// own with an output pair beyond the first two decks' configured.
bool previewAvailable() {
  // In mode 4 one filled entry of the two is enough. Modes not listed give false, which keeps
  // "Preview..." out of the file list's menu.
  switch (settings.outputMode) {
    case 1:
    case 2:
    case 5:
      return true;
    case 4:
      return !settings.outputAsioChannels[2].isEmpty() || !settings.outputAsioChannels[3].isEmpty();
    default:
      return false;
  }
}

// A frame's text up to its end mark: ID3v2.4 ends a value (and separates several) with a zero.
QString frameValue(const std::string& text) { return QString::fromStdString(text.substr(0, text.find('\0'))); }

// Entry 0 is not offered as a genre (SysMenPopup_SelectGenre starts at 1), so a list of size 1 has
// none to choose from.
bool hasGenres() { return genreColors.size() > 1; }

// Menu positions are given in twips while the cursor is in pixels. At 15 twips per pixel, x = 100
// becomes 1500.
void cursorTwips(int& x, int& y) {
  const QPoint p = QCursor::pos();
  x = static_cast<int>(std::lround(p.x() * tnv::platform::twipsPerPixelX()));
  y = static_cast<int>(std::lround(p.y() * tnv::platform::twipsPerPixelY()));
}

}  // namespace

// The playlist's menu mixes two categories: items under kPlSong are for playlistSongClick, while
// "Preview..." and "Edit tag..." carry the file list's category and are for browserSongClick. An
// item moved to the other category needs its branch in the other handler.
void SysMenPopup_PL_Song(int xTwips, int yTwips, int placement, int player) {
  frmMenus::ClearList();
  for (const char* caption : {"Load in free player", "Load in player 1", "Load in player 2", "Load in player 3"})
    frmMenus::AddItem(QString::fromLatin1(caption), kPlSong, QString());
  frmMenus::AddItem(QStringLiteral("Preview..."), kPlBrowser, QString());
  frmMenus::AddItem(QStringLiteral("Select Color..."), kPlSong, QString());
  if (hasGenres()) frmMenus::AddItem(QStringLiteral("Select Genre..."), kPlSong, QString());
  frmMenus::AddItem(QStringLiteral("Mark Played"), kPlSong, QString());
  frmMenus::AddItem(QStringLiteral("Edit tag..."), kPlBrowser, QString());
  frmMenus::AddItem(QStringLiteral("Sort"), kPlSong, QString());
  SysMenPopup_Show(xTwips, yTwips, placement != 0, player);
}

// The caption is the command, so a caption changed in SysMenPopup_PL_Song must be changed here as
// well. Colour applies to all selected rows, genre and "Mark Played" to the first one only.
void playlistSongClick(const MenuChoice& c) {
  CustomListBox& list = frmPlaylist::LB1();
  const QString& caption = c.caption;
  if (caption == u"Load in free player") {
    frmPlaylist::loadSongFromPlaylist(0, QString(), -1);
  } else if (caption.startsWith(QLatin1String("Load in player "))) {
    // The text before the number is 15 characters long, so "Load in player 3" gives 3 and deck 2.
    // Text that is no number gives deck -1, which the check below must stop because -1 is the
    // value passed for a free player.
    const int deck = caption.mid(15).toInt() - 1;
    if (deck >= 0 && deck <= 2) frmPlaylist::loadSongFromPlaylist(0, QString(), deck);
  } else if (caption == u"Sort") {
    SysMenPopup_PL_Sort(-1, -1, 0, 0, 1);
  } else if (caption == u"Select Color...") {
    if (firstSelected(list)) SysMenPopup_SelectColor(selectedFiles(list));
  } else if (caption == u"Select Genre...") {
    if (const int row = firstSelected(list)) SysMenPopup_SelectGenre(fileOfRow(list, row));
  } else if (caption == u"Mark Played") {
    if (const int row = firstSelected(list)) toggleLoaded(fileOfRow(list, row));
  }
}

// Builds the file list's menu from what is possible at the moment: record case or ordinary folder,
// headphone output, colours, genres and pictures. Apart from the two add items, all go under
// kPlBrowser to browserSongClick.
void SysMenPopup_PLBrowser(int xTwips, int yTwips, int placement, int player) {
  frmMenus::ClearList();
  // The path counts as a record case when it starts with the key prefix "\\Playlists\", in any
  // case. The text must stay in step with RecordCasePath::prefix().
  const bool recordCase = frmPlaylist::CurrentPath.startsWith(QStringLiteral("\\\\Playlists\\"), Qt::CaseInsensitive);
  const auto add = [](const char* caption, const QString& extra = QString()) {
    frmMenus::AddItem(QString::fromLatin1(caption), kPlBrowser, extra);
  };
  if (recordCase) {
    // These two have a category of their own, kPlAdd, and are told apart by the extra text, so
    // browserSongClick has no branch for them.
    frmMenus::AddItem(QStringLiteral("Add file..."), kPlAdd, QStringLiteral("AddFile"));
    frmMenus::AddItem(QStringLiteral("Add folder..."), kPlAdd, QStringLiteral("AddFolder"));
  }
  for (const char* caption : {"Add to playlist", "Add to waitlist", "Load in free player", "Load in player 1",
                              "Load in player 2"})
    add(caption);
  if (previewAvailable()) add("Preview...");
  if (appSkin && appSkin->getNbSongColors() > 1) add("Select Color...");
  if (hasGenres()) add("Select Genre...");
  add("Mark Played");
  // Moving and deleting files is offered only outside a record case.
  if (!recordCase) {
    add("Move File...");
    add("Delete File...");
  }
  if (frmPlaylist::folderPictures.size() > 1) add("Pictures...");
  add("Edit tag...");
  // The click recognises this item by the extra text "SORT" and not by its caption.
  add("Sort...", QStringLiteral("SORT"));
  SysMenPopup_Show(xTwips, yTwips, placement != 0, player);
}

// Serves the file list's menu and also the two kPlBrowser items of the playlist's menu. Those
// shared commands, preview and tag editing, therefore ask which list is active, while the others
// work on the playlist window's file list.
void browserSongClick(const MenuChoice& c) {
  CustomListBox& files = frmPlaylist::LB2();
  const QString& caption = c.caption;
  if (caption == u"Add to playlist") {
    frmPlaylist::dropSelectedItems(files, frmPlaylist::LB1(),
                                   tagCache().getDirectory(playlistKey(frmPlaylist::CurrentPlaylist)), 1, -1);
  } else if (caption == u"Add to waitlist") {
    Keyb_RunCommand(0, QStringLiteral("pl_waitlist_add"), QString(), 0);
  } else if (caption == u"Load in free player") {
    frmPlaylist::loadSongFromPlaylist(1, QString(), -1);
  } else if (caption == u"Load in player 1") {
    frmPlaylist::loadSongFromPlaylist(1, QString(), 0);
  } else if (caption == u"Load in player 2") {
    frmPlaylist::loadSongFromPlaylist(1, QString(), 1);
  } else if (caption == u"Preview...") {
    // "Preview..." can come from either menu, so the list is chosen by ActiveListBoxNb: 1 is the
    // playlist, anything else the file list.
    CustomListBox& list = frmPlaylist::ActiveListBoxNb == 1 ? frmPlaylist::LB1() : files;
    if (const int row = firstSelected(list)) frmPlaylist::previewTrackStart(fileOfRow(list, row));
  } else if (caption == u"Move File...") {
    // The folder menu opens where the present menu window stands, converted from pixels to twips.
    // Without a window both coordinates stay -1.
    int x = -1, y = -1;
    if (QWidget* w = frmMenus::window()) {
      x = static_cast<int>(std::lround(w->x() * tnv::platform::twipsPerPixelX()));
      y = static_cast<int>(std::lround(w->y() * tnv::platform::twipsPerPixelY()));
    }
    // The category passed along marks the folders chosen there as targets for a move.
    SysMenPopup_PL_FavDirs(x, y, false, kPlMoveDirs);
  } else if (caption == u"Delete File...") {
    // Collected first: each deletion takes its row out of the list and the selection.
    const QStringList doomed = selectedFiles(files);
    for (const QString& file : doomed) frmPlaylist::PL_DeleteFile(file);
  } else if (caption == u"Pictures...") {
    int x, y;
    cursorTwips(x, y);
    // Opens five pixels to the left of the cursor; the offset is converted to twips like the
    // position itself.
    SysMenPopup_Pictures(x - static_cast<int>(std::lround(5 * tnv::platform::twipsPerPixelX())), y, true, 0);
  } else if (caption == u"Select Color...") {
    if (firstSelected(files)) SysMenPopup_SelectColor(selectedFiles(files));
  } else if (caption == u"Select Genre...") {
    if (const int row = firstSelected(files)) SysMenPopup_SelectGenre(fileOfRow(files, row));
  } else if (caption == u"Mark Played") {
    // Handles every selected file here, whereas the playlist's menu handles only the first.
    for (const QString& file : selectedFiles(files)) toggleLoaded(file);
  } else if (caption == u"Edit tag...") {
    CustomListBox* list = frmPlaylist::ActiveListBox;
    // No active list and no selected row both end as 0, and the editor is then left alone.
    const int row = list ? firstSelected(*list) : 0;
    if (!row) return;
    // The editor is given its file first, then refreshed, then shown, so that it opens with this
    // file's values.
    frmTagEditor::setTag(fileOfRow(*list, row));
    frmTagEditor::UpdateStuff();
    frmTagEditor::Show();
  } else if (c.extra == u"SORT") {
    SysMenPopup_PL_Sort(-1, -1, 0, c.player, 0);
  }
}

// One menu for all the files: the value shown in bold is the first file's, but the choice goes to
// all of them. Without a skin, a file or a tag for the first file no menu appears, and the menu
// list isn't cleared.
void SysMenPopup_SelectColor(const QStringList& files) {
  if (files.isEmpty() || !appSkin) return;
  const std::shared_ptr<CID3v2Tag> tag = tagForMenu(files.first());
  if (!tag) return;
  const QString present = frameValue(tag->getFrameID3v2_TXXX("Color"));
  // Each item carries the whole selection in one text, such as "a.mp3|||b.mp3", which
  // selectColorClick hands on to setSongColor. The separator must match what that function splits
  // on.
  const QString extra = files.join(QStringLiteral("|||"));
  frmMenus::ClearList();
  int bold = 0;
  for (int i = 1; i <= appSkin->getNbSongColors(); ++i) {
    const CSkinColor& colour = appSkin->getSongColor(i);
    frmMenus::AddItem(colour.name, kSelectColor, extra);
    // Applies to the item just added, whose number is the present count of items.
    frmMenus::setItemColor(frmMenus::NumberOfItems(), static_cast<int>(colour.col));
    // The list was cleared and gets one item per colour, so colour i is also item i and can be
    // made bold by that number. The first match wins, ignoring case.
    if (!bold && !present.isEmpty() && colour.name.compare(present, Qt::CaseInsensitive) == 0) bold = i;
  }
  if (bold) frmMenus::SetBold(bold);
  SysMenPopup_Show(-1, -1, false, 0);
}

// Works on a single file, unlike the colour menu. The genre is the text of the tag's TCON frame up
// to its first zero.
void SysMenPopup_SelectGenre(const QString& file) {
  const std::shared_ptr<CID3v2Tag> tag = tagForMenu(file);
  if (!tag) return;
  const QString present = frameValue(tag->getFrameText("TCON"));
  frmMenus::ClearList();
  int bold = 0;
  for (size_t i = 1; i < genreColors.size(); ++i) {
    const CSkinColor& genre = genreColors[i];
    frmMenus::AddItem(genre.name, kSelectGenre, file);
    frmMenus::setItemColor(frmMenus::NumberOfItems(), static_cast<int>(dc::getColorMix(genre.col, 0, 0.5f)));
    if (!bold && !present.isEmpty() && genre.name.compare(present, Qt::CaseInsensitive) == 0)
      bold = frmMenus::NumberOfItems();
  }
  // A genre the list doesn't know is added at the end, in bold and without a colour, so the
  // present value can still be seen. With three listed genres and a tag saying "Dub", it becomes
  // item 4.
  if (!present.isEmpty() && !bold) {
    frmMenus::AddItem(present, kSelectGenre, file);
    bold = frmMenus::NumberOfItems();
  }
  if (bold) frmMenus::SetBold(bold);
  SysMenPopup_Show(-1, -1, false, 0);
}

// The extra text is the joined file list built by SysMenPopup_SelectColor. The caption "Remove
// Color" is turned into an empty name; any other caption is passed on as the colour's name.
void selectColorClick(const MenuChoice& c) {
  setSongColor(c.extra, c.caption == u"Remove Color" ? QString() : c.caption);
}

// Same scheme for the one file of the genre menu, with "Remove Genre" passed on as an empty genre.
// The caption is used as it stands, so a genre chosen from the list is written in the list's
// spelling.
void selectGenreClick(const MenuChoice& c) {
  setSongGenre(c.extra, c.caption == u"Remove Genre" ? QString() : c.caption);
}

}  // namespace turnova
