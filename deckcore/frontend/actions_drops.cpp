// Files dropped onto a skin object, from the desktop or dragged inside the front end: controller
// mappings installed after a question, vinyl-control code files installed, skins answered,
// tracks loaded into decks and sampler slots (a deck dragged onto another hands over its loop,
// place and speed), files added to the playlist (or the playlist shown as a folder) at the row
// they were dropped on, and media files appended to a playlist of the folder tree.
//
// Threads: the window thread; a confirmed mapping install runs there too (askYesNo runs its
// action on the user-interface thread).
#include <algorithm>

#include "audio/sampler/sampler.h"
#include "deckcore/player_parameters.h"
#include "devices/skin_vocabulary.h"
#include "frontend/application.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "platform/forms/prompter.h"
#include "skin/skin_list_box.h"
#include "skin/skin_object.h"
#include "utils/files.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {

namespace {

// Action kinds looked for on the object a drag started from, to tell a dragged deck from a dragged
// sampler slot.
constexpr int kKindDragTrack = 4;
constexpr int kKindDragSampler = 5;

// Looks at the first three actions of the object only. A null object has none, so a drag without a
// source is simply not of that kind.
bool hasAction(const SkinObject* object, int kind) {
  return object && std::find(object->actions.begin(), object->actions.begin() + 3, kind) != object->actions.begin() + 3;
}

// The length is compared first because the subtraction would wrap around for a text shorter than
// the ending.
bool endsWithNoCase(const std::string& text, const char* ending) {
  const std::string e = ending;
  return text.size() >= e.size() && equalsNoCase(text.substr(text.size() - e.size()), e);
}

// The folder is given without a closing slash, and the comparison includes the slash after it. So
// "/a/skin" holds "/a/skin/x.xml" but not "/a/skins/x.xml". An empty folder holds nothing.
bool beginsWithFolder(const std::string& path, const std::string& folder) {
  return !folder.empty() && path.size() > folder.size() && equalsNoCase(path.substr(0, folder.size() + 1), folder + "/");
}

// Kept in lower case, because dropped names are lowered before they are looked up here.
const char* const kCodeFiles[] = {"finalscratch_binary.dat", "traktorscratch_binary.dat", "ssl_binary.dat",
                                  "ssl_binary_cd.dat",        "virtualdj_binary.dat",      "mspinky.dat",
                                  "turnovavc.dat"};

// Index of the row at the drop point, -1 when the point misses every row.
int rowIndexAt(SkinListBox* list, const SkinObject* object, float x, float y) {
  // The drop point is in the coordinates of the object's rectangle, while the list wants it
  // relative to its own top left corner.
  SkinListItem* row = list ? list->getItemAt(x - object->rect.left, y - object->rect.top) : nullptr;
  if (!row) return -1;
  for (int index = 0; index < list->itemCount(); ++index)
    if (list->item(index) == row) return index;
  return -1;
}

}  // namespace

