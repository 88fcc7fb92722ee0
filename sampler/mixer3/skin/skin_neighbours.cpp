#include "skin/skin_neighbours.h"

#include "shell/pending_neighbours.h"

// Weak until their own units land: each call is only noted.
namespace turnova {

namespace frmPlaylist {
[[gnu::weak]] void updateMode() { neighbourCalls() << QStringLiteral("frmPlaylist::updateMode()"); }
[[gnu::weak]] void hideUnusedControls() { neighbourCalls() << QStringLiteral("frmPlaylist::hideUnusedControls()"); }
[[gnu::weak]] void moveControls() { neighbourCalls() << QStringLiteral("frmPlaylist::moveControls()"); }
[[gnu::weak]] bool folderListVisible() { return false; }
[[gnu::weak]] void ChangeDirList(const QString& path, int mode) {
  neighbourCalls() << QStringLiteral("frmPlaylist::ChangeDirList(%1,%2)").arg(path).arg(mode);
}
}  // namespace frmPlaylist

}  // namespace turnova
