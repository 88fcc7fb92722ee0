// The options dialog in the program itself, as a new user finds it: turnova with its default
// skin on an Xvfb of the test's own, its output on a private JACK dummy server whose master
// the test captures. Deck 1 plays a rising tone, so the pitch heard tells the place in the
// track. The menu button, "Options", the Sound tab, another mixer quality and OK: the output
// restarts and deck 1 is heard again from where it was. Typed nonsense in the Sound page's
// number boxes stores nothing; the General page's fade time and the Playlist page's CD
// database server reach dj.ini at exit and are read back by a second start. A key learnt on
// the Keyboard page is saved as a preset with the Debug page's status server switch (its tab
// clicked, every tab being within the strip), and the next start listens for status clients
// and plays deck 1 on that key; a key bound without saving a preset plays it after a restart
// too. A skin chosen on the Visuals page unlocks the skin's windows. Choosing the JACK driver
// brings up no warning about its float output; an artist format typed on the Playlist page
// shows that a deck title drops the dressing of its empty tag fields. A first start without a settings file finds its output by
// itself (a running JACK server, else the desktop's default device, else the null output),
// says which in one line and asks nothing; on a server of two ports deck 1 is heard on both.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "options/options_report_test_support.h"
#include "tests/support/run_delay.h"
#include "shell/folders.h"
#include "shell/null_output_settings_test_support.h"
#include "shell/program_jack_test_support.h"
#include "shell/settings.h"
#include "shell/settings_file.h"
#include "tags/freedb_lookup.h"

namespace turnova {
namespace {

constexpr int kRate = 48000;
// The track's tone rises from 200 Hz by 50 Hz a second.
constexpr double kStartHz = 200.0, kRisePerSecond = 50.0;
// From data/skins/orvane.xml: the middle of the main window's menu button.
const QPoint kMenuButton(245, 10);

bool writeRisingTone(const QString& path, double seconds) {
  return testing::writeWavTrack(path, kRate, seconds, [](int i) {
    const double t = static_cast<double>(i) / kRate;
    return 0.3 * std::sin(2 * M_PI * (kStartHz * t + kRisePerSecond * t * t / 2));
  });
}

// The place in the track (seconds) that a stretch of the rising tone was, from its mean
// frequency over whole periods (upward zero crossings, interpolated).
std::optional<double> trackPlace(const float* s, std::size_t n) {
  std::vector<double> ups;
  for (std::size_t i = 1; i < n; ++i)
    if (s[i - 1] < 0 && s[i] >= 0) ups.push_back(static_cast<double>(i - 1) + s[i - 1] / (s[i - 1] - s[i]));
  if (ups.size() < 5) return std::nullopt;
  const double hz = (static_cast<double>(ups.size()) - 1) * kRate / (ups.back() - ups.front());
  return (hz - kStartHz) / kRisePerSecond;
}

class OptionsOnJack : public testing::ProgramOnJackTest {
 protected:
  // The capture listens from before the program starts: follow() connects it to each new
  // output the program opens.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProgramOnJackTest::SetUp());
    if (IsSkipped()) return;
    if (const QString tool = testing::missingTool({"import"}); !tool.isEmpty()) {
      if (testing::underCi()) FAIL() << tool.toStdString() << " is missing although the install script installs it";
      GTEST_SKIP() << tool.toStdString() << " is not installed";
    }
    ASSERT_NO_FATAL_FAILURE(prepare(kRate, 2));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    capture = std::make_unique<testing::JackProgramCapture>(2);
    ASSERT_TRUE(capture->ok());
  }
  void TearDown() override {
    stopFollowing();
    ProgramOnJackTest::TearDown();
  }

