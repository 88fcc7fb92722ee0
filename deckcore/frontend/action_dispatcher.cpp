// The front end's action dispatcher: every press and release over a skin object, and every
// action run by name (popup lists, menus, dialogs, named commands, scripts, controllers), ends in
// TurnovaSkinInterface::executeAction. The entry handles the action kinds and the objects that
// are not plain buttons; a default-kind button goes to the branches of its value id
// (actions_*.cpp), and whatever no branch knows goes to the engine's base unchanged.
//
// Threads: the window thread only. Work of other threads reaches it through
// Turnova::postToMainThread, and the base asks its yes/no questions on this thread and runs the
// confirmed action here too, so no branch ever runs elsewhere.
#include <cmath>

#include "audio/sampler/sampler.h"
#include "devices/skin_vocabulary.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/tags/id3_tag.h"
#include "skin/skin.h"
#include "skin/skin_list_box.h"
#include "skin/skin_object.h"
#include "skin/skin_tab.h"
#include "skin/skin_tab_group.h"
#include "skin/skin_window.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {

namespace {

// Action kinds (SkinValueSpecifierId) as the skin window passes them.
enum ActionKind : int {
  kKindDefault = 1,
  kKindReset = 2,
  kKindBend = 3,
  kKindDragTrack = 4,
  kKindDragSampler = 5,
  kKindShowTagEdit = 6,
  kKindPitchToReset = 7,
  kKindPitchToEqual = 8,
  kKindReversePitchRange = 9,
  kKindSelect = 11,
};

// Where a pointer lies along an object: 0 at its start, 1 at its end (not clamped).
double fractionAlong(const SkinObject& object, float x, float y) {
  const SkinRect& r = object.rect;
  return r.vertical ? (y - r.top) / r.height : (x - r.left) / r.width;
}

}  // namespace

