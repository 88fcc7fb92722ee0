/*
 * Stands in for the application by splitting value ids at 100: lower ones go to the base
 * interface, the rest are answered from a table keyed by id, specifier and player. Words get their
 * ids from addWord, and a table entry that was never set reads as 0. Values set and actions
 * executed through the interface are also logged in order, so a test can first prepare the table,
 * then run a skin and look at what arrived.
 */
#include "devices/testing/recording_skin_interface.h"

#include "devices/skin_script.h"
#include "skin/skin.h"
#include "skin/skin_object.h"
#include "utils/text.h"

namespace deckcore::testing {

RecordingSkinInterface::RecordingSkinInterface(SurfaceSystem* system) : SkinInterface(system) {
  // These take the ids 100 to 104 in this order, so the first word a test adds gets 105.
  for (const char* w : {"play", "stop", "volume", "bpm", "timeremaining"}) addWord(w);
}

int RecordingSkinInterface::addWord(const std::string& word) {
  const std::string lower = toLower(word);
  if (auto it = words_.find(lower); it != words_.end()) return it->second;
  // The map's size serves as the next id, which stays unique because words are never removed.
  const int id = 100 + static_cast<int>(words_.size());
  words_[lower] = id;
  return id;
}

void RecordingSkinInterface::set(const std::string& word, int player, double value, const std::string& specifier) {
  // Writes the table without an entry in sets, so a test's preparation is not mistaken for a value
  // the surface set.
  values_[{addWord(word), specifier, player}] = value;
}

double RecordingSkinInterface::tableValue(const std::string& word, int player, const std::string& specifier) const {
  // Looks the word up without adding it, so asking for an unknown word uses up no id.
  const auto w = words_.find(toLower(word));
  if (w == words_.end()) return 0;
  const auto it = values_.find({w->second, specifier, player});
  return it == values_.end() ? 0 : it->second;
}

std::vector<RecordedAction> RecordingSkinInterface::actionsOn(const std::string& word) const {
  std::vector<RecordedAction> found;
  const auto w = words_.find(toLower(word));
  for (const RecordedAction& a : actions)
    if (w != words_.end() && a.valueId == w->second) found.push_back(a);
  return found;
}

int RecordingSkinInterface::getValueId(const std::string& word) {
  const auto it = words_.find(toLower(word));
  // Added words come first, so a test that adds a word the base also knows gets the id from 100
  // up.
  return it != words_.end() ? it->second : SkinInterface::getValueId(word);
}

bool RecordingSkinInterface::getState(int valueId, const std::string& specifier, int player, SkinWindow* window) {
  if (valueId < 100) return SkinInterface::getState(valueId, specifier, player, window);
  // The player is checked before the value is read, so a player out of range is off even if the
  // table holds a value for it. Any value above 0 counts as on, 0.5 too.
  return player >= 0 && player < getPlayerCount(valueId) && getValue(valueId, specifier, player) > 0;
}

double RecordingSkinInterface::getValue(int valueId, const std::string& specifier, int player) {
  if (valueId < 100) return SkinInterface::getValue(valueId, specifier, player);
  const auto it = values_.find({valueId, specifier, player});
  return it == values_.end() ? 0 : it->second;
}

double RecordingSkinInterface::getMaximum(int valueId, const std::string& specifier, int player) {
  return valueId < 100 ? SkinInterface::getMaximum(valueId, specifier, player) : 1;
}

void RecordingSkinInterface::setValue(int valueId, const std::string& specifier, int player, double value) {
  if (valueId < 100) return SkinInterface::setValue(valueId, specifier, player, value);
  sets.emplace_back(valueId, specifier, player, value);
  // Stored as well as recorded, so that a later getValue returns what was just set.
  values_[{valueId, specifier, player}] = value;
}

void RecordingSkinInterface::executeAction(SkinObject* object, float x, float y, int kind, int button, int keyFlags,
                                           SkinWindow* window, int playerIndex, int released) {
  // Recorded before anything runs, so actions that a script triggers in turn come after the one
  // that started it. The thread id lets a test check where the action ran.
  actions.push_back({object->valueId, object->valueSpecifier, playerIndex, released, std::this_thread::get_id()});
  if (runBaseActions)
    return SkinInterface::executeAction(object, x, y, kind, button, keyFlags, window, playerIndex, released);
  // Reached only when the base is not asked to act. The script is found by the button's specifier,
  // and without a skin or a script of that name the action is just recorded.
  if (object->valueId == kValueExecuteScript && skin)
    if (SkinScript* script = skin->getScript(object->valueSpecifier)) script->run(released, playerIndex, 0, 0, 0.0);
}

}  // namespace deckcore::testing
