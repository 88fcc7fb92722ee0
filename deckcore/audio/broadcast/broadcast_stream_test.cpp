// End to end: the broadcast recorder with the shipped dsp_oddcast.so streams a tone to an
// icecast2 server on the loopback interface, and ffmpeg reads it back from the mount.
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <thread>

#include "audio/broadcast/broadcast_feed.h"
#include "audio/broadcast/winamp_dsp.h"
#include "audio/mixer/engine_state.h"
#include "audio/recorder/recorder.h"
#include "deckcore/recorder.h"
#include "utils/encoding.h"
#include "utils/files.h"
#include "utils/fuzz_reply_server.h"
#include "utils/test_support.h"
#include "ci_skip.h"

extern char** environ;

namespace deckcore {
namespace {

namespace fs = std::filesystem;

int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), n);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(s);
  return ntohs(a.sin_port);
}

// An icecast server answers on the port (not just any program listening there).
bool servesIcecast(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval wait{2, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  std::string reply;
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string request = "GET /status-json.xsl HTTP/1.0\r\n\r\n";
    if (::send(s, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      for (ssize_t n; reply.size() < 65536 && (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, n);
    }
  }
  ::close(s);
  return reply.find("icestats") != std::string::npos;
}

pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

std::string userFolderName() {
  const passwd* pw = getpwuid(geteuid());
  std::string cleaned;
  for (char c : std::string(pw ? pw->pw_name : ""))
    if (!std::strchr(".,/\\+?@:\"", c)) cleaned += c;
  return cleaned.empty() ? "Default" : cleaned;
}

// Zero crossings of the left channel per second, halved: the tone's frequency.
double crossingHz(const std::string& raw) {
  const auto* v = reinterpret_cast<const int16_t*>(raw.data());
  const size_t n = raw.size() / 2;
  int crossings = 0;
  for (size_t i = 1; i < n; ++i) crossings += (v[i - 1] < 0) != (v[i] < 0);
  return n ? crossings / 2.0 / (n / 44100.0) : 0;
}

// The plug-in's settings for an icecast2 server on the loopback port; returns the file.
std::string writePluginSettings(const test::ScratchDir& dir, int port, const std::string& password) {
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  const std::string settings = dir / ("Turnova/settings/" + userFolderName());
  fs::create_directories(settings);
  const std::string ini = settings + "/dsp_oddcast.ini";
  std::ofstream(ini) << "protocol=icecast2\nhost=127.0.0.1\nport=" << port
                     << "\nmount=/live.mp3\nuser=source\npassword=" << password << "\nformat=mp3\nbitrate=128\n";
  ::chmod(ini.c_str(), 0600);
  return ini;
}

// A source server that accepts each connection's request and then closes it, so the stream's
// next writes meet a closed socket.
class ClosingServer {
 public:
  ClosingServer() {
    serving_ = std::thread([this] {
      static const std::string ok = "HTTP/1.0 200 OK\r\n\r\n";
      while (!stop_) {
        replies_.serveOnce(reinterpret_cast<const uint8_t*>(ok.data()), ok.size());
        connections_ += 1;
      }
    });
  }
  ~ClosingServer() {
    stop_ = true;
    // Wakes the server from its wait for a connection.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port()));
    ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::shutdown(s, SHUT_WR);
    serving_.join();
    ::close(s);
  }
  int port() const { return replies_.port(); }
  int connections() const { return connections_; }

 private:
  fuzz::ReplyServer replies_;
  std::atomic<int> connections_{0};
  std::atomic<bool> stop_{false};
  std::thread serving_;
};

TEST(BroadcastStream, AServerThatClosesTheStreamIsConnectedToAgain) {
  test::ScratchDir dir;
  ClosingServer server;
  const std::string ini = writePluginSettings(dir, server.port(), "pw");
  setBroadcastPluginFolder("");
  ASSERT_NE(dsp_asio_initShouter(5, 44100, 0), 0);
  Recorder* feed = getBroadcastFeed();
  ASSERT_NE(feed, nullptr);
  // A broken connection must not end the program (a signal's default action would): the
  // plug-in sees a failed send and connects again.
  const std::string logPath = (fs::path(ini).parent_path() / "dsp_oddcast.log").string();
  auto connects = [&] {
    const std::string log = readFileToString(logPath);
    int n = 0;
    for (size_t at = log.find("connected"); at != std::string::npos; at = log.find("connected", at + 1)) ++n;
    return n;
  };
  int64_t frame = 0;
  for (int part = 0; part < 600 && connects() < 3; ++part) {
    for (int i = 0; i < 4410; ++i, ++frame) {
      const float v = static_cast<float>(10000 * std::sin(2 * std::numbers::pi * 440.0 * frame / 44100.0));
      feed->addSample(v, v);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  dsp_asio_closeShouter();
  const std::string log = readFileToString(logPath);
  EXPECT_GE(connects(), 3) << log;
  EXPECT_NE(log.find("sending failed"), std::string::npos) << log;
  EXPECT_GE(server.connections(), 3);
}

// A source server on the loopback port that answers each connection with `reply`, then takes
// the stream for `holdMs` and closes it; a connection with nothing to hold ends at once.
class AnsweringServer {
 public:
  AnsweringServer(std::string reply, int holdMs) : reply_(std::move(reply)), holdMs_(holdMs) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), n), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    serving_ = std::thread([this] { serve(); });
  }
  ~AnsweringServer() {
    stop_ = true;
    serving_.join();
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      char buffer[4096];
      // The request's head, then the answer.
      std::string request;
      for (int i = 0; i < 100 && request.find("\r\n\r\n") == std::string::npos && !stop_; ++i) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 50) == 1) {
          const ssize_t got = ::recv(c, buffer, sizeof buffer, 0);
          if (got <= 0) break;
          request.append(buffer, static_cast<size_t>(got));
        }
      }
      ::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      for (int waited = 0; waited < holdMs_ && !stop_; waited += 50) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 50) == 1 && ::recv(c, buffer, sizeof buffer, 0) <= 0) break;
      }
      ::close(c);
    }
  }
  std::string reply_;
  int holdMs_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread serving_;
};

