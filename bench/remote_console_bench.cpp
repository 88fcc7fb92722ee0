// The remote console's cost to the frame loop, and the menu window's build time. The program
// starts in this process through its own Main offscreen (temporary XDG folders, the null
// output, a sox-made track on the command line) and all four decks play the track. The frame
// passes are timed (a zero-interval timer fires once in each frame's pass over the window
// messages) for a stretch without clients and a stretch with a status client that shows the
// token and a web client asking for the index page 20 times a second, both on their own
// threads. Figures: p50 and p99 of the interval between frame passes in both stretches; status
// records a second for a playing deck and, after deck 4 is stopped, for an idle one; p99 from
// a playing deck's spectrum update to its record's arrival at the client (the update taken as
// the last one before the arrival). Beside it, a 1,000-item menu from ClearList to shown and
// painted, and an empty pass over the window messages, in the same run.
// TNV_BENCH_FRAMES sets the frames of each stretch (default 1200, 30 s).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/listener_rule.h"
#include "console/status_server.h"
#include "console/web_server.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "menus/menu_categories.h"
#include "menus/popup_menus.h"
#include "platform/forms/prompter.h"
#include "platform/system/monotonic_clock.h"
#include "shell/app_globals.h"
#include "shell/exit_app.h"
#include "shell/folders.h"
#include "shell/main_loop.h"
#include "shell/null_output_settings_test_support.h"
#include "program_home_bench.h"
#include "shell/settings.h"
#include "shell/startup.h"

namespace turnova {
namespace {

constexpr int kWarmUpFrames = 120;
constexpr int kIdleFrames = 400;  // 10 s with deck 4 stopped

int stretchFrames() {
  const char* s = std::getenv("TNV_BENCH_FRAMES");
  return s ? std::max(200, std::atoi(s)) : 1200;
}

void ensureApplication() {
  static int argc = 1;
  static char name[] = "bench_remote_console";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
  }
}

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

int connectLocal(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  timeval timeout{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return fd;
}

// Both clients, each on a thread of its own. Phase 1: the stretch with clients; 2: deck 4 idle.
struct Clients {
  std::atomic<bool> stop{false};
  std::atomic<int> phase{1};
  std::vector<double> deck0Arrivals;  // phase 1, status thread only until joined
  int records[3][4] = {};             // per phase, per deck
  double phaseStart[3] = {}, phaseEnd[3] = {};
  int webReplies = 0, webFailures = 0;
  std::thread status, web;

  void start(int statusPort, int webPort, const std::string& token) {
    status = std::thread([this, statusPort, token] {
      const int fd = connectLocal(statusPort);
      if (fd < 0) return;
      const std::string auth = "<auth>" + token + "</auth>";
      ::send(fd, auth.data(), auth.size(), 0);
      std::string buffer;
      char chunk[65536];
      while (!stop.load()) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n == 0) break;
        if (n < 0) continue;
        const double now = tnv::platform::monotonicMs();
        const int p = phase.load();
        buffer.append(chunk, static_cast<size_t>(n));
        for (size_t end; (end = buffer.find("</SPEC>")) != std::string::npos; buffer.erase(0, end + 7)) {
          const size_t at = buffer.find("<P>");
          if (at == std::string::npos || at > end) continue;
          const int deck = buffer[at + 3] - '0';
          if (deck < 0 || deck > 3) continue;
          ++records[p][deck];
          if (p == 1 && deck == 0) deck0Arrivals.push_back(now);
        }
      }
      ::close(fd);
    });
    web = std::thread([this, webPort] {
      const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(webPort) + "\r\n\r\n";
      double next = tnv::platform::monotonicMs();
      while (!stop.load()) {
        next += 50.0;
        const int fd = connectLocal(webPort);
        if (fd >= 0) {
          ::send(fd, request.data(), request.size(), 0);
          char chunk[65536];
          ssize_t n = 0, total = 0;
          while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) total += n;
          ::close(fd);
          (total > 0 ? webReplies : webFailures)++;
        } else {
          ++webFailures;
        }
        const double wait = next - tnv::platform::monotonicMs();
        if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(wait * 1000)));
      }
    });
  }
  void join() {
    stop = true;
    if (status.joinable()) status.join();
    if (web.joinable()) web.join();
  }
};

