#include "tags/tag_cache_directory.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "deckcore/tag_cache.h"
#include "library/browsing.h"
#include "library/list_helpers.h"
#include "library/playlist_window.h"
#include "platform/cd/cd_drive.h"
#include "platform/system/file_replacement.h"
#include "shell/app_globals.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "shell/switches.h"
#include "shell/text_utils.h"
#include "skin/playlist_controls.h"
#include "tags/cue_sheet.h"
#include "tags/freedb_lookup.h"
#include "tags/tag_database.h"
#include "tags/tag_files.h"

namespace turnova {

namespace {

std::function<QDateTime()>& clockFunction() {
  static std::function<QDateTime()> clock;
  return clock;
}


constexpr double kFrameEveryMs = 50.0;
constexpr int kEnginePollMs = 20;

bool isProgramPlaylist(const QString& path) { return path.startsWith(QLatin1String("\\\\Playlists\\"), Qt::CaseInsensitive); }

// Where a load shows its progress: the list handed in or, for database loads, the browser's
// file list while it is in its working state.
struct ProgressList {
  CustomListBox* list = nullptr;

  explicit operator bool() const { return list != nullptr; }
  void simple(const QString& text) const {
    if (list) list->Working_SimpleTxt = text;
  }
  void show(const QString& text, float percent) const {
    if (!list) return;
    list->Working_Txt = text;
    list->Working_Prcnt = percent;
    list->RedrawListbox(true);
  }
};

ProgressList listFor(CustomListBox* LB, bool fileListFallback) {
  ProgressList progress;
  progress.list = LB;
  if (!LB && fileListFallback && frmPlaylist::LB2().Working) progress.list = &frmPlaylist::LB2();
  return progress;
}

QString milliseconds(double ms) { return QString::number(ms, 'f', 2); }

// Numbers as the sort compares them: "128", "127.5" and " 98 " are numbers, "" and "12a" not.
bool numericValue(const std::string& text, float& value) {
  bool ok = false;
  value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toFloat(&ok);
  return ok;
}

bool endsWithAny(const QString& name, std::initializer_list<const char*> endings) {
  for (const char* e : endings)
    if (name.endsWith(QLatin1String(e), Qt::CaseInsensitive)) return true;
  return false;
}

// What a listing stands for: the folder as it was when the listing began, less the coarsest time
// a folder's own clock keeps (a FAT stick's two seconds; others lag a tick). A file added while the
// listing ran, or within that tick of its start, then moves the folder's time past the stamp and
// has the folder read again.
QDateTime listingStamp() { return tagCacheNow().addSecs(-2); }

}  // namespace

QDateTime tagCacheNow() {
  const auto& clock = clockFunction();
  return clock ? clock() : QDateTime::currentDateTime();
}

void setTagCacheClock(std::function<QDateTime()> clock) { clockFunction() = std::move(clock); }


QString normalizeFolderPath(const QString& path) {
  QString p = path;
  if (p.size() > 1 && (p.endsWith(u'/') || p.endsWith(u'\\'))) p.chop(1);
  return p;
}

// Why a listed path is refused before anything opens it: a FIFO, a socket or a character device
// would stall its reader, a playlist past the engine's bound would hold it. Empty when none.
QString specialFileRefusal(const QString& path) {
  struct stat st;
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return QString();
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode)) return QStringLiteral("not a regular file");
  if (S_ISREG(st.st_mode) && st.st_size > kTagCacheMaxPlaylistBytes &&
      (path.endsWith(QLatin1String(".m3u"), Qt::CaseInsensitive) ||
       path.endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive)))
    return QStringLiteral("larger than %1 bytes").arg(kTagCacheMaxPlaylistBytes);
  return QString();
}

bool holdsAudioCd(const QString& path) {
  // A device, or a disc image by its ending: other files are never handed to the CD reader.
  const QFileInfo info(path);
  if (!info.exists() || info.isDir() || !specialFileRefusal(path).isEmpty()) return false;
  if (info.isFile() && !endsWithAny(path, {".bin", ".cue", ".toc", ".nrg"})) return false;
  tnv::platform::CdDrive drive;
  if (!drive.open(path.toStdString())) return false;
  for (int t = drive.firstTrack(); t <= drive.lastTrack(); ++t)
    if (drive.isAudioTrack(t)) return true;
  return false;
}

