// Stand-ins for the controller models and the device layer.
#include "controllers/controllers.h"
#include "platform/system/placeholders.h"
#include "shell/neighbour_calls.h"

namespace turnova {

TNV_PLACEHOLDER(disconnectControllers);
void disconnectControllers() { noteNeighbourCall(QStringLiteral("disconnectControllers()")); }
TNV_PLACEHOLDER(btnConnect_Click);
void btnConnect_Click(const QString& form) { noteNeighbourCall(form + QStringLiteral("::btnConnect_Click()")); }

// Called every frame: nothing is noted, so a long run does not grow the list.
TNV_PLACEHOLDER(controllerConnected);
bool controllerConnected(const QString&) { return false; }
TNV_PLACEHOLDER(updateLeds);
void updateLeds(const QString&) {}
TNV_PLACEHOLDER(frmHID::XP10_Connected);
bool frmHID::XP10_Connected() { return false; }
TNV_PLACEHOLDER(frmHID::XP10_Update);
void frmHID::XP10_Update() {}
TNV_PLACEHOLDER(frmVRX1::VRX1_DoEvents);
void frmVRX1::VRX1_DoEvents() {}

TNV_PLACEHOLDER(jogMove);
void jogMove(int player, float amount, bool touched, float time, float scale) {
  noteNeighbourCall(QStringLiteral("jogMove(%1,%2,%3,%4,%5)").arg(player).arg(amount).arg(touched).arg(time).arg(scale));
}
TNV_PLACEHOLDER(refreshVrx1TimeDisplay);
void refreshVrx1TimeDisplay(int) {}

}  // namespace turnova
