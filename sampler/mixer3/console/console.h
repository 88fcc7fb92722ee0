#pragma once
// The remote console as the rest of the program calls it: the web server (listening on the
// loopback address and an unprivileged port unless the user opens it wider) and the status
// server. Stand-ins until it is built (pending.cpp). User-interface thread only.
namespace turnova {

void startWebServer();
void sv_Listen();
// A status client is connected; its status records sent when they changed.
bool statusClientConnected();
void sv_DoEvents();

}  // namespace turnova
