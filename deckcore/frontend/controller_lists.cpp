// The controller set-up's two lists: the input devices with their configuration and connection,
// and the controls of the description being edited, grouped by tab group and tab.
//
// Threads: the window thread.
#include "devices/hid_device.h"
#include "devices/hid_object.h"
#include "devices/hid_tab.h"
#include "frontend/application.h"
#include "frontend/turnova.h"
#include "skin/skin_list_box.h"

namespace deckcore {

namespace {

// The default source of fillControllerList, with the same signature as the inputDevice hook. An
// empty name means there is no device at this index, which ends the list.
bool layerInputDevice(int index, std::string& name, std::string& number) {
  const HIDDevice::InputDeviceEntry entry = HIDDevice::getInputDeviceName(index);
  name = entry.name;
  number = entry.identifier;
  return !name.empty();
}

// A description file's name without folder and extension.
std::string descriptionName(const std::string& file) {
  std::string name = file;
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const std::size_t dot = name.rfind('.');
  // Only the last extension goes, so "pads/My.Pad.xml" gives "My.Pad"; a dot in first place is
  // part of the name and stays.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace

// Returns the number of rows, 0 also when the skin has no such list. Devices are asked for by
// rising index until one is missing or nameless, so a gap in the numbering would hide the devices
// behind it.
int Turnova::fillControllerList() {
  SkinListBox* list = controllerList;
  if (!list) return 0;
  list->clear();
  int rows = 0;
  for (int n = 0;; ++n) {
    std::string name, number;
    const bool more = inputDevice ? inputDevice(n, name, number) : layerInputDevice(n, name, number);
    if (!more || name.empty()) break;
    std::string configName, connected = "Not Connected";
    ControllerConfig* config = nullptr;
    ControllerDevice* device = nullptr;
    // A device shows as connected only when a configuration was found for its name and number;
    // otherwise the second column stays empty.
    if (application && application->findControllerConfig(name, number, &config, &device) && config) {
      configName = descriptionName(config->descriptionFile);
      if (device && device->isConnected()) connected = "Connected";
    }
    list->addItem({name, configName, connected, number});
    ++rows;
  }
  return rows;
}

void Turnova::fillHidObjectList() {
  SkinListBox* list = hidObjectList;
  if (!list) return;
  // Cleared before the check for a description, so that no row keeps pointing at a control of a
  // description no longer edited.
  list->clear();
  HIDDevice* description = learningDevice;
  if (!description) return;
  const bool keyboard = description->kind == DeviceKind::Keyboard;
  SkinListItem* selected = nullptr;
  for (const auto& group : description->tabGroups) {
    // The indent falls with depth: 2 for a tab group, 1 for a tab, 0 for a control.
    list->addItem({"Tabs", "", "", "", ""})->indent = 2;
    for (const auto& tab : group->tabs) {
      list->addItem({tab->name.empty() ? std::string("Tab") : tab->name})->indent = 1;
      for (const auto* controls : {&tab->inputs, &tab->outputs})
        for (const auto& control : *controls) {
          std::string bytes;
          // Appends a pattern with a blank before it and leaves out empty ones, so a control
          // without patterns gets an empty first column.
          const auto add = [&](PatternKind kind) {
            const std::string text = control->formatBytes(control->patterns[0][kind]);
            if (!text.empty()) bytes += " " + text;
          };
          add(kPatternDown);
          if (!keyboard) add(kPatternUp);
          add(kPatternValue);
          // The word from the description is shown where there is one, else the bare number; the
          // value below follows the same rule.
          const std::string type = control->typeWord.empty() ? std::to_string(control->typeId) : control->typeWord;
          const std::string value =
              control->valueWord.empty() ? std::to_string(control->valueId) : control->valueWord;
          SkinListItem* row =
              list->addItem({bytes, type, value, control->valueSpecifier, std::to_string(control->playerNumber)});
          row->indent = 0;
          // The row holds a plain pointer and does not own the control, so the list must be filled
          // again before a removed control's row is used.
          row->userValue = reinterpret_cast<std::intptr_t>(control.get());
          if (control.get() == learningObject) selected = row;
        }
    }
  }
  // selectOnly takes an index, so the remembered row is looked up by its address once all rows are
  // in.
  if (selected) {
    const auto& rows = list->items;
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].get() == selected) list->selectOnly(static_cast<int>(i));
    list->ensureVisible(selected);
  }
}

}  // namespace deckcore
