// Ordering a folder object's tracks by a sort word, and the generic sort under it.
#include <cstdio>
#include <cstdlib>

#include "library/cache/unicode_extension.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "deckcore/timebase.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {
namespace {

// Parts of 31 items or fewer, down to the empty ones a partition can leave, go to insertion sort.
constexpr int kInsertionSortBelow = 32;

const char* const kSpecialWords[] = {"Color",    "kbps",     "Order",    "CamelotKey", "TimePlayed",
                                     "Playcount", "FileNameOnly", "PathOnly", "FileName", "Extension",
                                     "TBPM",     "TYER",     "POPM"};

int compareAt(void* context, SortItemAccessor item, SortComparison compare, int first, int a, int b) {
  return compare(context, item(context, first + a), item(context, first + b));
}

// Returns the pivot's final offset, with smaller items to its left and equal or larger ones to its
// right. Take 5 2 8 3 with the pivot 3 at the end: i stops on 5 and n on 2, a swap gives 2 5 8 3,
// the scans cross, and the last swap gives 2 3 8 5 and returns 1.
int partitionRange(void* context, SortItemAccessor item, int first, int count, int pivot, SortSwap swap,
                   SortComparison compare) {
  const int last = count - 1;
  // The pivot waits at the end because an item may be a mere index: a comparison reads whatever
  // holds that position now, so the pivot must not move during the scans. It also stops the upward
  // scan.
  swap(context, first + pivot, first + last);
  int i = 0;
  int n = last;
  for (;;) {
    while (compareAt(context, item, compare, first, i, last) < 0) ++i;
    while (n >= 0 && compareAt(context, item, compare, first, n, last) >= 0) --n;
    // If all items equal the pivot, n runs down to -1 while i stays 0; the pivot lands at offset 0
    // and the caller's range still shrinks by one.
    if (i > n || n < 0) break;
    swap(context, first + i, first + n);
  }
  swap(context, first + i, first + last);
  return i;
}

void insertionSortRange(void* context, SortItemAccessor item, int first, int count, SortSwap swap,
                        SortComparison compare) {
  for (int k = 1; k < count; ++k) {
    for (int m = k - 1; m >= 0; --m) {
      // Ties are swapped too, so equal items come out reversed and callers can't count on a stable
      // order.
      if (compareAt(context, item, compare, first, m, m + 1) < 0) break;
      swap(context, first + m, first + m + 1);
    }
  }
}

template <typename T>
int ascending(T a, T b) {
  return a == b ? 0 : (a < b ? -1 : 1);
}

intptr_t entryItem(void*, int index) { return index; }

int compareEntryItems(void* context, intptr_t x, intptr_t y) {
  return static_cast<TagCacheDirectory*>(context)->compareEntries(static_cast<int>(x), static_cast<int>(y));
}

void swapEntryItems(void* context, int a, int b) { static_cast<TagCacheDirectory*>(context)->swapEntries(a, b); }

// "/m/b.mp3" has a dot four from the end and gives "mp3"; "/m/a.wave" has none there and gives its
// last four bytes, "wave". Paths of five bytes or fewer give an empty text.
std::string extensionText(const std::string& path) {
  const size_t n = path.size();
  if (n >= 6 && path[n - 4] == '.') return path.substr(n - 3);
  if (n > 5) return path.substr(n - 4);
  return {};
}

const std::string* frameText(CID3v2Tag& tag, std::string_view id) {
  return id.empty() ? nullptr : tag.findFrame(id, false);
}

}  // namespace

// Recurses into the left part and loops on the right one, so a run of equal items, whose left part
// is empty, adds no stack depth. The + 1 skips the pivot, which is already in place.
void sortRange(void* context, SortItemAccessor item, int first, int count, SortSwap swap, SortComparison compare) {
  while (count >= kInsertionSortBelow) {
    const int pivot = std::rand() % count;
    const int k = partitionRange(context, item, first, count, pivot, swap, compare);
    sortRange(context, item, first, k, swap, compare);
    first += k + 1;
    count -= k + 1;
  }
  insertionSortRange(context, item, first, count, swap, compare);
}

// Keeps a track and its entry at the same index. sort and moveEntry call this while holding lock,
// so lock must let the same thread in again. entries may be shorter than tags; then only the tags
// move.
void TagCacheDirectory::swapEntries(int a, int b) {
  std::lock_guard guard(lock);
  std::swap(tags[static_cast<size_t>(a)], tags[static_cast<size_t>(b)]);
  const int n = static_cast<int>(entries.size());
  if (a < n && b < n) std::swap(entries[static_cast<size_t>(a)], entries[static_cast<size_t>(b)]);
}

