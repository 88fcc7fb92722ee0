// Tabs and tab groups: reading them, showing a tab, and their part of the skin state.
#include <sstream>

#include "devices/skin_interface.h"
#include "devices/skin_vocabulary.h"
#include "skin/skin.h"
#include "utils/numbers.h"
#include "utils/tag_reader.h"
#include "utils/text.h"

namespace deckcore {
namespace {

// Builds tabs and tab groups from skin definition text, switches the tab a player index sees, and
// writes their state as tagged text and reads it back. A group owns its tabs and a tab owns its
// objects, with plain pointers leading back up to group and window. Showing a tab goes through
// selectTab, which records the index and then calls activate to run onload actions and mark
// redraws. Saved state refers to tabs and objects by their position in the lists, so the order of
// loading and inserting is part of the format.
bool validIndex(int player) { return player >= 0 && player < kSkinPlayerIndexes; }

// The text names the kind of call and the window but not the bad index, so repeated refusals of
// one kind in one window build the same line for logOnce. Without a window, skin or owner nothing
// is logged.
void refuse(const SkinWindow* window, const std::string& what) {
  if (window && window->skin && window->skin->owner)
    window->skin->owner->logOnce(what + " refused in window " + window->name + " (out of range)");
}

// Six significant digits in the C locale, as the state text has always been written.
std::string stateNumber(double v) {
  std::ostringstream out;
  // Without this a global locale with a decimal comma would change the text. Default stream
  // precision turns 0.1234567 into 0.123457.
  out.imbue(std::locale::classic());
  out << v;
  return out.str();
}

// element("CURTAB_", 2, "1") gives <CURTAB_2>1</CURTAB_2>. The value goes in unescaped, so callers
// pass numbers or text that is already tagged.
std::string element(const std::string& tag, int index, const std::string& value) {
  const std::string n = tag + std::to_string(index);
  return "<" + n + ">" + value + "</" + n + ">";
}

}  // namespace

SkinTab::SkinTab(const std::string& definition, SkinTabGroup* g, SkinWindow* w) : window(w), group(g) {
  std::string text = definition;
  // The lower-case copy is what tag names are searched in, and takeXmlValue gets both strings so
  // that they stay in step while elements are taken out.
  std::string lower = toLower(text);
  int end = 0;
  if (std::string v = getXmlValue(text, lower, "default", 0, end); !v.empty()) defaultTab = toBool(v);
  name = getXmlValue(text, lower, "name", 0, end);
  // Objects are added in text order, and that order becomes their index unless one asks for the
  // bottom.
  for (std::string object = takeXmlValue(text, lower, "object"); !object.empty();
       object = takeXmlValue(text, lower, "object"))
    addObject(object);
}

SkinObject* SkinTab::getObject(int index) const {
  return index >= 0 && index < static_cast<int>(objects.size()) ? objects[static_cast<std::size_t>(index)].get()
                                                                  : nullptr;
}

SkinObject* SkinTab::addObject(std::unique_ptr<SkinObject> object) {
  object->tab = this;
  object->window = window;
  // The list holds pointers, so the returned address stays good when the vector grows.
  objects.push_back(std::move(object));
  return objects.back().get();
}

SkinObject* SkinTab::addObject(const std::string& definition) {
  auto object = std::make_unique<SkinObject>(window, definition, this);
  std::string lower = toLower(definition);
  // Index 0 is drawn first and so lies beneath the rest. Inserting there moves the other objects
  // up by one index, which also changes the NR that saveMoveables writes for them.
  if (toBool(getXmlValueOr(definition, lower, "movetobottom", "no"))) {
    objects.insert(objects.begin(), std::move(object));
    return objects.front().get();
  }
  objects.push_back(std::move(object));
  return objects.back().get();
}

SkinObject* SkinTab::findObject(const std::string& objectName) const {
  for (const auto& o : objects)
    if (o->name == objectName) return o.get();
  return nullptr;
}

// Onload actions and list refreshes run even when the tab was already shown; only the redraw marks
// depend on the previous tab.
void SkinTab::activate(int player, SkinTab* previous) {
  if (!validIndex(player)) return;
  SkinInterface* owner = window && window->skin ? window->skin->owner : nullptr;
  if (owner)
    for (std::size_t k = 0; k < objects.size(); ++k) {  // an onload action may add objects
      // The object is fetched by index on each pass because an action that adds objects may
      // reallocate the vector, which would break an iterator.
      SkinObject* o = objects[k].get();
      if (o->type == kTypeOnLoad) owner->executeActionByName(o->valueId, o->valueSpecifier, player, 0, 1);
      // A list shown again draws its rows as they are now (its widget is made on first use).
      if (o->type == kTypeListBox)
        if (SkinListBox* list = owner->createListBox(o)) list->invalidate(false);
    }
  if (owner && !owner->partialRedraw) return;
  // With no previous tab to compare, the whole window is marked. Otherwise both tabs' objects are,
  // since the old ones leave areas that must be painted over.
  if (!previous) {
    if (window) window->invalidate(player, false);
  } else if (previous != this) {
    for (const auto& o : objects) o->invalidate(player);
    for (const auto& o : previous->objects) o->invalidate(player);
  }
}

std::string SkinTab::saveMoveables() const {
  std::string out;
  // Plain positions are written with the layout scale divided out: left 300 at scale 1.5 is saved
  // as 200. A missing or non-positive scale counts as 1.
  const double layout = window && window->layoutScale > 0 ? window->layoutScale : 1.0;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const SkinObject& o = *objects[i];
    if (o.type != kTypeMoveable) continue;
    // NR is the index among all objects of the tab, not a count of moveables, because
    // loadMoveables passes it to getObject.
    out += "<MOVEABLE><NR>" + std::to_string(i) + "</NR>";
    out += o.rect.xPercent > 0 ? "<LEFTPRCNT>" + stateNumber(o.rect.xPercent) + "</LEFTPRCNT>"
                               : "<LEFT>" + stateNumber(o.rect.left / layout) + "</LEFT>";
    out += o.rect.yPercent > 0 ? "<TOPPRCNT>" + stateNumber(o.rect.yPercent) + "</TOPPRCNT>"
                               : "<TOP>" + stateNumber(o.rect.top / layout) + "</TOP>";
    out += "</MOVEABLE>";
  }
  return out;
}

