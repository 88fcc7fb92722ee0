// The second front end's entry: builds the application object, its skin interface and skin,
// opens the skin's windows and runs the frame loop until quit, then tears down in order.
//
// SIGTERM, SIGINT and SIGHUP end the run in order from the start on: checked between the start's
// steps and answered by the frame loop. Before the settings are read nothing is written; before
// the skin's windows stand the skin's stored state and window places are kept as they were read.
//
// Threads: everything runs on the caller's thread, which owns the windows and their events.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "deckcore/frontend.h"
#include "deckcore/midi_clock.h"
#include "frontend/application.h"
#include "frontend/audio_start.h"
#include "frontend/frame_loop.h"
#include "frontend/frontend_instance.h"
#include "frontend/frontend_windows.h"
#include "frontend/launcher_entry_progress.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "frontend/window_procedure.h"
#include "platform/audio/jack_client_open.h"
#include "platform/system/monotonic_clock.h"
#include "platform/system/now_playing_mpris.h"
#include "platform/window/gui_thread.h"
#include "platform/window/quit_signals.h"
#include "skin/skin.h"
#include "utils/graphics/guarded.h"
#include "utils/graphics/input_box.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {

namespace {

bool hasToken(const std::string& commandLine, const char* token) {
  for (const std::string& t : splitQuoted(commandLine, " ", "\"", true))
    if (t == token) return true;
  return false;
}

// The quit signal that ends this run; its handler lives as long as the run.
class QuitSignalWatch {
 public:
  explicit QuitSignalWatch(std::function<void(int)> onFirst) : onFirst_(std::move(onFirst)) {
    tnv::platform::catchQuitSignals();
  }
  ~QuitSignalWatch() { tnv::platform::watchQuitSignals(nullptr); }
  // From here on the event loop hands signals over too (needs the application object).
  void watch() {
    tnv::platform::watchQuitSignals([this](int signal) {
      // A second signal, while the first one's shutdown runs, ends the process at once.
      if (caught_) tnv::platform::endBySignal(signal);
      caught_ = signal;
      tnv::platform::releaseQuitSignals();
      onFirst_(signal);
    });
  }
  // The orderly end has begun: a signal from here on is caught and changes nothing.
  void ending() {
    tnv::platform::watchQuitSignals([](int) {});
  }
  // Whether a quit signal has come, handing over any not yet handed over.
  bool caught() {
    tnv::platform::deliverQuitSignals();
    return caught_ != 0;
  }

