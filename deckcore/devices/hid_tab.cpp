/*
 * Builds tabs of controls from a device description, tracks which tab each player is on, and
 * writes the tabs back as XML. A group's constructor reads its flags and creates the tabs, and
 * each tab creates its controls after asking the device for room. At run time setCurrentTab does
 * the work: it stores the index, makes the tab's outputs send again and runs its onload controls,
 * which may change tabs in turn. The device holds what all groups share, the word ids and the
 * nesting depth of such changes.
 */
#include "devices/hid_tab.h"

#include <algorithm>

#include "devices/hid_device.h"
#include "devices/hid_display.h"
#include "devices/hid_object.h"
#include "devices/skin_interface.h"
#include "utils/tag_reader.h"
#include "utils/text.h"

namespace deckcore {


HIDTab::HIDTab(SkinInterface* iface, std::string tabName) : interface(iface), name(std::move(tabName)) {}

HIDTab::HIDTab(const std::string& element, SkinInterface* iface, HIDDevice* device) : interface(iface) {
  std::string lower = toLower(element);
  int end = 0;
  name = getXmlValue(element, lower, "name", 0, end);
  forEachXmlElement(element, lower, "input_output", [&](std::string& text) {
    // One element becomes two objects, an input and an output with separate state, so it takes two
    // places in the device's control count.
    if (!device->admitControl() || !device->admitControl()) return false;
    inputs.push_back(std::make_unique<HIDObject>(device, text, interface, ControlKind::InputOutput));
    outputs.push_back(std::make_unique<HIDObject>(device, text, interface, ControlKind::InputOutput));
    return true;
  });
  forEachXmlElement(element, lower, "input", [&](std::string& text) {
    if (!device->admitControl()) return false;
    inputs.push_back(std::make_unique<HIDObject>(device, text, interface, ControlKind::Single));
    return true;
  });
  forEachXmlElement(element, lower, "output", [&](std::string& text) {
    if (!device->admitControl()) return false;
    outputs.push_back(std::make_unique<HIDObject>(device, text, interface, ControlKind::Single));
    return true;
  });
}

bool HIDTab::removeControl(HIDObject* control) {
  for (auto* list : {&inputs, &outputs}) {
    auto it = std::find_if(list->begin(), list->end(), [&](const auto& c) { return c.get() == control; });
    if (it != list->end()) {
      // The pointer is moved out before the slot is erased, since erasing a filled slot would
      // destroy the control. The list of raw pointers in setCurrentTab thus stays usable when an
      // action removes a control.
      removed.push_back(std::move(*it));
      list->erase(it);
      return true;
    }
  }
  return false;
}

std::string HIDTab::toXml() const {
  std::string x = "\t<tab>\n\t<name>" + name + "</name>\n";
  for (const auto& c : inputs) {
    const char* element = c->kind == ControlKind::InputOutput ? "input_output" : "input";
    x += std::string("\t\t<") + element + ">\n" + c->toXml() + "\t\t</" + element + ">\n";
  }
  // An input_output pair was already written from its input half. Writing the output half as well
  // would double the control when the text is loaded again.
  for (const auto& c : outputs)
    if (c->kind == ControlKind::Single) x += "\t\t<output>\n" + c->toXml() + "\t\t</output>\n";
  return x + "\t</tab>\n";
}

HIDTabGroup::HIDTabGroup(HIDDevice* dev, SkinInterface* iface) : device(dev), interface(iface) {}

HIDTabGroup::HIDTabGroup(HIDDevice* dev, const std::string& element, SkinInterface* iface)
    : device(dev), interface(iface) {
  std::string text = element;
  std::string lower = toLower(text);
  noSeparateDecks = toBool(getXmlValueOr(text, lower, "noseparatedecks", "no"));
  fastInputs = toBool(getXmlValueOr(text, lower, "fastinputs", "no"));
  forEachXmlElement(text, lower, "tab", [&](std::string& tabText) {
    // Checked before the tab is built, so the controls of a surplus tab do not use up the device's
    // control count.
    if (static_cast<int>(tabs.size()) >= kMaxTabsPerGroup) {
      device->logRefusal("tabs cut to " + std::to_string(kMaxTabsPerGroup) + " a group");
      return false;
    }
    tabs.push_back(std::make_unique<HIDTab>(tabText, interface, device));
    return true;
  });
}

// Returns null for a player outside the device's range, for a group without tabs and for an index
// that fits no tab, so callers have to check.
HIDTab* HIDTabGroup::getCurrentTab(int player) const {
  if (!HIDDevice::isDevicePlayer(player) || tabs.empty()) return nullptr;
  const int index = currentTab[player];
  return index >= 0 && index < static_cast<int>(tabs.size()) ? tabs[index].get() : nullptr;
}

int HIDTabGroup::getCurrentTabIndex(int player) const {
  return HIDDevice::isDevicePlayer(player) ? currentTab[player] : -1;
}

// An index out of range leaves the current tab as it is, but the rest still runs, which makes the
// call a refresh of that tab.
void HIDTabGroup::setCurrentTab(int player, int index) {
  if (!HIDDevice::isDevicePlayer(player)) return;
  if (index >= 0 && index < static_cast<int>(tabs.size())) currentTab[player] = index;
  HIDTab* tab = getCurrentTab(player);
  if (!tab) return;
  // The depth belongs to the device because an onload control can change a tab in another group.
  // Eight nested changes run; a ninth has stored its index by now but neither resets outputs nor
  // runs onload controls.
  if (device->tabChangeDepth >= 8) {
    device->logRefusal("tab changes by onload controls nested too deeply");
    return;
  }
  ++device->tabChangeDepth;
  const DeviceWordIds& ids = device->ids;
  for (const auto& c : tab->outputs) {
    // Forgets what was last sent, so the next update sends the output again even if its value is
    // the same.
    c->resetOutputMemory();
    if (c->typeId == ids.text && c->display && c->display->refreshOnTabChange) c->display->show("", 0, player);
  }
  // An onload control may change tabs itself; it works on a copy of the list.
  std::vector<HIDObject*> inputs;
  for (const auto& c : tab->inputs) inputs.push_back(c.get());
  // An action may switch this group to another tab; the loop still finishes the inputs of the tab
  // it started with.
  for (HIDObject* c : inputs) {
    if (c->typeId == ids.onLoad) {
      // A control bound to a fixed player acts for that player, whoever changed the tab.
      const int p = c->fixedPlayer ? c->playerNumber : player;
      if (c->valueId == ids.tabSelectTemporary) {
        device->selectTabTemporary(p, c->valueSpecifier, false, c->typeVariable);
        device->selectTabTemporary(p, c->valueSpecifier, true, c->typeVariable);
      } else {
        // A press followed by its release, so an action that is held while pressed does not stay
        // on.
        interface->executeActionByName(c->valueId, c->valueSpecifier, p, 0, 1);
        interface->executeActionByName(c->valueId, c->valueSpecifier, p, 1, 1);
      }
    }
    c->resetRelativeInput();
  }
  // Both early returns come before the increment, so the count is balanced.
  --device->tabChangeDepth;
}

HIDTab* HIDTabGroup::getPreviousTab(int player) const {
  if (!HIDDevice::isDevicePlayer(player)) return nullptr;
  const int index = previousTab[player];
  return index >= 0 && index < static_cast<int>(tabs.size()) ? tabs[index].get() : nullptr;
}

int HIDTabGroup::getPreviousTabIndex(int player) const {
  return HIDDevice::isDevicePlayer(player) ? previousTab[player] : -1;
}

void HIDTabGroup::setPreviousTabIndex(int index, int player) {
  // A negative index is stored as given, and getPreviousTab then returns null.
  if (HIDDevice::isDevicePlayer(player) && index < static_cast<int>(tabs.size())) previousTab[player] = index;
}

std::string HIDTabGroup::toXml() const {
  if (tabs.size() == 1 && tabs[0]->name.empty() && tabs[0]->inputs.empty() && tabs[0]->outputs.empty()) return "";
  std::string x = "<tabs>\n";
  // The flags are written only when set, because the constructor reads a missing one as no.
  if (noSeparateDecks) x += "\t<noseparatedecks>yes</noseparatedecks>\n";
  if (fastInputs) x += "\t<fastinputs>yes</fastinputs>\n";
  for (const auto& t : tabs) x += t->toXml();
  return x + "</tabs>\n";
}

}  // namespace deckcore
