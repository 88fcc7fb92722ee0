#include "menus/popup_menus.h"
#include "shell/pending_neighbours.h"

// Weak until the popup menus are built: each call is only noted.
namespace turnova {

[[gnu::weak]] void SysMenPopup_PLFXBeats(int effectIndex, int paramIndex, int x, int y, int, int, bool longList) {
  neighbourCalls() << QStringLiteral("SysMenPopup_PLFXBeats(%1,%2,%3,%4,%5)")
                          .arg(effectIndex)
                          .arg(paramIndex)
                          .arg(x)
                          .arg(y)
                          .arg(longList ? 1 : 0);
}

}  // namespace turnova
