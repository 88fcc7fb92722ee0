#include "library/list_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "library/playlist_window.h"
#include "platform/system/trash.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "skin/skin.h"
#include "tags/tag_cache.h"
#include "tags/tag_cache_directory.h"
#include "tags/tag_write_refusals.h"

namespace turnova {
namespace {


// Gives every deck's, pending and cached tag of the file the change, reading the file's own tag
// into the pending list when no pending entry holds it.
void changeTagsOf(const QString& file, const std::function<void(CID3v2Tag&)>& change) {
  if (const QString why = tagWriteRefusal(file); !why.isEmpty()) {
    refuseTagWrite(file, why);
    return;
  }
  const auto cached = tagCache().getTagByFilename(file);
  if (cached) change(*cached);
  for (int d = 0; d < 4; ++d) {
    DeckState& deck = players[static_cast<size_t>(d)];
    if (deck.fileName == file && deck.tag) change(*deck.tag);
  }
  auto pending = findPendingTag(file);
  if (!pending) {
    pending = getTagFromFile(file);
    pendingTags.push_back(pending);
  }
  change(*pending);
  for (int i = 1; i <= tagCache().getNbDirectories(); ++i)
    if (const auto dir = tagCache().getDirectoryByIndex(i); dir->getPath().startsWith(QLatin1String("\\\\Playlists")))
      if (auto t = dir->getTagByFilename(file)) change(*t);
  if (cached) tagCache().updateTagByFilename(file, cached);
}

void recolourRows(const QString& file, int colour) {
  for (CustomListBox* list : {&frmPlaylist::LB1(), &frmPlaylist::LB2()})
    for (int row = 1; row <= list->NumberOfItems; ++row)
      if (list->GetItemByColumnName(row, QStringLiteral("FileName")) == file) {
        list->setItemColor(row, colour);
        list->RedrawListbox();
      }
}

// A file-list row's picture in picture mode, at most the list's picture height and 1.5 times
// that wide: the track's own picture, else its folder's when the cache holds that folder, else
// the parent folder's when that one holds no tracks and fewer than 5 sub-folders (an album's
// discs under the album). Only folder objects already in memory are asked.
std::shared_ptr<CPicture> rowPicture(CID3v2Tag& tag, int height) {
  const int width = static_cast<int>(std::lround(height * 1.5));
  if (auto own = tag.getPicture(height, width, pictureCacheDir)) return own;
  const QString folder = QFileInfo(tag.file).absolutePath();
  if (const auto dir = tagCache().getDirectoryFromCacheOnly(folder))
    if (auto cover = dir->getPicture(height, width, pictureCacheDir)) return cover;
  const auto parent = tagCache().getDirectoryFromCacheOnly(QFileInfo(folder).absolutePath());
  if (parent && parent->getNbTags() == 0 && parent->getNbSubdirs() < 5) return parent->getPicture(height, width, pictureCacheDir);
  return nullptr;
}

// A link file ("mp3lnk") stands for the track whose path it holds: the tag takes that path.
// False when the track it names is gone.
bool followLink(CID3v2Tag& tag, bool& isLink) {
  isLink = false;
  if (!tag.file.endsWith(QLatin1String("mp3lnk"), Qt::CaseInsensitive)) return true;
  QFile link(tag.file);
  QString target = tag.file;
  if (link.open(QIODevice::ReadOnly) && link.size() > 0) {
    QByteArray line = link.readLine();
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    target = QString::fromUtf8(line);
  }
  if (!QFileInfo(target).isFile()) return false;
  tag.file = target;
  isLink = true;
  return true;
}

// A deck's track comes in bold, as a load marks it when its row is already there.
bool heldByADeck(const QString& file) {
  for (const DeckState& d : players)
    if (!d.fileName.isEmpty() && d.fileName == file) return true;
  return false;
}

}  // namespace

void AddMp3ByTag(const std::shared_ptr<CID3v2Tag>& tag, int listNo, bool noRedraw, bool store, int order) {
  try {
    if (!tag) throw std::runtime_error("no tag");
    bool isLink = false;
    if (!followLink(*tag, isLink)) return;
    const bool played = IsLoadedSong(tag->file);
    const frmPlaylist::TrackRow row = frmPlaylist::fillTagInfo(tag, listNo, isLink, played, order);
    CustomListBox& list = listNo == 1 ? frmPlaylist::LB1() : frmPlaylist::LB2();
    list.AddItem(row.texts);
    if (row.colour >= 0) list.setItemColor(list.NumberOfItems, row.colour);
    if (heldByADeck(tag->file)) list.SetBold(list.NumberOfItems);
    if (listNo == 1) {
      if (!frmPlaylist::LoadingPlaylist && store) tagCache().addTag(tag, playlistKey(frmPlaylist::CurrentPlaylist));
    } else {
      if (store && !frmPlaylist::LoadingPlaylist &&
          frmPlaylist::CurrentPath.startsWith(QLatin1String("\\\\playlists\\"), Qt::CaseInsensitive))
        tagCache().addTag(tag, frmPlaylist::CurrentPath);
      if (settings.fileBrowserPictureMode) list.setItemPicture(list.NumberOfItems, rowPicture(*tag, list.GraphicsSize));
    }
    if (!noRedraw) list.RedrawListbox();
  } catch (const std::exception& e) {
    writeLog(QStringLiteral("Error in AddMp3ByTag: ") + QString::fromUtf8(e.what()) +
             (tag ? QStringLiteral(" (") + tag->file + u')' : QStringLiteral(" (Tag is nothing)")));
  }
}

void AddMp3RowsOnDemand(int listNo, int count, std::function<std::shared_ptr<CID3v2Tag>(int n)> tagOf) {
  CustomListBox& list = listNo == 1 ? frmPlaylist::LB1() : frmPlaylist::LB2();
  const int base = list.NumberOfItems;
  list.AddUnmadeItems(count, [&list, listNo, base, tagOf = std::move(tagOf)](int n, int item, ListRow& row) {
    std::shared_ptr<CID3v2Tag> tag;
    try {
      tag = tagOf(n);
      if (!tag) throw std::runtime_error("no tag");
      // A link whose track is gone keeps its own path: its row is in the list already.
      bool isLink = false;
      followLink(*tag, isLink);
      // The listing's total was reported when it ended; a row made later must not add to it.
      const double total = frmPlaylist::totalListSeconds;
      const frmPlaylist::TrackRow made =
          frmPlaylist::fillTagInfo(tag, listNo, isLink, IsLoadedSong(tag->file), base + n + 1);
      frmPlaylist::totalListSeconds = total;
      for (std::size_t c = 0; c < row.texts.size(); ++c)
        row.texts[c] = static_cast<qsizetype>(c) < made.texts.size() ? made.texts[static_cast<qsizetype>(c)] : QString();
      if (made.colour >= 0) row.color = made.colour;
      if (heldByADeck(tag->file)) list.SetBold(item);
    } catch (const std::exception& e) {
      writeLog(QStringLiteral("Error in AddMp3RowsOnDemand: ") + QString::fromUtf8(e.what()) +
               (tag ? QStringLiteral(" (") + tag->file + u')' : QString()));
    }
  });
}

void setSongColor(const QString& files, const QString& colorName) {
  for (const QString& file : files.split(QStringLiteral("|||"), Qt::SkipEmptyParts)) {
    changeTagsOf(file, [&](CID3v2Tag& t) { t.setFrameTXXX("Color", colorName.toStdString()); });
    std::int64_t colour = 0;
    if (!colorName.isEmpty()) colour = appSkin ? appSkin->getSongColorByName(colorName) : -1;
    if (colour < 0) continue;
    recolourRows(file, static_cast<int>(colour));
  }
}

void setSongGenre(const QString& file, const QString& genre) {
  changeTagsOf(file, [&](CID3v2Tag& t) { t.setFrame("TCON", genre.toStdString()); });
  std::int64_t colour = genre.isEmpty() ? 0 : -1;
  for (size_t i = 1; i < genreColors.size(); ++i)
    if (genreColors[i].name.compare(genre, Qt::CaseInsensitive) == 0) colour = genreColors[i].col;
  if (colour >= 0) recolourRows(file, static_cast<int>(colour));
}

QStringList deleteFiles(const QStringList& files) {
  QStringList failed;
  for (const QString& f : files)
    if (!tnv::platform::moveToTrash(f.toStdString())) failed << f;
  return failed;
}

QStringList moveFiles(const QStringList& files, const QString& folder) {
  QStringList failed;
  for (const QString& f : files) {
    const QString target = QDir(folder).filePath(QFileInfo(f).fileName());
    if (QFileInfo::exists(target) || !QFileInfo(f).isFile()) {
      failed << f;
      continue;
    }
    // Across file systems a rename fails: copy, and remove the original only once the copy is whole.
    if (QFile::rename(f, target)) continue;
    if (QFile::copy(f, target) && QFileInfo(target).size() == QFileInfo(f).size()) QFile::remove(f);
    else {
      QFile::remove(target);
      failed << f;
    }
  }
  return failed;
}

bool isSupportedAudioFile(const QString& path) {
  if (path.size() < 4) return false;
  const QString lower = path.toLower();
  if (lower.endsWith(QLatin1String("mp3lnk")) || lower.endsWith(QLatin1String(".cue"))) return true;
  const qsizetype dot = lower.lastIndexOf(u'.');
  const qsizetype slash = std::max(lower.lastIndexOf(u'/'), lower.lastIndexOf(u'\\'));
  if (dot < 0 || dot < slash) return false;
  const QString extension = lower.mid(dot + 1);
  static const QStringList kAlways{"mp3", "ogg", "wav", "wave", "aif", "aiff", "wma", "flac", "cda", "m4a", "aac", "mp4", "ape"};
  if (kAlways.contains(extension)) return true;
  return deckEngine().canDecodeFileType(extension);
}

void initPlaylistFiles() {
  frmPlaylist::CurrentPlaylist = workingPlaylist();
  for (const char* name : {"/loadedsongs.m3u", "/waitlist.m3u"}) {
    const QString path = playlistsDir + QLatin1String(name);
    if (QFileInfo::exists(path)) continue;
    QFile f(path);
    if (!f.open(QIODevice::NewOnly | QIODevice::WriteOnly)) writeLog(QStringLiteral("Cannot create ") + path);
  }
}

void getLengthFromFile(const QString& drive, int& count, std::vector<int>& lengths) {
  deckEngine().getLengthMsFromFile(drive, lengths, count);
  lengths.resize(101);
  count = std::clamp(count, 0, 100);
}

}  // namespace turnova