bool isDriveRoot(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return false;
  if (info.isDir()) return QStorageInfo(path).rootPath() == path;
  return holdsAudioCd(path);
}

CTagCacheDirectory::CTagCacheDirectory() = default;
CTagCacheDirectory::~CTagCacheDirectory() = default;

void CTagCacheDirectory::forgetTags() {
  tags_.clear();
  orders_.clear();
}

void CTagCacheDirectory::initFromDirPtr(void* dirPtr) {
  newDirPtr_ = dirPtr;
  forgetTags();
}

bool CTagCacheDirectory::waitForEngine(CustomListBox* LB, const QString& text, float prcntStart, float prcntWidth,
                                       bool watchNextDir) {
  const ProgressList list = listFor(LB, watchNextDir);
  EngineFolderExports& engine = engineFolderExports();
  for (double progress = engine.tcf_getProgress(newDirPtr_); progress < 1.0; progress = engine.tcf_getProgress(newDirPtr_)) {
    if (list) list.show(text + QStringLiteral("\r\n") + path_, static_cast<float>(prcntWidth * progress + prcntStart));
    waitMs(kEnginePollMs, false);
    if (watchNextDir && !frmPlaylist::NextDir.isEmpty()) return false;
    // A quit request leaves the folder half filled: the shutdown needs none of it.
    if (exitRequested) return false;
  }
  return true;
}

bool CTagCacheDirectory::initFromDB(const QString& directory, float prcntStart, float prcntWidth, CustomListBox* LB) {
  loading_ = true;
  path_ = directory;
  forgetTags();
  if (isProgramPlaylist(directory)) {
    loading_ = false;
    return false;
  }
  // Listed as empty: no other reader gets the path either.
  if (const QString why = specialFileRefusal(directory); !why.isEmpty()) {
    writeLog(directory + QStringLiteral(" not read: ") + why, true);
    loading_ = false;
    return true;
  }
  const QDateTime listed = listingStamp();
  void* folder = engineFolderExports().tc_getFolder(path_, true, true, false);
  if (!folder) {
    // No tag cache in the engine: the object stays empty rather than waiting for a fill that
    // never comes.
    writeLog(QStringLiteral("Error in initFromDB: the tag cache is not open (") + path_ + u')');
    loading_ = false;
    return false;
  }
  newDirPtr_ = folder;
  const ProgressList list = listFor(LB, true);
  if (list) list.simple(QStringLiteral("Loading tags..."));
  const double start = exactTimeMs();
  if (!waitForEngine(LB, QStringLiteral("Loading tags from database..."), prcntStart, prcntWidth, true)) {
    loading_ = false;
    return true;
  }
  if (debugMode)
    writeLog(QStringLiteral("Update from tc_getFolder (%1): ").arg(getNbTags()) + milliseconds(exactTimeMs() - start) +
             QStringLiteral(" ms"));
  loading_ = false;
  lastUpdate_ = listed;
  if (getNbTags() == 0 && isDriveRoot(path_)) InitFromDrive(path_, 0, 100, nullptr, false);
  return true;
}

void CTagCacheDirectory::InitFromDrive(const QString& directory, float prcntStart, float prcntWidth, CustomListBox* LB,
                                       bool debugBuild) {
  try {
    loading_ = true;
    path_ = directory;
    forgetTags();
    const QDateTime listed = listingStamp();
    newDirPtr_ = engineFolderExports().tc_getFolder(path_, true, true, false);
    const double start = exactTimeMs();
    if (newDirPtr_) {
      if (LB) LB->Working_SimpleTxt = QStringLiteral("Loading tags...");
      waitForEngine(LB, QStringLiteral("Loading tags... "), prcntStart, prcntWidth, false);
    }
    if (debugBuild)
      writeLog(QStringLiteral("Update from tc_getFolder (%1): ").arg(getNbTags()) + milliseconds(exactTimeMs() - start) +
               QStringLiteral(" ms"));
    loading_ = false;
    if (getNbTags() > 0 || !isDriveRoot(path_)) return;

    newDirPtr_ = nullptr;
    QStringList found;
    scanFolder(path_, found);
    loading_ = true;
    if (found.isEmpty() && holdsAudioCd(path_)) readAudioCd(path_);
    if (debugBuild)
      writeLog(QStringLiteral("Update from initdrive (%1): ").arg(getNbTags()) + milliseconds(exactTimeMs() - start) +
               QStringLiteral(" ms"));
    loading_ = false;
    lastUpdate_ = listed;
  } catch (const std::exception& e) {
    loading_ = false;
    writeLog(QStringLiteral("Error in InitFromDrive: ") + QString::fromUtf8(e.what()) + QStringLiteral(" (") + path_ + u')');
  }
}

