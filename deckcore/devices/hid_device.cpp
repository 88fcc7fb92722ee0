/*
 * Turns an XML description into a device of tab groups, tabs and controls, then runs that device.
 * load builds everything in a fixed order, and save writes it back, copying from the old file the
 * parts kept there as text. handleInput offers each message to the controls of the current tabs
 * and collects those with pending work; update later finishes that work, ends timed tab selections
 * and refreshes outputs. Outputs come back through sendOutput, which sends MIDI at once but
 * gathers HID changes in outputReport until update writes it. Tab selection, input and update
 * share one lock.
 */
#include "devices/hid_device.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "deckcore/controller_io.h"
#include "devices/hid_display.h"
#include "devices/hid_tab.h"
#include "devices/midi_devices.h"
#include "devices/skin_interface.h"
#include "devices/skin_script.h"
#include "platform/system/file_replacement.h"
#include "skin/skin.h"
#include "utils/files.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {

namespace {

// An id of 0 means the owner does not know the word. Left at 0, deviceConnect would equal the
// valueId of any control that also has 0, and readControls would take that for the connect
// control.
int wordId(int id) { return id == 0 ? DeviceWordIds::kNoWordId : id; }

// A name as shown and written: control characters taken out.
std::string withoutControlCharacters(const std::string& text, bool& changed) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Without the cast, bytes of 128 and above would be negative where char is signed, and the
    // test below would drop every accented UTF-8 letter.
    const auto b = static_cast<unsigned char>(c);
    // The flag is only ever set, so one flag can gather the result of several calls, as load does
    // for the two endpoint names.
    if (b < 32 || b == 127) changed = true;
    else out += c;
  }
  return out;
}

// The inner text of an element as the writer puts it after its opening line: one leading line
// break dropped, so a file read back and saved again stays the same.
std::string innerText(const std::string& value) {
  // save writes a line break after the opening tag. If the one read back were kept, each round of
  // loading and saving would add another empty line.
  return !value.empty() && value[0] == '\n' ? value.substr(1) : value;
}

}  // namespace

// Ids up to timeElapsed come from the value words, those from text onwards from the object types.
// The two sets are numbered apart and may hold equal numbers, so an id must be compared only with
// its own kind.
void DeviceWordIds::resolve(SkinInterface& owner) {
  tabSelect = wordId(owner.getValueId("tabselect"));
  tabSelectTemporary = wordId(owner.getValueId("tabselecttemporary"));
  executeScript = wordId(owner.getValueId("executescript"));
  variable = wordId(owner.getValueId("variable"));
  deviceConnect = wordId(owner.getValueId("deviceconnect"));
  devicePlayerMap = wordId(owner.getValueId("deviceplayermap"));
  timeElapsed = wordId(owner.getValueId("TimeElapsed"));
  text = wordId(owner.getObjectTypeId("text"));
  button = wordId(owner.getObjectTypeId("button"));
  slider = wordId(owner.getObjectTypeId("slider"));
  sliderRelative = wordId(owner.getObjectTypeId("sliderrelative"));
  jogWheel = wordId(owner.getObjectTypeId("jogwheel"));
  knob = wordId(owner.getObjectTypeId("knob"));
  rotary = wordId(owner.getObjectTypeId("rotary"));
  onLoad = wordId(owner.getObjectTypeId("onload"));
  slider2 = wordId(owner.getObjectTypeId("slider2"));
  jogWheel2 = wordId(owner.getObjectTypeId("jogwheel2"));
  special = wordId(owner.getObjectTypeId("special"));
  rotary2 = wordId(owner.getObjectTypeId("rotary2"));
}

