#pragma once
// Parts of the second front end the application object starts and stops by name: the background
// worker with its saved task list, the light-show listener, and the system's audio device names.
//
// Threads: built, asked and deleted on the front end's main thread; the worker and the listener
// run threads of their own.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/background_worker.h"

namespace deckcore {

// The light-show link: listens on the address and port, admits a client only after it sent the
// token as its first line, and drops one that has not within kTokenWaitMs.
// Polled once a frame on the window thread; no thread of its own.
class NetworkConnection {
 public:
  NetworkConnection(const std::string& address, int port, const std::string& token);
  ~NetworkConnection();
  NetworkConnection(const NetworkConnection&) = delete;
  NetworkConnection& operator=(const NetworkConnection&) = delete;
  // Listening (a bad address or a port in use leaves it closed; the log says why).
  bool isListening() const;
  int port() const;
  // A client that has sent the token.
  bool isConnected();
  // Takes waiting clients, then the command texts (inside <cmd>...</cmd>) the client sent since
  // the last call, at most kMaxCommandsPerCall; a client over the bounds is dropped.
  std::vector<std::string> receiveCommands();
  // Queues the text for the client; false when it was lost.
  bool send(const std::string& text);
  void close();
  // Where peers and refusals are told.
  std::function<void(const std::string&)> log;
  // Milliseconds of a steady clock (none: the system's monotonic clock).
  std::function<double()> clock;

  static constexpr size_t kMaxMessage = 4096;     // bytes of one unfinished line or command
  static constexpr int kMaxCommandsPerSecond = 50;
  static constexpr int kMaxCommandsPerCall = 8;
  static constexpr double kTokenWaitMs = 10000;

 private:
  double now() const;
  struct State;
  std::unique_ptr<State> state_;
};

// The system's default output (capture false) or input device's name; empty when there is none.
std::string defaultAudioEndpointName(bool capture);
// The name of input device number n; empty past the last.
std::string waveInDeviceName(int n);

// The browser's file drag source: drags the file until the user drops it; false when no drag
// could start.
bool startFileDrag(const std::string& path);

}  // namespace deckcore
