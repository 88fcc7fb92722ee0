// Quit signals and hostile files at start-up, on the program itself (Xvfb of the test's own, the
// default skin, temporary XDG folders, the null output). SIGTERM, SIGINT and SIGHUP end the
// program in order within 2 s whenever they come: as soon as its own code runs (before the
// settings are read dj.ini is left as it was), while the start runs a long start-up script
// (dj.ini written), and while it runs (dj.ini written). A key preset and a current folder that
// are FIFOs and a sample-set slot file linked to /dev/urandom each leave the start finishing,
// with the refusal logged.
#include <gtest/gtest.h>
#include <cstdio>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QThread>

#include <memory>

#include "shell/null_output_settings_test_support.h"
#include "shell/program_test_support.h"
#include "../../../tests/support/quit_signal_wait.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

using testing::ProgramHome;
using testing::XvfbServer;
using testing::waitFor;
using testing::waitUntilItTakesQuitSignals;

const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);
constexpr qint64 kEndWithinMs = 2000;
// A user's start-up script of short accurate waits, each waited out within the start: a minute.
constexpr int kLongScriptWaits = 3000;

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A dj.ini on the null output with a first start's choices, and what `change` sets on top.
QByteArray settingsWith(const std::function<void()>& change) {
  const testing::ProcessSettingsKept kept;
  testing::chooseFirstStartOnNullOutput(false);
  testing::chooseMachineDefaults();
  change();
  return djIniText();
}

class Session {
 public:
  Session() : xvfb_(QStringLiteral("1280x800")) {
    program_.setProcessEnvironment(home_.environment(xvfb_.display()));
    program_.setProcessChannelMode(QProcess::MergedChannels);
  }
  ~Session() {
    if (program_.state() == QProcess::NotRunning) return;
    program_.kill();
    program_.waitForFinished(10000);
  }
  const ProgramHome& home() const { return home_; }
  QString djIni() const { return home_.userFolder() + QStringLiteral("/dj.ini"); }
  QString log() const { return home_.logText(); }
  QString output() { return QString::fromUtf8(program_.readAll()); }
  QProcess& program() { return program_; }

  bool start() {
    if (xvfb_.display().isEmpty()) return false;
    program_.start(kBinDir + QStringLiteral("/turnova"), {QStringLiteral("-logall")});
    return program_.waitForStarted(10000);
  }
  bool ready() const {
    return log().contains(QStringLiteral("Ready for use.")) &&
           testing::topLevelWindows(xvfb_.display()).count(QStringLiteral("Turnova")) > 0;
  }
  // Sends the signal; the milliseconds until the program ended, or -1 when it did not end in 30 s.
  qint64 signalAndTimeTheEnd(int signal) {
    QElapsedTimer took;
    took.start();
    ::kill(static_cast<pid_t>(program_.processId()), signal);
    if (!program_.waitForFinished(30000)) return -1;
    return took.elapsed();
  }
  bool endedWithStatusZero() const {
    return program_.state() == QProcess::NotRunning && program_.exitStatus() == QProcess::NormalExit &&
           program_.exitCode() == 0;
  }

 private:
  ProgramHome home_;
  XvfbServer xvfb_;
  QProcess program_;
};

class QuitDuringStart : public ::testing::Test {
 protected:
  void SetUp() override { TNV_REQUIRE_TOOLS("Xvfb", "xwininfo"); }
};

