// The values, texts and states the control surface answers itself: windows and tabs, the
// current and active deck, scripts, variables, the clock, the battery and the frame rate.
#include <algorithm>

#include "devices/skin_interface.h"
#include "devices/skin_script.h"
#include "skin/skin.h"
#include "skin/skin_list_box.h"
#include "skin/skin_text_box.h"
#include "utils/formatting.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {
namespace {

// The fallback of getText for ids without a text of their own: the numeric value with one decimal,
// so 0 reads "0.0".
std::string defaultText(SkinInterface& s, int valueId, const std::string& specifier, int player) {
  return doubleToStringFixed(s.getValue(valueId, specifier, player), 1);
}

// Guards the per-player arrays: a negative index cast to size_t would land far outside them.
bool playerInRange(int player) { return player >= 0 && player < kSkinPlayerIndexes; }

}  // namespace

int SkinInterface::getPlayerCount(int) { return kSkinPlayerIndexes; }

// Finds the windows a specifier such as "mixer|2" names. The number after the bar replaces the
// caller's player and is handed back through the reference, so callers must index the window
// states with the updated value. The result is empty when the player is out of range, there is no
// skin or nothing matches.
std::vector<SkinWindow*> SkinInterface::windowsNamed(const std::string& specifier, int& player) {
  std::vector<SkinWindow*> found;
  const std::vector<std::string> pieces = split(specifier, "|");
  if (pieces.size() > 1) {
    const int named = toInt(pieces[1]);
    if (!playerInRange(named)) {
      logOnce("Window specifier refused (player out of range): " + specifier);
      return found;
    }
    player = named;
  }
  if (!playerInRange(player) || !skin) return found;
  const std::string name = trim(toLower(pieces[0]));
  for (const auto& w : skin->windows)
    if (equalsNoCase(w->name, name)) found.push_back(w.get());
  return found;
}

// Turns "window:tab" into the tab's name as the skin spells it. A missing or unknown window falls
// back to "fx". The tab part is either a name, searched in every group, or a position counted from
// 1 in the second group; an empty result means no such tab.
std::string SkinInterface::tabName(const std::string& specifier) {
  if (!skin) return std::string();
  SkinWindow* window = nullptr;
  std::string tabPart = specifier;
  const std::size_t colon = specifier.find(':');
  if (colon != std::string::npos) {
    window = skin->getWindow(specifier.substr(0, colon));
    tabPart = specifier.substr(colon + 1);
  }
  if (!window) window = skin->getWindow("fx");
  if (!window) return std::string();
  std::vector<std::string> pieces = split(tabPart, "|");
  for (std::string& p : pieces) p = toLower(trim(p));
  if (pieces.size() == 1 && !isNumber(pieces[0])) {
    for (const auto& group : window->tabGroups)
      for (const auto& tab : group->tabs)
        if (equalsNoCase(tab->name, pieces[0])) return tab->name;
    return std::string();
  }
  // Positions go through tabOrder: for "fx:2" the entry tabOrder[1] is read, and if it holds 0 the
  // name of tabs[0] is returned.
  const int n = toInt(pieces[0]);
  if (window->tabGroups.size() < 2) return std::string();
  const SkinTabGroup& group = *window->tabGroups[1];
  // tabs and tabOrder are separate lists, so the position is checked against both lengths, and the
  // entry read from tabOrder is then checked against tabs once more.
  if (n < 1 || n > static_cast<int>(group.tabs.size()) || n > static_cast<int>(group.tabOrder.size()))
    return std::string();
  const int index = group.tabOrder[static_cast<std::size_t>(n - 1)];
  if (index < 0 || index >= static_cast<int>(group.tabs.size())) return std::string();
  return group.tabs[static_cast<std::size_t>(index)]->name;
}

