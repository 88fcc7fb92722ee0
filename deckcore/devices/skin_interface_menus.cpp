// Popup menus: a skin menu file of <popupmenu> items, or a list file of item texts and script
// lines, filled into the popup list of the window "_popupwindow".
//
// Threads: the thread that owns the skin only.
#include "devices/skin_interface.h"
#include "skin/skin.h"
#include "skin/skin_list_box.h"
#include "utils/files.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/tag_reader.h"
#include "utils/text.h"

namespace deckcore {
namespace {

// The caller's text goes into the fields of an item once the menu is read, never into the menu
// text itself, so it cannot add lines or elements; in a script line it is one quoted argument,
// so a file name or tag can never become script code.
std::string insertMenuText(const std::string& field, const std::string& text) {
  if (text.empty()) return field;
  return replaceAll(field, "%value%", insertDialogText(field, text));
}

}  // namespace

SkinListBox* SkinInterface::showPopupMenu(SkinWindow* window, int playerIndex, const std::string& menu, int player,
                                          const std::string& text, float x, float y, int, bool show) {
  SkinObject* listObject = popupListObject();
  SkinListBox* list = listObject ? createListBox(listObject) : nullptr;
  if (!list) return nullptr;
  list->clear();
  std::string path;
  if (!menu.empty() && fileOrFolderExists(menu))
    path = menu;
  else if (skin && !menu.empty() && fileOrFolderExists(joinPath(skin->folder, menu + ".lst")))
    path = joinPath(skin->folder, menu + ".lst");
  std::string content = path.empty() ? std::string() : readFileToString(path);
  const bool skinMenu = toLower(content).find("<popupmenu>") != std::string::npos;
  const std::string playerText = intToString(player);

  if (!skinMenu) {
    std::vector<std::string> lines = split(content, "\n");
    if (lines.size() == 1) lines = split(content, "\r");
    for (std::size_t k = 0; 2 * k + 1 < lines.size(); ++k)
      list->addItem({insertMenuText(lines[2 * k], text), "ExecuteScript",
                     insertMenuText("script:" + lines[2 * k + 1], text), playerText});
  } else {
    std::string lower = toLower(content);
    int at = 0;
    for (;;) {
      int end = 0;
      const std::string item = getXmlValue(content, lower, "item", at, end);
      if (end <= at) break;
      at = end;
      std::string itemLower = toLower(item);
      bool listed = true;
      for (int c = 0;;) {
        int cEnd = 0;
        std::string condition = getXmlValue(item, itemLower, "condition", c, cEnd);
        if (cEnd <= c) break;
        c = cEnd;
        std::string cLower = toLower(condition);
        const std::string value = getXmlValueOr(condition, cLower, "value", "");
        const std::string specifier = getXmlValueOr(condition, cLower, "valuespecifier", "");
        const int conditionPlayer = toInt(getXmlValueOr(condition, cLower, "player", playerText));
        bool state = getState(getValueId(value), specifier, conditionPlayer, window);
        if (toBool(getXmlValueOr(condition, cLower, "invert", "no"))) state = !state;
        if (!state) {
          listed = false;
          break;
        }
      }
      if (!listed) continue;
      const std::string value = getXmlValueOr(item, itemLower, "value", "");
      const std::string specifier = insertMenuText(getXmlValueOr(item, itemLower, "valuespecifier", ""), text);
      std::string itemPlayer = getXmlValueOr(item, itemLower, "player", playerText);
      if (itemPlayer == "%player%") itemPlayer = playerText;
      std::string name = insertMenuText(getXmlValueOr(item, itemLower, "name", ""), text);
      const int valueId = getValueId(value);
      const int p = toInt(itemPlayer);
      if (name.empty()) name = getText(valueId, specifier, p);
      SkinListItem* added = list->addItem({name, value, specifier, itemPlayer});
      const std::string color = getXmlValueOr(item, itemLower, "color", "");
      const std::string color2 = getXmlValueOr(item, itemLower, "color2", "");
      const bool boldOnActive = toBool(getXmlValueOr(item, itemLower, "boldonactive", "no"));
      if (skin && !color.empty()) added->textColor = skin->parseColor(color);
      if (color2.empty() && !boldOnActive) continue;
      const bool on = getState(valueId, specifier, p, window);
      if (skin && !color2.empty() && on) added->textColor = skin->parseColor(color2);
      if (boldOnActive && on) list->setCurrentIndex(list->itemCount() - 1);
    }
  }
  if (show) showPopupWindow(window, playerIndex, x, y, list->getContentWidth(), list->getContentHeight(), true);
  return list;
}

}  // namespace deckcore