  std::optional<QRect> window(const QString& title) {
    const auto all = testing::topLevelWindows(xvfb->display());
    const auto w = all.find(title);
    if (w == all.end() || !w->second.viewable) return std::nullopt;
    return w->second.rect;
  }
  static bool waitFor(const std::function<bool()>& done, int ms) { return testing::waitFor(done, ms); }
  // The windows mapped on the screen: a menu or a drop-down list is one more.
  int shownWindows() {
    int n = 0;
    for (const auto& [title, place] : testing::topLevelWindowList(xvfb->display())) n += place.viewable;
    return n;
  }
  void clickAt(QPoint at) {
    ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
  }
  // A place in the options window given in twips.
  void clickOptions(int leftTwips, int topTwips) {
    const auto w = window(QStringLiteral("Options"));
    ASSERT_TRUE(w) << "the options window is not shown";
    clickAt(w->topLeft() + QPoint(leftTwips / 15, topTwips / 15));
  }
  void keys(const QStringList& names) {
    for (const QString& k : names) ASSERT_TRUE(xdotool({"key", k}));
  }
  // The named control's place as the window laid out its shown page last (the page's fonts
  // decide it), once the page is shown.
  std::optional<QRect> placeOf(const QString& name) {
    std::optional<QRect> place;
    waitFor([&] { return (place = testing::lastLayoutReport(home.logText()).placeOfControl(name)).has_value(); }, 20000);
    return place;
  }
  // A click a little inside the named control.
  void clickControl(const QString& name, QPoint inside = QPoint(20, 10)) {
    const auto place = placeOf(name);
    ASSERT_TRUE(place) << name.toStdString() << " is not on the shown page";
    const auto w = window(QStringLiteral("Options"));
    ASSERT_TRUE(w) << "the options window is not shown";
    clickAt(w->topLeft() + place->topLeft() + inside);
  }
  void typeIntoControl(const QString& name, const QString& text, QPoint inside = QPoint(20, 10)) {
    clickControl(name, inside);
    keys({"ctrl+a"});
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "--", text}));
    keys({"Return"});
  }
  void clickOk() {
    const auto place = placeOf(QStringLiteral("Command1"));
    ASSERT_TRUE(place) << "no OK in the window's layout report";
    clickControl(QStringLiteral("Command1"), place->center() - place->topLeft());
  }
  void start(const QStringList& arguments) {
    program.start(kBinDir + QStringLiteral("/turnova"), arguments + QStringList{QStringLiteral("-logall")});
    ASSERT_TRUE(program.waitForStarted(10000));
    const int ready = ++starts;
    // The command line (deck 1's track) is opened after "Ready for use.", as the start's last
    // step: a play pressed before it finds the deck empty.
    ASSERT_TRUE(waitFor([&] { return home.logText().count(QStringLiteral("Command line opened.")) == ready && window(QStringLiteral("Turnova")); },
                        90000))
        << home.logText().toStdString() << program.readAll().toStdString();
  }
  // The menu button, then the main menu's "Options". With sleepBoundMs, the window must open
  // before the program's interface thread has slept that long while the X server did nothing
  // either: neither ran nor waited for a processor. What a loaded machine adds to the wait is
  // not in that sleep; an interface thread that waits on something other than the X server (a
  // stopped sound server) sleeps the whole wait.
  void openOptions(double sleepBoundMs = 0) {
    const auto main = window(QStringLiteral("Turnova"));
    ASSERT_TRUE(main);
    const int before = shownWindows();
    clickAt(main->topLeft() + kMenuButton);
    ASSERT_TRUE(waitFor([&] { return shownWindows() > before; }, 20000)) << "the main menu did not open";
    // The menu takes the keyboard once it is mapped.
    QThread::msleep(300);
    for (int i = 0; i < kOptionsItem; ++i) keys({"Down"});
    const auto busyMs = [&] {
      double total = 0;
      for (const qint64 pid : {program.processId(), xvfb->pid()}) {
        double running = 0, waiting = 0;
        EXPECT_TRUE(tnv::testing::processorTimesMs(static_cast<pid_t>(pid), &running, &waiting));
        total += running + waiting;
      }
      return total;
    };
    const double busyBefore = busyMs();
    QElapsedTimer opening;
    opening.start();
    const auto slept = [&] { return static_cast<double>(opening.elapsed()) - (busyMs() - busyBefore); };
    keys({"Return"});
    const bool opened =
        waitFor([&] { return window(QStringLiteral("Options")).has_value() || (sleepBoundMs > 0 && slept() > sleepBoundMs); },
                sleepBoundMs > 0 ? 300000 : 20000) &&
        window(QStringLiteral("Options"));
    if (sleepBoundMs > 0)
      std::printf("[figure] the options window %s after %lld ms, the interface thread asleep %.0f ms of them\n",
                  opened ? "opened" : "had not opened", static_cast<long long>(opening.elapsed()), slept());
    ASSERT_TRUE(opened) << "the options window did not open\n" << testing::threadStacks(program).toStdString();
  }
  // The first tab, then Right to the page wanted.
  void page(int rightPresses) {
    clickOptions(300, 250);
    for (int i = 0; i < rightPresses; ++i) keys({"Right"});
  }
  // OK, with a message box that came up in the dialog's last step counted as a fault: it is
  // answered (no dialog stays on the screen) and OK pressed again.
  void pressOkWithoutAWarning(const char* step) {
    ASSERT_NO_FATAL_FAILURE(clickOk());
    ASSERT_TRUE(waitFor([&] { return window(QStringLiteral("Warning")) || !window(QStringLiteral("Options")); }, 20000))
        << "OK did not close the options window";
    if (const auto warning = window(QStringLiteral("Warning"))) {
      ADD_FAILURE() << "a warning came up on " << step;
      ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(warning->center().x()), QString::number(warning->y() + 10)}));
      keys({"Return"});
      ASSERT_TRUE(waitFor([&] { return !window(QStringLiteral("Warning")); }, 20000));
      ASSERT_NO_FATAL_FAILURE(pressOk());
    }
  }
  QImage screen() {
    const QString path = home.root() + QStringLiteral("/screen.png");
    QFile::remove(path);
    EXPECT_TRUE(testing::runTool(QStringLiteral("import"), {"-display", xvfb->display(), "-window", "root", path}));
    return QImage(path).convertToFormat(QImage::Format_RGB32);
  }
  // The tab strip's separators (a grey line with a white one right of it, one after each tab)
  // as x in the options window, at the middle of the strip's place.
  std::vector<int> tabSeparators() {
    const auto w = window(QStringLiteral("Options"));
    if (!w) return {};
    const QImage shot = screen();
    const int middle = w->y() + (120 + 375 / 2) / 15;
    std::vector<int> found;
    for (int x = w->left(); x < w->right(); ++x) {
      bool line = true;
      for (int dy : {-3, 0, 3})
        line = line && (shot.pixel(x, middle + dy) & 0xFFFFFF) == 0x808080 && (shot.pixel(x + 1, middle + dy) & 0xFFFFFF) == 0xFFFFFF;
      if (line) found.push_back(x - w->left());
    }
    return found;
  }
  // The last column of light text in a skin object's place in a window (-1: none).
  int textEnd(const QString& title, const char* object) {
    const auto w = window(title);
    const QRect place = testing::orvanePlace(QStringLiteral("playerwindow"), QString::fromLatin1(object));
    if (!w || place.isEmpty()) return -1;
    const QImage shot = screen();
    int end = -1;
    for (int y = place.top(); y <= place.bottom(); ++y)
      for (int x = place.left(); x <= place.right(); ++x)
        if (qGray(shot.pixel(w->topLeft() + QPoint(x, y))) > 80) end = std::max(end, x);
    return end;
  }
  void pressOk() {
    ASSERT_NO_FATAL_FAILURE(clickOk());
    ASSERT_TRUE(waitFor([&] { return !window(QStringLiteral("Options")); }, 20000)) << "OK did not close the options window";
  }
  // Connects the capture to the program's master whenever the program's outputs are new,
  // checking every few milliseconds so a restarted output is heard from its first period.
  // The capture's sample count when the program's outputs were last seen new, and when the
  // capture was connected to them: the program may have played in between.
  bool follow() {
    if (capture->connected()) return true;
    if (testing::jackPortsEndingIn(capture->client(), ":out_[12]$", JackPortIsOutput).size() != 2) return false;
    portsSeen = capture->count();
    const bool ok = capture->connectProgramNow();
    connectedAt = capture->count();
    return ok;
  }
  void startFollowing() {
    follower = std::thread([this] {
      while (!stopFollower.load()) {
        follow();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  void stopFollowing() {
    stopFollower = true;
    if (follower.joinable()) follower.join();
  }
  void readStoredSettings() {
    userSettingsDir = home.userFolder();
    settingsDir = QFileInfo(home.userFolder()).path();
    OpenINI();
  }

  // The Keyboard tab: Ctrl+P in the key box, "play" for player 1.
  void bindCtrlPToPlayDeckOne() {
    ASSERT_NO_FATAL_FAILURE(openOptions());
    ASSERT_NO_FATAL_FAILURE(page(6));
    ASSERT_NO_FATAL_FAILURE(clickControl(QStringLiteral("cmbKey")));
    keys({"ctrl+p"});
    ASSERT_NO_FATAL_FAILURE(typeIntoControl(QStringLiteral("cmbCommand"), QStringLiteral("play")));
    ASSERT_NO_FATAL_FAILURE(typeIntoControl(QStringLiteral("cmbPlayer"), QStringLiteral("Player 1")));
  }
  // Ctrl+P on deck 1's window (no window manager: keys go to the window under the pointer);
  // true once the captured master is heard.
  bool ctrlPStartsDeckOne() {
    if (!waitFor([&] { return follow(); }, 20000) || !waitFor([&] { return capture->count() > 9600; }, 20000)) return false;
    EXPECT_LT(capture->peak(capture->count() - 4800, 4800), 0.01f) << "deck 1 plays before its key";
    const auto deck = window(QStringLiteral("Deck 1"));
    if (!deck) return false;
    if (!xdotool(testing::pointerMoveTo(env, QPoint(deck->x() + 5, deck->y() + deck->height() - 5))))
      return false;
    keys({"ctrl+p"});
    return waitFor([&] { return capture->peak(capture->count() - 4800, 4800) > 0.1f; }, 20000);
  }

  static constexpr int kOptionsItem = 5;  // Console, effect panels, background, playlist, Options
  int starts = 0;
  std::atomic<std::size_t> portsSeen{0}, connectedAt{0};
  std::thread follower;
  std::atomic<bool> stopFollower{false};
};

TEST_F(OptionsOnJack, AnOutputRestartPlaysOnFromThePlaceAndPageSettingsAreKept) {
  const Settings kept = settings;
  const QString keptServer = cdDatabaseServer;
  const bool keptLookups = cdDatabaseLookups;
  readStoredSettings();
  const Settings first = settings;
  const QString track = home.root() + QStringLiteral("/rising.wav");
  ASSERT_TRUE(writeRisingTone(track, 100));
  ASSERT_NO_FATAL_FAILURE(start({track}));
  ASSERT_TRUE(waitFor([&] { return follow(); }, 20000));
  startFollowing();
  const QRect play = testing::orvanePlace(QStringLiteral("playerwindow"), QStringLiteral("play"));
  const auto deck = window(QStringLiteral("Deck 1"));
  ASSERT_TRUE(deck && !play.isEmpty());
  clickAt(deck->topLeft() + play.center());
  ASSERT_TRUE(waitFor([&] { return capture->count() > 4800 && capture->peak(capture->count() - 4800, 4800) > 0.1f; }, 20000))
      << "deck 1 is not heard: " << capture->count() << " frames captured, connected " << capture->connected() << "\n"
      << home.logText().toStdString() << program.readAll().toStdString() << testing::threadStacks(program).toStdString();

  // Another mixer quality and OK: the output restarts.
  ASSERT_NO_FATAL_FAILURE(openOptions());
  ASSERT_NO_FATAL_FAILURE(page(1));
  ASSERT_NO_FATAL_FAILURE(typeIntoControl(QStringLiteral("Combo3"), QStringLiteral("High Quality")));
  const std::size_t before = capture->count();
  ASSERT_NO_FATAL_FAILURE(pressOk());
  // The silence of the restart, then the deck again.
  constexpr std::size_t kBlock = 256;
  std::size_t silent = 0, back = 0;
  ASSERT_TRUE(waitFor(
      [&] {
        for (std::size_t at = silent ? silent : before; at + kBlock <= capture->count(); at += kBlock) {
          // The restart's silence: a whole 20 ms without sound.
          if (!silent && at + 4 * kBlock <= capture->count() && capture->peak(at, 4 * kBlock) < 0.001f) silent = at;
          if (silent && at > silent && capture->peak(at, kBlock) > 0.05f) {
            back = at;
            return true;
          }
        }
        return false;
      },
      30000))
      << "deck 1 is not heard again after OK; silence from " << silent << home.logText().toStdString();
  ASSERT_TRUE(waitFor([&] { return capture->count() > back + kRate; }, 10000));
  // The start fades in: the deck sounds again from the first block that is not silent.
  std::size_t resumed = back;
  while (resumed > silent + kBlock && capture->peak(resumed - kBlock, kBlock) > 0.0001f) resumed -= kBlock;
  constexpr std::size_t kWindow = 2400;
  const auto was = trackPlace(capture->at(silent - kBlock - kWindow), kWindow);
  const auto again = trackPlace(capture->at(back + kBlock), kWindow);
  ASSERT_TRUE(was && again);
  const double wasAt = *was + (kWindow / 2.0 + kBlock) / kRate;
  const double againAt = *again - (kWindow / 2.0 + kBlock + static_cast<double>(back - resumed)) / kRate;
  // When the capture came in after the program's outputs had appeared, the deck may have been
  // heard that much earlier than the capture shows: it came back somewhere in that stretch.
  const double unseen = resumed <= connectedAt + kBlock && connectedAt > portsSeen
                            ? static_cast<double>(connectedAt - portsSeen) / kRate
                            : 0.0;
  std::printf("[figure] silent for %.0f ms; the track at %.3f s before, %.3f s after (up to %.0f ms unseen)\n",
              1000.0 * static_cast<double>(resumed - silent) / kRate, wasAt, againAt, 1000.0 * unseen);
  for (const QString& line : home.logText().split(u'\n'))
    if (line.contains(QStringLiteral("Output restarted"))) std::printf("[figure] %s\n", qPrintable(line.trimmed()));
  EXPECT_LT(static_cast<double>(resumed - silent) / kRate, 2.0) << "heard again only after 2 s";
  // A deck starts again only once its track is decoded at its place, so it is heard from
  // where it was: within 50 ms either way.
  constexpr double kWithin = 0.05;
  EXPECT_LT(againAt - unseen, wasAt + kWithin) << "deck 1 came back later in the track";
  EXPECT_GT(againAt, wasAt - kWithin) << "deck 1 came back earlier in the track";

  // Nonsense in the Sound page's number boxes stores nothing and restarts nothing.
  ASSERT_NO_FATAL_FAILURE(openOptions());
  ASSERT_NO_FATAL_FAILURE(page(1));
  for (const char* box : {"Text6", "txtASIOMaxMemory", "txtASIOCPULoad", "txtAutoGainPreAmp"})
    ASSERT_NO_FATAL_FAILURE(typeIntoControl(QString::fromLatin1(box), QStringLiteral("abc"), QPoint(10, 9)));
  const std::size_t nonsense = capture->count();
  ASSERT_NO_FATAL_FAILURE(pressOk());
  ASSERT_TRUE(waitFor([&] { return capture->count() > nonsense + kRate; }, 10000));
  for (std::size_t at = nonsense; at + kBlock <= nonsense + kRate; at += kBlock)
    ASSERT_GT(capture->peak(at, kBlock), 0.01f) << "the master fell silent after OK";

  // The JACK driver chosen again on the In/Out page: the engine writes JACK's float samples, so
  // no warning about the output format comes up, and OK brings the output back.
  ASSERT_NO_FATAL_FAILURE(openOptions());
  const int shownBefore = shownWindows();
  ASSERT_NO_FATAL_FAILURE(clickControl(QStringLiteral("cmbOutputDriver")));
  ASSERT_TRUE(waitFor([&] { return shownWindows() > shownBefore; }, 20000)) << "the driver list did not open";
  keys({"Return"});
  // While the list holds the pointer, a click on OK would only close it.
  ASSERT_TRUE(waitFor([&] { return shownWindows() == shownBefore; }, 20000)) << "the driver list did not close";
  ASSERT_NO_FATAL_FAILURE(pressOkWithoutAWarning("choosing the JACK driver"));
  const std::size_t chosen = capture->count();
  EXPECT_TRUE(waitFor([&] { return capture->count() > chosen + kRate && capture->peak(capture->count() - 4800, 4800) > 0.05f; }, 30000))
      << "deck 1 is not heard after the driver was chosen";
  // The In/Out page listed the desktop's devices while it was shown; once closed, no client of
  // PortAudio's stays in the graph beside the program's own.
  const auto portAudioClient = [&] {
    char* uuid = jack_get_uuid_for_client_name(capture->client(), "PortAudio");
    if (uuid) jack_free(uuid);
    return uuid != nullptr;
  };
  EXPECT_TRUE(waitFor([&] { return !portAudioClient(); }, 10000)) << "a client \"PortAudio\" stays in the graph";

  // The fade time and the CD database server, kept at exit.
  quint16 port = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    port = probe.serverPort();
  }
  const QString address = QStringLiteral("http://127.0.0.1:%1").arg(port);
  ASSERT_NO_FATAL_FAILURE(openOptions());
  ASSERT_NO_FATAL_FAILURE(page(4));
  ASSERT_NO_FATAL_FAILURE(typeIntoControl(QStringLiteral("cmbAutoAdvanceMode"), QStringLiteral("1")));
  ASSERT_NO_FATAL_FAILURE(typeIntoControl(QStringLiteral("txtCrossfadeTime"), QStringLiteral("-3"), QPoint(20, 9)));
  ASSERT_NO_FATAL_FAILURE(page(3));
  ASSERT_NO_FATAL_FAILURE(typeIntoControl(QStringLiteral("txtCdDatabaseServer"), address, QPoint(60, 9)));
  // The artist line made to read as the default title line does when the tag holds only the
  // title: the title line (album, genre, year and comments empty) must read the same, with no
  // brackets, separators or label of the empty fields left in it.
  ASSERT_NO_FATAL_FAILURE(typeIntoControl(QStringLiteral("txtTrackInfoArtist"), QStringLiteral("%[Title] - %[kbps] kbps"), QPoint(20, 9)));
  ASSERT_NO_FATAL_FAILURE(pressOk());
  ASSERT_TRUE(waitFor([&] { return textEnd(QStringLiteral("Deck 1"), "artist") > 0; }, 20000)) << "deck 1 shows no artist line";
  const int titleEnd = textEnd(QStringLiteral("Deck 1"), "title"), artistEnd = textEnd(QStringLiteral("Deck 1"), "artist");
  EXPECT_NEAR(titleEnd, artistEnd, 2) << "deck 1's title line is not \"rising.wav - 1536 kbps\": it ends at " << titleEnd
                                      << ", that text at " << artistEnd;
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitCode(), 0);

  cdDatabaseServer.clear();
  cdDatabaseLookups = false;
  readStoredSettings();
  EXPECT_FLOAT_EQ(settings.automixFadeTime, 0.1f);
  EXPECT_EQ(settings.autoAdvanceMode, 0);
  EXPECT_EQ(cdDatabaseServer, address);
  EXPECT_TRUE(cdDatabaseLookups);
  EXPECT_EQ(settings.mixerQuality, "High Quality");
  // Text without a number would have read as 0: the smallest load and no pre-amplification.
  EXPECT_EQ(settings.memoryPerStream, first.memoryPerStream) << "nonsense was stored";
  // (The maximum memory a first start leaves at 0 becomes this machine's own figure at start.)
  EXPECT_GT(settings.asioCpuLoad, 1.0f) << "nonsense was stored";
  EXPECT_EQ(settings.autoGainPreAmp, first.autoGainPreAmp) << "nonsense was stored";

  // A second start reads them back: its exit writes them again as they were. It starts with
  // the skin's windows locked in place; the loaded skin chosen again on the Visuals page at
  // another scale is loaded anew, and its windows can be moved again.
  settings.lockWindows = true;
  {
    const QByteArray locked = djIniText();
    QFile ini(home.userFolder() + QStringLiteral("/dj.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly) && ini.write(locked) == locked.size());
  }
  ASSERT_NO_FATAL_FAILURE(start({}));
  ASSERT_NO_FATAL_FAILURE(openOptions());
  ASSERT_NO_FATAL_FAILURE(page(2));
  ASSERT_NO_FATAL_FAILURE(typeIntoControl(QStringLiteral("cmbSkinResizeMode"), QStringLiteral("1.125")));
  ASSERT_NO_FATAL_FAILURE(clickControl(QStringLiteral("Combo1")));
  keys({"Return"});
  ASSERT_TRUE(waitFor([&] { return home.logText().contains(QStringLiteral("Done loading skin - ")); }, 60000))
      << "the skin chosen on the Visuals page was not loaded\n" << home.logText().toStdString();
  ASSERT_TRUE(waitFor([&] { return window(QStringLiteral("Options")).has_value(); }, 20000)) << "the options window did not come back";
  ASSERT_NO_FATAL_FAILURE(page(3));
  ASSERT_NO_FATAL_FAILURE(pressOk());
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(60000));
  cdDatabaseServer.clear();
  readStoredSettings();
  EXPECT_EQ(cdDatabaseServer, address);
  EXPECT_FLOAT_EQ(settings.automixFadeTime, 0.1f);
  EXPECT_FALSE(settings.lockWindows) << "the skin's windows stay locked after a skin was chosen";
  settings = kept;
  cdDatabaseServer = keptServer;
  cdDatabaseLookups = keptLookups;
}

// The output's server stopped (SIGSTOP, as a hung driver or a starved machine leaves it): an
// output restart from the options does not freeze the windows; and with the output back on the
// server, stopped again just before the quit, the quit writes the settings, says that the server
// did not answer and ends without waiting for it.
TEST_F(OptionsOnJack, WithItsServerStoppedAnOutputRestartKeepsTheWindowsAnsweringAndTheQuitEnds) {
  // Far more than the interface thread sleeps between its own timers and the check's looks at
  // the screen; a thread that waits on the stopped server sleeps past any bound.
  constexpr double kSleepWhileOpening = 10000;
  ASSERT_NO_FATAL_FAILURE(start({}));
  // The server runs on whatever the check meets (the capture's client is its client too).
  struct Stopping {
    pid_t pid;
    bool stopped = false;
    bool stop() { return stopped = ::kill(pid, SIGSTOP) == 0; }
    void goOn() { ::kill(pid, SIGCONT), stopped = false; }
    ~Stopping() { if (stopped) goOn(); }
  } server{this->server->pid()};
  const auto main = window(QStringLiteral("Turnova"));
  ASSERT_TRUE(main);
  // An output that cannot start is told in a message box, which the check answers.
  const auto messageBox = [&]() -> std::optional<QRect> {
    for (const auto& [title, place] : testing::topLevelWindowList(xvfb->display()))
      if (title == QStringLiteral("Turnova") && place.viewable && place.rect != *main) return place.rect;
    return std::nullopt;
  };
  const auto chooseQuality = [&](const char* quality) {
    ASSERT_NO_FATAL_FAILURE(openOptions());
    ASSERT_NO_FATAL_FAILURE(page(1));
    ASSERT_NO_FATAL_FAILURE(typeIntoControl(QStringLiteral("Combo3"), QString::fromLatin1(quality)));
  };
  const auto restart = [&] {
    ASSERT_NO_FATAL_FAILURE(clickOk());
    ASSERT_TRUE(waitFor([&] { return !window(QStringLiteral("Options")) || messageBox(); }, 40000))
        << "the restart held the windows\n" << testing::threadStacks(program).toStdString();
    if (const auto box = messageBox()) {
      ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(box->center().x()), QString::number(box->y() + 10)}));
      keys({"Return"});
    }
    ASSERT_TRUE(waitFor([&] { return !window(QStringLiteral("Options")) && !messageBox(); }, 40000))
        << "the restart held the windows\n" << testing::threadStacks(program).toStdString();
  };
  const auto outputs = [&] { return testing::jackPortsEndingIn(capture->client(), ":out_[12]$", JackPortIsOutput).size(); };
  ASSERT_TRUE(waitFor([&] { return outputs() == 2; }, 30000));

  // Answering: OK's restart ends, and the menu and the options open again.
  ASSERT_NO_FATAL_FAILURE(chooseQuality("Normal Quality"));
  ASSERT_TRUE(server.stop());
  ASSERT_NO_FATAL_FAILURE(restart());
  // The options open while the server is still stopped: the interface thread does not wait on it.
  ASSERT_NO_FATAL_FAILURE(openOptions(kSleepWhileOpening));
  ASSERT_NO_FATAL_FAILURE(pressOk());

  // The server answers again: the next restart has the output back on it.
  server.goOn();
  ASSERT_NO_FATAL_FAILURE(chooseQuality("High Quality"));
  ASSERT_NO_FATAL_FAILURE(restart());
  ASSERT_TRUE(waitFor([&] { return outputs() == 2; }, 30000)) << home.logText().toStdString();

  const QString ini = home.userFolder() + QStringLiteral("/dj.ini");
  ASSERT_TRUE(QFile::remove(ini));
  ASSERT_TRUE(server.stop());
  QElapsedTimer quitting;
  quitting.start();
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(60000)) << testing::threadStacks(program).toStdString();
  const qint64 took = quitting.elapsed();
  std::printf("[figure] the quit with the server stopped took %lld ms\n", static_cast<long long>(took));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  const QString text = home.logText();
  const qsizetype told = text.lastIndexOf(QStringLiteral("The audio server did not answer: ending without waiting for it"));
  EXPECT_GT(told, text.lastIndexOf(QStringLiteral("Closing Sound Engine..."))) << text.toStdString();
  // Every setting was written before the device's close.
  EXPECT_LT(text.lastIndexOf(QStringLiteral("Saving configuration...")), text.lastIndexOf(QStringLiteral("Closing Sound Engine...")));
  ASSERT_TRUE(QFile::exists(ini)) << "dj.ini was not written at the quit";
  const Settings kept = settings;
  readStoredSettings();
  EXPECT_EQ(settings.mixerQuality, "High Quality");
  settings = kept;
  // The server never ran meanwhile: what was told and ended happened while it was stopped.
  QFile stat(QStringLiteral("/proc/%1/stat").arg(server.pid));
  ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
  const QByteArray fields = stat.readAll();
  EXPECT_EQ(fields.mid(fields.lastIndexOf(')') + 2, 1), QByteArray("T")) << fields.toStdString();
}

