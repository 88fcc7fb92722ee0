// The browser's file and playlist lists: one row per track of a tag-cache listing, one text per
// loaded column, with its icon, colour and tag. File lists are filled on the "playlistUpdate"
// thread so a large folder never blocks the window; playlist lists at once on the window thread.
//
// Threads: the refill thread reads only what its job copied on the window thread, the tag cache
// and its own flags; it builds rows apart and hands them over (handOver). The window thread
// takes them in updateBrowserLists, a bounded slice a frame, drops those of an older fill or of a
// box a relayout dropped, and is the only thread that touches a list box. A refresh stops and joins the thread before it
// clears a list. A tab whose fill a stop cut short keeps its pending flag and is filled again by
// the next run of the thread.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "devices/skin_vocabulary.h"
#include "frontend/application.h"
#include "frontend/track_info.h"
#include "frontend/turnova.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "skin/skin.h"
#include "skin/skin_color.h"
#include "skin/skin_list_box.h"
#include "utils/formatting.h"
#include "utils/numbers.h"

namespace deckcore {

namespace {

// File list icon set.
enum FileIcon { kFile = 0, kNew = 1, kHot = 2, kPlayed = 4, kVideo = 7, kVideoPlayed = 8 };
constexpr int kRowsPerHandOver = 250;
// The most of a frame (at 30 a second, a third of it) the hand-over of rows takes.
constexpr double kSliceMs = 10;

int64_t systemNow() { return static_cast<int64_t>(std::time(nullptr)); }

std::string twoDigits(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

}  // namespace

// What rows are made from, copied on the window thread so the refill thread reads nothing the
// window thread may change.
struct BrowserRefill::Job {
  TagCache* cache = nullptr;
  std::vector<PlaylistColumn> columns;  // the loaded ones, in order
  bool columnMode = true, audioFilter = true, videoFilter = true;
  std::vector<std::string> played;  // sorted
  std::vector<SkinColor> songColors, genreColors;
  int64_t now = 0;
  std::string folder[4], sortOrder[4];
  SkinListBox* list[4] = {};  // rows are made for these boxes, never touched here
};

namespace {

std::shared_ptr<BrowserRefill::Job> makeJob(Turnova& app) {
  auto job = std::make_shared<BrowserRefill::Job>();
  job->cache = app.application ? app.application->tagCache.get() : nullptr;
  if (app.application)
    for (const PlaylistColumn& c : app.application->columns.columns)
      if (c.load) job->columns.push_back(c);
  job->columnMode = app.columnMode;
  job->audioFilter = app.audioFilter;
  job->videoFilter = app.videoFilter;
  job->played = app.playedList;
  std::sort(job->played.begin(), job->played.end());
  if (app.skin) {
    job->songColors = app.skin->songColors;
    job->genreColors = app.skin->genreColors;
  }
  job->now = app.browserNow ? app.browserNow() : systemNow();
  for (int t = 0; t < 4; ++t) {
    const BrowserTab& tab = app.browserTabs[t];
    job->folder[t] = tab.currentFolder;
    job->sortOrder[t] = tab.sortOrder;
    job->list[t] = tab.fileList;
  }
  return job;
}

// "HH:MM", with "MM/DD " in front when more than 22 hours have passed.
std::string timePlayedText(int64_t when, int64_t now) {
  if (when <= 0) return {};
  const std::time_t t = static_cast<std::time_t>(when);
  std::tm local{};
  localtime_r(&t, &local);
  std::string text = twoDigits(local.tm_hour) + ":" + twoDigits(local.tm_min);
  if (now - when > 79200) text = twoDigits(local.tm_mon + 1) + "/" + twoDigits(local.tm_mday) + " " + text;
  return text;
}

std::string columnText(const PlaylistColumn& column, const PlaylistEntry* entry, CID3v2Tag& tag, int64_t now) {
  const std::string& id = column.id;
  const std::string& path = tag.path;
  if (id == "FileName") return path;
  if (id == "TLEN") {
    const std::string ms = tag.getFrameText("TLEN");
    return ms.empty() ? std::string() : formatSeconds(static_cast<double>(static_cast<int64_t>(toDouble(ms) / 1000)), 0);
  }
  if (id == "TBPM") {
    const double bpm = tag.getBpmNumber();
    char text[32];
    if (column.type == 2)
      std::snprintf(text, sizeof text, "%06.2f", bpm);
    else
      std::snprintf(text, sizeof text, "%03d", static_cast<int>(bpm));
    return text;
  }
  if (id == "TYER") {
    const int year = tag.getYearNumber();
    return year > 0 ? std::to_string(year) : std::string();
  }
  if (id == "COMM") return tag.getCommentText();
  if (id == "Order") return entry ? std::to_string(entry->order) : std::string();
  if (id == "Singer") return entry && entry->singer ? *entry->singer : std::string();
  if (id == "TimePlayed") {
    const int64_t when = entry && entry->lastPlayTime > 0 ? entry->lastPlayTime : tag.lastPlayed;
    return timePlayedText(when, now);
  }
  if (id == "Playcount") return std::to_string(tag.playCount);
  if (id == "POPM") return std::string(static_cast<std::size_t>(tag.getRatingByte() * 5 / 255), '*');
  if (id == "PathOnly") return folderPartOf(path);
  if (id == "FileNameOnly") {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }
  if (id == "Extension") {
    if (path.size() < 6) return {};
    return path[path.size() - 4] == '.' ? path.substr(path.size() - 3) : path.substr(path.size() - 4);
  }
  if (id == "kbps") return std::to_string(static_cast<int>(tag.getBitrate()));
  return tag.getFrameText(id);
}

const SkinColor* findColor(const std::vector<SkinColor>& colors, const std::string& name) {
  if (name.empty()) return nullptr;
  for (const SkinColor& c : colors)
    if (equalsNoCase(c.name, name)) return &c;
  return nullptr;
}

// One row for a track, or none when the kind filter rejects it.
BuiltRow makeRow(const BrowserRefill::Job& job, const PlaylistEntry* entry, SkinListBox* list,
                 const std::shared_ptr<CID3v2Tag>& tag, bool filterByKind) {
  BuiltRow built;
  if (!tag) return built;
  int kind = -1;
  const bool media = isMediaFile(tag->path, &kind);
  if (filterByKind && media) {
    if (kind == 1 && !job.videoFilter) return built;
    if (kind != 1 && !job.audioFilter) return built;
  }
  std::vector<std::string> texts;
  texts.reserve(job.columns.size());
  for (const PlaylistColumn& column : job.columns) texts.push_back(columnText(column, entry, *tag, job.now));
  auto row = std::make_unique<TrackListItem>(list, texts);
  row->tag = tag;
  row->userValue = reinterpret_cast<std::intptr_t>(tag.get());

  const bool video = media && kind == 1;
  int icon = video ? kVideo : kFile;
  if (std::binary_search(job.played.begin(), job.played.end(), tag->path)) {
    icon = video ? kVideoPlayed : kPlayed;
  } else {
    const int64_t since = tag->createdTime != 0 ? tag->createdTime : tag->modifiedTime;
    const int64_t days = (job.now - since) / 86400;
    if (days < 8)
      icon = kHot;
    else if (days < 32)
      icon = kNew;
  }
  built.icon = icon;

  const SkinColor* colour = job.songColors.empty() ? nullptr : findColor(job.songColors, tag->getUserText("Color"));
  if (!colour && !job.genreColors.empty()) colour = findColor(job.genreColors, tag->getFrameText("TCON"));
  if (colour) row->textColor = colour->color;
  built.row = std::move(row);
  return built;
}

void appendRow(SkinListBox* list, BuiltRow built) {
  if (!list || !built.row) return;
  SkinListItem* row = list->adoptItem(std::move(built.row));
  if (built.icon >= 0 && built.icon < static_cast<int>(list->icons.size()))
    row->icon = list->icons[static_cast<std::size_t>(built.icon)];
}

// The sort column of a list for the listing: none for a playlist file other than a smart list;
// in column mode the loaded column of the sort order (-2: unchanged when none has that id).
int sortColumnFor(const BrowserRefill::Job& job, TagCacheDirectory* listing, const std::string& sortOrder) {
  if (isPlaylistFile(listing->path) && !endsWithNoCase(listing->path, ".spl")) return -1;
  if (!job.columnMode) return -1;
  for (std::size_t k = 0; k < job.columns.size(); ++k)
    if (job.columns[k].id == sortOrder) return static_cast<int>(k);
  return -2;
}

}  // namespace

SkinListItem* Turnova::setListItemColumns(const PlaylistEntry* entry, SkinListBox* list, std::shared_ptr<CID3v2Tag> tag,
                                          bool filterByKind) {
  if (!list) return nullptr;
  const auto job = makeJob(*this);
  BuiltRow built = makeRow(*job, entry, list, tag, filterByKind);
  if (!built.row) return nullptr;
  SkinListItem* row = built.row.get();
  appendRow(list, std::move(built));
  return row;
}

BuiltRow Turnova::buildTrackRow(const PlaylistEntry* entry, SkinListBox* list, const std::shared_ptr<CID3v2Tag>& tag,
                                bool filterByKind, int64_t now) {
  auto job = makeJob(*this);
  job->now = now;
  return makeRow(*job, entry, list, tag, filterByKind);
}

// ---- Refill protocol ----

TagCacheDirectory* Turnova::getTabFolder(int tab) { return browserTab(tab).fileListing; }

void Turnova::refreshFileList(int t) {
  if (t < 0 || t > 3) return;
  stopBrowserRefill();
  BrowserTab& tab = browserTabs[t];
  if (!tab.fileList) return;
  if (tab.fileListing && tab.fileList->itemCount() > 0) rememberScroll(tab.fileListing, tab.fileList->getScroll());
  tab.fileList->clear();
  tab.fileListWaiting = false;
  tab.fillSerial.fetch_add(1);
  tab.refillPending = true;
  startPlaylistUpdateThread();
}

void Turnova::startPlaylistUpdateThread() {
  stopBrowserRefill();
  BrowserRefill& r = browserRefill_;
  r.job = makeJob(*this);
  r.stopRequested = false;
  r.running = true;
  stopAtUnload(this, [](void* self) { static_cast<Turnova*>(self)->stopBrowserRefill(); });
  r.thread = startThread(&Turnova::playlistUpdateThread, this, kNormal, nullptr);
  r.started = true;
}

void Turnova::stopBrowserRefill() {
  BrowserRefill& r = browserRefill_;
  if (!r.started) return;
  r.stopRequested = true;
  joinEngineThread(r.thread);
  r.started = false;
  r.stopRequested = false;
  r.running = false;
  r.filling = false;
  forgetAtUnload(this);
}

void Turnova::playlistUpdateThread(void* self) {
  auto* app = static_cast<Turnova*>(self);
  BrowserRefill& r = app->browserRefill_;
  r.running = true;
  if (!r.stopRequested)
    for (int t = 0; t < 4 && !r.stopRequested; ++t) {
      BrowserTab& tab = app->browserTabs[t];
      if (!tab.refillPending) continue;
      // A fill cut short stays pending, so the next run fills the tab again.
      if (app->fillFileList(t)) tab.refillPending = false;
    }
  r.running = false;
}

bool Turnova::fillFileList(int t) {
  BrowserRefill& r = browserRefill_;
  std::shared_ptr<BrowserRefill::Job> job = r.job ? r.job : makeJob(*this);
  SkinListBox* list = job->list[t];
  if (!list || !job->cache) return true;
  const int serial = browserTabs[t].fillSerial.fetch_add(1) + 1;
  const auto send = [&](RowBatch batch) {
    batch.tab = t;
    batch.serial = serial;
    batch.list = list;
    handOver(std::move(batch));
  };

  std::string folder = job->folder[t];
  TagCacheDirectory* listing = job->cache->getFolder(folder, true, true, false, 1);
  if (!listing) return true;
  RowBatch waiting;
  waiting.kind = RowBatch::Waiting;
  waiting.listing = listing;
  waiting.sortColumn = sortColumnFor(*job, listing, job->sortOrder[t]);
  if (listing->getProgress() < 1) {
    send(std::move(waiting));
    return true;
  }
  if (!isPlaylistFile(listing->path)) listing->sort(job->sortOrder[t], false);

  // A near-empty disk folder shows the tracks of its whole sub-tree.
  if (listing->getNbTags() == 0 && listing->getNbFolders() <= 4 && listing->getType() == kDiskFolder &&
      !startsWithText(folder, "recurse:")) {
    folder = "recurse:" + folder;
    RowBatch switched;
    switched.kind = RowBatch::FolderSwitch;
    switched.folder = folder;
    send(std::move(switched));
    listing = job->cache->getFolder(folder, true, true, false, 1);
    if (!listing) return true;
    if (listing->getProgress() < 1) {
      waiting.listing = listing;
      send(std::move(waiting));
      return true;
    }
  }

  r.filling = true;
  const int n = listing->getNbTags();
  RowBatch begin;
  begin.kind = RowBatch::Begin;
  begin.listing = listing;
  begin.sortColumn = sortColumnFor(*job, listing, job->sortOrder[t]);
  begin.reserve = n;
  send(std::move(begin));
  RowBatch rows;
  rows.kind = RowBatch::Rows;
  bool complete = true;
  for (int i = 0; i < n; ++i) {
    if (r.stopRequested) {
      complete = false;
      break;
    }
    const std::optional<PlaylistEntry> entry = listing->getEntry(i);
    BuiltRow built = makeRow(*job, entry ? &*entry : nullptr, list, listing->getTag(i), true);
    if (built.row) rows.rows.push_back(std::move(built));
    if (i % 100 == 0) rows.progress = 0.9 + 0.1 * i / n;
    if (static_cast<int>(rows.rows.size()) >= kRowsPerHandOver) {
      send(std::move(rows));
      rows = RowBatch{};
      rows.kind = RowBatch::Rows;
      rows.progress = 0.9 + 0.1 * i / n;
    }
  }
  send(std::move(rows));
  if (complete) {
    RowBatch end;
    end.kind = RowBatch::End;
    end.listing = listing;
    send(std::move(end));
  }
  r.filling = false;
  return complete;
}

void Turnova::handOver(RowBatch batch) {
  std::lock_guard<std::mutex> hold(browserRefill_.handOverLock);
  browserRefill_.handOver.push_back(std::move(batch));
}

bool Turnova::browserRowsPending() {
  std::lock_guard<std::mutex> hold(browserRefill_.handOverLock);
  return !browserRefill_.handOver.empty() || !browserRefill_.delivering.empty();
}

// Gives the lists what the thread handed over, in order, appending (or dropping, for an older
// fill) at most rowsPerFrame rows, and no more once a slice has taken kSliceMs of the frame (a
// busy machine makes each row dearer); the rest waits for the next frame. Every frame sees each
// list as the first rows of its sorted listing, and the end of a fill (its scroll, the progress
// bar gone) only once all its rows are in.
void Turnova::deliverBrowserRows() {
  BrowserRefill& r = browserRefill_;
  const auto sliceStart = std::chrono::steady_clock::now();
  const auto sliceSpent = [&] {
    return std::chrono::steady_clock::now() - sliceStart > std::chrono::duration<double, std::milli>(kSliceMs);
  };
  {
    std::lock_guard<std::mutex> hold(r.handOverLock);
    for (RowBatch& batch : r.handOver) r.delivering.push_back(std::move(batch));
    r.handOver.clear();
  }
  const std::size_t fullBudget = static_cast<std::size_t>(std::max(1, r.rowsPerFrame));
  std::size_t budget = fullBudget;
  while (!r.delivering.empty()) {
    RowBatch& batch = r.delivering.front();
    BrowserTab& tab = browserTabs[batch.tab];
    SkinListBox* list = tab.fileList;
    const bool current = list && list == batch.list && batch.serial == tab.fillSerial.load();
    if (batch.kind == RowBatch::Rows && !batch.rows.empty()) {
      if (budget == 0 || (budget < fullBudget && sliceSpent())) return;  // each frame adds some
      std::size_t take = std::min(batch.rows.size() - r.deliveredOfFront, budget);
      for (std::size_t k = 0; k < take; ++k) {
        BuiltRow& row = batch.rows[r.deliveredOfFront + k];
        if (current)
          appendRow(list, std::move(row));
        else
          row.row.reset();
        if (k % 64 == 63 && k + 1 < take && sliceSpent()) take = k + 1;
      }
      r.deliveredOfFront += take;
      budget -= take;
      if (r.deliveredOfFront < batch.rows.size()) return;
    }
    r.deliveredOfFront = 0;
    if (current) switch (batch.kind) {
        case RowBatch::FolderSwitch: tab.currentFolder = batch.folder; break;
        case RowBatch::Waiting:
          tab.fileListing = batch.listing;
          list->listInfoContext = batch.listing;
          if (batch.sortColumn != -2) list->highlightedColumn = batch.sortColumn;
          list->setProgress(0, true);
          tab.fileListWaiting = true;
          break;
        case RowBatch::Begin:
          tab.fileListing = batch.listing;
          list->listInfoContext = batch.listing;
          if (batch.sortColumn != -2) list->highlightedColumn = batch.sortColumn;
          list->clear();
          list->reserve(batch.reserve);
          list->setProgress(0.9, true);
          break;
        case RowBatch::Rows:
          if (list->isShowingProgress()) list->setProgress(batch.progress, true);
          break;
        case RowBatch::Progress: list->setProgress(batch.progress, true); break;
        case RowBatch::End:
          list->setScroll(rememberedScroll(batch.listing));
          list->setProgress(0, false);
          break;
      }
    r.delivering.pop_front();
  }
}

// A row keeps the texts it was made with: a tempo a deck's analysis, a tap or a halving writes
// into its track's tag reaches the rows of that track here, in every tab's lists.
void Turnova::showDeckTempos() {
  std::shared_ptr<BrowserRefill::Job> job;  // made only once a tempo changed
  for (int d = 0; d < 4; ++d) {
    TurnovaPlayer* deck = players[d];
    const std::shared_ptr<CID3v2Tag> tag = deck ? deck->tag : nullptr;
    const std::string tempo = tag ? tag->getFrameText("TBPM") : std::string();
    if (tempo == shownDeckTempo_[d]) continue;
    shownDeckTempo_[d] = tempo;
    if (!tag) continue;
    if (!job) job = makeJob(*this);
    for (std::size_t k = 0; k < job->columns.size(); ++k) {
      if (job->columns[k].id != "TBPM") continue;
      const std::string text = columnText(job->columns[k], nullptr, *tag, job->now);
      for (BrowserTab& tab : browserTabs)
        for (SkinListBox* list : {tab.fileList, tab.playlistList}) {
          if (!list) continue;
          bool changed = false;
          for (int i = 0; i < list->itemCount(); ++i) {
            SkinListItem* row = list->getItem(i);
            const std::shared_ptr<CID3v2Tag> shown = tagOfRow(row);
            if (!shown || (shown != tag && shown->path != tag->path) || row->getText(static_cast<int>(k)) == text) continue;
            row->setText(static_cast<int>(k), text);
            changed = true;
          }
          if (changed) list->invalidate(false);
        }
    }
  }
}

void Turnova::updateBrowserLists() {
  deliverBrowserRows();
  showDeckTempos();
  for (int t = 0; t < 4; ++t) {
    BrowserTab& tab = browserTabs[t];
    // A file list waiting for its listing: the thread is done, the tag cache still fills.
    if (tab.fileList && tab.fileListWaiting && !browserRefill_.running && tab.fileListing) {
      const double progress = tab.fileListing->getProgress();
      tab.fileList->setProgress(0.9 * progress, true);
      if (progress >= 1) {
        TagCacheDirectory* listing = tab.fileListing;
        tab.fileListWaiting = false;
        refreshFileList(t);
        const bool nested = listing->getType() == kItunesFolder || isPlaylistFile(listing->path);
        if (nested && listing->getNbFolders() > 0) fillFolderTree(t);
      }
    }
    if (tab.playlistList && tab.playlistListWaiting && tab.playlistListing) {
      const double progress = tab.playlistListing->getProgress();
      tab.playlistList->setProgress(progress, true);
      if (progress >= 1) {
        tab.playlistList->setProgress(0, false);
        tab.playlistListWaiting = false;
        fillPlaylistList(t);
      }
    }
  }
}

void Turnova::fillPlaylistList(int t) {
  if (t < 0 || t > 3 || !application || !application->tagCache) return;
  BrowserTab& tab = browserTabs[t];
  SkinListBox* list = tab.playlistList;
  if (!list) return;
  if (tab.playlistListing && list->itemCount() > 0) rememberScroll(tab.playlistListing, list->getScroll());
  list->clear();
  TagCacheDirectory* listing = application->tagCache->getFolder(tab.currentPlaylist, true, true, false, 1);
  tab.playlistListing = listing;
  list->listInfoContext = listing;
  if (!listing) return;
  const auto job = makeJob(*this);
  const int column = sortColumnFor(*job, listing, tab.sortOrder);
  if (column != -2) list->highlightedColumn = column;
  if (listing->getProgress() < 1) {
    list->setProgress(0, true);
    tab.playlistListWaiting = true;
    return;
  }
  tab.playlistListWaiting = false;
  const int n = listing->getNbTags();
  list->reserve(n);
  for (int i = 0; i < n; ++i) {
    const std::optional<PlaylistEntry> entry = listing->getEntry(i);
    appendRow(list, makeRow(*job, entry ? &*entry : nullptr, list, listing->getTag(i), false));
  }
  list->setScroll(rememberedScroll(listing));
}

void Turnova::rememberScroll(TagCacheDirectory* listing, float scroll) {
  std::lock_guard<std::mutex> hold(scrollPositionsLock_);
  for (auto& [known, position] : scrollPositions_)
    if (known == listing) {
      position = scroll;
      return;
    }
  scrollPositions_.emplace_back(listing, scroll);
}

float Turnova::rememberedScroll(TagCacheDirectory* listing) {
  std::lock_guard<std::mutex> hold(scrollPositionsLock_);
  for (const auto& [known, position] : scrollPositions_)
    if (known == listing) return position;
  return 0;
}

}  // namespace deckcore