HIDCharacter::HIDCharacter(const std::string& element) {
  std::string text = element;
  std::string lower = toLower(text);
  int end = 0;
  name = getXmlValue(text, lower, "name", 0, end);
  shortcut = getXmlValue(text, lower, "shortcut", 0, end);
  forEachXmlElement(text, lower, "map", [&](std::string& map) {
    // Returning false ends the walk, so further map elements are ignored while the entries read so
    // far stay. The two vectors grow together and share their index.
    if (static_cast<int>(characters.size()) >= kMaxMappingEntries) return false;
    std::string mapLower = toLower(map);
    int e = 0;
    characters.push_back(getXmlValue(map, mapLower, "char", 0, e));
    values.push_back(toInt(getXmlValueOr(map, mapLower, "val", "0")));
    return true;
  });
  // A mapping called exactly ASCII and without entries becomes the identity table: each single
  // byte maps to its own number, so "A" gives 65.
  if (characters.empty() && name == "ASCII") {
    for (int i = 0; i < 256; ++i) {
      characters.emplace_back(1, static_cast<char>(i));
      values.push_back(i);
    }
  }
}

// Compares the whole text, and the first entry wins when a character is mapped twice. The result
// is -1 when nothing matches.
int HIDCharacter::lookup(std::string_view text) const {
  for (std::size_t i = 0; i < characters.size(); ++i)
    if (characters[i] == text) return values[i];
  return -1;
}

double HIDDevice::now() const { return owner->now(); }

void HIDDevice::logRefusal(const std::string& what) {
  // Each distinct message is logged once per load, so fifty tabs elements beyond the limit give
  // one line rather than fifty.
  if (std::find(refusalsLogged_.begin(), refusalsLogged_.end(), what) != refusalsLogged_.end()) return;
  refusalsLogged_.push_back(what);
  owner->log("Controller description " + descriptionPath + ": " + what);
}

bool HIDDevice::admitControl() {
  if (controlCount_ >= kMaxControls) {
    logRefusal("controls cut to " + intToString(kMaxControls));
    return false;
  }
  ++controlCount_;
  return true;
}

// load puts fast groups in front, so the first group need not be the default one. Skipping them
// finds the unnamed tab that load adds before any tabs element is read.
HIDTab* HIDDevice::defaultTab() {
  for (auto& group : tabGroups)
    if (!group->fastInputs && !group->tabs.empty()) return group->tabs.front().get();
  return nullptr;
}

