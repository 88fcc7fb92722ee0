#pragma once
// One of the browser's four tabs: its three list boxes (owned by their skin objects; the tab's
// pointers are cleared on every relayout), the listings behind them, the folder and playlist it
// shows, the folders it showed before and its sort order.
//
// Threads: the window thread; the refill thread reads the file list and listing while the
// window thread waits for it before any change of them, and sets the pending flag.
#include <atomic>
#include <string>
#include <vector>

namespace deckcore {

class SkinListBox;
class TagCacheDirectory;

struct BrowserTab {
  SkinListBox* playlistList = nullptr;  // value "playlist"
  SkinListBox* folderTree = nullptr;    // value "folders" or "foldersandcases"
  SkinListBox* fileList = nullptr;      // value "files"
  std::string playlistColumnWidths;     // LBPLn
  std::string fileColumnWidths;         // LBFILESn
  std::string currentPlaylist;          // the playlist the playlist list shows
  std::string currentFolder;            // the folder, playlist or virtual folder of the file list
  TagCacheDirectory* playlistListing = nullptr;
  TagCacheDirectory* fileListing = nullptr;
  std::atomic<bool> fileRefillPending{false};
  std::vector<std::string> folderHistory;  // oldest first
  std::string sortOrder = "TPE1";          // the column id the file list is sorted by
};

}  // namespace deckcore
