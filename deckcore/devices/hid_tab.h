#pragma once
// Tabs and tab groups of a controller description: one physical control with several meanings
// (a shift layer, a deck layer), one tab of each group current for each player 0..3.
//
// Threads: as its device (one thread at a time).
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace deckcore {

class HIDDevice;
class HIDObject;
class SkinInterface;

class HIDTab {
 public:
  HIDTab(const std::string& element, SkinInterface* interface, HIDDevice* device);
  // An empty tab (the device's default tab).
  HIDTab(SkinInterface* interface, std::string tabName);
  std::string toXml() const;
  bool removeControl(HIDObject* control);

  SkinInterface* interface;
  std::string name;
  std::vector<std::unique_ptr<HIDObject>> inputs;
  std::vector<std::unique_ptr<HIDObject>> outputs;
  // Controls taken out by removeControl stay alive here until the tab goes.
  std::vector<std::unique_ptr<HIDObject>> removed;
};

class HIDTabGroup {
 public:
  // Reads one tabs element (its tabs are added while the group is not yet the device's).
  HIDTabGroup(HIDDevice* device, const std::string& element, SkinInterface* interface);
  // The device's default group, empty.
  HIDTabGroup(HIDDevice* device, SkinInterface* interface);

  HIDTab* getCurrentTab(int player) const;
  int getCurrentTabIndex(int player) const;
  void setCurrentTab(int player, int index);
  HIDTab* getPreviousTab(int player) const;
  int getPreviousTabIndex(int player) const;
  void setPreviousTabIndex(int index, int player);
  std::string toXml() const;

  HIDDevice* device;
  SkinInterface* interface;
  std::array<int, 4> currentTab{};
  std::array<int, 4> previousTab{};
  bool noSeparateDecks = false;
  bool fastInputs = false;
  std::vector<std::unique_ptr<HIDTab>> tabs;
};

}  // namespace deckcore
