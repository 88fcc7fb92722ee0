// The actions on the mixer and the whole application: crossfader sides, the main and deck menus,
// showing the playlist, deck and effect windows, controller tabs, the browser switches of
// "option", recording, quitting (asked while a deck is heard), the tag editor, automix and its
// modes, karaoke and the picture slide show's folder.
//
// Threads: the window thread only.
#include "devices/skin_vocabulary.h"
#include "frontend/application.h"
#include "frontend/controller_devices.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/picture_slide_show.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/cache/tag_cache.h"
#include "library/tags/id3_tag.h"
#include "skin/skin.h"
#include "skin/skin_list_box.h"
#include "skin/skin_object.h"
#include "skin/skin_window.h"
#include "utils/files.h"
#include "utils/formatting.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {

namespace {

constexpr const char* kQuitQuestion = "A song is still playing, are you sure you want to quit?";
// Each label is followed by its pattern, all separated by bars. The suggested name of a new mix
// ends in .wav, which matches the first pair.
constexpr const char* kRecordingFilter =
    "Wave files (*.wav)|*.wav|MP3 Files (*.mp3)|*.mp3|AIFF files (*.aif)|*.aif|Ogg files (*.ogg)|*.ogg|"
    "FLAC files (*.flac)|*.flac";

// The side of a side word; -1 for a word of none.
int sideOf(const std::string& word) {
  // The match is exact and case-sensitive, so "Left" gives -1. Zero is a real side here, which is
  // why a word that names no side needs a negative result.
  if (word == "left") return 1;
  if (word == "right") return 2;
  if (word == "none") return 0;
  return -1;
}

// Applies a crossfader side word to deck `player` through get and set of the side kind.
template <typename Get, typename Set>
void applySideWord(Turnova& app, int player, const std::string& word, Get get, Set set) {
  // A player number outside 0 to 3, or an empty slot, ends in a null deck and the word does
  // nothing.
  TurnovaPlayer* deck = player >= 0 && player < 4 ? app.players[player] : nullptr;
  if (!deck) return;
  int exclusive = 0;
  if (word == "left_exclusive") exclusive = 1;
  if (word == "right_exclusive") exclusive = 2;
  if (exclusive) {
    // Clears every deck on the wanted side before this one takes it; decks on the opposite side
    // keep theirs. With sides 0, 1, 1, 2 and "left_exclusive" on deck 3, decks 1 and 2 drop to 0
    // and deck 3 moves to 1, giving 0, 0, 0, 1. The deck is set last because the loop may have
    // cleared it too.
    for (TurnovaPlayer* other : app.players)
      if (other && get(*other) == exclusive) set(*other, 0);
    set(*deck, exclusive);
    return;
  }
  const int side = sideOf(word);
  if (side >= 0) set(*deck, side);
}

}  // namespace

