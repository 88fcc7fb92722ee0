// Ending the program the ways Linux ends it, on the program itself: started on an Xvfb of the
// test's own with temporary XDG folders and the null output, a track of tone playing on deck 1.
// SIGTERM, SIGINT and SIGHUP each run the orderly shutdown (status 0, dj.ini and the day's
// played-files log written) without asking; the window manager's
// close of the main window asks while the deck is heard and then runs the same shutdown; a
// second signal while a shutdown waits on a prompt ends the process at once. A first start on
// an empty home prints no SQL error and no warning.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDate>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "shell/null_output_settings_test_support.h"
#include "shell/program_test_support.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

using testing::ProgramHome;
using testing::XvfbServer;
using testing::waitFor;

const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);
// A deck's track counts as played 45 s after its load; the tone lasts longer than that.
constexpr int kPlayedAfterMs = 45000;
constexpr int kTrackSeconds = 70;
// Places from data/skins/orvane.xml: deck 1's play button.
const QPoint kPlayButton(40, 174);

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One run of the program in a home and on a display of its own.
class Session {
 public:
  // withSettings: a dj.ini on the null output; otherwise the home is empty (a first start).
  explicit Session(bool withSettings) {
    if (!home_.valid()) return;
    if (withSettings) {
      QDir().mkpath(home_.userFolder());
      QFile ini(djIni());
      if (ini.open(QIODevice::WriteOnly)) ini.write(testing::firstStartSettingsOnNullOutput());
    }
    xvfb_ = std::make_unique<XvfbServer>(QStringLiteral("1280x800"));
    program_.setProcessEnvironment(home_.environment(xvfb_->display()));
    program_.setProcessChannelMode(QProcess::MergedChannels);
  }
  ~Session() {
    if (program_.state() == QProcess::NotRunning) return;
    program_.kill();
    program_.waitForFinished(10000);
  }

  QString track() const { return home_.root() + QStringLiteral("/track.wav"); }
  QString djIni() const { return home_.userFolder() + QStringLiteral("/dj.ini"); }
  const ProgramHome& home() const { return home_; }
  QProcess& program() { return program_; }
  QProcessEnvironment environment() const { return program_.processEnvironment(); }

  // Starts the program with the track on its command line (the program opens its first
  // argument on deck 1 only when it is no switch) and all messages logged.
  bool startWithTrack() {
    if (xvfb_->display().isEmpty()) return false;
    if (!tool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"), QStringLiteral("-c"),
                                      QStringLiteral("1"), track(), QStringLiteral("synth"), QString::number(kTrackSeconds),
                                      QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("vol"),
                                      QStringLiteral("0.5")}))
      return false;
    program_.start(kBinDir + QStringLiteral("/turnova"), {track(), QStringLiteral("-logall")});
    return program_.waitForStarted(10000);
  }
  bool start() {
    if (xvfb_->display().isEmpty()) return false;
    program_.start(kBinDir + QStringLiteral("/turnova"), {});
    return program_.waitForStarted(10000);
  }

  std::map<QString, testing::WindowPlace> windows() const { return testing::topLevelWindows(xvfb_->display()); }
  bool windowShown(const QString& title) const {
    const auto all = windows();
    const auto w = all.find(title);
    return w != all.end() && w->second.viewable;
  }
  bool ready() const {
    return home_.logText().contains(QStringLiteral("Ready for use.")) && windowShown(QStringLiteral("Deck 1")) &&
           windowShown(QStringLiteral("Turnova"));
  }
  // Presses deck 1's play button with the pointer.
  bool pressPlay() {
    const auto all = windows();
    const auto deck = all.find(QStringLiteral("Deck 1"));
    if (deck == all.end()) return false;
    const QPoint at = deck->second.rect.topLeft() + kPlayButton;
    return tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                                            QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
  }
  // Waits until deck 1 has settled its track's tempo, which it does only after the load: the
  // played-track rule counts from a moment before this one.
  bool awaitLoaded() {
    if (!waitFor([&] { return home_.logText().contains(QStringLiteral("Deck 1: the tempo is settled")); }, 30000)) return false;
    loadedSince_.start();
    return true;
  }
  qint64 msSinceLoad() const { return loadedSince_.isValid() ? loadedSince_.elapsed() : 0; }

  // The window manager's close of the main window.
  bool closeMainWindow() {
    return tool(kBinDir + QStringLiteral("/turnova_send_window_close"), {QStringLiteral("Turnova")});
  }
  // Answers the question on screen with its default button (Yes) from the keyboard.
  bool answerYes(const QString& title) {
    const auto all = windows();
    const auto box = all.find(title);
    if (box == all.end()) return false;
    return tool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), box->second.id}) &&
           tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
  }
  void signal(int number) { ::kill(static_cast<pid_t>(program_.processId()), number); }

  bool endedWithStatusZero() {
    return program_.waitForFinished(60000) && program_.exitStatus() == QProcess::NormalExit && program_.exitCode() == 0;
  }
  QString output() { return QString::fromUtf8(program_.readAll()); }

  // What the orderly shutdown leaves behind; empty when all of it is there.
  QString missingShutdownWork() const {
    QString missing;
    // The test's dj.ini names no skin; the one written at exit names the skin in use.
    if (!readFile(djIni()).contains("orvane")) missing += QStringLiteral("dj.ini was not written; ");
    const QString log = home_.userFolder() + QStringLiteral("/playlists/logs/log_") +
                        QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd")) + QStringLiteral(".m3u");
    if (!readFile(log).contains("track.wav")) missing += QStringLiteral("no played-files log names the track; ");
    return missing;
  }

 private:
  bool tool(const QString& program, const QStringList& args) const {
    QProcess p;
    if (xvfb_) p.setProcessEnvironment(home_.environment(xvfb_->display()));
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }

  ProgramHome home_;
  std::unique_ptr<XvfbServer> xvfb_;
  QProcess program_;
  QElapsedTimer loadedSince_;
};

