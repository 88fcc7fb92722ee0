// A file dropped on a deck as a new user does it: build/bin/turnova-fe with its default skin on
// an X server of the test's own, fresh XDG folders and its output on a private JACK dummy server.
// xdotool drags a sox-made 1 kHz tone out of a small window of the tests onto the library's file
// list, which shows a playlist and gains its row, then onto deck 1's drop box; the deck loads it,
// a click on play starts it, and an independent JACK client of the test hears the tone on the
// program's output.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "front_end_program_test_support.h"
#include "tests/support/build_paths.h"
#include "tests/support/judged_pace.h"

namespace {

using namespace turnova::testing;

const QString kBin = QString::fromUtf8(TNV_BIN_DIR);
const QString kSourceWindow = QStringLiteral(TNV_DROP_SOURCE);

TEST(FrontEndDropsOnXvfb, AFileDraggedOntoDeckOnesDropBoxLoadsAndIsHeardOnJack) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "jackd", "sox", "import");
  FrontEndOnXvfb run("tnvfedrops");
  ASSERT_TRUE(run.ready()) << run.problem();
  const std::string& name = run.jackName;
  const ProgramHome& home = run.home;
  const QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;
  // The library's file list shows an empty playlist as its folder.
  const QString party = home.root() + QStringLiteral("/party.m3u");
  {
    QFile empty(party);
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(run.writeConfig(
      outputConfig(run.output(), QStringLiteral("<CURRENTFOLDER0>%1</CURRENTFOLDER0>\n").arg(party))));
  const QString tone = home.root() + QStringLiteral("/dropped tone.wav");
  ASSERT_TRUE(runTool(QProcessEnvironment::systemEnvironment(), QStringLiteral("sox"),
                      {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                       QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), tone, QStringLiteral("synth"),
                       QStringLiteral("60"), QStringLiteral("sine"), QStringLiteral("1000"), QStringLiteral("vol"),
                       QStringLiteral("0.5")}));

  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {QStringLiteral("-logall")}));
  ASSERT_TRUE(run.showsMainWindow(180000)) << fe.readAll().toStdString();

  // The source window below the decks, mapped after the program's windows so it lies on top.
  QProcess source;
  source.setProcessEnvironment(env);
  source.setProcessChannelMode(QProcess::MergedChannels);
  source.start(kSourceWindow, {tone, QStringLiteral("1100"), QStringLiteral("650")});
  StopProgram stopSource{source};
  ASSERT_TRUE(source.waitForStarted(10000));
  ASSERT_FALSE(shownWindow(run.display(), QStringLiteral("DropSource"), 60000).isNull());

  // Dragged in small steps (the drag protocol needs the pointer to move over each window).
  const QPoint from(1160, 690);
  const auto dragTo = [&](const QPoint& to) {
    QStringList drag{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                     QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("mousedown"), QStringLiteral("1")};
    for (int step = 1; step <= 30; ++step) {
      const QPoint at = from + (to - from) * step / 30;
      drag << QStringLiteral("mousemove") << QString::number(at.x()) << QString::number(at.y())
           << QStringLiteral("sleep") << QStringLiteral("0.05");
    }
    drag << QStringLiteral("sleep") << QStringLiteral("0.3") << QStringLiteral("mouseup") << QStringLiteral("1");
    return runTool(env, QStringLiteral("xdotool"), drag);
  };

  // Onto the library's file list (at 314,24, 958 x 268, in its window; its left 600 pixels are
  // judged, clear of the source window): the track goes into the playlist it shows, one row
  // under the column header.
  const QRect window = shownWindow(run.display(), QStringLiteral("playlist"), 30000);
  ASSERT_FALSE(window.isNull()) << "the library window is shown";
  const QRect files(window.left() + 314 + 24, window.top() + 24, 600, 268);
  const QString shotPath = home.root() + QStringLiteral("/shot.png");
  const auto fileBands = [&] { return textBandSpans(screenShot(env, shotPath), files).size(); };
  ASSERT_TRUE(waitFor([&] { return fileBands() == 1; }, 60000)) << "the empty playlist shows its header only";
  bool added = false;
  for (int attempt = 0; attempt < 3 && !added; ++attempt) {
    ASSERT_TRUE(dragTo(QPoint(files.left() + 200, files.top() + 120)));
    added = waitFor([&] { return fileBands() == 2; }, 15000);
  }
  EXPECT_TRUE(added) << "file list bands: " << fileBands() << "\n" << frontEndLog(home).right(3000).toStdString();

  // Onto deck 1's window, whose drop box covers it, away from its buttons.
  const QPoint to(300, 120);
  bool loaded = false;
  for (int attempt = 0; attempt < 3 && !loaded; ++attempt) {
    ASSERT_TRUE(dragTo(to));
    loaded = waitFor([&] { return frontEndLog(home).contains(QStringLiteral("Loaded ") + tone); }, 30000);
  }
  ASSERT_TRUE(loaded) << frontEndLog(home).right(3000).toStdString() << source.readAll().toStdString();
  EXPECT_TRUE(frontEndLog(home).contains(QStringLiteral(" on deck 0"))) << frontEndLog(home).right(3000).toStdString();

  // Play on deck 1 (its window stands at 0,0; play at 10..70 x 160..188), and two seconds of
  // the master from the first sound on.
  const std::vector<float> left = heardAfterClick(name, "Turnova:out_1", env, 40, 174, 96000);
  ASSERT_FALSE(left.empty()) << frontEndLog(home).right(3000).toStdString();
  const std::vector<float> middle(left.begin() + static_cast<long>(left.size() / 4), left.end());
  const double tone1k = toneStrength(middle, 1000, 48000), other = toneStrength(middle, 700, 48000);
  // 10 ms blocks without the tone: periods the program's output missed.
  std::size_t blocks = 0, silent = 0;
  for (std::size_t at = 0; at + 480 <= middle.size(); at += 480, ++blocks) {
    float peak = 0;
    for (std::size_t i = at; i < at + 480; ++i) peak = std::max(peak, std::abs(middle[i]));
    silent += peak < 0.05f;
  }
  std::printf("heard: 1 kHz %.4f, 700 Hz %.5f over %zu frames, %zu of %zu blocks silent\n", tone1k, other,
              middle.size(), silent, blocks);
  // The instrumented builds miss periods, on a busy machine most of them: there the tone must be
  // heard and clean, and its level is the plain build's judgement.
  EXPECT_GT(tone1k, tnv::testing::kJudgePace ? 0.05 : 0.002) << frontEndLog(home).right(3000).toStdString();
  EXPECT_LT(other, tone1k / (tnv::testing::kJudgePace ? 20 : 10));
}

}  // namespace
