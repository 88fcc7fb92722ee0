#pragma once
// Opening a JACK client the way every client of ours opens one: without starting a server, on
// the named server or the default one, asked again a few times while the server answers with a
// communication error, after pauses drawn for this process. A server busy on a loaded machine
// refuses a client whose reply to its first notification came late ("JackClientSocket::Read
// time out"), and so does one whose same-named client of the same user opens on another server
// at that moment (JACK names the notification socket after the client and the user only); the
// next open goes through. Without a server the open fails at once.
#include <jack/jack.h>

#include <functional>
#include <string>

namespace tnv::platform {

// server: nullptr for the default server. A server that does not answer within the bound of
// runAnswered counts as none (JackServerFailed); a client it opens later is closed again.
jack_client_t* openJackClient(const std::string& name, const char* server, jack_status_t* status);

// A server that has stopped (a hung driver, a frozen or starved server) may never answer, and
// libjack's requests have no time limit: runs work (a client's teardown, an open) on a thread
// of its own and waits ten seconds at most. True when it finished. What the work touches must
// outlive the caller: the work owns it, or shares it.
bool runAnswered(std::function<void()> work);

}  // namespace tnv::platform