// Tells whether the tab is the current one for the player. Unlike tabName, an unknown window name
// leaves the caller's window in use and there is no "fx" fallback. getState checks the player
// before calling this.
bool SkinInterface::tabShown(const std::string& specifier, int player, SkinWindow* window) {
  std::string tabPart = specifier;
  const std::size_t colon = specifier.find(':');
  if (colon != std::string::npos) {
    if (SkinWindow* named = skin ? skin->getWindow(specifier.substr(0, colon)) : nullptr) window = named;
    tabPart = specifier.substr(colon + 1);
  }
  if (!window) return false;
  if (tabPart.find('|') != std::string::npos || isNumber(tabPart)) {
    const int n = toInt(trim(split(tabPart, "|")[0]));
    if (window->tabGroups.size() < 2) return false;
    const SkinTabGroup& group = *window->tabGroups[1];
    if (n < 1 || n > static_cast<int>(group.tabs.size()) || n > static_cast<int>(group.tabOrder.size()))
      return false;
    // Both sides are indexes into the group's tabs: the one stored at position n and the one now
    // selected for this player.
    return group.tabOrder[static_cast<std::size_t>(n - 1)] == group.getCurrentTabIndex(player);
  }
  // A name may belong to any group, and each group has its own current tab, so all of them are
  // asked.
  for (const auto& group : window->tabGroups)
    if (const SkinTab* tab = group->getCurrentTab(player); tab && equalsNoCase(tab->name, tabPart)) return true;
  return false;
}

std::string SkinInterface::getText(int valueId, const std::string& specifier, int player) {
  switch (valueId) {
    case kValueConstant: return specifier;
    case kValueTabSelect: {
      std::string name = tabName(specifier);
      // An unresolved tab shows its number instead of an empty text.
      return name.empty() ? defaultText(*this, valueId, specifier, player) : name;
    }
    case kValueCurrentDeck:
      // The case of the prefix picks the case of the letter: player 2 gives "c" for "ab", "C" for
      // "AB" and "3" otherwise.
      if (hasPrefix(specifier, "ab")) return std::string(1, static_cast<char>('a' + player));
      if (hasPrefix(specifier, "AB")) return std::string(1, static_cast<char>('A' + player));
      return intToString(player + 1);
    case kValueExecuteScript: {
      SkinScript* script = skin ? skin->getScript(specifier) : nullptr;
      return script ? script->getText(player) : std::string();
    }
    case kValueVariable: return skin ? skin->getVariable(specifier) : std::string();
    case kValueCurrentTime: {
      int hour = 0, minute = 0;
      system().localTime(hour, minute);
      if (system().twelveHourClock()) {
        // The remainder turns 13 into 1, but also 0 and 12 into 0, which a twelve-hour clock shows
        // as 12.
        hour %= 12;
        if (hour == 0) hour = 12;
      }
      return padLeft(intToString(hour), "0", 2) + ":" + padLeft(intToString(minute), "0", 2);
    }
    case kValueTimeUsed: {
      // Times are in milliseconds here, so 3600000 is one hour; beyond that only the first five
      // characters are kept.
      const double elapsed = now() - startTime;
      const std::string text = formatSeconds(elapsed / 1000, 0);
      return elapsed > 3600000 ? text.substr(0, 5) : text;
    }
    case kValueBatteryStatus: {
      const double charge = system().batteryStatus();
      // A charge above 1 is no valid fraction and shows as "-"; 0.05 becomes "05%" and 1 becomes
      // "100%".
      if (charge > 1) return "-";
      return padLeft(intToString(static_cast<int>(charge * 100)), "0", 2) + "%";
    }
    case kValuePopupMenu: return std::string();
    case kValueOption:
      // inputText is the text that setText stores under the same specifier.
      return specifier == "inputbox" ? inputText : defaultText(*this, valueId, specifier, player);
    case kValueProductName: return "OstikSoft Skin Interface";
    case kValueActiveDeck: return intToString(activeDeck + 1);
    case kValueFps: return padLeft(doubleToStringFixed(measuredFrameRate, 0), "0", 2);
    default: return defaultText(*this, valueId, specifier, player);
  }
}

