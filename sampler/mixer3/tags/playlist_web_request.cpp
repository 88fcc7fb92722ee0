/*
 * Answers a web request with one log line naming its action and address; nothing is sent.
 */
#include "tags/playlist_web_request.h"

#include "shell/log.h"

namespace turnova::frmPlaylist {

void RequestWebpage(const QString& url, const QString& strAction, const QString&) {
  writeLog(QStringLiteral("Web requests are not available yet (") + strAction + QStringLiteral("): ") + url);
}

}  // namespace turnova::frmPlaylist
