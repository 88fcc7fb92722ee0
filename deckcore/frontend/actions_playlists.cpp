// The actions on a browser tab's playlist and on the playlist files of the playlists folder (the
// record cases): clear, load, save and shuffle, the playlist and record-case menus, new playlists
// and smart playlists, sorting, and which columns the file and playlist lists show. The action's
// player is the browser tab (0..3).
//
// Threads: the window thread only.
#include <algorithm>

#include "devices/skin_vocabulary.h"
#include "frontend/application.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "skin/skin_list_box.h"
#include "skin/skin_object.h"
#include "utils/files.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {

namespace {

constexpr const char* kPlaylistFilter = "Playlists (*.m3u)|*.m3u";

// The tag cache's listing of a path, filled before it is returned; none without a path or cache.
TagCacheDirectory* listingOf(Turnova& app, const std::string& path) {
  if (path.empty() || !app.application || !app.application->tagCache) return nullptr;
  return app.application->tagCache->getFolder(path, false, false, false, 0);
}

// A tab's playlist listing as the browser holds it: the one its playlist list shows, or, while
// no list has shown it, the listing of the tab's current playlist, kept as the tab's.
TagCacheDirectory* playlistListing(Turnova& app, BrowserTab& tab) {
  if (tab.playlistList && tab.playlistListing) return tab.playlistListing;
  if (TagCacheDirectory* listing = listingOf(app, tab.currentPlaylist)) tab.playlistListing = listing;
  return tab.playlistListing;
}

// A tab's file listing as the browser holds it, or that of its current folder while no list
// has shown one.
TagCacheDirectory* fileListing(Turnova& app, BrowserTab& tab) {
  if (tab.fileList && tab.fileListing) return tab.fileListing;
  return listingOf(app, tab.currentFolder);
}

// Shows, hides or moves a column of one list kind for a tab; false when no column was named.
void walkColumns(std::vector<PlaylistColumn>& columns, const std::string& word, int tab, bool fileList) {
  auto shownIn = [&](const PlaylistColumn& c) {
    return fileList ? c.visibleInFileList[tab] : c.visibleInPlaylistList[tab];
  };
  auto flag = [&](PlaylistColumn& c) -> bool& {
    return fileList ? c.visibleInFileList[tab] : c.visibleInPlaylistList[tab];
  };
  std::size_t last = 0;
  int shownSeen = 0;
  PlaylistColumn* toggled = nullptr;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    PlaylistColumn& c = columns[i];
    if (c.id == word) {
      bool& f = flag(c);
      f = !f;
      if (c.visibleInFileList[tab] || c.visibleInPlaylistList[tab]) c.load = true;
      toggled = &c;
      if (shownSeen > 0) return;
    } else if (word == "Move Left: " + c.id) {
      std::swap(columns[i], columns[last]);
      return;
    } else if (word == "Move Right: " + c.id) {
      for (std::size_t j = i + 1; j < columns.size(); ++j)
        if (shownIn(columns[j])) {
          std::swap(columns[i], columns[j]);
          break;
        }
      return;
    }
    if (shownIn(c)) {
      last = i;
      ++shownSeen;
    }
  }
  // A list never ends with no column.
  if (shownSeen == 0 && toggled) flag(*toggled) = true;
}

}  // namespace

void Turnova::openPlaylist(int t, const std::string& path) {
  if (t < 0 || t > 3) return;
  BrowserTab& tab = browserTab(t);
  tab.currentPlaylist = path;
  tab.playlistListing = nullptr;  // the old file's; the fill (or the next action) takes the new one
  if (application) application->settings.tabs[t].currentPlaylist = path;  // as a folder change keeps it, for the texts
  fillPlaylistList(t);
}

