// The output restart after OK in the options dialog, with the engine itself on a JACK dummy
// server of its own: four decks play 10-minute FLAC tracks from 4 to 7 minutes in, and the
// restart (the form's own restartOutput, as OK after an output change runs it) is timed three
// times, split into closing, the wait, the device start, the reloading and the wait for the
// decks' tracks to be decoded to their places, beside the time from OK until the master is
// heard again. The floor beside it: `flac -d` decoding one track up to the deepest deck's
// place, and the device start alone. A figure only; nothing here judges the machine's speed.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <vector>
#include <chrono>
#include <cstdio>
#include <thread>

#include "decks/asio_setup.h"
#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/deck_test_support.h"
#include "decks/jack_test_clients.h"
#include "options/options_form.h"
#include "platform/audio/testing/jack_test_server.h"
#include "shell/app_globals.h"
#include "shell/deckcore_binding.h"
#include "shell/exact_time.h"
#include "shell/exit_helpers.h"
#include "shell/shell_test_support.h"
#include "shell/sound_engine.h"
#include "tests/support/build_paths.h"

namespace turnova::testing {
namespace {

constexpr int kPeriod = 256;
constexpr int kRate = 48000;
constexpr int kTrackSeconds = 600;
// Each deck's place: 4, 5, 6 and 7 minutes in.
constexpr double kPlaceMs[4] = {240000, 300000, 360000, 420000};

double nowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool run(const QString& program, const QStringList& arguments) {
  QProcess p;
  p.start(program, arguments);
  return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// flac's --until as minutes and seconds: a quarter second past the place, as the restart waits.
QString untilArg(double placeMs) {
  const double s = placeMs / 1000 + 0.25;
  const int minutes = static_cast<int>(s / 60);
  return QStringLiteral("--until=%1:%2").arg(minutes).arg(s - 60 * minutes, 0, 'f', 2);
}

class OptionsRestart : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    testApp();
    setExactClock(nullptr);  // the restart's own split is timed on the real clock
    setDeckcoreFolder(TNV_BIN_DIR);
    setDeckEngine(nullptr);  // deckcore itself
    setSoundEngineOutput(nullptr);
    // The program's own defaults on a machine with more than 1.6 GB of memory.
    settings.memoryPerStream = 45 * 1024 * 1024;
    settings.asioMaxMemory = 400 * 1024 * 1024;
  }
  void TearDown() override {
    for (int d = 0; d < 4; ++d) Player_Close(d, true);
    CloseASIO();
    setDeckEngine(&engine);
    DeckTest::TearDown();
  }
  QTemporaryDir dir;
};

// Watches the master from another JACK client, connected to the engine's outputs whenever they
// are new: the wall time at which the master was first heard after `armed`.
class MasterWatch {
 public:
  MasterWatch() : thread_([this] { loop(); }) {}
  ~MasterWatch() {
    stop_ = true;
    thread_.join();
  }
  void arm() {
    heardAt_ = 0;
    connected_ = false;
    from_ = capture_.end();
    armed_ = true;
  }
  double heardAt() const { return heardAt_.load(); }
  bool hearing() const { return capture_.firstHeard(capture_.end() > 2400 ? capture_.end() - 2400 : 0) != 0; }
  bool connect() {
    const auto ports = jackPortsEndingIn(capture_.client(), ":out_[12]$", JackPortIsOutput);
    return ports.size() == 2 && capture_.connectFrom(ports[0], ports[1]);
  }

 private:
  void loop() {
    while (!stop_) {
      // Still joined to the old outputs, connect() fails until the restarted ones appear; the
      // frames before that are the old output's and do not count.
      if (armed_ && !connected_ && connect()) {
        from_ = capture_.end();
        connected_ = true;
      }
      if (armed_ && connected_ && heardAt_ == 0 && capture_.firstHeard(from_) != 0) heardAt_ = nowMs();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
  JackLevelCapture capture_;
  std::atomic<bool> stop_{false}, armed_{false}, connected_{false};
  std::atomic<std::uint64_t> from_{0};
  std::atomic<double> heardAt_{0};
  std::thread thread_;
};

TEST_F(OptionsRestart, FourFlacDecksAfterAnOutputChange) {
  if (QStandardPaths::findExecutable("jackd").isEmpty() || QStandardPaths::findExecutable("sox").isEmpty() ||
      QStandardPaths::findExecutable("flac").isEmpty())
    GTEST_SKIP() << "jackd, sox and flac are needed";
  tnv::testing::JackTestServer server(kPeriod, kRate);
  ASSERT_TRUE(server.running()) << "jackd -d dummy did not start";
  // Four 10-minute tracks, each a different tone under noise so FLAC has real work.
  QStringList tracks;
  for (int d = 0; d < 4; ++d) {
    const QString track = dir.path() + QStringLiteral("/deck%1.flac").arg(d + 1);
    ASSERT_TRUE(run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", track, "synth", QString::number(kTrackSeconds),
                            "sine", QString::number(220 * (d + 1)), "pinknoise", "gain", "-6"}))
        << "sox did not write " << track.toStdString();
    tracks << track;
  }

