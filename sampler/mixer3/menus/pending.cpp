#include "menus/popup_menus.h"
#include "platform/system/placeholders.h"
#include "shell/neighbour_calls.h"

// Stand-ins for the popup menus not built yet: each call is only noted.
namespace turnova {

TNV_PLACEHOLDER(SysMenPopup_MainVST);
void SysMenPopup_MainVST(int deck, int slot, int xTwips, int yTwips, int flag) {
  noteNeighbourCall(QStringLiteral("SysMenPopup_MainVST(%1,%2,%3,%4,%5)").arg(deck).arg(slot).arg(xTwips).arg(yTwips).arg(flag));
}
TNV_PLACEHOLDER(SysMenPopup_PlayerOptions);
void SysMenPopup_PlayerOptions(int xTwips, int yTwips, bool toTop, int player) {
  noteNeighbourCall(QStringLiteral("SysMenPopup_PlayerOptions(%1,%2,%3,%4)").arg(xTwips).arg(yTwips).arg(int(toTop)).arg(player));
}

TNV_PLACEHOLDER(SysMenPopup_PL_Song);
void SysMenPopup_PL_Song(int xTwips, int yTwips, int placement, int player) {
  noteNeighbourCall(QStringLiteral("SysMenPopup_PL_Song(%1,%2,%3,%4)").arg(xTwips).arg(yTwips).arg(placement).arg(player));
}
TNV_PLACEHOLDER(SysMenPopup_PLBrowser);
void SysMenPopup_PLBrowser(int xTwips, int yTwips, int placement, int player) {
  noteNeighbourCall(QStringLiteral("SysMenPopup_PLBrowser(%1,%2,%3,%4)").arg(xTwips).arg(yTwips).arg(placement).arg(player));
}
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

TNV_PLACEHOLDER(SysMenPopup_PLFXBeats);
void SysMenPopup_PLFXBeats(int effectIndex, int paramIndex, int x, int y, int, int, bool longList) {
  noteNeighbourCall(QStringLiteral("SysMenPopup_PLFXBeats(%1,%2,%3,%4,%5)")
                          .arg(effectIndex)
                          .arg(paramIndex)
                          .arg(x)
                          .arg(y)
                          .arg(longList ? 1 : 0));
}

TNV_PLACEHOLDER(SysMenPopup_CueDefault);
void SysMenPopup_CueDefault(int x, int y, int flag, int player) {
  noteNeighbourCall(QStringLiteral("SysMenPopup_CueDefault(%1,%2,%3,%4)").arg(x).arg(y).arg(flag).arg(player));
}
TNV_PLACEHOLDER(TabSelectPopup);
void TabSelectPopup(int player, CSkinWindow&, int number, int group) {
  noteNeighbourCall(QStringLiteral("TabSelectPopup(%1,%2,%3)").arg(player).arg(number).arg(group));
}

TNV_PLACEHOLDER(SysMenPopup_SkinValue);
void SysMenPopup_SkinValue(const QString& tag, int x, int y, int flag, int player) {
  noteNeighbourCall(QStringLiteral("SysMenPopup_SkinValue(%1,%2,%3,%4,%5)").arg(tag).arg(x).arg(y).arg(flag).arg(player));
}
TNV_PLACEHOLDER(SysMenPopup_SkinValueSpecifier);
void SysMenPopup_SkinValueSpecifier(const QString& tag, const QString& valueWord, int x, int y, int flag,
                                                  int player) {
  noteNeighbourCall(QStringLiteral("SysMenPopup_SkinValueSpecifier(%1,%2,%3,%4,%5,%6)")
                          .arg(tag, valueWord)
                          .arg(x)
                          .arg(y)
                          .arg(flag)
                          .arg(player));
}
TNV_PLACEHOLDER(SysMenPopup_FX_Preset);
void SysMenPopup_FX_Preset(int deck, int effectId, int x, int y, int flag) {
  noteNeighbourCall(QStringLiteral("SysMenPopup_FX_Preset(%1,%2,%3,%4,%5)").arg(deck).arg(effectId).arg(x).arg(y).arg(flag));
}
TNV_PLACEHOLDER(SysMenPopup_Custom);
void SysMenPopup_Custom(const QString& listName, int player, int x, int y, bool toTop) {
  noteNeighbourCall(QStringLiteral("SysMenPopup_Custom(%1,%2,%3,%4,%5)").arg(listName).arg(player).arg(x).arg(y).arg(toTop ? 1 : 0));
}

}  // namespace turnova