void HIDDevice::load(const std::string& path) {
  descriptionPath = path;
  refusalsLogged_.clear();
  // Must come before any control is built or compared, since readControls recognises the connect
  // control by these ids.
  ids.resolve(*owner);
  std::string text;
  int64_t size = 0;
  // A refused file leaves text empty and loading goes on, which yields a device with just the
  // default tab instead of a failure. A file of exactly the limit is still read.
  if (getFileInfo(path, nullptr, nullptr, &size) && size > kMaxDescriptionBytes)
    logRefusal("refused: larger than " + intToString(static_cast<int>(kMaxDescriptionBytes)) + " bytes");
  else
    text = readFileToString(path);
  std::string lower = toLower(text);
  int end = 0;

  bool cut = false;
  name = withoutControlCharacters(getXmlValue(text, lower, "name", 0, end), cut);
  if (cut) logRefusal("control characters taken out of the name");
  // A word that matches none of the three leaves kind unchanged.
  const std::string kindWord = getXmlValue(text, lower, "type", 0, end);
  if (kindWord == "midi") kind = DeviceKind::Midi;
  else if (kindWord == "keyboard") kind = DeviceKind::Keyboard;
  else if (kindWord == "hid") kind = DeviceKind::Hid;
  if (kind == DeviceKind::Hid) valueRange = 256.0;
  std::string descriptor = getXmlValue(text, lower, "descriptor", 0, end);
  std::string descriptorLower = toLower(descriptor);
  cut = false;
  manufacturer = getXmlValue(descriptor, descriptorLower, "manufacturer", 0, end);
  model = getXmlValue(descriptor, descriptorLower, "model", 0, end);
  inputEndpointName = withoutControlCharacters(getXmlValue(descriptor, descriptorLower, "input_endpoint_name", 0, end), cut);
  outputEndpointName =
      withoutControlCharacters(getXmlValue(descriptor, descriptorLower, "output_endpoint_name", 0, end), cut);
  if (cut) logRefusal("control characters taken out of a name");
  midiOutputDelay = toInt(getXmlValueOr(descriptor, descriptorLower, "midioutdelay", "7"));
  // The accepted range is 0 to 1000; 1500, for example, is logged and replaced by 7, the same
  // value a missing element gives.
  if (midiOutputDelay < 0 || midiOutputDelay > 1000) {
    logRefusal("midioutdelay out of range refused");
    midiOutputDelay = 7;
  }
  inputDeviceName = inputEndpointName;

  // Controls outside any tabs element need a home, so this group with one unnamed tab exists even
  // for an empty description.
  auto defaultGroup = std::make_unique<HIDTabGroup>(this, owner);
  defaultGroup->tabs.push_back(std::make_unique<HIDTab>(owner, std::string()));
  tabGroups.push_back(std::move(defaultGroup));

  startupScript.reset();
  int scripts = 0;
  int displaysFrom = forEachXmlElement(text, lower, "script", [&](std::string& element) {
    // Counts every script element, including unnamed ones that are then ignored.
    if (++scripts > kMaxScripts) {
      logRefusal("scripts cut to " + intToString(kMaxScripts));
      return false;
    }
    const std::string scriptName = findXmlValue(element, "name", false);
    const std::string content = findXmlValue(element, "content", false);
    // The start-up script stays with the device and is resumed by update; other named scripts are
    // registered with the skin, if there is one. A second start-up script replaces the first.
    if (equalsNoCase(scriptName, "startup.djscript")) {
      startupScript = std::make_unique<SkinScript>(owner, scriptName);
      startupScript->setText(content);
    } else if (owner->skin && !scriptName.empty()) {
      owner->skin->getInlineScript(scriptName, content);
    }
    return true;
  });
  const int afterMappings = forEachXmlElement(text, lower, "character-mapping", [&](std::string& element) {
    if (static_cast<int>(characterMappings.size()) >= kMaxMappings) {
      logRefusal("character mappings cut to " + intToString(kMaxMappings));
      return false;
    }
    characterMappings.push_back(std::make_unique<HIDCharacter>(element));
    return true;
  });
  // The search for displays begins at the position the scripts gave, or at the one the mappings
  // gave if any were read. save follows the same rule, so it copies the displays that were loaded
  // here; change both together.
  if (!characterMappings.empty()) displaysFrom = afterMappings;
  forEachXmlElement(
      text, lower, "character-display",
      [&](std::string& element) {
        if (static_cast<int>(displays.size()) >= kMaxDisplays) {
          logRefusal("displays cut to " + intToString(kMaxDisplays));
          return false;
        }
        displays.push_back(std::make_unique<HIDDisplay>(this, element));
        return true;
      },
      displaysFrom);

  // Every tabs element, each taken out of the text once read; one pass keeps it linear.
  std::string rest;
  int from = 0;
  for (;;) {
    const int at = findString(lower, "<tabs>", from);
    int after = at;
    const std::string element = at < 0 ? std::string() : getXmlValue(text, lower, "tabs", at, after);
    // Stops when no tag is left, or when getXmlValue made no progress, which would otherwise
    // repeat this loop forever. The unread remainder then goes to rest.
    if (at < 0 || after == at) break;
    // Keeps just the text between tabs elements: A<tabs>...</tabs>B becomes AB. Otherwise
    // readControls would find the controls inside tabs again and add them to the default tab too.
    rest.append(text, static_cast<std::size_t>(from), static_cast<std::size_t>(at - from));
    // Advanced before the checks below, so a refused element is also taken out of the text and its
    // controls do not end up in the default tab.
    from = after;
    // The default group is already in the list, so the comparison is "greater than": it leaves
    // room for kMaxTabGroups groups from the description.
    if (static_cast<int>(tabGroups.size()) > kMaxTabGroups) {
      logRefusal("tab groups cut to " + intToString(kMaxTabGroups));
      continue;
    }
    auto group = std::make_unique<HIDTabGroup>(this, element, owner);
    if (group->tabs.empty()) {
      logRefusal("a tabs element without any tab refused");
      continue;
    }
    // Fast groups go to the front because handleInput stops at the first of their controls that
    // takes a message. Several of them end up in reverse file order.
    if (group->fastInputs) tabGroups.insert(tabGroups.begin(), std::move(group));
    else tabGroups.push_back(std::move(group));
  }
  rest.append(text, static_cast<std::size_t>(from), std::string::npos);
  text = std::move(rest);
  // Positions found in lower are used in text, so the two must always be remade together.
  lower = toLower(text);
  readControls(text, lower);
}