void TurnovaSkinInterface::executeAction(SkinObject* object, float x, float y, int kind, int button, int keyFlags,
                                         SkinWindow* window, int playerIndex, int released) {
  if (!object || kind == 0) return;
  const int player = actingPlayer(object, playerIndex);
  TurnovaPlayer* deck = owner && player >= 0 && player < 4 ? owner->players[player] : nullptr;
  const std::string& specifier = object->valueSpecifier;

  // The kinds that act whatever the object is.
  switch (kind) {
    case kKindDragTrack:
      if (deck && deck->tag && !deck->tag->path.empty()) beginDrag(object, player, {deck->tag->path});
      return;
    case kKindDragSampler:
      if (owner && owner->sampler && player >= 0 && player < Sampler::kSlots &&
          !owner->sampler->sourceFile(player).empty())
        beginDrag(object, player, {owner->sampler->sourceFile(player)});
      return;
    case kKindPitchToReset:
      if (deck) deck->setSpeedTarget(1.0);
      return;
    case kKindPitchToEqual: {
      if (!deck) return;
      int other = player == 1 ? 0 : 1;
      if (!specifier.empty() && isNumber(specifier.substr(specifier.size() - 1))) {
        const int n = toInt(specifier.substr(specifier.size() - 1));
        if (n >= 0 && n <= 3) other = n;
      }
      if (other != player && owner->players[other]) deck->syncToDeck(owner->players[other], true, false, 4);
      return;
    }
    case kKindReversePitchRange:
      if (deck && !released) deck->cyclePitchRange(std::string(), true);
      return;
    case kKindShowTagEdit:
      executeActionByName(fe::kOpentageditor, std::string(), player, released, 1);
      return;
    case kKindSelect: {
      SkinObject select;
      select.type = kTypeButton;
      select.valueId = kValueTabOrderSelect;
      select.valueSpecifier = specifier;
      select.player = player;
      select.window = window;
      executeAction(&select, x, y, kKindDefault, button, keyFlags, window, player, released);
      return;
    }
    default: break;
  }

  if (object->type == kTypeSpecial) {
    switch (object->valueId) {
      case fe::kDisc:
        if (!deck) return;
        if (kind == kKindDefault) {
          deck->platterTouched = !released;
          if (!released) deck->setJogState(3, 0, 0, 0);  // the deck's update ends the scratch
        } else if (kind == kKindBend) {
          deck->setJogState(released ? 0 : 1, 0, 0, 0);
        }
        return;
      case fe::kWaveformcomplete:
        if (deck && released && kind == kKindDefault) {
          const double f = fractionAlong(*object, x, y);
          if (std::isfinite(f)) deck->setPositionMs(true, f * deck->getLengthMs());
        }
        return;
      case fe::kWaveformcompleteSampler:
        if (owner && owner->sampler && released && kind == kKindDefault && player >= 0 && player < Sampler::kSlots) {
          const double f = fractionAlong(*object, x, y);
          if (std::isfinite(f)) owner->sampler->seekMsOnBeat(player, f * owner->sampler->getLengthMs(player));
        }
        return;
      case fe::kCrossfadertype:
        if (owner && (!released || kind != kKindDefault) && !specifier.empty() && toInt(specifier) >= 0) {
          owner->crossfaderType = toInt(specifier);
          owner->setCrossfader(false, owner->getCrossfader(false));
        }
        return;
      case fe::kTouchpad: {
        if (!deck) return;
        if (kind == kKindReset) {
          if (deck->touchpadXValue) resetValue(deck->touchpadXValue, deck->touchpadXSpecifier, player);
          if (deck->touchpadYValue) resetValue(deck->touchpadYValue, deck->touchpadYSpecifier, player);
          return;
        }
        if (kind != kKindDefault || released) return;
        const double scale = window ? window->layoutScale : 1.0;
        int m = static_cast<int>(scale * 2.0 + 0.5);
        if (object->pictures[0].sheet) m = static_cast<int>(object->pictures[0].rect.width / 2);
        const SkinRect& r = object->rect;
        const double fx = (x - (r.left + m)) / (r.width - 2 * m);
        const double fy = 1 - (y - (r.top + m)) / (r.height - 2 * m);
        if (deck->touchpadXValue && std::isfinite(fx)) setRelative(deck->touchpadXValue, deck->touchpadXSpecifier, player, fx);
        if (deck->touchpadYValue && std::isfinite(fy)) setRelative(deck->touchpadYValue, deck->touchpadYSpecifier, player, fy);
        return;
      }
      default: break;
    }
  } else if (object->type == kTypeListBox) {
    switch (object->valueId) {
      case kValueFoldersAndCases:
      case kValueFolders:
      case kValuePlaylist:
      case kValueFiles:
        if (owner) owner->selectKeyboardList(object->valueId, player);
        break;
      default: break;
    }
  }
  if (object->type != kTypeButton || kind != kKindDefault) {
    SkinInterface::executeAction(object, x, y, kind, button, keyFlags, window, playerIndex, released);
    return;
  }

  // A default-kind button: the branch of its value id.
  const int id = object->valueId;
  if (released) {
    switch (id) {
      case fe::kSeekfwd: case fe::kSeekbck: case fe::kCue: case fe::kPitchbendUp: case fe::kPitchbendDown:
      case fe::kJogwheeltouch: case fe::kLoadsong: case fe::kForceloadsong: case fe::kDump:
        runTransportAction(object, id, player, keyFlags, true);
        return;
      case fe::kLoopMove:
        runLoopEffectAction(object, x, y, id, player, true);
        return;
      case fe::kKeyboard:
        runNamedCommand(object, player, true);
        return;
      // Plug-in slots, application, playlist and picker actions: the words that act on release.
      case kValueQuit: case fe::kRecordQuick: case kValueOption: case kValueTabSelectTemporary:
        if (runApplicationAction(object, x, y, id, button, keyFlags, window, playerIndex, player, true)) return;
        break;
      default:
        break;
    }
    SkinInterface::executeAction(object, x, y, kind, button, keyFlags, window, playerIndex, released);
    return;
  }
  if (id == fe::kKeyboard) {
    runNamedCommand(object, player, false);
    return;
  }
  if (runTransportAction(object, id, player, keyFlags, false)) return;
  if (runLoopEffectAction(object, x, y, id, player, false)) return;
  if (runInputVideoAction(object, x, y, id, player, window)) return;
  // Plug-in slots, application, playlist and picker actions.
  if (runVstAction(object, x, y, id, player)) return;
  if (runApplicationAction(object, x, y, id, button, keyFlags, window, playerIndex, player, false)) return;
  if (runPlaylistAction(object, x, y, id, player)) return;
  if (runPickerAction(object, x, y, id, player, window)) return;
  // The options pages and the controller mapping editor.
  if (runSettingsAction(object, x, y, id, player)) return;
  // The browser's folder, favourite, drive, filter and singer actions.
  if (runFolderAction(object, x, y, id, player)) return;
  // Files, the song store and the sampler.
  if (runFileAction(id, specifier, player) || runStoreAction(id, specifier, player)) return;
  if (id == fe::kSampler) {
    runSamplerAction(object, x, y, specifier, player);
    return;
  }
  SkinInterface::executeAction(object, x, y, kind, button, keyFlags, window, playerIndex, released);
}

void TurnovaSkinInterface::openPopupList(SkinObject* object, float x, float y, int player, const std::string& value,
                                         const std::vector<PopupRow>& rows, unsigned headerColor) {
  SkinWindow* popup = skin ? skin->getWindow("_popupwindow") : nullptr;
  if (!popup || popup->tabGroups.empty() || popup->tabGroups[0]->tabs.empty()) return;
  SkinObject* listObject = popup->tabGroups[0]->tabs[0]->getObject(0);
  SkinListBox* list = listObject ? createListBox(listObject) : nullptr;
  if (!list) return;
  list->clear();
  const std::string who = intToString(player);
  for (const PopupRow& row : rows) {
    SkinListItem* item =
        list->addItem({row.text, row.header ? std::string() : row.value.empty() ? value : row.value, row.specifier, who});
    if (row.header && item) item->textColor = headerColor;
    if (row.textColor && item) item->textColor = row.textColor;
    if (row.current) list->setCurrentIndex(list->itemCount() - 1);
  }
  showPopupWindow(object ? object->window : nullptr, player, x, y, list->getContentWidth(), list->getContentHeight(),
                  true);
}

}  // namespace deckcore
