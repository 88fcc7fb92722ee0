#pragma once
// A window of the skin: its tab groups and, for each player index, its place and visibility.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "skin/skin_tab_group.h"
#include "skin/skin_window_state.h"

namespace deckcore {

class Skin;

class SkinWindow {
 public:
  virtual ~SkinWindow() = default;

  // Sets the window size (each at least 1).
  void setSize(float newWidth, float newHeight);
  // Marks the window for redraw for the player index, and with allActionObjects every action
  // object on its current tabs.
  void invalidate(int player, bool allActionObjects);
  // The state of a player index, none outside 0..3.
  SkinWindowState* state(int player);
  SkinTabGroup* addTabGroup(std::unique_ptr<SkinTabGroup> group);

  std::string name;
  Skin* skin = nullptr;
  std::vector<std::unique_ptr<SkinTabGroup>> tabGroups;
  float width = 1, height = 1;
  float minWidth = 1, minHeight = 1;  // a resize drag stops here
  double layoutScale = 1;  // the skin scale applied to the window
  double zoom = 1;         // screen pixels per window unit
  std::array<SkinWindowState, 4> states;
  std::array<SkinObject*, 4> focusedObject{};
  bool openMark = false;
  SkinObject* firstObject = nullptr;
};

}  // namespace deckcore