void HIDDevice::readControls(std::string& text, std::string& lower) {
  HIDTab* tab = defaultTab();
  if (!tab) return;
  forEachXmlElement(text, lower, "output", [&](std::string& element) {
    if (!admitControl()) return false;
    auto control = std::make_unique<HIDObject>(this, element, owner, ControlKind::Single);
    // The connect control is kept apart from the tabs. If the description has several, the last
    // one replaces the others.
    if (control->valueId == ids.deviceConnect) connectControl = std::move(control);
    else tab->outputs.push_back(std::move(control));
    return true;
  });
  forEachXmlElement(text, lower, "input_output", [&](std::string& element) {
    // One element makes two controls and so needs two places. With a single place left, the second
    // call refuses and neither half is added.
    if (!admitControl() || !admitControl()) return false;
    tab->inputs.push_back(std::make_unique<HIDObject>(this, element, owner, ControlKind::InputOutput));
    tab->outputs.push_back(std::make_unique<HIDObject>(this, element, owner, ControlKind::InputOutput));
    return true;
  });
  forEachXmlElement(text, lower, "input", [&](std::string& element) {
    if (!admitControl()) return false;
    tab->inputs.push_back(std::make_unique<HIDObject>(this, element, owner, ControlKind::Single));
    return true;
  });
}

// Name, type, tab groups and connect control are written from memory; descriptor, scripts,
// mappings and displays are copied from the file at descriptionPath. Changes made in memory to
// manufacturer, model or endpoint names are therefore not written. The old text is read in full
// before the replacement starts, so saving over the same path works.
bool HIDDevice::save(const std::string& path) {
  std::string old;
  int64_t size = 0;
  if (!descriptionPath.empty() && getFileInfo(descriptionPath, nullptr, nullptr, &size) &&
      size <= kMaxDescriptionBytes)
    old = readFileToString(descriptionPath);
  std::string lower = toLower(old);
  int end = 0;
  std::string out = "<DEVICE>\n\t<NAME>" + name + "</NAME>\n";
  if (kind == DeviceKind::Midi) out += "\t<TYPE>midi</TYPE>\n";
  else if (kind == DeviceKind::Keyboard) out += "\t<TYPE>keyboard</TYPE>\n";
  else if (kind == DeviceKind::Hid) out += "\t<TYPE>hid</TYPE>\n";
  out += "\t<DESCRIPTOR>\n" + innerText(getXmlValue(old, lower, "descriptor", 0, end)) + "</DESCRIPTOR>\n";
  auto copyElements = [&](std::string_view element, const char* upper, int start) {
    int mappings = 0;
    const int after = forEachXmlElement(
        old, lower, element,
        [&](std::string& value) {
          out += std::string("\t<") + upper + ">\n" + innerText(value) + "</" + upper + ">\n";
          ++mappings;
          return true;
        },
        start);
    // Returns -1 for "none copied", which lets the caller tell that apart from a real position.
    return mappings > 0 ? after : -1;
  };
  int displaysFrom = std::max(copyElements("script", "SCRIPT", 0), 0);
  const int afterMappings = copyElements("character-mapping", "CHARACTER-MAPPING", 0);
  if (afterMappings >= 0) displaysFrom = afterMappings;
  copyElements("character-display", "CHARACTER-DISPLAY", displaysFrom);
  for (const auto& group : tabGroups) out += group->toXml();
  // The connect control belongs to no tab; written inside one it would be lost as such.
  if (connectControl) out += "<output>\n" + connectControl->toXml() + "</output>\n";
  out += "\n</DEVICE>";

  tnv::platform::FileReplacement replacement(path);
  if (!replacement.ok() || !replacement.write(out.data(), out.size())) return false;
  struct stat info {};
  // An existing file passes its permissions and owner on to the replacement; the mask removes the
  // file type bits from st_mode. A new file gets 0644 and the current user and group.
  const bool existed = ::stat(path.c_str(), &info) == 0;
  if (!replacement.commit(existed ? info.st_mode & 07777 : 0644, existed ? info.st_uid : ::getuid(),
                          existed ? info.st_gid : ::getgid()))
    return false;
  // Changed only after the commit succeeded, because the next save copies its unchanged parts from
  // this path.
  descriptionPath = path;
  return true;
}