// One entry per track, named "cd::" + drive + ":" + n, with placeholder titles until the
// CD-database look-up fills them in.
void CTagCacheDirectory::readAudioCd(const QString& drive) {
  int count = 0;
  std::vector<int> lengths;
  getLengthFromFile(drive, count, lengths);
  const std::string label = (QStringLiteral("CD ") + drive).toStdString();
  for (int i = 1; i <= count; ++i) {
    auto tag = std::make_shared<CID3v2Tag>();
    tag->setFrame("TIT2", "Track " + std::to_string(i));
    tag->setFrame("TPE1", label);
    tag->setFrame("TALB", label);
    tag->setFrame("TLEN", std::to_string(i < static_cast<int>(lengths.size()) ? lengths[static_cast<size_t>(i)] : 0));
    tag->file = QStringLiteral("cd::%1:%2").arg(drive).arg(i - 1);
    tag->setFrame("TRCK", std::to_string(i));
    tag->changed = false;
    addTag(std::move(tag));
  }
  if (count > 0) startFreedbQuery(pendingCdRecord, drive);
}

void CTagCacheDirectory::InitFromCue(const QString& directory) {
  path_ = directory;
  newDirPtr_ = nullptr;
  forgetTags();
  CueSheet sheet;
  readCueFile(sheet, directory);
  CustomListBox& list = frmPlaylist::LB2();
  list.Working = true;
  list.Working_Txt = QStringLiteral("Loading tags... ");
  list.Working_Prcnt = 0;
  list.RedrawListbox(true);
  const int count = static_cast<int>(sheet.tracks.size()) - 1;
  double lastReport = exactTimeMs();
  for (int i = 1; i <= count; ++i) {
    auto tag = std::make_shared<CID3v2Tag>();
    getCueTrackTag(sheet, *tag, i);
    tag->changed = false;
    addTag(std::move(tag));
    if (exactTimeMs() - lastReport > kFrameEveryMs) {
      const double done = static_cast<double>(i) / count;
      list.Working_Txt = QStringLiteral("%1%").arg(std::lround(done * 100), 2, 10, QLatin1Char('0')) +
                         QStringLiteral(" Loading tags... (%1 of %2 files)\r\n").arg(i).arg(count) + path_;
      list.Working_Prcnt = static_cast<float>(done * 100);
      list.RedrawListbox(true);
      ProgEvents(false);
      lastReport = exactTimeMs();
    }
  }
  lastUpdate_ = tagCacheNow();
}

