/*
 * Runs a listening TCP socket and at most one connected client, polled by the owner through calls
 * that do not wait. After listen(), acceptPending() fills the client slot, and receive() and
 * send() use it until a failure, an overfull queue or the peer's close empties it through
 * dropClient(). The listening socket stays open through that, so a later acceptPending() can take
 * another client.
 */
#include "platform/net/loopback_listener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tnv::platform {

namespace {

void setNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

LoopbackListener::~LoopbackListener() { close(); }

int LoopbackListener::listen(const std::string& address, int port) {
  // A repeated listen() starts afresh: the earlier socket and its client are gone even when the
  // new address is then rejected.
  close();
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (port < 0 || port > 65535 || ::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
    error_ = "not an IPv4 address: " + address;
    return -1;
  }
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_ < 0) {
    error_ = std::strerror(errno);
    return -2;
  }
  // Lets the port be bound again while connections of an earlier run linger in TIME_WAIT.
  const int on = 1;
  ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    error_ = std::strerror(errno);
    ::close(listen_);
    listen_ = -1;
    return -3;
  }
  if (::listen(listen_, 4) != 0) {
    error_ = std::strerror(errno);
    ::close(listen_);
    listen_ = -1;
    return -4;
  }
  // acceptPending() loops until accept4 fails, so a blocking socket would stall the owner there
  // once the queue is empty.
  setNonBlocking(listen_);
  // With port 0 the kernel picks one, so the number for port() is read back from the socket.
  socklen_t len = sizeof a;
  ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
  boundPort_ = ntohs(a.sin_port);
  return 0;
}

bool LoopbackListener::acceptPending(int* refusedOut) {
  if (listen_ < 0) return false;
  bool taken = false;
  // Empties the whole queue: with three clients waiting and none connected, the first is kept and
  // *refusedOut rises by 2.
  for (;;) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(listen_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) break;
    if (client_ >= 0) {
      ::close(fd);  // one client at a time
      if (refusedOut) ++*refusedOut;
      continue;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    client_ = fd;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    peer_ = std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
    outgoing_.clear();
    taken = true;
  }
  return taken;
}

bool LoopbackListener::receive(std::string& out, size_t max) {
  if (client_ < 0) return false;
  char buffer[512];
  while (max > 0) {
    const ssize_t n = ::recv(client_, buffer, max < sizeof buffer ? max : sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
      max -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n < 0 && errno == EINTR) continue;
    dropClient();  // 0: the peer closed its side; else a failure
    return false;
  }
  return true;
}

// True also when the socket is full and text remains; the rest goes out at the next send(), even
// one with an empty text.
bool LoopbackListener::flush() {
  while (!outgoing_.empty()) {
    const ssize_t n = ::send(client_, outgoing_.data(), outgoing_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      outgoing_.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n < 0 && errno == EINTR) continue;
    dropClient();
    return false;
  }
  return true;
}

bool LoopbackListener::send(const std::string& text, size_t maxQueued) {
  if (client_ < 0) return false;
  // Checked before anything is added: with 1048000 bytes queued, a text of 600 would make 1048600,
  // above the default cap of 1048576, so the client is dropped and the text is not queued.
  if (outgoing_.size() + text.size() > maxQueued) {
    dropClient();
    return false;
  }
  outgoing_ += text;
  return flush();
}

void LoopbackListener::dropClient() {
  if (client_ >= 0) {
    ::shutdown(client_, SHUT_RDWR);
    ::close(client_);
  }
  client_ = -1;
  outgoing_.clear();
}

void LoopbackListener::close() {
  dropClient();
  if (listen_ >= 0) ::close(listen_);
  listen_ = -1;
}

}  // namespace tnv::platform