void TagCacheDirectory::sort(const std::string& word, bool invert) {
  std::lock_guard guard(lock);
  // Repeating the current word does nothing or, with invert, flips the direction. A new word, or a
  // list emptied by clear, starts ascending.
  if (word == sortWord && sorted) {
    if (!invert) return;
    descending = !descending;
  } else {
    descending = false;
  }
  const double start = timeGetExactTime();
  sortWord = word;
  specialSort = false;
  for (const char* special : kSpecialWords) specialSort = specialSort || word == special;
  numericSort = word == "TRCK" || word == "TLEN";
  if (word == "Shuffle") {
    for (int i = 0; i < static_cast<int>(tags.size()); ++i) {
      const int r = std::rand() % static_cast<int>(tags.size());
      if (r != i) swapEntries(i, r);
    }
  } else {
    sortRange(this, entryItem, 0, static_cast<int>(tags.size()), swapEntryItems, compareEntryItems);
  }
  sorted = true;
  const double elapsed = timeGetExactTime() - start;
  if (elapsed > 20 || tags.size() > 300) {
    const std::string line = "Sorting " + intToString(static_cast<int>(tags.size())) + " items took " +
                             doubleToStringFixed(elapsed, 2) + " ms\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
}

int TagCacheDirectory::compareEntries(int x, int y) {
  // Exchanging the arguments reverses every outcome below: in descending order, tracks without the
  // frame go last and the tie frame runs backwards too.
  if (descending) std::swap(x, y);
  CID3v2Tag& a = *tags[static_cast<size_t>(x)];
  CID3v2Tag& b = *tags[static_cast<size_t>(y)];
  const int entryCount = static_cast<int>(entries.size());
  const bool bothEntries = x < entryCount && y < entryCount;
  std::string textA;
  std::string textB;
  bool compareTexts = true;
  if (specialSort) {
    if (sortWord == "TBPM") return ascending(a.getBpmNumber(), b.getBpmNumber());
    if (sortWord == "POPM") return ascending(a.getRatingByte(), b.getRatingByte());
    if (sortWord == "Playcount") return ascending(a.playCount, b.playCount);
    if (sortWord == "Order") {
      if (!bothEntries) return 0;
      return ascending(entries[static_cast<size_t>(x)].order, entries[static_cast<size_t>(y)].order);
    }
    if (sortWord == "TimePlayed") {
      // The entries' play times count only when both are set; otherwise both sides use the tag's
      // value, so one comparison never mixes the two sources.
      if (bothEntries && entries[static_cast<size_t>(x)].lastPlayTime > 0 &&
          entries[static_cast<size_t>(y)].lastPlayTime > 0) {
        return ascending(entries[static_cast<size_t>(x)].lastPlayTime, entries[static_cast<size_t>(y)].lastPlayTime);
      }
      return ascending(a.lastPlayed, b.lastPlayed);
    }
    if (sortWord == "TYER") {
      textA = a.getYearText(false);
      textB = b.getYearText(false);
    } else if (sortWord == "Extension") {
      textA = extensionText(a.path);
      textB = extensionText(b.path);
    } else if (sortWord == "FileNameOnly") {
      textA = getFileName(a.path);
      textB = getFileName(b.path);
    } else if (sortWord == "FileName" || sortWord == "PathOnly") {
      textA = a.path;
      textB = b.path;
    } else if (sortWord == "Color") {
      textA = a.getUserText("Color");
      textB = b.getUserText("Color");
    }
  } else {
    const std::string* frameA = frameText(a, sortWord);
    const std::string* frameB = frameText(b, sortWord);
    // A missing frame sorts before a present one. With both missing there is no text to compare
    // and the tie frame decides.
    if (frameA == nullptr && frameB != nullptr) return -1;
    if (frameA != nullptr && frameB == nullptr) return 1;
    if (frameA == nullptr) {
      compareTexts = false;
    } else if (numericSort) {
      return ascending(toDouble(*frameA), toDouble(*frameB));
    } else {
      textA = *frameA;
      textB = *frameB;
    }
  }
  if (compareTexts) {
    const int result = compareFolded(textA, textB);
    if (result != 0) return result;
  }
  if (secondaryFrame.empty()) return 0;
  const std::string* tieA = frameText(a, secondaryFrame);
  const std::string* tieB = frameText(b, secondaryFrame);
  if (tieA == nullptr || tieB == nullptr) return tieA == tieB ? 0 : (tieA == nullptr ? -1 : 1);
  return compareFolded(*tieA, *tieB);
}

// Listed words match in any case. Other words come back unchanged, so a frame id such as TKEY
// passes through, while "any" gives an empty string.
std::string fieldWordToFrameId(std::string_view word) {
  static const std::pair<const char*, const char*> kFields[] = {
      {"artist", "TPE1"}, {"title", "TIT2"}, {"genre", "TCON"}, {"version", "TIT3"}, {"bpm", "TBPM"},
      {"comments", "COMM"}, {"album", "TALB"}, {"year", "TYER"}, {"color", "TXXX"}, {"any", ""}};
  const std::string lower = toLower(word);
  for (const auto& [field, id] : kFields) {
    if (lower == field) return id;
  }
  return std::string(word);
}

}  // namespace deckcore