// What the broadcast recorder tells of its stream, and the states it went through (each change
// once), while a tone is fed for at most `seconds` or until `enough` says so.
std::vector<int> broadcastStates(double seconds, const std::function<bool(const std::vector<int>&)>& enough,
                                 std::string* lastWhy) {
  Recorder* feed = getBroadcastFeed();
  std::vector<int> states;
  int64_t frame = 0;
  for (int part = 0; feed && part < seconds * 20 && !enough(states); ++part) {
    for (int i = 0; i < 2205; ++i, ++frame) {
      const float v = static_cast<float>(10000 * std::sin(2 * std::numbers::pi * 440.0 * frame / 44100.0));
      feed->addSample(v, v);
    }
    char16_t text[256];
    const int state = dsp_asio_getShouterState(text, 256);
    if (states.empty() || states.back() != state) states.push_back(state);
    if (lastWhy) *lastWhy = wideBufferToUtf8(text, -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return states;
}

// The plug-in tells the program how its stream stands: a server that refuses the password, and
// one that takes the stream, loses it and takes it again, with the server and its answer.
TEST(BroadcastStream, TheStreamsStateIsToldRefusedLostAndBack) {
  {
    SCOPED_TRACE("a wrong password");
    test::ScratchDir dir;
    AnsweringServer server("HTTP/1.0 401 Unauthorized\r\n\r\n", 0);
    writePluginSettings(dir, server.port(), "wrong");
    setBroadcastPluginFolder("");
    ASSERT_NE(dsp_asio_initShouter(5, 44100, 0), 0);
    std::string why;
    const std::vector<int> states = broadcastStates(
        20, [](const std::vector<int>& s) { return !s.empty() && s.back() == kBroadcastRefused; }, &why);
    dsp_asio_closeShouter();
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), kBroadcastRefused);
    EXPECT_EQ(std::count(states.begin(), states.end(), kBroadcastOnAir), 0);
    EXPECT_EQ(why.rfind("127.0.0.1:" + std::to_string(server.port()) + ": ", 0), 0u) << why;
    EXPECT_EQ(dsp_asio_getShouterState(nullptr, 0), -1) << "a stopped broadcast still has a state";
  }
  {
    SCOPED_TRACE("a server that goes away and comes back");
    test::ScratchDir dir;
    AnsweringServer server("HTTP/1.0 200 OK\r\n\r\n", 1500);
    writePluginSettings(dir, server.port(), "pw");
    setBroadcastPluginFolder("");
    ASSERT_NE(dsp_asio_initShouter(5, 44100, 0), 0);
    const auto backAfterLoss = [](const std::vector<int>& s) {
      const auto lost = std::find(s.begin(), s.end(), kBroadcastNotConnected);
      return lost != s.end() && std::find(lost, s.end(), kBroadcastOnAir) != s.end();
    };
    const std::vector<int> states = broadcastStates(30, backAfterLoss, nullptr);
    dsp_asio_closeShouter();
    std::string seen;
    for (int s : states) seen += std::to_string(s) + " ";
    EXPECT_TRUE(backAfterLoss(states)) << "states seen: " << seen;
    EXPECT_EQ(std::find(states.begin(), states.end(), kBroadcastOnAir) < std::find(states.begin(), states.end(), kBroadcastNotConnected), true)
        << "states seen: " << seen;
  }
}

