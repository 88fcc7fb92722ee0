// The browser's list events: popup menus and their files, column header clicks, row clicks on
// the folder, file, playlist and controller lists, and Delete on rows.
//
// Popup rows keep their text, value word, specifier and player in columns of their own; a
// specifier that joins several fields escapes them, so no name can move where it is split.
//
// Threads: the window thread.
#include <algorithm>
#include <filesystem>

#include "frontend/application.h"
#include "frontend/controller_devices.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "skin/skin.h"
#include "skin/skin_list_box.h"
#include "skin/skin_object.h"
#include "skin/skin_window.h"
#include "skin/xml_escape.h"
#include "utils/files.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {

namespace {

// Turns clicks and deletions on the browser's lists into popup menus, sorting, folder changes,
// deck loads and playlist edits. Each event is dispatched on the list object's valueId and acts on
// the tab given by the object's player. Popup builders collect Row values, appendRows turns them
// into list items, and the window is shown last because it is sized from the finished content. The
// tabs, the keyboard list and the device being learned are shared through owner, so most paths do
// nothing without it.
constexpr unsigned kHeaderColour = 0xc0c0c0;  // light grey group headers
constexpr unsigned kGreyedColour = 0x808080;

// One popup row before it becomes a list item. A colour of 0 means "leave the item's own colour",
// so black cannot be asked for here.
struct Row {
  std::string text, value, specifier;
  unsigned colour = 0;
};

// A missing object or a player outside 0 to 3 falls back to tab 0, so the result can index the
// four-element tab arrays directly.
int tabOf(const SkinObject* object) {
  const int player = object ? object->player : 0;
  return player >= 0 && player < 4 ? player : 0;
}

// The column order is fixed: text, value word, specifier, player. Each item gets the same player
// text.
void appendRows(SkinListBox* list, const std::vector<Row>& rows, int player) {
  const std::string who = intToString(player);
  for (const Row& row : rows)
    if (SkinListItem* item = list->addItem({row.text, row.value, row.specifier, who}); item && row.colour)
      item->textColor = row.colour;
}

// One trailing slash is dropped first, so "/a/b/" gives "b" rather than an empty name; "/" alone
// gives an empty text.
std::string fileNameOf(const std::string& path) {
  std::string_view view = path;
  if (!view.empty() && view.back() == '/') view.remove_suffix(1);
  const size_t slash = view.rfind('/');
  return std::string(slash == std::string_view::npos ? view : view.substr(slash + 1));
}

// The files of a folder, sorted; none when it cannot be read.
std::vector<std::string> folderFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // The error-code overloads keep this loop from throwing on filesystem errors. An error from
  // is_regular_file skips that entry without ending the walk, because increment overwrites it
  // before the condition is tested; an error from increment ends the walk and keeps the names
  // found so far.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file(error)) names.push_back(it->path().filename().string());
  // Plain byte order, so upper-case names come before lower-case ones.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Example: "50%|a:=b" becomes "50%25%7Ca%3A%3Db", while "a:b" stays as it is. The result holds
// neither ":-:" nor ":=", so the first of each in a joined specifier is the real separator.
std::string TurnovaSkinInterface::escapePopupField(const std::string& text) {
  // "%" first; a ":" that would begin ":-:" or ":=" and every "|" and "=" are taken out of the
  // separators' way. Names without these read the same.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // '\0' marks the end of the text; a colon there is escaped too, since a separator may follow
    // it directly.
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '%') out += "%25";
    else if (c == '|') out += "%7C";
    else if (c == '=') out += "%3D";
    else if (c == ':' && (next == '-' || next == '=' || next == '\0')) out += "%3A";
    else out += c;
  }
  return out;
}