// Answers whether a value counts as on for a player. The range check comes first because the cases
// below index per-player data; ids without a case of their own are on when their value is above 0.
bool SkinInterface::getState(int valueId, const std::string& specifier, int player, SkinWindow* window) {
  if (player < 0 || player >= getPlayerCount(valueId)) return false;
  switch (valueId) {
    case kValueTabSelect: return tabShown(specifier, player, window);
    case kValueShowWindow: {
      int p = player;
      const std::vector<SkinWindow*> named = windowsNamed(specifier, p);
      // Only the first window of that name is asked, with p rather than player, since the
      // specifier may have named another one.
      return !named.empty() && named.front()->states[static_cast<std::size_t>(p)].shown;
    }
    case kValueCurrentDeck: return toInt(specifier) == player;
    case kValueExecuteScript: {
      SkinScript* script = skin ? skin->getScript(specifier) : nullptr;
      return script && script->getState(player);
    }
    // On means the battery is low. An unknown charge, above 1, therefore counts as off.
    case kValueBatteryStatus: return system().batteryStatus() < 0.35;
    case kValueActiveDeck: return player == activeDeck;
    case kValueLockWindows: return windowsLocked;
    case kValueHasWindow:
      if (specifier.empty() || !skin) return false;
      return std::any_of(skin->windows.begin(), skin->windows.end(),
                         [&](const auto& w) { return equalsNoCase(w->name, specifier); });
    default: return getValue(valueId, specifier, player) > 0;
  }
}

// Window positions and sizes are returned in skin units, that is divided by the layout scale: an x
// of 300 at scale 2 reads 150. setWindowGeometry multiplies by the same scale, so a value read can
// be written back.
double SkinInterface::getValue(int valueId, const std::string& specifier, int player) {
  switch (valueId) {
    case kValueConstant: return toDouble(specifier);
    case kValueWindowPosLeft:
    case kValueWindowPosTop:
    case kValueWindowHeight:
    case kValueWindowWidth: {
      int p = player;
      const std::vector<SkinWindow*> named = windowsNamed(specifier, p);
      if (named.empty()) return 0;
      const SkinWindow& w = *named.front();
      const double scale = w.layoutScale;
      if (valueId == kValueWindowPosLeft) return w.states[static_cast<std::size_t>(p)].x / scale;
      if (valueId == kValueWindowPosTop) return w.states[static_cast<std::size_t>(p)].y / scale;
      return (valueId == kValueWindowHeight ? w.height : w.width) / scale;
    }
    case kValueCurrentDeck: return player + 1;
    case kValueExecuteScript: {
      SkinScript* script = skin ? skin->getScript(specifier) : nullptr;
      return script ? script->getValue(player, false) : 0;
    }
    case kValueVariable: return skin ? toDouble(skin->getVariable(specifier)) : 0;
    case kValueBatteryStatus: return system().batteryStatus();
    // Counted from 0, matching the range 0 to 3 of getMinimum and getMaximum; getText adds 1 for
    // display.
    case kValueActiveDeck: return activeDeck;
    default: return 0;
  }
}

double SkinInterface::getMinimum(int valueId, const std::string&, int) { return valueId == kValueCurrentDeck ? 1 : 0; }

// Together with getMinimum this is the range that getRelative and setRelative map to 0 and 1. A
// new entry must differ from its minimum, because getRelative divides by the difference.
double SkinInterface::getMaximum(int valueId, const std::string&, int) {
  switch (valueId) {
    case kValueCurrentDeck: return 4;
    case kValueActiveDeck: return 3;
    case kValueWindowPosLeft:
    case kValueWindowWidth: return 1440;
    case kValueWindowPosTop:
    case kValueWindowHeight: return 900;
    default: return 1;
  }
}

// Places the value within its range as a fraction from 0 to 1: player 2 as current deck has value
// 3, so (3 - 1) / (4 - 1) is about 0.67. Scripts work out their own fraction and skip the range.
double SkinInterface::getRelative(int valueId, const std::string& specifier, int player) {
  if (valueId == kValueExecuteScript) {
    SkinScript* script = skin ? skin->getScript(specifier) : nullptr;
    return script ? script->getValue(player, true) : 0;
  }
  const double low = getMinimum(valueId, specifier, player);
  const double high = getMaximum(valueId, specifier, player);
  // std::clamp requires its lower bound first, so the two are sorted in case a range runs
  // downwards; the division below handles that direction as well.
  const double v = std::clamp(getValue(valueId, specifier, player), std::min(low, high), std::max(low, high));
  return (v - low) / (high - low);
}

