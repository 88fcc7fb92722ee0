#pragma once
// A group of tabs of a window, of which each player index sees one.
//
// Threads: built on the thread that builds its window; afterwards the thread that runs the skin
// windows only.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "skin/skin_tab.h"

namespace deckcore {

class SkinTabGroup {
 public:
  // An empty group (a window's default group).
  SkinTabGroup() = default;
  // The group from the text of one tabs element; default tabs are made current, not activated.
  SkinTabGroup(const std::string& definition, SkinWindow* window);
  virtual ~SkinTabGroup() = default;

  // The tab shown for the player index; none for an index outside 0..3 or an empty group.
  SkinTab* getCurrentTab(int player) const;
  // Its index; -1 for an index outside 0..3.
  int getCurrentTabIndex(int player) const;
  // Shows that tab for the player and activates it (again when it is shown already); an index
  // beyond the tabs or a player outside 0..3 is ignored.
  void selectTab(int player, int tabIndex);
  // Sets one entry (from 0) of the order in which numbered selections count the tabs.
  void setTabOrder(int entry, int tabIndex);
  // Appends a tab that the group owns (its order entry is its own index) and returns it.
  SkinTab* addTab(std::unique_ptr<SkinTab> tab);
  void clearCurrentTabs() { currentTab.fill(0); }
  // Makes every default tab current for all four players; the last default one stays.
  void applyDefaultTabs(bool runActivation);
  // The tab orders, moveables and current tabs, for the skin state, and back.
  std::string saveState() const;
  void loadState(const std::string& text);
  void scale(float factor);

  std::vector<int> tabOrder;
  std::array<int, 4> currentTab{};
  std::string name;
  std::vector<std::unique_ptr<SkinTab>> tabs;
  SkinWindow* window = nullptr;
};

}  // namespace deckcore
