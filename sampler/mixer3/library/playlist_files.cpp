// Opening playlists into the tag cache and a list: M3U and WPL files read by the program, smart
// lists listed by the engine, iTunes playlists from the engine's reader of the iTunes library
// (their file locations fully decoded; a location that is no local file is skipped alone). A list read once is shown again from its folder object
// ("\\Playlists\" + path) while its file is unchanged. The loading guard is tested before
// anything changes, so a refused load leaves every list and name as it was. Entries written on
// Windows are read as such once: "\" separators, a leading "\" from the list's mount point, and
// a drive-letter path kept as a row that names a missing file. A long list shows its first
// screenful at once and takes the rest with main-loop frames between (keys and quit signals are
// answered; a quit stops the load); a missing folder is tested once for all its entries and a
// missing file never asks the tag cache.
// User-interface thread only.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <functional>
#include <optional>

#include "deckcore/itunes.h"
#include "decks/deck_operations.h"
#include "library/browsing.h"
#include "library/list_helpers.h"
#include "library/playlist_entries.h"
#include "library/playlist_window.h"
#include "platform/forms/prompter.h"
#include "platform/system/regular_file.h"
#include "shell/app_globals.h"
#include "shell/engine_texts.h"
#include "shell/error_report.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "shell/switches.h"
#include "shell/text_utils.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_cache.h"
#include "tags/tag_database.h"
#include "shell/deckcore_binding.h"

TNV_DECKCORE_IMPORT(iTunesGetNbFilesInPlaylist)
TNV_DECKCORE_IMPORT(iTunesGetFilename)

