// Stand-ins for the remote console.
#include "console/console.h"
#include "platform/system/placeholders.h"
#include "shell/neighbour_calls.h"

namespace turnova {

TNV_PLACEHOLDER(startWebServer);
void startWebServer() { noteNeighbourCall(QStringLiteral("startWebServer()")); }
TNV_PLACEHOLDER(sv_Listen);
void sv_Listen() { noteNeighbourCall(QStringLiteral("sv_Listen()")); }
// Called every frame: nothing is noted.
TNV_PLACEHOLDER(statusClientConnected);
bool statusClientConnected() { return false; }
TNV_PLACEHOLDER(sv_DoEvents);
void sv_DoEvents() {}

}  // namespace turnova