bool TurnovaSkinInterface::runPlaylistAction(SkinObject* object, float x, float y, int valueId, int player) {
  if (!owner) return false;
  switch (valueId) {
    case kValuePlaylist: case kValuePlaylistMenu: case kValueCases: case kValueSortMenu: case fe::kLoadplaylist:
    case fe::kSaveplaylist: case fe::kCreatecase: case fe::kCreatesmartlist: case fe::kTogglebrowsercolumn:
    case fe::kToggleplaylistcolumn:
      break;
    default:
      return false;
  }
  if (player < 0 || player > 3 || !owner->application) return true;  // a browser tab, and its settings
  TurnovaApplication& app = *owner->application;
  // What the tab shows is the browser's own state; the settings take it when they are saved.
  BrowserTab& tab = owner->browserTab(player);
  const std::string spec = object->valueSpecifier;

  switch (valueId) {
    case kValuePlaylist:
      if (spec == "clear") {
        if (TagCacheDirectory* list = playlistListing(*owner, tab)) {
          while (list->getNbTags() > 0) {
            const std::shared_ptr<CID3v2Tag> first = list->getTag(0);
            const int before = list->getNbTags();
            list->removeEntry(first ? first->path : std::string(), 0);
            if (list->getNbTags() >= before) break;
          }
          owner->fillPlaylistList(player);
        }
      } else if (spec == "load") {
        browseForFile(fe::kLoadplaylist, "%value%", player, "Select playlist to load", std::string(), std::string(),
                      true, kPlaylistFilter);
      } else if (spec == "save") {
        browseForFile(fe::kSaveplaylist, "%value%", player, "Select playlist to save", getFileName(tab.currentPlaylist),
                      getFolderPath(tab.currentPlaylist), false, kPlaylistFilter);
      } else if (spec == "shuffle") {
        executeActionByName(kValueSortMenu, "pl::Shuffle", player, 0, 1);
        executeActionByName(kValueSortMenu, "pl::Shuffle", player, 1, 1);
      }
      return true;
    case kValuePlaylistMenu: {
      std::vector<PopupRow> rows;
      rows.push_back({"Current: " + getFileName(tab.currentPlaylist), std::string(), false, true});
      rows.push_back({"Clear Playlist", "clear", false, false, "Playlist"});
      rows.push_back({"Load Playlist", "load", false, false, "Playlist"});
      rows.push_back({"Save Playlist", "save", false, false, "Playlist"});
      rows.push_back({"Sort", std::string(), false, false, "SortMenu"});
      rows.push_back({"Shuffle", "shuffle", false, false, "Playlist"});
      openPopupList(object, x, y, player, "Playlist", rows, 0x808080);
      return true;
    }
    case kValueCases: {
      std::string folder = app.playlistsFolder;
      if (!spec.empty()) {
        if (pathExists(joinPath(app.playlistsFolder, spec)))
          folder = joinPath(app.playlistsFolder, spec);
        else if (pathExists(spec))
          folder = spec;
      }
      TagCacheDirectory* listing = listingOf(*owner, folder);
      std::vector<PopupRow> rows;
      if (listing) {
        SkinListBox* folders = owner->getTabList(0, kValueFolders);
        // Sub-folder rows open the folder as a record case of its own.
        for (int i = 0; i < listing->getNbFolders(); ++i) {
          const std::string name = listing->getFolder(i);
          const std::string path = listing->path + name;
          PopupRow row{name, path, false, false, "Cases"};
          if (folders)
            row.textColor = hasPrefixNoCase(tab.currentPlaylist, path) ? folders->selectedTextColor : folders->textColor;
          rows.push_back(row);
        }
        for (int i = 0; i < listing->getNbFiles(); ++i) {
          const std::string name = listing->getFile(i);
          const std::string path = listing->path + name;
          rows.push_back({name, path, equalsNoCase(path, tab.currentPlaylist), false, "LoadPlaylist"});
        }
      }
      rows.push_back({"Create playlist...", spec.empty() ? std::string() : spec + "/", false, false, "CreateCase"});
      openPopupList(object, x, y, player, "Cases", rows);
      return true;
    }
    case fe::kLoadplaylist:
      if (spec.empty()) return true;
      owner->openPlaylist(player, hasPrefix(spec, "/") ? spec : joinPath(app.playlistsFolder, spec));
      return true;
    case fe::kSaveplaylist:
      if (TagCacheDirectory* list = playlistListing(*owner, tab); list && !spec.empty())
        list->writePlaylist(spec, true);
      return true;
    case fe::kCreatesmartlist:
      executeActionByName(fe::kCreatecase, ".spl", player, 0, 1);
      return true;
    case fe::kCreatecase: {
      std::string base, name = spec;
      if (hasPrefixNoCase(name, "br:")) {
        base = name.substr(0, 3);
        name = name.substr(3);
      }
      const bool fromBrowser = !base.empty();
      if (hasSuffixNoCase(name, ".spl")) {
        const std::string stem = name.substr(0, name.size() - 4);
        if (stem.empty() || stem.back() == '/') {
          showInputBox(fe::kCreatecase, base + stem + "%value%.spl", player, "Enter the name for the new smart playlist",
                       std::string());
        } else {
          const std::string made = owner->createPlaylist(player, name, fromBrowser);
          if (!made.empty()) {
            executeActionByName(fe::kOpentageditor, made, player, 0, 1);
            executeActionByName(fe::kOpentageditor, made, player, 1, 1);
          }
        }
      } else if (name.empty() || name.back() == '/') {
        showInputBox(fe::kCreatecase, base + name + "%value%", player, "Enter the name for the new playlist",
                     std::string());
      } else {
        owner->createPlaylist(player, name, fromBrowser);
      }
      object->valueSpecifier = base + name;
      return true;
    }
    case kValueSortMenu: {
      std::vector<std::string> parts = split(spec, "::");
      if (parts.empty()) parts.push_back(std::string());
      if (parts[0].empty()) parts[0] = "br";
      const bool fileList = parts[0] == "br";
      if (parts.size() >= 2) {
        if (fileList) {
          if (TagCacheDirectory* list = fileListing(*owner, tab)) {
            list->sort(parts[1], true);
            tab.sortOrder = parts[1];
            owner->refreshFileList(player);
          }
        } else if (TagCacheDirectory* list = playlistListing(*owner, tab)) {
          list->sort(parts[1], false);
          owner->fillPlaylistList(player);
        }
        return true;
      }
      std::vector<PopupRow> rows;
      for (const PlaylistColumn& c : app.columns.columns)
        rows.push_back({c.id, parts[0] + "::" + c.name, fileList && c.name == tab.sortOrder, false});
      openPopupList(object, x, y, player, "SortMenu", rows);
      return true;
    }
    case fe::kTogglebrowsercolumn:
    case fe::kToggleplaylistcolumn: {
      std::vector<PlaylistColumn>& columns = app.columns.columns;
      walkColumns(columns, spec, player, valueId == fe::kTogglebrowsercolumn);
      std::vector<std::string> loaded;
      for (const PlaylistColumn& c : columns)
        if (c.load) loaded.push_back(c.id);
      for (int k = 0; k < 4; ++k) {
        if (SkinListBox* files = owner->getTabList(k, kValueFiles)) {
          files->setColumns(loaded);
          owner->refreshFileList(k);
          int j = 0;
          for (const PlaylistColumn& c : columns)
            if (c.load) files->setColumnVisible(j++, c.visibleInFileList[k]);
        }
        if (SkinListBox* playlist = owner->getTabList(k, kValuePlaylist)) {
          playlist->setColumns(loaded);
          owner->fillPlaylistList(k);
          int j = 0;
          for (const PlaylistColumn& c : columns)
            if (c.load) playlist->setColumnVisible(j++, c.visibleInPlaylistList[k]);
        }
      }
      return true;
    }
    default:
      return true;
  }
}

}  // namespace deckcore
