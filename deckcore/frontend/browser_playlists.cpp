// The browser's playlist editing: making a playlist and adding tracks to the tab's playlist, to
// the playlist shown as its folder, or to any playlist file. Changed listings are written back
// to their files by the application at its save points.
//
// Threads: the window thread.
#include <fcntl.h>
#include <unistd.h>

#include <optional>

#include "devices/skin_interface.h"
#include "frontend/application.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "platform/system/file_writer.h"
#include "skin/skin_list_box.h"
#include "utils/files.h"
#include "utils/text.h"

namespace deckcore {

namespace {

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string fileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The tag of a track to add: none for a file of this machine that is not there (a catalogue
// item has no file), with one log line.
std::shared_ptr<CID3v2Tag> trackTag(Turnova& app, TagCache& cache, const std::string& path) {
  if (path.empty() || (path[0] == '/' && !fileOrFolderExists(path))) {
    app.writeLog("Not added to a playlist, no such file: " + path);
    return nullptr;
  }
  return cache.getTag(path);
}

std::optional<PlaylistEntry> lastEntry(TagCacheDirectory* listing) {
  const int count = listing->getNbTags();
  return count > 0 ? listing->getEntry(count - 1) : std::nullopt;
}

// Appends the listing's new last entry as a row of the list and moves both to the position
// (negative: they stay last).
void appendRow(Turnova& app, TagCacheDirectory* listing, SkinListBox* list, const std::shared_ptr<CID3v2Tag>& tag,
               bool filterByKind, int position) {
  const std::optional<PlaylistEntry> entry = lastEntry(listing);
  SkinListItem* row = list ? app.setListItemColumns(entry ? &*entry : nullptr, list, tag, filterByKind) : nullptr;
  if (position < 0) return;
  listing->moveEntry(listing->getNbTags() - 1, position);
  if (row) list->moveItem(row, position);
}

}  // namespace

std::string Turnova::playlistsFolderPath() const {
  if (!playlistsFolder.empty()) return playlistsFolder;
  if (!application || application->playlistsFolder.empty()) return {};
  const std::string& folder = application->playlistsFolder;
  return folder.back() == '/' ? folder : folder + "/";
}

std::string Turnova::createPlaylist(int tabIndex, const std::string& requestedName, bool showAsFolder) {
  std::string name = requestedName;
  if (name.empty()) return {};
  if (name.size() < 5 || !(hasSuffixNoCase(name, ".m3u") || hasSuffixNoCase(name, ".spl"))) name += ".m3u";
  const std::string folder = playlistsFolderPath();
  std::string path;
  if (name[0] == '/' || (!folder.empty() && hasPrefix(name, folder))) {
    path = name;
  } else {
    // A name is a file of the playlists folder: it cannot lead out of it.
    if (folder.empty() || name.find('/') != std::string::npos) return {};
    path = folder + name;
  }
  // Made when missing; an existing playlist keeps its entries.
  const int file = tnv::platform::openFileForWriting(path, tnv::platform::WriteOpen::Append, 0644);
  if (file < 0) {
    writeLog("Cannot create the playlist " + path);
    return {};
  }
  ::close(file);
  if (application && application->tagCache) application->tagCache->getFolder(folderOf(path), true, true, true, 1);
  BrowserTab& tab = browserTab(tabIndex);
  if (showAsFolder) {
    tab.currentFolder = path;
    refreshFileList(tabIndex);
  } else {
    tab.currentPlaylist = path;
    fillPlaylistList(tabIndex);
  }
  fillFolderTree(tabIndex);
  return path;
}

void Turnova::addToPlaylist(int tabIndex, const std::string& path, int position) {
  BrowserTab& tab = browserTab(tabIndex);
  TagCache* cache = application ? application->tagCache.get() : nullptr;
  if (!cache || tab.currentPlaylist.empty()) return;
  TagCacheDirectory* listing = cache->getFolder(tab.currentPlaylist, false, true, false, 1);
  if (listing) {
    tab.playlistListing = listing;
    if (std::shared_ptr<CID3v2Tag> tag = trackTag(*this, *cache, path)) {
      listing->addTag(tag);
      appendRow(*this, listing, tab.playlistList, tag, false, position);
    }
  }
  if (karaokeMode && skinSurface && equalsNoCase(fileNameOf(tab.currentPlaylist), "karaoke.m3u")) {
    // The karaoke queue asks who sings the added track (pressed, then released).
    const std::string specifier = singerSpecifier(tab.currentPlaylist, path);
    const int player = &tab - browserTabs;
    skinSurface->executeActionByName(fe::kSetsinger, specifier, player, 0, 1);
    skinSurface->executeActionByName(fe::kSetsinger, specifier, player, 1, 1);
  }
}

void Turnova::addToFolderPlaylist(int tabIndex, const std::string& path, int position) {
  BrowserTab& tab = browserTab(tabIndex);
  TagCache* cache = application ? application->tagCache.get() : nullptr;
  if (!cache || tab.currentFolder.empty()) return;
  TagCacheDirectory* listing = cache->getFolder(tab.currentFolder, false, true, false, 1);
  // Smart lists and folders are not edited by hand.
  if (!listing || !hasSuffixNoCase(listing->path, ".m3u")) return;
  std::shared_ptr<CID3v2Tag> tag = trackTag(*this, *cache, path);
  if (!tag) return;
  listing->addTag(tag);
  appendRow(*this, listing, tab.fileList, tag, true, position);
}

void Turnova::addToPlaylistFile(const std::string& path, const std::string& playlistPath) {
  TagCache* cache = application ? application->tagCache.get() : nullptr;
  if (!cache) return;
  TagCacheDirectory* listing = cache->getFolder(playlistPath, false, true, false, 1);
  std::shared_ptr<CID3v2Tag> tag = listing ? trackTag(*this, *cache, path) : nullptr;
  if (!listing || !tag) return;
  listing->addTag(tag);
  for (BrowserTab& tab : browserTabs) {
    if (tab.currentFolder == playlistPath && tab.fileList) appendRow(*this, listing, tab.fileList, tag, true, -1);
    if (tab.currentPlaylist == playlistPath && tab.playlistList)
      appendRow(*this, listing, tab.playlistList, tag, false, -1);
  }
}

}  // namespace deckcore