// The first file's ending decides for the whole drop: .xml and .dat are handled first and never
// reach a deck or list. Next comes a drag within one list, and only then does the object's value
// choose the action.
void TurnovaSkinInterface::filesDropped(SkinObject* object, const std::vector<std::string>& texts, int player,
                                        float x, float y) {
  if (!object || texts.empty() || !owner || !owner->application) return;
  Turnova& app = *owner;
  TurnovaApplication& a = *app.application;
  int p = player;
  // An object bound to a valid player of its own overrides the player passed in.
  if (object->player >= 0 && object->player < getPlayerCount(object->valueId)) p = object->player;
  const std::string& first = texts.front();
  namespace tp = tnv::platform;

  if (endsWithNoCase(first, ".xml")) {
    // A file that already lies in the data or application folder is ignored, so an installed one
    // isn't offered for installation over itself.
    if (beginsWithFolder(first, a.dataFolder) || beginsWithFolder(first, a.applicationFolder)) return;
    const std::string text = readFileToString(first);
    const std::string name = getFileName(first);
    // The content decides between mapping and skin, not the file name. A file with neither set of
    // markers is dropped silently.
    if (text.find("<device>") != std::string::npos && text.find("<descriptor>") != std::string::npos) {
      const std::string devices = a.dataFolder + "/devices";
      if (!pathExists(devices)) createFolder(devices);
      const std::string destination = devices + "/" + name;
      const std::string question = (pathExists(destination) ? "Do you want to overwrite this controller mapping? ("
                                                            : "Do you want to install this controller mapping? (") +
                                   name + ")";
      // Nothing is copied yet: source and destination travel as one parameter, split by "||", to
      // the action that runs once the question is confirmed.
      askYesNo(fe::kCopyfile, first + "||" + destination, 0, question);
    } else if (text.find("<skin>") != std::string::npos) {
      // A yes only leads to the message on copying the skin by hand; no file is touched.
      if (tp::prompter().message("Do you want to install this skin?", "Install skin?", tp::PromptButtons::YesNo,
                                 tp::PromptIcon::Question) == tp::PromptAnswer::Yes)
        tp::prompter().message(
            "This feature is still under construction. To install the skin, copy it to your skins folder in the "
            "settings folder (Menu->Open settings dir)",
            "Under construction", tp::PromptButtons::Ok, tp::PromptIcon::Information);
    }
    return;
  }

  if (endsWithNoCase(first, ".dat")) {
    for (const std::string& path : texts) {
      const std::string name = toLower(getFileName(path));
      // Each file of the drop is checked on its own and unknown names are passed over. A known one
      // is stored under its lower-case name, so "SSL_Binary.dat" becomes "ssl_binary.dat".
      if (std::find(std::begin(kCodeFiles), std::end(kCodeFiles), name) == std::end(kCodeFiles)) continue;
      if (!pathExists(a.vinylControlFolder)) createFolder(a.vinylControlFolder);
      if (copyFile(path, a.vinylControlFolder + "/" + name))
        tp::prompter().message(name + " installed.", "Installed VC plugin", tp::PromptButtons::Ok,
                               tp::PromptIcon::Information);
    }
    return;
  }

  // A drag inside one list reorders it.
  if (dragging && dragSource == object && dragPlayer == p && dragList.size() == texts.size()) {
    // Any other object dropped onto itself ends here, so its files aren't loaded or added by the
    // switch below.
    if (object->valueId != kValuePlaylist && object->valueId != kValueFiles) return;
    SkinListBox* list = createListBox(object);
    if (!list || list->itemCount() == 0) return;
    SkinListItem* target = list->getItemAt(x - object->rect.left, y - object->rect.top);
    if (!target) {
      SkinListItem* last = list->item(list->itemCount() - 1);
      // A point that misses every row counts as the last row if it lies below that row's top, so
      // dropping into the empty space under the list works. A point higher up changes nothing.
      if (!last || y - object->rect.top <= list->getItemTop(last)) return;
      target = last;
    }
    const std::vector<SkinListItem*> selected = list->selectedItems();
    // A target inside the selection would itself be moved, so it can't mark a place and the order
    // stays.
    if (std::find(selected.begin(), selected.end(), target) != selected.end()) return;
    int index = 0;
    while (index < list->itemCount() && list->item(index) != target) ++index;
    for (SkinListItem* row : selected) list->moveItem(row, index);
    return;
  }

  switch (object->valueId) {
    case fe::kDropbox: {
      // The same drop box serves both kinds: the specifier picks sampler slots, with their own
      // upper limit for p, and otherwise p is one of four decks. Either way only the first file is
      // loaded.
      if (equalsNoCase(object->valueSpecifier, "sampler")) {
        if (app.sampler && p >= 0 && p < Sampler::kSlots) app.sampler->loadSample(p, first);
        return;
      }
      TurnovaPlayer* deck = p >= 0 && p < 4 ? app.players[p] : nullptr;
      if (!deck) return;
      // Both stay false for files from the desktop, which are then just loaded with nothing handed
      // over.
      const bool deckDrag = dragging && hasAction(dragSource, kKindDragTrack);
      const bool samplerDrag = dragging && hasAction(dragSource, kKindDragSampler);
      // Tested before the load, which would otherwise reload the track the deck already holds.
      if (deckDrag && dragPlayer == p) return;  // a deck dropped on itself
      deck->loadTrack(first, false, false);
      TurnovaPlayer* from = deckDrag && dragPlayer >= 0 && dragPlayer < 4 ? app.players[dragPlayer] : nullptr;
      // State is handed over only while the source deck still holds the dropped file; for another
      // track its loop and position would mean nothing.
      if (from && from->tag && from->tag->path == first) {
        // Both ends of the loop are set before it is switched on, so the deck never loops with the
        // new track's own or missing ends.
        for (int id : {kPlayerLoopOut, kPlayerLoopIn, kPlayerLoopOn})
          deck->setEngineParameter(id, from->getEngineParameter(id), 0);
        deck->cuePoint = from->cuePoint;
        deck->setPositionMs(false, from->getPositionMs());
        // The play state follows the position, so a running deck is taken over at the right place.
        deck->setEngineParameter(kPlayerPlayState, from->getEngineParameter(kPlayerPlayState), 0);
        deck->cuePoints = from->cuePoints;
        deck->beatMarks = from->beatMarks;
        deck->storedLoops = from->storedLoops;
        deck->setSpeed(from->getSpeed(true), true);
        deck->setSpeedTarget(from->speedTarget);
      } else if (samplerDrag && app.sampler && dragPlayer >= 0 && dragPlayer < Sampler::kSlots) {
        Sampler& s = *app.sampler;
        const int slot = dragPlayer;
        // The slot must still hold this very file and have a loop start; otherwise the plain load
        // above stands.
        if (s.sourceFile(slot).empty() || s.sourceFile(slot) != first || s.loopStart(slot) < 0) return;
        deck->setEngineParameter(kPlayerLoopOut, s.loopEnd(slot), 0);
        deck->setEngineParameter(kPlayerLoopIn, s.loopStart(slot), 0);
        deck->setEngineParameter(kPlayerLoopOn, 1, 0);
        const double rate = s.getParameter(slot, kPlayerFileRate, 0);
        // The loop start is in samples of the file and is turned into milliseconds, then the
        // slot's position is added. A start of 88200 at a rate of 44100 gives 2000 ms, and a slot
        // position of 500 ms makes 2500. A rate of 0 would divide by zero, so the position is then
        // left alone.
        if (rate > 0) deck->setPositionMs(false, s.loopStart(slot) / (rate / 1000.0) + s.getPositionMs(slot));
        deck->setEngineParameter(kPlayerPlayState, s.getParameter(slot, kPlayerPlayState, 0), 0);
      }
      return;
    }
    case kValuePlaylist: {
      if (p < 0 || p >= 4) return;
      // The row is looked up once, before anything is added, because the list may be refilled on
      // the way.
      int index = rowIndexAt(createListBox(object), object, x, y);
      for (const std::string& path : texts) {
        if (isPlaylistFile(path)) {
          app.browserTab(p).currentPlaylist = path;  // the browser's state, which the settings follow
          // The old listing is dropped before the refill, so that it isn't taken for that of the
          // new playlist.
          app.browserTab(p).playlistListing = nullptr;
          a.settings.tabs[p].currentPlaylist = path;
          app.fillPlaylistList(p);
        } else {
          app.addToPlaylist(p, path, index);
          // Moving on by one keeps the dropped order: three files dropped on row 4 go to 4, 5 and
          // 6. When no row was hit, -1 is passed for each file.
          if (index != -1) ++index;
        }
      }
      return;
    }
    case kValueFiles: {
      // Into the playlist the tab shows as its folder, from the row dropped on; a playlist file
      // opens as the tab's folder instead.
      if (p < 0 || p >= 4) return;
      int index = rowIndexAt(createListBox(object), object, x, y);
      for (const std::string& path : texts) {
        if (isPlaylistFile(path)) {
          app.changeFolder(p, path);
        } else {
          app.addToFolderPlaylist(p, path, index);
          if (index != -1) ++index;
        }
      }
      return;
    }
    case kValueFoldersAndCases:
    case kValueFolders: {
      // Media files dropped on a playlist of the tree are appended to it; a dropped playlist opens.
      if (p < 0 || p >= 4) return;
      SkinListBox* list = createListBox(object);
      SkinListItem* row = list ? list->getItemAt(x - object->rect.left, y - object->rect.top) : nullptr;
      // A list without a "Path" column, or a point beside the rows, leaves this empty, and then
      // nothing is appended.
      const std::string playlist = row && list->findColumn("Path") >= 0 ? row->findColumnText("Path") : std::string();
      // The row must itself be a playlist; media files dropped on a plain folder are ignored.
      if (!playlist.empty() && isPlaylistFile(playlist))
        for (const std::string& path : texts) {
          int kind = 0;
          if (isMediaFile(path, &kind)) app.addToPlaylistFile(path, playlist);
        }
      // Runs whatever row was hit, and after the appending. Only the first playlist of the drop
      // opens, since a tab shows one folder at a time.
      for (const std::string& path : texts)
        if (isPlaylistFile(path)) {
          app.changeFolder(p, path);
          break;
        }
      return;
    }
    default: return;
  }
}

}  // namespace deckcore
