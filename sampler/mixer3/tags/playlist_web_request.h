#pragma once
// The playlist window's web request, which the CD-database lookup sends its requests through.
// Built by the playlist window (library/web_requests.cpp).
// User-interface thread only.
#include <QString>

namespace turnova::frmPlaylist {

// GET of url; the reply, collected as it arrives, goes with strAction to the handler for that
// action, on every arrival when strWaitFor is empty, else once it holds strWaitFor.
void RequestWebpage(const QString& url, const QString& strAction, const QString& strWaitFor);

}  // namespace turnova::frmPlaylist
