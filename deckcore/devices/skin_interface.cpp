/*
 * Gives a skin's windows their common base: it publishes one current interface, turns words into
 * ids and back, and runs actions by name. The word lists and the dictionary are read from disk
 * once, on first use, and then kept. Until loadVocabulary has succeeded, the name lookups answer
 * with plain numbers. Text from an input box goes through applyInputBoxResult and insertDialogText
 * to executeActionByName, which ends in executeAction.
 */
#include "devices/skin_interface.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>

#include "skin/skin.h"
#include "skin/skin_object.h"
#include "utils/files.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {
namespace {

// Holds the interface constructed last; a new one simply replaces it.
std::atomic<SkinInterface*> current{nullptr};

// "/a/b" gives "/a", "/b" gives "/", and a name without a slash gives an empty string.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return slash == 0 ? "/" : std::string();
  return path.substr(0, slash);
}

}  // namespace

// dladdr names the file that contains this very function, so code in a shared library gets the
// library's folder, not the program's.
std::string getApplicationFolder() {
  Dl_info info{};
  std::string path;
  if (dladdr(reinterpret_cast<void*>(&getApplicationFolder), &info) && info.dli_fname) path = info.dli_fname;
  // The program itself may be named as it was started, relative to a directory left long ago.
  if (path.empty() || path.front() != '/') {
    char buffer[PATH_MAX];
    // readlink adds no end mark, so the string is built from the returned length. If it fails, the
    // result is an empty folder.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    path = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }
  return folderOf(path);
}

SkinInterface* currentSkinInterface() { return current.load(std::memory_order_acquire); }

SkinInterface::SkinInterface(SurfaceSystem* system)
    : system_(system ? system : &machineSurfaceSystem()) {
  applicationFolder = getApplicationFolder();
  startTime = system_->now();
  // Stored last with release, so a thread that loads the pointer with acquire sees the folder and
  // start time already set.
  current.store(this, std::memory_order_release);
}

// The current interface stays as it is: the host keeps it alive while its windows can call it.
SkinInterface::~SkinInterface() = default;

int SkinInterface::getObjectTypeId(const std::string& word) { return skinObjectTypeIdOf(word); }
int SkinInterface::getValueId(const std::string& word) { return skinValueIdOf(word); }
int SkinInterface::getValueSpecifierId(const std::string& word) { return skinValueSpecifierIdOf(word); }

void SkinInterface::loadVocabulary(const std::string& folder) {
  if (vocabularyLoaded) return;
  // A refusal leaves vocabularyLoaded false, so a later call with an absolute path can still load
  // the lists.
  if (folder.empty() || folder.front() != '/') {
    logOnce("Vocabulary folder refused (not an absolute path): " + folder);
    return;
  }
  const auto read = [&](const char* name, std::vector<VocabularyEntry>& list, auto idOf) {
    for (VocabularyEntry& e : parseVocabularyList(readFileToString(joinPath(folder, name)))) {
      e.id = idOf(e.word);
      list.push_back(std::move(e));
    }
  };
  read("objectvalues.lst", valueList, [this](const std::string& w) { return getValueId(w); });
  read("objecttypes.lst", typeList, [this](const std::string& w) { return getObjectTypeId(w); });
  // Specifiers have no ids, hence -1 for each.
  read("objectspecifiers.lst", specifierList, [](const std::string&) { return -1; });
  // Window names come from the skin present at this moment; the flag below keeps later skins from
  // adding theirs.
  if (skin)
    for (const auto& window : skin->windows)
      if (!window->name.empty()) specifierList.push_back({window->name, -1, " showwindow ", ""});
  vocabularyLoaded = true;
}

std::string SkinInterface::lookupTypeName(int typeId) const {
  for (const VocabularyEntry& e : typeList)
    if (e.id == typeId) return e.word;
  return intToString(typeId);
}

std::string SkinInterface::lookupValueName(int valueId) const {
  for (const VocabularyEntry& e : valueList)
    if (e.id == valueId) return e.word;
  return intToString(valueId);
}

// Returns true only when the text equals an alias, and then sets both value and specifier.
bool SkinInterface::translateObjectText(const std::string& text, SkinObject* object) {
  if (text.empty() || !object) return false;
  if (!dictionaryLoaded) {
    if (!applicationFolder.empty())
      dictionary = parseDictionary(readFileToString(joinPath(joinPath(applicationFolder, "support"), "dict.lst")));
    // Set even when the file gave nothing, so it is not read again for each text.
    dictionaryLoaded = true;
  }
  for (const DictionaryEntry& e : dictionary) {
    if (text == e.alias) {
      object->valueId = getValueId(e.valueWord);
      object->valueSpecifier = e.specifier;
      return true;
    }
    // A prefix match sets just the specifier and the search goes on: with alias "load" and a
    // specifier starting with "%", "load 3" stores "3". The result stays false unless a later
    // alias equals the text.
    if (hasPrefix(text, e.alias) && hasPrefix(e.specifier, "%")) {
      const std::vector<std::string> pieces = split(text, " ");
      if (pieces.size() == 2) object->valueSpecifier = pieces[1];
    }
  }
  return false;
}

void SkinInterface::logOnce(const std::string& text) {
  if (std::find(loggedOnce_.begin(), loggedOnce_.end(), text) != loggedOnce_.end()) return;
  loggedOnce_.push_back(text);
  log(text);
}

// Hooks and notifications the base ignores.
void SkinInterface::commandLine(const std::string&) {}
void SkinInterface::updateSpecialOutput(HIDDevice*, HIDObject*, int, int) {}
void SkinInterface::log(const std::string&) {}
void SkinInterface::filesDropped(SkinObject*, const std::vector<std::string>&, int, float, float) {}
void SkinInterface::clickListColumn(SkinObject*, int, int) {}
void SkinInterface::dragListItems(SkinObject*, const std::vector<SkinListItem*>&) {}

void SkinInterface::executeActionByName(int valueId, const std::string& specifier, int player, int released,
                                        int button) {
  // A temporary button: an empty name, the value, and no window.
  SkinObject button2;
  button2.type = kTypeButton;
  button2.valueId = valueId;
  button2.valueSpecifier = specifier;
  button2.player = player;
  executeAction(&button2, 0, 0, 1, button, 0, nullptr, player, released);
}

void SkinInterface::applyInputBoxResult(const std::string& text) {
  // The filled-in action is stored back, so both calls below run the same text.
  pendingAction = replaceAll(pendingAction, "%value%", insertDialogText(pendingAction, text));
  // One press followed by one release; the fourth argument tells them apart.
  executeActionByName(pendingValueId, pendingAction, pendingPlayer, 0, 1);
  executeActionByName(pendingValueId, pendingAction, pendingPlayer, 1, 1);
}

// Script actions get the text as one quoted literal with inner quotes doubled: say "hi" becomes
// "say ""hi""". Line breaks turn into spaces, so the literal stays on one line. Other actions take
// the text unchanged.
std::string insertDialogText(const std::string& action, const std::string& text) {
  if (!hasPrefixNoCase(action, "script:")) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"')
      quoted += "\"\"";
    else if (c == '\n' || c == '\r')
      quoted += ' ';
    else
      quoted += c;
  }
  return quoted + "\"";
}

}  // namespace deckcore