// Undoes escapePopupField in one pass, so "%2525" gives "%25" and is not decoded twice. Just the
// four upper-case codes are known; another "%" sequence, or a "%" with fewer than two characters
// after it, is copied unchanged.
std::string TurnovaSkinInterface::unescapePopupField(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const std::string code = text.substr(i + 1, 2);
      const char* decoded = code == "25" ? "%" : code == "7C" ? "|" : code == "3D" ? "=" : code == "3A" ? ":" : nullptr;
      if (decoded) {
        out += decoded;
        // Together with the loop's own step this passes the three characters of the code.
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Resolves a bare menu name to a .lst file before the base class shows it. The skin's folder is
// tried before the application's support folder, so a skin can replace a menu; when neither has
// the file, the name goes on unchanged.
SkinListBox* TurnovaSkinInterface::showPopupMenu(SkinWindow* window, int playerIndex, const std::string& menu,
                                                 int player, const std::string& text, float x, float y, int unused,
                                                 bool show) {
  std::string file = menu;
  const std::string name = menu + ".lst";
  const std::string appFolder = owner && !owner->applicationFolder.empty() ? owner->applicationFolder : applicationFolder;
  if (menu.empty() || menu.find('/') != std::string::npos) {
    // a path or nothing: the base's
  } else if (skin && fileOrFolderExists(joinPath(skin->folder, name))) {
    file = joinPath(skin->folder, name);
  } else if (!appFolder.empty() && fileOrFolderExists(joinPath(joinPath(appFolder, "support"), name))) {
    file = joinPath(joinPath(appFolder, "support"), name);
  }
  return SkinInterface::showPopupMenu(window, playerIndex, file, player, text, x, y, unused, show);
}

// Button 1 sorts the list by the clicked column; button 2 opens a menu that moves, shows or hides
// columns. The list must belong to the tab: without its list box nothing happens.
void TurnovaSkinInterface::clickListColumn(SkinObject* object, int column, int button) {
  if (!object || !owner || (object->valueId != kValueFiles && object->valueId != kValuePlaylist)) return;
  const bool fileList = object->valueId == kValueFiles;
  const int tabIndex = tabOf(object);
  BrowserTab& tab = owner->browserTab(tabIndex);
  SkinListBox* list = fileList ? tab.fileList : tab.playlistList;
  if (!list) return;
  // Gives the reference something to bind to when there is no application; the header text then
  // serves as the sort key and the column menu stays empty.
  const std::vector<PlaylistColumn> none;
  const std::vector<PlaylistColumn>& columns = owner->application ? owner->application->columns.columns : none;
  if (button == 1) {
    TagCacheDirectory* listing = fileList ? tab.fileListing : tab.playlistListing;
    if (!listing) return;
    const std::string header = list->getColumnName(column);
    // The header shows a column's name, but sorting goes by its id. A header that matches no
    // column is used as the key itself.
    std::string key = header;
    for (const PlaylistColumn& c : columns)
      if (c.name == header) {
        key = c.id;
        break;
      }
    tab.sortOrder = key;
    if (owner->application) owner->application->settings.tabs[tabIndex].sortOrder = key;
    // The listing is put in order before the rows are asked for again, so the refill can follow
    // the new order.
    listing->sort(key, true);
    fileList ? owner->refreshFileList(tabIndex) : owner->fillPlaylistList(tabIndex);
    return;
  }
  if (button != 2) return;
  SkinListBox* popup = popupListBox();
  if (!popup) return;
  popup->clear();
  auto shown = [&](const PlaylistColumn& c) {
    return fileList ? c.visibleInFileList[tabIndex] : c.visibleInPlaylistList[tabIndex];
  };
  // The clicked column among the loaded ones, hidden ones counted.
  const PlaylistColumn* clicked = nullptr;
  // column counts loaded columns from 0. With FileName loaded, Title not loaded and Artist loaded,
  // column 1 is Artist. If the match is hidden in this tab, clicked stays null and no move rows
  // are offered.
  int loaded = 0;
  for (const PlaylistColumn& c : columns)
    if (c.load && loaded++ == column) {
      if (shown(c)) clicked = &c;
      break;
    }
  // Moves and toggles share one value word; the specifier tells them apart, being "Move Left: " or
  // "Move Right: " with the name for a move and the bare name for a toggle.
  const std::string value = fileList ? "ToggleBrowserColumn" : "TogglePlaylistColumn";
  std::vector<Row> rows;
  // Columns 0 and 1 get no Move Left row, so this row cannot push the first column out of its
  // place.
  if (clicked && column > 1) rows.push_back({"Move Left: " + clicked->name, value, "Move Left: " + clicked->name});
  if (clicked && column < static_cast<int>(list->columns.size()))
    rows.push_back({"Move Right: " + clicked->name, value, "Move Right: " + clicked->name});
  // Columns that are not loaded are listed too; those hidden in this tab are greyed.
  for (const PlaylistColumn& c : columns) rows.push_back({c.name, value, c.name, shown(c) ? 0u : kGreyedColour});
  appendRows(popup, rows, tabIndex);
  showPopupWindow(object->window, tabIndex, list->lastMouseX, list->lastMouseY, popup->getContentWidth(),
                  popup->getContentHeight(), true);
}

// Acts on the first chosen row; the whole selection is passed on just to the file popup and to the
// base class. List kinds not handled here go to the base class.
void TurnovaSkinInterface::selectFromPopupList(SkinObject* listObject, const std::vector<SkinListItem*>& chosen,
                                               int button, int clickX) {
  if (!listObject || chosen.empty() || !chosen.front()) return;
  SkinListItem* row = chosen.front();
  const int tabIndex = tabOf(listObject);
  switch (listObject->valueId) {
    case kValuePlaylist:
    case kValueFiles: {
      if (!owner) return;
      // Set for whatever button was used, so the keyboard follows the last list clicked.
      owner->keyboardList = row->list;
      const std::string file = row->findColumnText("FileName");
      if (button == 2) {
        showFilePopup(listObject, row, chosen, tabIndex);
      } else if (button == 4 && !file.empty()) {
        // A double click in a playlist loads the file whatever the setting says. In a file list 0
        // loads it, 1 adds it to a playlist, and other values do nothing.
        const int action = owner->application ? owner->application->settings.plFileDoubleClickAction : 0;
        if (listObject->valueId == kValuePlaylist || action == 0) doubleClickLoad(file);
        else if (action == 1) doubleClickAdd(file, tabIndex);
      }
      return;
    }
    case kValueFolders:
    case kValueFoldersAndCases: {
      if (!owner) return;
      // The tab's folder tree takes the keyboard when there is one, even if the click came from
      // another folder list.
      owner->keyboardList = owner->browserTab(tabIndex).folderTree ? owner->browserTab(tabIndex).folderTree : row->list;
      const std::string path = row->findColumnText("Path");
      if (button == 1) {
        const bool openCloseMode = owner->folderOpenCloseMode;
        TagCache* cache = owner->application ? owner->application->tagCache.get() : nullptr;
        // The strip left of the folder's name opens and closes it: at indent 3 it reaches to x =
        // 25, so a click at 24 toggles and one at 25 changes folder. A click in the strip does not
        // change folder even when the cache has no such folder.
        if (openCloseMode && cache && clickX < row->indent * 5 + 10) {
          if (TagCacheDirectory* folder = cache->getFolder(path, true, false, false, 2)) {
            folder->setOpen(!folder->isOpen());
            owner->fillFolderTree(tabIndex);
          }
        } else if (!path.empty()) {
          owner->changeFolder(tabIndex, path);
        }
      } else if (button == 2 && !path.empty()) {
        showFolderPopup(listObject, row, path, tabIndex);
      }
      return;
    }
    case fe::kMididevices:
      // Button 1 chooses the mapping; the other buttons choose the player offset.
      button == 1 ? showMappingPopup(listObject, row) : showPlayerOffsetPopup(listObject, row);
      return;
    case fe::kHidobjects:
      // The row's userValue holds the object's address. showMappingPopup sets learningObject back
      // to null when a device is chosen.
      if (owner) owner->learningObject = reinterpret_cast<HIDObject*>(row->userValue);
      return;
    default: SkinInterface::selectFromPopupList(listObject, chosen, button, clickX);
  }
}

void TurnovaSkinInterface::openRowPopup(SkinObject* listObject, SkinListItem* row, SkinListBox* popup, int player) {
  // Below the clicked row, at the pointer's x.
  SkinListBox* list = row ? row->list : nullptr;
  float x = list ? list->lastMouseX : 0, y = list ? list->lastMouseY : 0;
  // With the list's top at 100, the row 40 below it and 20 high, the popup opens at y = 160.
  // Without a row or its list both coordinates stay 0.
  if (list && row) y = list->rect.top + list->getItemTop(row) + static_cast<float>(row->bottom - row->top);
  showPopupWindow(listObject->window, player, x, y, popup->getContentWidth(), popup->getContentHeight(), true);
}

// Needs owner and a non-empty path, which selectFromPopupList checks. The menu file is loaded with
// show off, so the rows that depend on the folder can be added before openRowPopup measures and
// shows it.
void TurnovaSkinInterface::showFolderPopup(SkinObject* listObject, SkinListItem* row, const std::string& path,
                                           int tabIndex) {
  SkinListBox* popup = showPopupMenu(listObject->window, tabIndex, "folder_rightclick", tabIndex, path, 0, 0, 0, false);
  if (!popup) return;
  const std::string autoplay = owner->autoplayFolder;
  const std::string slideShowFolder = owner->slideShowFolder;
  std::vector<Row> rows;
  // Setting and unsetting use the same value word; an empty specifier is what unsets. The slide
  // show rows below work the same way.
  if (!autoplay.empty() && equalsNoCase(path, autoplay)) rows.push_back({"Unset Autoplay Folder", "Autoplay_Folder", ""});
  else rows.push_back({"Set Autoplay Folder", "Autoplay_Folder", path});
  if (!slideShowFolder.empty() && equalsNoCase(path, slideShowFolder))
    rows.push_back({"Unset Picture Slide Show", "PictureSlideShow_Folder", ""});
  else rows.push_back({"Set Picture Slide Show", "PictureSlideShow_Folder", path});
  const std::string playlists = owner->playlistsFolderPath();
  // The slash is added for the comparison so that the playlists folder itself, given without one,
  // still matches a prefix that ends in a slash.
  if (!playlists.empty() && hasPrefixNoCase(path + (path.back() == '/' ? "" : "/"), playlists)) {
    const std::string folder = path.back() == '/' ? path : path + "/";
    rows.push_back({"Create new playlist...", "CreateCase", "br:" + folder});
    rows.push_back({"Create new smart playlist...", "CreateCase", "br:" + folder + ".spl"});
    const std::string name = fileNameOf(path);
    // Edit and Delete rows are for playlist files; a plain subfolder gets just the two create
    // rows.
    if (hasSuffixNoCase(path, ".m3u")) {
      rows.push_back({"Delete " + name + "...", "DeleteFile", path});
    } else if (hasSuffixNoCase(path, ".spl")) {
      rows.push_back({"Edit " + name + "...", "OpenTagEditor", path});
      rows.push_back({"Delete " + name + "...", "DeleteFile", path});
    }
  }
  const std::vector<std::string>& favourites = owner->favoriteFolders;
  const bool favourite = std::any_of(favourites.begin(), favourites.end(),
                                     [&](const std::string& f) { return equalsNoCase(f, path); });
  rows.push_back({favourite ? "Remove from favorites" : "Add to favorites",
                  favourite ? "RemoveFavouriteFolder" : "AddFavouriteFolder", path});
  appendRows(popup, rows, tabIndex);
  openRowPopup(listObject, row, popup, tabIndex);
}

// Builds the menu for a file row; owner must be set. Names beginning with vidnest: or medianet:
// start from an emptied popup, other files from the file_rightclick menu with extra rows added.
void TurnovaSkinInterface::showFilePopup(SkinObject* listObject, SkinListItem* row,
                                         const std::vector<SkinListItem*>& chosen, int tabIndex) {
  const std::string file = row->findColumnText("FileName");
  const bool fileList = listObject->valueId == kValueFiles;
  SkinListBox* popup = nullptr;
  std::vector<Row> rows;
  const bool vidnest = hasPrefixNoCase(file, "vidnest:");
  if (vidnest || hasPrefixNoCase(file, "medianet:")) {
    popup = popupListBox();
    if (!popup) return;
    popup->clear();
    // "vidnest:abc:123" previews with "123" and buys with "vidnest:abc". With fewer than three
    // pieces there is no preview row. A medianet name is passed on whole.
    const std::vector<std::string> pieces = split(file, ":");
    if (vidnest && pieces.size() > 2)
      rows.push_back({"Preview...", "OpenURL", videoPreviewAddress + "/searchvid.zorb?vidid=" + pieces[2]});
    rows.push_back({"Buy Song...", "DownloadSong", vidnest ? "vidnest:" + (pieces.size() > 1 ? pieces[1] : "") : file});
    appendRows(popup, rows, tabIndex);
  } else {
    popup = showPopupMenu(listObject->window, tabIndex, "file_rightclick", tabIndex, file, 0, 0, 0, false);
    if (!popup) return;
    const BrowserTab& tab = owner->browserTab(tabIndex);
    // A singer belongs to a playlist entry, so a file list offers this row just while it shows an
    // .m3u. The specifier says which list was meant: "br" for the file list, "pl" for the
    // playlist.
    if (owner->karaokeMode && (!fileList || hasSuffixNoCase(tab.currentFolder, ".m3u")))
      rows.push_back({"Change Singer...", "SetSinger", fileList ? "br" : "pl"});
    // The clicked row decides whether ripping is offered; the selected rows then all go into one
    // task, without a check of their own extensions.
    if (hasSuffixNoCase(file, ".cda")) {
      // Conversion task text: each name escaped, so none can close its element.
      std::string sources;
      for (SkinListItem* selected : chosen)
        if (selected) sources += "<src>" + xmlEscape(selected->findColumnText("FileName")) + "</src>";
      rows.push_back({"Rip selected tracks...", "ConvertTrack", sources});
    }
    appendRows(popup, rows, tabIndex);
    if (fileList) {
      appendRows(popup, {{"Add to playlist", "Keyboard", "pl_playlist_add"}}, tabIndex);
      // addItem put the row last; moving it to 0 places it above the rows of the menu file.
      popup->moveItem(popup->item(popup->itemCount() - 1), 0);
    }
  }
  openRowPopup(listObject, row, popup, tabIndex);
}

void TurnovaSkinInterface::doubleClickLoad(const std::string& file) {
  // Into the first deck that is not playing; with both playing, into the one faded out.
  const int candidates = owner->karaokeMode ? 1 : 2;
  TurnovaPlayer* target = nullptr;
  for (int d = 0; d < candidates && !target; ++d)
    if (owner->players[d] && !(owner->players[d]->getEngineParameter(0) > 0.5)) target = owner->players[d];
  for (int d = 0; d < candidates && !target; ++d)
    if (owner->players[d] && owner->players[d]->volume == 0) target = owner->players[d];
  if (!target) target = owner->players[0];
  if (target) target->loadTrack(file, false, false);
}

void TurnovaSkinInterface::doubleClickAdd(const std::string& file, int tabIndex) {
  TagCache* cache = owner->application ? owner->application->tagCache.get() : nullptr;
  if (!cache) return;
  // The playlist of tab 0 is the first choice whichever tab was clicked, then the autoplay folder,
  // then waitlist.m3u in the playlists folder.
  std::string target = owner->browserTabs[0].currentPlaylist;
  if (target.empty()) target = owner->autoplayFolder;
  if (target.empty()) target = owner->playlistsFolderPath() + "waitlist.m3u";
  TagCacheDirectory* listing = cache->getFolder(target, false, true, false, 1);
  // Nothing is added when the target is the very listing the clicked tab shows, which would copy a
  // row into its own list.
  if (!listing || listing == owner->browserTab(tabIndex).fileListing) return;
  if (!listing->addFile(file, true, true)) return;
  if (owner->karaokeMode) {
    const std::string specifier = Turnova::singerSpecifier(target, file);
    executeActionByName(fe::kSetsinger, specifier, tabIndex, 0, 1);
    executeActionByName(fe::kSetsinger, specifier, tabIndex, 1, 1);
  }
  // Relies on addFile having put the file at the end: with five tags afterwards the new one is at
  // index 4.
  const int last = listing->getNbTags() - 1;
  const std::shared_ptr<CID3v2Tag> tag = listing->getTag(last);
  const std::optional<PlaylistEntry> entry = listing->getEntry(last);
  // Each tab that shows this listing gets the one new row instead of a full refill. Listings are
  // compared by address. The new row is selected and scrolled to in playlists, not in file lists.
  for (BrowserTab& tab : owner->browserTabs) {
    if (tab.fileListing == listing && tab.fileList)
      owner->setListItemColumns(entry ? &*entry : nullptr, tab.fileList, tag, true);
    if (tab.playlistListing == listing && tab.playlistList)
      if (SkinListItem* added = owner->setListItemColumns(entry ? &*entry : nullptr, tab.playlistList, tag, false)) {
        tab.playlistList->selectItem(added, false);
        tab.playlistList->ensureVisible(added);
      }
  }
}

// Makes the clicked controller the one being learned, then lists the mapping files it can use. Row
// columns 0, 1 and 3 supply the device, the current mapping's description and the number.
void TurnovaSkinInterface::showMappingPopup(SkinObject* listObject, SkinListItem* row) {
  SkinListBox* popup = popupListBox();
  if (!popup || !owner) return;
  popup->clear();
  const std::string device = row->getText(0), description = row->getText(1), number = row->getText(3);
  if (owner->application) {
    ControllerConfig* entry = nullptr;
    ControllerDevice* connected = nullptr;
    owner->application->findControllerConfig(device, number, &entry, &connected);
    // A known but disconnected device leaves this null, as does one that is not found.
    owner->learningDevice = connected && connected->isConnected() ? connected->description() : nullptr;
  }
  owner->learningObject = nullptr;
  owner->fillHidObjectList();  // the object list shows the chosen device's controls
  // Device "Pad:" with number "2" gives "MidiConfig:Pad%3A:-:2:="; the mapping's file name
  // follows.
  const std::string prefix = "MidiConfig:" + escapePopupField(device) + ":-:" + escapePopupField(number) + ":=";
  std::vector<Row> rows;
  rows.push_back({"- Modify Mapping -", "", "", kHeaderColour});
  if (!description.empty()) rows.push_back({"Edit " + description + "...", "Option", "MidiConfigEdit:" + description});
  rows.push_back({"- Mappings -", "", "", kHeaderColour});
  rows.push_back({"None", "Option", prefix + "None"});
  int current = -1;
  bool userMappings = false;
  // The user's folder has to be added first: it sets userMappings, which decides whether the
  // native files need a heading of their own. Without user files they follow directly under "-
  // Mappings -".
  auto addMappings = [&](const std::string& folder, bool userFolder) {
    const std::vector<std::string> files = folderFiles(folder);
    if (userFolder && !files.empty()) {
      userMappings = true;
      rows.push_back({"- User Mappings -", "", "", kHeaderColour});
    }
    if (!userFolder && userMappings) rows.push_back({"- Native Mappings -", "", "", kHeaderColour});
    for (const std::string& file : files) {
      // The size before the push is the index the row will have, which holds because the popup was
      // cleared and rows are appended in order. The first match is kept, so a user's file wins
      // over a native one of the same name.
      if (current < 0 && equalsNoCase(file, description)) current = static_cast<int>(rows.size());
      rows.push_back({file, "Option", prefix + escapePopupField(file)});
    }
  };
  if (owner->application) {
    addMappings(joinPath(owner->application->dataFolder, "devices"), true);
    addMappings(joinPath(owner->application->applicationFolder, "devices"), false);
  }
  appendRows(popup, rows, 0);
  if (current >= 0) popup->setCurrentIndex(current);
  SkinListBox* list = row->list;
  showPopupWindow(listObject->window, 0, list ? list->lastMouseX : 0, list ? list->lastMouseY : 0,
                  popup->getContentWidth(), popup->getContentHeight(), true);
}

void TurnovaSkinInterface::showPlayerOffsetPopup(SkinObject* listObject, SkinListItem* row) {
  SkinListBox* popup = popupListBox();
  if (!popup || !owner || !owner->application) return;
  popup->clear();
  appendRows(popup, {{"- Player offset -", "", "", kGreyedColour}}, 0);
  const std::string device = row->getText(0), number = row->getText(3);
  ControllerConfig* entry = nullptr;
  ControllerDevice* connected = nullptr;
  // Without a stored configuration there is no offset to change, so the popup is not opened.
  if (!owner->application->findControllerConfig(device, number, &entry, &connected) || !entry) return;
  const std::string prefix =
      "MidiConfigPlayerOffset:" + escapePopupField(device) + ":-:" + escapePopupField(number) + ":=";
  for (int offset = 0; offset < 4; ++offset) {
    appendRows(popup, {{"+" + intToString(offset), "Option", prefix + intToString(offset)}}, 0);
    // The row just added is the last one; the heading takes index 0, so offset 2 is at index 3.
    if (offset == entry->playerOffset) popup->setCurrentIndex(popup->itemCount() - 1);
  }
  SkinListBox* list = row->list;
  showPopupWindow(listObject->window, 0, list ? list->lastMouseX : 0, list ? list->lastMouseY : 0,
                  popup->getContentWidth(), popup->getContentHeight(), true);
}

// Removes the entry behind a row from its playlist and tells the caller through keep whether the
// row should stay. keep is false from the start, so the early returns leave it false as well. The
// item must still be in its list, as its position is looked up there.
void TurnovaSkinInterface::removeListItem(SkinObject* object, SkinListItem* item, bool& keep) {
  keep = false;
  if (!object || !item || !owner) return;
  const int tabIndex = tabOf(object);
  BrowserTab& tab = owner->browserTab(tabIndex);
  auto removeFrom = [&](TagCacheDirectory* listing) {
    // The position goes along with the name because a playlist may hold the same file more than
    // once.
    const int index = static_cast<int>(std::find_if(item->list->items.begin(), item->list->items.end(),
                                                    [&](const auto& r) { return r.get() == item; }) -
                                       item->list->items.begin());
    listing->removeEntry(item->findColumnText("FileName"), index);
  };
  switch (object->valueId) {
    case kValuePlaylist: {
      TagCacheDirectory* listing = tab.playlistListing;
      if (!listing) return;
      removeFrom(listing);
      for (int t = 0; t < 4; ++t) {
        BrowserTab& other = owner->browserTabs[t];
        // The clicked list is left out since keep is false for its row; other tabs showing the
        // same listing are refilled. The file list in the next line is a separate list, so there
        // the clicked tab is included.
        if (t != tabIndex && other.playlistListing == listing && other.playlistList) owner->fillPlaylistList(t);
        if (other.fileListing == listing) owner->refreshFileList(t);
      }
      return;
    }
    case kValueFolders:
    case kValueFoldersAndCases: keep = true; return;
    case kValueFiles: {
      if (!hasSuffixNoCase(tab.currentFolder, ".m3u")) {
        keep = true;  // files on disk are not deleted here
        return;
      }
      TagCacheDirectory* listing = tab.fileListing;
      if (!listing) return;
      removeFrom(listing);
      for (int t = 0; t < 4; ++t) {
        BrowserTab& other = owner->browserTabs[t];
        // The reverse of the playlist case: the clicked tab's playlist is refilled too, and its
        // file list is the one left out.
        if (other.playlistListing == listing && other.playlistList) owner->fillPlaylistList(t);
        if (t != tabIndex && other.fileListing == listing) owner->refreshFileList(t);
      }
      return;
    }
    default: return;
  }
}

}  // namespace deckcore
