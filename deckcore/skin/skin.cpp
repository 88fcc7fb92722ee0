/*
 * Keeps what the parts of a skin share and hands it out by name: windows, scripts, triggers,
 * variables and colours. Scripts are made on first request and found by name afterwards; those
 * named as files must first resolve to a place inside the skin or settings folder. runTimedScripts
 * then drives their waits and the triggers. Variables and window states are written as tag text
 * and read back through getXmlValue, which also takes colour definitions apart. Windows can come
 * from load jobs in any order, so a load order number fixes their place in the list.
 */
#include "skin/skin.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "devices/skin_interface.h"
#include "devices/skin_script.h"
#include "devices/skin_script_trigger.h"
#include "skin/skin_load_jobs.h"
#include "skin/xml_escape.h"
#include "utils/files.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/system_facts.h"
#include "utils/tag_reader.h"
#include "utils/text.h"

namespace deckcore {
namespace {

namespace fs = std::filesystem;

// The canonical form of a path, empty when it cannot be made.
fs::path canonicalOf(const std::string& path) {
  std::error_code error;
  // The weak form accepts parts that do not exist, so a missing file gets through here and is
  // dropped by the is_regular_file test in resolveScriptFile.
  fs::path p = fs::weakly_canonical(fs::path(path), error);
  return error ? fs::path() : p;
}

// Expects a file already in canonical form, with links and ".." resolved; otherwise the comparison
// proves nothing. An empty or relative folder contains no file.
bool inside(const fs::path& file, const std::string& folder) {
  if (folder.empty() || folder.front() != '/') return false;
  const fs::path root = canonicalOf(folder);
  if (root.empty()) return false;
  // Compares whole path parts, not characters: "/a/skin2/x" shares the text "/a/skin" but differs
  // at the part "skin2", so it is outside "/a/skin".
  const auto [rootEnd, fileAt] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  return rootEnd == root.end();
}

}  // namespace

Skin::Skin(SkinInterface* o) : owner(o) {
  if (owner) owner->skin = this;
  setSkinLoadThreadLimit(getProcessorCount());
}

Skin::~Skin() {
  clear();
  // Needed besides clear(), which returns early when nothing was loaded although addWindow may
  // have filled the list. Members are destroyed in reverse order of declaration, which would take
  // the fonts and pictures before the windows.
  windows.clear();  // before the fonts and pictures their objects refer to
  // Another skin may have been made for the same interface since; its registration must stay.
  if (owner && owner->skin == this) owner->skin = nullptr;
}

void Skin::clear() {
  // Scripts, triggers, variables and genre colours are not touched by what follows and outlive a
  // clear.
  if (!loaded) return;
  // Windows first: their objects refer to the pictures and fonts.
  windows.clear();
  activeWindow = nullptr;
  background = nullptr;
  cachedPictures.clear();
  colors.clear();
  songColors.clear();
  fonts.clear();
  elements.clear();
  loaded = false;
}

SkinWindow* Skin::getWindow(const std::string& windowName) const {
  for (const auto& w : windows)
    if (w->name == windowName) return w.get();
  return nullptr;
}

SkinWindow* Skin::addWindow(std::unique_ptr<SkinWindow> window) {
  window->skin = this;
  {
    std::lock_guard<std::mutex> hold(skinLoadLock());
    // The counter only rises, so this number is above all handed out before, and appending the
    // window at the end keeps the list sorted even while earlier builds are unfinished.
    window->loadOrder = reserveWindowPlace();
  }
  windows.push_back(std::move(window));
  return windows.back().get();
}

void Skin::placeWindow(std::unique_ptr<SkinWindow> window) {
  window->skin = this;
  // Jobs may finish in any order. With place 2 already in the list, a window with place 1 goes
  // before it, and one with place 0 arriving last goes to the front.
  const auto at = std::upper_bound(windows.begin(), windows.end(), window->loadOrder,
                                   [](long order, const auto& w) { return order < w->loadOrder; });
  windows.insert(at, std::move(window));
}

SkinScript* Skin::addScript(std::unique_ptr<SkinScript> script) {
  scripts.push_back(std::move(script));
  return scripts.back().get();
}

// Script names come from skins, descriptions and menus: a name may reach files of the skin and
// settings folders only, never a path elsewhere on the disk.
std::string Skin::resolveScriptFile(const std::string& scriptName) const {
  if (scriptName.empty()) return std::string();
  std::vector<std::string> candidates;
  if (scriptName.front() == '/') {
    candidates.push_back(scriptName);
  } else {
    // The skin folder comes before the settings folder, and within each the exact name before the
    // one found without regard to case. Names with a "/" are tried only as written.
    for (const std::string* base : {&folder, &settingsFolder}) {
      if (base->empty()) continue;
      candidates.push_back(joinPath(*base, scriptName));
      if (scriptName.find('/') == std::string::npos) {
        const std::string noCase = findFileNoCase(*base, scriptName);
        if (!noCase.empty()) candidates.push_back(noCase);
      }
    }
  }
  for (const std::string& candidate : candidates) {
    const fs::path file = canonicalOf(candidate);
    std::error_code error;
    if (file.empty() || !fs::is_regular_file(file, error)) continue;
    if (inside(file, folder) || inside(file, settingsFolder)) return candidate;
  }
  return std::string();
}

SkinScript* Skin::getScript(const std::string& scriptName) {
  for (const auto& s : scripts)
    if (s->name == scriptName) return s.get();
  if (hasPrefix(scriptName, "script:")) return addScript(std::make_unique<SkinScript>(owner, scriptName));
  // An empty result covers missing files as well as places outside the two folders. Only absolute
  // names and names with ".." are logged below; the rest give none without a word.
  const std::string file = resolveScriptFile(scriptName);
  if (!file.empty()) return addScript(SkinScript::fromFile(scriptName, owner, file));
  if (owner && !scriptName.empty() && (scriptName.front() == '/' || scriptName.find("..") != std::string::npos))
    owner->logOnce("Script name refused (outside the skin and settings folders): " + scriptName);
  return nullptr;
}

// When the name is already known the given text is ignored, so changed text needs a new name.
SkinScript* Skin::getInlineScript(const std::string& scriptName, const std::string& text) {
  for (const auto& s : scripts)
    if (s->name == scriptName) return s.get();
  auto script = std::make_unique<SkinScript>(owner, std::string());
  script->name = scriptName;
  script->setText(text);
  return addScript(std::move(script));
}

void Skin::cancelScriptRun(const std::string& scriptName, int player) {
  if (player < 0 || player > 3) {
    if (owner) owner->logOnce("Script stop refused (player out of range): " + scriptName);
    return;
  }
  for (const auto& s : scripts) {
    if (s->name != scriptName) continue;
    ScriptSlot& slot = s->slots[static_cast<std::size_t>(player)];
    // A positive resumeLine marks a run parked in a wait, whose count is taken off here. Without a
    // wait, a slot with no run is skipped so that it is not left with a stop request.
    if (slot.resumeLine > 0)
      --slot.runCount;
    else if (slot.runCount < 1)
      continue;
    slot.resumeLine = 0;
    slot.wakeTime = 0;
    slot.stopRequest = true;
  }
}

void Skin::runTimedScripts() {
  const double now = owner->now();
  // Runs may add scripts and triggers, so both lists are walked by index.
  for (std::size_t k = 0; k < scripts.size(); ++k) scripts[k]->resumeDue(now);
  // A trigger's script may remove triggers (itself included): those are only marked while the
  // list is polled, and deleted afterwards.
  pollingTriggers_ = true;
  for (std::size_t k = 0; k < triggers.size(); ++k)
    if (triggers[k]->remainingCount > 0) triggers[k]->poll();
  pollingTriggers_ = false;
  // Takes out every trigger whose count is at zero or below, whether or not removeTriggers marked
  // it.
  std::erase_if(triggers, [](const auto& t) { return t->remainingCount <= 0; });
}

std::string Skin::getVariable(const std::string& variableName) {
  // Tries the entry found last before searching. The bounds test matters because the index starts
  // at 0 while the list may still be empty.
  if (lastVariable_ < variables.size() && equalsNoCase(variables[lastVariable_].name, variableName))
    return variables[lastVariable_].value;
  for (std::size_t k = 0; k < variables.size(); ++k)
    if (equalsNoCase(variables[k].name, variableName)) {
      lastVariable_ = k;
      return variables[k].value;
    }
  return std::string();
}

// Reading ignores case, writing matches the exact name: "Volume" and "volume" are two
// variables, and reading either finds the first.
void Skin::setVariable(const std::string& variableName, const std::string& value) {
  for (SkinVariable& v : variables)
    if (v.name == variableName) {
      v.value = value;
      return;
    }
  variables.push_back({variableName, value, false});
}

// An existing variable gains the mark but keeps its value, so one restored by loadVariables
// beforehand wins over the value passed here.
void Skin::keepVariable(const std::string& variableName, const std::string& value) {
  for (SkinVariable& v : variables)
    if (v.name == variableName) {
      v.kept = true;
      return;
    }
  variables.push_back({variableName, value, true});
}

std::string Skin::saveVariables() const {
  std::string out;
  for (const SkinVariable& v : variables)
    if (v.kept)
      out += "<VARIABLE><NAME>" + xmlEscape(v.name) + "</NAME><VALUE>" + xmlEscape(v.value) + "</VALUE></VARIABLE>";
  return out;
}

void Skin::loadVariables(const std::string& text) {
  std::string lower = toLower(text);
  int end = 0;
  for (int at = 0;; at = end) {
    const std::string element = getXmlValue(text, lower, "variable", at, end);
    if (end == at) return;  // no further element
    std::string elementLower = toLower(element);
    int ignored = 0;
    setVariable(xmlUnescape(getXmlValue(element, elementLower, "name", 0, ignored)),
                xmlUnescape(getXmlValue(element, elementLower, "value", 0, ignored)));
  }
}

std::string Skin::saveState() const {
  std::string out = "<SKINNAME>" + xmlEscape(name) + "</SKINNAME>";
  for (const auto& w : windows) out += "<" + w->name + "TABORDER>" + w->saveState() + "</" + w->name + "TABORDER>";
  return out;
}

void Skin::loadState(const std::string& text) {
  std::string lower = toLower(text);
  int end = 0;
  if (xmlUnescape(getXmlValue(text, lower, "skinname", 0, end)) != name) return;
  // Each search starts again at 0, so the windows need not be in the order in which they were
  // saved. The tag is lower-cased to match the lower-case copy of the text.
  for (const auto& w : windows) w->loadState(getXmlValue(text, lower, toLower(w->name) + "taborder", 0, end));
}

void Skin::addTrigger(std::unique_ptr<SkinScriptTrigger> trigger) { triggers.push_back(std::move(trigger)); }

void Skin::removeTriggers(const std::string& triggerName) {
  // Erasing during the poll could destroy the very trigger whose poll() is still running.
  if (pollingTriggers_) {
    for (const auto& t : triggers)
      if (equalsNoCase(t->name, triggerName)) t->remainingCount = 0;
    return;
  }
  std::erase_if(triggers, [&](const auto& t) { return equalsNoCase(t->name, triggerName); });
}

unsigned Skin::parseColor(const std::string& definition) const {
  std::string lower = toLower(definition);
  int end = 0;
  const std::string r = getXmlValue(definition, lower, "r", 0, end);
  if (!r.empty()) {
    // Values above 254 become 255 and lower ones keep their low byte, so -1 also gives 255. Red
    // 255, green 128 and blue 0 add up to 255 + 32768 = 33023, or 0x0080FF.
    const auto channel = [](int v) { return v > 254 ? 255u : static_cast<unsigned>(v) & 0xFFu; };
    return channel(toInt(r)) + 256 * channel(toInt(getXmlValue(definition, lower, "g", 0, end))) +
           65536 * channel(toInt(getXmlValue(definition, lower, "b", 0, end)));
  }
  std::string colorName = getXmlValue(definition, lower, "name", 0, end);
  if (colorName.empty()) colorName = trim(definition);
  colorName = toLower(colorName);
  // Skin colours are searched before the "#" form, so a colour whose name begins with "#" takes
  // precedence.
  for (const SkinColor& c : colors)
    if (toLower(c.name) == colorName) return c.color;
  if (hasPrefix(definition, "#")) {
    unsigned value = 0;
    // The digits are taken as they stand, with blue first: "#ff8000" is blue 255, green 128, red
    // 0. Text that matches nothing gives 0, the same as black.
    if (std::sscanf(definition.c_str() + 1, "%x", &value) == 1) return value;
  }
  return 0;
}

}  // namespace deckcore
