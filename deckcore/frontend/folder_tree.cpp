// The browser's folder tree: a flat list of rows (Name, Path, level, icon) built from the tab's
// current folder, the favourites, the drives and the virtual roots "Playlists", "iTunes" and
// "Singbox". Only folders on the current path (and, in open/close mode, folders the user opened)
// are filled; the others are only looked up, so a tree never walks a whole disk.
//
// Threads: the window thread. Folder objects may still be filling in the tag cache's worker;
// the tree shows what they hold now.
#include <sys/stat.h>

#include "frontend/application.h"
#include "frontend/turnova.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "platform/system/drives.h"
#include "skin/skin_list_box.h"

namespace deckcore {

namespace {

// Tree icon set: folder 0..2, smart list 3..5, playlist 6..8 (closed, open, autoplay).
enum TreeIcon { kClosed = 0, kOpen = 1, kAutoplay = 2 };
constexpr int kFolderFamily = 0, kSmartListFamily = 3, kPlaylistFamily = 6;

bool isVirtualPath(const std::string& path) {
  return startsWithText(path, "search:") || startsWithText(path, "recurse:") || startsWithText(path, "itunes:") ||
         startsWithText(path, "vidnest:") || startsWithText(path, "medianet:");
}

SkinListItem* addTreeRow(SkinListBox* tree, const std::string& name, const std::string& path, int level, int icon) {
  SkinListItem* row = tree->addItem({name, path});
  row->index = tree->itemCount() - 1;
  row->indent = level;
  if (icon >= 0 && icon < static_cast<int>(tree->icons.size())) row->icon = tree->icons[static_cast<std::size_t>(icon)];
  return row;
}

void setRowIcon(SkinListBox* tree, SkinListItem* row, int icon) {
  row->icon = icon >= 0 && icon < static_cast<int>(tree->icons.size()) ? tree->icons[static_cast<std::size_t>(icon)]
                                                                         : nullptr;
}

// The last component of a folder path ("/a/Music/" -> "Music").
std::string lastComponent(const std::string& path) {
  std::string p = path;
  if (!p.empty() && p.back() == '/') p.pop_back();
  const std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string dropLast(const std::string& path) { return path.empty() ? path : path.substr(0, path.size() - 1); }

// The newest history entry that is not a search.
std::string newestNonSearch(const std::vector<std::string>& history) {
  for (auto it = history.rbegin(); it != history.rend(); ++it)
    if (!startsWithText(*it, "search:")) return *it;
  return {};
}

bool folderExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<Turnova::TreeDrive> mountTableDrives() {
  std::vector<Turnova::TreeDrive> out;
  for (const tnv::platform::Drive& d : tnv::platform::listDrives()) {
    Turnova::TreeDrive drive;
    drive.root = d.root.empty() || d.root.back() != '/' ? d.root + "/" : d.root;
    drive.label = d.label;
    switch (d.kind) {
      case tnv::platform::DriveKind::CdRom: drive.kind = "cdrom"; break;
      case tnv::platform::DriveKind::Removable: drive.kind = "removable"; break;
      case tnv::platform::DriveKind::Network: drive.kind = "network"; break;
      default: drive.kind = "fixed"; break;
    }
    out.push_back(std::move(drive));
  }
  return out;
}

}  // namespace

// The folder object of a tree path. Filled now: a disk folder's names are listed at once and
// other listings are filled before returning, but an online catalogue is never fetched on the
// window thread. Otherwise it is only found or made.
static TagCacheDirectory* treeFolder(TagCache* cache, const std::string& path, bool fillNow) {
  if (!cache || path.empty()) return nullptr;
  if (!fillNow) return cache->getFolder(path, true, false, false, 2);
  const bool online = startsWithText(path, "vidnest:") || startsWithText(path, "medianet:");
  const bool disk = !isVirtualPath(path) && !isPlaylistFile(path) && path.find(".spl/") == std::string::npos;
  if (disk || online) return cache->getFolder(path, true, false, false, 0);
  return cache->getFolder(path, false, false, false, 0);
}

void Turnova::fillFolderTree(int t) {
  if (t < 0 || t > 3 || !application || !application->tagCache) return;
  BrowserTab& tab = browserTabs[t];
  TagCache* cache = application->tagCache.get();

  // 1. The tree path p, and the virtual path v the tree also opens.
  std::string p = tab.currentFolder;
  if (startsWithText(p, "search:")) {
    p = newestNonSearch(tab.folderHistory);
    if (p.empty() && t != 0) p = newestNonSearch(browserTabs[0].folderHistory);
  }
  if (startsWithText(p, "recurse:")) p.erase(0, 8);
  std::string v;
  const auto virtualPosition = [&](const std::string& path, bool prefixWords) {
    if (!playlistsFolder.empty() && startsWithNoCase(path, playlistsFolder)) return true;
    if (prefixWords)
      return startsWithNoCase(path, "vidnest") || startsWithNoCase(path, "medianet") || startsWithNoCase(path, "itunes");
    return startsWithText(path, "vidnest:") || startsWithText(path, "medianet:") || startsWithText(path, "itunes:");
  };
  if (virtualPosition(p, false)) {
    v = p;
    for (auto it = tab.folderHistory.rbegin(); it != tab.folderHistory.rend(); ++it)
      if (!virtualPosition(*it, true)) {
        p = *it;
        break;
      }
  }

  SkinListBox* tree = tab.folderTree;
  if (!tree) return;
  const float scroll = tree->getScroll();
  tree->clear();

  // The parent level q shown when no root holds p.
  TagCacheDirectory* pFolder = p.empty() || isVirtualPath(p) ? nullptr : cache->getFolder(p, true, false, false, 0);
  std::string q = folderPartOf(dropLast(p));
  if (pFolder && pFolder->getNbFolders() == 0) q = folderPartOf(dropLast(q));
  if (q.empty()) q = p;

  bool matched = false;
  // Favourites.
  for (const std::string& favourite : favoriteFolders) {
    SkinListItem* row = addTreeRow(tree, lastComponent(favourite), favourite, 0, kFolderFamily + kClosed);
    const bool onPath = startsWithText(p, favourite);
    if (!folderOpenCloseMode && (!onPath || matched)) continue;
    TagCacheDirectory* folder = treeFolder(cache, favourite, true);
    if (folder && !(folderOpenCloseMode && !folder->isOpen() && !onPath)) {
      setRowIcon(tree, row, kFolderFamily + kOpen);
      addTreeSubfolders(folder, tree, p, 1, false, false);
    }
    if (!folderOpenCloseMode || onPath) matched = true;
  }

  // Drives, in open/close mode only.
  if (folderOpenCloseMode) {
    const std::vector<TreeDrive> drives = listTreeDrives ? listTreeDrives() : mountTableDrives();
    for (const TreeDrive& drive : drives) {
      std::string name;
      if (drive.kind == "fixed") {
        name = drive.root + "  [" + (drive.label.empty() ? std::string("HARDDISK") : drive.label) + "]";
      } else if (drive.kind == "cdrom") {
        std::string album;
        if (TagCacheDirectory* cd = cache->findLoadedFolder(drive.root))
          if (cd->getType() == kAudioCdFolder && cd->getNbTags() > 0)
            if (auto first = cd->getTag(0)) album = first->getFrameText("TALB");
        name = drive.root + "  [" + (album.empty() ? std::string("CD-ROM") : album) + "]";
      } else if (drive.kind == "removable") {
        name = drive.root + "  [REMOVABLE]";
      } else if (drive.kind == "network") {
        name = drive.root + "  [NETWORK]";
      } else {
        name = drive.root + " " + drive.label;
      }
      SkinListItem* row = addTreeRow(tree, name, drive.root, 0, kFolderFamily + kClosed);
      if (drive.root == p) tree->setCurrentIndex(row->index);
      const bool onPath = startsWithText(p, drive.root);
      const bool fillNow =
          onPath && !matched && !(!playlistsFolder.empty() && startsWithNoCase(p, playlistsFolder));
      TagCacheDirectory* folder = fillNow ? treeFolder(cache, drive.root, true) : cache->findLoadedFolder(drive.root);
      if (folder && (folder->isOpen() || fillNow)) {
        addTreeSubfolders(folder, tree, p, 1, false, false);
        if (onPath) {
          setRowIcon(tree, row, kFolderFamily + kOpen);
          matched = true;
        }
      }
    }
  }

  // The level around p when no root holds it.
  if (!matched && !q.empty() && !isVirtualPath(q)) {
    addTreeRow(tree, lastComponent(q), q, 0, kFolderFamily + kOpen);
    TagCacheDirectory* folder = treeFolder(cache, q, true);
    if (folder && (!folderOpenCloseMode || folder->isOpen())) addTreeSubfolders(folder, tree, p, 1, false, false);
  }

  // Playlists, always open, with their playlist files.
  if (!playlistsFolder.empty()) {
    addTreeRow(tree, "Playlists", playlistsFolder, 0, kFolderFamily + kOpen);
    addTreeSubfolders(treeFolder(cache, playlistsFolder, true), tree, v, 1, true, false);
  }

  // iTunes.
  SkinListItem* itunes = addTreeRow(tree, "iTunes", "itunes:", 0, kFolderFamily + kClosed);
  if (startsWithText(v, "itunes:")) {
    setRowIcon(tree, itunes, kFolderFamily + kOpen);
    tree->setCurrentIndex(itunes->index);
    addTreeSubfolders(treeFolder(cache, "itunes:", true), tree, v, 1, false, true);
  }

  // Singbox: the VidNest catalogue, its purchases and the search being shown.
  SkinListItem* singbox = addTreeRow(tree, "Singbox", "vidnest:", 0, kFolderFamily + kClosed);
  if (startsWithText(v, "vidnest:")) {
    setRowIcon(tree, singbox, kFolderFamily + kOpen);
    tree->setCurrentIndex(singbox->index);
    if (folderExists(purchasesFolder)) {
      const std::string purchases = purchasesFolder.back() == '/' ? purchasesFolder : purchasesFolder + "/";
      addTreeRow(tree, "Purchased Songs", purchases, 1, kFolderFamily + kClosed);
    }
    if (v != "vidnest:" && v.back() != '/') {
      SkinListItem* search = addTreeRow(tree, "Search: " + v.substr(8), v, 0, kFolderFamily + kClosed);
      tree->setCurrentIndex(search->index);
    }
    addTreeSubfolders(treeFolder(cache, "vidnest:", true), tree, v, 1, false, true);
  }

  // Finishing: laid out, scrolled back, and the row of the position shown and selected.
  tree->invalidate(true);
  tree->setScroll(scroll);
  const std::string& shown = v.empty() ? p : v;
  for (int i = 0; i < tree->itemCount(); ++i)
    if (tree->item(i)->getText(1) == shown) {
      tree->ensureVisible(tree->item(i));
      tree->selectOnly(i);
      break;
    }
}

void Turnova::addTreeSubfolders(TagCacheDirectory* listing, SkinListBox* tree, const std::string& current, int level,
                                bool listPlaylists, bool ignoreRemembered) {
  if (!listing || !tree || !application) return;
  TagCache* cache = application->tagCache.get();
  std::vector<std::string> subFolders, files;
  std::string base;
  {
    std::lock_guard<std::recursive_mutex> hold(listing->lock);
    subFolders = listing->subFolders;
    files = listing->files;
    base = listing->path;
  }
  // A smart list's groups are folders inside it ("party.spl/House/").
  const std::string prefix = endsWithNoCase(base, ".spl") ? base + "/" : base;

  for (const std::string& name : subFolders) {
    const std::string path = prefix + name + "/";
    SkinListItem* row = addTreeRow(tree, name, path, level, kFolderFamily + kClosed);
    const bool onPath = startsWithNoCase(current, path);
    if (!onPath && !(folderOpenCloseMode && !ignoreRemembered)) continue;
    TagCacheDirectory* folder = treeFolder(cache, path, onPath);
    const bool closed = folderOpenCloseMode && folder && !folder->isOpen();
    if (closed && !onPath) continue;
    if (onPath) tree->setCurrentIndex(row->index);
    if (!listPlaylists && isPlaylistFile(current) && folderPartOf(current) == path) listPlaylists = true;
    if (!(closed && path == current)) {
      setRowIcon(tree, row, kFolderFamily + kOpen);
      addTreeSubfolders(folder, tree, current, level + 1, listPlaylists, false);
    }
    tree->selectOnly(row->index);
  }

  if (!listPlaylists) return;
  for (const std::string& file : files) {
    const bool m3u = endsWithNoCase(file, ".m3u");
    if (!m3u && !endsWithNoCase(file, ".spl")) continue;
    const std::string path = prefix + file;
    const int family = m3u ? kPlaylistFamily : kSmartListFamily;
    SkinListItem* row = addTreeRow(tree, file, path, level, family + kClosed);
    if (equalsNoCase(path, current)) {
      setRowIcon(tree, row, family + kOpen);
      tree->setCurrentIndex(row->index);
    }
    if (!autoplayFolder.empty() && equalsNoCase(path, autoplayFolder)) setRowIcon(tree, row, family + kAutoplay);
    if (startsWithNoCase(current, path))
      addTreeSubfolders(treeFolder(cache, path, true), tree, current, level + 1, false, false);
  }
}

}  // namespace deckcore