void SkinTab::loadMoveables(const std::string& state) {
  std::string text = state;
  std::string lower = toLower(text);
  // The size falls back to 1 without a window, so the division in place stays defined.
  const float windowWidth = window ? window->width : 1, windowHeight = window ? window->height : 1;
  for (std::string entry = takeXmlValue(text, lower, "moveable"); !entry.empty();
       entry = takeXmlValue(text, lower, "moveable")) {
    std::string entryLower = toLower(entry);
    int end = 0;
    const auto number = [&](std::string_view k) { return toDouble(getXmlValue(entry, entryLower, k, 0, end)); };
    const int nr = toInt(getXmlValue(entry, entryLower, "nr", 0, end));
    SkinObject* o = getObject(nr);
    // An entry whose number now belongs to no object, or to one of another type, is skipped and
    // the rest are still read.
    if (!o || o->type != kTypeMoveable) continue;
    SkinRect& r = o->rect;
    // A fraction places the object at that share of the window; a plain position keeps a
    // percent-placed object percent-placed.
    const auto place = [&](std::string_view fractionKey, std::string_view positionKey, float& percent, float& at,
                           float windowSize) {
      // The stored percent is a factor of the window size: 0.25 in a window 800 wide puts the
      // object at 200. In the other branch a position of 200 turns an existing percent back into
      // 0.25.
      const double fraction = number(fractionKey);
      if (fraction > 0 && fraction < 100) {
        percent = static_cast<float>(fraction);
        at = windowSize * percent;
      } else {
        at = static_cast<float>(number(positionKey));
        if (percent > 0) percent = at / windowSize;
      }
    };
    place("leftprcnt", "left", r.xPercent, r.left, windowWidth);
    place("topprcnt", "top", r.yPercent, r.top, windowHeight);
    // Width and height are not in the state, so the far edges are rebuilt from them and the object
    // moves without changing size.
    r.right = r.left + r.width;
    r.bottom = r.top + r.height;
  }
}

void SkinTab::scale(float factor) {
  for (const auto& o : objects) {
    o->rect.scale(factor);
    // Picture areas are scaled only where a sheet is set; the others keep their numbers.
    for (SkinImageRef& p : o->pictures)
      if (p.sheet) p.rect.scale(factor);
  }
}

