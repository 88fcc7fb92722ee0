#pragma once
// A tab of a tab group: a named page of objects.
#include <memory>
#include <string>
#include <vector>

#include "skin/skin_object.h"

namespace deckcore {

class SkinTabGroup;

class SkinTab {
 public:
  virtual ~SkinTab() = default;

  // The object at that index, none outside the list.
  SkinObject* getObject(int index) const;
  // Appends an object that the tab owns and returns it.
  SkinObject* addObject(std::unique_ptr<SkinObject> object);

  std::string name;
  SkinTabGroup* group = nullptr;
  SkinWindow* window = nullptr;
  std::vector<std::unique_ptr<SkinObject>> objects;
};

}  // namespace deckcore
