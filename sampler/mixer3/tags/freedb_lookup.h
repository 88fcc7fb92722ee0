#pragma once
// Naming an audio CD's tracks from a CD database that speaks CDDB over HTTP: the query for the
// disc's id, then the read of the first match, whose DTITLE and TTITLE lines fill the pending
// CD record (slot k holds track k + 1, unlike a read cue sheet). Requests go through the
// playlist window's web request, which hands every reply back to handleFreedbReply.
// The server is a setting with no address built in; lookups can be switched off. The hello
// names nobody ("anonymous", "localhost"); only complete replies are used, no larger than
// 1 MB; a TTITLE index is bounded by the disc's track count; a lookup not answered within its
// time-out is given up.
// User-interface thread only.
#include <QString>

#include <functional>

#include "tags/cue_sheet.h"

namespace turnova {

// Settings: the server ("http://host[:port]"; empty: no lookups) and the switch.
inline QString cdDatabaseServer;
inline bool cdDatabaseLookups = true;
inline double cdDatabaseTimeoutMs = 20000.0;

// The disc being looked up (path: the drive), filled by the replies.
inline CueSheet pendingCdRecord;

// Starts a lookup for the disc in the drive (device or image path), replacing any other.
void startFreedbQuery(CueSheet& record, const QString& drive);
// Handles the reply text received so far for the action "SearchCDID" or "getCDTracks".
void handleFreedbReply(CueSheet& record, const QString& action, const QString& replyText);

// Replaces frmPlaylist::RequestWebpage for the lookup (tests); an empty function restores it.
void setFreedbRequester(std::function<void(const QString& url, const QString& action, const QString& waitFor)> requester);

}  // namespace turnova