  settings.outputDriver = QStringLiteral("ASIO - JACK (%1)").arg(QString::fromStdString(server.name()));
  settings.outputAsioChannels = {"0/1", "", "", ""};
  settings.sampleRate = kRate;
  InitSoundEngine();
  ASSERT_TRUE(asioOpen);
  MasterWatch watch;
  ASSERT_TRUE(watch.connect());
  SetMasterVolume(1.0, true);
  SetCrossfader(0.5f, false);
  for (int d = 0; d < 4; ++d) {
    players[static_cast<std::size_t>(d)].fileName = tracks[d];
    players[static_cast<std::size_t>(d)].crossfaderSide = d % 2 + 1;
    players[static_cast<std::size_t>(d)].volume = 1.0f;
    LoadSong(d, 0, 1);
    ASSERT_EQ(players[static_cast<std::size_t>(d)].loadedMarker, kLoadedMarker);
    SetSongPosition(d, kPlaceMs[d]);
    PlaySong(d);
  }
  // Until every deck plays at its place and the master is heard.
  const double loadStart = nowMs();
  while (nowMs() - loadStart < 30000 && !watch.hearing()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(watch.hearing()) << "the decks are not heard";
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));

  OptionsForm form;
  for (int runNo = 1; runNo <= 3; ++runNo) {
    const qsizetype logged = logTexts().size();
    const double before = GetSongPosition(0);
    const double ok = nowMs();
    watch.arm();
    form.saveDecks();
    form.restartOutput(200);
    const double returned = nowMs();
    while (watch.heardAt() == 0 && nowMs() - ok < 20000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(watch.heardAt(), 0) << "the master is not heard again after run " << runNo;
    const double after = GetSongPosition(0);
    QString split;
    const QStringList lines = logTexts();
    for (qsizetype i = logged; i < lines.size(); ++i)
      if (lines[i].contains(QStringLiteral("Output restarted"))) split = lines[i].trimmed();
    std::printf("[figure] run %d: %s; restart returned after %.0f ms, master heard again %.0f ms after OK; "
                "deck 1 at %.2f s before, %.2f s after\n",
                runNo, qPrintable(split), returned - ok, watch.heardAt() - ok, before / 1000, after / 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }

  // The floor: the device start alone (close, then start, no decks reloaded) ...
  for (int runNo = 1; runNo <= 3; ++runNo) {
    closeSoundEngine(false);
    const double start = nowMs();
    InitSoundEngine();
    std::printf("[figure] floor run %d: device start alone %.0f ms\n", runNo, nowMs() - start);
  }
  // ... and decoding one track up to the deepest deck's place with the reference decoder.
  for (int runNo = 1; runNo <= 3; ++runNo) {
    const QString out = dir.path() + QStringLiteral("/cut.wav");
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(run("flac", {"-d", "-s", "-f", untilArg(kPlaceMs[3]), "-o", out,
                             tracks[3]}));
    const double decodeDeepest = static_cast<double>(t.nsecsElapsed()) / 1e6;
    t.start();
    ASSERT_TRUE(run("flac", {"-d", "-s", "-f", untilArg(kPlaceMs[0]), "-o", out,
                             tracks[0]}));
    std::printf("[figure] floor run %d: flac -d to %.0f s %.0f ms, to %.0f s %.0f ms\n", runNo, kPlaceMs[3] / 1000,
                decodeDeepest, kPlaceMs[0] / 1000, static_cast<double>(t.nsecsElapsed()) / 1e6);
    // All four decks' tracks to their places at once, as the engine's loaders decode them.
    t.start();
    std::vector<std::unique_ptr<QProcess>> decoders;
    for (int d = 0; d < 4; ++d) {
      decoders.push_back(std::make_unique<QProcess>());
      decoders.back()->start("flac", {"-d", "-s", "-f", untilArg(kPlaceMs[d]), "-o",
                                      dir.path() + QStringLiteral("/cut%1.wav").arg(d), tracks[d]});
    }
    for (auto& p : decoders) ASSERT_TRUE(p->waitForFinished(600000) && p->exitCode() == 0);
    std::printf("[figure] floor run %d: flac -d of all four to their places at once %.0f ms\n", runNo,
                static_cast<double>(t.nsecsElapsed()) / 1e6);
  }
}

}  // namespace
}  // namespace turnova::testing
