// The registry of folder objects, the worker that fills them one after the other, the build
// threads that walk library roots, and the file lookups through folder objects.
//
// Threads are stopped by their flags (and a running listing query by SQLite's interrupt) and
// then joined without a time bound: nothing they use is freed before they have ended.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <set>
#include <thread>
#include <utility>

#include "deckcore/timebase.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "utils/files.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/text.h"
#include "utils/thread_start.h"

namespace deckcore {
namespace {

std::string lastFourLower(const std::string& path) {
  return path.size() >= 5 ? toLower(std::string_view(path).substr(path.size() - 4)) : std::string();
}

void sleepTenMilliseconds() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

// A listing filled by one query, whose query SQLite's interrupt can cut short.
bool fillsByQuery(const TagCacheDirectory* folder) {
  return folder->kind == kSearchFolder || folder->kind == kPlaylistFolder;
}

}  // namespace

std::string TagCache::normaliseFolderPath(const std::string& requested, bool* refreshWhenChanged) {
  *refreshWhenChanged = false;
  std::string path = requested;
  const std::string ext = lastFourLower(path);
  if (ext == ".m3u" || ext == "m3u8" || ext == ".wpl") return path;
  if (ext == ".spl" || hasPrefix(path, "search:")) {
    *refreshWhenChanged = true;
    return path;
  }
  if (hasPrefix(path, "vidnest:") || hasPrefix(path, "medianet:")) return path;
  if (hasPrefix(path, "recurse:")) {
    while (hasPrefix(path, "recurse:recurse:")) path.erase(0, 8);
  } else if (path.empty()) {
    path = "/";
  }
  if (path.back() != '/') path += '/';
  // Doubled separators after the first character become single ones.
  std::string single;
  single.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    if (i >= 1 && path[i] == '/' && !single.empty() && single.back() == '/' && single.size() > 1) continue;
    single += path[i];
  }
  return single;
}

TagCacheDirectory* TagCache::getFolder(const std::string& requested, bool background, bool firstInQueue,
                                       bool refresh, int lookup) {
  SQLDatabase* database = getDatabaseForPath(requested);
  bool refreshWhenChanged = false;
  const std::string path = normaliseFolderPath(requested, &refreshWhenChanged);
  TagCacheDirectory* folder = nullptr;
  {
    std::unique_lock registry(folderLock_);
    auto byPath = [](const std::unique_ptr<TagCacheDirectory>& f, const std::string& p) { return f->path < p; };
    auto place = std::lower_bound(folders_.begin(), folders_.end(), path, byPath);
    if (place == folders_.end() || (*place)->path != path) {
      // A new object made in the foreground fills itself here; a folder tree's fill adds the
      // objects of its folders meanwhile, so the place is found again.
      auto made = std::make_unique<TagCacheDirectory>(path, database, this, background, computeLength, lookup);
      folder = made.get();
      place = std::lower_bound(folders_.begin(), folders_.end(), path, byPath);
      folders_.insert(place, std::move(made));
      if (hasPrefix(path, "search:")) keepSearchesBounded(folder);
    } else {
      folder = place->get();
      if (hasPrefix(path, "search:")) keepSearchesBounded(folder);
      if (refreshWhenChanged && changeTime.load() > folder->fillTime.load()) {
        refresh = true;
        folder->resetProgress();
      } else if (!refresh && folder->getProgress() >= 1) {
        // A folder browsed before lengths were wanted would keep handing out its tracks
        // without them: browsing it now fills it again, which measures them.
        if (lookup != 0 || folder->kind != kDiskFolder || folder->lengthsMeasured || !computeLength) return folder;
        refresh = true;
      }
      if (!background) {
        registry.unlock();
        {
          std::lock_guard shared(tagCacheLock());
          queue_.erase(std::remove(queue_.begin(), queue_.end(), folder), queue_.end());
          queueLength_ = static_cast<int>(queue_.size());
        }
        while (currentFolder.load() == folder) sleepTenMilliseconds();
        std::lock_guard filling(folder->fillLock);
        if (refresh) {
          // Listings that fill only while incomplete (playlist files) are read again too.
          folder->diskListingFresh = false;
          folder->resetProgress();
        }
        folder->fill();
        return folder;
      }
      if (refresh) {
        std::lock_guard shared(tagCacheLock());
        if (currentFolder.load() != folder) {
          folder->diskListingFresh = false;
          folder->resetProgress();
        }
      }
    }
  }
  if (lookup == 2) return folder;
  if (background && (folder->getProgress() < 1 || refresh)) {
    std::lock_guard shared(tagCacheLock());
    if (currentFolder.load() != folder) {
      if (lookup == 0 && !folder->diskListingFresh) readfilesAndFoldersFromDisk(folder);
      queueFolder(folder, firstInQueue);
    }
    startWorker();
  }
  return folder;
}