void CTagCacheDirectory::checkForUpdates(CustomListBox* LB) {
  const QDateTime now = tagCacheNow(), listed = listingStamp();
  // A folder's own time moves whenever an entry is added, removed or renamed in it: such a
  // folder is read again at once, not only once its listing has aged (a disc has no such time).
  const QFileInfo onDisk(path_);
  const bool stale = !lastUpdate_.isValid() || lastUpdate_.secsTo(now) / 60 > kStaleMinutes ||
                     (onDisk.isDir() && onDisk.lastModified() > lastUpdate_);
  if (newDirPtr_) {
    EngineFolderExports& engine = engineFolderExports();
    if (stale) {
      if (void* folder = engine.tc_getFolder(path_, true, true, true)) newDirPtr_ = folder;
    }
    const ProgressList list = listFor(LB, false);
    for (double progress = engine.tcf_getProgress(newDirPtr_); progress < 1.0; progress = engine.tcf_getProgress(newDirPtr_)) {
      if (list) list.show(QStringLiteral("Loading tags from database...\r\n") + path_, static_cast<float>(progress * 90));
      waitMs(kEnginePollMs, false);
      if (!frmPlaylist::NextDir.isEmpty()) return;
    }
    lastUpdate_ = listed;
    return;
  }
  // A cue sheet's entries are no files on disk: the sheet is only read again on request.
  if (path_.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive)) {
    lastUpdate_ = now;
    return;
  }
  const double start = exactTimeMs();
  // Every file's presence is read: a large folder gives the main loop its turns meanwhile, as the
  // scan below does, and a turn that changed the object is allowed for. The pace counts from the
  // main loop's last frame, so that the steps of a listing do not add their waits up.
  double lastFrame = frameTimer.lastFullEventTime;
  const auto keepPace = [&lastFrame] {
    if (exactTimeMs() - lastFrame <= kFrameEveryMs) return;
    ProgEvents(false);
    lastFrame = exactTimeMs();
  };
  for (int i = getNbTags(); i >= 1; --i) {
    keepPace();
    if (i > getNbTags()) continue;
    if (const auto t = tags_[static_cast<size_t>(i - 1)]; t && !QFileInfo::exists(t->file)) removeTag(t->file);
  }
  for (int i = getNbFiles(); i >= 1; --i) {
    keepPace();
    if (i <= getNbFiles() && !QFileInfo::exists(getFile(i))) removeFile(i);
  }
  for (int i = getNbSubdirs(); i >= 1; --i)
    if (!QFileInfo(path_ + u'/' + getSubDir(i)).isDir()) removeSubdir(i);
  QStringList found;
  scanFolder(path_, found);
  if (found.size() != getNbTags()) {
    for (int k = 0; k < found.size(); ++k) {
      const bool atPlace = k < getNbTags() && tags_[static_cast<size_t>(k)] && tags_[static_cast<size_t>(k)]->file == found[k];
      if (!atPlace && !getTagByFilename(found[k])) addTagByFilename(found[k]);
    }
  }
  lastUpdate_ = listed;
  if (settings.showBenchmark)
    writeLog(QStringLiteral("checkForUpdates: ") + milliseconds(exactTimeMs() - start) + QStringLiteral(" ms ") + path_);
}

