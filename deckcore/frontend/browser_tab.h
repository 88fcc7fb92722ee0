#pragma once
// The browser's tabs as the application object keeps them: each of the four tabs has up to three
// list boxes (playlist list, folder tree, file list), the folder and playlist they show, the tag
// cache's listings behind them and the tab's folder history. The boxes are owned by their skin
// objects; a tab only points at them and forgets them on every relayout.
//
// Threads: the window thread reads and writes every field but the refill flags, which the
// "playlistUpdate" thread also reads and writes (file_lists.cpp).
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "skin/skin_list_box.h"
#include "utils/text.h"
#include "utils/thread_start.h"

namespace deckcore {

class CID3v2Tag;
class TagCacheDirectory;

struct BrowserTab {
  SkinListBox* playlistList = nullptr;
  SkinListBox* folderTree = nullptr;
  SkinListBox* fileList = nullptr;
  std::string playlistColumnWidths;  // LBPLn
  std::string fileColumnWidths;      // LBFILESn
  std::string currentPlaylist;       // shown in the playlist list
  std::string currentFolder;         // folder, playlist file or virtual folder of the file list
  TagCacheDirectory* playlistListing = nullptr;  // owned by the tag cache
  TagCacheDirectory* fileListing = nullptr;
  // The refill thread must (re)fill this tab's file list; kept set for a fill cut short.
  std::atomic<bool> refillPending{false};
  std::vector<std::string> folderHistory;  // oldest first
  std::string sortOrder = "TPE1";          // column id the file list is sorted by
  // Each fill of the file list, and each refresh, takes a new number; rows handed over under an
  // older one are dropped.
  std::atomic<int> fillSerial{0};
  // The file or playlist list shows its progress bar while its listing is still being filled
  // by the tag cache; the frame update completes the fill.
  bool fileListWaiting = false;
  bool playlistListWaiting = false;
};

// One row built on the refill thread, handed to the file list on the window thread.
struct BuiltRow {
  std::unique_ptr<SkinListItem> row;
  int icon = -1;  // index into the list's icons, -1 none
};

// What the refill thread hands over: rows, progress, a folder switched to "recurse:", the end.
struct RowBatch {
  enum Kind { Begin, Rows, Progress, Waiting, FolderSwitch, End } kind = Rows;
  int tab = 0;
  int serial = 0;
  SkinListBox* list = nullptr;
  TagCacheDirectory* listing = nullptr;
  int sortColumn = -1;
  int reserve = 0;
  double progress = 0;
  std::string folder;
  std::vector<BuiltRow> rows;
};

// The refill thread's flags and its hand-over queue.
struct BrowserRefill {
  std::atomic<bool> running{false};
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> filling{false};
  ThreadHandle thread{};
  bool started = false;
  std::mutex handOverLock;
  std::vector<RowBatch> handOver;
  // Batches taken from the hand-over and given to the lists a slice a frame, so a folder of
  // tens of thousands of tracks never stalls one frame (window thread only).
  std::deque<RowBatch> delivering;
  std::size_t deliveredOfFront = 0;  // rows of the front batch already in its list
  // Rows a frame appends or drops at most.
  int rowsPerFrame = 1000;
  // What the thread works from, taken on the window thread when it starts.
  struct Job;
  std::shared_ptr<Job> job;
};

// Path tests of the browser's path forms.
inline bool startsWithText(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}
inline bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}
inline bool endsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && equalsNoCase(text.substr(text.size() - suffix.size()), suffix);
}
// The folder part of a path, up to and including its last "/"; empty without one.
inline std::string folderPartOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

}  // namespace deckcore