namespace turnova::frmPlaylist {

namespace {

constexpr double kEntryStepMs = 150.0;
// A list's rows are shown once a screenful is in (at least kFewestFirstRows), then added with a
// main-loop frame at least every kPageFrameMs: the first screenful's tracks may each cost the
// engine a file read.
constexpr int kFewestFirstRows = 16;
constexpr double kPageFrameMs = 40.0;
// A folder that holds this many of a list's entries has the engine fill its folder object in
// one pass before the entries are read: a track at a time, the engine reads each one's rows
// with statements of its own, several times the cost of the folder's rows read at once. The
// tracks are then found in the filled object.
constexpr int kEntriesForAFolderFill = 16;
// Lines of a path each: several hundred thousand entries.
constexpr int64_t kMaxPlaylistFileBytes = int64_t(64) << 20;

bool endsWithCi(const QString& text, const char* end) { return text.endsWith(QLatin1String(end), Qt::CaseInsensitive); }

std::shared_ptr<CID3v2Tag> tagOf(const QString& path) {
  if (auto tag = tagCache().getTagByFilename(path)) return tag;
  auto missing = std::make_shared<CID3v2Tag>();
  missing->file = path;
  return missing;
}

struct Destination {
  CustomListBox* list = nullptr;
  int number = 0;
  double lastStep = 0;
  double openedAt = 0;
  QString name;  // the list's file name, for the log
  // A progress step: at most one redraw and one frame per interval; frames run without a list.
  void step(const QString& text, float percent, double intervalMs) {
    if (exactTimeMs() - lastStep <= intervalMs) return;
    if (list) {
      if (!text.isEmpty()) list->Working_Txt = text;
      list->Working_Prcnt = percent;
      list->RedrawListbox(true);
    }
    ProgEvents(false);
    lastStep = exactTimeMs();
  }
};

// Has the engine fill the folder objects of the folders holding many of the entries, one
// folder at a time with a progress step (and its main-loop frame) after each.
void fillFoldersOfEntries(const QStringList& paths, const QString& listName, Destination& dest) {
  QHash<QString, int> perFolder;
  for (const QString& p : paths) ++perFolder[getPathOnly(p)];
  for (auto it = perFolder.cbegin(); it != perFolder.cend() && !exitRequested; ++it) {
    if (it.value() < kEntriesForAFolderFill) continue;
    // Only where the list takes a good part of the folder: a few tracks of a huge folder are
    // cheaper read one at a time than the whole folder.
    const QDir dir(it.key(), QString(), QDir::NoSort, QDir::Files);
    if (!dir.exists() || static_cast<qint64>(it.value()) * 4 < dir.count()) continue;
    QString folder = it.key();
    if (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
    engineFolderExports().tc_getFolder(folder, false, false, false);
    dest.step(QStringLiteral("Loading ") + listName + QStringLiteral("..."), 0, kEntryStepMs);
  }
}

// The rows the list shows at once, and two more.
int firstPageRows(const Destination& dest, int count) {
  int rows = kFewestFirstRows;
  if (dest.list) rows = std::max(rows, dest.list->height() / std::max(8, dest.list->textHeight()) + 2);
  return std::min(count, rows);
}

// A main-loop frame at least every kPageFrameMs while a list loads, the list's progress shown;
// false once a quit was asked for.
bool pageFrame(Destination& dest, float percent) {
  if (exactTimeMs() - dest.lastStep > kPageFrameMs) {
    if (dest.list) {
      dest.list->Working_Prcnt = percent;
      dest.list->RedrawListbox(true);
    }
    ProgEvents(false);
    dest.lastStep = exactTimeMs();
  }
  return !exitRequested;
}

// The rows of a list's entries: the first page is shown at once (the list leaves its working
// state), then afterFirstPage runs and the rest follow, with main-loop frames between, so keys
// and quit signals are answered meanwhile. False when a quit request stopped it: the rows so far
// stay.
bool addRowsInPages(int count, const std::function<std::shared_ptr<CID3v2Tag>(int)>& tagAt,
                    const std::function<int(int)>& orderAt, Destination& dest,
                    const std::function<bool()>& afterFirstPage = {}) {
  const int firstPage = firstPageRows(dest, count);
  for (int i = 0; i < count; ++i) {
    const auto tag = tagAt(i);
    if (dest.list) {
      try {
        AddMp3ByTag(tag, dest.number, true, false, orderAt(i));
      } catch (const std::exception& e) {
        writeLog(QStringLiteral("Error adding mp3 %1 (").arg(i + 1) + QString::fromUtf8(e.what()) + u')');
      }
    }
    if (i + 1 == firstPage) {
      if (dest.list) {
        dest.list->Working = false;
        dest.list->RedrawListbox(true);
        if (debugMode || logAll)
          writeLog(QStringLiteral("%1: first rows shown after %2 ms").arg(dest.name).arg(exactTimeMs() - dest.openedAt, 0, 'f', 0));
      }
      ProgEvents(false);
      dest.lastStep = exactTimeMs();
      if (exitRequested || (afterFirstPage && !afterFirstPage())) return false;
      // Room for the rest at once, once the first rows show.
      if (dest.list) dest.list->Preparelist(dest.list->NumberOfItems + count - firstPage);
    }
    if (!pageFrame(dest, static_cast<float>(i + 1) * 100 / static_cast<float>(count))) return false;
  }
  return true;
}

// A list's entries resolved in order as they are asked for, each with whether its file is there:
// a folder is tested once for all its entries, a file once however often it is named.
class ListEntries {
 public:
  ListEntries(QStringList entries, const QString& listFolder)
      : entries_(std::move(entries)), listFolder_(listFolder), files_(static_cast<size_t>(entries_.size())),
        there_(static_cast<size_t>(entries_.size()), false) {}
  int size() const { return static_cast<int>(entries_.size()); }
  // Resolves the entries before `end`, with a frame now and then; false once a quit was asked for.
  bool resolveUpTo(int end, Destination& dest) {
    for (; resolved_ < end; ++resolved_) {
      const auto i = static_cast<size_t>(resolved_);
      files_[i] = resolveEntry(entries_[resolved_], listFolder_);
      const QString folder = getPathOnly(files_[i]);
      auto known = folderThere_.constFind(folder);
      if (known == folderThere_.cend()) known = folderThere_.insert(folder, QFileInfo(folder).isDir());
      if (known.value()) {
        auto file = fileThere_.constFind(files_[i]);
        if (file == fileThere_.cend()) file = fileThere_.insert(files_[i], QFileInfo::exists(files_[i]));
        there_[i] = file.value();
      }
      if (!pageFrame(dest, 0)) return false;
    }
    return true;
  }
  const QString& file(int i) const { return files_[static_cast<size_t>(i)]; }
  bool there(int i) const { return there_[static_cast<size_t>(i)]; }
  // The files there among those resolved, from entry `from` on.
  QStringList presentFrom(int from) const {
    QStringList out;
    for (int i = from; i < resolved_; ++i)
      if (there(i)) out << file(i);
    return out;
  }

 private:
  QStringList entries_;
  QString listFolder_;
  std::vector<QString> files_;
  std::vector<bool> there_;
  int resolved_ = 0;
  QHash<QString, bool> folderThere_;
  QHash<QString, bool> fileThere_;  // of the files in folders that are there
};

void readPlaylistFile(const QString& path, bool refresh, Destination& dest) {
  const QFileInfo info(path);
  if (!info.exists()) return;
  const QString key = playlistKey(path);
  const QString listName = getFileNameOnly(path);
  // The object is used while it matches the file: a file changed since it was read is read again.
  auto folder = tagCache().getDirectoryFromCacheOnly(key);
  if (!folder) folder = tagCache().getDirectory(key, false, false, 0, 100, nullptr, false);
  if (folder->getNbTags() == 0 || refresh || folder->getLastUpdateTime() != info.lastModified()) {
    tagCache().removeDir(key, false);
    folder = nullptr;
  }
  if (folder) {
    if (!dest.list) return;
    addRowsInPages(
        folder->getNbTags(), [&](int i) { return folder->getTag(i + 1); }, [&](int i) { return folder->getOrder(i + 1); },
        dest);
    return;
  }
  // The loaded-songs list lives in the tag cache only.
  if (listName.compare(QLatin1String("loadedsongs.m3u"), Qt::CaseInsensitive) == 0) return;
  // A FIFO or a device named as a list is refused unread, so it never stalls the window.
  QString why;
  const auto read = tnv::platform::readRegularFile(path, kMaxPlaylistFileBytes, &why);
  if (!read) {
    writeLog(path + QStringLiteral(" not read: ") + why, true);
    return;
  }
  ++playlistFileReads;
  const QString listFolder = info.absolutePath();
  ListEntries entries(endsWithCi(path, ".wpl") ? wplEntries(*read, listFolder) : m3uEntries(*read), listFolder);
  const int count = entries.size();
  const int firstPage = firstPageRows(dest, count);
  // The list's object is made once the whole list is read: a list read in part is never
  // written back over its file, not even by a shutdown that runs during the load.
  std::vector<std::shared_ptr<CID3v2Tag>> tags;
  tags.reserve(static_cast<size_t>(count));
  // A file named again is looked up once; each entry still has its own tag, a copy of the first
  // one bound to the same record.
  QHash<QString, std::shared_ptr<const CID3v2Tag>> found;
  // The folders holding many of the entries are filled at once: before the rows of a list that
  // fits its first page, else while its first rows show.
  const auto fillFolders = [&] {
    fillFoldersOfEntries(entries.presentFrom(0), listName, dest);
    return !exitRequested;
  };
  const bool whole =
      entries.resolveUpTo(firstPage, dest) && (count > firstPage || fillFolders()) &&
      addRowsInPages(
          count,
          [&](int i) {
            std::shared_ptr<CID3v2Tag> tag;
            if (entries.there(i)) {
              auto first = found.constFind(entries.file(i));
              if (first == found.cend()) {
                std::shared_ptr<const CID3v2Tag> made;
                if (void* record = engineTagExports().tc_getTag(entries.file(i))) {
                  auto bound = std::make_shared<CID3v2Tag>();
                  bound->initFromNewTagPtr(record);
                  made = bound;
                }
                first = found.insert(entries.file(i), made);
              }
              if (first.value()) tag = std::make_shared<CID3v2Tag>(*first.value());
            }
            if (!tag) {
              tag = std::make_shared<CID3v2Tag>();
              tag->file = entries.file(i);
            }
            tags.push_back(tag);
            return tag;
          },
          [](int) { return -1; }, dest,
          [&] { return count == firstPage || (entries.resolveUpTo(count, dest) && fillFolders()); });
  if (!whole) return;
  folder = tagCache().getDirectory(key, true, false, 0, 100, nullptr, false);
  for (auto& tag : tags) folder->addTag(std::move(tag));
  folder->setLastUpdateTime(info.lastModified());
  if (debugMode || logAll)
    writeLog(QStringLiteral("%1: %2 entries listed in %3 ms").arg(listName).arg(count).arg(exactTimeMs() - dest.openedAt, 0, 'f', 0));
}

void readItunesPlaylist(const QString& path, Destination& dest) {
  const int playlist = path.mid(9).toInt();
  const QString name = getItunesPlaylistName(playlist);
  const int count = dc::iTunesGetNbFilesInPlaylist(playlist);
  for (int i = 0; i < count; ++i) {
    std::int32_t length = 0;
    const char* handle = dc::iTunesGetFilename(playlist, i, &length);
    const QString file = itunesLocationPath(getEngineString(handle, length, false));
    if (file.isEmpty() || !QFileInfo(file).isFile()) continue;
    if (dest.list) AddMp3ByTag(tagOf(file), dest.number, true, false, -1);
    dest.step(QStringLiteral("Loading iTunes playlist ") + name + QStringLiteral("...\r\n") + getFileNameOnly(file),
              static_cast<float>(i) * 100 / static_cast<float>(count), 100.0);
  }
}

void readSmartList(const QString& path, bool refresh, Destination& dest) {
  const auto folder = tagCache().getDirectory(path, false, refresh, 0, 100, nullptr, false);
  if (!dest.list || !folder) return;
  const int count = folder->getNbTags();
  dest.list->Preparelist(count);
  for (int i = 1; i <= count; ++i) {
    AddMp3ByTag(folder->getTag(i), dest.number, true, false, -1);
    dest.step({}, static_cast<float>(i) * 100 / count, 100.0);
  }
}

}  // namespace

namespace {

// The library file's character references decoded ("&#38;" is "&"); nothing for a reference
// that names no character.
std::optional<QString> withReferencesDecoded(const QString& raw) {
  static const QRegularExpression reference(QStringLiteral("&#([0-9]{1,7});"));
  QString text;
  qsizetype from = 0;
  for (auto it = reference.globalMatch(raw); it.hasNext();) {
    const auto m = it.next();
    const uint code = m.captured(1).toUInt();
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    text += raw.mid(from, m.capturedStart() - from) + QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
    from = m.capturedEnd();
  }
  return text + raw.mid(from);
}

}  // namespace

QString itunesText(const QString& text) { return withReferencesDecoded(text).value_or(text); }

QString itunesLocationPath(const QString& location) {
  const std::optional<QString> text = withReferencesDecoded(location);
  if (!text) return {};
  QUrl url(*text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0) return {};
  if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) url.setHost(QString());
  if (!url.host().isEmpty()) return {};
  return url.toLocalFile();
}

namespace {

// `listHidden`: the playlist list takes the rows even while it is not shown.
void openPlaylist(const QString& filename, int dest, int refresh, bool listHidden) {
  QString path = filename;
  if (path.isEmpty()) {
    tnv::platform::FileDialogRequest request;
    request.title = "Open";
    request.filters = {"All Supported Files (*.m3u *.wpl)", "Winamp Playlist (*.m3u)",
                       "Windows Media Player Playlist (*.wpl)"};
    const auto chosen = tnv::platform::prompter().openFile(request);
    if (!chosen || chosen->empty()) {
      // A cancel ends the open as a failure does: nothing is listed or cleared.
      writeLog(QStringLiteral("Error in playlistsOpen: the open dialog was cancelled"), true);
      return;
    }
    path = QString::fromStdString(*chosen);
  }
  if (path.endsWith(u'\\') || path.endsWith(u'/')) {
    popupPlaylists(path);
    return;
  }
  // The guard first: a refused load changes nothing.
  if (LoadingPlaylist) {
    writeLog(QStringLiteral("Warning: Already loading a playlist, playlist was not loaded!"));
    return;
  }
  Destination target;
  // Whatever fails, the guard is let go and the list's progress switched off, so the next open
  // is not refused; rows added so far stay.
  try {
    if (dest != -2) {
      if ((LB1().isVisible() || listHidden) && dest != 2) {
        target.list = &LB1();
        target.number = 1;
        LB1().ClearList();
        restoreListName(LB1());
        CurrentPlaylist = path;
      } else {
        target.list = &LB2();
        target.number = 2;
        LB2().ClearList();
        restoreListName(LB2());
        CurrentPath = playlistKey(path);
      }
    }
    LoadingPlaylist = true;
    totalListSeconds = 0;
    target.lastStep = target.openedAt = exactTimeMs();
    target.name = getFileNameOnly(path);
    const QString lower = path.toLower();
    const bool file = lower.endsWith(QLatin1String(".m3u")) || lower.endsWith(QLatin1String(".wpl"));
    const bool itunes = lower.startsWith(QLatin1String("itunes://"));
    const bool smart = lower.endsWith(QLatin1String(".spl")) || getPathOnly(lower).endsWith(QLatin1String(".spl\\")) ||
                       getPathOnly(lower).endsWith(QLatin1String(".spl/"));
    if ((itunes || file || smart) && target.list) {
      target.list->Working = true;
      target.list->Working_SimpleTxt.clear();
      target.list->Working_Prcnt = 0;
      target.list->Working_Txt = QStringLiteral("Loading ") + getFileNameOnly(path) + QStringLiteral("...");
      if (smart) target.list->RedrawListbox(true);
    }
    if (itunes)
      readItunesPlaylist(path, target);
    else if (file) readPlaylistFile(path, refresh != 0, target);
    else if (smart) readSmartList(path, refresh != 0, target);
    LoadingPlaylist = false;
    if (target.list) {
      target.list->Working = false;
      target.list->RedrawListbox(true);
      target.list->extraInfoText = QStringLiteral("Total List Time: ") + formatTime(totalListSeconds, true, QStringLiteral("00"));
    }
  } catch (...) {
    LoadingPlaylist = false;
    writeLog(QStringLiteral("Error in playlistsOpen: ") + currentErrorDescription(), true);
    if (target.list) {
      target.list->Working = false;
      try {
        target.list->RedrawListbox(true);
      } catch (...) {
        // The list draws itself again at its next redraw; the load is over either way.
      }
    }
  }
}

}  // namespace

void playlistsOpen(const QString& filename, int dest, int refresh) { openPlaylist(filename, dest, refresh, false); }

}  // namespace turnova::frmPlaylist

namespace turnova {

void openStartPlaylist() {
  using namespace frmPlaylist;
  if (LB1().NumberOfItems > 0 || !QFileInfo::exists(CurrentPlaylist)) return;
  openPlaylist(CurrentPlaylist, -1, 0, true);
}

}  // namespace turnova
