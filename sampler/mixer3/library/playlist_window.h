#pragma once
// The playlist window's operations the rest of the program calls: the window itself
// (playlist_form.h), its layout from the skin or its built-in one per mode (playlist_layout.cpp),
// and the library browser's operations. User-interface thread only.
#include <QString>
#include <QSize>
#include <QStringList>

#include <memory>
#include <vector>

#include "controls/custom_list_box.h"
#include "skin/playlist_controls.h"

class QMimeData;
class QWidget;

namespace turnova {
class CID3v2Tag;
class CSkinObject;
class CSkinTab;
class CTagCacheDirectory;
class PlaylistForm;
struct CExtendedRect;
}

namespace turnova::frmPlaylist {

// The window's lists, styled by the skin (frmPlaylist::controls()): LB1 the playlist, LB2 the
// file list, LB3 the folder tree. LB1 and LB2 carry the track columns (below) from their
// first use.
CustomListBox& LB1();
CustomListBox& LB2();
CustomListBox& LB3();
// A track's row: its column texts (one per shown column of columnTable) and its colour (-1 none).
struct TrackRow {
  QStringList texts;
  int colour = -1;
};
inline QString CurrentPlaylist;     // the playlist shown in LB1
inline bool LoadingPlaylist = false;
// Not empty while the user has asked for another folder than the one being loaded; the tag
// cache's database loads stop waiting then.
inline QString NextDir;
// A local track whose file is not there (moved or deleted since it was listed); its row is drawn
// in kMissingTrackColour, with "Missing file" and its path for an artist and title it lacks.
bool isMissingTrack(const CID3v2Tag& tag);
inline constexpr int kMissingTrackColour = 150 << 16 | 150 << 8 | 255;  // light red, 0x00BBGGRR
// The row of a track from its tag.
TrackRow fillTagInfo(const std::shared_ptr<CID3v2Tag>& tag, int listNo, bool isLink, bool played, int order);
// Removes the file's rows from a list (1 the playlist, else the file list), matching the path
// exactly.
void removeTag(const QString& file, int listNo);
void removeTag(const QString& file, CustomListBox& list);
// The folder the automix plays from (empty: whatever the window shows) and the row of the song
// the list last played, from 1 (0 none). The auto-play list's folder object (null when it cannot
// be loaded); the 0-based position of a file in the list (-1 absent; an empty file is the playing
// deck's: deck 1's when paused, else deck 2's), moving prevPlayOrder on unless told not to; the
// file at a position (empty past the end). With no auto-play folder both come from the rows of
// the list the window shows (next_song.cpp).
inline QString autoPlayFolder;
inline int prevPlayOrder = 0;
std::shared_ptr<CTagCacheDirectory> getAutoPlayFolder();
int GetPlayOrder(const QString& file, int dontChangePrevOrder);
QString GetSong(int n);
// The column table (playlist_columns.cpp). Records 0 and 1 are always FileName and Icon; every
// shown record is a column of LB1 and LB2, numbered in table order from 0. Types: 0 normal,
// 1 time, 2 percent, 3 value, 6 integer.
struct ListColumn {
  QString frameId;  // a tag frame (TIT2) or a word the rows fill themselves (FileName, Icon, ...)
  QString caption;  // header name, and the name of its "%[caption]" placeholder
  std::int32_t type = 0;
  bool shown = false;
  bool inBrowser = false;   // part of the file list's column-mode print string
  bool inPlaylist = false;  // part of the playlist's column-mode print string
};
inline std::vector<ListColumn> columnTable;
inline int columnCount = 2;
inline QString playlistColumnPrint, browserColumnPrint;
int columnTypeFromWord(const QString& word);  // trimmed, any case; unknown words are normal
QString columnTypeWord(int type);
// Reads playlistcolumns3.cfg (the user's, else the program folder's, else the built-in set with a
// warning) and sets up LB1's and LB2's columns; writes the table back after a header menu
// changed it in place, and refills the lists for it.
void initColumnHeaders();
void storePlaylistColumns();
// The window's load at start-up: the column file, the lists' set-up and, with no sort column
// yet, the playlist sorted by Artist.
void loadWindow();
// The built-in set, without reading any file, for lists used before the window loads.
void ensureColumnTable();
// The table's columns on a list (the typing search goes to the last TPE1 column).
void applyColumns(CustomListBox& list);
void applyColumnsToLists();
// Font-size keys of the three lists (Ctrl with "=" or "-").
void checkFontSizeKeys(int keyCode, int shift);
// The sum of the listed tracks' lengths in seconds (the file list's total).
inline double totalListSeconds = 0;
// The 1-based deck whose output the preview player uses, 0 none; stopping the preview.
inline int previewPlayerUsingDeck = 0;
void previewTrackStop();
// Shows the rows of the file bold in whichever list is visible.
void showLoadedRow(const QString& file);

bool Visible();
// Builds the tag cache of a folder tree in the background (with a log line per file when debug).
void buildTagCacheRecursive(const QString& folder, bool debug);
// The list with the focus moves its view one line (up when lines > 0).
void scrollActiveList(int lines);
// Loading (track_loading.cpp). A list choice of 0 is the playlist LB1, any other the file list
// LB2, and -1 (decks only) the list with the focus. A given file is loaded instead of the
// list's first selected row; a deck outside 0-3 means the first free deck. Replacing a playing
// deck asks first unless settings.disableLoadWarning.
void loadSongFromPlaylist(int listChoice, int deck);
void loadSongFromPlaylist(int listChoice, const QString& file, int deck);
// The list's first selected row into a sample slot.
void loadSampleFromPlaylist(int listChoice, int slot);
// A deck's track, with its pitch, loop, play state and position, into a slot; another slot's
// sample with its speed and parameters.
void loadSampleFromDeck(int slot, int sourceDeck);
void loadSampleFromSampler(int slot, int sourceSlot);
// Imports a Zorb Amber 5.2 group file as record cases in its sub-folder of the playlists folder
// and writes them; the number of record cases read. All the groups of the older program's
// folder, with the count told; the start-up's offer of that import (record_case_import.cpp).
int importZorbAmberRecordCase_Single(const QString& file);
void importZorbAmberRecordCase();
void offerZorbAmberImport();
// Loads the source deck's track into the deck with its position, pitch, loop and play state
// (nothing for a source below 0 or the deck itself); loads a sampler slot's track with the
// slot's pitch, BPM and loop.
void loadSongFromDeck(int sourceDeck, int deck);
void loadSongFromSampler(int slot, int deck);
// Record cases (record_cases.cpp). Asks for a name and makes a new empty record case in a
// sub-folder of the playlists folder (empty: the folder itself), or a new smart list opened in
// its editor; origin 3 keeps the playlist's rows and shows the case in the file list. Appends a
// folder's tracks (with its sub-folders when recursive) to the shown playlist.
void playlistsCreateNew(const QString& subFolder = {}, int origin = -1);
void playlistsCreateNewSmartList(const QString& subFolder = {}, int origin = -1);
void addDirectory(const QString& directory, bool recursive);
// The automix state as the check box shows it; the check box and the skin buttons brought up
// to date with their values. AutoAdvance ticked or unticked by the user.
inline bool Check2 = false;
void updateButtonStatus();
void autoAdvanceClicked(bool ticked);
// The back colours (0x00BBGGRR) of the window's search boxes, the last one first in line for
// the tag cache's progress colour.
inline std::vector<int> searchBoxBackColours;
// Row animations of the three list boxes LB1, LB2 and LB3 (every frame, from the main loop).
void UpdateAnimation();
// Held scrolling (held_scrolling.cpp): a press of "pl_active_scrollup" or "pl_active_scrolldown"
// steps the active list's selection at once, then every 75 ms (divided by a multiplier above 0)
// from 190 ms on, until the release; handleScrolling makes the steps due, once a frame.
inline double scrollSpeed = 0.0;  // ms between steps; 0 none
void handleScroll(const QString& word, bool release, float multiplier);
void handleScrolling();
// The wheel scrolls the active list while one of the window's lists has the focus: one filter
// on the application, installed once however often the lists get the focus. playlistWheel
// takes one event's angleDelta; whole notches move the view a line (two above 40 rows).
void hookPlaylistWheel();
void unhookPlaylistWheel();
bool playlistWheelHooked();
inline int wheelFilterInstalls = 0;
void playlistWheel(int angleDelta);
// The list the browse-both commands step: 2 the file list, anything else the folder tree.
inline int ActiveBrowseBox = 0;
void ChangeDirectory(const QString& path, int mode);
void playlistsOpen(const QString& path, int a, int b);
// The record-case menu of a folder of playlists (its path ends in a separator): the current
// playlist when it lies elsewhere, the folder's sub-folders, cases and smart lists, and the two
// create items; shown at the Case button.
void popupPlaylists(const QString& folder);

// The window's layout and state that the settings file keeps. Left, Top, Width and Height
// are in twips. Until the window exists they are plain values, and the favourite folders
// are kept as the text they were given.
inline float Left = 0.0f;
inline float Top = 0.0f;
inline float Width = 0.0f;
inline float Height = 0.0f;
inline float playListDivider = 0.0f;
inline int SortHeader = 0;  // the file list's sort column
inline QString CurrentPath;
inline QString PreviousPath;
// Column mode or single-line mode on LB1 and LB2, and picture mode of LB3 and LB2, as the
// settings say.
void setColumnMode();
void updateGraphicMode();
// The favourite folders as <FAVOURITEFOLDER> elements.
QString getFavouriteDirectoriesXML();
void setFavoriteDirectoriesFromXML(const QString& xml);
// The window re-applies its list mode; shows and hides its controls for the skin and lays them
// out; says whether its folder list (LB3) shows; refills the folder list for a path.
void updateMode();
void hideUnusedControls();
// True when the skin lays the window out (then the controls are placed).
bool moveControls();
bool folderListVisible();

// The list that last had the focus (null before any) and its number, 1 to 3 (0 none).
inline CustomListBox* ActiveListBox = nullptr;
inline int ActiveListBoxNb = 0;
// The list the controllers browse, by ActiveListBoxNb (null none).
inline CustomListBox* activeListBox() {
  switch (ActiveListBoxNb) {
    case 1: return &LB1();
    case 2: return &LB2();
    case 3: return &LB3();
    default: return nullptr;
  }
}
// The window's screen in pixels; a test may give one instead.
inline QSize injectedScreen;
QSize screenSize(const QWidget* window);
// Keeps playListDivider within 0.1 .. 0.9 (0 is 0.5).
void keepDividerSound();
// The built-in layout of the current mode in a client area sw x sh.
void layOutBuiltIn(PlaylistWindowControls& w, int sw, int sh);
// Placing one skin object's control; the control standing for an object (null none) and its
// rectangle (all 0 for none).
void moveControl(CSkinObject& obj, const CSkinTab& tab, int tabNumber, int objectNumber);
QWidget* getControlForObject(int valueId, const QString& specifier, const CSkinObject* obj);
struct ControlRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};
ControlRect getControlRect(const QWidget* control);
// Whether a point of the client area lies strictly inside a skin position.
bool InSquare2(int x, int y, const CExtendedRect& position);
// Whether a key pressed on the window goes on to the key bindings (shift: 1 Shift, 2 Ctrl, 4 Alt).
bool isGlobalKey(int keyCode, int shift);
// The lists' set-up at load: names, colours and the folder tree's columns, and the handlers of
// LB1's and LB2's events (list_events.cpp).
void setUpLists();
// Gives the playlist or the file list back its own text under "Empty": a search that found
// nothing says so only while its result is shown.
void restoreListName(CustomListBox& list);
void connectListEvents();
// The events of the playlist (list 1) and the file list (list 2). A double click runs the skin's
// action for the list when it has one; else LB1 loads the row onto a free deck and LB2 appends
// its selected rows to the playlist. A right click on a header offers the column menu instead of
// sorting; a finished sort and the Delete key change the folder object behind the list too (the
// file list's only while it shows a record case).
void LB1_DoubleClick(int item);
void LB2_DoubleClick(int item);
void showColumnMenu(int listNo, int column);
void listSortCompleted(int listNo, int column);
void listItemDelete(int listNo, int item, bool& cancel);
void listKeyDown(int keyCode, int shift);
void listKeyUp(int listNo, int keyCode, int shift);
void listKeyPress(int listNo, int keyCode);
// Drops (list_drops.cpp). The selected rows of a list inserted into another from row newPlace
// on (-1: appended), the destination's folder object (may be null) kept in the same order; a drop
// of the program's own drag data at (x, y) pixels of a list (false: not the program's); files and
// folders from the file manager.
void dropSelectedItems(CustomListBox& source, CustomListBox& destination,
                       const std::shared_ptr<CTagCacheDirectory>& folder, int destinationNo, int newPlace);
