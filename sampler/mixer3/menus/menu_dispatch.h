#pragma once
// The one dispatcher of menu items: an ordered table of category matchers, each with the
// handler its menu's owner registered. The first matching entry carries the item out; a
// category that matches nothing does nothing. An error in a handler is trapped and logged.
// User-interface thread only.
#include <QString>

#include <functional>

namespace turnova {

// A chosen item as the dispatcher hands it on: the mouse button is 1 (left, or Enter), 2
// (right), or 0 from a direct call.
struct MenuChoice {
  QString caption;
  QString category;
  int player = 0;
  int button = 0;
  QString extra;
};
using MenuHandler = std::function<void(const MenuChoice&)>;

// Installs (or with an empty handler removes) the handler of a table entry, named by the
// entry's text in menus/menu_categories.h (for the prefix entries, the prefix).
void setMenuHandler(const QString& entry, MenuHandler handler);

// Carries out one item.
void SysMen_Click(const QString& clickString, const QString& category, int player, int mouseButton,
                  const QString& extra);

}  // namespace turnova
