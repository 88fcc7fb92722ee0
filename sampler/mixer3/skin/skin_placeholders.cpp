#include "skin/skin.h"
#include "skin/skin_actions.h"

namespace turnova {

// Weak, so tests can watch the calls the skin reader makes.
[[gnu::weak]] void skinObjectAction(CSkinObject&, int, int, int, int, bool, CSkinWindow&, int) {}

}  // namespace turnova