// Visits every tab of that name in all groups. A group with noSeparateDecks is visited once for
// each player slot, so its players switch together; other groups are visited for the given player
// alone. The result tells whether the name exists.
template <typename Each>
bool HIDDevice::forEachTabNamed(const std::string& tabName, int player, Each each) {
  bool found = false;
  for (auto& group : tabGroups)
    for (std::size_t i = 0; i < group->tabs.size(); ++i) {
      if (group->tabs[i]->name != tabName) continue;
      found = true;
      for (int p = 0; p < kDevicePlayers; ++p)
        if (group->noSeparateDecks || p == player) each(*group, static_cast<int>(i), p);
    }
  return found;
}

bool HIDDevice::selectTab(const std::string& tabName, int player) {
  std::lock_guard guard(lock);
  if (!isDevicePlayer(player)) return false;
  return forEachTabNamed(tabName, player, [](HIDTabGroup& group, int index, int p) {
    group.setCurrentTab(p, index);
    // A lasting selection forgets the tab to go back to, so a later temporary release cannot undo
    // it.
    group.setPreviousTabIndex(-1, p);
  });
}

// The sign of hold picks the behaviour: 0 keeps the tab until the release, a negative value
// toggles on each press, and a positive value returns after that time. update calls this while it
// already holds the lock, so the lock must allow the same thread to take it again.
bool HIDDevice::selectTabTemporary(int player, const std::string& tabName, bool release, double hold) {
  std::lock_guard guard(lock);
  // Toggled and timed selections are governed by the press alone, so their release is ignored.
  if (release && hold != 0) return false;
  if (!isDevicePlayer(player)) return false;
  const bool found = forEachTabNamed(tabName, player, [&](HIDTabGroup& group, int index, int p) {
    const bool current = group.getCurrentTabIndex(p) == index;
    auto switchTo = [&] {
      // Only the first of several nested selections stores the tab to return to. From tab 0,
      // selecting 2 and then 3 keeps 0 stored; releasing 2 does nothing because 3 is current, and
      // releasing 3 goes back to 0.
      if (group.getPreviousTabIndex(p) < 0) group.setPreviousTabIndex(group.getCurrentTabIndex(p), p);
      group.setCurrentTab(p, index);
    };
    auto goBack = [&] {
      const int previous = group.getPreviousTabIndex(p);
      if (previous < 0) return;
      group.setCurrentTab(p, previous);
      group.setPreviousTabIndex(-1, p);
    };
    if (release) {
      if (current) goBack();
    } else if (hold < 0) {
      if (current) goBack();
      else switchTo();
    } else if (!current) {
      switchTo();
    }
  });
  if (!release && hold > 0) {
    const double due = now() + hold;
    auto it = std::find_if(timedTabReturns.begin(), timedTabReturns.end(),
                           [&](const TimedTabReturn& r) { return r.player == player && r.tabName == tabName; });
    // Pressing again extends the running time instead of adding a second entry: a hold of 2
    // pressed at 10 and again at 11 ends at 13.
    if (it != timedTabReturns.end()) it->dueTime = due;
    else timedTabReturns.push_back({tabName, due, player});
  }
  return found;
}

