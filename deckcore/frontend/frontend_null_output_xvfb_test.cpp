// The front end on an output that never makes its writer wait: ALSA's null PCM as the default
// device of the test's own .asoundrc, so the device thread comes round for its next block at
// once, block after block. A user's start-up script plays deck 1 and then starts and stops a
// recording of the mix again and again, each a control action that takes the device's lock on
// the main thread. Every start and stop is answered (the recording state follows each of them),
// every recording is made, and the script runs to its end while the program stays up.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include "front_end_program_test_support.h"
#include "tests/support/build_paths.h"

namespace {

using namespace turnova::testing;

const QString kBin = QString::fromUtf8(TNV_BIN_DIR);
constexpr int kRecordings = 6;

// A kept skin variable's value in config.xml's VARIABLES; "?" when it is not there.
QString keptVariable(const QString& config, const QString& name) {
  const QRegularExpression re(QStringLiteral("<VARIABLE><NAME>%1</NAME><VALUE>([^<]*)</VALUE></VARIABLE>").arg(name));
  const QRegularExpressionMatch m = re.match(config);
  return m.hasMatch() ? m.captured(1) : QStringLiteral("?");
}

TEST(FrontEndNullOutputOnXvfb, RecordingsStartAndStopWhileTheDeviceThreadNeverWaits) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "sox");
  FrontEndOnXvfb run;
  ASSERT_TRUE(run.ready()) << run.problem();
  ProgramHome& home = run.home;
  // The program's HOME is the test's home: its .asoundrc makes the null PCM the default device.
  ASSERT_TRUE(writeWhole(home.root() + QStringLiteral("/.asoundrc"), "pcm.!default { type null }\n"));
  ASSERT_TRUE(run.writeConfig(outputConfig(QStringLiteral("WASAPI - Default Output"))));

  const QString song = home.root() + QStringLiteral("/tone.wav");
  ASSERT_TRUE(runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                                              QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                                              QStringLiteral("16"), song, QStringLiteral("synth"), QStringLiteral("30"),
                                              QStringLiteral("sine"), QStringLiteral("1000")}));
  const QString mixes = home.root() + QStringLiteral("/mixes");
  ASSERT_TRUE(QDir().mkpath(mixes));
  // Deck 1 plays once its track is in; then each recording is started, its state read, stopped
  // and its state read again (a click in the key-down part is a press and a release). The null
  // PCM plays many times faster than real time, so the deck may have reached its end: the lock
  // is taken against the device thread all the same.
  QByteArray script = "keydown:\nwait 5000 ms\nclick play 0\nwait 500 ms\n";
  for (int n = 1; n <= kRecordings; ++n) {
    const QByteArray mix = (mixes + QStringLiteral("/mix%1.wav").arg(n)).toUtf8();
    const QByteArray k = QByteArray::number(n);
    script += "click record_quick," + mix + "\nsetvar2 on" + k + " record_quick 0 boolean\nsetpersistent on" + k +
              "\nwait 300 ms\nclick record_quick," + mix + "\nsetvar2 off" + k +
              " record_quick 0 boolean\nsetpersistent off" + k + "\nwait 200 ms\n";
  }
  script += "setvar ended 1\nsetpersistent ended\n";
  ASSERT_TRUE(writeWhole(dataFolder(home) + QStringLiteral("/startup.tnvscript"), script));

  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {QStringLiteral("-logall"), song}));
  ASSERT_TRUE(run.showsMainWindow(180000)) << frontEndLog(home).toStdString() << run.fe.readAll().toStdString();
  const QString last = mixes + QStringLiteral("/mix%1.wav").arg(kRecordings);
  ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(last); }, 180000))
      << "the recordings were not all started\n" << frontEndLog(home).toStdString();
  // The last stop and the script's end: the program is still up and answers its quit.
  QThread::msleep(3000);
  EXPECT_EQ(run.fe.state(), QProcess::Running);
  ASSERT_TRUE(quitAnsweringYes(run.env, run.fe, 120000)) << threadStacks(run.fe).toStdString();
  EXPECT_EQ(run.fe.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(run.fe.exitCode(), 0);

  const QString config = fileText(dataFolder(home) + QStringLiteral("/config.xml"));
  EXPECT_EQ(keptVariable(config, QStringLiteral("ended")), QStringLiteral("1")) << config.toStdString();
  for (int n = 1; n <= kRecordings; ++n) {
    EXPECT_EQ(keptVariable(config, QStringLiteral("on%1").arg(n)), QStringLiteral("1")) << "recording " << n;
    EXPECT_EQ(keptVariable(config, QStringLiteral("off%1").arg(n)), QStringLiteral("0")) << "recording " << n;
    EXPECT_TRUE(QFileInfo::exists(mixes + QStringLiteral("/mix%1.wav").arg(n))) << "recording " << n;
  }
  EXPECT_TRUE(frontEndLog(home).contains(QStringLiteral("opening device in shared mode")))
      << frontEndLog(home).toStdString();
}

}  // namespace