void CTagCacheDirectory::scanFolder(const QString& path, QStringList& found) {
  namespace fs = std::filesystem;
  subdirs_.clear();
  files_.clear();
  found.clear();
  std::error_code error;
  fs::directory_iterator it(fs::path(path.toStdString()), fs::directory_options::skip_permission_denied, error);
  double lastReport = frameTimer.lastFullEventTime;
  bool leftovers = false;
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const QString name = QString::fromStdString(it->path().filename().string());
    // Dot-files are the hidden and system entries of this platform; among them what a tag
    // write that was killed left, finished or removed below.
    if (name.startsWith(u'.')) {
      leftovers = leftovers || tnv::platform::isLeftoverWriteName(it->path().filename().string());
      continue;
    }
    const QString full = path + u'/' + name;
    std::error_code kindError;
    if (it->is_directory(kindError)) {
      subdirs_ << name;
      continue;
    }
    if (isSupportedAudioFile(full) && !name.endsWith(QLatin1String("cda"), Qt::CaseInsensitive)) found << full;
    else if (endsWithAny(name, {"jpg", "jpeg", "bmp", "gif"})) files_ << full;
    if (exactTimeMs() - lastReport > kFrameEveryMs) {
      frmPlaylist::LB2().Working_Txt = QStringLiteral("Searching files... (%1)\r\n").arg(found.size()) + path;
      frmPlaylist::LB2().RedrawListbox(true);
      ProgEvents(false);
      lastReport = exactTimeMs();
    }
  }
  if (leftovers) tnv::platform::removeLeftoverWrites(path.toStdString());
  std::stable_sort(subdirs_.begin(), subdirs_.end(),
                   [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
}

int CTagCacheDirectory::getNbTags() const {
  return newDirPtr_ ? engineFolderExports().tcf_getNbTags(newDirPtr_) : static_cast<int>(tags_.size());
}

std::shared_ptr<CID3v2Tag> CTagCacheDirectory::getTag(int Index) {
  if (!newDirPtr_) return Index >= 1 && Index <= static_cast<int>(tags_.size()) ? tags_[static_cast<size_t>(Index - 1)] : nullptr;
  const int count = getNbTags();
  if (Index < 1 || Index > count) return nullptr;
  if (static_cast<int>(tags_.size()) < count) {
    tags_.resize(static_cast<size_t>(count));
    orders_.resize(static_cast<size_t>(count), 0);
  }
  auto& tag = tags_[static_cast<size_t>(Index - 1)];
  if (!tag) {
    tag = std::make_shared<CID3v2Tag>();
    if (orders_[static_cast<size_t>(Index - 1)] == 0) orders_[static_cast<size_t>(Index - 1)] = Index;
  }
  tag->initFromNewTagPtr(engineFolderExports().tcf_getTag(newDirPtr_, Index - 1));
  return tag;
}

int CTagCacheDirectory::getOrder(int Index) const {
  if (Index < 1) return 0;
  if (Index <= static_cast<int>(orders_.size()) && orders_[static_cast<size_t>(Index - 1)] != 0)
    return orders_[static_cast<size_t>(Index - 1)];
  return newDirPtr_ && Index <= getNbTags() ? Index : 0;
}

std::shared_ptr<CID3v2Tag> CTagCacheDirectory::getTagByFilename(const QString& filename) {
  if (loading_) return getTagFromFile(filename);
  const int count = getNbTags();
  for (int i = 1; i <= count; ++i)
    if (auto t = getTag(i); t && t->file == filename) return t;
  return nullptr;
}

void CTagCacheDirectory::addTag(std::shared_ptr<CID3v2Tag> Tag) {
  if (!Tag) return;
  tags_.push_back(std::move(Tag));
  const int order = std::max(nextOrder_, static_cast<int>(tags_.size()));
  orders_.push_back(order);
  nextOrder_ = order + 1;
}

void CTagCacheDirectory::addTagByFilename(const QString& filename) {
  auto tag = getTagFromFile(filename);
  // "Get length when browsing": a track without a length gets the one the engine measures.
  if (tag && settings.getLengthWhenBrowsing && tag->getFrameText("TLEN").empty())
    if (const qint64 ms = frmPlaylist::browsedTrackLengthMs(filename); ms >= 1) {
      const bool changed = tag->changed;
      tag->setFrame("TLEN", std::to_string(ms));
      tag->changed = changed;
    }
  addTag(std::move(tag));
}

void CTagCacheDirectory::removeTag(const QString& filename) {
  if (newDirPtr_) {
    QString path = path_;
    if (isProgramPlaylist(path)) path = path.mid(12);
    if (void* folder = engineFolderExports().tc_getFolder(path, true, false, true)) initFromDirPtr(folder);
    return;
  }
  for (size_t i = tags_.size(); i-- > 0;)
    if (tags_[i] && tags_[i]->file == filename) {
      tags_.erase(tags_.begin() + static_cast<std::ptrdiff_t>(i));
      // The order numbers stay with the positions behind the removed one.
      orders_.erase(orders_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void CTagCacheDirectory::updateTagByFilename(const QString& filename, std::shared_ptr<CID3v2Tag> Tag) {
  if (newDirPtr_ || !Tag) return;
  for (auto& t : tags_)
    if (t && t->file.compare(filename, Qt::CaseInsensitive) == 0) {
      const QFileInfo info(filename);
      Tag->ModifiedDate = info.exists() ? info.lastModified() : tagCacheNow();
      t = std::move(Tag);
      return;
    }
}

int CTagCacheDirectory::getNbSubdirs() const {
  return newDirPtr_ ? engineFolderExports().tcf_getNbFolders(newDirPtr_) : static_cast<int>(subdirs_.size());
}

QString CTagCacheDirectory::getSubDir(int Index) const {
  if (newDirPtr_) return engineFolderExports().tcf_getFolder(newDirPtr_, Index - 1);
  return Index >= 1 && Index <= subdirs_.size() ? subdirs_[Index - 1] : QString();
}

void CTagCacheDirectory::addSubdir(const QString& dir) { subdirs_ << dir; }

void CTagCacheDirectory::removeSubdir(int Index) {
  if (Index < 1 || Index > subdirs_.size()) return;
  subdirs_[Index - 1] = subdirs_.last();
  subdirs_.removeLast();
}

int CTagCacheDirectory::getNbFiles() const {
  return newDirPtr_ ? engineFolderExports().tcf_getNbFiles(newDirPtr_) : static_cast<int>(files_.size());
}

QString CTagCacheDirectory::getFile(int Index) const {
  if (newDirPtr_) return path_ + u'/' + engineFolderExports().tcf_getFile(newDirPtr_, Index - 1);
  return Index >= 1 && Index <= files_.size() ? files_[Index - 1] : QString();
}

void CTagCacheDirectory::addFile(const QString& file) { files_ << file; }

void CTagCacheDirectory::removeFile(int Index) {
  if (Index < 1 || Index > files_.size()) return;
  files_[Index - 1] = files_.last();
  files_.removeLast();
}

void CTagCacheDirectory::MoveItem(int item, int after) {
  const int count = static_cast<int>(tags_.size());
  // An engine-backed entry i is always the engine's entry i: nothing to move.
  if (newDirPtr_ || item < 1 || item > count || after < 1 || after > count || item == after) return;
  auto moved = std::move(tags_[static_cast<size_t>(item - 1)]);
  tags_.erase(tags_.begin() + (item - 1));
  tags_.insert(tags_.begin() + (after - 1), std::move(moved));
}

void CTagCacheDirectory::SwapItem(int item1, int item2) {
  const int count = getNbTags();
  if (item1 < 1 || item1 > count || item2 < 1 || item2 > count) return;
  if (newDirPtr_) {
    // Only the order numbers change; the tag objects stay bound to their positions.
    const int a = getOrder(item1), b = getOrder(item2);
    if (static_cast<int>(orders_.size()) < count) orders_.resize(static_cast<size_t>(count), 0);
    orders_[static_cast<size_t>(item1 - 1)] = b;
    orders_[static_cast<size_t>(item2 - 1)] = a;
    return;
  }
  std::swap(tags_[static_cast<size_t>(item1 - 1)], tags_[static_cast<size_t>(item2 - 1)]);
  std::swap(orders_[static_cast<size_t>(item1 - 1)], orders_[static_cast<size_t>(item2 - 1)]);
}

void CTagCacheDirectory::Sort(const std::string& id3Tag, bool inverted) {
  if (sorting_) return;
  const int count = getNbTags();
  if (count < 2) return;
  sorting_ = true;
  try {
    const bool byOrder = id3Tag == "Order";
    const bool bpm = id3Tag == "TBPM";
    // <0, 0 or >0 as entry a sorts before, with or after entry b.
    const auto compare = [&](int a, int b) -> int {
      if (byOrder) return (getOrder(a) > getOrder(b)) - (getOrder(a) < getOrder(b));
      const auto ta = getTag(a), tb = getTag(b);
      const std::string va = ta ? ta->getFrameID3v2(id3Tag) : std::string();
      const std::string vb = tb ? tb->getFrameID3v2(id3Tag) : std::string();
      float na = 0, nb = 0;
      if (numericValue(va, na) && numericValue(vb, nb)) {
        if (bpm) {
          while (na > 500) na /= 10;
          while (nb > 500) nb /= 10;
        }
        return (na > nb) - (na < nb);
      }
      return QString::fromStdString(va).compare(QString::fromStdString(vb), Qt::CaseInsensitive);
    };
    const auto outOfOrder = [&](int a, int b) { return inverted ? compare(a, b) < 0 : compare(a, b) > 0; };
    double lastFrame = exactTimeMs();
    int gap = count;
    while (gap != 1) {
      gap = std::max(1, gap / 2);
      for (int i = 1; i <= count - gap; ++i)
        for (int j = i; j > 0 && outOfOrder(j, j + gap); j -= gap) SwapItem(j, j + gap);
      if (exactTimeMs() - lastFrame > kFrameEveryMs) {
        ProgEvents(false);
        lastFrame = exactTimeMs();
      }
    }
  } catch (const std::exception& e) {
    writeLog(QStringLiteral("WARNING: TagCache Sort: ") + QString::fromUtf8(e.what()));
  }
  sorting_ = false;
}

}  // namespace turnova