TEST_F(OptionsOnJack, AKeyBoundOnTheKeyboardPageIsSavedAsAPresetAndPlaysDeckOneAtTheNextStart) {
  if (const QString tool = testing::missingTool({"sox", "python3"}); !tool.isEmpty()) {
    if (testing::underCi()) FAIL() << tool.toStdString() << " is missing although the install script installs it";
    GTEST_SKIP() << tool.toStdString() << " is not installed";
  }
  const Settings kept = settings;
  const QString keptSettingsDir = settingsDir, keptUserDir = userSettingsDir;
  const QString track = home.root() + QStringLiteral("/tone.mp3");
  ASSERT_TRUE(testing::runTool(QStringLiteral("sox"), {"-n", "-r", "44100", "-c", "2", track, "synth", "60", "sine", "440",
                                                       "vol", "0.5"},
                               60000));
  ASSERT_NO_FATAL_FAILURE(start({track}));

  ASSERT_NO_FATAL_FAILURE(bindCtrlPToPlayDeckOne());
  // A preset name that would leave the settings folder is refused, and the DJ is told why.
  ASSERT_NO_FATAL_FAILURE(typeIntoControl(QStringLiteral("cmbPreset"), QStringLiteral("../../x")));
  ASSERT_NO_FATAL_FAILURE(clickControl(QStringLiteral("cmdSavePreset")));
  ASSERT_TRUE(waitFor([&] { return window(QStringLiteral("Preset not saved")).has_value(); }, 20000))
      << "no word on the refused name";
  const QRect refusal = *window(QStringLiteral("Preset not saved"));
  ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(refusal.center().x()), QString::number(refusal.y() + 10)}));
  keys({"Return"});
  ASSERT_TRUE(waitFor([&] { return !window(QStringLiteral("Preset not saved")); }, 20000));
  ASSERT_NO_FATAL_FAILURE(typeIntoControl(QStringLiteral("cmbPreset"), QStringLiteral("mine")));
  ASSERT_NO_FATAL_FAILURE(clickControl(QStringLiteral("cmdSavePreset")));
  // The Debug tab's "Start Glimvo Server", the tab chosen by a click on it: every tab is drawn
  // within the strip, left of OK.
  const std::vector<int> separators = tabSeparators();
  ASSERT_EQ(separators.size(), 9u) << "not every tab is on the screen";
  const auto ok = placeOf(QStringLiteral("Command1"));
  ASSERT_TRUE(ok);
  EXPECT_LT(separators.back(), ok->left()) << "a tab runs under OK";
  ASSERT_NO_FATAL_FAILURE(clickOptions((separators[7] + separators[8]) / 2 * 15, 120 + 375 / 2));
  ASSERT_NO_FATAL_FAILURE(clickControl(QStringLiteral("chkGlimvoServer"), QPoint(10, 8)));
  ASSERT_NO_FATAL_FAILURE(pressOk());
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitCode(), 0);

  readStoredSettings();
  EXPECT_EQ(settings.keyboardPreset, "mine");
  EXPECT_TRUE(settings.startGlimvoServer);
  ASSERT_TRUE(QFile::exists(settingsDir + QStringLiteral("/mine.keyb")));
  // A preset line: key code, Alt, Ctrl, Shift, player, "command text".
  QFile presetFile(settingsDir + QStringLiteral("/mine.keyb"));
  ASSERT_TRUE(presetFile.open(QIODevice::ReadOnly));
  const bool bound = QString::fromLatin1(presetFile.readAll()).contains(QStringLiteral("80,#FALSE#,#TRUE#,#FALSE#,0,\"play \""));
  EXPECT_TRUE(bound) << "mine.keyb holds no Ctrl+P binding that plays deck 1";
  for (QDirIterator it(home.root(), QDirIterator::Subdirectories); it.hasNext();) {
    const QString file = it.next();
    EXPECT_FALSE(file.endsWith(QStringLiteral("/x.keyb")) || file.endsWith(QStringLiteral("/keyb_x.xml"))) << file.toStdString();
  }

  // The next start listens for status clients (on a free port of the test's), and Ctrl+P on a
  // deck window starts deck 1.
  quint16 port = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    port = probe.serverPort();
  }
  settings.statusServerPort = port;
  {
    const QByteArray ini = djIniText();
    QFile file(userSettingsDir + QStringLiteral("/dj.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(ini) == ini.size());
  }
  ASSERT_NO_FATAL_FAILURE(start({track}));
  EXPECT_TRUE(testing::runTool(
      QStringLiteral("python3"),
      {"-c", QStringLiteral("import socket; socket.create_connection(('127.0.0.1', %1), 10).close()").arg(port)}, 30000))
      << "no status server on port " << port << home.logText().right(2000).toStdString();
  EXPECT_TRUE(ctrlPStartsDeckOne()) << "Ctrl+P did not start deck 1" << home.logText().right(2000).toStdString();
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(60000));
  settings = kept;
  settingsDir = keptSettingsDir;
  userSettingsDir = keptUserDir;
}

