#pragma once
// The remote console as the rest of the program calls it: the web server (listening on the
// loopback address and an unprivileged port unless the user opens it wider) and the status
// server. User-interface thread only.
namespace turnova {

// Starts the web server as the program's start does, with its log lines.
void startWebServer();
// Closes the web server's listener if it runs and listens again; false (logged) when it
// cannot listen.
bool restartWebServer();
void sv_Listen();
// A status client is connected; its status records sent when they changed.
bool statusClientConnected();
void sv_DoEvents();

}  // namespace turnova
