/*
 * Keeps the press and release tables and runs the handler found under an object's value id.
 * Setting and running both reach the tables through tables(), which has the units register on
 * first use. Registration itself calls the setters, so that function is entered again while it
 * fills.
 */
#include "skin/action_chains.h"

#include <unordered_map>

#include "shell/number_text.h"
#include "skin/skin_object.h"

namespace turnova {
namespace {

using Table = std::unordered_map<int, ObjectActionHandler>;

struct Tables {
  Table press, release;
};

// Filled on first use; the registration functions come back in here while it runs.
Tables& tables() {
  static Tables t;
  // Without the filling flag, the first setter called during registration would start the
  // registration again, without end.
  static bool filling = false, filled = false;
  if (!filled && !filling) {
    filling = true;
    registerObjectActionHandlers();
    filled = true;
  }
  return t;
}

ObjectActionHandler replace(Table& table, int valueId, ObjectActionHandler handler) {
  ObjectActionHandler previous;
  if (auto it = table.find(valueId); it != table.end()) previous = std::move(it->second);
  // An empty handler erases the entry, so run() cannot find an empty function, whose call would
  // throw.
  if (handler) table[valueId] = std::move(handler);
  else table.erase(valueId);
  return previous;
}

bool run(const Table& table, ObjectAction& action) {
  const auto it = table.find(action.valueId());
  if (it == table.end()) {
    action.handled = false;
    return false;
  }
  // A copy: the handler may replace itself in the table while it runs.
  const ObjectActionHandler handler = it->second;
  handler(action);
  return true;
}

}  // namespace

int ObjectAction::valueId() const { return object.value; }
const QString& ObjectAction::specifier() const { return object.valueSpecifier; }
double ObjectAction::number() const { return valOf(object.valueSpecifier); }

// The defaults are registered before the replacement, so a handler set early is not overwritten by
// them later.
ObjectActionHandler setPressAction(int valueId, ObjectActionHandler handler) {
  return replace(tables().press, valueId, std::move(handler));
}
ObjectActionHandler setReleaseAction(int valueId, ObjectActionHandler handler) {
  return replace(tables().release, valueId, std::move(handler));
}

bool runPressChain(ObjectAction& action) { return run(tables().press, action); }
bool runReleaseChain(ObjectAction& action) { return run(tables().release, action); }

}  // namespace turnova