// A key bound on the Keyboard page and never saved into a preset acts at once and still acts
// after the program was ended and started again.
TEST_F(OptionsOnJack, AKeyBoundOnTheKeyboardPageWithoutAPresetStillPlaysDeckOneAfterARestart) {
  const QString track = home.root() + QStringLiteral("/tone.wav");
  ASSERT_TRUE(testing::writeWavTrack(track, kRate, 60, [](int i) { return 0.5 * std::sin(2 * M_PI * 440 * i / kRate); }));
  ASSERT_NO_FATAL_FAILURE(start({track}));
  ASSERT_NO_FATAL_FAILURE(bindCtrlPToPlayDeckOne());
  ASSERT_NO_FATAL_FAILURE(pressOk());
  EXPECT_TRUE(ctrlPStartsDeckOne()) << "Ctrl+P did not start deck 1 at once" << home.logText().right(2000).toStdString();
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitCode(), 0);

  ASSERT_NO_FATAL_FAILURE(start({track}));
  EXPECT_TRUE(ctrlPStartsDeckOne()) << "Ctrl+P no longer starts deck 1 after a restart"
                                    << home.logText().right(2000).toStdString();
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(60000));
}

// A first start: no dj.ini in the home.
class FirstStartOutput : public testing::ProgramOnJackTest {
 protected:
  // The program's console lines that tell the output.
  QStringList outputLines() {
    program.waitForReadyRead(100);
    console += program.readAll();
    QStringList lines;
    for (const QString& line : QString::fromUtf8(console).split(u'\n'))
      if (line.startsWith(QStringLiteral("Sound output:"))) lines << line;
    return lines;
  }
  // The windows a start shows; anything else (a message box) is a question nobody should get.
  QStringList unexpectedWindows() {
    static const QStringList kUsual{"Turnova", "Deck 1", "Deck 2", "Sound FX 1", "Sound FX 2", "Playlist", "Form1"};
    QStringList extra;
    for (const auto& [title, place] : testing::topLevelWindowList(xvfb->display()))
      if (place.viewable && !kUsual.contains(title)) extra << title;
    return extra;
  }
  QByteArray console;
};

