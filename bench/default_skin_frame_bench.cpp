// The frame loop's drawing with the program's default skin while two decks play. The program
// starts in this process through its own Main (temporary XDG folders, a settings file naming
// the null output, a sox-made track on the command line): deckcore is loaded by name from the
// program folder, the skin "orvane" is loaded into the real host windows, and the main loop
// runs its frames at their 25 ms interval. Once the start is ready the track is loaded into
// deck 2 too and both decks play; after a warm-up, each frame's time in its redraw passes (the
// frame loop keeps it) is recorded, with the periodic full passes told apart. Figures: p50, p99
// and max of the draw time (ms), p99 as a share of the frame interval, the same over the
// incremental frames alone, and the frames observed.
// The screen is an Xvfb server the bench starts (1280x800, the skin's own size) or, with
// TNV_BENCH_OFFSCREEN=1 or without Xvfb, Qt's offscreen platform. TNV_BENCH_FRAMES sets the
// number of measured frames (default 4000, 100 s).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "platform/forms/prompter.h"
#include "shell/app_globals.h"
#include "shell/exit_app.h"
#include "shell/folders.h"
#include "shell/main_loop.h"
#include "shell/null_output_settings_test_support.h"
#include "program_home_bench.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "tests/support/xvfb_application.h"
#include "skin/skin.h"

namespace turnova {
namespace {

constexpr int kWarmUpFrames = 120;  // 3 s: both decks have started and their overviews fill
constexpr int kTrackSeconds = 240;

int measuredFrames() {
  const char* s = std::getenv("TNV_BENCH_FRAMES");
  return s ? std::max(100, std::atoi(s)) : 4000;
}

struct Percentiles {
  double p50 = 0, p99 = 0, max = 0;
};
Percentiles percentiles(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))]; };
  return {at(0.5), at(0.99), v.back()};
}

// Watches the running program from inside its frames: a zero-interval timer fires in each
// frame's pass over the window messages, after the frame's redraws.
class FrameWatch {
 public:
  FrameWatch(QString track, int frames) : track_(std::move(track)), frames_(frames) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { onMessages(); });
    timer_.start(0);
  }

  std::vector<double> drawMs, incrementalDrawMs;
  int fullFrames = 0;
  bool skinLoaded = false;
  int interval = 0;  // the frame interval the program runs with, ms
  int decksPlaying = 0;  // at the last measured frame
  bool waveformsOn = false;

 private:
  void onMessages() {
    if (!startupDone || exitRequested) return;
    if (!started_) {
      started_ = true;
      skinLoaded = appSkin && appSkin->skinLoaded;
      // The settings file leaves its numbers empty, which reads as 0; the frames run at the
      // interval the start chooses on any machine of 1 GHz or more.
      frameInterval = 25;
      interval = frameInterval;
      players[1].fileName = track_;
      LoadSong(1, 0, 0);
      PlaySong(0);
      PlaySong(1);
      return;
    }
    const FrameTimer& t = frameTimer;
    if (t.frameStart == lastFrame_) return;  // a second pass over the messages in one frame
    lastFrame_ = t.frameStart;
    const bool full = nextFullRedraw != lastFullRedraw_;
    lastFullRedraw_ = nextFullRedraw;
    if (++seen_ <= kWarmUpFrames) return;
    drawMs.push_back(t.drawMs);
    if (full)
      ++fullFrames;
    else
      incrementalDrawMs.push_back(t.drawMs);
    if (static_cast<int>(drawMs.size()) >= frames_) {
      for (int deck = 0; deck < 2; ++deck) decksPlaying += IsStopped(deck) == 0 ? 1 : 0;
      waveformsOn = settings.drawWaveform;
      timer_.stop();
      exitRequested = true;
    }
  }

  QTimer timer_;
  QString track_;
  int frames_;
  bool started_ = false;
  double lastFrame_ = -1, lastFullRedraw_ = -1;
  int seen_ = 0;
};

void DefaultSkinFrameDraw(benchmark::State& state) {
  QTemporaryDir dir;
  const char* error = nullptr;
  const QString root = dir.path();
  const QString track = preparePrivateHome(root, kTrackSeconds, &error);
  if (track.isEmpty()) {
    state.SkipWithError(error);
    return;
  }
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");

  const bool offscreen = std::getenv("TNV_BENCH_OFFSCREEN") && std::atoi(std::getenv("TNV_BENCH_OFFSCREEN")) != 0;
  std::unique_ptr<testing::XvfbApplication> xvfb;
  if (!offscreen && !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
    xvfb = std::make_unique<testing::XvfbApplication>("1280x800");
  std::unique_ptr<QApplication> app;
  if (!xvfb || !xvfb->available()) {
    xvfb.reset();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_default_skin_frame";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
  }

  // Questions the program might ask get no answer from a person here.
  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter scoped{prompter};
  endProcess = [](int) {};  // the shutdown returns here, where the figures are reported
  FrameWatch watch(track, measuredFrames());
  const QByteArray trackArgument = track.toLocal8Bit();
  const char* argv[] = {"turnova", trackArgument.constData(), nullptr};
  for (auto _ : state) Main(2, const_cast<char**>(argv));

  const double interval = watch.interval;
  const Percentiles all = percentiles(watch.drawMs), incremental = percentiles(watch.incrementalDrawMs);
  state.counters["draw_p50_ms"] = all.p50;
  state.counters["draw_p99_ms"] = all.p99;
  state.counters["draw_max_ms"] = all.max;
  state.counters["draw_p99_pct_of_frame"] = interval > 0 ? all.p99 / interval * 100 : 0;
  state.counters["incremental_p50_ms"] = incremental.p50;
  state.counters["incremental_p99_ms"] = incremental.p99;
  state.counters["incremental_max_ms"] = incremental.max;
  state.counters["full_pass_frames"] = watch.fullFrames;
  state.counters["frames"] = static_cast<double>(watch.drawMs.size());
  state.counters["frame_interval_ms"] = interval;
  state.counters["skin_loaded"] = watch.skinLoaded ? 1 : 0;
  state.counters["decks_playing"] = watch.decksPlaying;
  state.counters["waveforms_on"] = watch.waveformsOn ? 1 : 0;
  state.counters["xvfb"] = xvfb ? 1 : 0;
  state.counters["questions_asked"] = static_cast<double>(prompter.asked().size());
  QFile log(root + QStringLiteral("/data/Turnova/log.txt"));
  if (log.open(QIODevice::ReadOnly)) {
    const QByteArray text = log.readAll();
    state.counters["draw_errors_logged"] = text.count("Error in skinDrawObject");
    state.counters["files_not_found_logged"] = text.count("Warning: File not found");
  }
  if (!watch.skinLoaded) state.SkipWithError("the default skin did not load");
}
BENCHMARK(DefaultSkinFrameDraw)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace turnova
