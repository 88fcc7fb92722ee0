#pragma once
// Parts of the second front end the application object starts and stops by name: the background
// worker with its saved task list, the light-show listener, and the system's audio device names.
//
// Threads: built, asked and deleted on the front end's main thread; the worker and the listener
// run threads of their own.
#include <string>

namespace deckcore {

class TurnovaBackgroundWorker {
 public:
  // Starts with the tasks of the saved text (config.xml's BACKGROUNDWORKERTASKS).
  explicit TurnovaBackgroundWorker(const std::string& pendingTasks);
  ~TurnovaBackgroundWorker();
  TurnovaBackgroundWorker(const TurnovaBackgroundWorker&) = delete;
  TurnovaBackgroundWorker& operator=(const TurnovaBackgroundWorker&) = delete;
  // Stops the thread, then the tasks not done yet as text.
  std::string getPendingTasksXml();
};

// The light-show link: listens on the address and port, admits a client only after it sent the
// token.
class NetworkConnection {
 public:
  NetworkConnection(const std::string& address, int port, const std::string& token);
  ~NetworkConnection();
  NetworkConnection(const NetworkConnection&) = delete;
  NetworkConnection& operator=(const NetworkConnection&) = delete;
};

// The system's default output (capture false) or input device's name; empty when there is none.
std::string defaultAudioEndpointName(bool capture);
// The name of input device number n; empty past the last.
std::string waveInDeviceName(int n);

}  // namespace deckcore