// Returns true when the word has been dealt with and false to leave it to the caller. The first
// switch sees press and release, the second only the press, so a word that must act on release
// belongs in the first. A word in the first also has to answer true for the edge it ignores if
// that edge is to be swallowed.
bool TurnovaSkinInterface::runApplicationAction(SkinObject* object, float x, float y, int valueId, int button,
                                                int keyFlags, SkinWindow* window, int playerIndex, int player,
                                                bool released) {
  if (!owner) return false;
  const std::string& spec = object->valueSpecifier;
  TurnovaPlayer* deck = player >= 0 && player < 4 ? owner->players[player] : nullptr;
  // Null without an application object, so each use below tests it first.
  FrontEndSettings* options = owner->application ? &owner->application->settings : nullptr;
  // The qualified name runs the SkinInterface version directly instead of an override. It gets the
  // original playerIndex, not the resolved player.
  auto base = [&] { SkinInterface::executeAction(object, x, y, 1, button, keyFlags, window, playerIndex, released); };

  // Words that act on both edges or on release.
  switch (valueId) {
    case kValueTabSelectTemporary:
      // Devices are told of both edges, with the released flag, so that they can hold the tab
      // while the button is down and let go afterwards.
      if (owner->application)
        for (const auto& device : owner->application->connectedControllers)
          if (device) device->selectTabTemporary(player, spec, released, object->typeVariable);
      base();
      return true;
    case kValueOption: {
      if (!released) return false;  // the press is the settings action
      // Lowered only for the comparison, so "Column Mode" matches; base() still gets the object
      // with its specifier as written.
      const std::string word = toLower(spec);
      if (word == "column mode" && options) {
        options->columnMode = !options->columnMode;
        // The list boxes keep their own copy of the switch, so the new value is handed to the file
        // list and the playlist of each of the four tabs. A tab without such a list is skipped.
        for (int tab = 0; tab < 4; ++tab)
          for (int list : {static_cast<int>(kValueFiles), static_cast<int>(kValuePlaylist)})
            if (SkinListBox* box = owner->getTabList(tab, list)) {
              box->columnMode = options->columnMode;
              box->invalidate(true);
            }
      } else if (word == "sidepicturemode" && options) {
        options->sidePictureMode = !options->sidePictureMode;
        for (int tab = 0; tab < 4; ++tab)
          for (int list : {static_cast<int>(kValueFiles), static_cast<int>(kValuePlaylist)})
            if (SkinListBox* box = owner->getTabList(tab, list)) {
              box->pictureMode = options->sidePictureMode;
              box->invalidate(false);
            }
      } else if (word == "warn when loading new track" && options) {
        // The same switch also decides whether quitting asks its question.
        options->warnWhenLoadingTrack = !options->warnWhenLoadingTrack;
      } else {
        base();
      }
      return true;
    }
    case fe::kRecordQuick:
      if (!released) return true;
      // Stopping comes first: while a recording runs, even a specifier with a path stops it and
      // starts nothing new.
      if (owner->isRecording())
        owner->stopRecording();
      else if (!spec.empty())
        owner->startRecording(spec);
      else if (owner->application) {
        // The recordings folder both programs keep (beside the front end's data folder), and a
        // name of the date and time, so one mix never offers another's name.
        const std::string folder = getFolderPath(owner->application->dataFolder) + "recordings";
        createFolder(folder);
        // The chosen name takes the place of %value% and comes back as this same word, which then
        // starts the recording through the branch for a non-empty specifier.
        browseForFile(fe::kRecordQuick, "%value%", 0, "Select name for new mix",
                      "Mix " + formatLocalTime("%Y-%m-%d %H-%M-%S") + ".wav", folder, false, kRecordingFilter);
      }
      return true;
    case kValueQuit:
      if (!released) return true;
      // Without settings the question is still asked. A deck counts as heard only if it plays and
      // its main gain is above 0, so one playing at volume 0 does not hold up quitting.
      if (spec != "force" && (!options || options->warnWhenLoadingTrack))
        for (TurnovaPlayer* d : owner->players)
          if (d && d->getEngineParameter(0) > 0.5 && d->getMainGain() > 0) {
            // The first heard deck is enough, so there is one question at most. Yes runs this word
            // again with "force", which skips the loop and reaches base().
            askYesNo(kValueQuit, "force", player, kQuitQuestion);
            return true;
          }
      base();
      return true;
    default:
      break;
  }
  // Words not handled above act on the press alone; without this the toggles below would flip
  // again on release.
  if (released) return false;

  switch (valueId) {
    case fe::kCrossfader:
    case fe::kCrossfaderto:
      setValue(valueId, spec, player, toDouble(spec));
      return true;
    case fe::kCrossfaderselection:
      applySideWord(*owner, player, spec, [](TurnovaPlayer& d) { return d.crossfaderSide; },
                    [](TurnovaPlayer& d, int side) { d.setCrossfaderSide(side); });
      return true;
    case fe::kVideocrossfaderselection:
      applySideWord(*owner, player, spec, [](TurnovaPlayer& d) { return d.getVideoCrossfaderSide(); },
                    [](TurnovaPlayer& d, int side) { d.setVideoCrossfaderSide(side); });
      return true;
    case fe::kCrossfaderslock:
      owner->crossfadersLocked = !owner->crossfadersLocked;
      return true;
    case kValueMainMenu:
      // Built without opening, then opened fitted to the list's content.
      if (SkinListBox* list = showPopupMenu(object->window, playerIndex, "mainmenu", player, std::string(), x, y, 1,
                                            false))
        showPopupWindow(object->window, player, x, y, list->getContentWidth(), list->getContentHeight(), true);
      return true;
    case fe::kPlayermenu:
      showPopupMenu(object->window, player, "playermenu", player, std::string(), x, y, 0, true);
      return true;
    case fe::kButtonShowpl:
      executeActionByName(kValueShowWindow, "playlist", player, 0, 1);
      return true;
    case fe::kButtonShowdeck:
    case fe::kButtonShowfxonedeck: {
      int who = player;
      // A number in the specifier wins over the button's own deck: "3" pressed on deck 0 concerns
      // deck 3's window.
      if (!spec.empty()) who = toInt(spec);
      if (who < 0 || who > 3) return true;  // one of the windows' four player states, or nothing
      executeActionByName(kValueShowWindow, valueId == fe::kButtonShowdeck ? "player" : "fx", who, 0, 1);
      return true;
    }
    case fe::kButtonShowfx: {
      SkinWindow* players = skin ? skin->getWindow("player") : nullptr;
      SkinWindow* fx = skin ? skin->getWindow("fx") : nullptr;
      // Deck 0's effect window alone decides the direction, read once before the loop changes it,
      // so all four windows go the same way.
      const bool show = !getState(kValueShowWindow, "fx", 0, nullptr);
      // Windows are placed only while deck 0's effect window has no coordinate above 0; later
      // positions are kept. A deck window at 0,40 with a height of 120 puts its effect window at
      // 0,160.
      if (players && fx && fx->states[0].x <= 0 && fx->states[0].y <= 0)
        for (std::size_t i = 0; i < 4; ++i)
          if (players->states[i].shown) {
            fx->states[i].x = players->states[i].x;
            fx->states[i].y = players->states[i].y + players->height;
          }
      const int deckCount = skin ? skin->players : 0;
      for (int i = 0; i < 4; ++i) {
        const bool fxShown = fx && fx->states[static_cast<std::size_t>(i)].shown;
        const bool deckShown = players && players->states[static_cast<std::size_t>(i)].shown;
        // The action toggles, so it is run only for windows not yet in the wanted state. Showing
        // takes in decks whose window is shown or whose index is below the skin's deck count;
        // hiding takes in every shown effect window.
        if (show ? !fxShown && (deckShown || i < deckCount) : fxShown)
          executeActionByName(kValueShowWindow, "fx", i, 0, 1);
      }
      return true;
    }
    case kValueTabSelect:
      if (owner->application)
        for (const auto& device : owner->application->connectedControllers)
          if (device) device->selectTab(spec, player);
      base();
      return true;
    case fe::kOpentageditor: {
      if (hasSuffixNoCase(spec, ".spl")) {
        // A smart playlist is text: the desktop's editor opens it, the path one argument.
        system().openFile(spec);
        return true;
      }
      // An empty specifier means the deck's own track, otherwise the specifier is a path looked up
      // in the tag cache. No tag means nothing opens.
      std::shared_ptr<CID3v2Tag> tag = spec.empty() ? (deck ? deck->tag : nullptr) : owner->getCachedTag(spec);
      if (!tag) return true;
      // Asking again for the tag being edited toggles the editor window, so a second press closes
      // it.
      if (tag == owner->tagEditorTag) {
        executeActionByName(kValueShowWindow, "_tageditor", 0, 0, 1);
        return true;
      }
      owner->tagEditorTag = tag;
      // TLEN holds the length in milliseconds. It is filled in only for a deck's own track and
      // only when empty, so a stored length is not overwritten.
      if (spec.empty() && deck && tag->getFrameText("TLEN").empty())
        tag->setFrame("TLEN", intToString(static_cast<int>(deck->getLengthMs())), 3);
      // An open editor just changes to the new tag; running the toggle then would close it.
      if (!getState(kValueShowWindow, "_tageditor", 0, nullptr))
        executeActionByName(kValueShowWindow, "_tageditor", 0, 0, 1);
      return true;
    }
    case kValueAutoAdvance:
      if (button == 2) {
        showPopupMenu(window, player, "autoplay", player, std::string(), x, y, 1, true);
        return true;
      }
      // The per-deck states are cleared before a start, so nothing left from an earlier run
      // carries over.
      if (!owner->automixRunning)
        for (int& state : owner->automixState) state = 0;
      owner->automixRunning = !owner->automixRunning;
      // With an external mixer, stopping automix returns the crossfader's target to the middle
      // instead of leaving it where the last mix put it.
      if (owner->useExternalMixer && !owner->automixRunning) owner->setCrossfader(true, 0.5);
      return true;
    case fe::kAutoplayMode: {
      // An empty specifier steps through the modes: 0 to 2, 2 to 3, and 3 or 1 back to 0. An
      // unknown word leaves -1 and changes nothing.
      int mode = -1;
      if (spec == "onedeck") mode = 1;
      else if (spec == "basic") mode = 0;
      else if (spec == "beatmatching") mode = 2;
      else if (spec == "fullyautomatic") mode = 3;
      else if (spec.empty()) mode = owner->automixMode == 0 ? 2 : owner->automixMode == 2 ? 3 : 0;
      if (mode < 0) return true;
      owner->automixMode = mode;
      if (options) options->automixMode = mode;
      return true;
    }
    case fe::kAutoplayFolder:
      owner->autoplayFolder = spec;
      return true;
    case fe::kAutoplayShuffle:
      owner->shuffle = !owner->shuffle;
      return true;
    case fe::kAutoplayRepeat:
      owner->automixRepeat = !owner->automixRepeat;
      if (options) options->automixRepeat = owner->automixRepeat;
      return true;
    case fe::kKaraokemode:
      owner->karaokeMode = !owner->karaokeMode;
      // Switching karaoke off goes to mode 0, not to the mode before it: from 3, on gives 1 and
      // off gives 0.
      owner->automixMode = owner->karaokeMode ? 1 : 0;
      if (options) options->automixMode = owner->automixMode;
      return true;
    case fe::kPictureslideshowFolder:
      if (spec.empty()) {
        browseForFolder(fe::kPictureslideshowFolder, "%value%", player, "Select folder to use for slideshow",
                        std::string(), "All Files (*.*)|*.*");
        return true;
      }
      owner->slideShowFolder = spec;
      // Made on first use and kept, so a later folder only replaces the listing. Without a tag
      // cache the folder is remembered but no listing is set.
      if (!owner->slideShow) owner->slideShow = std::make_shared<PictureSlideShow>(owner->clock);
      if (owner->application && owner->application->tagCache)
        owner->slideShow->setListing(owner->application->tagCache->getFolder(spec, true, false, false, 0));
      return true;
    default:
      return false;
  }
}

}  // namespace deckcore
