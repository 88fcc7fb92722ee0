#include "skin/skin.h"
#include "skin/skin_actions.h"

namespace turnova {

void runScript(const QString&, int) {}
// Weak, so tests can watch the calls the skin reader makes.
[[gnu::weak]] void skinObjectAction(CSkinObject&, int, int, int, int, bool, CSkinWindow&, int) {}

}  // namespace turnova
