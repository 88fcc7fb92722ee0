// The browser's folder actions: changing folder, the favourites and history popup, the drives,
// favourite folders, the file-type filter, drives arriving and leaving, and karaoke singers.
// The action's player is the browser tab.
//
// Threads: the window thread.
#include <algorithm>

#include "frontend/application.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "platform/system/drives.h"
#include "skin/skin_list_box.h"
#include "skin/skin_object.h"
#include "utils/files.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {

namespace {

// Colour of the two heading rows in the favourites popup.
constexpr unsigned kGrey = 0x808080;
const char* const kAllFiles = "All Files (*.*)|*.*";

// An empty path stays empty rather than turning into "/", so callers can still tell "no path" from
// the root.
std::string withSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// The last element of a path, without a trailing "/".
std::string lastElement(std::string path) {
  // The slash goes first so that "/music/house/" is shown as "house", the same as "/music/house".
  if (!path.empty() && path.back() == '/') path.pop_back();
  return getFileName(path);
}

// A player outside 0 to 3 falls back to tab 0, so the result can index browserTabs without a
// further check.
int tabIndexOf(int player) { return player >= 0 && player < 4 ? player : 0; }

// Tabs that have no folder tree in the current skin are skipped.
void refillTrees(Turnova& app) {
  for (int t = 0; t < 4; ++t)
    if (app.browserTabs[t].folderTree) app.fillFolderTree(t);
}

}  // namespace

// ---- Singer specifiers ----

std::string Turnova::singerSpecifier(const std::string& playlist, const std::string& file) {
  // Both fields are escaped before they are joined, so that the bars between them can be found
  // again by parseSingerSpecifier.
  return TurnovaSkinInterface::escapePopupField(playlist) + "||" + TurnovaSkinInterface::escapePopupField(file);
}

// Splits "playlist||file" or "playlist||file=singer". For example "/a/set.m3u||/a/x.mp3=Ann" gives
// the playlist, the file and "Ann". Without the bars it returns false and leaves the outputs as
// they were.
bool Turnova::parseSingerSpecifier(const std::string& specifier, std::string& playlist, std::string& file,
                                   std::string& singer, bool& hasSinger) {
  const size_t bars = specifier.find("||");
  if (bars == std::string::npos) return false;
  playlist = TurnovaSkinInterface::unescapePopupField(specifier.substr(0, bars));
  const std::string rest = specifier.substr(bars + 2);
  // The escaped file holds no "=": the first one begins the singer, who may have any.
  const size_t equals = rest.find('=');
  // A "=" with nothing after it still counts as a singer, an empty one, which differs from having
  // no "=" at all.
  hasSinger = equals != std::string::npos;
  // Without "=" the position is npos, and substr then takes the whole rest as the file.
  file = TurnovaSkinInterface::unescapePopupField(rest.substr(0, equals));
  singer = hasSinger ? rest.substr(equals + 1) : std::string();
  return true;
}

// ---- The actions ----