// Under tagCacheLock.
void TagCache::queueFolder(TagCacheDirectory* folder, bool firstInQueue) {
  auto at = std::find(queue_.begin(), queue_.end(), folder);
  if (at != queue_.end()) {
    if (firstInQueue && at != queue_.begin()) std::iter_swap(at, queue_.begin());
  } else if (firstInQueue) {
    queue_.insert(queue_.begin(), folder);
  } else {
    queue_.push_back(folder);
  }
  if (firstInQueue) {
    // What the worker fills now gives way. A search of one or two letters is outdated by the
    // next keystroke anyway and is dropped; longer ones and folders are filled again later.
    TagCacheDirectory* current = currentFolder.load();
    if (current != nullptr && current != folder && !current->stopRequested) {
      current->stopRequested = true;
      if (hasPrefix(current->path, "search:")) {
        if (current->path.size() > 11) queue_.push_back(current);
        current->database->interrupt();
      } else {
        queue_.push_back(current);
      }
    }
  }
  queueLength_ = static_cast<int>(queue_.size());
}

void TagCache::startWorker() {
  std::lock_guard shared(tagCacheLock());
  if (workerRunning_ || closing_) return;
  // A worker that found the queue empty has ended or is about to: its handle is released here.
  if (workerThread_ != nullptr) joinEngineThread(workerThread_);
  workerThread_ = nullptr;
  stopWorker_ = false;
  workerRunning_ = true;
  if (startThread(&TagCache::workerMain, this, workerPriority.load(), &workerThread_) == nullptr) {
    workerRunning_ = false;
  }
}

void TagCache::workerMain(void* self) { static_cast<TagCache*>(self)->workerLoop(); }

void TagCache::workerLoop() {
  {
    std::lock_guard shared(tagCacheLock());
    const int wanted = workerPriority.load();
    // Above normal needs a privilege most users lack: the worker then runs at normal.
    static std::atomic<bool> refusalLogged{false};
    if (wanted > 0 && tnv::platform::effectivePriority(workerThread_) < wanted && !refusalLogged.exchange(true)) {
      writeLog("Tag cache worker runs at normal priority: a higher one is not permitted\n");
    }
  }
  // Past their bound, released tags take one share between two fills, no more.
  bool filledSinceShare = true;
  for (;;) {
    TagCacheDirectory* folder = nullptr;
    std::vector<std::shared_ptr<CID3v2Tag>> released;
    {
      std::lock_guard shared(tagCacheLock());
      released = takeTagsToRelease(filledSinceShare);
    }
    // Released with no lock held; the queue is looked at again after each share.
    if (!released.empty()) {
      filledSinceShare = false;
      released.clear();
      continue;
    }
    {
      std::lock_guard shared(tagCacheLock());
      // The test for work and the end of the worker under one hold, so a folder queued at any
      // moment is either taken here or finds no worker and starts one.
      if (stopWorker_ || queue_.empty()) {
        stopWorker_ = false;
        workerRunning_ = false;
        return;
      }
      folder = queue_.front();
      queue_.erase(queue_.begin());
      queueLength_ = static_cast<int>(queue_.size());
      // A stop request belongs to the fill it stopped.
      folder->stopRequested = false;
      currentFolder = folder;
    }
    if (beforeFill) beforeFill(folder);
    folder->fill();
    filledSinceShare = true;
    std::lock_guard shared(tagCacheLock());
    currentFolder = nullptr;
  }
}

