#pragma once
// The status server: one light-show client over TCP, under the listener rule
// (listener_rule.h), on the statusServerPort setting. The client first sends
// <auth>token</auth>; after that every <cmd>text</cmd> (tags in any case) runs as the script
// "script:" + text for player 0 with the console's origin. The program sends, at most once a
// frame, <MSG>sv_additionalMsg</MSG> and a <SPEC> record for each deck whose spectrum changed
// or that was last sent a second ago. A client is dropped when it sends more than 64 KB before
// its token or without completing an element, or lets more than 1 MB of records wait unread;
// its commands decline whatever would ask the DJ (console/remote_prompts.h). sv_Listen,
// statusClientConnected and sv_DoEvents (console.h) are its entry points. User-interface
// thread only.
#include <QtGlobal>

namespace turnova {

// The port it listens on (the setting's, or the one the system chose for a setting of 0);
// 0 while it is not listening.
quint16 statusServerListeningPort();
// Closes the listener and the client, as at exit.
void stopStatusServer();
// Forgets the files and times last sent, as at a new run.
void resetStatusServerRecords();

}  // namespace turnova
