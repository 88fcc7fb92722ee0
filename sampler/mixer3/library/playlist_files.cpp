// Opening playlists into the tag cache and a list: M3U and WPL files read by the program, smart
// lists listed by the engine, iTunes playlists from the engine's reader of the iTunes library
// (their file locations fully decoded; a location that is no local file is skipped alone). A list read once is shown again from its folder object
// ("\\Playlists\" + path) while its file is unchanged. The loading guard is tested before
// anything changes, so a refused load leaves every list and name as it was. Entries written on
// Windows are read as such once: "\" separators, a leading "\" from the list's mount point, and
// a drive-letter path kept as a row that names a missing file.
// User-interface thread only.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QUrl>

#include <climits>
#include <optional>

#include "deckcore/itunes.h"
#include "decks/deck_operations.h"
#include "library/browsing.h"
#include "library/list_helpers.h"
#include "library/playlist_window.h"
#include "platform/forms/prompter.h"
#include "shell/engine_texts.h"
#include "shell/error_report.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "shell/main_loop.h"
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
// A folder that holds this many of a list's entries has the engine fill its folder object in
// one pass before the entries are read: a track at a time, the engine reads each one's rows
// with statements of its own, several times the cost of the folder's rows read at once. The
// tracks are then found in the filled object.
constexpr int kEntriesForAFolderFill = 16;

bool endsWithCi(const QString& text, const char* end) { return text.endsWith(QLatin1String(end), Qt::CaseInsensitive); }

// One entry of a list in the list's folder, as a path of this system.
QString resolveEntry(const QString& entry, const QString& listFolder) {
  static const QRegularExpression driveLetter(QStringLiteral("^[A-Za-z]:[\\\\/]"));
  if (driveLetter.match(entry).hasMatch()) return entry;
  QString path = entry;
  path.replace(u'\\', u'/');
  if (entry.startsWith(u'\\') && !entry.startsWith(QLatin1String("\\\\"))) {
    const QString root = QStorageInfo(listFolder).rootPath();
    return QDir::cleanPath((root.isEmpty() ? QStringLiteral("/") : root) + u'/' + path.mid(1));
  }
  if (QDir::isAbsolutePath(path)) return QDir::cleanPath(path);
  return QDir::cleanPath(listFolder + u'/' + path);
}

// The entries of an M3U file: lines ending at CR, LF or CR LF, each UTF-8 or else Windows-1252.
// A line longer than the system's longest path names no file and is skipped.
QStringList m3uEntries(const QByteArray& bytes) {
  QStringList out;
  for (const QByteArray& line : QByteArray(bytes).replace("\r\n", "\n").replace('\r', '\n').split('\n')) {
    if (line.size() >= PATH_MAX) continue;
    const QString text = decodeAnsiText(line).trimmed();
    if (!text.isEmpty() && !text.startsWith(u'#')) out << text;
  }
  return out;
}

// The "src" values of a WPL file's body/seq, as they stand (the entity "&amp;" decoded only
// when the file so named exists).
QStringList wplEntries(const QByteArray& bytes, const QString& listFolder) {
  const QString text = decodeAnsiText(bytes);
  const qsizetype body = text.indexOf(QLatin1String("<body>"));
  const qsizetype seq = text.indexOf(QLatin1String("<seq>"), body < 0 ? 0 : body);
  const qsizetype end = text.indexOf(QLatin1String("</seq>"), seq < 0 ? 0 : seq);
  if (seq < 0 || end < 0) return {};
  const QString inner = text.mid(seq, end - seq);
  QStringList out;
  for (qsizetype at = inner.indexOf(QLatin1String("src=\"")); at >= 0; at = inner.indexOf(QLatin1String("src=\""), at)) {
    at += 5;
    const qsizetype close = inner.indexOf(u'"', at);
    if (close < 0) break;
    QString entry = inner.mid(at, close - at);
    if (entry.size() >= PATH_MAX) {  // names no file
      at = close + 1;
      continue;
    }
    QString decoded = entry;
    decoded.replace(QLatin1String("&amp;"), QLatin1String("&")).replace(QLatin1String("&apos;"), QLatin1String("'"));
    if (decoded != entry && QFileInfo::exists(resolveEntry(decoded, listFolder))) entry = decoded;
    out << entry;
    at = close + 1;
  }
  return out;
}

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
  for (auto it = perFolder.cbegin(); it != perFolder.cend(); ++it) {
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

void readPlaylistFile(const QString& path, bool refresh, Destination& dest) {
  const QFileInfo info(path);
  if (!info.exists()) return;
  const QString key = playlistKey(path);
  // The object is used while it matches the file: a file changed since it was read is read again.
  auto folder = tagCache().getDirectoryFromCacheOnly(key);
  if (!folder) folder = tagCache().getDirectory(key, false, false, 0, 100, nullptr, false);
  if (folder->getNbTags() == 0 || refresh || folder->getLastUpdateTime() != info.lastModified()) {
    tagCache().removeDir(key, false);
    folder = nullptr;
  }
  if (folder) {
    if (!dest.list) return;
    const int count = folder->getNbTags();
    dest.list->Preparelist(count);
    for (int i = 1; i <= count; ++i) {
      try {
        AddMp3ByTag(folder->getTag(i), dest.number, true, false, folder->getOrder(i));
      } catch (const std::exception& e) {
        writeLog(QStringLiteral("Error adding mp3 %1 (").arg(i) + QString::fromUtf8(e.what()) + u')');
      }
      dest.step({}, static_cast<float>(i) * 100 / count, 100.0);
    }
    return;
  }
  // The loaded-songs list lives in the tag cache only.
  if (getFileNameOnly(path).compare(QLatin1String("loadedsongs.m3u"), Qt::CaseInsensitive) == 0) return;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  ++playlistFileReads;
  const QByteArray bytes = file.readAll();
  file.close();
  const QString listFolder = info.absolutePath();
  const bool wpl = endsWithCi(path, ".wpl");
  const QStringList entries = wpl ? wplEntries(bytes, listFolder) : m3uEntries(bytes);
  QStringList resolvedEntries;
  for (const QString& entry : entries) resolvedEntries << resolveEntry(entry, listFolder);
  fillFoldersOfEntries(resolvedEntries, getFileNameOnly(path), dest);
  for (qsizetype i = 0; i < entries.size(); ++i) {
    const QString& entry = entries[i];
    const QString& resolved = resolvedEntries[i];
    const auto tag = tagOf(resolved);
    tagCache().addTag(tag, key, true);
    if (dest.list) AddMp3ByTag(tag, dest.number, true, false, -1);
    dest.step(QStringLiteral("Loading ") + getFileNameOnly(path) + QStringLiteral("...\r\n(") +
                  getFileNameOnly(wpl ? entry : resolved) + u')',
              0, kEntryStepMs);
  }
  tagCache().getDirectory(key, false, false, 0, 100, nullptr, false)->setLastUpdateTime(info.lastModified());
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
        CurrentPlaylist = path;
      } else {
        target.list = &LB2();
        target.number = 2;
        LB2().ClearList();
        CurrentPath = playlistKey(path);
      }
    }
    LoadingPlaylist = true;
    totalListSeconds = 0;
    target.lastStep = exactTimeMs();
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
