#pragma once
// A tab of a tab group: a named page of objects, drawn first to last.
//
// Threads: built on the thread that builds its window; afterwards the thread that runs the skin
// windows only.
#include <memory>
#include <string>
#include <vector>

#include "skin/skin_object.h"

namespace deckcore {

class SkinTabGroup;

class SkinTab {
 public:
  // An empty tab, not default, without a name (a window's default tab).
  SkinTab() = default;
  // The tab from the text of one tab element.
  SkinTab(const std::string& definition, SkinTabGroup* group, SkinWindow* window);
  virtual ~SkinTab() = default;

  // The object at that index, none outside the list.
  SkinObject* getObject(int index) const;
  int getNbObjects() const { return static_cast<int>(objects.size()); }
  // Appends an object that the tab owns and returns it.
  SkinObject* addObject(std::unique_ptr<SkinObject> object);
  // Builds an object from its definition and appends it; "movetobottom" puts it first instead.
  SkinObject* addObject(const std::string& definition);
  // Builds an object from a panel skin's element of that kind and appends it.
  SkinObject* addPanelObject(const std::string& kind, const std::string& content, const std::string& attributes,
                             Picture* sheet);
  // The first object of that name (exact case), none when absent.
  SkinObject* findObject(const std::string& objectName) const;
  bool isDefault() const { return defaultTab; }
  // This tab has become the shown one for the player index: runs its onload objects and marks
  // what must be drawn again (nothing when it was shown already).
  void activate(int player, SkinTab* previous);
  // The moveable objects' positions, for the skin state, and back.
  std::string saveMoveables() const;
  void loadMoveables(const std::string& text);
  // Scales every object's rectangle and the areas of its pictures.
  void scale(float factor);

  std::vector<std::unique_ptr<SkinObject>> objects;
  bool defaultTab = false;
  std::string name;
  SkinWindow* window = nullptr;
  SkinTabGroup* group = nullptr;
};

}  // namespace deckcore