// handed: the server goes to dsp_sc.so as the program's record, no settings file is written.
void streamToneToIcecast(bool tls, bool handed = false);

// Plain, and over TLS with a certificate of the test's own that the plug-in is told to trust (the
// server's status is asked on a second, plain port).
TEST(BroadcastStream, StreamsAToneToIcecast) {
  if (!fs::exists("/usr/bin/icecast2")) TNV_SKIP_UNLESS_CI() << "icecast2 is not installed";
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "over TLS" : "plain");
    streamToneToIcecast(tls);
    if (HasFatalFailure()) return;
  }
  SCOPED_TRACE("the server handed over by the program");
  streamToneToIcecast(false, true);
}

void streamToneToIcecast(bool tls, bool handed) {
  test::ScratchDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const std::string logs = dir / "log";
  fs::create_directory(logs);
  std::random_device random;
  const std::string password = "pw" + std::to_string(random()) + std::to_string(random());
  const bool root = geteuid() == 0;
  if (root) ::chown(logs.c_str(), 65534, 65534);  // icecast2 refuses to run as root: it changes owner
  // The port is free when chosen, but another program can take it before the server binds it;
  // then the server ends at once, and it is started again on another port.
  const std::string certificate = dir / "certificate.pem", bundle = dir / "bundle.pem";
  if (tls) {
    ASSERT_EQ(test::runCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext "
                               "subjectAltName=IP:127.0.0.1 -keyout '" + dir / "key.pem" + "' -out '" + certificate +
                               "' 2>/dev/null && cat '" + certificate + "' '" + dir / "key.pem" + "' > '" + bundle +
                               "' && echo made"),
              "made\n");
    ::chmod(bundle.c_str(), 0644);  // the server may read it after changing owner
  }
  int port = 0, streamPort = 0;
  pid_t icecast = -1;
  for (int attempt = 0; attempt < 5 && icecast < 0; ++attempt) {
    port = freePort();
    streamPort = tls ? freePort() : port;
    std::ofstream(dir / "icecast.xml")
        << "<icecast><limits><sources>2</sources><clients>4</clients><burst-size>65536</burst-size></limits>"
        << "<authentication><source-password>" << password << "</source-password>"
        << "<admin-user>admin</admin-user><admin-password>" << password << "x</admin-password></authentication>"
        << "<hostname>127.0.0.1</hostname><listen-socket><port>" << port
        << "</port><bind-address>127.0.0.1</bind-address></listen-socket>"
        << (tls ? "<listen-socket><port>" + std::to_string(streamPort) +
                      "</port><bind-address>127.0.0.1</bind-address><ssl>1</ssl></listen-socket>"
                : std::string())
        << "<paths><logdir>" << logs << "</logdir><webroot>/usr/share/icecast2/web</webroot>"
        << (tls ? "<ssl-certificate>" + bundle + "</ssl-certificate>" : std::string())
        << "<adminroot>/usr/share/icecast2/admin</adminroot></paths>"
        << "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>4</loglevel></logging>"
        << "<security><chroot>0</chroot>"
        << (root ? "<changeowner><user>nobody</user><group>nogroup</group></changeowner>" : "")
        << "</security></icecast>";
    const pid_t started = spawn({"icecast2", "-c", dir / "icecast.xml"});
    ASSERT_GT(started, 0);
    bool ended = false;
    for (int tries = 0; tries < 1200 && !ended; ++tries) {
      if (servesIcecast(port)) {
        icecast = started;
        break;
      }
      ended = ::waitpid(started, nullptr, WNOHANG) == started;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (icecast < 0 && !ended) {
      ::kill(started, SIGTERM);
      ::waitpid(started, nullptr, 0);
    }
  }
  ASSERT_GT(icecast, 0) << "icecast2 did not start";

  // The plug-in's own settings file, readable by the user alone; or the program's record.
  const std::string ini = handed ? std::string() : writePluginSettings(dir, streamPort, password);
  if (tls) std::ofstream(ini, std::ios::app) << "tls=on\nca_file=" << certificate << "\n";
  if (handed) setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  const std::string settings = dir / ("Turnova/settings/" + userFolderName());
  const std::string plugin = handed ? "dsp_sc" : "dsp_oddcast";
  const std::string mount = handed ? "/turnova" : "/live.mp3";

  setBroadcastPluginFolder("");  // the program folder: where the plug-ins are built
  BroadcastServer server;
  server.host = "127.0.0.1";
  server.port = streamPort;
  server.password = password;
  server.name = "Turnova";
  std::unique_ptr<Recorder> own;
  if (handed) {
    own = std::make_unique<Recorder>(kBroadcastFirst, 44100, "shoutcast", 2, 128.0f, 0, &server);
    ASSERT_FALSE(own->failed()) << own->failure();
  } else {
    ASSERT_NE(dsp_asio_initShouter(5, 44100, 0), 0);
  }
  Recorder* feed = handed ? own.get() : getBroadcastFeed();
  ASSERT_NE(feed, nullptr);

  // The listener reads four seconds once the source is on the server. The mount exists only
  // after the plug-in has connected, which a busy machine can delay, so it asks again until
  // the server has it.
  const std::string raw = dir / "heard.raw";
  std::atomic<bool> listening{true};
  std::thread listener([&] {
    const std::string cmd = "timeout 30 ffmpeg -v error -y -rw_timeout 10000000 -i " + std::string(tls ? "https" : "http") +
                            "://127.0.0.1:" + std::to_string(streamPort) +
                            mount + " -t 4 -f s16le -ac 1 -ar 44100 '" + raw + "' 2>&1";
    for (int tries = 0; tries < 40; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      test::runCommand(cmd);
      std::error_code error;
      const auto size = fs::file_size(raw, error);
      if (!error && size > 2u * 44100) break;
    }
    listening = false;
  });
  // At least 10 s of tone at the pace of the audio, and on until the listener is done. A server
  // that ends meanwhile (not ours to judge) is started again on its port: the plug-in then has
  // to connect again, as it would to a restarted server.
  int64_t frame = 0;
  std::string serverEnds;
  for (int part = 0; part < 600 && (part < 100 || listening); ++part) {
    for (int i = 0; i < 4410; ++i, ++frame) {
      const float v = static_cast<float>(10000 * std::sin(2 * std::numbers::pi * 440.0 * frame / 44100.0));
      feed->addSample(v, v);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int status = 0;
    if (icecast > 0 && ::waitpid(icecast, &status, WNOHANG) == icecast) {
      serverEnds += " (" + std::to_string(part / 10) + " s: " +
                    (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                         : "exit " + std::to_string(WEXITSTATUS(status))) + ")";
      icecast = spawn({"icecast2", "-c", dir / "icecast.xml"});
    }
  }
  listener.join();
  if (handed)
    own.reset();
  else
    dsp_asio_closeShouter();
  if (icecast > 0) {
    ::kill(icecast, SIGTERM);
    ::waitpid(icecast, nullptr, 0);
  }

  const std::string heard = readFileToString(raw);
  ASSERT_GT(heard.size(), 2u * 44100) << "less than a second came back\nserver ended:" << (serverEnds.empty() ? " never" : serverEnds)
                                      << "\nplug-in log:\n"
                                      << readFileToString(settings + "/" + plugin + ".log") << "server log:\n"
                                      << readFileToString(logs + "/error.log");
  EXPECT_NEAR(crossingHz(heard.substr(heard.size() / 4)), 440.0, 5.0);

  for (const std::string& log : {settings + "/" + plugin + ".log", logs + "/error.log", logs + "/access.log"}) {
    const std::string text = readFileToString(log);
    EXPECT_EQ(text.find(password), std::string::npos) << log;
    if (log.find(plugin) != std::string::npos) {
      EXPECT_NE(text.find("connected"), std::string::npos) << text;
    }
  }
  if (handed) {
    EXPECT_FALSE(fs::exists(settings + "/dsp_sc.ini"));  // neither read nor made
    return;
  }
  struct stat st{};
  ASSERT_EQ(::stat(ini.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The settings hold the source password: a file another user may read or write is refused,
// and no broadcast starts from it.
TEST(BroadcastStream, SettingsOthersMayReadAreRefused) {
  for (const mode_t mode : {0640, 0604, 0620}) {
    test::ScratchDir dir;
    const std::string ini = writePluginSettings(dir, 8000, "pw");
    ::chmod(ini.c_str(), mode);
    setBroadcastPluginFolder("");
    EXPECT_EQ(dsp_asio_initShouter(5, 44100, 0), 0) << std::oct << mode;
    EXPECT_EQ(getBroadcastFeed(), nullptr);
    const std::string log = readFileToString((fs::path(ini).parent_path() / "dsp_oddcast.log").string());
    EXPECT_NE(log.find("is refused"), std::string::npos) << log;
    EXPECT_EQ(log.find("pw"), std::string::npos) << "the password reached the log";
  }
}

// A server that takes the connection and then never answers: stopping the broadcast while the
// plug-in waits for it returns (the sender never blocks on its socket).
TEST(BroadcastStream, StoppingWhileTheServerDoesNotAnswerReturns) {
  test::ScratchDir dir;
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), n), 0);
  ASSERT_EQ(::listen(listener, 8), 0);  // the kernel completes the handshake; nobody answers
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
  const std::string ini = writePluginSettings(dir, ntohs(a.sin_port), "pw");
  setBroadcastPluginFolder("");
  ASSERT_NE(dsp_asio_initShouter(5, 44100, 0), 0);
  Recorder* feed = getBroadcastFeed();
  ASSERT_NE(feed, nullptr);
  for (int i = 0; i < 44100; ++i) feed->addSample(1000, 1000);
  // The plug-in is inside its connection (the server took it): then the stop comes.
  const std::string logPath = (fs::path(ini).parent_path() / "dsp_oddcast.log").string();
  for (int i = 0; i < 200 && readFileToString(logPath).find("broadcasting") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  std::thread stopping([stopped] {
    dsp_asio_closeShouter();
    *stopped = true;
  });
  for (int i = 0; i < 1000 && !*stopped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(*stopped) << "the stop waited on the silent server for 20 s";
  if (*stopped)
    stopping.join();
  else
    stopping.detach();
  ::close(listener);
}

TEST(BroadcastStream, AFirstStartCreatesPrivateSettingsAndWaitsForAPassword) {
  test::ScratchDir dir;
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  setBroadcastPluginFolder("");
  EXPECT_EQ(dsp_asio_initShouter(4, 44100, 0), 0);
  EXPECT_EQ(getBroadcastFeed(), nullptr);
  const std::string folder = dir / ("Turnova/settings/" + userFolderName());
  struct stat st{};
  ASSERT_EQ(::stat((folder + "/dsp_sc.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(readFileToString(folder + "/dsp_sc.ini").find("password=\n"), std::string::npos);
  EXPECT_NE(readFileToString(folder + "/dsp_sc.log").find("no password"), std::string::npos);
}

// A program that keeps the server settings itself hands them over as a record: the plug-in
// neither reads nor makes its settings file, and the password is in no line of its log.
TEST(BroadcastStream, AServerRecordFromTheProgramTakesThePlaceOfTheSettingsFile) {
  test::ScratchDir dir;
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  setBroadcastPluginFolder("");
  BroadcastServer server;
  server.host = "127.0.0.1";
  server.port = freePort();  // nobody answers: the plug-in keeps trying in its sender
  server.password = "secret-" + std::to_string(::getpid());
  server.name = "Turnova test";
  server.bitrate = 160;
  {
    Recorder recorder(kBroadcastFirst, 44100, "shoutcast", 2, 160, 0, &server);
    ASSERT_FALSE(recorder.failed()) << recorder.failure();
    for (int i = 0; i < 44100; ++i) recorder.addSample(1000, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  const std::string folder = dir / ("Turnova/settings/" + userFolderName());
  EXPECT_FALSE(fs::exists(folder + "/dsp_sc.ini"));
  const std::string log = readFileToString(folder + "/dsp_sc.log");
  EXPECT_NE(log.find("broadcasting mp3 to 127.0.0.1:" + std::to_string(server.port)), std::string::npos) << log;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    if (entry.is_regular_file()) {
      EXPECT_EQ(readFileToString(entry.path().string()).find(server.password), std::string::npos) << entry.path();
    }
  // A server record with no host is refused, not sent anywhere.
  server.host.clear();
  Recorder refused(kBroadcastFirst, 44100, "shoutcast", 2, 160, 0, &server);
  EXPECT_TRUE(refused.failed());
}

}  // namespace
}  // namespace deckcore
