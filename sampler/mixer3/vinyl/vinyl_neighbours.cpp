#include "vinyl/vinyl_neighbours.h"

#include "shell/pending_neighbours.h"

namespace turnova {

[[gnu::weak]] void showOptionsDialog() { neighbourCalls() << QStringLiteral("showOptionsDialog()"); }
[[gnu::weak]] void hidePopupMenu() { neighbourCalls() << QStringLiteral("hidePopupMenu()"); }

}  // namespace turnova