bool TurnovaSkinInterface::runFolderAction(SkinObject* object, float x, float y, int valueId, int player) {
  // The helpers called below use owner without testing it, so this check has to come first.
  if (!owner) return false;
  const std::string specifier = object ? object->valueSpecifier : std::string();
  const int tab = tabIndexOf(player);
  switch (valueId) {
    // With no folder given the dialog asks for one, and "%value%" marks where the chosen path
    // goes.
    case fe::kChangefolder:
      if (!specifier.empty()) owner->changeFolder(tab, specifier);
      else browseForFolder(fe::kChangefolder, "%value%", player, "Select folder...", "", kAllFiles);
      return true;
    case kValueFavouriteDirectories:
      showFavouritesPopup(object, x, y, player, specifier);
      return true;
    case kValueSelectDrive:
      showDrivePopup(object, x, y, player);
      return true;
    case fe::kAddfavouritefolder:
      addFavouriteFolder(specifier, player);
      return true;
    case fe::kRemovefavouritefolder: {
      if (specifier.empty()) return true;
      std::vector<std::string>& favourites = owner->favoriteFolders;
      // The comparison ignores case, as it does when a folder is added, so an entry can be removed
      // by whatever casing the specifier has. Erasing one match is enough because
      // addFavouriteFolder refuses duplicates.
      const auto found = std::find_if(favourites.begin(), favourites.end(),
                                      [&](const std::string& f) { return equalsNoCase(f, specifier); });
      if (found != favourites.end()) favourites.erase(found);
      // The settings hold their own copy of the list, which has to be replaced after a change to
      // keep the two equal.
      if (owner->application) owner->application->settings.favoriteFolders = favourites;
      refillTrees(*owner);
      return true;
    }
    case fe::kFiletypefilter: {
      bool& audio = owner->audioFilter;
      bool& video = owner->videoFilter;
      bool& karaoke = owner->karaokeFilter;
      // The plain names flip one filter and leave the other two alone, while the "only" names and
      // "showall" set all three. An unknown specifier changes no filter, but the file lists are
      // still refreshed below.
      if (specifier == "audio") audio = !audio;
      else if (specifier == "video") video = !video;
      else if (specifier == "karaoke") karaoke = !karaoke;
      else if (specifier == "audioonly") audio = true, video = false, karaoke = false;
      else if (specifier == "videoonly") audio = false, video = true, karaoke = false;
      else if (specifier == "karaokeonly") audio = false, video = false, karaoke = true;
      else if (specifier == "showall") audio = video = karaoke = true;
      for (int t = 0; t < 4; ++t)
        if (owner->browserTabs[t].fileList) owner->refreshFileList(t);
      return true;
    }
    case kValueMoveable:
      driveEvent(specifier);
      return true;
    case fe::kSetsinger:
      setSinger(specifier, tab);
      return true;
    default: return false;
  }
}

// Fills the shared popup list with rows of four columns: the text shown, the action's name, its
// specifier and the player. Headings have an empty action and specifier.
void TurnovaSkinInterface::showFavouritesPopup(SkinObject* object, float x, float y, int player,
                                               const std::string& specifier) {
  SkinListBox* popup = popupListBox();
  if (!popup) return;
  popup->clear();
  // The same folders serve two purposes: with the specifier "playlist" a row loads its entry as a
  // playlist, otherwise it changes folder.
  const std::string value = specifier == "playlist" ? "LoadPlaylist" : "ChangeFolder";
  SkinListBox* tree = owner->browserTabs[0].folderTree;
  // Folder rows borrow the text colour of the first tab's tree; 0 stands for no colour of their
  // own.
  const unsigned folderColour = tree ? tree->textColor : 0;
  const std::string who = intToString(player);
  auto add = [&](const std::string& text, const std::string& rowValue, const std::string& rowSpecifier,
                 unsigned colour) {
    // A colour of 0 leaves the row with the colour addItem gave it, so black cannot be asked for
    // here.
    if (SkinListItem* item = popup->addItem({text, rowValue, rowSpecifier, who}); item && colour) item->textColor = colour;
  };
  add(" - Favourites -", "", "", kGrey);
  for (const std::string& folder : owner->favoriteFolders) add(lastElement(folder), value, folder, folderColour);
  add("Add favourite...", "Keyboard", "pl_addfavouritefolder", 0);
  add(" - History -", "", "", kGrey);
  const std::vector<std::string>& history = owner->browserTab(player).folderHistory;
  int shown = 0;
  // Walks from the back of the history, so the entries added last come first. Skipped entries do
  // not count towards the four.
  for (auto entry = history.rbegin(); entry != history.rend() && shown < 4; ++entry) {
    // These prefixes mark history entries that are not folders on disk, so they are left out.
    if (hasPrefixNoCase(*entry, "search:") || hasPrefixNoCase(*entry, "vidnest:") ||
        hasPrefixNoCase(*entry, "medianet:"))
      continue;
    add(lastElement(*entry), value, *entry, folderColour);
    ++shown;
  }
  // The size is measured after the last row is in, because it depends on the content.
  showPopupWindow(object ? object->window : nullptr, player, x, y, popup->getContentWidth(),
                  popup->getContentHeight(), true);
}