// Deck 1 plays a steady tone on a JACK server of two ports: its master is heard alike on both
// ports (not the headphones on the second). Before: no dj.ini, the start finds the server and
// says so; or a stored JACK driver in the mode the In/Out page makes of the default (master on
// the first pair, headphones on the second, which the server lacks).
TEST_F(FirstStartOutput, ARunningJackServerIsChosenAndItsTwoPortsBothCarryTheMaster) {
  constexpr double kToneHz = 440;
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "stored JACK driver, headphone pair mode" : "first start");
    ASSERT_NO_FATAL_FAILURE(prepare(kRate, 2));
    const QString server = QString::fromStdString(this->server->name());
    const QString iniPath = home.userFolder() + QStringLiteral("/dj.ini");
    QFile::remove(iniPath);
    if (stored) {
      const testing::ProcessSettingsKept kept;
      testing::chooseFirstStartOnNullOutput(true);
      testing::chooseMachineDefaults();
      settings.outputDriver = QStringLiteral("ASIO - JACK (%1)").arg(server);
      settings.outputMode = 5;
      QFile ini(iniPath);
      const QByteArray text = djIniText();
      ASSERT_TRUE(ini.open(QIODevice::WriteOnly) && ini.write(text) == text.size());
    }
    const QString track = home.root() + QStringLiteral("/tone.wav");
    ASSERT_TRUE(testing::writeWavTrack(track, kRate, 60, [](int i) { return 0.5 * std::sin(2 * M_PI * kToneHz * i / kRate); }));
    console.clear();
    ASSERT_NO_FATAL_FAILURE(launch({track, QStringLiteral("-logall")}));
    if (!stored) {
      ASSERT_TRUE(testing::waitFor([&] { return !outputLines().isEmpty(); }, 20000)) << console.toStdString();
      EXPECT_EQ(outputLines(),
                QStringList{QStringLiteral("Sound output: JACK (%1), 4 output ports, 2 of them connected to its playback ports.").arg(server)});
    }
    EXPECT_EQ(unexpectedWindows(), QStringList{});
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("Deck 1"), "playerwindow", "play"));
    // The first port settled, and the second heard over the same frames; the two may settle
    // apart on a slow machine, so the pair is awaited (the count of tries only guards a hang).
    double l = 0, r = 0;
    for (int i = 0; i < 20 && (i == 0 || std::fabs(testing::decibels(r, l)) >= 1.0); ++i) {
      const std::vector<float> left = settled({kToneHz}, 0);
      const std::size_t from = capture->count() - left.size();
      const std::vector<float> right = capture->samples(1, from, from + left.size());
      l = testing::toneLevel(left, kToneHz, rate());
      r = testing::toneLevel(right, kToneHz, rate());
    }
    EXPECT_GT(l, 0.05) << "deck 1 is not heard on the first port";
    EXPECT_LT(std::fabs(testing::decibels(r, l)), 1.0) << "first port " << l << ", second port " << r;

    // dj.ini keeps the names older files hold.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(60000));
    QFile ini(iniPath);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    EXPECT_TRUE(text.contains(QStringLiteral("\"ASIO - JACK (%1)\"").arg(server).toUtf8())) << text.toStdString();
    capture.reset();
  }
}