SkinTabGroup::SkinTabGroup(const std::string& definition, SkinWindow* w) : window(w) {
  std::string text = definition;
  std::string lower = toLower(text);
  for (std::string tab = takeXmlValue(text, lower, "tab"); !tab.empty(); tab = takeXmlValue(text, lower, "tab"))
    addTab(std::make_unique<SkinTab>(tab, this, window));
  // This scans the finished list, so it has to follow the loop that adds the tabs.
  applyDefaultTabs(false);
}

// The index -1 for a bad player and the index 0 of an empty group both fail the range test and
// give null.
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
  // Read before the index is overwritten; afterwards the new tab would look like its own
  // predecessor and activate would mark nothing.
  SkinTab* previous = getCurrentTab(player);
  currentTab[static_cast<std::size_t>(player)] = tabIndex;
  tabs[static_cast<std::size_t>(tabIndex)]->activate(player, previous);
}

void SkinTabGroup::setTabOrder(int entry, int tabIndex) {
  if (entry < 0 || entry >= static_cast<int>(tabs.size()) || tabIndex < 0 ||
      tabIndex >= static_cast<int>(tabs.size())) {
    refuse(window, "Tab order entry");
    return;
  }
  // The order list is public and may be shorter than the tabs; entries added here start as 0.
  if (tabOrder.size() < tabs.size()) tabOrder.resize(tabs.size());
  tabOrder[static_cast<std::size_t>(entry)] = tabIndex;
}

SkinTab* SkinTabGroup::addTab(std::unique_ptr<SkinTab> tab) {
  tab->group = this;
  tab->window = window;
  // Taken before the tab is pushed, so the size is the new tab's own index: the third tab gets 2.
  tabOrder.push_back(static_cast<int>(tabs.size()));
  tabs.push_back(std::move(tab));
  return tabs.back().get();
}

// With tabs 1 and 3 default, both are activated in turn if asked, and 3 remains current. Without a
// default tab the current indexes stay as they were.
void SkinTabGroup::applyDefaultTabs(bool runActivation) {
  for (std::size_t t = 0; t < tabs.size(); ++t) {
    if (!tabs[t]->isDefault()) continue;
    for (int p = 0; p < kSkinPlayerIndexes; ++p) {
      currentTab[static_cast<std::size_t>(p)] = static_cast<int>(t);
      if (runActivation) tabs[t]->activate(p, nullptr);
    }
  }
}

std::string SkinTabGroup::saveState() const {
  std::string out;
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    const int order = i < tabOrder.size() ? tabOrder[i] : static_cast<int>(i);
    out += element("TABORDER_", static_cast<int>(i), std::to_string(order));
    // A tab without moveables writes no element, and loadState then leaves its objects alone.
    if (std::string m = tabs[i]->saveMoveables(); !m.empty()) out += element("MOVEABLES_", static_cast<int>(i), m);
  }
  for (int p = 0; p < kSkinPlayerIndexes; ++p)
    out += element("CURTAB_", p, std::to_string(currentTab[static_cast<std::size_t>(p)]));
  return out;
}

void SkinTabGroup::loadState(const std::string& text) {
  std::string lower = toLower(text);
  int end = 0;
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    const std::string order = getXmlValue(text, lower, "taborder_" + std::to_string(i), 0, end);
    if (!order.empty()) {
      const int value = toInt(order);
      // Checked here as well, so an order saved for a larger group is dropped without the log line
      // that setTabOrder would write.
      if (value >= 0 && value < static_cast<int>(tabs.size())) setTabOrder(static_cast<int>(i), value);
    }
    const std::string moveables = getXmlValue(text, lower, "moveables_" + std::to_string(i), 0, end);
    if (!moveables.empty()) tabs[i]->loadMoveables(moveables);
  }
  // Current tabs come last because selectTab activates them, and by then the orders and positions
  // are in place. An index beyond the tabs is refused and the player keeps the present one.
  for (int p = 0; p < kSkinPlayerIndexes; ++p) {
    const std::string current = getXmlValue(text, lower, "curtab_" + std::to_string(p), 0, end);
    if (!current.empty()) selectTab(p, toInt(current));
  }
}

void SkinTabGroup::scale(float factor) {
  for (const auto& t : tabs) t->scale(factor);
}

}  // namespace deckcore