void TurnovaSkinInterface::showDrivePopup(SkinObject* object, float x, float y, int player) {
  SkinListBox* popup = popupListBox();
  if (!popup) return;
  popup->clear();
  SkinListBox* tree = owner->browserTabs[0].folderTree;
  const unsigned folderColour = tree ? tree->textColor : 0;
  const std::string who = intToString(player);
  for (const tnv::platform::Drive& drive : tnv::platform::listDrives(driveSources)) {
    // The root is used both as the start of the text and as the folder to change to, with its
    // closing slash in each.
    const std::string root = withSlash(drive.root);
    std::string text;
    switch (drive.kind) {
      case tnv::platform::DriveKind::Fixed:
        // A fixed drive shows its label, or "HARDDISK" when it has none: "/data/  [HARDDISK]".
        text = root + "  [" + (drive.label.empty() ? std::string("HARDDISK") : drive.label) + "]";
        break;
      case tnv::platform::DriveKind::CdRom: text = root + "  [CD-ROM]"; break;
      case tnv::platform::DriveKind::Removable: text = root + "  [REMOVABLE]"; break;
      case tnv::platform::DriveKind::Network: text = root + "  [NETWORK]"; break;
    }
    if (SkinListItem* item = popup->addItem({text, "ChangeFolder", root, who}); item && folderColour)
      item->textColor = folderColour;
  }
  // The empty specifier is what makes the change-folder action open its dialog.
  popup->addItem({"Other Directory...", "ChangeFolder", "", who});
  showPopupWindow(object ? object->window : nullptr, player, x, y, popup->getContentWidth(),
                  popup->getContentHeight(), true);
}

// Runs in two passes when no folder is given: the first opens the dialog, the second arrives with
// a path and adds it.
void TurnovaSkinInterface::addFavouriteFolder(const std::string& specifier, int player) {
  std::string path = specifier;
  if (path.empty()) {
    // The dialog runs this action again with the chosen folder.
    browseForFolder(fe::kAddfavouritefolder, "%value%", player, "Select folder to add to favorites...", "", kAllFiles);
    return;
  }
  // Folders are stored with a closing slash, so "/music" and "/music/" count as the same
  // favourite. A playlist is a file and keeps its path unchanged.
  if (path.back() != '/' && !isPlaylistFile(path)) path += '/';
  std::vector<std::string>& favourites = owner->favoriteFolders;
  // A folder already in the list ends the action here, without changing folder or filling the
  // trees again.
  if (std::any_of(favourites.begin(), favourites.end(), [&](const std::string& f) { return equalsNoCase(f, path); }))
    return;
  favourites.push_back(path);
  if (owner->application) {
    owner->application->settings.favoriteFolders = favourites;
    // The new favourite is handed to the tag cache, when there is one, before the tab changes to
    // it.
    if (owner->application->tagCache) owner->application->tagCache->buildTagCache(path);
  }
  owner->changeFolder(tabIndexOf(player), path);
  refillTrees(*owner);
}

// Expects "event||path": "arrived||/media/usb" gives the event "arrived" and the path
// "/media/usb/". A bare path is used as both; it matches no event name, so it leads to the refresh
// alone.
void TurnovaSkinInterface::driveEvent(const std::string& specifier) {
  const std::vector<std::string> parts = split(specifier, "||");
  const std::string event = parts.empty() ? std::string() : parts[0];
  const std::string path = withSlash(parts.size() >= 2 ? parts[1] : specifier);
  TagCache* cache = owner->application ? owner->application->tagCache.get() : nullptr;
  // Relative and empty paths end here, before they can be used as prefixes. An empty prefix would
  // match the folder of every tab.
  if (path.empty() || path[0] != '/') return;
  // For "queryremove" nothing is read again, since the drive is about to be released.
  if (event != "queryremove") {
    // Only a listing already loaded and read to its end (progress 1.0) is filled again; one still
    // being read is left alone.
    if (cache)
      if (TagCacheDirectory* loaded = cache->findLoadedFolder(path); loaded && loaded->getProgress() == 1.0)
        loaded->fill();
    for (int t = 0; t < 4; ++t) {
      BrowserTab& tab = owner->browserTabs[t];
      // A tab anywhere on the drive goes back to the drive's root. The closing slash keeps
      // "/media/usb/" from also matching "/media/usb2/".
      if (hasPrefixNoCase(tab.currentFolder, path)) owner->changeFolder(t, path);
      if (hasPrefixNoCase(tab.currentPlaylist, path)) owner->fillPlaylistList(t);
    }
  }
  const std::string database = path + "tagcache.db";
  if (event == "arrived") {
    // The drive's own library, read only: a crafted file is refused by the mount.
    if (cache && fileOrFolderExists(database)) cache->mount(database, path, TagCache::DriveAccess::ReadOnly);
    refillTrees(*owner);
  } else if (event == "removed") {
    // No test for the database file here: with the drive gone the file can be missing while its
    // mount still has to be dropped.
    if (cache) cache->unmount(path);
    refillTrees(*owner);
  } else if (event == "queryremove") {
    // The trees are left as they are, because this event only asks for the removal; "removed"
    // fills them again.
    if (cache && fileOrFolderExists(database)) cache->unmount(path);
  }
}

