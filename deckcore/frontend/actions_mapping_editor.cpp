// The controller mapping editor's `hidlearn` presses: the edited control's type, value, value
// specifier, player and tab chosen from popup lists over the vocabulary files, moves between
// tabs, adding and deleting controls, and saving the edited description under a new name (every
// controller entry that used the old file then names the new one).
//
// The edited device and control are the ones controller learning uses (Turnova::learningDevice
// and Turnova::learningObject), chosen in the controller lists.
//
// Threads: the window thread only; controllers are polled on it too, so the description is never
// read while it changes here.
#include <filesystem>

#include "devices/hid_device.h"
#include "devices/hid_object.h"
#include "devices/hid_tab.h"
#include "devices/skin_vocabulary.h"
#include "frontend/application.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "skin/skin_object.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {

namespace {

using Row = TurnovaSkinInterface::PopupRow;
namespace fs = std::filesystem;

// On a match the text after the prefix goes into rest, which may be empty; without a match rest
// keeps its old content.
bool startsWith(const std::string& text, const char* prefix, std::string& rest) {
  const std::size_t n = std::char_traits<char>::length(prefix);
  if (text.compare(0, n, prefix) != 0) return false;
  rest = text.substr(n);
  return true;
}

// Gives the numbering the player popup uses: -1 for the active deck, otherwise the stored number,
// counted from 0.
int objectPlayer(const HIDObject& o) {
  return o.playerMode == ControlPlayerMode::ActiveDeck ? -1 : o.playerNumber;
}

// The reverse of objectPlayer. Any negative number means the active deck and leaves the stored
// player number untouched.
void setObjectPlayer(HIDObject& o, int player) {
  o.fixedPlayer = true;
  if (player < 0) {
    o.playerMode = ControlPlayerMode::ActiveDeck;
  } else {
    o.playerMode = ControlPlayerMode::Number;
    o.playerNumber = player;
  }
}

// Compares addresses, not contents, so two controls with equal settings are still told apart.
bool tabHolds(const HIDTab& tab, const HIDObject* object) {
  for (const auto& c : tab.inputs)
    if (c.get() == object) return true;
  for (const auto& c : tab.outputs)
    if (c.get() == object) return true;
  return false;
}

// Takes the control out of the tab's lists (its first place), or none.
std::unique_ptr<HIDObject> takeFromTab(HIDTab& tab, const HIDObject* object) {
  for (auto* list : {&tab.inputs, &tab.outputs})
    for (auto it = list->begin(); it != list->end(); ++it)
      if (it->get() == object) {
        // Ownership is moved out before the erase, which would otherwise destroy the control. The
        // erase also invalidates the iterator, hence the immediate return.
        std::unique_ptr<HIDObject> taken = std::move(*it);
        list->erase(it);
        return taken;
      }
  return nullptr;
}

std::string fileNameOf(const std::string& path) { return fs::path(path).filename().string(); }

// Writes the description into the data folder under the given name, then points the controller
// entries at the new file. If the write fails, the entries keep the old one.
void saveMapping(TurnovaSkinInterface& surface, HIDDevice& device, const std::string& name) {
  Turnova& app = *surface.owner;
  // The name becomes a file name directly inside the devices folder, so a slash or a dot name is
  // refused.
  if (!app.application || name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    surface.logOnce("Controller mapping not saved (not a plain name): " + name);
    return;
  }
  const std::string folder = app.application->dataFolder + "/devices";
  std::error_code ec;
  fs::create_directories(folder, ec);
  const std::string newPath = folder + "/" + name + ".xml";
  // Read before saving, so the comparison below uses the file the mapping was loaded from.
  const std::string oldFile = fileNameOf(device.descriptionPath);
  surface.loadVocabulary(app.applicationFolder + "/settings");
  if (!device.save(newPath)) {
    surface.logOnce("Controller mapping could not be written: " + newPath);
    return;
  }
  const std::string newFile = fileNameOf(newPath);
  // Saving keys.xml as "mine" turns every entry naming keys.xml, in whatever case, into mine.xml.
  // An empty old name is skipped, since it would match all entries that have no description file.
  for (ControllerConfig& entry : app.application->settings.controllers)
    if (!oldFile.empty() && toLower(entry.descriptionFile) == toLower(oldFile)) entry.descriptionFile = newFile;
  app.fillControllerList();
}

}  // namespace