bool HIDDevice::isTabSelected(const std::string& tabName, int player, bool previous) {
  for (auto& group : tabGroups) {
    HIDTab* tab = previous ? group->getPreviousTab(player) : group->getCurrentTab(player);
    if (tab && tab->name == tabName) return true;
  }
  return false;
}

HIDTab* HIDDevice::findTab(const std::string& tabName) {
  for (auto& group : tabGroups)
    for (auto& tab : group->tabs)
      if (tab->name == tabName) return tab.get();
  return nullptr;
}

bool HIDDevice::removeObject(HIDObject* control) {
  // pendingControls holds plain pointers, so the entry must go before the tab drops the control,
  // or update would call into a freed object.
  std::erase(pendingControls, control);
  for (auto& group : tabGroups)
    for (auto& tab : group->tabs)
      if (tab->removeControl(control)) return true;
  return false;
}

void HIDDevice::handleInput(const std::vector<int>& message, double time) {
  std::lock_guard guard(lock);
  const double start = now();
  ++inputSerial;
  for (auto& group : tabGroups) {
    for (int p = 0; p < kDevicePlayers; ++p) {
      // Looked up afresh for each group and player, so a tab switched by one control already
      // applies to the groups and players that follow in the same message.
      HIDTab* tab = group->getCurrentTab(p);
      if (!tab) continue;
      for (const auto& control : tab->inputs) {
        const bool took = control->handleInput(message, p, time);
        // Each control is listed once, however many messages leave it pending, so update checks it
        // once per pass.
        if (control->hasPending() &&
            std::find(pendingControls.begin(), pendingControls.end(), control.get()) == pendingControls.end())
          pendingControls.push_back(control.get());
        // In a fast group the first control that takes the message ends the whole search; in other
        // groups every control of the current tab sees it. The jump still passes through the
        // timing below.
        if (group->fastInputs && took) goto handled;
      }
    }
  }
handled:
  // A running average in which each message weighs 0.005. With an average of 0.001, a message that
  // took 0.003 moves it to 0.00101.
  inputHandlingTime = 0.995 * inputHandlingTime + 0.005 * (now() - start);
}

void HIDDevice::update() {
  std::lock_guard guard(lock);
  for (HIDObject* control : pendingControls) control->checkPending();
  std::erase_if(pendingControls, [](HIDObject* c) { return !c->hasPending(); });
  const double t = now();
  for (auto it = timedTabReturns.begin(); it != timedTabReturns.end(); ++it) {
    if (it->dueTime > t) continue;
    // Copied because the erase destroys the entry and invalidates the iterator, which is also why
    // the loop ends here. At most one return is handled per update; others that are due wait for
    // the next.
    const TimedTabReturn due = *it;
    timedTabReturns.erase(it);
    selectTabTemporary(due.player, due.tabName, true, 0);
    break;
  }
  if (connected && outputOpen) {
    for (auto& group : tabGroups)
      for (int j = 0; j < kDevicePlayers; ++j) {
        // The tab is chosen by the mapped player, while the control receives the unmapped index j.
        HIDTab* tab = group->getCurrentTab(mappedPlayer(j));
        if (!tab) continue;
        for (const auto& control : tab->outputs) control->updateOutput(j);
      }
  }
  // All changes gathered since the last update go out as one report.
  if (kind == DeviceKind::Hid && outputReportChanged && reportWriter) {
    writeReport(outputReport.data(), static_cast<int>(outputReport.size()));
    outputReportChanged = false;
  }
  // The start-up script is the device's own, not the skin's: a wait in it goes on from here.
  if (startupScript) startupScript->resumeDue(t);
}

