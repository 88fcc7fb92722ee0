// Quit signals through turnova-fe on an X server of its own (ALSA's null PCM as its output):
// SIGTERM, SIGINT and SIGHUP each end it in order within 2 s, with status 0 and config.xml
// written (the settings the check wrote kept), whether they come at once after its start, while
// it starts, or while it runs.
#include <gtest/gtest.h>
#include <cstdio>
#include <signal.h>

#include <QElapsedTimer>
#include <QThread>
#include <QFileInfo>

#include "front_end_program_test_support.h"
#include "../../tests/support/quit_signal_wait.h"
#include "tests/support/build_paths.h"

namespace {

using namespace turnova::testing;

const QString kBin = QString::fromUtf8(TNV_BIN_DIR);
constexpr qint64 kEndWithinMs = 2000;
// A setting the check writes and the front end writes back: the mark that settings were kept.
const QString kMark = QStringLiteral("<OUTPUTDEVICE0>WASAPI - Default Output</OUTPUTDEVICE0>");

TEST(FrontEndQuitSignalsOnXvfb, EachQuitSignalEndsTheFrontEndInOrderWithinTwoSecondsWheneverItComes) {
  TNV_NEED_TOOLS("Xvfb", "xwininfo");
  enum class Moment { AtOnce, Starting, Running };
  struct Case {
    const char* name;
    int signal;
    Moment moment;
  };
  const Case cases[] = {
      {"SIGTERM at once", SIGTERM, Moment::AtOnce},   {"SIGINT while it starts", SIGINT, Moment::Starting},
      {"SIGHUP while it starts", SIGHUP, Moment::Starting}, {"SIGTERM running", SIGTERM, Moment::Running},
      {"SIGINT running", SIGINT, Moment::Running},    {"SIGHUP running", SIGHUP, Moment::Running},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrontEndOnXvfb run;
    ASSERT_TRUE(run.ready()) << run.problem();
    ASSERT_TRUE(writeWhole(run.home.root() + QStringLiteral("/.asoundrc"), "pcm.!default { type null }\n"));
    ASSERT_TRUE(run.writeConfig(outputConfig(QStringLiteral("WASAPI - Default Output"))));
    const QString config = dataFolder(run.home) + QStringLiteral("/config.xml");
    const QString before = fileText(config);
    ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {}));
    if (c.moment == Moment::AtOnce) {
      ASSERT_TRUE(waitUntilItTakesQuitSignals(run.fe));
    } else if (c.moment == Moment::Starting) {
      // Its tag cache is made while its settings are read, well before its windows show.
      ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(dataFolder(run.home) + QStringLiteral("/tagcache.db")) ||
                                       run.fe.state() != QProcess::Running; },
                          60000));
    } else if (c.moment == Moment::Running) {
      ASSERT_TRUE(run.showsMainWindow(60000));
    }
    ASSERT_EQ(run.fe.state(), QProcess::Running) << run.fe.readAll().toStdString();
    QElapsedTimer took;
    took.start();
    ::kill(static_cast<pid_t>(run.fe.processId()), c.signal);
    ASSERT_TRUE(run.fe.waitForFinished(30000)) << "the front end did not end\n" << frontEndLog(run.home).toStdString();
    EXPECT_LE(took.elapsed(), kEndWithinMs) << frontEndLog(run.home).toStdString();
    std::printf("%s: ended %lld ms after the signal\n", c.name, static_cast<long long>(took.elapsed()));
    EXPECT_EQ(run.fe.exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
    EXPECT_EQ(run.fe.exitCode(), 0) << run.fe.readAll().toStdString();
    const QString after = fileText(config);
    EXPECT_TRUE(after.contains(kMark)) << after.toStdString();
    if (c.moment == Moment::AtOnce) {
      // Before its settings are read nothing is written; after, all of them.
      EXPECT_TRUE(after == before || after.size() > before.size()) << after.toStdString();
    } else {
      EXPECT_GT(after.size(), before.size()) << "config.xml was not written\n" << after.toStdString();
      EXPECT_TRUE(frontEndLog(run.home).contains(QStringLiteral("Signal %1 received").arg(c.signal)))
          << frontEndLog(run.home).toStdString();
    }
  }
}

}  // namespace