std::vector<std::shared_ptr<CID3v2Tag>> TagCache::takeTagsToRelease(bool betweenFills) {
  // A share takes a millisecond or so; past the bound the worker releases a share between two
  // fills even while more is queued.
  constexpr size_t kReleasedAtOnce = 500;
  constexpr size_t kMostReleased = 500000;
  std::vector<std::shared_ptr<CID3v2Tag>> share;
  if (releasedTags_.empty() || stopWorker_) return share;
  if (!queue_.empty() && (!betweenFills || releasedTagCount_ <= kMostReleased)) return share;
  std::vector<std::shared_ptr<CID3v2Tag>>& last = releasedTags_.back();
  const size_t count = std::min(kReleasedAtOnce, last.size());
  share.assign(std::make_move_iterator(last.end() - static_cast<long>(count)), std::make_move_iterator(last.end()));
  last.resize(last.size() - count);
  releasedTagCount_ -= count;
  if (last.empty()) releasedTags_.pop_back();
  return share;
}

void TagCache::stopReopening() {
  tnv::platform::ThreadRecord* reopening = nullptr;
  {
    std::lock_guard hold(reopenLock_);
    stopReopening_ = true;
    reopening = std::exchange(reopenThread_, nullptr);
  }
  reopenWake_.notify_all();
  if (reopening != nullptr) joinEngineThread(reopening);
}

void TagCache::stopThreads() {
  stopReopening();
  stopBuildThreads_ = true;
  std::vector<std::unique_ptr<BuildJob>> jobs;
  {
    std::lock_guard guard(buildLock_);
    jobs.swap(buildJobs_);
  }
  for (const auto& job : jobs) joinEngineThread(job->thread);

  tnv::platform::ThreadRecord* worker = nullptr;
  {
    std::lock_guard shared(tagCacheLock());
    if (TagCacheDirectory* current = currentFolder.load()) {
      current->stopRequested = true;
      if (std::find(queue_.begin(), queue_.end(), current) == queue_.end()) queue_.push_back(current);
      queueLength_ = static_cast<int>(queue_.size());
      if (fillsByQuery(current)) current->database->interrupt();
    }
    stopWorker_ = true;
    worker = workerThread_;
    workerThread_ = nullptr;
  }
  // Joined with no lock held: the fill may still request folders on its way out.
  joinEngineThread(worker);
  std::lock_guard shared(tagCacheLock());
  if (!workerRunning_) stopWorker_ = false;
}

int TagCache::getNbFoldersInQueue() {
  const int waiting = queueLength_.load();
  if (waiting == 0) queueHighWater_ = 0;
  else if (waiting > queueHighWater_.load()) queueHighWater_ = waiting;
  return waiting;
}

int TagCache::getQueueHighWater() {
  getNbFoldersInQueue();
  return queueHighWater_.load();
}

double TagCache::getProgress() {
  const int waiting = getNbFoldersInQueue();
  const int highWater = queueHighWater_.load();
  if (highWater > 0) return static_cast<double>(highWater - waiting) / highWater;
  return progress.load();
}

bool TagCache::isBusy() {
  std::lock_guard shared(tagCacheLock());
  return workerRunning_ || !queue_.empty() || buildThreadCount_.load() > 0 || currentFolder.load() != nullptr;
}