// No JACK server answers: the desktop's default device when ALSA has one, else the null output,
// told in one plain line, with no box about a driver that failed.
TEST_F(FirstStartOutput, WithoutJackTheDefaultDeviceOrElseTheNullOutputIsToldInOneLine) {
  struct Case {
    const char* alsaConfig;
    const char* line;
  };
  const Case cases[] = {
      {"pcm.!default { type null }\n", "Sound output: PortAudio/ALSA device \"default\" (the desktop's default)."},
      {"pcm.!default { type hw card 99 }\n",
       "Sound output: no JACK server and no sound device found; playing to the null output (silent)."},
  };
  xvfb = std::make_unique<testing::XvfbServer>(QStringLiteral("1280x800"));
  ASSERT_FALSE(xvfb->display().isEmpty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alsaConfig);
    QDir(home.root() + QStringLiteral("/data")).removeRecursively();
    QFile alsa(home.root() + QStringLiteral("/alsa.conf"));
    ASSERT_TRUE(alsa.open(QIODevice::WriteOnly | QIODevice::Truncate) && alsa.write(c.alsaConfig) > 0);
    alsa.close();
    env = home.environment(xvfb->display());
    env.insert(QStringLiteral("ALSA_CONFIG_PATH"), alsa.fileName());
    env.insert(QStringLiteral("JACK_DEFAULT_SERVER"), QStringLiteral("turnova-none-%1").arg(QCoreApplication::applicationPid()));
    env.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
    console.clear();
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(kBinDir + QStringLiteral("/turnova"), {QStringLiteral("-logall")});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(testing::waitFor(
        [&] { return home.logText().contains(QStringLiteral("Ready for use.")) && shown(QStringLiteral("Turnova")); }, 90000))
        << home.logText().toStdString();
    ASSERT_TRUE(testing::waitFor([&] { return !outputLines().isEmpty(); }, 20000)) << console.toStdString();
    EXPECT_EQ(outputLines(), QStringList{QString::fromUtf8(c.line)});
    EXPECT_EQ(unexpectedWindows(), QStringList{});
    EXPECT_FALSE(home.logText().contains(QStringLiteral("Error initializing Sound Engine")));
    program.kill();
    program.waitForFinished(10000);
  }
}

}  // namespace
}  // namespace turnova
