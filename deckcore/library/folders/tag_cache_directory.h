#pragma once
// A folder object: one listing of the library (a disk folder, a playlist file, a smart list, a
// search or folder tree, an iTunes playlist, an audio CD or a catalogue page) with its tracks in
// play order, one entry per track, and for disk folders the names of its sub-folders and files.
//
// Threads: one thread fills the object at a time (fillLock, held for the whole fill); every
// change of the lists is made under `lock`, which readers on other threads take briefly to copy
// what they read, so they never wait for a fill. They treat a listing as complete only at
// progress 1.
// Tags are shared: a tag handed out stays alive while anyone holds it, whatever the listing
// does to its own list.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "library/cache/sql_database.h"

namespace deckcore {

class CID3v2Tag;
class CID3Frame;
class Picture;
class SQLDatabase;
class TagCache;

enum VirtualFolderType : int32_t {
  kDiskFolder = 0,
  kPlaylistFolder = 1,  // playlist file or smart list
  kSearchFolder = 2,    // "search:" or "recurse:"
  kItunesFolder = 3,
  kAudioCdFolder = 4,
  kVidNestFolder = 5,
  kMediaNetFolder = 6,
};

struct PlaylistEntry {
  int32_t order = 0;
  std::optional<std::string> singer;
  int64_t lastPlayTime = 0;  // seconds since 1970, 0 without a recorded play
};

// A listing statement whose rows are file id, path and modification-time text, and the same
// listing through the search index, used on each database whose index is ready (empty: none).
struct ListingQuery {
  std::string statement;
  SqlArgs args;
  std::string indexedStatement;
  SqlArgs indexedArgs;
};

// Number of folder objects alive.
extern std::atomic<int32_t> liveFolderCount;

class TagCacheDirectory {
 public:
  // Made by the tag cache's registry with the normalised path. A foreground object fills
  // itself; a background disk folder reads its directory listing at once (lookup 0) or marks
  // its files to be looked up in the database first (lookup 1 or 2).
  TagCacheDirectory(const std::string& path, SQLDatabase* database, TagCache* tagCache, bool background,
                    bool computeLength, int lookup);
  virtual ~TagCacheDirectory();
  TagCacheDirectory(const TagCacheDirectory&) = delete;
  TagCacheDirectory& operator=(const TagCacheDirectory&) = delete;

  VirtualFolderType getType() const { return kind; }
  int getNbTags() const;
  std::shared_ptr<CID3v2Tag> getTag(int index) const;
  std::optional<PlaylistEntry> getEntry(int index) const;
  int32_t getTagOrder(int index) const;
  int getNbFolders() const;
  std::string getFolder(int index) const;
  int getNbFiles() const;
  std::string getFile(int index) const;

  bool addTag(std::shared_ptr<CID3v2Tag> tag);
  // Adds one file as a track, from the database or the file itself.
  std::shared_ptr<CID3v2Tag> addFile(const std::string& path, bool withoutFolderId, bool lookUpInDatabase);
  // Takes a track out (by exact path when one is given, else by index); the tag itself lives on
  // with whoever still holds it.
  void removeEntry(const std::string& path, int index);
  void moveEntry(int from, int to);
  std::string getSinger(int index) const;
  void setSinger(int index, const std::string& text);
  void setLastPlayTime(int index, int64_t time);

  double getProgress() const { return progress.load(std::memory_order_acquire); }
  void resetProgress() { progress.store(0, std::memory_order_release); }
  bool isOpen() const { return open; }
  void setOpen(bool flag);

  void fill();
  void clear(bool keepDiskListing);
  // The id of the folders row of `path`, made when missing: "-1" for searches and folder trees.
  std::string getFolderId(const std::string& path, const std::string& parentId, bool returnNewId);
  // The folder picture for a display of that size, made once per size; null when none.
  Picture* getPicture(int width, int height);

  // Sorting (sorting.cpp).
  void sort(const std::string& word, bool invert);
  int compareEntries(int x, int y);
  void swapEntries(int a, int b);

