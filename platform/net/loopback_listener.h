#pragma once
// A TCP listener for one client at a time over POSIX sockets that never block: the owner polls
// it once a frame. Outgoing text is buffered and sent as the socket takes it; a closed or failed
// peer is dropped at once and the listener takes the next one.
//
// Threads: one owner thread; no thread of its own.
#include <cstddef>
#include <string>

namespace tnv::platform {

// Text queued for a client that does not read, past which the client is dropped.
inline constexpr size_t kListenerQueueCap = 1 << 20;

class LoopbackListener {
 public:
  LoopbackListener() = default;
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // Listens on an IPv4 address and port: 0, or -1 a bad address, -2 no socket, -3 cannot bind,
  // -4 cannot listen. error() says why.
  int listen(const std::string& address, int port);
  // Takes a waiting client when none is connected; refuses (closes) any further one. True when a
  // new client was taken. refusedOut counts the refused ones.
  bool acceptPending(int* refusedOut);
  bool isConnected() const { return client_ >= 0; }
  // Up to max bytes waiting from the client, appended to out; false when the client closed or
  // failed (it is dropped).
  bool receive(std::string& out, size_t max);
  // Queues text and sends what the socket takes now; false when the client was lost (dropped).
  // A queue above maxQueued drops the client too (it does not read).
  bool send(const std::string& text, size_t maxQueued = kListenerQueueCap);
  // Drops the client (the listener keeps listening).
  void dropClient();
  // Closes everything.
  void close();
  int port() const { return boundPort_; }
  const std::string& error() const { return error_; }
  const std::string& peerAddress() const { return peer_; }

 private:
  bool flush();
  int listen_ = -1, client_ = -1, boundPort_ = 0;
  std::string outgoing_, error_, peer_;
};

}  // namespace tnv::platform
