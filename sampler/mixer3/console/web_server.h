#pragma once
// The built-in web server (startWebServer in console.h): under the listener rule
// (listener_rule.h) on the webServerPort setting, an index page with the decks' titles, the
// master volume and the playlist, and the control requests /control/mainvolume/n,
// /control/play/n, /control/stop/n and /control/loadsong/{free,1-4}/path, each only with
// ?token= the installation's token and a Host header naming this server. A number that is none
// or out of its range gets 400 and changes nothing; how each command counts decks is told at
// readWebControl (web_request.h). Only files of the playlist or the file list load.
// User-interface thread only.
#include <QByteArray>
#include <QtGlobal>

namespace tnv::platform {
struct HttpRequest;
struct HttpReply;
}  // namespace tnv::platform

namespace turnova {

// The port it listens on, 0 while it does not.
quint16 webServerListeningPort();
void stopWebServer();
// One request as the server answers it (tests call it directly too).
tnv::platform::HttpReply answerWebRequest(const tnv::platform::HttpRequest& request);

}  // namespace turnova