// False means only that the output is closed. A pattern that is empty, unsuitable or out of range
// is ignored and still gives true.
bool HIDDevice::sendOutput(const BytePattern& pattern, int player) {
  if (!outputOpen) return false;
  if (pattern.empty()) return true;
  auto byteFor = [&](int number) {
    // A placeholder carries the high half of the byte and the player fills the low half: -249 for
    // player 1 gives 9 * 16 + 1 = 145, or 0x91.
    if (isPlayerPlaceholder(number)) return static_cast<std::uint8_t>((-(number + 240)) * 16 + (player & 0xF));
    return static_cast<std::uint8_t>(number & 0xFF);
  };
  if (kind == DeviceKind::Midi) {
    if (!midiOutHandle) return true;
    // Without a valid player, the mask in byteFor would turn the number into some other player's,
    // so nothing is sent.
    if (isPlayerPlaceholder(pattern[0]) && !isMapIndex(player)) return true;
    if (pattern.size() == 3) {
      // The first byte goes lowest: 0x90, 0x3C, 0x7F are packed as 0x7F3C90. Patterns of any other
      // length take the long message path.
      const std::uint32_t message = byteFor(pattern[0]) | static_cast<std::uint32_t>(byteFor(pattern[1])) << 8 |
                                    static_cast<std::uint32_t>(byteFor(pattern[2])) << 16;
      cmidiOut_sendMessage(midiOutHandle, message);
    } else {
      std::vector<std::uint8_t> bytes;
      bytes.reserve(pattern.size());
      for (int n : pattern) bytes.push_back(byteFor(n));
      cmidiOut_sendLongMessage(midiOutHandle, bytes);
    }
    return true;
  }
  // For HID the pattern holds byte position, bit, width in bits, an entry not used here, and the
  // values from index 4 on, hence at least five entries.
  if (kind != DeviceKind::Hid || pattern.size() < 5 || pattern[0] < 0) return true;
  // Positions count from the second byte of the report, so position 0 writes outputReport[1] and
  // the first byte is left alone.
  const std::size_t p = static_cast<std::size_t>(pattern[0]) + 1;
  if (p >= outputReport.size()) return true;
  const int bit = pattern[1], width = pattern[2];
  if (width == 8 && bit == 0) {
    outputReport[p] = static_cast<std::uint8_t>(pattern[4] & 0xFF);
  } else if (width == 1) {
    if (bit >= 0 && bit < 8) {
      // Only 0 and 1 change the bit, and its neighbours are kept: for bit 3, 0 masks with 0xF7 and
      // 1 sets 0x08.
      if (pattern[4] == 0) outputReport[p] &= static_cast<std::uint8_t>(~(1u << bit));
      if (pattern[4] == 1) outputReport[p] |= static_cast<std::uint8_t>(1u << bit);
    }
  } else if (width >= 0 && width % 8 == 0) {
    // A width of 16 writes two bytes, from pattern[4] and pattern[5]. The copy ends early where
    // either the pattern or the report runs out.
    for (std::size_t k = 0; k < static_cast<std::size_t>(width / 8) && 4 + k < pattern.size() &&
                            p + k < outputReport.size();
         ++k)
      outputReport[p + k] = static_cast<std::uint8_t>(pattern[4 + k] & 0xFF);
  } else {
    return true;
  }
  outputReportChanged = true;
  return true;
}

bool HIDDevice::writeReport(const std::uint8_t* buffer, int length) {
  // Also guards calls that bring their own buffer, since update checks just some of these
  // conditions itself.
  if (kind != DeviceKind::Hid || !outputOpen || !reportWriter || !buffer || length <= 0) return false;
  return reportWriter(buffer, length);
}

}  // namespace deckcore
