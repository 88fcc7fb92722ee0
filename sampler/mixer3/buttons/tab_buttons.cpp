// Press actions of buttons that switch skin tabs, open the main and plug-in menus, aim the
// touch pad, run a keyboard command or start a script (the press table of action_chains.h).
#include <QStringList>
#include <QWidget>

#include "bindings/key_bindings.h"
#include "buttons/button_press.h"
#include "library/playlist_window.h"
#include "menus/popup_menus.h"
#include "platform/forms/twips.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "shell/shell_windows.h"
#include "shell/switches.h"
#include "skin/action_chains.h"
#include "skin/control_vocabulary.h"
#include "skin/extended_rect.h"
#include "skin/object_ids.h"
#include "skin/scripting.h"
#include "skin/skin.h"
#include "skin/skin_actions.h"
#include "skin/skin_mouse.h"
#include "skin/skin_numbers.h"
#include "skin/skin_object.h"
#include "skin/skin_tab.h"
#include "skin/skin_window.h"

namespace turnova {
namespace {

// Each action gets the pressed object, its window, the player and the specifier in an
// ObjectAction, and takes effect once registerTabButtonActions has entered it in the press table.
// Menu actions work out a screen position from the button and its host window. Tab selection
// resolves a window from the specifier, forwards names meant for several windows as new presses of
// the same value, then sets the player's current tab and runs that tab's on-load objects. Touch
// pad buttons only store their target in the window's state for that player, while keyboard and
// script buttons hand their specifier on.
int rounded(double n) { return static_cast<int>(roundHalfEven(n)); }

// The screen position in twips below a button of the host window, or -1, -1 (at the pointer).
void positionBelow(const CSkinObject& obj, QWidget* host, int& x, int& y) {
  x = y = -1;
  if (!host) return;
  const double tx = tnv::platform::twipsPerPixelX(), ty = tnv::platform::twipsPerPixelY();
  // The object's pixels are relative to the host, so the host's position is added before scaling.
  // With 15 twips per pixel, a left edge of 40 in a window at 100 gives (40 + 100) * 15 = 2100.
  x = static_cast<int>((obj.position->left + host->x()) * tx);
  y = static_cast<int>((obj.position->bottom + host->y()) * ty);
}

// A player without a deck form gives null, which makes positionBelow fall back to the pointer.
QWidget* deckHost(int player) { return player >= 0 && player < deckForms.size() ? deckForms[player] : nullptr; }

// The window is recognised by address, as one of the skin's own window objects. For a window other
// than these two the host stays null.
void mainMenu(ObjectAction& a) {
  QWidget* host = nullptr;
  if (appSkin && &a.window == &appSkin->Main) host = frmMain();
  if (appSkin && &a.window == &appSkin->player) host = deckHost(a.player);
  int x, y;
  positionBelow(a.object, host, x, y);
  SysMenPopup_Main(x, y);
}

// Gives the object count by which effectVstMenu compares windows, or -1 when the group is missing
// or has no tabs.
int firstTabObjects(CSkinWindow& w) {
  const auto& group = w.getTabGroup(0);
  return group && group->getNbTabs() >= 1 ? group->getTab(1)->getNbObjs() : -1;
}

// An empty specifier means deck -1 and slot 0, "2|3" means deck 2 and slot 3, and a lone "3" means
// slot 3 of the button's own player.
void effectVstMenu(ObjectAction& a) {
  const QString& spec = a.specifier();
  const QStringList parts = spec.split(u'|');
  int deck = a.player, slot = 0;
  if (spec.isEmpty()) {
    deck = -1;
  } else if (parts.size() >= 2) {
    deck = rounded(leadingNumber(parts[0]));
    slot = rounded(leadingNumber(parts[1]));
  } else {
    slot = rounded(leadingNumber(parts[0]));
  }
  // Deck windows are told apart from the main window by what their first tab holds.
  QWidget* host = nullptr;
  if (appSkin) {
    const int count = firstTabObjects(a.window);
    if (count == firstTabObjects(appSkin->Main)) host = frmMain();
    else if (count == firstTabObjects(appSkin->player)) host = deckHost(a.player);
  }
  int x, y;
  positionBelow(a.object, host, x, y);
  SysMenPopup_MainVST(deck, slot, x, y, 0);
}

}  // namespace

void runOnloadObjects(CSkinWindow& window, CSkinTabGroup& group, int player) {
  runOnloadObjects(window, group, player, player);
}

// tabOf picks whose current tab is searched, and player is the one the actions run for; the
// shorter overload uses one number for both. Call it after the tab has been set, because it reads
// the current tab.
void runOnloadObjects(CSkinWindow& window, CSkinTabGroup& group, int tabOf, int player) {
  const auto& tab = group.getCurrentTab(tabOf);
  if (!tab) return;
  for (int i = 1; i <= tab->getNbObjs(); ++i) {
    const auto& obj = tab->getObj(i);
    if (obj && obj->objtype == kTypeOnLoad) skinObjectAction(*obj, 0, 0, 1, 0, false, window, player);
  }
}

namespace {

void tabSelect(ObjectAction& a) {
  if (!appSkin || !appSkin->player.initialized) return;
  // Set before the specifier is looked at, so a press that selects no tab still asks for the
  // redraw.
  nextFullRedraw = exactTimeMs();
  const QString& spec = a.specifier();
  if (spec.isEmpty()) return;
  // The named window is this press's own: the caller's window stays its own (the mouse walk
  // goes on in the window the press came from).
  CSkinWindow* window = &a.window;
  QString rest;
  // The built-in prefixes are tried before the names of the skin's extra windows, so they win when
  // a window has the same name.
  const struct {
    const char* prefix;
    CSkinWindow* window;
  } prefixes[] = {{"main:", &appSkin->Main}, {"player:", &appSkin->player}, {"fx:", &appSkin->fx},
                  {"playlist:", &appSkin->playlist}};
  bool found = false;
  for (const auto& p : prefixes)
    if (spec.startsWith(QLatin1String(p.prefix), Qt::CaseInsensitive)) {
      window = p.window;
      rest = spec.mid(static_cast<qsizetype>(qstrlen(p.prefix)));
      found = true;
      break;
    }
  // Presses the same value again once per window, each time with a window prefix in front.
  // "all:browser" becomes "main:browser", "fx:browser", "player:browser" and one press per named
  // window; "playlist:" is not among the fixed three.
  if (!found && spec.startsWith(QLatin1String("all:"), Qt::CaseInsensitive)) {
    const QString tail = spec.mid(4);
    for (const char* prefix : {"main:", "fx:", "player:"})
      skinPressButton(a.released, kValueTabselect, QLatin1String(prefix) + tail, a.player);
    for (int i = 1; i <= appSkin->getNbWindows(); ++i)
      if (CSkinWindow* w = appSkin->getWindow(i))
        skinPressButton(a.released, kValueTabselect, w->name + u':' + tail, a.player);
    return;
  }
  // Tries the extra windows by name; the first match ends the loop, and the rest starts after the
  // colon.
  if (!found && spec.contains(u':')) {
    for (int i = 1; i <= appSkin->getNbWindows() && !found; ++i) {
      CSkinWindow* w = appSkin->getWindow(i);
      if (w && spec.startsWith(w->name + u':', Qt::CaseInsensitive)) {
        window = w;
        rest = spec.mid(w->name.size() + 1);
        found = true;
      }
    }
  }
  if (!found) {
    // A colon without a known window in front ends the press without a log line.
    if (spec.contains(u':')) return;
    // A bare name is looked for everywhere, so "browser" is pressed again as "all:browser". A bare
    // number such as "2|1" applies to the button's own window.
    if (!isNumber(spec.split(u'|')[0])) {
      skinPressButton(a.released, kValueTabselect, QStringLiteral("all:") + spec, a.player);
      return;
    }
    rest = spec;
  }
  const QStringList parts = rest.split(u'|');
  // "3|2" is the third tab of group 2; without a second part the group is 1.
  const int groupNumber = parts.size() > 1 ? rounded(leadingNumber(parts[1])) : 1;
  const QString notFound = QStringLiteral("Tab ") + spec + QStringLiteral(" was not found.");
  if (parts.size() >= 2 || isNumber(parts[0])) {
    const double t = leadingNumber(rest);
    // Written as a negation so that a value that is not a number is turned away too.
    if (!(t > 0)) {
      writeLog(notFound);
      return;
    }
    // Has to come before the group is dereferenced below.
    if (groupNumber < 1 || window->getNbTabGroups() < groupNumber) {
      buttons::ignoredOutOfRange("tab group", groupNumber);
      return;
    }
    CSkinTabGroup& group = *window->getTabGroup(groupNumber);
    const int position = rounded(t);
    if (position > group.getNbTabs()) {
      buttons::ignoredOutOfRange("tab", position);
      return;
    }
    // The number is a place in the tab order, which getTabOrder turns into the tab to select. The
    // on-load objects run even if that tab was already current, unlike in the search by name.
    group.setCurTab(a.player, group.getTabOrder(position));
    runOnloadObjects(*window, group, a.player);
    return;
  }
  // Stays false unless a tab of that name is found, so the caller can tell that the press had no
  // effect here.
  a.handled = false;
  const QString name = parts[0].trimmed().toLower();
  for (int i = 1; i <= window->getNbTabGroups(); ++i) {
    CSkinTabGroup& group = *window->getTabGroup(i);
    for (int j = 1; j <= group.getNbTabs(); ++j) {
      if (group.getTab(j)->name.toLower() != name) continue;
      // Selecting the tab that is already current does not run its on-load objects again.
      if (group.getCurTab(a.player) != j) {
        group.setCurTab(a.player, j);
        runOnloadObjects(*window, group, a.player);
      }
      // The playlist's controls are arranged again even when the tab did not change, and the
      // folder list is refilled only while it is visible.
      if (window == &appSkin->playlist) {
        frmPlaylist::hideUnusedControls();
        frmPlaylist::moveControls();
        if (frmPlaylist::folderListVisible()) frmPlaylist::ChangeDirList(frmPlaylist::CurrentPath, 0);
      }
      a.handled = true;
      return;
    }
  }
  writeLog(notFound);
}

// Expects "value|specifier" and ignores a specifier with any other number of parts. The target is
// kept per player in the window of the press.
void touchPad(ObjectAction& a, bool xAxis) {
  const QStringList parts = a.specifier().split(u'|');
  if (parts.size() != 2) return;
  CSkinWindowStateData& state = a.window.getStateInfo(a.player);
  (xAxis ? state.touchPadX_Value : state.touchPadY_Value) = valueIdFromName(parts[0].trimmed());
  (xAxis ? state.touchPadX_ValueSpecifier : state.touchPadY_ValueSpecifier) = parts[1].trimmed();
}

void keyboard(ObjectAction& a) {
  const QStringList words = a.specifier().split(u' ');
  // split returns at least one element even for an empty string, so words[0] exists. A leading
  // space also gives an empty first word.
  if (words[0].isEmpty()) {
    if (debugMode) writeLog(QStringLiteral("Button ignored: a keyboard button without a command"));
    return;
  }
  // "ud_pitch_bend_up 2" runs the command with "2"; without a second word the argument is "0", and
  // words after the second are dropped.
  Keyb_RunCommand(a.player, words[0], words.size() > 1 ? words[1] : QStringLiteral("0"), 0);
}

void executeScript(ObjectAction& a) {
  const QString& spec = a.specifier();
  // The path check comes first, and a refusal ends the press before runScript is reached.
  if (!scriptPathAllowed(spec, ScriptOrigin::Skin, QStringLiteral("executescript"))) return;
  runScript(spec, false, a.player, false, spec.startsWith(QLatin1String("script:"), Qt::CaseInsensitive), 0, 0, 0,
            false, ScriptOrigin::Skin);
}

}  // namespace

void registerTabButtonActions() {
  setPressAction(kValueMainmenu, mainMenu);
  setPressAction(kValueEffectvstmenu, effectVstMenu);
  setPressAction(kValueTabselect, tabSelect);
  // The table takes actions with one parameter, so the lambdas fix the axis.
  setPressAction(kValueTouchpadx, [](ObjectAction& a) { touchPad(a, true); });
  setPressAction(kValueTouchpady, [](ObjectAction& a) { touchPad(a, false); });
  setPressAction(kValueKeyboard, keyboard);
  setPressAction(kValueExecutescript, executeScript);
}

}  // namespace turnova
