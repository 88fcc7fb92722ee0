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

namespace {

// Candidates counted per word to choose how a search is run: enough to tell a rare word from a
// common one, at a cost that does not grow with the library.
constexpr int64_t kCountedCandidates = 4000;
// The rows a search's first answer must bring, to weigh streaming against narrowing.
constexpr int64_t kFirstRows = 30;

}  // namespace

// The plain statement lists a file at its first frame matching the first word (it scans that
// word's frames in their order); the indexed statements keep that order. Two forms:
// - streaming: the index hands out the first word's candidate frames in their order, each
//   checked with LIKE and every other word checked on the file's own frames; the first rows
//   come at once, after as many candidates as it takes to find them;
// - narrowing: the word the index narrows most picks the candidates, the first word's frames
//   of those are sorted, and every other word is checked on the candidate's own frames; no row
//   comes before all candidates are found, however many.
// Streaming is taken when the first word is the narrowest, or when it is common enough that its
// candidates up to the first rows number fewer than the narrowest word's. While streaming, the
// files of each other word of few candidates are found once, before the first row.
std::string indexedSearchQuery(const std::string& searchText, std::vector<std::string>* values,
                               SQLDatabase* database) {
  std::string frameId;
  const std::vector<std::string> words = searchWords(searchText, &frameId);
  size_t driver = words.size();
  size_t first = words.size();
  int64_t fewest = -1;
  int64_t firstRows = -1;
  std::vector<int64_t> candidates(words.size(), -1);
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i].empty()) continue;
    if (first == words.size()) first = i;
    const std::string pattern = "%" + words[i] + "%";
    if (searchIndexQuery(pattern).empty()) continue;
    const int64_t rows = database != nullptr ? searchIndexRows(database, pattern, kCountedCandidates) : -1;
    candidates[i] = rows;
    if (i == first) firstRows = rows;
    if (driver == words.size() || (rows >= 0 && (fewest < 0 || rows < fewest))) {
      driver = i;
      fewest = rows;
    }
  }
  if (driver == words.size()) return {};
  const bool streaming =
      driver == first || (firstRows >= 0 && fewest >= 0 && firstRows * kFirstRows <= fewest * fewest);
  const auto frameCondition = [&](size_t i, const std::string& alias, bool indexed) {
    const std::string pattern = "%" + words[i] + "%";
    std::string frame = alias + ".value LIKE ?";
    values->push_back(pattern);
    if (!frameId.empty()) {
      frame += " AND " + alias + ".name=?";
      values->push_back(frameId);
    }
    if (indexed) {
      frame += " AND " + alias + ".ID IN (SELECT rowid FROM frame_words WHERE frame_words MATCH ?)";
      values->push_back(searchIndexQuery(pattern));
    }
    return frame;
  };
  const std::string head = "SELECT files.ID, files.name, files.modifieddate FROM ";
  const std::string firstAlias = "fr" + std::to_string(first);
  std::string condition;
  if (streaming) {
    // The joins' order is fixed: the index's own order is the listing's.
    values->push_back(searchIndexQuery("%" + words[first] + "%"));
    condition = "frame_words MATCH ? AND " + firstAlias + ".ID = frame_words.rowid AND " +
                frameCondition(first, firstAlias, false) + " AND " + firstAlias + ".file = files.ID";
  } else {
    condition = firstAlias + ".file = files.ID AND " + frameCondition(first, firstAlias, false);
  }
  for (size_t i = first + 1; i < words.size(); ++i) {
    if (words[i].empty()) continue;
    const std::string alias = "fr" + std::to_string(i);
    // While streaming, a word of few candidates is found once, its files kept aside; a common
    // one is checked on each listed file's frames (a listed file soon has it).
    const bool few = candidates[i] >= 0 && candidates[i] < kCountedCandidates;
    if ((!streaming && i == driver) || (streaming && few)) {
      condition += " AND files.ID IN (SELECT " + alias + ".file FROM frames AS " + alias + " WHERE " +
                   frameCondition(i, alias, true) + ")";
    } else {
      condition += " AND EXISTS (SELECT 1 FROM frames AS " + alias + " WHERE " + alias + ".file = files.ID AND " +
                   frameCondition(i, alias, false) + ")";
    }
  }
  if (streaming) {
    return head + "frame_words CROSS JOIN frames AS " + firstAlias + " CROSS JOIN files WHERE " + condition +
           " ORDER BY frame_words.rowid";
  }
  return head + "files, frames AS " + firstAlias + " WHERE " + condition + " ORDER BY " + firstAlias + ".ID";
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