bool listDataDrop(int listNo, const QMimeData& data, float x, float y);
void listFilesDrop(int listNo, const QStringList& files);
void connectListDrops();
// Whether the file list shows a record case or playlist ("\\playlists\..." in any case).
bool showsRecordCase();
// Saves the playlist through the save dialog.
void SavePlaylist();
void ChangeDirList(const QString& path, int mode);
// What the playlist window's command words reach: opening the folder tree's row, held scrolling
// of the active list (word, release, lines) or of both browse lists, the browse lists' select,
// and the preview player in the headphones (seconds forward or back).
void LB3_DoubleClick(int item);
// The folder tree's other events (folder_tree_events.cpp): rows of LB1 or LB2 dropped at (x, y)
// pixels (false: not the program's drag), files and folders from the file manager, the keys
// Backspace, F5, Escape and the folder search popup (key 192 while typing), and their wiring.
bool folderTreeDataDrop(const QMimeData& data, float x, float y);
void folderTreeFilesDrop(const QStringList& paths, float x, float y);
void folderTreeKeyPress(int keyCode);
void connectFolderTreeEvents();
void ScrollUpBrowseBoth(bool release);
void ScrollDownBrowseBoth(bool release);
void SelectBrowseBoth();
void previewTrackStart(const QString& file);
// Deletes a file the user chose: decks holding it unload, the file goes to the trash after a
// question, and it leaves the lists and the tag cache.
void PL_DeleteFile(const QString& file);
void previewTrackFF(int seconds);
void previewTrackREW(int seconds);

}  // namespace turnova::frmPlaylist

