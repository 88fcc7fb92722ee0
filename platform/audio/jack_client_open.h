#pragma once
// Opening a JACK client the way every client of ours opens one: without starting a server, on
// the named server or the default one, asked again a few times while the server answers with a
// communication error, after pauses drawn for this process. A server busy on a loaded machine
// refuses a client whose reply to its first notification came late ("JackClientSocket::Read
// time out"), and so does one whose same-named client of the same user opens on another server
// at that moment (JACK names the notification socket after the client and the user only); the
// next open goes through. Without a server the open fails at once.
#include <jack/jack.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>

namespace tnv::platform {

// server: nullptr for the default server. A server that does not answer an open within its
// bound (below) counts as none (JackServerFailed); a client it lets in later is closed again.
jack_client_t* openJackClient(const std::string& name, const char* server, jack_status_t* status);

// A server that has stopped (a hung driver, a frozen or starved server) may never answer, and
// libjack's requests have no time limit: runs work (a client's teardown, or an open) on a thread
// of its own and waits for it a bounded time, three seconds for a teardown and a minute for an
// open. True when it finished. What the work touches must outlive the caller: the work owns it,
// or shares it.
enum class JackRequest { Teardown, Open };
bool runAnswered(std::function<void()> work, JackRequest request = JackRequest::Teardown);
// The same, waiting until `until` at the latest (a device's teardown steps share one bound), for
// a request to the server of that name ("" when it is not known).
bool runAnsweredUntil(std::function<void()> work, std::chrono::steady_clock::time_point until,
                      const std::string& server = "");
// When a teardown that starts now is given up.
std::chrono::steady_clock::time_point jackTeardownDeadline();
// The name of the server a client opened without one reaches.
std::string defaultJackServerName();

// Requests given up that are still waiting for their server's answer, of every server or of the
// named one. An open on a server that has not answered a request given up fails at once (as
// without a server) instead of waiting as long again: a thread of libjack's is held in that
// request until the server answers. A program that ends while one waits ends without waiting for
// the server, since its own exit could wait behind that thread.
int jackRequestsUnanswered();
int jackRequestsUnanswered(const std::string& server);

// The two bounds, for the checks of what a frozen server does to our clients; returns those
// before.
std::pair<std::chrono::milliseconds, std::chrono::milliseconds> setJackAnswerWaits(std::chrono::milliseconds teardown,
                                                                                  std::chrono::milliseconds open);

}  // namespace tnv::platform
