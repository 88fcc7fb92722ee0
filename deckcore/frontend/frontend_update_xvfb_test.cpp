// A deck's frame work in build/bin/turnova-fe on an X server of the test's own with fresh XDG
// folders: a file of 3 s of silence and then a loud tone, given on the command line, gets its
// cue point where the sound starts, and the end of its sound is found; the front end's log says
// both.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "front_end_program_test_support.h"
#include "shell/program_test_support.h"
#include "tests/support/build_paths.h"

namespace {

using namespace turnova::testing;

const QString kBin = QString::fromUtf8(TNV_BIN_DIR);

double loggedMs(const QString& log, const QString& what) {
  const QRegularExpression line(QStringLiteral("Deck 0: the sound %1 at ([0-9]+) ms").arg(what));
  const QRegularExpressionMatch m = line.match(log);
  return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
}

TEST(FrontEndDeckUpdateOnXvfb, TheAutoCueLandsWhereTheSoundStarts) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "sox");
  FrontEndOnXvfb run;
  ASSERT_TRUE(run.ready()) << run.problem();
  ProgramHome& home = run.home;
  QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;
  const QString media = home.root() + QStringLiteral("/media");
  ASSERT_TRUE(QDir().mkpath(media));
  const QString wav = media + QStringLiteral("/late.wav");
  // 3 s of silence, 6 s of a loud tone, 3 s of silence.
  ASSERT_TRUE(runTool(QStringLiteral("sox"),
                      {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                       QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), wav, QStringLiteral("synth"),
                       QStringLiteral("6"), QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("vol"),
                       QStringLiteral("0.9"), QStringLiteral("pad"), QStringLiteral("3"), QStringLiteral("3")}));

  run.start(kBin + QStringLiteral("/turnova-fe"), {wav});
  ASSERT_TRUE(run.showsMainWindow(60000)) << fe.readAll().toStdString();
  const bool found = waitFor([&] {
    const QString log = frontEndLog(home);
    return loggedMs(log, QStringLiteral("starts")) >= 0 && loggedMs(log, QStringLiteral("ends")) >= 0;
  }, 60000);
  const QString log = frontEndLog(home);
  EXPECT_TRUE(found) << log.toStdString();
  EXPECT_NEAR(loggedMs(log, QStringLiteral("starts")), 3000, 25) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("Deck 0: the sound starts at ")) &&
              log.contains(QStringLiteral(" ms, the cue point")))
      << log.toStdString();
  EXPECT_NEAR(loggedMs(log, QStringLiteral("ends")), 9000, 50) << log.toStdString();

  QProcess click;
  click.setProcessEnvironment(env);
  // The default skin's main window stands at 480,0; its quit button is at the right of its strip.
  click.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("785"), QStringLiteral("10"),
                                          QStringLiteral("click"), QStringLiteral("1")});
  click.waitForFinished(20000);
  EXPECT_TRUE(fe.waitForFinished(60000));
  EXPECT_EQ(fe.exitCode(), 0);
}

}  // namespace
