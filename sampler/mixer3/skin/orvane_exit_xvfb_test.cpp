// The default skin's exit button on the program itself: started on an Xvfb of the test's own
// with temporary XDG folders and the null output, a track of tone on deck 1. With the deck
// heard the exit button asks first; the answer Yes ends the program with status 0 after it
// wrote dj.ini, and a second start puts the deck window the user dragged by its title and the
// mixer window back where they were left; with nothing heard, exit ends it without asking.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

#include "shell/program_test_support.h"
#include "skin/orvane_test_support.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

using testing::ProgramHome;
using testing::XvfbServer;
using testing::waitFor;

const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);
// Places from the skin (zoom 1.0 on 1280x800): deck 1's play button, the track texts a deck is
// dragged by, and the main window's exit button.
const QPoint kPlay = testing::orvanePlace(QStringLiteral("playerwindow"), QStringLiteral("play")).center();
const QPoint kDeckTitle = testing::orvanePlace(QStringLiteral("playerwindow"), QStringLiteral("grip")).center();
const QPoint kExit = testing::orvanePlace(QStringLiteral("main"), QStringLiteral("exit")).center();
const QString kQuestion = QStringLiteral("Are you sure?");

class ExitButton : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const QString tool = testing::missingTool({"Xvfb", "xwininfo", "xdotool", "sox"}); !tool.isEmpty()) {
      if (testing::underCi()) FAIL() << tool.toStdString() << " is missing although the install script installs it";
      GTEST_SKIP() << tool.toStdString() << " is not installed";
    }
    ASSERT_TRUE(home.valid());
    ASSERT_TRUE(home.writeFirstStartSettings());
    xvfb = std::make_unique<XvfbServer>(QStringLiteral("1280x800"));
    ASSERT_FALSE(xvfb->display().isEmpty()) << "Xvfb did not start";
    program.setProcessEnvironment(home.environment(xvfb->display()));
    program.setProcessChannelMode(QProcess::MergedChannels);
  }
  void TearDown() override {
    if (program.state() == QProcess::NotRunning) return;
    program.kill();
    program.waitForFinished(10000);
  }

  // Starts the program and waits until it is ready; the log goes on from an earlier start.
  void start(const QStringList& arguments) {
    const int readyBefore = static_cast<int>(home.logText().count(QStringLiteral("Ready for use.")));
    program.start(kBinDir + QStringLiteral("/turnova"), arguments);
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(waitFor(
        [&] {
          return program.state() != QProcess::Running ||
                 (home.logText().count(QStringLiteral("Ready for use.")) > readyBefore && shown(QStringLiteral("Deck 2")) &&
                  shown(QStringLiteral("Turnova")));
        },
        90000) &&
                program.state() == QProcess::Running)
        << "the program did not get ready:\n" << program.readAll().toStdString();
  }
  std::map<QString, testing::WindowPlace> windows() const { return testing::topLevelWindows(xvfb->display()); }
  bool shown(const QString& title) const {
    const auto all = windows();
    const auto w = all.find(title);
    return w != all.end() && w->second.viewable;
  }
  QRect place(const QString& title) const {
    const auto all = windows();
    const auto w = all.find(title);
    return w == all.end() ? QRect() : w->second.rect;
  }
  bool xdotool(const QStringList& arguments) const {
    QProcess p;
    p.setProcessEnvironment(home.environment(xvfb->display()));
    p.start(QStringLiteral("xdotool"), arguments);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }
  // The pointer comes from elsewhere, as a hand's does: the skin follows it from window to window.
  bool click(const QString& window, QPoint at) {
    const QPoint p = place(window).topLeft() + at;
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(p.x() + 30), QString::number(p.y() + 30)}) &&
           xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(p.x()), QString::number(p.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
  }
  QByteArray djIni() const {
    QFile f(home.userFolder() + QStringLiteral("/dj.ini"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  ProgramHome home;
  std::unique_ptr<XvfbServer> xvfb;
  QProcess program;
};

TEST_F(ExitButton, AsksWhileADeckIsHeardThenSavesAndEndsWithStatusZero) {
  const QString track = home.root() + QStringLiteral("/track.wav");
  ASSERT_TRUE(testing::runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                                       QStringLiteral("-c"), QStringLiteral("2"), track, QStringLiteral("synth"),
                                                       QStringLiteral("60"), QStringLiteral("sine"), QStringLiteral("440")}));
  start({track, QStringLiteral("-logall")});
  if (HasFatalFailure()) return;

  // Deck 2 dragged by its track texts 40 px down; the drag follows the pointer in steps.
  const QRect before = place(QStringLiteral("Deck 2"));
  const QPoint grab = before.topLeft() + kDeckTitle;
  ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(grab.x()),
                       QString::number(grab.y()), QStringLiteral("mousedown"), QStringLiteral("1")}));
  for (int step = 1; step <= 4; ++step)
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(grab.x()),
                         QString::number(grab.y() + 10 * step)}));
  ASSERT_TRUE(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
  const QRect moved = before.translated(0, 40);
  const QRect mixer = place(QStringLiteral("Turnova"));
  ASSERT_TRUE(waitFor([&] { return place(QStringLiteral("Deck 2")) == moved; }, 20000))
      << "deck 2 is at " << place(QStringLiteral("Deck 2")).y() << ", not " << moved.y();

  ASSERT_TRUE(click(QStringLiteral("Deck 1"), kPlay));
  QThread::msleep(500);
  ASSERT_TRUE(click(QStringLiteral("Turnova"), kExit));
  // The deck is heard: the program asks, and waits for the answer.
  ASSERT_TRUE(waitFor([&] { return shown(kQuestion); }, 30000)) << program.readAll().toStdString();
  EXPECT_EQ(program.state(), QProcess::Running);
  const auto all = windows();
  ASSERT_TRUE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), all.at(kQuestion).id}));
  ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
  EXPECT_TRUE(djIni().contains("orvane")) << "dj.ini was not written";

  // A second start (no track) puts deck 2 where it was left, and the mixer where it was.
  start({});
  if (HasFatalFailure()) return;
  EXPECT_TRUE(waitFor([&] { return place(QStringLiteral("Deck 2")) == moved; }, 20000))
      << "deck 2 is at " << place(QStringLiteral("Deck 2")).y() << ", not " << moved.y();
  EXPECT_TRUE(waitFor([&] { return place(QStringLiteral("Turnova")) == mixer; }, 20000))
      << "the mixer is at " << place(QStringLiteral("Turnova")).x() << "," << place(QStringLiteral("Turnova")).y();
  // No window of the second start lies over another (the playlist window came up at 0,0 over
  // deck 1's title): the skin's backdrop behind them all aside, and deck 2 over its effect
  // window, which the drag above put there.
  {
    std::vector<std::pair<QString, QRect>> open;
    for (const auto& [title, w] : windows())
      if (w.viewable && w.rect.size() != QSize(1280, 800)) open.emplace_back(title, w.rect);
    EXPECT_GE(open.size(), 6u);
    for (size_t i = 0; i < open.size(); ++i) {
      for (size_t j = i + 1; j < open.size(); ++j) {
        if (open[i].first == u"Deck 2" && open[j].first == u"Sound FX 2") continue;
        EXPECT_FALSE(open[i].second.intersects(open[j].second))
            << open[i].first.toStdString() << " lies over " << open[j].first.toStdString();
      }
    }
  }
  // Nothing plays now: exit ends the program without asking.
  ASSERT_TRUE(click(QStringLiteral("Turnova"), kExit));
  const auto shownTitles = [&] {
    std::string titles;
    for (const auto& [title, w] : windows())
      if (w.viewable) titles += title.toStdString() + "; ";
    return titles;
  };
  ASSERT_TRUE(program.waitForFinished(60000)) << "the exit button did not end the program; shown: " << shownTitles()
                                              << "\n" << home.logText().toStdString();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
}  // namespace turnova
