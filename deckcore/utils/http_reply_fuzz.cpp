// Any bytes as the reply of a web server: a local listener sends them to the fetch and closes;
// status line, headers, chunking and the size cap are handled by the fetch and its library.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "utils/http_get.h"

namespace {

int listener = -1;
int port = 0;

void listenOnce() {
  listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listener, 4) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    std::abort();
  port = ntohs(a.sin_port);
}

// Takes one connection, reads the request up to its blank line, sends the reply and closes.
void serve(const uint8_t* data, size_t size) {
  pollfd p{listener, POLLIN, 0};
  if (::poll(&p, 1, 5000) != 1) return;
  const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return;
  std::string request;
  char buf[1024];
  pollfd q{c, POLLIN, 0};
  while (request.find("\r\n\r\n") == std::string::npos && ::poll(&q, 1, 2000) == 1) {
    const ssize_t n = ::recv(c, buf, sizeof buf, 0);
    if (n <= 0) break;
    request.append(buf, size_t(n));
  }
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::send(c, data + done, size - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += size_t(n);
  }
  ::shutdown(c, SHUT_WR);
  ::close(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (listener < 0) listenOnce();
  std::thread server(serve, data, size);
  deckcore::HttpLimits limits;
  limits.connectTimeoutMs = 2000;
  limits.totalTimeoutMs = 3000;
  limits.maxBodyBytes = 4096;
  const deckcore::HttpResult r = deckcore::httpGet("http://127.0.0.1:" + std::to_string(port) + "/", limits);
  server.join();
  if (r.body.size() > limits.maxBodyBytes) __builtin_trap();
  if (r.ok && (r.status < 200 || r.status > 299)) __builtin_trap();
  return 0;
}
