#pragma once
// The playlist window's HTTP client: one GET at a time over a TCP socket, its reply collected
// as it arrives and handed to the CD-database lookup; a blocking form for other callers; and
// the start of the engine's background tag-cache build. User-interface thread only: the
// socket reports on the program's one thread, also inside any wait that runs frames.
#include <QString>

#include <functional>

namespace turnova::frmPlaylist {

// The request in flight: its request line without the protocol, its action ("SearchCDID",
// "getCDTracks" or "getWebPage"), the reply so far and the text that marks it complete.
struct WebRequestState {
  QString sockCmd, sockAction, sockResult, sockWaitFor;
};
const WebRequestState& webRequest();

// GET of url with the action; waits, running frames, for the reply (for waitFor when given,
// else for anything) at most ten seconds; returns what arrived.
QString getWebPage(const QString& url, const QString& waitFor);

// Replaces the engine's tc_buildTagCache for a test (empty: the engine's again).
void setTagCacheBuilder(std::function<void(const QString& folder)> builder);

}  // namespace turnova::frmPlaylist