  // Database rows of one track (disk sync and fill from the database). insertInDB answers the
  // file row's id, empty when the folder has no row.
  std::string insertInDB(CID3v2Tag* tag, const std::string& folderId, bool keepFrames, SQLDatabase* database);
  // insertInDB's statements, inside its transaction.
  std::string writeFileRows(SQLDatabase* db, CID3v2Tag* tag, int64_t folderRow, const std::string& modified,
                            bool keepFrames);
  // A tag built from the file's rows (found by id, else by exact path); null when it has none.
  // With checkModified, a file changed on disk is read again and its rows rewritten.
  std::shared_ptr<CID3v2Tag> getTagFromDB(const std::string& fileId, const std::string& path, bool checkModified,
                                          const std::string& folderId, SQLDatabase* database);
  // Records one play of a file of this folder.
  void logPlay(const std::string& path, int64_t time);

  // Fills from a listing query whose rows are file id, path and modification-time text, run on
  // every database of the tag cache with `args` bound; learns the fill's duration.
  void initFromDynamicList(const std::string& query, const SqlArgs& args = {});
  void initFromDynamicList(const ListingQuery& query);

  // Writes the listing as an .m3u list (relative to the list's folder when asked); false when
  // it could not be written, and then the file there is left as it was.
  bool writePlaylist(const std::string& target, bool relativePaths);
  // Replaces the sub-folders by the first column of the query's rows (on this object's database).
  void initFoldersFromQuery(const std::string& query, const SqlArgs& args = {});

  // Fills by kind; their own units build them.
  void initFromPlaylist();
  void initFromSmartList();
  void readM3u(bool utf8Only);
  void addListedFile(const std::string& line, const std::string& folder, const std::string& remark, bool utf8Only);
  void initFromSearch();
  void initFromDB();
  // The fill itself, under fillLock, or from the constructor before any other thread can reach
  // the object.
  void fillContents();
  void fillITunes();
  void fillAudioCd();
  void fillVidNest();
  void fillMediaNet();
  // Loads the VidNest genre list once (kept while it is not empty).
  void loadVidNestGenres();
  // Ends an online catalogue's fill: a stop asked for meanwhile is taken and leaves the folder
  // unfilled, to be fetched again; otherwise the folder is filled.
  void endCatalogueFill();

  // Held for a whole fill; taken before `lock`, never after it.
  std::recursive_mutex fillLock;
  // Held while the lists change and while a reader copies from them.
  mutable std::recursive_mutex lock;

