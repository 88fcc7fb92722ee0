// Stand-ins for the controller models not built yet.
#include "controllers/controllers.h"
#include "controllers/pending_models.h"
#include "platform/system/placeholders.h"
#include "shell/neighbour_calls.h"

namespace turnova {

TNV_PLACEHOLDER(pendingModelConnect);
void pendingModelConnect(const QString& form) { noteNeighbourCall(form + QStringLiteral("::Connect()")); }
TNV_PLACEHOLDER(pendingModelDisconnect);
void pendingModelDisconnect(const QString& form) { noteNeighbourCall(form + QStringLiteral("::Disconnect()")); }

TNV_PLACEHOLDER(frmHID::XP10_Connected);
bool frmHID::XP10_Connected() { return false; }
TNV_PLACEHOLDER(frmHID::XP10_Update);
void frmHID::XP10_Update() {}
TNV_PLACEHOLDER(frmVRX1::VRX1_DoEvents);
void frmVRX1::VRX1_DoEvents() {}
TNV_PLACEHOLDER(refreshVrx1TimeDisplay);
void refreshVrx1TimeDisplay(int) {}

}  // namespace turnova
