// Search listings ("search:" and the words to find) and folder trees ("recurse:" and a folder).
#include <cstdio>

#include "deckcore/timebase.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {
namespace {

// Field words a search may start with ("artist:abba"): their frame id, "" for any frame.
bool searchField(const std::string& word, std::string* frameId) {
  const std::string lower = toLower(trim(word));
  const std::string id = fieldWordToFrameId(lower);
  if (id == lower) return false;  // not a field word (a frame id is none either)
  *frameId = id;
  return true;
}

}  // namespace

std::string searchQuery(const std::string& searchText, std::vector<std::string>* values) {
  std::string text = trim(searchText);
  std::string frameId;
  const size_t colon = text.find(':');
  if (colon != std::string::npos && searchField(text.substr(0, colon), &frameId)) text = trim(text.substr(colon + 1));
  // The user's wildcards become LIKE's; every word is bound, so quotes need nothing.
  text = replaceAll(replaceAll(text, "?", "_"), "*", "%");
  std::string from = "files";
  std::string condition;
  const std::vector<std::string> words = splitQuoted(text, " ", "\"", true);
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i].empty()) continue;
    const std::string alias = "fr" + std::to_string(i);
    from += ", frames AS " + alias;
    if (!condition.empty()) condition += " AND ";
    condition += alias + ".file = files.ID AND " + alias + ".value LIKE ?";
    values->push_back("%" + words[i] + "%");
    if (!frameId.empty()) {
      condition += " AND " + alias + ".name=?";
      values->push_back(frameId);
    }
  }
  if (condition.empty()) return {};
  return "SELECT files.ID, files.name, files.modifieddate FROM " + from + " WHERE " + condition;
}

void TagCacheDirectory::initFromSearch() {
  const double start = timeGetExactTime();
  clear(false);
  if (hasPrefix(path, "search:")) {
    std::vector<std::string> values;
    const std::string query = searchQuery(path.substr(7), &values);
    if (!query.empty()) initFromDynamicList(query, SqlArgs(values.begin(), values.end()));
  } else if (hasPrefix(path, "recurse:") && tagCache != nullptr) {
    // Breadth first: the folder, its sub-folders in their order, then theirs. Their tags are
    // shared with their own folder objects, not copied.
    std::vector<TagCacheDirectory*> walk;
    if (TagCacheDirectory* root = tagCache->getFolder(path.substr(8), false, true, false, 0)) walk.push_back(root);
    for (size_t i = 0; i < walk.size(); ++i) {
      if (stopRequested) break;
      const double share = static_cast<double>(i) / static_cast<double>(walk.size());
      if (share > getProgress()) progress = share;
      TagCacheDirectory* folder = walk[i];
      for (int t = 0, n = folder->getNbTags(); t < n; ++t) {
        if (auto tag = folder->getTag(t)) addTag(std::move(tag));
      }
      for (int f = 0, n = folder->getNbFolders(); f < n; ++f) {
        const std::string name = folder->getFolder(f);
        if (name.empty()) continue;
        if (TagCacheDirectory* sub = tagCache->getFolder(folder->path + name + "/", false, true, false, 0)) {
          walk.push_back(sub);
        }
      }
    }
  }
  const double elapsed = timeGetExactTime() - start;
  const int count = getNbTags();
  if (elapsed > 20 || count > 300) {
    std::printf("Query %d items from DB took %s ms\n", count, doubleToStringFixed(elapsed, 2).c_str());
  }
  if (stopRequested) {
    filled = false;
    stopRequested = false;
    progress = 0;
  } else {
    filled = true;
    progress = 1;
  }
}

}  // namespace deckcore