namespace turnova {
// The window's layout file playlist2.cfg (column widths, the skin's dividers) for the loaded
// skin, read at start and written at exit; a damaged file throws, and nothing of it applies.
void loadPlaylistConfig();
void savePlaylistConfig();
}  // namespace turnova

namespace turnova {
// Appends a tag as a row of a list (1 = the playlist); with store, also to the current playlist.
void AddMp3ByTag(const std::shared_ptr<CID3v2Tag>& tag, int list, bool noRedraw, bool store, int order);
// Appends count rows to a list (1 = the playlist) that are made only when the list first reads
// them (CustomListBox::AddUnmadeItems): tagOf(n) gives the n-th track's tag then (0 based), and
// its row is the one AddMp3ByTag would add, numbered from the rows before plus n + 1. Making a
// row later adds nothing to the listing's total time. Only a list without pictures takes them.
void AddMp3RowsOnDemand(int list, int count, std::function<std::shared_ptr<CID3v2Tag>(int n)> tagOf);
}

namespace turnova::frmSearch {
// Opens the search window with the text in its field (library/search_window.h).
void showWindow(const QString& text);
}

namespace turnova {
// The song-colour menu for the files (selection order).
void SysMenPopup_SelectColor(const QStringList& files);
}

namespace turnova::frmSmartPlaylist {
// The smart-list editor: loads a smart-list file (a new one when it does not exist) and shows.
void loadSPL(const QString& file);
void Show();
}