// Under folderLock. The oldest searches that nobody fills or waits for leave the registry.
void TagCache::keepSearchesBounded(TagCacheDirectory* requested) {
  recentSearches_.erase(std::remove(recentSearches_.begin(), recentSearches_.end(), requested),
                        recentSearches_.end());
  recentSearches_.push_back(requested);
  for (size_t i = 0; recentSearches_.size() > kKeptSearches && i + 1 < recentSearches_.size();) {
    TagCacheDirectory* oldest = recentSearches_[i];
    bool busy = false;
    {
      std::lock_guard shared(tagCacheLock());
      busy = currentFolder.load() == oldest || std::find(queue_.begin(), queue_.end(), oldest) != queue_.end();
    }
    std::unique_lock filling(oldest->fillLock, std::try_to_lock);
    if (busy || !filling.owns_lock()) {
      ++i;
      continue;
    }
    std::vector<std::shared_ptr<CID3v2Tag>> tags;
    {
      std::lock_guard listing(oldest->lock);
      tags.swap(oldest->tags);
    }
    oldest->clear(false);
    {
      std::lock_guard shared(tagCacheLock());
      releasedTagCount_ += tags.size();
      if (!tags.empty()) releasedTags_.push_back(std::move(tags));
    }
    // An idle worker is woken for them (searches filled in the foreground queue nothing).
    startWorker();
    auto at = std::find_if(folders_.begin(), folders_.end(), [&](const auto& f) { return f.get() == oldest; });
    if (at != folders_.end()) {
      retiredFolders_.push_back(std::move(*at));
      folders_.erase(at);
    }
    recentSearches_.erase(recentSearches_.begin() + static_cast<long>(i));
  }
}

size_t TagCache::loadedFolderCount(std::string_view prefix) {
  std::lock_guard registry(folderLock_);
  return static_cast<size_t>(std::count_if(folders_.begin(), folders_.end(),
                                           [&](const auto& f) { return hasPrefix(f->path, prefix); }));
}

std::vector<TagCacheDirectory*> TagCache::loadedFolders() {
  std::lock_guard registry(folderLock_);
  std::vector<TagCacheDirectory*> out;
  for (const auto& f : folders_) out.push_back(f.get());
  return out;
}

std::vector<std::string> TagCache::queuedPaths() {
  std::lock_guard shared(tagCacheLock());
  std::vector<std::string> paths;
  for (const TagCacheDirectory* folder : queue_) paths.push_back(folder->path);
  return paths;
}

TagCacheDirectory* TagCache::findLoadedFolder(const std::string& requested) {
  std::string path = requested;
  if (lastFourLower(path) != ".m3u" && (path.empty() || path.back() != '/')) path += '/';
  std::lock_guard registry(folderLock_);
  for (const auto& folder : folders_) {
    if (folder->path == path) return folder.get();
  }
  return nullptr;
}

void TagCache::buildTagCache(const std::string& root) {
  SQLDatabase* database = getDatabaseForPath(root);
  const std::string now = int64ToString(static_cast<int64_t>(std::time(nullptr)));
  // The root is found by its exact path: "_" and "%" in one root never match another.
  const std::string id = database->getValue("SELECT ID FROM tagcachefolders WHERE path=?", {root});
  if (id.empty()) {
    database->exec("INSERT INTO tagcachefolders (path, adddate, updatedate) VALUES (?, ?, ?)", {root, now, now});
  } else {
    database->exec("UPDATE tagcachefolders SET updatedate=? WHERE ID=?", {now, toInt64(id)});
  }
  {
    std::lock_guard shared(tagCacheLock());
    if (closing_) return;
  }
  stopBuildThreads_ = false;
  TagCacheDirectory* rootFolder = getFolder(root, true, false, false, 1);
  if (rootFolder == nullptr) return;

  std::lock_guard guard(buildLock_);
  // Jobs whose walk has ended give their threads back.
  for (auto it = buildJobs_.begin(); it != buildJobs_.end();) {
    if ((*it)->done) {
      joinEngineThread((*it)->thread);
      it = buildJobs_.erase(it);
    } else {
      ++it;
    }
  }
  auto job = std::make_unique<BuildJob>();
  job->cache = this;
  job->root = rootFolder->path;
  job->database = rootFolder->database;
  buildThreadCount_.fetch_add(1);
  if (startThread(&TagCache::buildMain, job.get(), kBelowNormal, &job->thread) == nullptr) {
    buildThreadCount_.fetch_sub(1);
    return;
  }
  buildJobs_.push_back(std::move(job));
}