// A bare word such as "type" opens a popup whose rows carry the follow-up step, for example
// "type:" and a name, and that step applies the choice. Steps on a control come first, then those
// that need only the device. A step that matches nothing, or lacks its control or device, does
// nothing.
void runMappingEditorStep(TurnovaSkinInterface& surface, const std::string& step, SkinObject* object, float x, float y,
                          int player) {
  Turnova& app = *surface.owner;
  HIDObject* edited = app.learningObject;
  HIDDevice* device = app.learningDevice;
  std::vector<Row> rows;
  // Holds rows by reference, so it must be called after the rows have been filled.
  const auto open = [&] { surface.openPopupList(object, x, y, player, "HidLearn", rows); };
  std::string rest;

  if (edited) {
    // The colon is part of the prefix, which keeps "value:" from also catching "valuespecifier:"
    // steps.
    if (startsWith(step, "type:", rest)) {
      edited->typeId = surface.getObjectTypeId(rest);
      return;
    }
    if (step == "type") {
      // Only types with "midi" among their keywords are offered; the third field of a row marks
      // the current choice.
      for (const VocabularyEntry& e : surface.typeList)
        if (e.keywords.find("midi") != std::string::npos)
          rows.push_back({e.word, "type:" + e.word, surface.getObjectTypeId(e.word) == edited->typeId});
      open();
      return;
    }
    if (startsWith(step, "value:", rest)) {
      edited->valueId = surface.getValueId(rest);
      return;
    }
    if (step == "value") {
      // Narrows the values to those that list the control's current type as a whole word, so the
      // offer changes with the type.
      const std::string type = " " + toLower(surface.lookupTypeName(edited->typeId)) + " ";
      for (const VocabularyEntry& e : surface.valueList)
        if (e.keywords.find(type) != std::string::npos)
          rows.push_back({e.word, "value:" + e.word, surface.getValueId(e.word) == edited->valueId});
      open();
      return;
    }
    if (startsWith(step, "valuespecifier:", rest)) {
      edited->valueSpecifier = rest;
      return;
    }
    if (step == "valuespecifier") {
      const std::string value = " " + toLower(surface.lookupValueName(edited->valueId)) + " ";
      for (const VocabularyEntry& e : surface.specifierList)
        if (e.keywords.find(value) != std::string::npos)
          rows.push_back({e.word, "valuespecifier:" + e.word, e.word == edited->valueSpecifier});
      // For the two tab selecting values the specifier is a tab name, so the device's own named
      // tabs are added to the vocabulary's rows.
      if ((edited->valueId == kValueTabSelect || edited->valueId == kValueTabSelectTemporary) && device)
        for (const auto& group : device->tabGroups)
          for (const auto& tab : group->tabs)
            if (!tab->name.empty())
              rows.push_back({tab->name, "valuespecifier:" + tab->name, tab->name == edited->valueSpecifier});
      open();
      return;
    }
    if (step == "player") {
      // Labels count from 1 and steps from 0: the row "2" carries "player:1", and "Active" carries
      // "player:-1".
      for (int k = -1; k <= 3; ++k)
        rows.push_back({k < 0 ? "Active" : intToString(k + 1), "player:" + intToString(k), k == objectPlayer(*edited)});
      open();
      return;
    }
    if (startsWith(step, "player:", rest)) {
      setObjectPlayer(*edited, toInt(rest));
      return;
    }
    if (device && step == "tab") {
      for (const auto& group : device->tabGroups) {
        // A separator row without a step goes ahead of each group.
        rows.push_back({"---", "", false, true});
        for (const auto& tab : group->tabs)
          rows.push_back({tab->name, "tab:" + tab->name, tabHolds(*tab, edited)});
      }
      open();
      return;
    }
    if (device && startsWith(step, "tab:", rest)) {
      HIDTab* source = nullptr;
      HIDTab* target = nullptr;
      // The search runs through all groups without stopping, so if several tabs share the name,
      // ignoring case, the last one is the target.
      for (const auto& group : device->tabGroups)
        for (const auto& tab : group->tabs) {
          if (tabHolds(*tab, edited)) source = tab.get();
          if (equalsNoCase(tab->name, rest)) target = tab.get();
        }
      if (source && target && source != target) {
        // Must be found out before the move, because afterwards the source no longer holds the
        // control. It keeps outputs among outputs and inputs among inputs.
        const bool output = [&] {
          for (const auto& c : source->outputs)
            if (c.get() == edited) return true;
          return false;
        }();
        // Only ownership changes hands; the control stays at its address, so learningObject
        // remains valid.
        std::unique_ptr<HIDObject> moved = takeFromTab(*source, edited);
        (output ? target->outputs : target->inputs).push_back(std::move(moved));
      }
      app.fillHidObjectList();
      return;
    }
  }
  if (device) {
    if (startsWith(step, "save:", rest)) {
      saveMapping(surface, *device, rest);
      return;
    }
    if (step == "save") {
      std::string name = fileNameOf(device->descriptionPath);
      // Cuts the four characters of ".xml", so "keys.xml" is suggested as "keys". Names shorter
      // than five characters stay whole, as cutting them would leave nothing.
      if (name.size() >= 5) name = name.substr(0, name.size() - 4);
      surface.showInputBox(fe::kHidlearn, "save:%value%", player, "Enter name of mapping to save", name);
      return;
    }
    if (step == "addnew") {
      // The new control goes into the first tab of the first group. On a keyboard with no control
      // being edited, "kb_default" is preferred if it exists.
      HIDTab* target = nullptr;
      if (!device->tabGroups.empty() && !device->tabGroups[0]->tabs.empty())
        target = device->tabGroups[0]->tabs[0].get();
      const bool keyboard = device->kind == DeviceKind::Keyboard;
      if (!edited && keyboard)
        for (const auto& group : device->tabGroups)
          for (const auto& tab : group->tabs)
            if (tab->name == "kb_default") target = tab.get();
      if (!target) return;
      std::string empty;
      auto made = std::make_unique<HIDObject>(device, empty, device->owner, ControlKind::Single);
      // A keyboard control starts as a button with the keyboard value; on other devices the
      // constructor's defaults stay.
      if (keyboard) {
        made->typeId = kTypeButton;
        made->valueId = fe::kKeyboard;
      }
      // The address is taken before the next line gives ownership to the tab and leaves made
      // empty.
      app.learningObject = made.get();
      target->inputs.push_back(std::move(made));
      app.fillHidObjectList();
      return;
    }
  }
  // Works without a device too, in which case the control is only dropped from editing.
  if (edited && step == "delete") {
    // The tab keeps the control alive until it goes, so nothing still pointing at it dangles.
    if (device)
      for (const auto& group : device->tabGroups)
        for (const auto& tab : group->tabs)
          if (tabHolds(*tab, edited)) tab->removeControl(edited);
    // Cleared so that later steps do not go on editing a control that has been removed from its
    // tabs.
    app.learningObject = nullptr;
    app.fillHidObjectList();
  }
}

}  // namespace deckcore
