// Moving and deleting a listed track. The decks that hold the file are put aside before the file
// operation and brought back exactly when it fails, so a refused move or delete changes nothing
// a DJ hears. User-interface thread only.
#include "library/file_moves.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "library/list_helpers.h"
#include "library/playlist_window.h"
#include "platform/forms/prompter.h"
#include "shell/log.h"
#include "shell/text_utils.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_cache.h"

namespace turnova::frmPlaylist {

namespace {

namespace pf = tnv::platform;

constexpr int kDecks = 4;

// A deck put aside for a file operation: what it needs to come back as it was.
struct SetAside {
  bool aside = false;
  bool streamed = false;
  bool playing = false;
  double positionMs = -1;
  float pitch = 0.0f;
};

// Names that differ only in case are two files here: paths compare exactly.
bool samePath(const QString& a, const QString& b) { return a == b; }

SetAside putAside(int deck, bool destroy) {
  DeckState& d = players[static_cast<std::size_t>(deck)];
  SetAside s;
  s.aside = true;
  s.streamed = d.sourceKind != kSourceWholeFile;
  s.pitch = d.pitch;
  if (!deckIsStopped(deck)) {
    s.playing = true;
    s.positionMs = std::round(deckGetSongPosition(deck));
    StopSong(deck, true);
  } else if (d.loadedMarker != 0) {
    s.positionMs = deckGetSongPosition(deck);
  }
  if (d.loadedMarker != 0) Player_Close(deck, destroy);
  return s;
}

// Loads the file into the deck again and puts back its pitch, position and play state.
void bringBack(int deck, const SetAside& s, const QString& file) {
  DeckState& d = players[static_cast<std::size_t>(deck)];
  d.fileName = file;
  if (d.tag) d.tag->file = file;
  LoadSong(deck, s.streamed ? 1 : 0, 1);
  d.pitch = s.pitch;
  deckSetPitch(deck, 0, false, 0, 0, -1);
  if (s.positionMs >= 0) deckSetSongPosition(deck, s.positionMs);
  if (s.playing) PlaySong(deck);
}

// A rename that never replaces a file; across file systems a copy, the original removed only
// once the copy is whole.
bool moveWithoutReplacing(const QString& from, const QString& to) {
  if (QFileInfo::exists(to) || !QFileInfo(from).isFile()) return false;
  if (QFile::rename(from, to)) return true;
  if (QFileInfo::exists(to)) return false;
  if (QFile::copy(from, to) && QFileInfo(to).size() == QFileInfo(from).size() && QFile::remove(from)) return true;
  if (QFileInfo(from).isFile()) QFile::remove(to);
  return false;
}

// The track's picture: the same path with the first of these extensions that exists.
std::optional<QString> pictureOf(const QString& track) {
  const QFileInfo info(track);
  const QString base = info.path() + u'/' + info.completeBaseName();
  for (const char* ext : {"jpg", "jpeg", "gif", "bmp"}) {
    const QString candidate = base + u'.' + QLatin1String(ext);
    if (QFileInfo(candidate).isFile()) return candidate;
  }
  return std::nullopt;
}

void warn(const char* caption, const QString& text) {
  writeLog(QString::fromLatin1(caption) + QStringLiteral(": ") + text);
  pf::prompter().message(text.toStdString(), caption, pf::PromptButtons::Ok, pf::PromptIcon::Warning);
}

// Removes the list's rows of the file (all of them, or only the first selected one).
void removeRows(CustomListBox& list, const QString& file, bool firstSelectedOnly) {
  if (firstSelectedOnly) {
    for (int i = 1; i <= list.getNbSelectedItems(); ++i) {
      const int row = list.getSelectedItem(i);
      if (row > 0 && samePath(list.GetItemByColumnName(row, QStringLiteral("FileName")), file)) {
        list.RemoveItem(row);
        break;
      }
    }
  } else {
    for (int row = list.NumberOfItems; row >= 1; --row)
      if (samePath(list.GetItemByColumnName(row, QStringLiteral("FileName")), file)) list.RemoveItem(row);
  }
}

}  // namespace

void PL_MoveFile(const QString& source, const QString& dest) {
  if (!QFileInfo(source).isFile() || dest.isEmpty() || samePath(source, dest)) return;
  if (QFileInfo::exists(dest)) {
    warn("Error Moving file", QStringLiteral("An error occured while trying to move the file.\n%1 already exists.\n%2 to %1")
                                  .arg(dest, source));
    return;
  }
  std::array<SetAside, kDecks> decks{};
  try {
    for (int deck = 0; deck < kDecks; ++deck) {
      const DeckState& d = players[static_cast<std::size_t>(deck)];
      if (d.sourceKind != kSourceWholeFile && d.fileName == source) decks[static_cast<std::size_t>(deck)] = putAside(deck, true);
    }
    if (!moveWithoutReplacing(source, dest)) {
      for (int deck = 0; deck < kDecks; ++deck)
        if (decks[static_cast<std::size_t>(deck)].aside) bringBack(deck, decks[static_cast<std::size_t>(deck)], source);
      warn("Error Moving file",
           QStringLiteral("An error occured while trying to move the file.\nThe file system refused it.\n%1 to %2").arg(source, dest));
      return;
    }
    // The picture follows only the track that moved, and never over another picture.
    if (const auto picture = pictureOf(source)) {
      const QFileInfo to(dest);
      const QString target = to.path() + u'/' + to.completeBaseName() + u'.' + QFileInfo(*picture).suffix();
      if (!QFileInfo::exists(target)) moveWithoutReplacing(*picture, target);
    }

    CustomListBox& files = LB2();
    removeRows(files, source, false);
    if (files.SortHeader != -1) files.SortItems();
    files.RedrawListbox();

    if (appTagCache) {
      appTagCache->removeTag(source, CurrentPath);
      appTagCache->addTagByFilename(dest, QString());
    }
    CustomListBox& playlist = LB1();
    int count = playlist.NumberOfItems;
    for (int row = 1; row <= count; ++row) {
      if (!samePath(playlist.GetItemByColumnName(row, QStringLiteral("FileName")), source)) continue;
      playlist.RemoveItem(row);
      --row;
      --count;
      std::shared_ptr<CID3v2Tag> tag = appTagCache ? appTagCache->getTagByFilename(dest) : nullptr;
      if (!tag) {
        tag = std::make_shared<CID3v2Tag>();
        tag->initTagFromFile(dest);
        tag->file = dest;
      }
      AddMp3ByTag(tag, 1, false, false, -1);
    }
    for (const auto& tag : pendingTags)
      if (tag && samePath(tag->file, source)) tag->file = dest;

    for (int deck = 0; deck < kDecks; ++deck) {
      DeckState& d = players[static_cast<std::size_t>(deck)];
      const SetAside& s = decks[static_cast<std::size_t>(deck)];
      if (s.aside) {
        bringBack(deck, s, dest);
      } else if (samePath(d.fileName, source)) {
        d.fileName = dest;
        if (d.tag) d.tag->file = dest;
      }
    }
    if (appTagCache) {
      appTagCache->removeDir(getPathOnly(source));
      appTagCache->removeDir(getPathOnly(dest));
    }
  } catch (const std::exception& e) {
    warn("Error Moving file", QStringLiteral("An error occured while trying to move the file.\n%1\n%2 to %3")
                                  .arg(QString::fromUtf8(e.what()), source, dest));
  }
}

void PL_DeleteFile(const QString& file) {
  if (!QFileInfo(file).isFile()) return;
  // Asked before any deck is touched: a "no" leaves a playing track playing.
  if (pf::prompter().message("Move this file to the trash?\n" + file.toStdString(), "Delete File", pf::PromptButtons::YesNo,
                             pf::PromptIcon::Question) != pf::PromptAnswer::Yes)
    return;
  std::array<SetAside, kDecks> decks{};
  try {
    for (int deck = 0; deck < kDecks; ++deck)
      if (samePath(players[static_cast<std::size_t>(deck)].fileName, file))
        decks[static_cast<std::size_t>(deck)] = putAside(deck, false);
    deleteFiles({file});
    if (QFileInfo::exists(file)) {
      for (int deck = 0; deck < kDecks; ++deck)
        if (decks[static_cast<std::size_t>(deck)].aside) bringBack(deck, decks[static_cast<std::size_t>(deck)], file);
      warn("Error Deleting file",
           QStringLiteral("An error occured while trying to delete the file.\nThe trash refused it.\n%1").arg(file));
      return;
    }
    for (int deck = 0; deck < kDecks; ++deck)
      if (decks[static_cast<std::size_t>(deck)].aside) {
        DeckState& d = players[static_cast<std::size_t>(deck)];
        d.fileName.clear();
        d.tag.reset();
      }
    CustomListBox& files = LB2();
    removeRows(files, file, true);
    files.RedrawListbox();
    if (appTagCache) appTagCache->removeTag(file, CurrentPath);
    CustomListBox& playlist = LB1();
    removeRows(playlist, file, false);
    playlist.RedrawListbox();
  } catch (const std::exception& e) {
    warn("Error Deleting file", QStringLiteral("An error occured while trying to delete the file.\n%1\n%2")
                                    .arg(QString::fromUtf8(e.what()), file));
  }
}

}  // namespace turnova::frmPlaylist
