#pragma once
// For fuzz targets and tests that hand bytes to code fetching over HTTP: a listener on 127.0.0.1
// that takes one connection, reads the request up to its blank line, sends the given bytes as
// they stand and closes. Run serveOnce on a thread while the fetch runs on the caller's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace deckcore::fuzz {

class ReplyServer {
 public:
  ReplyServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      std::abort();
    port_ = ntohs(a.sin_port);
  }
  ReplyServer(const ReplyServer&) = delete;
  ReplyServer& operator=(const ReplyServer&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

  // Waits up to 5 s for the connection; returns without sending when none comes.
  void serveOnce(const uint8_t* data, size_t size) const {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return;
    const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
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

 private:
  int listener_ = -1;
  int port_ = 0;
};

}  // namespace deckcore::fuzz
