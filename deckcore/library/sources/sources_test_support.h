#pragma once
// Shared by the online sources' tests: a python3 web server on 127.0.0.1 with recorded
// replies, and a settings file of the user's settings folder under a scratch XDG_DATA_HOME.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "library/sources/online_settings.h"
#include "utils/test_support.h"

namespace deckcore::test {

// Runs `script` (python3) with the scratch folder as its argument: it defines `folder` and a
// request handler class H, which is served on 127.0.0.1 (over TLS when the folder holds
// cert.pem and key.pem); the server prints its pid and port on the first line. Stopped at the
// end of the test, and ends by itself when the test process is gone. It listens on the first of
// `ports` that is free, else on one the system picks.
class StubServer {
 public:
  StubServer(const std::string& folder, const std::string& script, const std::vector<int>& ports = {}) {
    std::string candidates;
    for (int p : ports) candidates += std::to_string(p) + ", ";
    const std::string file = folder + "/server.py";
    std::ofstream(file) << "import os, threading, time\n"
                           "def _orphaned(parent=os.getppid()):\n"
                           "    while os.getppid() == parent: time.sleep(0.5)\n"
                           "    os._exit(0)\n"
                           "threading.Thread(target=_orphaned, daemon=True).start()\n"
                        << script
                        << "import ssl\n"
                           "for _port in ["
                        << candidates
                        << "0]:\n"
                           "    try:\n"
                           "        s = http.server.ThreadingHTTPServer(('127.0.0.1', _port), H)\n"
                           "        break\n"
                           "    except OSError:\n"
                           "        pass\n"
                           "if os.path.exists(os.path.join(folder, 'cert.pem')):\n"
                           "    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
                           "    context.load_cert_chain(os.path.join(folder, 'cert.pem'), os.path.join(folder, 'key.pem'))\n"
                           "    s.socket = context.wrap_socket(s.socket, server_side=True)\n"
                           "s.daemon_threads = True\n"
                           "print(os.getpid(), s.server_address[1], flush=True)\n"
                           "s.serve_forever()\n";
    pipe_ = popen(("exec python3 '" + file + "' '" + folder + "'").c_str(), "r");
    int pid = 0;
    if (pipe_ && std::fscanf(pipe_, "%d %d", &pid, &port) == 2) pid_ = pid;
  }
  ~StubServer() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    if (pipe_) pclose(pipe_);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
  int port = 0;

 private:
  FILE* pipe_ = nullptr;
  int pid_ = 0;
};

// Points XDG_DATA_HOME at `dataHome` and writes the online settings file (owner-only unless
// `mode` says otherwise).
inline std::string writeOnlineSettings(const std::string& dataHome, const std::string& text, mode_t mode = 0600) {
  setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
  const std::string path = onlineSettingsPath();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::filesystem::remove(path);
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
  return path;
}

inline std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace deckcore::test