class CleanExit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const QString tool = testing::missingTool({"Xvfb", "xwininfo", "xdotool", "sox"}); !tool.isEmpty()) {
      TNV_SKIP_UNLESS_CI() << tool.toStdString() << " is not installed";
    }
  }

  // Starts a session with the track and plays it.
  static void startPlaying(Session& s) {
    ASSERT_TRUE(s.startWithTrack()) << "the program or its display did not start";
    ASSERT_TRUE(waitFor([&] { return s.ready() || s.program().state() != QProcess::Running; }, 90000) && s.ready())
        << "the program did not get ready:\n" << s.output().toStdString();
    ASSERT_TRUE(s.pressPlay());
  }

  static const QString kQuestion;
};

const QString CleanExit::kQuestion = QStringLiteral("Are you sure?");

// The three signals and the window manager's close, each in a program of its own; they run
// side by side, as each must play its track until it counts as played.
TEST_F(CleanExit, SignalsAndTheMainWindowsCloseRunTheOrderlyShutdown) {
  struct Case {
    const char* name;
    int signal;  // 0: the window manager's close of the main window
  };
  const Case cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"close", 0}};
  std::vector<std::unique_ptr<Session>> sessions;
  for (size_t i = 0; i < std::size(cases); ++i) sessions.push_back(std::make_unique<Session>(true));
  for (auto& s : sessions) ASSERT_TRUE(s->startWithTrack()) << "the program or its display did not start";
  for (auto& s : sessions) {
    Session& session = *s;
    ASSERT_TRUE(waitFor([&] { return session.ready() || session.program().state() != QProcess::Running; }, 120000) &&
                session.ready())
        << "the program did not get ready:\n" << session.output().toStdString();
    ASSERT_TRUE(session.pressPlay());
    ASSERT_TRUE(session.awaitLoaded()) << session.home().logText().toStdString();
  }
  // 250 ms over the rule, for the clocks' rounding.
  for (auto& s : sessions) QThread::msleep(static_cast<unsigned long>(std::max<qint64>(0, kPlayedAfterMs + 250 - s->msSinceLoad())));

  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    Session& s = *sessions[i];
    ASSERT_EQ(s.program().state(), QProcess::Running) << s.output().toStdString();
    if (cases[i].signal != 0) {
      s.signal(cases[i].signal);
    } else {
      ASSERT_TRUE(s.closeMainWindow());
      // The deck is heard: the program asks, and waits for the answer.
      ASSERT_TRUE(waitFor([&] { return s.windowShown(kQuestion); }, 30000)) << s.output().toStdString();
      EXPECT_EQ(s.program().state(), QProcess::Running);
      ASSERT_TRUE(s.answerYes(kQuestion));
    }
  }
  // Nobody answers a question after a signal: the program ends without asking.
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    Session& s = *sessions[i];
    EXPECT_TRUE(s.endedWithStatusZero()) << "status " << s.program().exitCode() << "\n" << s.output().toStdString();
    EXPECT_EQ(s.missingShutdownWork().toStdString(), "") << s.home().logText().toStdString();
  }
}

TEST_F(CleanExit, ASecondSignalWhileTheShutdownWaitsOnAPromptEndsTheProgramAtOnce) {
  Session s(true);
  startPlaying(s);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(s.closeMainWindow());
  ASSERT_TRUE(waitFor([&] { return s.windowShown(kQuestion); }, 30000)) << s.output().toStdString();
  // The first signal asks for the shutdown; the question still waits for its answer.
  s.signal(SIGINT);
  ASSERT_TRUE(waitFor([&] { return s.home().logText().contains(QStringLiteral("Signal 2 received")); }, 30000))
      << s.home().logText().toStdString();
  EXPECT_FALSE(s.program().waitForFinished(1000));
  EXPECT_TRUE(s.windowShown(kQuestion));
  s.signal(SIGINT);
  ASSERT_TRUE(s.program().waitForFinished(10000));
  EXPECT_EQ(s.program().exitStatus(), QProcess::CrashExit);  // ended by the signal itself
}

TEST_F(CleanExit, AFirstStartOnAnEmptyHomePrintsNoErrorOrWarning) {
  Session s(false);
  ASSERT_TRUE(s.start()) << "the program or its display did not start";
  ASSERT_TRUE(waitFor([&] { return s.windowShown(QStringLiteral("Turnova")) || s.program().state() != QProcess::Running; },
                      90000) &&
              s.windowShown(QStringLiteral("Turnova")))
      << s.output().toStdString();
  s.signal(SIGTERM);
  EXPECT_TRUE(s.endedWithStatusZero());
  const QString printed = s.output();
  EXPECT_FALSE(printed.contains(QStringLiteral("SQL Error"))) << printed.toStdString();
  EXPECT_FALSE(printed.contains(QStringLiteral("warning"), Qt::CaseInsensitive)) << printed.toStdString();
  const QString log = s.home().logText();
  EXPECT_FALSE(log.contains(QStringLiteral("warning"), Qt::CaseInsensitive)) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("error"), Qt::CaseInsensitive)) << log.toStdString();
}

}  // namespace
}  // namespace turnova