class FrameWatch {
 public:
  FrameWatch(QString track, int frames) : track_(std::move(track)), frames_(frames) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { onMessages(); });
    timer_.start(0);
  }

  std::vector<double> quiet, busy;   // intervals between frame passes, ms
  std::vector<double> deck0Updates;  // spectrum update times of deck 1 while the clients run
  Clients clients;
  int decksPlaying = 0, interval = 0;
  bool serversUp = false;

 private:
  void onMessages() {
    if (!startupDone || exitRequested) return;
    if (!started_) {
      started_ = true;
      frameInterval = 25;
      interval = frameInterval;
      settings.drawSpectrum = true;
      settings.webServerPort = 0;
      settings.statusServerPort = 0;
      startWebServer();
      sv_Listen();
      serversUp = webServerListeningPort() != 0 && statusServerListeningPort() != 0;
      for (int deck = 0; deck < 4; ++deck) {
        players[static_cast<size_t>(deck)].fileName = track_;
        LoadSong(deck, 0, 0);
        PlaySong(deck);
      }
      return;
    }
    const double now = tnv::platform::monotonicMs();
    if (frameTimer.frameStart == lastFrame_) return;  // a second pass in one frame
    lastFrame_ = frameTimer.frameStart;
    ++seen_;
    const int quietEnd = kWarmUpFrames + frames_, busyEnd = quietEnd + frames_, idleEnd = busyEnd + kIdleFrames;
    if (seen_ > kWarmUpFrames && seen_ <= quietEnd) quiet.push_back(now - lastPass_);
    if (seen_ == quietEnd) {
      for (int deck = 0; deck < 4; ++deck) decksPlaying += IsStopped(deck) == 0 ? 1 : 0;
      clients.start(statusServerListeningPort(), webServerListeningPort(), consoleToken().toStdString());
      clients.phaseStart[1] = now;
    }
    // The first frames with clients connect them; the stretch is timed after those.
    if (seen_ > quietEnd + 40 && seen_ <= busyEnd) {
      busy.push_back(now - lastPass_);
      const double updated = spectrumTime(deckSpectrum[0]);
      if (deck0Updates.empty() || deck0Updates.back() != updated) deck0Updates.push_back(updated);
    }
    if (seen_ == busyEnd) {
      clients.phaseEnd[1] = now;
      StopSong(3, false);
      clients.phase = 2;
      clients.phaseStart[2] = now;
    }
    if (seen_ == idleEnd) {
      clients.phaseEnd[2] = now;
      clients.join();
      timer_.stop();
      exitRequested = true;
    }
    lastPass_ = now;
  }

  QTimer timer_;
  QString track_;
  int frames_;
  bool started_ = false;
  double lastFrame_ = -1, lastPass_ = 0;
  int seen_ = 0;
};

// The menu window's build: ClearList, 1,000 items, shown and painted.
void BM_ThousandItemMenuShown(benchmark::State& state) {
  ensureApplication();
  for (auto _ : state) {
    frmMenus::ClearList();
    for (int i = 1; i <= 1000; ++i)
      frmMenus::AddItem(QStringLiteral("Item number %1").arg(i), QStringLiteral("BENCH"), QString(), i < 1000);
    SysMenPopup_Show(-1, -1, false, 0);
    QCoreApplication::processEvents();
    state.PauseTiming();
    frmMenus::Hide();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["items"] = frmMenus::NumberOfItems();
}
BENCHMARK(BM_ThousandItemMenuShown)->Unit(benchmark::kMillisecond);

// The reference: a pass over the window messages with nothing to do.
void BM_EmptyMessagePass(benchmark::State& state) {
  ensureApplication();
  for (auto _ : state) QCoreApplication::processEvents();
}
BENCHMARK(BM_EmptyMessagePass)->Unit(benchmark::kMicrosecond);

void RemoteConsoleFrames(benchmark::State& state) {
  QTemporaryDir dir;
  const char* error = nullptr;
  const QString track = preparePrivateHome(dir.path(), 300, &error);
  if (track.isEmpty()) {
    state.SkipWithError(error);
    return;
  }
  ensureApplication();

  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter scoped{prompter};
  endProcess = [](int) {};
  FrameWatch watch(track, stretchFrames());
  const QByteArray trackArgument = track.toLocal8Bit();
  const char* argv[] = {"turnova", trackArgument.constData(), nullptr};
  for (auto _ : state) Main(2, const_cast<char**>(argv));

  Clients& c = watch.clients;
  std::vector<double> latency;
  for (double arrival : c.deck0Arrivals) {
    const auto after = std::upper_bound(watch.deck0Updates.begin(), watch.deck0Updates.end(), arrival);
    if (after != watch.deck0Updates.begin()) latency.push_back(arrival - *(after - 1));
  }
  auto perSecond = [&](int phase, int deck) {
    const double s = (c.phaseEnd[phase] - c.phaseStart[phase]) / 1000.0;
    return s > 0 ? c.records[phase][deck] / s : 0.0;
  };
  state.counters["frame_interval_ms"] = watch.interval;
  state.counters["quiet_p50_ms"] = percentile(watch.quiet, 0.5);
  state.counters["quiet_p99_ms"] = percentile(watch.quiet, 0.99);
  state.counters["clients_p50_ms"] = percentile(watch.busy, 0.5);
  state.counters["clients_p99_ms"] = percentile(watch.busy, 0.99);
  state.counters["clients_max_ms"] = percentile(watch.busy, 1.0);
  state.counters["playing_deck_records_per_s"] = perSecond(1, 0);
  state.counters["idle_deck_records_per_s"] = perSecond(2, 3);
  state.counters["update_to_arrival_p50_ms"] = percentile(latency, 0.5);
  state.counters["update_to_arrival_p99_ms"] = percentile(latency, 0.99);
  state.counters["web_replies"] = c.webReplies;
  state.counters["web_failures"] = c.webFailures;
  state.counters["decks_playing"] = watch.decksPlaying;
  state.counters["servers_up"] = watch.serversUp ? 1 : 0;
  state.counters["frames_each"] = static_cast<double>(watch.quiet.size());
}
BENCHMARK(RemoteConsoleFrames)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace turnova