 private:
  std::function<void(int)> onFirst_;
  int caught_ = 0;
};

int runFrontEnd(void* instance, const std::string& commandLine) {
  std::unique_ptr<Turnova> app;
  std::unique_ptr<TurnovaSkinInterface> surface;
  QuitSignalWatch quit([&](int signal) {
    const std::string line = "Signal " + std::to_string(signal) + " received, shutting down...";
    if (app)
      app->writeLog(line);
    else
      std::fprintf(stderr, "%s\n", line.c_str());
    if (surface) surface->quitRequested = true;
  });
  quit.watch();
  // Without a data area there is nowhere to keep anything: stop before touching any folder.
  if (getLocalAppDataFolder().empty()) {
    std::fprintf(stderr, "%s\n", kNoDataFolderMessage);
    return 1;
  }
  // The instance check comes before anything is built, so a second start constructs nothing.
  FrontEndInstance single("turnova-fe-instance", "Turnova");
  switch (single.claim(commandLine)) {
    case FrontEndInstance::Claim::HandedOver:
    case FrontEndInstance::Claim::Declined:
      return 0;
    case FrontEndInstance::Claim::First:
      break;
  }
  if (hasToken(commandLine, "-quit") || quit.caught()) return 0;

  tnv::platform::ensureGuiApplication();
  quit.watch();
  try {
    app = std::make_unique<Turnova>(FrontEndEnvironment{});
  } catch (const FrontEndStartError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  // The settings are read: from here an ended start writes them back (the skin's part as read).
  surface = std::make_unique<TurnovaSkinInterface>(app.get());
  surface->applicationFolder = app->applicationFolder;
  surface->loadVocabulary(joinPath(app->applicationFolder, "settings"));
  app->skinSurface = surface.get();
  app->skinInterface = surface.get();
  auto skin = std::make_unique<Skin>(surface.get());
  app->skin = skin.get();
  // Should anything throw, the skin is unwound before the application, which must not read it.
  struct ForgetSkin {
    std::unique_ptr<Turnova>& app;
    ~ForgetSkin() {
      if (app) app->skin = nullptr;
    }
  } forgetSkin{app};
  surface->instanceHandle = instance;

  // Before the skin's windows stand its state is not whole: an ended start keeps the stored one.
  const auto endBeforeWindows = [&] {
    quit.ending();
    app->skin = nullptr;
    app.reset();
    return 0;
  };
  if (quit.caught()) return endBeforeWindows();
  const auto loadSkin = [&] {
    const std::string skinFile = chooseSkinFile(*app);
    if (app->screenFacts == nullptr) {
      if (auto* screen = QGuiApplication::primaryScreen()) {
        skin->originX = static_cast<float>(screen->availableGeometry().left());
        skin->originY = static_cast<float>(screen->availableGeometry().top());
      }
    }
    skin->load(skinFile);
  };
  loadSkin();
  // Without a main window nothing would close the program: the default skin is shown instead.
  if (showsWindowsButNoMain(*skin) && app->skinName != app->defaultSkinName) {
    app->writeLog("Skin " + app->skinName + " has no main window; the default skin " + app->defaultSkinName +
                  " is used");
    app->skinName = app->defaultSkinName;
    app->skin = nullptr;
    skin.reset();
    skin = std::make_unique<Skin>(surface.get());
    app->skin = skin.get();
    loadSkin();
  }
  if (quit.caught()) return endBeforeWindows();
  app->prepareSkin();
  app->applySkinScale();
  if (app->logAll) app->writeLog("Skin Loaded (" + skin->name + ")");
  if (quit.caught()) return endBeforeWindows();

  const QIcon icon(QString::fromStdString(app->iconFile));
  FrontEndWindows windows(app->skin, *surface, app->titleText, icon);
  windows.refreshMainWindow();
  if (windows.windows().empty() || !windows.mainWindow()) {
    const std::string text = "Error initializing skin (" + app->skinName + ")";
    app->writeLog(text);
    showMessage(text.c_str(), "Error", false);
    app->skin = nullptr;  // a skin without windows keeps no state worth storing
    return -1;
  }
  FrontEndWindowProcedure procedure(windows, *surface);
  procedure.watchWindows();
  single.listen(
      [&](const std::string& handedOver) {
        app->writeLog("Command line handed over: " + handedOver);
        surface->commandLine(handedOver);
      },
      [&](const std::string& text) { app->writeLog(text); });
  if (app->logAll) app->writeLog("Finished DX initialize and after skin load");
  // From here an ended start goes through the frame loop's end: its first frame is its last.
  if (!quit.caught()) app->startAudio();
  if (app->logAll) app->writeLog("Finished audio init");
  if (!quit.caught()) app->connectControllers();
  if (!quit.caught()) app->handleCommandLine(commandLine, false);
  app->tick();
  if (!quit.caught()) reportMissingAudioDevices(*app);  // once the windows show and the command line's tracks load

  // The worker's progress on the dock entry, where the session offers one.
  LauncherEntryProgress taskbar(LauncherEntryProgress::sessionBusAddress());
  // The playing track for the desktop's media controls, while the settings ask for it.
  tnv::platform::NowPlayingMpris nowPlaying(
      app->settings && app->settings->msnStatusUpdates ? LauncherEntryProgress::sessionBusAddress() : std::string(),
      "turnova_fe");
  app->nowPlayingShown = [&](const std::string& artist, const std::string& title, bool playing) {
    nowPlaying.show(artist, title, playing);
  };
  app->nowPlayingPlays = [&](bool playing) { nowPlaying.setPlaying(playing); };
  // Should the run end by an error, the application outlives the bus link: it forgets it first.
  struct ForgetNowPlaying {
    std::unique_ptr<Turnova>& app;
    ~ForgetNowPlaying() {
      if (!app) return;
      app->nowPlayingShown = nullptr;
      app->nowPlayingPlays = nullptr;
    }
  } forgetNowPlaying{app};
  FrameLoop::Steps steps;
  steps.now = [] { return tnv::platform::monotonicMs(); };
  steps.sleep = [](double ms) { accurateSleep(ms); };
  steps.pumpEvents = [](double untilMs) {
    const int budget = static_cast<int>(untilMs - tnv::platform::monotonicMs());
    QCoreApplication::processEvents(QEventLoop::AllEvents, budget > 0 ? budget : 0);
  };
  steps.tick = [&] {
    app->tick();
    app->checkAudioDevices();
  };
  steps.createMissingWindows = [&] {
    windows.createMissingWindows();
    procedure.watchWindows();
  };
  steps.swapSkin = [&] {
    if (!windows.swapPendingSkin(skin, surface->pendingSkin, [&] {
          app->skin = skin.get();  // the application reads the skin it now shows
          app->applySkinScale();
        }))
      return false;
    procedure.watchWindows();
    // A new skin is a save point: its name reaches config.xml even if the run ends badly.
    app->saveSettings();
    return true;
  };
  steps.draw = [&] { windows.draw(); };
  steps.backgroundProgress = [&] { return surface->getValue(206, "", 0); };
  steps.log = [&](const char* text) { app->writeLog(text); };
  if (app->logAll) app->writeLog("Before launch");
  FrameLoop loop(*surface, std::move(steps), taskbar);
  loop.updateTaskbarProgress();
  loop.run();

  quit.ending();
  // The settings are written before the audio devices close: a server that does not answer the
  // close is waited for a bounded time, and the process then ends without waiting for it (a
  // thread of its client library may be held for good, and the exit could wait behind it).
  app->saveSettings();
  app->stopAudio(false);
  const bool serverUnanswered = tnv::platform::jackRequestsUnanswered() > 0;
  if (serverUnanswered) app->writeLog("The audio server did not answer: ending without waiting for it");
  app->writeLog("Before window releases");
  windows.destroyAll();
  single.release();
  app->writeLog("Before tnv release\n");
  // The application stores the skin's state and window places, so the skin goes after it.
  // Its last now-playing word (nothing plays) still reaches the bus.
  app.reset();
  skin.reset();
  surface.reset();
  if (serverUnanswered) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}

}  // namespace

}  // namespace deckcore

DECKCORE_API int WinMain_Turnova(void* instance, void*, const char* commandLine, int) {
  return deckcore::guarded(-1, [&] { return deckcore::runFrontEnd(instance, commandLine ? commandLine : ""); });
}

DECKCORE_API int WinMain(void* instance, void* previous, const char* commandLine, int show) {
  return WinMain_Turnova(instance, previous, commandLine, show);
}