// Each case a program of its own, one after the other, so each end is timed on a quiet machine.
TEST_F(QuitDuringStart, EachQuitSignalEndsTheProgramInOrderWithinTwoSecondsWheneverItComes) {
  enum class Moment { AtOnce, RunningALongScript, Running };
  struct Case {
    const char* name;
    int signal;
    Moment moment;
  };
  const Case cases[] = {
      {"SIGTERM at once", SIGTERM, Moment::AtOnce},
      {"SIGHUP at once", SIGHUP, Moment::AtOnce},
      {"SIGINT during the start-up script", SIGINT, Moment::RunningALongScript},
      {"SIGHUP during the start-up script", SIGHUP, Moment::RunningALongScript},
      {"SIGTERM during the start-up script", SIGTERM, Moment::RunningALongScript},
      {"SIGTERM running", SIGTERM, Moment::Running},
      {"SIGINT running", SIGINT, Moment::Running},
      {"SIGHUP running", SIGHUP, Moment::Running},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    // The current folder is a playlist of missing files; its path is the mark that dj.ini keeps.
    const QString list = s.home().root() + QStringLiteral("/missing.m3u");
    {
      QFile out(list);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      for (int i = 0; i < 3; ++i) out.write(QStringLiteral("/nowhere/track%1.mp3\n").arg(i).toUtf8());
    }
    QDir().mkpath(s.home().userFolder());
    if (c.moment == Moment::RunningALongScript) {
      QFile script(s.home().userFolder() + QStringLiteral("/startup.tnvscript"));
      ASSERT_TRUE(script.open(QIODevice::WriteOnly));
      for (int i = 0; i < kLongScriptWaits; ++i) script.write("wait 20 ms 0 accurate\n");
    }
    const QByteArray before = settingsWith([&] {
      settings.playlistCurrentPath = list;
      settings.playlistWindowMode = 1;
    });
    {
      QFile ini(s.djIni());
      ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
      ASSERT_EQ(ini.write(before), before.size());
    }
    ASSERT_TRUE(s.start()) << "the program or its display did not start";
    if (c.moment == Moment::AtOnce) {
      ASSERT_TRUE(waitUntilItTakesQuitSignals(s.program()));
    } else if (c.moment == Moment::RunningALongScript) {
      ASSERT_TRUE(waitFor([&] { return s.log().contains(QStringLiteral("Executing user startup script...")) ||
                                       s.program().state() != QProcess::Running; },
                          120000))
          << s.output().toStdString();
    } else if (c.moment == Moment::Running) {
      ASSERT_TRUE(waitFor([&] { return s.ready() || s.program().state() != QProcess::Running; }, 120000) && s.ready())
          << s.output().toStdString();
    }
    ASSERT_EQ(s.program().state(), QProcess::Running) << s.output().toStdString();
    if (c.moment == Moment::RunningALongScript) {
      ASSERT_FALSE(s.log().contains(QStringLiteral("Ready for use.")));
    }
    const qint64 took = s.signalAndTimeTheEnd(c.signal);
    EXPECT_GE(took, 0) << "the program did not end\n" << s.log().toStdString();
    EXPECT_LE(took, kEndWithinMs) << s.log().toStdString();
    std::printf("%s: ended %lld ms after the signal\n", c.name, static_cast<long long>(took));
    EXPECT_TRUE(s.endedWithStatusZero()) << "status " << s.program().exitCode() << "\n" << s.output().toStdString();
    const QByteArray after = readFile(s.djIni());
    EXPECT_TRUE(after.contains(list.toUtf8())) << "dj.ini lost the current folder:\n" << after.toStdString();
    if (c.moment == Moment::AtOnce) {
      // Before the settings are read whole nothing is written, or all of it.
      EXPECT_TRUE(after == before || after.contains("orvane")) << after.toStdString();
    } else {
      // The dj.ini written at the end names the skin in use; the test's named none.
      EXPECT_TRUE(after.contains("orvane")) << "dj.ini was not written\n" << s.log().toStdString();
      EXPECT_TRUE(s.log().contains(QStringLiteral("Signal %1 received").arg(c.signal))) << s.log().toStdString();
    }
  }
}

// One start over all three special files: it gets ready, lists the folder, logs each refusal
// and still ends in order on SIGTERM.
TEST_F(QuitDuringStart, SpecialFilesInTheSettingsAreRefusedAndTheStartFinishes) {
  Session s;
  const QString settingsDir = s.home().root() + QStringLiteral("/data/Turnova/settings");
  const QString preset = settingsDir + QStringLiteral("/stalls.keyb");
  const QString folderList = s.home().root() + QStringLiteral("/stalls.m3u");
  const QString setFolder = s.home().userFolder() + QStringLiteral("/samplesets/noise");
  ASSERT_TRUE(QDir().mkpath(setFolder));
  // No writer ever opens these FIFOs: a blocking open or read waits for good.
  ASSERT_EQ(::mkfifo(QFile::encodeName(preset).constData(), 0600), 0);
  ASSERT_EQ(::mkfifo(QFile::encodeName(folderList).constData(), 0600), 0);
  const QString slotIni = setFolder + QStringLiteral("/1.ini");
  ASSERT_EQ(::symlink("/dev/urandom", QFile::encodeName(slotIni).constData()), 0);
  {
    QFile ini(s.djIni());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(settingsWith([&] {
      settings.keyboardPreset = QStringLiteral("stalls");
      settings.playlistCurrentPath = folderList;
      settings.playlistWindowMode = 1;
      settings.sampleSetName = QStringLiteral("noise");
      settings.loadSampleSetOnStartup = true;
    }));
  }
  ASSERT_TRUE(s.start()) << "the program or its display did not start";
  const QStringList refusals = {preset + QStringLiteral(" not read: not a regular file"),
                                slotIni + QStringLiteral(" not read: not a regular file"),
                                folderList + QStringLiteral(" not read: not a regular file")};
  const auto allRefused = [&] {
    const QString log = s.log();
    for (const QString& line : refusals)
      if (!log.contains(line)) return false;
    return true;
  };
  ASSERT_TRUE(waitFor([&] { return (s.ready() && allRefused()) || s.program().state() != QProcess::Running; }, 120000) &&
              s.ready() && allRefused())
      << s.log().toStdString() << s.output().toStdString();
  const qint64 took = s.signalAndTimeTheEnd(SIGTERM);
  EXPECT_GE(took, 0) << s.log().toStdString();
  EXPECT_LE(took, kEndWithinMs);
  EXPECT_TRUE(s.endedWithStatusZero()) << s.output().toStdString();
  // The settings still name what the DJ chose.
  const QByteArray after = readFile(s.djIni());
  EXPECT_TRUE(after.contains("stalls") && after.contains("noise")) << after.toStdString();
}

}  // namespace
}  // namespace turnova
