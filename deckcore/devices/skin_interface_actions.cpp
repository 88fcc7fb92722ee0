// What mouse presses, drags, keys, wheel steps and popup choices do to skin objects: the button
// actions by value id, slider and knob geometry, divider bars, window moves and resizes.
//
// Threads: the thread that owns the skin only.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "audio/mixer/open_url.h"
#include "devices/skin_interface.h"
#include "devices/skin_script.h"
#include "skin/skin.h"
#include "skin/skin_list_box.h"
#include "skin/skin_text_box.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {
namespace {

// Turns presses, drags, keys and popup choices into operations on an object's value id, specifier
// and player. executeAction first switches on the object type: sliders and knobs end in
// setRelative or resetValue, list and text boxes get the event passed on, and buttons go to a
// second switch on the value id. A slider drag re-enters executeAction, while Enter in the input
// box and popup choices go through executeActionByName, once with released 0 and then with 1. The
// list in "_popupwindow" is shared: it is filled before the window is shown, and its hidden
// columns carry the action that selectFromPopupList runs. Changes to windows are reported through
// flags such as windowChanged, windowMoved and windowResized.
constexpr int kKeyShift = 16, kKeyCtrl = 17, kKeyAlt = 18, kKeyEnter = 13, kKeyEscape = 27;

// Guards the direct indexing of per-player arrays such as a window's focusedObject and an object's
// states.
bool playerInRange(int player) { return player >= 0 && player < kSkinPlayerIndexes; }

// The picture that counts as a slider's handle, none when absent.
const SkinImageRef* handlePicture(const SkinObject& o) {
  // Draw types 21 and 22 take the second picture as the handle, the others the first. A picture
  // without a sheet counts as absent, and executeAction then works with a handle size of 0.
  const SkinImageRef& p = o.pictures[o.drawType == 21 || o.drawType == 22 ? 1 : 0];
  return p.sheet ? &p : nullptr;
}

// Canonical form of an existing path, empty when it does not resolve.
std::string canonical(const std::string& path) {
  // The error_code form reports a missing path as an empty result instead of throwing.
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(path, error);
  return error ? std::string() : resolved.string();
}

// file:// address of an absolute path, every byte but the unreserved ones and "/" escaped.
std::string fileUrl(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string url = "file://";
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 127. A blank (0x20) becomes
  // hex[2] and hex[0], so "%20".
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

// Both paths must already be canonical, since this compares text only. The byte after the folder
// must be "/", so "/skins/ab/x.html" is not inside "/skins/a"; the root folder needs the exception
// because it already ends in its slash. The folder itself does not count as inside.
bool insideFolder(const std::string& path, const std::string& folder) {
  return !folder.empty() && path.size() > folder.size() && hasPrefix(path, folder) &&
         (path[folder.size()] == '/' || folder == "/");
}

// Moves a divider bar's edge (top or left) by a step, with the linked edges of the objects that
// follow it, as laying the window out again would; true when every linked object keeps at
// least 5 units.
bool moveDivider(SkinObject& bar, SkinWindow& window, bool horizontal, float step) {
  SkinRect& r = bar.rect;
  if (horizontal) {
    r.top += step;
    r.bottom = r.top + r.height;
    // The stored fraction must follow the new edge: a top of 120 in a window 600 high gives 0.2.
    r.relativeTop = r.top / window.height;
  } else {
    r.left += step;
    r.right = r.left + r.width;
    r.relativeLeft = r.left / window.width;
  }
  window.setSize(window.width, window.height);
  bool fits = true;
  for (const auto& group : window.tabGroups)
    for (const auto& tab : group->tabs)
      for (const auto& o : tab->objects) {
        SkinRect& q = o->rect;
        if (horizontal) {
          if (o->topLink == &bar) q.top += step;
          if (o->bottomLink == &bar) q.bottom += step;
          if (o->topLink == &bar || o->bottomLink == &bar) {
            q.height = q.bottom - q.top;
            // One object that gets too small does not stop the loop, so each linked edge still
            // moves and a second call with the opposite step can undo the first. A height of 7
            // whose bottom follows the bar becomes 4 for a step of -3, which fails the test; a
            // step of +3 brings it back to 7.
            fits = fits && q.height >= 5;
          }
        } else {
          if (o->leftLink == &bar) q.left += step;
          if (o->rightLink == &bar) q.right += step;
          if (o->leftLink == &bar || o->rightLink == &bar) {
            q.width = q.right - q.left;
            fits = fits && q.width >= 5;
          }
        }
      }
  return fits;
}

}  // namespace

int SkinInterface::actingPlayer(SkinObject* object, int playerIndex) {
  // The count depends on the value id. With a count of 2, an object naming player 1 acts on 1,
  // while one naming player 3 or a negative player uses playerIndex. The result is not checked
  // against the array size, so callers that index with it use playerInRange.
  return object->player >= 0 && object->player < getPlayerCount(object->valueId) ? object->player : playerIndex;
}

SkinObject* SkinInterface::popupListObject() {
  // The popup list is by convention the first object of the first tab of the first group. Callers
  // must expect null.
  SkinWindow* popup = skin ? skin->getWindow("_popupwindow") : nullptr;
  if (!popup || popup->tabGroups.empty() || popup->tabGroups[0]->tabs.empty()) return nullptr;
  return popup->tabGroups[0]->tabs[0]->getObject(0);
}

// Kind 1 operates the object and kind 2 resets a slider or knob; kind 0 does nothing. released is
// 0 for the press and nonzero for the release, and each action chooses which of the two it
// answers.
void SkinInterface::executeAction(SkinObject* object, float x, float y, int kind, int button, int keyFlags,
                                  SkinWindow* window, int playerIndex, int released) {
  if (!object || kind == 0) return;
  const int player = actingPlayer(object, playerIndex);
  switch (object->type) {
    case kTypeSlider: {
      if (kind == 2) {
        if (!released) resetValue(object->valueId, object->valueSpecifier, player);
        return;
      }
      if (kind != 1) return;
      const SkinRect& r = object->rect;
      const SkinImageRef* handle = handlePicture(*object);
      // Without a handle picture both sizes are 0, and the handle formula below becomes the plain
      // one.
      const float t = handle ? handle->rect.width : 0, u = handle ? handle->rect.height : 0;
      double o = 0;
      switch (object->drawType) {
        case 0: case -1: case 3: case 4: case 6:
          // The pointer's share of the whole track, with the top of a vertical slider as its
          // maximum: top 100, height 200 and y 150 give 1 - 50 / 200 = 0.75.
          o = r.vertical ? 1 - (y - r.top) / r.height : (x - r.left) / r.width;
          break;
        case 1: case 2: case 5: case 21: case 22:
          // The handle's centre follows the pointer, so the travel is the track less one handle
          // length. With left 10, width 110, a handle 10 wide and x 65, the result is (65 - 10 -
          // 5) / 100 = 0.5.
          o = r.vertical ? 1 - (y - r.top - u / 2) / (r.height - u) : (x - r.left - t / 2) / (r.width - t);
          break;
        default:
          setRelative(object->valueId, object->valueSpecifier, player, object->invert ? 1.0 : 0.0);
          return;
      }
      // A track without travel divides by zero. This test must come before the clamp, which would
      // let a NaN through.
      if (!std::isfinite(o)) o = 0;
      o = std::clamp(o, 0.0, 1.0);
      setRelative(object->valueId, object->valueSpecifier, player, object->invert ? 1 - o : o);
      return;
    }
    case kTypeKnob:
      if (kind == 2 && !released) resetValue(object->valueId, object->valueSpecifier, player);
      return;
    case kTypeListBox:
      if (SkinObjectState* s = object->state(player); s && s->listBox)
        s->listBox->onMouseButton(x, y, button, keyFlags, released);
      return;
    case kTypeTextBox:
      // The text box is looked up by playerIndex, not by the acting player, because handleKeyInput
      // creates it under that index.
      if (SkinObjectState* s = object->state(playerIndex); s && s->textBox)
        s->textBox->onMouseButton(x, y, button, keyFlags, released);
      return;
    case kTypeButton: break;
    default: return;
  }
  // Only buttons get this far, and they answer kind 1 alone.
  if (kind != 1) return;
  const std::string& specifier = object->valueSpecifier;
  switch (object->valueId) {
    case kValueTabSelect:
      if (!released) selectTab(specifier, player, window);
      break;
    case kValueShowWindow:
      if (!released) toggleWindows(specifier, player);
      break;
    case kValueWindowPosLeft:
    case kValueWindowHeight:
      if (!released) runWindowCommand(object, player);
      break;
    case kValueExecuteScript:
      if (!playerInRange(player)) {
        logOnce("Script run refused (player out of range): " + specifier);
        break;
      }
      // Scripts run on the press and again on the release, and receive released to tell the two
      // apart.
      if (SkinScript* script = skin ? skin->getScript(specifier) : nullptr) script->run(released, player, 0, 0, 0);
      break;
    case kValuePopupMenu:
      if (!released) showPopupMenu(object->window, playerIndex, specifier, player, std::string(), x, y, 0, true);
      break;
    case kValueMainMenu:
      if (!released) showPopupMenu(object->window, playerIndex, "mainmenu", player, std::string(), x, y, 0, true);
      break;
    case kValueOpenUrl:
      if (!released) openAddress(specifier);
      break;
    case kValueQuit:
      // Quit and minimize wait for the release, unlike the other window buttons. Quitting only
      // raises a flag here.
      if (released) quitRequested = true;
      break;
    case kValueMinimize:
      if (released) minimizeWindows();
      break;
    case kValueOption:
      if (!released) showInExplorer(specifier);
      break;
    case kValueTabOrderSelect:
      if (!released) selectTabOrder(object, x, y, window, player, playerIndex);
      break;
    case kValueActiveDeck:
      // Only players 0 to 3 can become the active deck; another player leaves it as it was.
      if (!released && player >= 0 && player < 4) activeDeck = player;
      break;
    case kValueLockWindows:
      if (!released) windowsLocked = !windowsLocked;
      break;
    default: break;
  }
}

// Accepts "tab" or "window:tab", where the tab is a name, or a position written as a number or as
// a number followed by "|". "main:2|x" switches to the window main and selects position 2.
void SkinInterface::selectTab(const std::string& specifier, int player, SkinWindow* window) {
  if (!skin || !playerInRange(player)) {
    logOnce("Tab selection refused (player out of range): " + specifier);
    return;
  }
  std::string tabPart = specifier;
  if (const std::size_t colon = specifier.find(':'); colon != std::string::npos) {
    // An unknown window name leaves the caller's window in place, but the part before the colon is
    // dropped all the same.
    if (SkinWindow* named = skin->getWindow(specifier.substr(0, colon))) window = named;
    tabPart = specifier.substr(colon + 1);
  }
  if (tabPart.find('|') != std::string::npos || isNumber(tabPart)) {
    const int n = toInt(trim(split(tabPart, "|")[0]));
    // Positions refer to the second tab group only, so a window with fewer than two groups ignores
    // them.
    if (window && window->tabGroups.size() >= 2) {
      SkinTabGroup& group = *window->tabGroups[1];
      // tabOrder maps a position, counted from 1, to a tab index counted from 0: with the order 2,
      // 0, 1, position 1 selects tab 2. n is checked against both lists because their lengths may
      // differ.
      if (n >= 1 && n <= static_cast<int>(group.tabs.size()) && n <= static_cast<int>(group.tabOrder.size()))
        group.selectTab(player, group.tabOrder[static_cast<std::size_t>(n - 1)]);
    }
  } else {
    // The break leaves only the inner loop, so each group that has a tab of this name switches, to
    // its first match.
    const auto selectIn = [&](SkinWindow& w) {
      bool found = false;
      for (const auto& group : w.tabGroups)
        for (std::size_t i = 0; i < group->tabs.size(); ++i)
          if (equalsNoCase(group->tabs[i]->name, tabPart)) {
            group->selectTab(player, static_cast<int>(i));
            found = true;
            break;
          }
      return found;
    };
    if (window) {
      selectIn(*window);
    } else {
      // With no window given, the whole skin is searched and each window holding the name
      // switches.
      for (const auto& w : skin->windows)
        if (selectIn(*w)) window = w.get();
    }
  }
  if (partialRedraw && window) window->invalidate(player, false);
}

void SkinInterface::toggleWindows(const std::string& specifier, int player) {
  if (specifier.empty()) return;
  int p = player;
  // windowsNamed may replace p with a player named in the specifier. The range is evaluated once
  // before the loop body, so the body sees the final p.
  for (SkinWindow* w : windowsNamed(specifier, p)) {
    SkinWindowState& state = w->states[static_cast<std::size_t>(p)];
    state.shown = !state.shown;
    if (state.shown) {
      windowChanged = true;
      w->invalidate(p, false);
    }
    // The state is flipped before the objects run, so load actions already find the window shown
    // and unload actions find it hidden.
    const int runType = state.shown ? kTypeOnLoad : kTypeOnUnload;
    if (w->tabGroups.empty() || w->tabGroups[0]->tabs.empty()) continue;
    // An action may change the tab's objects: run from a copy of the list.
    std::vector<SkinObject*> toRun;
    for (const auto& o : w->tabGroups[0]->tabs[0]->objects)
      if (o->type == runType) toRun.push_back(o.get());
    for (SkinObject* o : toRun) {
      // Each object gets a full press and release, since some actions answer only one of the two.
      executeActionByName(o->valueId, o->valueSpecifier, o->player, 0, 1);
      executeActionByName(o->valueId, o->valueSpecifier, o->player, 1, 1);
    }
  }
}

// The specifier reads "windows=command", split at the first "="; without one nothing happens. The
// command is "max", "center" or a number, applied to each window the first part names.
void SkinInterface::runWindowCommand(SkinObject* object, int player) {
  const std::size_t equals = object->valueSpecifier.find('=');
  if (equals == std::string::npos || !skin) return;
  const std::string form = object->valueSpecifier.substr(0, equals);
  const std::string command = object->valueSpecifier.substr(equals + 1);
  int p = player;
  for (SkinWindow* w : windowsNamed(form, p)) {
    const SkinWindowState& at = w->states[static_cast<std::size_t>(p)];
    MonitorRect area;
    const auto workArea = [&] {
      // Window positions are in skin units; zoom and the skin's origin turn them into screen
      // coordinates. If no work area is found at that point, the monitor rectangle for -1 is
      // tried, and if that fails too the window is skipped.
      return system().workAreaAt(static_cast<int>(at.x * w->zoom + skin->originX),
                                 static_cast<int>(at.y * w->zoom + skin->originY), area) ||
             getMonitorRect(-1, area, true);
    };
    if (command == "max") {
      if (!workArea()) continue;
      // Stretches the height from the window's top to the bottom of the work area. With bottom
      // 1040, y 20, zoom 2 and origin 0 this is (1040 - 40) / 2 = 500 units; the width stays.
      w->setSize(w->width, static_cast<float>((area.bottom - at.y * w->zoom - skin->originY) / w->zoom));
    } else if (command == "center") {
      if (!workArea()) continue;
      setValue(object->valueId, form, p, ((area.right - area.left) / 2 - w->width * 0.5) / w->zoom);
    } else if (isNumber(command) && toDouble(command) > 10) {
      setValue(object->valueId, form, p, toDouble(command));
    }
  }
}

void SkinInterface::minimizeWindows() {
  if (!skin) return;
  for (const auto& w : skin->windows)
    for (SkinWindowState& state : w->states)
      if (state.shown && !state.keepOpen) {
        state.shown = false;
        state.minimized = true;
        windowChanged = true;
      }
}

// Web addresses must pass the engine's address check; local pages open only as file addresses
// of files that really lie inside the skin folder (links resolved), since skins and the menus
// and scripts that name pages can be downloaded.
void SkinInterface::openAddress(const std::string& specifier) {
  // Whatever begins with "http", in upper or lower case, is settled in this branch and never tried
  // as a local page.
  if (hasPrefixNoCase(specifier, "http")) {
    if (isOpenableUrl(specifier))
      system().openUrl(specifier);
    else
      logOnce("Address refused: " + specifier);
    return;
  }
  if (!hasSuffixNoCase(specifier, ".html") && !hasSuffixNoCase(specifier, ".htm")) return;
  if (!skin || skin->folder.empty()) return;
  // Folder and page are both resolved before they are compared; otherwise a ".." or a link in the
  // specifier could pass a plain prefix test. A page that does not exist resolves to empty text
  // and is refused.
  const std::string folder = canonical(skin->folder);
  const std::string page = canonical(joinPath(skin->folder, replaceAll(specifier, "\\", "/")));
  if (page.empty() || !insideFolder(page, folder) || !std::filesystem::is_regular_file(page)) {
    logOnce("Page refused (not a file inside the skin folder): " + specifier);
    return;
  }
  system().openUrl(fileUrl(page));
}

// The folder goes to the file manager as one argument of its own, never inside a command text.
void SkinInterface::showInExplorer(const std::string& specifier) {
  std::string folder = replaceAll(specifier, "\\", "/");
  // A trailing slash marks the text as a folder; other text is taken as a path whose folder is
  // wanted. The loop below strips trailing slashes but keeps a lone "/".
  if (!hasSuffix(folder, "/")) folder = getFolderPath(folder);
  while (folder.size() > 1 && hasSuffix(folder, "/")) folder.pop_back();
  std::error_code error;
  // The error_code form makes an unreadable path count as no folder, so the request is dropped
  // without a message.
  if (folder.empty() || !std::filesystem::is_directory(folder, error)) return;
  system().showFolder(folder);
}

// The specifier reads "position|group|window|tab". With all four parts the tab is put at that
// position and selected; with fewer, a popup offers the group's tabs, and each entry carries the
// complete four-part specifier for its own choice.
void SkinInterface::selectTabOrder(SkinObject* object, float x, float y, SkinWindow* window, int player,
                                   int playerIndex) {
  const std::string& specifier = object->valueSpecifier;
  if (specifier.empty() || !skin) return;
  if (!window) window = object->window;
  const std::vector<std::string> pieces = split(specifier, "|");
  const int position = pieces.size() > 0 ? toInt(pieces[0]) : 1;
  // The group is an index from 0, so the default 1 means the second group, the same one selectTab
  // uses for positions. Position and tab count from 1: "2|1|main|3" puts tab index 2 at order
  // index 1 of the second group of main.
  const int groupNumber = pieces.size() > 1 ? toInt(pieces[1]) : 1;
  std::string windowName = window ? window->name : std::string();
  if (pieces.size() > 2) {
    window = skin->getWindow(pieces[2]);
    windowName = pieces[2];
  }
  if (!window) return;
  if (groupNumber < 0 || groupNumber >= static_cast<int>(window->tabGroups.size()) || !playerInRange(player)) {
    logOnce("Tab order refused (group or player out of range): " + specifier);
    return;
  }
  SkinTabGroup& group = *window->tabGroups[static_cast<std::size_t>(groupNumber)];
  if (position < 1 || position > static_cast<int>(group.tabs.size())) {
    logOnce("Tab order refused (entry out of range): " + specifier);
    return;
  }
  if (pieces.size() > 3) {
    const int tab = toInt(pieces[3]);
    group.setTabOrder(position - 1, tab - 1);
    if (tab >= 1 && tab <= static_cast<int>(group.tabs.size())) group.selectTab(player, tab - 1);
    if (partialRedraw) window->invalidate(player, false);
    return;
  }
  SkinObject* listObject = popupListObject();
  SkinListBox* list = listObject ? createListBox(listObject) : nullptr;
  if (!list) return;
  // The list is shared by the popups, so entries left from an earlier one have to go first.
  list->clear();
  // For position 2 in group 1 of main the prefix is "2|1|main|", and the third tab's entry becomes
  // "2|1|main|3".
  const std::string prefix = intToString(position) + "|" + intToString(groupNumber) + "|" + windowName + "|";
  for (std::size_t j = 0; j < group.tabs.size(); ++j) {
    list->addItem({group.tabs[j]->name, "TabOrderSelect", prefix + intToString(static_cast<int>(j) + 1),
                   intToString(player)});
    // Preselects the tab that holds this position now. The size test comes first because the order
    // list may be shorter than the position.
    if (group.tabOrder.size() >= static_cast<std::size_t>(position) &&
        group.tabOrder[static_cast<std::size_t>(position - 1)] == static_cast<int>(j))
      list->setCurrentIndex(static_cast<int>(j));
  }
  // The list has to be filled by now, because the popup takes its size from the content.
  showPopupWindow(object->window, playerIndex, x, y, list->getContentWidth(), list->getContentHeight(), true);
}

void SkinInterface::handleDrag(SkinObject* object, float x, float y, float lastX, float lastY, int kind, int buttons,
                               int keyFlags, SkinWindow* window, int playerIndex) {
  if (!object) return;
  const int player = actingPlayer(object, playerIndex);
  // Dragging a slider is handled as a fresh press at the new point, so the value follows the
  // pointer's position and not the distance moved.
  if (object->type == kTypeSlider && kind != 0) {
    executeAction(object, x, y, kind, buttons, keyFlags, window, player, 0);
    return;
  }
  if (object->type == kTypeKnob) {
    if (kind != 1) return;
    // The full range takes typeVariable times 60 units of vertical movement. With typeVariable 2
    // that is 120 units, so moving up by 30 adds 0.25; y grows downwards, hence lastY - y. Zero or
    // less is turned away before the division.
    const double sensitivity = object->typeVariable * 60;
    if (sensitivity <= 0) return;
    const double r = getRelative(object->valueId, object->valueSpecifier, player) + (lastY - y) / sensitivity;
    setRelative(object->valueId, object->valueSpecifier, player, std::clamp(r, 0.0, 1.0));
    return;
  }
  const bool held = buttons >= 1;
  switch (object->type) {
    case kTypeListBox:
      if (SkinObjectState* s = object->state(player); s && s->listBox) s->listBox->onMouseMove(x, y, buttons, keyFlags);
      return;
    case kTypeTextBox:
      if (SkinObjectState* s = object->state(player); s && s->textBox) s->textBox->onMouseMove(x, y, buttons, keyFlags);
      return;
    case kTypeMoveable: {
      SkinWindowState* ws = window ? window->state(playerIndex) : nullptr;
      // The specifier decides the bar's direction; without one of the two words, a bar taller than
      // wide counts as vertical. dragDivider repeats this test, and the two must agree or the
      // cursor would not match the movement.
      const bool vertical = object->valueSpecifier == "vertical" ||
                            (object->valueSpecifier != "horizontal" && object->rect.height > object->rect.width);
      // Without a button held, the cursor changes only if no other object has captured the
      // pointer. A vertical bar moves sideways, hence the horizontal sizing shape.
      if (held || (ws && (ws->capturedObject == object || !ws->capturedObject)))
        system().setCursorShape(vertical ? CursorShape::SizeHorizontal : CursorShape::SizeVertical);
      if (held && window) dragDivider(object, x, y, lastX, lastY, buttons, window);
      return;
    }
    case kTypeResizeWindow: {
      system().setCursorShape(CursorShape::SizeDiagonal);
      if (!held || !window) return;
      float width = window->width + (x - lastX), height = window->height + (y - lastY);
      // A step below the minimum is dropped, not cut to fit: width 320 with minimum 300 and a step
      // of -30 stays 320. The two axes are judged separately.
      if (width < window->minWidth || object->valueSpecifier == "horizontal") width = window->width;
      if (height < window->minHeight || object->valueSpecifier == "vertical") height = window->height;
      window->setSize(width, height);
      windowResized = true;
      return;
    }
    case kTypeMoveWindow: {
      // The state lookup also proves that playerIndex is valid, which the direct indexing in move
      // relies on.
      if (!held || windowsLocked || !window || !window->state(playerIndex)) return;
      const float dx = x - lastX, dy = y - lastY;
      const auto move = [&](SkinWindow& w) {
        w.states[static_cast<std::size_t>(playerIndex)].x += dx;
        w.states[static_cast<std::size_t>(playerIndex)].y += dy;
        windowMoved = true;
      };
      move(*window);
      if (object->valueSpecifier.empty() || !skin) return;
      const std::vector<std::string> names = split(object->valueSpecifier, ",");
      for (const auto& w : skin->windows)
        if (w.get() != window && std::any_of(names.begin(), names.end(),
                                             [&](const std::string& n) { return equalsNoCase(w->name, n); }))
          move(*w);
      return;
    }
    default: return;
  }
}

void SkinInterface::dragDivider(SkinObject* object, float x, float y, float lastX, float lastY, int,
                                SkinWindow* window) {
  const bool vertical = object->valueSpecifier == "vertical" ||
                        (object->valueSpecifier != "horizontal" && object->rect.height > object->rect.width);
  const bool horizontal = !vertical;
  SkinRect& r = object->rect;
  const float from = horizontal ? r.top : r.left;
  // The bar stays 8 units away from both ends of the window. With width 400 and a bar 10 wide the
  // limit is 382, so a bar at 370 dragged by 20 moves only 12. If the window is too small for both
  // margins, the near one wins.
  const float limit = horizontal ? window->height - r.height - 8 : window->width - r.width - 8;
  const float to = std::max(8.0f, std::min(from + (horizontal ? y - lastY : x - lastX), limit));
  const float step = to - from;
  if (step == 0) return;
  // The first call really moves the bar and its neighbours. If one of them gets too small, the
  // same step backwards restores the layout.
  if (!moveDivider(*object, *window, horizontal, step)) moveDivider(*object, *window, horizontal, -step);
}

bool SkinInterface::handleKeyInput(SkinObject* focused, int keyCode, int data, bool keyUp, int playerIndex) {
  // The modifier flags are updated before the early returns, so they stay right when no object has
  // the focus.
  if (keyCode == kKeyCtrl) ctrlHeld = !keyUp;
  if (keyCode == kKeyAlt) altHeld = !keyUp;
  if (keyCode == kKeyShift) shiftHeld = !keyUp;
  if (!focused || !playerInRange(playerIndex)) return false;
  const int player = actingPlayer(focused, playerIndex);
  SkinWindow* window = focused->window;
  if (focused->type == kTypeTextBox) {
    SkinObjectState& state = focused->states[static_cast<std::size_t>(playerIndex)];
    // The text box is created on the first key that reaches the object.
    if (!state.textBox) state.textBox = std::make_unique<SkinTextBox>(focused, this, playerIndex);
    bool handled = state.textBox->onKey(keyCode, data, keyUp);
    if (!handled && focused->valueId == kValueOption && focused->valueSpecifier == "inputbox" &&
        keyCode == kKeyEnter && !keyUp) {
      // The typed text replaces "%value%" in the waiting action: "rename %value%" with the text
      // Mix becomes "rename Mix". The quoting of insertDialogText depends on the action, so it is
      // given the action before the replacement.
      const std::string action = replaceAll(pendingAction, "%value%", insertDialogText(pendingAction, inputText));
      executeActionByName(pendingValueId, action, pendingPlayer, 0, 1);
      executeActionByName(pendingValueId, action, pendingPlayer, 1, 1);
      // The action runs before the input box is toggled away.
      executeActionByName(kValueShowWindow, "_inputbox", 0, 0, 1);
      executeActionByName(kValueShowWindow, "_inputbox", 0, 1, 1);
    }
    if (keyCode == kKeyEscape && !keyUp) {
      if (window && playerInRange(player)) window->focusedObject[static_cast<std::size_t>(player)] = nullptr;
      state.textBox->onKey(kKeyEscape, data, true);
      handled = true;
    }
    return handled;
  }
  if (focused->type == kTypeListBox) {
    SkinListBox* list = createListBox(focused);
    // createListBox answers only for popup menu lists; another list object uses the list box
    // already held in its state.
    if (!list) list = focused->state(player) ? focused->state(player)->listBox.get() : nullptr;
    if (!list) return false;
    if (keyCode != kKeyEscape) return list->onKey(keyCode, data, keyUp);
    // Escape in the popup closes it, and elsewhere it only drops the focus. The test for shown
    // matters because the show-window action toggles and would open a hidden popup.
    SkinWindow* popup = skin ? skin->getWindow("_popupwindow") : nullptr;
    if (!popup || window != popup) {
      if (window && playerInRange(player)) window->focusedObject[static_cast<std::size_t>(player)] = nullptr;
    } else if (popup->states[0].shown) {
      executeActionByName(kValueShowWindow, "_popupwindow", 0, 0, 1);
      executeActionByName(kValueShowWindow, "_popupwindow", 0, 1, 1);
    }
    return true;
  }
  return false;
}

void SkinInterface::selectFromPopupList(SkinObject* list, const std::vector<SkinListItem*>& chosen, int button, int) {
  if (!list || chosen.empty() || !chosen.front() || list->valueId != kValuePopupMenu) return;
  const SkinListItem& item = *chosen.front();
  // The texts are copied out before the action runs, since an action that fills the popup again
  // clears this list and the item with it.
  const std::string word = item.findColumnText("Value");
  const std::string specifier = item.findColumnText("ValueSpecifier");
  const int player = toInt(item.findColumnText("Player"));
  // Hidden before the action, so that an action which opens the popup again, as the tab order
  // choice can, keeps it on screen.
  if (SkinWindow* popup = skin ? skin->getWindow("_popupwindow") : nullptr) popup->states[0].shown = false;
  const int valueId = getValueId(word);
  executeActionByName(valueId, specifier, player, 0, button);
  executeActionByName(valueId, specifier, player, 1, button);
}

SkinListBox* SkinInterface::createListBox(SkinObject* object) {
  if (!object || object->valueId != kValuePopupMenu || !skin) return nullptr;
  // An object that names no player uses the state of player 0.
  const int player = std::max(0, object->player);
  if (!playerInRange(player)) return nullptr;
  if (!object->states[static_cast<std::size_t>(player)].listBox) {
    SkinObject* popupObject = popupListObject();
    if (!popupObject) return nullptr;
    SkinObjectState& state = popupObject->states[static_cast<std::size_t>(player)];
    if (!state.listBox) {
      auto list = std::make_unique<SkinListBox>(this, popupObject, popupObject->rect);
      // The column names are a contract: items are added in this order, as selectTabOrder does,
      // and selectFromPopupList finds the texts by these names.
      list->setColumns({"Text", "Value", "ValueSpecifier", "Player"});
      list->addItem({"Text", "Value", "ValueSpecifier", "Player"});
      list->setFont(skin->getFont("default"));
      list->setBoldFont(skin->getFont("defaultbold"));
      state.listBox = std::move(list);
    }
  }
  // The new list belongs to the popup's own object, so a different object still gets null here.
  return object->states[static_cast<std::size_t>(player)].listBox.get();
}

void SkinInterface::scrollListBox(SkinObject* object, float, float, int, float delta) {
  if (!object || object->type != kTypeListBox) return;
  // Only the first state that has a list box scrolls, whichever player it belongs to.
  for (SkinObjectState& s : object->states)
    if (s.listBox) {
      s.listBox->scrollWheel(delta);
      return;
    }
}

void SkinInterface::addScaled(int valueId, const std::string& specifier, int player, double step, double factor, int,
                              int) {
  const double low = getMinimum(valueId, specifier, player), high = getMaximum(valueId, specifier, player);
  const double v = getValue(valueId, specifier, player) + step * factor;
  // The limits are sorted because std::clamp needs the lower one first and a range may run
  // backwards. With minimum 10 and maximum -10, a value of 8 plus 4 ends at 10.
  setValue(valueId, specifier, player, std::clamp(v, std::min(low, high), std::max(low, high)));
}

void SkinInterface::addRelative(int valueId, const std::string& specifier, int player, double delta) {
  // The sum is passed on without a limit: 0.9 plus 0.2 reaches setRelative as 1.1.
  setRelative(valueId, specifier, player, getRelative(valueId, specifier, player) + delta);
}

void SkinInterface::beginDrag(SkinObject* source, int player, const std::vector<std::string>& texts) {
  // The texts are copied, but the source object is only pointed to.
  dragSource = source;
  dragPlayer = player;
  dragList = texts;
  dragging = true;
}

void SkinInterface::removeListItem(SkinObject*, SkinListItem*, bool& keep) { keep = false; }

bool SkinInterface::isActionObject(SkinObject* object) {
  if (!object) return false;
  switch (object->type) {
    case kTypeNone: case kTypeMoveable: case kTypeResizeWindow: case kTypeMoveWindow: case kTypeOnLoad:
    case kTypeOnUnload: return false;
    default: break;
  }
  // A negative draw type or the title bar value rules out an object whose type would otherwise
  // count.
  return object->valueId != kValueTitleBar && object->drawType >= 0;
}

}  // namespace deckcore
