// Search listings ("search:" and the words to find) and folder trees ("recurse:" and a folder).
#include <cstdio>

#include "deckcore/timebase.h"
#include "library/cache/search_index.h"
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

// The words of a search text after its field word (the frame id in *frameId), with the user's
// wildcards as LIKE's; empty words are kept, they count in the aliases' numbers.
std::vector<std::string> searchWords(const std::string& searchText, std::string* frameId) {
  std::string text = trim(searchText);
  const size_t colon = text.find(':');
  if (colon != std::string::npos && searchField(text.substr(0, colon), frameId)) text = trim(text.substr(colon + 1));
  // The user's wildcards become LIKE's; every word is bound, so quotes need nothing.
  text = replaceAll(replaceAll(text, "?", "_"), "*", "%");
  return splitQuoted(text, " ", "\"", true);
}

}  // namespace

std::string searchQuery(const std::string& searchText, std::vector<std::string>* values) {
  std::string frameId;
  const std::vector<std::string> words = searchWords(searchText, &frameId);
  std::string from = "files";
  std::string condition;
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

// The plain statement lists a file at its first frame matching the first word (it scans that
// word's frames in their order); this one keeps that order with its ORDER BY, while the word the
// index narrows most picks the candidates (through the index) and every other word is checked
// on the candidate's own frames.
std::string indexedSearchQuery(const std::string& searchText, std::vector<std::string>* values,
                               SQLDatabase* database) {
  std::string frameId;
  const std::vector<std::string> words = searchWords(searchText, &frameId);
  size_t driver = words.size();
  int64_t fewest = -1;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string pattern = "%" + words[i] + "%";
    if (words[i].empty() || searchIndexQuery(pattern).empty()) continue;
    const int64_t rows = database != nullptr ? searchIndexRows(database, pattern) : -1;
    if (driver == words.size() || (rows >= 0 && (fewest < 0 || rows < fewest))) {
      driver = i;
      fewest = rows;
    }
  }
  if (driver == words.size()) return {};
  std::string first;
  std::string condition;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i].empty()) continue;
    const std::string alias = "fr" + std::to_string(i);
    const std::string pattern = "%" + words[i] + "%";
    std::string frame = alias + ".value LIKE ?";
    values->push_back(pattern);
    if (!frameId.empty()) {
      frame += " AND " + alias + ".name=?";
      values->push_back(frameId);
    }
    if (i == driver) {
      frame += " AND " + alias + ".ID IN (SELECT rowid FROM frame_words WHERE frame_words MATCH ?)";
      values->push_back(searchIndexQuery(pattern));
    }
    if (first.empty()) {
      first = alias;
      condition = alias + ".file = files.ID AND " + frame;
    } else if (i == driver) {
      condition += " AND files.ID IN (SELECT " + alias + ".file FROM frames AS " + alias + " WHERE " + frame + ")";
    } else {
      condition += " AND EXISTS (SELECT 1 FROM frames AS " + alias + " WHERE " + alias + ".file = files.ID AND " +
                   frame + ")";
    }
  }
  return "SELECT files.ID, files.name, files.modifieddate FROM files, frames AS " + first + " WHERE " + condition +
         " ORDER BY " + first + ".ID";
}

void TagCacheDirectory::initFromSearch() {
  const double start = timeGetExactTime();
  clear(false);
  if (hasPrefix(path, "search:")) {
    std::vector<std::string> values, indexedValues;
    ListingQuery query;
    query.statement = searchQuery(path.substr(7), &values);
    query.args.assign(values.begin(), values.end());
    query.indexedStatement = indexedSearchQuery(path.substr(7), &indexedValues, database);
    query.indexedArgs.assign(indexedValues.begin(), indexedValues.end());
    if (!query.statement.empty()) initFromDynamicList(query);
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
