// The program itself as a new user meets it, played from a MIDI controller: turnova on an Xvfb
// server of the test's own with its default skin, its output on a private JACK server (dummy
// back end), a tone track on deck 1 from the command line, MIDI switched on in dj.ini, a JACK
// MIDI source named in mididevices.cfg and bound in actionmap.cfg. A client of the test
// captures the program's output, so every check counts frames the server ran. A device put to
// use in the MIDI setup window, with MIDI never ticked in the options, plays after a restart;
// the window's device list shows it with the default skin's icon of an idle, then of a
// connected device.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdio>

#include "bindings/action_map.h"
#include "decks/jack_test_clients.h"
#include "platform/audio/testing/jack_test_server.h"
#include "platform/midi/testing/jack_midi_source.h"
#include "shell/folders.h"
#include "shell/settings.h"
#include "shell/settings_file.h"
#include "shell/settings_items.h"
#include "shell/program_jack_test_support.h"
#include "shell/program_test_support.h"
#include "bindings/midi_program_test_support.h"
#include "shell/shell_test_support.h"
#include "skin/object_ids.h"
#include "../../../tests/support/ci_skip.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

constexpr int kPeriod = 256;
constexpr int kRate = 48000;
const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);

bool run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

TEST(MidiBindingsInTheProgram, ANoteStartsTheDeckAndAControllerMovesItsVolume) {
  for (const char* tool : {"Xvfb", "jackd", "sox"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) TNV_SKIP_UNLESS_CI() << tool << " is not installed";
  qputenv("QT_QPA_PLATFORM", "offscreen");  // this process; the program gets the Xvfb screen
  testing::testApp();
  QTemporaryDir dir;
  const QString root = dir.path();
  for (const char* sub : {"config", "data", "cache", "runtime"}) ASSERT_TRUE(QDir(root).mkpath(QString::fromLatin1(sub)));
  QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString track = root + QStringLiteral("/tone.wav");
  ASSERT_TRUE(run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                                          QStringLiteral("-c"), QStringLiteral("2"), track, QStringLiteral("synth"),
                                          QStringLiteral("60"), QStringLiteral("sine"), QStringLiteral("440"),
                                          QStringLiteral("vol"), QStringLiteral("0.5")}));

  tnv::testing::JackTestServer server(kPeriod, kRate);
  ASSERT_TRUE(server.running());
  tnv::testing::JackMidiSource controller("djcontrol");
  ASSERT_TRUE(controller.ready());

  const QString settingsFolder = root + QStringLiteral("/data/Turnova/settings");
  const QString userFolder = settingsFolder + u'/' + cleanUserName(systemUserName());
  ASSERT_TRUE(QDir().mkpath(userFolder));
  const auto write = [](const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
  };
  ASSERT_TRUE(write(userFolder + QStringLiteral("/dj.ini"), testing::settingsWithMidiOnJack(server.name(), kRate)));
  ASSERT_TRUE(write(settingsFolder + QStringLiteral("/mididevices.cfg"),
                    "\"IN\",\"" + QByteArray::fromStdString(controller.listedName()) +
                        "\",#TRUE#,#FALSE#,0,0,\"\",\"Reserved 3\",\"Reserved 4\"\r\n"));
  const QByteArray bindings =
      "1,9,1,36,\"button\",\"play\",\"\",0,#FALSE#,1,0,\"Reserved 1\",\"Reserved 2\",\"Reserved 3\"\r\n"
      "1,11,1,7,\"slider\",\"volume_player\",\"\",0,#FALSE#,1,0,\"Reserved 1\",\"Reserved 2\",\"Reserved 3\"\r\n"
      "1,9,1,38,\"button\",\"pause\",\"\",0,#FALSE#,1,0,\"Reserved 1\",\"Reserved 2\",\"Reserved 3\"\r\n"
      "1,9,1,37,\"button\",\"button_exit\",\"\",0,#FALSE#,1,0,\"Reserved 1\",\"Reserved 2\",\"Reserved 3\"\r\n";
  ASSERT_TRUE(write(userFolder + QStringLiteral("/actionmap.cfg"), bindings));

  testing::XvfbServer xvfb(QStringLiteral("1280x800"));
  if (xvfb.display().isEmpty()) TNV_SKIP_UNLESS_CI() << "Xvfb did not start";
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), xvfb.display());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
  env.insert(QStringLiteral("HOME"), root);
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(kBinDir + QStringLiteral("/turnova"), {track, QStringLiteral("-logall")});
  ASSERT_TRUE(program.waitForStarted(10000));
  struct Stop {
    QProcess& p;
    ~Stop() {
      if (p.state() == QProcess::NotRunning) return;
      p.kill();
      p.waitForFinished(10000);
    }
  } stop{program};
  const QString logPath = root + QStringLiteral("/data/Turnova/log.txt");
  const auto log = [&] { return QString::fromUtf8(testing::readAll(logPath)); };
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 120000 && program.state() == QProcess::Running && !log().contains(QStringLiteral("Ready for use.")))
    QThread::msleep(200);
  ASSERT_TRUE(log().contains(QStringLiteral("Ready for use."))) << log().toStdString()
                                                               << program.readAll().toStdString();
  EXPECT_TRUE(log().contains(QStringLiteral("Initializing Midi...")));
  EXPECT_FALSE(log().contains(QStringLiteral("MIDI device not found")));

  testing::JackLevelCapture capture;
  ASSERT_TRUE(capture.ok());
  const auto master = testing::jackPortsEndingIn(capture.client(), ":out_[12]$", JackPortIsOutput);
  ASSERT_EQ(master.size(), 2u);
  ASSERT_TRUE(capture.connectFrom(master[0], master[1]));
  ASSERT_TRUE(capture.waitFrames(kRate / 2));
  EXPECT_EQ(capture.firstHeard(capture.start()), 0u) << "the deck plays before the note";

  // Frames from a message to the output it changes, counted on the server.
  const auto framesUntil = [&](std::vector<std::vector<std::uint8_t>> messages, auto changed) {
    const std::uint64_t sent = capture.end();
    for (auto& m : messages) controller.send(m);
    std::uint64_t at = 0;
    for (int i = 0; i < 400 && at == 0; ++i) {
      capture.waitFrames(kPeriod * 2);
      at = changed(sent);
    }
    EXPECT_GT(at, 0u);
    return at > sent ? static_cast<double>(at - sent) : 0.0;
  };
  const double play = framesUntil({{0x90, 36, 0x7F}, {0x90, 36, 0}},
                                  [&](std::uint64_t from) { return capture.firstHeard(from); });
  ASSERT_TRUE(capture.waitFrames(kRate / 4));
  EXPECT_EQ(capture.silentFrom(0), 0u) << "the deck stopped after the note";
  const double quiet = framesUntil({{0xB0, 7, 0}}, [&](std::uint64_t from) { return capture.silentFrom(from); });
  ASSERT_TRUE(capture.waitFrames(kRate / 4));
  EXPECT_GT(capture.silentFrom(0), 0u) << "volume 0 is not silent";
  const double loud = framesUntil({{0xB0, 7, 127}}, [&](std::uint64_t from) { return capture.firstHeard(from); });
  std::printf("MIDI to output, JACK period %d frames at %d Hz: play %.0f frames (%.1f ms), volume 0 %.0f (%.1f ms), "
              "volume 127 %.0f (%.1f ms); the program's frame is 25 ms\n",
              kPeriod, kRate, play, play * 1000 / kRate, quiet, quiet * 1000 / kRate, loud, loud * 1000 / kRate);

  // A SysEx cut short (one event F0 7E, without its end byte) ends with its event: the
  // controller's next messages still move the volume, down to silence and back.
  ASSERT_TRUE(controller.send({0xF0, 0x7E}));
  const double quietAfterSysEx =
      framesUntil({{0xB0, 7, 0}}, [&](std::uint64_t from) { return capture.silentFrom(from); });
  EXPECT_GT(quietAfterSysEx, 0) << "the volume did not move after a SysEx cut short";
  const double loudAfterSysEx =
      framesUntil({{0xB0, 7, 127}}, [&](std::uint64_t from) { return capture.firstHeard(from); });
  EXPECT_GT(loudAfterSysEx, 0) << "the volume did not come back after a SysEx cut short";

  // Another note pauses the deck; the exit binding then ends the program as its menu would.
  framesUntil({{0x90, 38, 0x7F}, {0x90, 38, 0}}, [&](std::uint64_t from) { return capture.silentFrom(from); });
  controller.send({0x90, 37, 0x7F});
  controller.send({0x90, 37, 0});
  ASSERT_TRUE(program.waitForFinished(60000)) << log().toStdString();

  userSettingsDir = userFolder;
  actionMap_Load(QString());
  ASSERT_EQ(actionMapCount(), 4);
  EXPECT_EQ(actionMap[1].midiCommand, 9);
  EXPECT_EQ(actionMap[1].controller, 36);
  EXPECT_EQ(actionMap[1].objValue, kValuePlay);
  EXPECT_EQ(actionMap[2].midiCommand, 11);
  EXPECT_EQ(actionMap[2].objValue, kValueVolumePlayer);
  EXPECT_EQ(actionMap[2].objType, kTypeSlider);
  EXPECT_TRUE(QFile::exists(userFolder + QStringLiteral("/actionmap.xml")));
}

