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

}  // namespace turnova
