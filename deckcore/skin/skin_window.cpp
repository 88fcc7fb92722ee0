// The window, tab group, tab and object records of the skin.
#include <algorithm>

#include "devices/skin_interface.h"
#include "skin/skin.h"
#include "skin/skin_list_box.h"
#include "skin/skin_text_box.h"
#include "utils/imaging/picture.h"

namespace deckcore {
namespace {

bool validIndex(int player) { return player >= 0 && player < kSkinPlayerIndexes; }

void refuse(const SkinWindow* window, const std::string& what) {
  if (window && window->skin && window->skin->owner)
    window->skin->owner->logOnce(what + " refused in window " + window->name + " (out of range)");
}

}  // namespace

SkinObject::~SkinObject() {
  for (SkinObjectState& s : states) {
    delete s.listBox;
    delete s.textBox;
    delete s.knobCache;
  }
}

SkinObjectState* SkinObject::state(int index) {
  return validIndex(index) ? &states[static_cast<std::size_t>(index)] : nullptr;
}

void SkinObject::invalidate(int index) {
  if (!validIndex(index)) return;
  states[static_cast<std::size_t>(index)].needsRedraw = true;
  if (!tab || !window || !window->skin || !window->skin->owner) return;
  SkinInterface* owner = window->skin->owner;
  for (const auto& other : tab->objects)
    if (other.get() != this && other->rect.overlaps(rect) && owner->isActionObject(other.get()))
      other->states[static_cast<std::size_t>(index)].needsRedraw = true;
}

SkinObject* SkinTab::getObject(int index) const {
  return index >= 0 && index < static_cast<int>(objects.size()) ? objects[static_cast<std::size_t>(index)].get()
                                                                  : nullptr;
}

SkinObject* SkinTab::addObject(std::unique_ptr<SkinObject> object) {
  object->tab = this;
  object->window = window;
  objects.push_back(std::move(object));
  return objects.back().get();
}

SkinTab* SkinTabGroup::getCurrentTab(int player) const {
  const int index = getCurrentTabIndex(player);
  return index >= 0 && index < static_cast<int>(tabs.size()) ? tabs[static_cast<std::size_t>(index)].get() : nullptr;
}

int SkinTabGroup::getCurrentTabIndex(int player) const {
  return validIndex(player) ? currentTab[static_cast<std::size_t>(player)] : -1;
}

void SkinTabGroup::selectTab(int player, int tabIndex) {
  if (!validIndex(player) || tabIndex < 0 || tabIndex >= static_cast<int>(tabs.size())) {
    refuse(window, "Tab selection");
    return;
  }
  currentTab[static_cast<std::size_t>(player)] = tabIndex;
  if (window) window->invalidate(player, true);
}

void SkinTabGroup::setTabOrder(int entry, int tabIndex) {
  if (entry < 0 || entry >= static_cast<int>(tabs.size()) || tabIndex < 0 ||
      tabIndex >= static_cast<int>(tabs.size())) {
    refuse(window, "Tab order entry");
    return;
  }
  if (tabOrder.size() < tabs.size()) tabOrder.resize(tabs.size());
  tabOrder[static_cast<std::size_t>(entry)] = tabIndex;
}

SkinTab* SkinTabGroup::addTab(std::unique_ptr<SkinTab> tab) {
  tab->group = this;
  tab->window = window;
  tabOrder.push_back(static_cast<int>(tabs.size()));
  tabs.push_back(std::move(tab));
  return tabs.back().get();
}

void SkinWindow::setSize(float newWidth, float newHeight) {
  width = std::max(1.0f, newWidth);
  height = std::max(1.0f, newHeight);
}

SkinWindowState* SkinWindow::state(int player) {
  return validIndex(player) ? &states[static_cast<std::size_t>(player)] : nullptr;
}

void SkinWindow::invalidate(int player, bool allActionObjects) {
  if (!validIndex(player)) return;
  states[static_cast<std::size_t>(player)].redraw = true;
  if (!allActionObjects || !skin || !skin->owner) return;
  for (const auto& group : tabGroups)
    if (SkinTab* tab = group->getCurrentTab(player))
      for (const auto& object : tab->objects)
        if (skin->owner->isActionObject(object.get())) object->states[static_cast<std::size_t>(player)].needsRedraw = true;
}

SkinTabGroup* SkinWindow::addTabGroup(std::unique_ptr<SkinTabGroup> group) {
  group->window = this;
  tabGroups.push_back(std::move(group));
  return tabGroups.back().get();
}

}  // namespace deckcore