// Applies one value to every window of the name, while getValue reads only the first. Window
// coordinates become screen coordinates as position * zoom + origin, and the limits below are
// compared on the screen. The skin needs no check, since windowsNamed finds nothing without one.
void SkinInterface::setWindowGeometry(int valueId, const std::string& specifier, int player, double value) {
  int p = player;
  for (SkinWindow* w : windowsNamed(specifier, p)) {
    SkinWindowState& at = w->states[static_cast<std::size_t>(p)];
    const double scale = w->layoutScale, zoom = w->zoom;
    const double ox = skin->originX, oy = skin->originY;
    MonitorRect area;
    // This is the work area at the window's place before the change; the two size cases use it as
    // their limit.
    const bool hasArea = system().workAreaAt(static_cast<int>(at.x * zoom + ox), static_cast<int>(at.y * zoom + oy), area);
    switch (valueId) {
      case kValueWindowPosLeft: at.x = static_cast<float>(value * scale); break;
      case kValueWindowPosTop:
        at.y = static_cast<float>(value * scale);
        // The new top may lie on another monitor, so the area is looked up again. A window
        // reaching below it is shortened: with zoom 1, origin 0, top 900, height 200 and bottom
        // 1000, the height becomes 100.
        if (system().workAreaAt(static_cast<int>(at.x * zoom + ox), static_cast<int>(at.y * zoom + oy), area) &&
            (at.y + w->height) * zoom + oy > area.bottom)
          w->setSize(w->width, static_cast<float>((area.bottom - at.y * zoom - oy) / zoom));
        break;
      case kValueWindowHeight:
        // The limit is converted back to skin units. With zoom 2, scale 1, origin 0, top 100 and
        // bottom 1000, a height of 500 would end at 1200, so it is cut to (1000 - 200) / 2 = 400.
        if (hasArea && (at.y + value * scale) * zoom + oy > area.bottom)
          value = (area.bottom - at.y * zoom - oy) / zoom / scale;
        w->setSize(w->width, static_cast<float>(value * scale));
        break;
      case kValueWindowWidth:
        if (hasArea && (at.x + value * scale) * zoom + ox > area.right)
          value = (area.right - at.x * zoom - ox) / zoom / scale;
        w->setSize(static_cast<float>(value * scale), w->height);
        break;
    }
  }
}

void SkinInterface::setValue(int valueId, const std::string& specifier, int player, double value) {
  switch (valueId) {
    case kValueWindowPosLeft:
    case kValueWindowPosTop:
    case kValueWindowHeight:
    case kValueWindowWidth: setWindowGeometry(valueId, specifier, player, value); break;
    case kValueExecuteScript:
      // A player out of range is refused before the script is looked up, and the refusal is
      // logged.
      if (!playerInRange(player)) {
        logOnce("Script run refused (player out of range): " + specifier);
        break;
      }
      if (SkinScript* script = skin ? skin->getScript(specifier) : nullptr) script->run(0, player, 1, 0, value);
      break;
    case kValueVariable:
      // Variables are kept as text; getValue converts them back to a number.
      if (skin) skin->setVariable(specifier, doubleToString(value));
      break;
    case kValueActiveDeck:
      // The range is tested before the cast, as converting a double that does not fit an int is
      // undefined. Values outside leave the active deck as it was, and fractions are cut off, so
      // 2.9 selects deck 2.
      if (value >= 0 && value < 4) activeDeck = static_cast<int>(value);
      break;
    default: break;
  }
}

// The reverse of getRelative: 0.5 for the active deck gives 0 + 3 * 0.5 = 1.5, which setValue cuts
// to deck 1. A script has the range 0 to 1 and so receives the fraction itself.
void SkinInterface::setRelative(int valueId, const std::string& specifier, int player, double fraction) {
  const double low = getMinimum(valueId, specifier, player);
  setValue(valueId, specifier, player, low + (getMaximum(valueId, specifier, player) - low) * fraction);
}

