// Stand-ins for the controller models not built yet and the effect window's tabs.
#include "controllers/controller_helpers.h"
#include "controllers/controllers.h"
#include "controllers/pending_models.h"
#include "platform/system/placeholders.h"
#include "shell/neighbour_calls.h"

namespace turnova {

TNV_PLACEHOLDER(pendingModelConnectClick);
void pendingModelConnectClick(const QString& form) { noteNeighbourCall(form + QStringLiteral("::btnConnect_Click()")); }
TNV_PLACEHOLDER(pendingModelDisconnect);
void pendingModelDisconnect(const QString& form) { noteNeighbourCall(form + QStringLiteral("::Disconnect()")); }
TNV_PLACEHOLDER(pendingModelShow);
void pendingModelShow(const QString& form) { noteNeighbourCall(form + QStringLiteral("::Show()")); }
TNV_PLACEHOLDER(pendingModelOk);
void pendingModelOk(const QString& form) { noteNeighbourCall(form + QStringLiteral("::Button1_Click()")); }

TNV_PLACEHOLDER(frmHID::XP10_Connected);
bool frmHID::XP10_Connected() { return false; }
TNV_PLACEHOLDER(frmHID::XP10_Update);
void frmHID::XP10_Update() {}
TNV_PLACEHOLDER(frmVRX1::VRX1_DoEvents);
void frmVRX1::VRX1_DoEvents() {}
TNV_PLACEHOLDER(refreshVrx1TimeDisplay);
void refreshVrx1TimeDisplay(int) {}


}  // namespace turnova