// Takes three forms of specifier: "pl" for the selected row of the playlist list, "br" for that of
// the file list, or a playlist and file joined by "||". Without "=" it asks for the name; with it
// the name is stored.
void TurnovaSkinInterface::setSinger(const std::string& specifier, int tabIndex) {
  BrowserTab& tab = owner->browserTab(tabIndex);
  TagCache* cache = owner->application ? owner->application->tagCache.get() : nullptr;
  TagCacheDirectory* listing = nullptr;
  SkinListBox* list = nullptr;
  std::string playlist, file, singer;
  bool hasSinger = false;
  const bool fromPlaylistList = hasPrefix(specifier, "pl");
  if (fromPlaylistList) {
    listing = tab.playlistListing;
    list = tab.playlistList;
  } else if (hasPrefix(specifier, "br")) {
    listing = tab.fileListing;
    list = tab.fileList;
  } else if (Turnova::parseSingerSpecifier(specifier, playlist, file, singer, hasSinger)) {
    listing = cache ? cache->getFolder(playlist, false, false, false, 1) : nullptr;
    list = tab.fileList;
  } else {
    return;
  }
  if (!listing || !list) return;
  if (specifier.find('=') == std::string::npos) {
    // Ask for the name; the answer runs this action with it after "=".
    SkinListItem* selected = list->getNbSelected() > 0 ? list->getSelected(0) : nullptr;
    if (!selected) return;
    // The row's position in the list serves as its index in the listing, so both must keep the
    // same order.
    const int index = static_cast<int>(std::find_if(list->items.begin(), list->items.end(),
                                                    [&](const auto& r) { return r.get() == selected; }) -
                                       list->items.begin());
    // "pl" becomes "pl=%value%", and the answer "Ann" brings the action back as "pl=Ann".
    showInputBox(fe::kSetsinger, specifier + "=%value%", tabIndex, "Enter the name of the singer",
                 listing->getSinger(index));
    return;
  }
  // These strings are filled only by the "||" form, which names its file and so needs no selected
  // row to store the singer.
  if (!file.empty() || !playlist.empty()) {
    for (int i = 0; i < listing->getNbTags(); ++i)
      if (std::shared_ptr<CID3v2Tag> tag = listing->getTag(i); tag && tag->path == file) {
        listing->setSinger(i, singer);
        break;
      }
    // Several tabs may show this same listing, so each list backed by it is drawn again.
    for (int t = 0; t < 4; ++t) {
      if (owner->browserTabs[t].playlistListing == listing) owner->fillPlaylistList(t);
      if (owner->browserTabs[t].fileListing == listing) owner->refreshFileList(t);
    }
    return;
  }
  // The selection is read anew when the answer comes, so the singer goes to the row selected at
  // that moment.
  SkinListItem* selected = list->getNbSelected() > 0 ? list->getSelected(0) : nullptr;
  if (!selected) return;
  const int index = static_cast<int>(std::find_if(list->items.begin(), list->items.end(),
                                                  [&](const auto& r) { return r.get() == selected; }) -
                                     list->items.begin());
  // Skips the two-letter prefix and the "=": "pl=Ann" gives "Ann", and "pl=" gives an empty
  // singer.
  listing->setSinger(index, specifier.size() > 3 ? specifier.substr(3) : std::string());
  fromPlaylistList ? owner->fillPlaylistList(tabIndex) : owner->refreshFileList(tabIndex);
}

}  // namespace deckcore
