// The browser's folder changes and its search while typing.
//
// Threads: the window thread. A search asks the refill thread to stop; the refresh of a folder
// change then waits for it (refreshFileList).
#include <algorithm>

#include "frontend/application.h"
#include "frontend/turnova.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "utils/text.h"

namespace deckcore {

namespace {

bool isSearch(const std::string& path) { return hasPrefix(path, "search:"); }

// The newest history entry the test accepts; empty when none does.
template <typename Accept>
std::string newestHistoryEntry(const BrowserTab& tab, Accept accept) {
  for (auto entry = tab.folderHistory.rbegin(); entry != tab.folderHistory.rend(); ++entry)
    if (accept(*entry)) return *entry;
  return {};
}

// The catalogue of a path ("vidnest:" or "medianet:"), ignoring case; empty for other paths.
std::string cataloguePrefix(const std::string& path) {
  for (const char* prefix : {"vidnest:", "medianet:"})
    if (hasPrefixNoCase(path, prefix)) return prefix;
  return {};
}

// A catalogue search is the prefix and a text without any "/"; browsing positions have one.
bool isCatalogueSearch(const std::string& path) {
  const std::string prefix = cataloguePrefix(path);
  return !prefix.empty() && path.size() > prefix.size() && path.find('/', prefix.size()) == std::string::npos;
}

}  // namespace

void Turnova::changeFolder(int tabIndex, const std::string& requested) {
  BrowserTab& tab = browserTab(tabIndex);
  std::string path = requested;
  if (path.empty()) return;
  if (path == "search:") {
    // A search with no text: back to the folder shown before the searches.
    path = newestHistoryEntry(tab, [](const std::string& entry) { return !isSearch(entry); });
    if (path.empty()) return;
  }
  // The folder a search starts from is kept even when the tab was put there without a change
  // (the one it starts in): the tree and an emptied search go back to it.
  const std::string& from = isSearch(path) ? tab.currentFolder : path;
  if (!from.empty() && !isSearch(from) && (tab.folderHistory.empty() || tab.folderHistory.back() != from))
    tab.folderHistory.push_back(from);
  TagCache* cache = application ? application->tagCache.get() : nullptr;
  if (cache && folderOpenCloseMode) {
    if (TagCacheDirectory* folder = cache->getFolder(path, true, false, false, 1)) {
      const bool again = path == tab.currentFolder || "recurse:" + path == tab.currentFolder;
      folder->setOpen(again ? !folder->isOpen() : true);
    }
  }
  tab.currentFolder = path;
  if (application) {
    const int index = &tab - browserTabs;
    application->settings.tabs[index].currentFolder = path;
    if (index == 0) application->settings.folderHistory = tab.folderHistory;
  }
  refreshFileList(tabIndex);
  fillFolderTree(tabIndex);
}

void Turnova::searchInBrowser(int tabIndex, const std::string& text) {
  // Typing ends a fill at once; the list keeps the rows it has.
  if (browserRefill_.running) browserRefill_.stopRequested = true;
  BrowserTab& tab = browserTab(tabIndex);
  const std::string& current = tab.currentFolder;
  const std::string catalogue = cataloguePrefix(current);
  std::string next;
  if (text.empty()) {
    if (isSearch(current)) {
      next = newestHistoryEntry(tab, [](const std::string& entry) { return !isSearch(entry); });
    } else if (!catalogue.empty() && hasPrefix(current, catalogue)) {
      // Back to the catalogue position the search started from (the catalogue's start without one).
      next = newestHistoryEntry(tab, [&](const std::string& entry) {
        return hasPrefixNoCase(entry, catalogue) && !isCatalogueSearch(entry);
      });
      if (next.empty()) next = catalogue;
      if (next == current) next.clear();
    }
  } else if (text.size() >= 3) {
    // A search inside a catalogue stays in it: the catalogue's search of the text.
    next = catalogue.empty() ? "search:" + text : catalogue + text;
  }
  if (!next.empty()) changeFolder(tabIndex, next);
}

}  // namespace deckcore