  std::vector<std::shared_ptr<CID3v2Tag>> tags;
  std::vector<PlaylistEntry> entries;
  int32_t nextOrder = 1;
  std::vector<std::string> subFolders;
  std::vector<std::string> files;
  bool ownsTags = true;
  SQLDatabase* database;
  TagCache* tagCache;
  std::string sortWord;
  std::string secondaryFrame = "TIT2";
  bool specialSort = false;
  bool numericSort = false;
  bool descending = false;
  bool sorted = false;
  std::string folderId;
  VirtualFolderType kind = kDiskFolder;
  std::atomic<bool> filled{false};
  std::atomic<double> progress{0};
  bool open = false;
  bool changed = false;
  bool backslashPaths = false;
  std::vector<std::unique_ptr<Picture>> pictures;
  std::string path;
  std::string downloadText;
  int64_t expectedDownloadSize = 0;
  std::vector<std::string> vidNestGenres;  // raw text of each genre element, loaded once
  std::atomic<double> fillTime{0};
  std::atomic<bool> stopRequested{false};
  // Time budget of a fill's statements: the time on database->clock by which they must end (0:
  // none), and whether one of them was stopped by it. Set and read by the filling thread.
  double queryDeadline = 0;
  bool queryBudgetSpent = false;
  // Milliseconds left of that budget for the next statement (0: no budget).
  double queryBudgetLeft();
  // Whether fills measure the length of tracks without one: the tag cache's option as it is now
  // (it changes while the program runs), else the one the object was made with.
  bool measuresLengths() const;
  // Adds the measured length to a tag without one ("Get Length" logged with `inserted`); false
  // when the tag has one already, or the file was found unmeasurable before or is now. Filling
  // thread only.
  bool addMeasuredLength(CID3v2Tag& tag, bool inserted);
  bool computeLength;
  // Set at the end of each complete disk fill: whether it measured the lengths. A folder
  // listed without them is filled again when they are wanted.
  std::atomic<bool> lengthsMeasured{false};
  // Files whose length could not be measured: not tried again at every fill of the object.
  // Filling thread only (under fillLock).
  std::unordered_set<std::string> unmeasurable;
  // Files the fill listed without a length, which a later fill with the option on measures. Taken
  // from each tag before it is listed: a listed tag's frames change on other threads (a deck
  // writes its replay gain into the tag it holds), so the fill never reads them afterwards.
  // Filling thread only (under fillLock).
  std::unordered_set<std::string> listedWithoutLength;
  // Notes whether the tag, not listed yet, has a length; returns it for listing.
  std::shared_ptr<CID3v2Tag> notingLength(std::shared_ptr<CID3v2Tag> tag);
  std::atomic<bool> lookUpInDatabaseFirst{false};
  std::atomic<bool> diskListingFresh{false};
};

// The listing query of a search text (after "search:"): one frames alias per word, each word's
// pattern (and a field word's frame id) in `values`, bound in order. Empty when no word is left.
std::string searchQuery(const std::string& searchText, std::vector<std::string>* values);
// The same listing, rows and order, with the candidates narrowed by the search index (its
// values likewise), through the word with the fewest indexed frames in `database` (the first
// such word without one); empty when the index can narrow no word.
std::string indexedSearchQuery(const std::string& searchText, std::vector<std::string>* values,
                               SQLDatabase* database = nullptr);

// A singer text as lists keep it: line breaks and "<", ">" taken out (it may come from the network).
std::string singerText(std::string_view text);

// Inserts an id at its sorted place; false when it is already there.
bool insertSortedUnique(std::vector<int64_t>& ids, int64_t id);

// Text made literal inside a LIKE pattern with ESCAPE '*' (bound as a parameter): "*", "_" and
// "%" get a "*" in front.
std::string likeEscape(std::string_view text);
// Playlist files and smart lists by extension, without regard to case.
bool isPlaylistFile(std::string_view path);
// Tracks by extension: kind 0 audio, 1 video, 4 cue sheet.
bool isMediaFile(std::string_view path, int* kind);
// Frames the database keeps: text, links, comments, rating and play counter.
bool isStorableFrame(const CID3Frame& frame);

// Brings a disk folder and its rows up to date with the disk (modification times checked when
// asked).
void updateFromDisk(TagCacheDirectory* folder, bool checkModificationTimes);

// Generic in-place sort over callbacks: a random-pivot quicksort that leaves ranges of fewer
// than 32 items to insertion sort. Not stable. compare(x, x) must be 0.
using SortItemAccessor = intptr_t (*)(void* context, int index);
using SortComparison = int (*)(void* context, intptr_t x, intptr_t y);
using SortSwap = void (*)(void* context, int a, int b);
void sortRange(void* context, SortItemAccessor item, int first, int count, SortSwap swap, SortComparison compare);

// Frame id of a query field word ("artist" TPE1 ... "any" the empty id); other words unchanged.
std::string fieldWordToFrameId(std::string_view word);

// Reads a disk folder's names: sub-folders sorted without regard to case, files in the order
// the system lists them; an audio CD's root lists its tracks as TrackNN.cda. Other kinds: 0.
int readfilesAndFoldersFromDisk(TagCacheDirectory* folder);
// The names in a folder (its path ends in "/"): sub-folders sorted without regard to case,
// files (when asked for) in the order the system lists them.
void listDirectory(const std::string& path, std::vector<std::string>* subFolders, std::vector<std::string>* files);
// True for a device or disc-image path (with or without its trailing "/") that opens as a CD.
bool isAudioCdRoot(const std::string& path);
// An audio CD's root lists nothing but TrackNN.cda names (or nothing at all).
bool isAudioCdListing(const std::vector<std::string>& files);

}  // namespace deckcore
