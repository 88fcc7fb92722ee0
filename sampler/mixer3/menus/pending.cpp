/*
 * Turns each call of these playlist menus into one line of text, the function's name followed by
 * its arguments in declared order, and hands it to noteNeighbourCall. No menu is filled or shown
 * on the way. The functions keep no state of their own and do not call each other, so their order
 * does not matter.
 */
#include "menus/popup_menus.h"
#include "platform/system/placeholders.h"
#include "shell/neighbour_calls.h"

// Stand-ins for the popup menus not built yet: each call is only noted.
namespace turnova {

TNV_PLACEHOLDER(SysMenPopup_PL_Add);
void SysMenPopup_PL_Add(int xTwips, int yTwips, int placement, int player) {
  noteNeighbourCall(QStringLiteral("SysMenPopup_PL_Add(%1,%2,%3,%4)").arg(xTwips).arg(yTwips).arg(placement).arg(player));
}
TNV_PLACEHOLDER(SysMenPopup_PL_Sort);
void SysMenPopup_PL_Sort(int xTwips, int yTwips, int placement, int player, int forPlaylist) {
  noteNeighbourCall(
      QStringLiteral("SysMenPopup_PL_Sort(%1,%2,%3,%4,%5)").arg(xTwips).arg(yTwips).arg(placement).arg(player).arg(forPlaylist));
}
TNV_PLACEHOLDER(SysMenPopup_PLMode);
void SysMenPopup_PLMode(int xTwips, int yTwips, int placement, int player) {
  noteNeighbourCall(QStringLiteral("SysMenPopup_PLMode(%1,%2,%3,%4)").arg(xTwips).arg(yTwips).arg(placement).arg(player));
}
TNV_PLACEHOLDER(SysMenPopup_PL_CopyFiles);
void SysMenPopup_PL_CopyFiles(int xTwips, int yTwips, int placement, int player) {
  noteNeighbourCall(QStringLiteral("SysMenPopup_PL_CopyFiles(%1,%2,%3,%4)").arg(xTwips).arg(yTwips).arg(placement).arg(player));
}

TNV_PLACEHOLDER(SysMenPopup_PL_FavDirs);
void SysMenPopup_PL_FavDirs(int xTwips, int yTwips, bool upward, const QString& category) {
  // The category goes in last: a "%1" within its text would otherwise be filled by a later arg().
  noteNeighbourCall(QStringLiteral("SysMenPopup_PL_FavDirs(%1,%2,%3,%4)").arg(xTwips).arg(yTwips).arg(int(upward)).arg(category));
}

}  // namespace turnova