void TagCache::buildMain(void* parameter) {
  auto* job = static_cast<BuildJob*>(parameter);
  TagCache* cache = job->cache;
  std::vector<std::string> walk = {job->root};
  size_t next = 0;
  int count = 1;
  // Folders entered, by device and inode: a link back up the tree is not followed twice.
  std::set<std::pair<dev_t, ino_t>> seen;
  while (next < walk.size() && !cache->stopBuildThreads_) {
    const std::string path = walk[next++];
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && !seen.insert({info.st_dev, info.st_ino}).second) continue;
    if (cache->beforeBuildStep) {
      cache->beforeBuildStep(path);
      if (cache->stopBuildThreads_) break;
    }
    TagCacheDirectory* folder = cache->getFolder(path, true, false, false, 0);
    if (folder == nullptr) continue;
    // The object's names, unless the worker holds it before they were read: then the walk
    // lists the sub-folders itself.
    std::vector<std::string> names;
    if (folder->diskListingFresh || folder->filled) {
      for (int i = 0, n = folder->getNbFolders(); i < n; ++i) names.push_back(folder->getFolder(i));
    } else {
      listDirectory(folder->path, &names, nullptr);
    }
    for (const std::string& name : names) {
      if (name.empty()) continue;
      walk.push_back(folder->path + name + "/");
      ++count;
    }
  }
  if (cache->stopBuildThreads_) {
    job->database->exec("INSERT INTO unfinishedfolders (path, recursive) VALUES (?, 1)", {job->root});
  }
  std::printf("Building tag cache for %d folders (%s and sub-folders).\n", count, job->root.c_str());
  std::fflush(stdout);
  cache->buildThreadCount_.fetch_sub(1);
  job->done = true;
}

std::shared_ptr<CID3v2Tag> TagCache::getTag(const std::string& path) {
  TagCacheDirectory* folder = getFolder(getFolderPath(path), true, false, false, 2);
  if (folder == nullptr) {
    auto tag = std::make_shared<CID3v2Tag>();
    tag->readFromFile(path);
    return tag;
  }
  folder->lookUpInDatabaseFirst = true;
  while (currentFolder.load() == folder) sleepTenMilliseconds();
  // Held like a fill: nobody else adds to the object meanwhile.
  std::lock_guard filling(folder->fillLock);
  {
    std::lock_guard guard(folder->lock);
    for (const auto& tag : folder->tags) {
      if (tag->path == path) return tag;
    }
  }
  return folder->addFile(path, false, true);
}

std::shared_ptr<CID3v2Tag> TagCache::findTagByFileName(const std::string& nameOrPath) {
  const std::string name = getFileName(nameOrPath);
  if (name.empty()) return nullptr;
  std::vector<SQLDatabase*> databases;
  {
    std::lock_guard shared(tagCacheLock());
    for (const auto& database : databases_) databases.push_back(database.get());
  }
  for (SQLDatabase* database : databases) {
    const auto rows =
        database->allRows("SELECT ID, name FROM files WHERE name LIKE ? ESCAPE '*'", {"%/" + likeEscape(name)});
    for (const auto& row : rows) {
      if (row.size() < 2 || getFileName(row[1]) != name || !fileOrFolderExists(row[1])) continue;
      return getTag(row[1]);
    }
  }
  return nullptr;
}

}  // namespace deckcore
