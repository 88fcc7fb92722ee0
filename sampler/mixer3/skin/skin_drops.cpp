/*
 * Turns a drop on a skin window into loading a deck or sample slot, or importing an .ini file. The
 * drop boxes under the pointer are searched first, giving a deck or slot number that is checked
 * against its range before use. Drags from the program's own controls are then loaded from their
 * source, while data from outside is reduced to existing files. The loading goes through one
 * replaceable DropActions object, so a substitute can take over these effects.
 */
#include "skin/skin_drops.h"

#include <QFileInfo>
#include <QMimeData>
#include <QProcess>
#include <QUrl>

#include <limits>

#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "library/list_helpers.h"
#include "library/playlist_window.h"
#include "platform/forms/prompter.h"
#include "sampler/sample_slot.h"
#include "shell/app_globals.h"
#include "shell/error_report.h"
#include "shell/file_utils.h"
#include "shell/log.h"
#include "skin/object_ids.h"
#include "skin/skin_errors.h"
#include "skin/skin_object.h"
#include "skin/skin_tab.h"
#include "skin/skin_window.h"

namespace turnova {
namespace {

namespace pf = tnv::platform;

// A negative number stands for no deck, so this check also filters out drops that hit nothing.
bool validDeck(int d) { return d >= 0 && d < 4; }
bool validSlot(int s) { return s >= 0 && s < kSampleSlots; }

// Outside text in the log keeps to one line: control characters are written as \xNN.
QString escapedForLog(const QString& text) {
  QString out;
  for (const QChar c : text) {
    // A line feed becomes \x0a and a tab \x09, always two digits. Characters above 0x7f pass
    // unchanged.
    if (c.unicode() < 0x20 || c.unicode() == 0x7f)
      out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else
      out += c;
  }
  return out;
}

void message(const char* text, bool withTitle) {
  pf::prompter().message(text, withTitle ? appName.toStdString() : std::string(), pf::PromptButtons::Ok,
                         pf::PromptIcon::None);
}

// The user sees a general message, and the text itself goes to the log in escaped form.
void unrecognizedText(const QString& text, bool withTitle) {
  message("Unrecognized drop format, see log.txt for more info", withTitle);
  writeLog(QStringLiteral("Unrecognized drop format: ") + escapedForLog(text), true);
}

// The dropped paths: local files of a URL list, else the text as one path; none for neither.
bool droppedPaths(const QMimeData& data, QStringList& paths, QString& text) {
  // URLs take precedence over text. The result is true even if none of them is local; the list is
  // then empty and the drop ends without a message. Plain text comes back in `text`, and the
  // caller adds it to the paths after checking that it names a file.
  if (data.hasUrls()) {
    for (const QUrl& url : data.urls())
      if (url.isLocalFile()) paths << url.toLocalFile();
    return true;
  }
  if (data.hasText()) {
    text = data.text();
    return true;
  }
  return false;
}

bool isExistingFile(const QString& path) {
  const QFileInfo info(path);
  return info.exists() && info.isFile();
}

// A player set on the box wins. Otherwise the box belongs to the window's own number; the main
// window has none, so the negative value is passed on and later rejected by the range checks.
int boxPlayer(const CSkinObject& obj, DropPlace place) {
  if (obj.player >= 0) return obj.player;
  return place.kind == DropWindow::Main ? obj.player : place.number;
}

}  // namespace

// All four edges are exclusive: with left 10 and right 20, x hits from 11 to 19. The shifted edges
// are computed in long and must fit 16 bits, so 32760 + 10 is reported as an overflow and counts
// as a miss.
bool InSquare(int x, int y, const CExtendedRect& r, int offsetX, int offsetY) {
  const auto fits = [](long v) {
    return v >= std::numeric_limits<std::int16_t>::min() && v <= std::numeric_limits<std::int16_t>::max();
  };
  const long left = long(r.left) + offsetX, right = long(r.right) + offsetX;
  const long top = long(r.top) + offsetY, bottom = long(r.bottom) + offsetY;
  if (!fits(left) || !fits(right) || !fits(top) || !fits(bottom)) {
    reportError(QStringLiteral("Overflow"), QStringLiteral("InSquare"));
    return false;
  }
  return left < x && x < right && top < y && y < bottom;
}

DropTarget findDropTarget(CSkinWindow& window, DropPlace place, int x, int y) {
  DropTarget target;
  // In the main window later boxes override earlier ones, and a deck and a slot can both end up
  // set. Elsewhere the first box hit ends the search.
  const bool lastWins = place.kind == DropWindow::Main;
  // The upper bound is included, because tab groups are numbered from 0 to the value returned.
  for (int g = 0; g <= window.getNbTabGroups(); ++g) {
    const auto& group = window.getTabGroup(g);
    if (!group) continue;
    const auto& tab = group->getCurrentTab(0);
    if (!tab) continue;
    bool hit = false;
    for (int j = 1; j <= tab->getNbObjs(); ++j) {
      const auto& obj = tab->getObj(j);
      if (!obj || obj->value != kValueDropbox || !InSquare(x, y, *obj->position, 0, 0)) continue;
      const int player = boxPlayer(*obj, place);
      if (obj->valueSpecifier.toLower() == QStringLiteral("sampler"))
        target.slot = player;
      else
        target.deck = player;
      hit = true;
      if (!lastWins) break;
    }
    if (hit && !lastWins) return target;
  }
  // Reached without a hit in a deck window: a drop anywhere outside the boxes goes to that
  // window's deck.
  if (place.kind == DropWindow::Deck && target.deck < 0 && target.slot < 0) target.deck = place.number;
  return target;
}

// Audio files that may be loaded are finished in the first branch, even without a valid target.
// Anything else can still be an .ini import, which needs no target.
void DropActions::openDroppedFile(const QString& file, int deck, int slot, bool allowLoad) {
  if (allowLoad && isSupportedAudioFile(file)) {
    if (validDeck(deck)) {
      DeckState& d = players[static_cast<std::size_t>(deck)];
      // Asks only when a song is loaded, longer than 1 ms and not paused, and the warning is not
      // disabled.
      if (!d.fileName.isEmpty() && d.lengthMs > 1.0 && !d.paused && !settings.disableLoadWarning) {
        const auto answer = pf::prompter().message("Are you sure you want to stop the current song?",
                                                   "Stop Current Song?", pf::PromptButtons::YesNo,
                                                   pf::PromptIcon::Warning);
        if (answer == pf::PromptAnswer::No) return;
      }
      // LoadSong is given no path, so the file name has to be in the deck state before the call.
      d.fileName = file;
      LoadSong(deck, 0, 0);
    } else if (validSlot(slot)) {
      // Goes through the installed actions and not this object, so a substitute's loadSample is
      // used here too.
      dropActions().loadSample(slot, file);
    }
    return;
  }
  if (file.endsWith(QStringLiteral(".ini"), Qt::CaseInsensitive)) {
    const auto answer = pf::prompter().message("Do you want to import this .ini as Zorb Amber 5.2 record case?",
                                               "Import Zorb Amber 5.2", pf::PromptButtons::YesNo,
                                               pf::PromptIcon::Question);
    // Any answer but Yes cancels the import, whereas the question about the current song stops
    // only on No.
    if (answer != pf::PromptAnswer::Yes) return;
    const int made = frmPlaylist::importZorbAmberRecordCase_Single(file);
    pf::prompter().message(QStringLiteral("%1 record cases imported.").arg(made).toStdString(), "Import record cases",
                           pf::PromptButtons::Ok, pf::PromptIcon::Information);
  }
}

void DropActions::loadSample(int slot, const QString& file) { sample(slot).LoadSample(file); }

void DropActions::loadDeckFromSource(int deck, const ProgramDragSource& source) {
  switch (source.kind) {
    case ProgramDragSource::PlaylistFiles: frmPlaylist::loadSongFromPlaylist(1, deck); break;
    case ProgramDragSource::Playlist: frmPlaylist::loadSongFromPlaylist(0, deck); break;
    case ProgramDragSource::DeckPicture: frmPlaylist::loadSongFromDeck(source.index, deck); break;
    case ProgramDragSource::SamplerLabel: frmPlaylist::loadSongFromSampler(source.index, deck); break;
  }
}

// Mind the argument order: the sample functions for decks and samplers take the target slot first
// and the source second, the reverse of their song counterparts above.
void DropActions::loadSampleFromSource(int slot, const ProgramDragSource& source) {
  switch (source.kind) {
    case ProgramDragSource::PlaylistFiles: frmPlaylist::loadSampleFromPlaylist(1, slot); break;
    case ProgramDragSource::Playlist: frmPlaylist::loadSampleFromPlaylist(0, slot); break;
    case ProgramDragSource::DeckPicture: frmPlaylist::loadSampleFromDeck(slot, source.index); break;
    case ProgramDragSource::SamplerLabel: frmPlaylist::loadSampleFromSampler(slot, source.index); break;
  }
}

namespace {
// Not owned. Null selects the plain actions, so an installed object has to stay alive until it is
// replaced or removed with null.
DropActions* installedActions = nullptr;
}

DropActions& dropActions() {
  static DropActions plain;
  return installedActions ? *installedActions : plain;
}
void setDropActions(DropActions* actions) { installedActions = actions; }

void openDroppedFile(const QString& file, int deck, int slot, bool allowLoad) {
  dropActions().openDroppedFile(file, deck, slot, allowLoad);
}

// A deck takes precedence if both a deck and a slot were found; with neither in range nothing
// happens.
void dropOwnControl(CSkinWindow& window, DropPlace place, const ProgramDragSource& source, int x, int y) {
  const DropTarget t = findDropTarget(window, place, x, y);
  if (validDeck(t.deck))
    dropActions().loadDeckFromSource(t.deck, source);
  else if (validSlot(t.slot))
    dropActions().loadSampleFromSource(t.slot, source);
}

void dropFromShell(CSkinWindow& window, DropPlace place, const QMimeData& data, int x, int y) {
  QStringList paths;
  QString text;
  const bool main = place.kind == DropWindow::Main;
  if (!droppedPaths(data, paths, text)) {
    message("Unrecognized drop format", main);
    return;
  }
  // Text counts as a drop only if it is the path of an existing file; a folder is refused like any
  // other text.
  if (!data.hasUrls()) {
    if (!isExistingFile(text)) {
      unrecognizedText(text, main);
      return;
    }
    paths << text;
  }
  if (main) {
    const DropTarget t = findDropTarget(window, place, x, y);
    // All dropped files share this one target. Without it, audio files are ignored but .ini files
    // can still be imported.
    const bool allowLoad = validDeck(t.deck) || validSlot(t.slot);
    for (const QString& p : paths)
      if (isExistingFile(p)) openDroppedFile(p, t.deck, t.slot, allowLoad);
    return;
  }
  QString toLoad;
  // Outside the main window one audio file is loaded at most. For a.ini, an audio file and b.ini
  // in that order, a.ini is offered for import, the search stops at the audio file and b.ini is
  // not looked at.
  for (const QString& p : paths) {
    if (!isExistingFile(p)) continue;
    if (isSupportedAudioFile(p)) {
      toLoad = p;
      break;
    }
    openDroppedFile(p, place.number, -1, false);
  }
  if (toLoad.isEmpty()) return;
  const DropTarget t = findDropTarget(window, place, x, y);
  if (validDeck(t.deck))
    openDroppedFile(toLoad, t.deck, -1, true);
  else if (validSlot(t.slot))
    dropActions().loadSample(t.slot, toLoad);
}

// The second parameter is ignored. The folder is passed as a separate argument, so spaces in it
// need no quoting. The program runs detached, and a failed start is only logged.
void openInExplorer(const QString& folder, bool) {
  if (!QProcess::startDetached(QStringLiteral("xdg-open"), {folder}))
    writeLog(QStringLiteral("Cannot start xdg-open for ") + escapedForLog(folder));
}

}  // namespace turnova
