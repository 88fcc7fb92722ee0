#pragma once
// A group of tabs of a window, of which each player index sees one.
#include <array>
#include <memory>
#include <vector>

#include "skin/skin_tab.h"

namespace deckcore {

class SkinTabGroup {
 public:
  virtual ~SkinTabGroup() = default;

  // The tab shown for the player index; none for an index outside 0..3 or an empty group.
  SkinTab* getCurrentTab(int player) const;
  // Its index; -1 for an index outside 0..3.
  int getCurrentTabIndex(int player) const;
  // Shows that tab for the player; an index beyond the tabs or a player outside 0..3 is ignored.
  void selectTab(int player, int tabIndex);
  // Sets one entry (from 0) of the order in which numbered selections count the tabs.
  void setTabOrder(int entry, int tabIndex);
  // Appends a tab that the group owns (its order entry is its own index) and returns it.
  SkinTab* addTab(std::unique_ptr<SkinTab> tab);

  std::vector<std::unique_ptr<SkinTab>> tabs;
  std::vector<int> tabOrder;
  std::array<int, 4> currentTab{};
  SkinWindow* window = nullptr;
};

}  // namespace deckcore
