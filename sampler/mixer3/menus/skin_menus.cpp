// The menus whose items come from the skin and the program's own lists: the tabs of a skin
// window's tab group, the value words and specifiers a deck's LFO can drive, and the custom
// lists (.lst files of captions and script lines).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>

#include "bindings/object_names.h"
#include "effects/lfo.h"
#include "menus/menu_categories.h"
#include "menus/menu_commands.h"
#include "menus/popup_menus.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/shell_windows.h"
#include "skin/control_vocabulary.h"
#include "skin/object_lists.h"
#include "skin/scripting.h"
#include "skin/skin.h"
#include "skin/skin_actions.h"
#include "skin/skin_tab.h"
#include "skin/skin_window.h"

namespace turnova {

namespace {

using namespace menu_category;

// Pads to two digits, so 3 gives "03". The tab menu's category is read back at fixed offsets, so
// the numbers put through here have to stay below 100.
QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// Expects a name already in lower case. The three fixed windows are tried before the numbered
// ones, so a numbered window that is also called "main" is never reached. Gives null without a
// skin or a match.
CSkinWindow* skinWindowNamed(const QString& lowerName) {
  if (!appSkin) return nullptr;
  if (lowerName == u"fx") return &appSkin->fx;
  if (lowerName == u"main") return &appSkin->Main;
  if (lowerName == u"player") return &appSkin->player;
  for (int i = 1; i <= appSkin->getNbWindows(); ++i)
    if (CSkinWindow* w = appSkin->getWindow(i); w && w->name.toLower() == lowerName) return w;
  return nullptr;
}

// The generation of the menu window that shows a custom list from the skin's folder: its
// scripts run with the skin's restrictions.
int skinListGeneration = -1;

}  // namespace

// Adds one item per tab of the group and packs what the click needs into the items' category,
// which tabSelectClick takes apart again. Groups count from 1. A group out of range is logged, and
// the menu list is left cleared with nothing shown.
void TabSelectPopup(int player, CSkinWindow& window, int number, int group) {
  frmMenus::ClearList();
  if (window.getNbTabGroups() < group || group < 1) {
    writeLog(QStringLiteral("Warning: TabSelectPopup: There are only ") + QString::number(window.getNbTabGroups()) +
             QStringLiteral(" tabgroups, but TabGroup ") + QString::number(group) + QStringLiteral(" was requested."));
    return;
  }
  const auto& tabs = window.getTabGroup(group);
  if (!tabs) return;
  // With number 3, group 1 and window "Main" the category is the prefix followed by "03_01_Main".
  // tabSelectClick reads the number at offset 4, the group at 7 and the name from 10, so prefix
  // length, digits and separators must change together with it.
  const QString category = kTabPrefix + twoDigits(number) + u'_' + twoDigits(group) + u'_' + window.name;
  // Missing tabs are left out, so an item's place in the menu need not be its tab's number. The
  // click therefore finds the tab by its caption.
  for (int t = 1; t <= tabs->getNbTabs(); ++t)
    if (const auto& tab = tabs->getTab(t)) frmMenus::AddItem(tab->name, category, QString());
  SysMenPopup_Show(-1, -1, false, player);
}

void tabSelectClick(const MenuChoice& c) {
  const QString windowName = c.category.mid(10).toLower();
  const int position = c.category.mid(4, 2).toInt(), groupNumber = c.category.mid(7, 2).toInt();
  CSkinWindow* window = skinWindowNamed(windowName);
  if (!window) {
    writeLog(QStringLiteral("Warning: Window not found: ") + windowName);
    return;
  }
  // Outside the window's lists this throws, and the dispatcher reports it.
  CSkinTabGroup& group = *window->getTabGroup(groupNumber);
  // The loop doesn't stop at a match: when several tabs share the caption, setTabOrder is called
  // for each and the highest numbered one comes last.
  for (int t = 1; t <= group.getNbTabs(); ++t)
    if (const auto& tab = group.getTab(t); tab && tab->name == c.caption) group.setTabOrder(position, t);
  // The order is read back rather than taken from the loop, so a caption that matched no tab still
  // selects whatever this position already holds. A value outside the group's tabs selects
  // nothing.
  const int current = group.getTabOrder(position);
  if (current >= 1 && current <= group.getNbTabs()) group.setCurTab(c.player, current);
  for (int player : {0, 1}) runOnloadObjects(*window, group, c.player, player);
  // The player is checked before fxForm is asked, so only 0 to 3 reach it.
  if (QWidget* fx = c.player >= 0 && c.player < 4 ? fxForm(c.player) : nullptr; fx && fx->isVisible())
    RedrawFX(c.player, false);
}

// Lists the value words whose appliesTo text mentions "slider" in any case. The tag travels as
// each item's extra text, and skinValueClick acts only when it is "LFO". Entry 0 of the list is
// passed over.
void SysMenPopup_SkinValue(const QString& tag, int x, int y, int flag, int player) {
  ensureObjectLists();
  frmMenus::ClearList();
  for (size_t i = 1; i < objectValueList.size(); ++i)
    if (objectValueList[i].appliesTo.toLower().contains(QLatin1String("slider")))
      frmMenus::AddItem(objectValueList[i].name, kSkinValue, tag);
  SysMenPopup_Show(x, y, flag != 0, player);
}

// Offers the specifiers whose appliesTo text contains the chosen value word, ignoring case. It is
// a substring test, so an empty word matches every entry from 1 on.
void SysMenPopup_SkinValueSpecifier(const QString& tag, const QString& valueWord, int x, int y, int flag, int player) {
  ensureObjectLists();
  frmMenus::ClearList();
  const QString word = valueWord.toLower();
  for (size_t i = 1; i < objectSpecifierList.size(); ++i)
    if (objectSpecifierList[i].appliesTo.toLower().contains(word))
      frmMenus::AddItem(objectSpecifierList[i].name, kSkinValueSpecifier, tag);
  SysMenPopup_Show(x, y, flag != 0, player);
}

// The player indexes lfos directly, hence the range check first. A caption that valueIdFromName
// turns into a negative id is stored as 0.
void skinValueClick(const MenuChoice& c) {
  if (c.extra != u"LFO" || c.player < 0 || c.player >= static_cast<int>(lfos.size())) return;
  lfos[static_cast<size_t>(c.player)].controlValue = std::max(0, valueIdFromName(c.caption));
}

// Unlike the value word, the specifier is kept as its caption text and not as an id.
void skinValueSpecifierClick(const MenuChoice& c) {
  if (c.extra != u"LFO" || c.player < 0 || c.player >= static_cast<int>(lfos.size())) return;
  lfos[static_cast<size_t>(c.player)].controlValueSpecifier = c.caption;
}

void SysMenPopup_Custom(const QString& listName, int player, int x, int y, bool toTop) {
  // Only a plain name: a list is looked for in the four folders and nowhere else.
  const QString fileName = listName + QStringLiteral(".lst");
  if (listName.isEmpty() || fileName.contains(u'/') || fileName.contains(u'\\') || listName.contains(QLatin1String(".."))) {
    writeLog(QStringLiteral("Custom list ") + listName + QStringLiteral(" not found!"));
    return;
  }
  const QString skinFolder = appSkin ? appSkin->baseDir : QString();
  QString path;
  bool fromSkin = false;
  // The order is the priority: the first folder holding the file wins, so a skin's list is used
  // only when the other three have none of that name. The skin folder must stay at index 3,
  // because fromSkin is set from that index.
  const QString folders[] = {programFolder, settingsDir, userSettingsDir, skinFolder};
  for (int i = 0; i < 4 && path.isEmpty(); ++i) {
    // An empty folder name would make QDir look in the current directory.
    if (folders[i].isEmpty()) continue;
    const QString candidate = QDir(folders[i]).filePath(fileName);
    if (QFileInfo(candidate).isFile()) {
      path = candidate;
      fromSkin = i == 3;
    }
  }
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    writeLog(QStringLiteral("Custom list ") + listName + QStringLiteral(" not found!"));
    return;
  }
  frmMenus::ClearList();
  QTextStream in(&file);
  // Lines are read in pairs, caption then script, and the script becomes the item's extra text. A
  // file of five lines gives two items.
  while (!in.atEnd()) {
    const QString caption = in.readLine();
    if (in.atEnd()) break;  // a caption without its script line
    frmMenus::AddItem(caption, kCustom, in.readLine());
  }
  SysMenPopup_Show(x, y, toTop, player);
  // Taken after the menu is shown, so that the number belongs to this menu. Any other list resets
  // it to -1, or its scripts could be run under the skin's restrictions.
  skinListGeneration = fromSkin ? frmMenus::generation() : -1;
}

// Runs the script line stored with the item. It counts as the skin's only while the menu
// generation is still the one noted by SysMenPopup_Custom; otherwise it runs as the user's own.
void customListClick(const MenuChoice& c) {
  const ScriptOrigin origin =
      skinListGeneration >= 0 && skinListGeneration == frmMenus::generation() ? ScriptOrigin::SkinList : ScriptOrigin::User;
  runScript(QStringLiteral("script:") + c.extra, false, c.player, false, true, 0, 0, 0, false, origin);
}

}  // namespace turnova