// A new user's way to a controller: MIDI never ticked in the options, the device put to use
// in the MIDI setup window that the main window's MIDI button opens. The next start opens it,
// and its note plays deck 1 through the binding saved before.
class MidiSetupInTheProgram : public testing::ProgramOnJackTest {
 protected:
  // Pixels of that colour in a rectangle of the screen (ImageMagick's import of the root window).
  int pixelsOf(const QRect& area, QRgb colour) {
    const QString shot = home.root() + QStringLiteral("/screen.png");
    QProcess importer;
    importer.setProcessEnvironment(env);
    importer.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
    QImage image;
    if (!importer.waitForFinished(30000) || !image.load(shot)) return -1;
    const QImage part = image.convertToFormat(QImage::Format_RGB32).copy(area);
    int n = 0;
    for (int y = 0; y < part.height(); ++y)
      for (int x = 0; x < part.width(); ++x) n += (part.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
  }
};

TEST_F(MidiSetupInTheProgram, ADeviceUsedFromTheSetupWindowPlaysTheDeckAfterARestart) {
  const QString track = home.root() + QStringLiteral("/tone.wav");
  ASSERT_TRUE(testing::writeWavTrack(track, kRate, 60, [](int i) { return 0.5 * std::sin(2 * M_PI * 440 * i / kRate); }));
  ASSERT_NO_FATAL_FAILURE(prepare(kRate));
  tnv::testing::JackMidiSource controller("djcontrol");
  ASSERT_TRUE(controller.ready());
  ASSERT_TRUE(testing::writeWhole(home.userFolder() + QStringLiteral("/actionmap.cfg"),
                                  "1,9,1,36,\"button\",\"play\",\"\",0,#FALSE#,1,0,\"Reserved 1\",\"Reserved 2\",\"Reserved 3\"\r\n"));
  ASSERT_NO_FATAL_FAILURE(launch({track, QStringLiteral("-logall")}));

  // The MIDI button, the device's row (the only MIDI input on this server), "Use this device", OK.
  const QString title = QStringLiteral("Turnova Midi Setup");
  ASSERT_NO_FATAL_FAILURE(mouse(windows().at(QStringLiteral("Turnova")).rect.topLeft() + QPoint(79, 106), {"click", "1"}));
  ASSERT_TRUE(testing::waitFor([&] { return shown(title); }, 30000)) << "the MIDI button opened no setup window";
  const QPoint setup = windows().at(title).rect.topLeft();
  // The device list's rows carry the default skin's device icons: a grey socket for a device
  // not in use, a green one once it is connected.
  const QRect devices(setup + QPoint(120 / 15, 360 / 15), QSize(5175 / 15, 1335 / 15));
  const QRgb idle = qRgb(150, 150, 150), connected = qRgb(40, 190, 80);
  EXPECT_TRUE(testing::waitFor([&] { return pixelsOf(devices, idle) >= 40 && pixelsOf(devices, connected) == 0; }, 20000))
      << "no idle device icon in the list: " << pixelsOf(devices, idle) << " idle, " << pixelsOf(devices, connected)
      << " connected pixels";
  ASSERT_NO_FATAL_FAILURE(mouse(setup + QPoint(120 / 15 + 60, 360 / 15 + 6), {"click", "1"}));
  ASSERT_NO_FATAL_FAILURE(mouse(setup + QPoint(120 / 15 + 8, 1800 / 15 + 9), {"click", "1"}));
  ASSERT_TRUE(controller.waitConnected()) << "the device was not opened when put to use";
  EXPECT_TRUE(testing::waitFor([&] { return pixelsOf(devices, connected) >= 40 && pixelsOf(devices, idle) < 40; }, 20000))
      << "no connected device icon in the list: " << pixelsOf(devices, idle) << " idle, "
      << pixelsOf(devices, connected) << " connected pixels";
  ASSERT_NO_FATAL_FAILURE(mouse(setup + QPoint(9360 / 15 + 36, 5880 / 15 + 12), {"click", "1"}));
  ASSERT_TRUE(testing::waitFor([&] { return !shown(title); }, 30000));
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(60000));

  ASSERT_NO_FATAL_FAILURE(launch({track, QStringLiteral("-logall")}));
  ASSERT_TRUE(controller.waitConnected()) << "the next start did not open the device\n" << home.logText().toStdString();
  listen(0.5);
  EXPECT_LT(capture->peak(capture->count() - kRate / 4, kRate / 4), 0.01f) << "deck 1 plays before the note";
  controller.send({0x90, 36, 0x7F});
  controller.send({0x90, 36, 0});
  EXPECT_TRUE(testing::waitFor([&] { return capture->peak(capture->count() - kRate / 10, kRate / 10) > 0.1f; }, 20000))
      << "the note did not start deck 1 after the restart";
}

}  // namespace
}  // namespace turnova