// Resetting is an ordinary write of 0, so for a script value it runs the script.
void SkinInterface::resetValue(int valueId, const std::string& specifier, int player) {
  setValue(valueId, specifier, player, 0);
}

void SkinInterface::setText(int valueId, std::string& specifier, int, const std::string& text) {
  if (valueId == kValueOption && specifier == "inputbox") inputText = text;
}

// Compares what the object would show now with what was remembered at the last call, and
// invalidates it only when something differs. Drawing is thus requested from here, not done here.
void SkinInterface::updateObject(SkinObject* object, int playerIndex) {
  if (!object || !playerInRange(playerIndex)) return;
  // Two indexes are in play: playerIndex selects the remembered state and the copy to redraw,
  // while player selects whose values are read. An object fixed to player 2 but shown for index 0
  // compares player 2's values with states[0].
  const int player =
      object->player >= 0 && object->player < getPlayerCount(object->valueId) ? object->player : playerIndex;
  SkinObjectState& state = object->states[static_cast<std::size_t>(playerIndex)];
  bool changed = false;
  if (state.pressed != state.lastPressed || state.mouseOver != state.lastMouseOver) {
    state.lastPressed = state.pressed;
    state.lastMouseOver = state.mouseOver;
    changed = true;
  }
  // Only ever raises the changed flag, so an earlier difference is not lost when the state is the
  // same.
  const auto compareState = [&](int s) {
    if (s != state.lastState) {
      state.lastState = s;
      changed = true;
    }
  };
  switch (object->type) {
    case kTypeText:
    case kTypeTextBox: {
      const std::string text = getText(object->valueId, object->valueSpecifier, player);
      if (text != state.lastText) {
        state.lastText = text;
        changed = true;
      }
      int s = object->valueId == kValueConstant
                  ? 0
                  : (getState(object->valueId, object->valueSpecifier, player, object->window) ? 1 : 0);
      // Focus adds one to the state number, so gaining or losing it alone is enough to cause a
      // redraw.
      if (object->window && playerInRange(player) &&
          object->window->focusedObject[static_cast<std::size_t>(player)] == object)
        ++s;
      compareState(s);
      // The text box is created on first need and asked only when nothing else has already called
      // for a redraw.
      if (!changed && object->type == kTypeTextBox) {
        if (!state.textBox) state.textBox = std::make_unique<SkinTextBox>(object, this, playerIndex);
        changed = state.textBox->needsRedraw();
      }
      const int draw = object->drawType;
      // With these draw types, text wider than its rectangle is redrawn at every call, even when
      // nothing has changed.
      if ((draw == 3 || draw == 8 || draw == 9) && !state.lastText.empty() && state.textWidth > object->rect.width)
        changed = true;
      break;
    }
    case kTypeButton:
      compareState(getState(object->valueId, object->valueSpecifier, player, object->window) ? 1 : 0);
      // The text is fetched and compared only for these draw types, and only when the button has
      // no name.
      if ((object->drawType == 6 || object->drawType == 7) && object->name.empty()) {
        const std::string text = getText(object->valueId, object->valueSpecifier, player);
        if (text != state.lastText) {
          state.lastText = text;
          changed = true;
        }
      }
      break;
    case kTypeSlider:
    case kTypeKnob: {
      const double v = getValue(object->valueId, object->valueSpecifier, player);
      if (v != state.lastValue) {
        state.lastValue = v;
        changed = true;
      }
      break;
    }
    case kTypeListBox: {
      SkinListBox* list = object->states[static_cast<std::size_t>(player)].listBox.get();
      // Until a list box exists the object is redrawn at every call; after that the list itself
      // decides.
      changed = !list || list->needsRedraw();
      break;
    }
    // The remaining types keep no value to compare, so action objects are redrawn at every call
    // and the others not at all.
    default: changed = isActionObject(object); break;
  }
  if (changed) object->invalidate(playerIndex);
}

}  // namespace deckcore
