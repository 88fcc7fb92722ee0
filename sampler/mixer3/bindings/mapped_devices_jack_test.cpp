// A controller driven by its description file, in the program itself: turnova on an Xvfb server
// of the test's own with its default skin, its output on a private JACK server (dummy back end),
// a tone track on deck 1 from the command line, and a program folder of the test's own whose
// devices/ holds a description made here (control change 7 to the deck's volume, a start-up
// script that waits a beat and selects the tab holding a play lamp and a two-segment display of
// the deck's title) that mididevices.cfg gives to a JACK MIDI unit: a source and a capture
// listed by one name. The source's messages reach the engine's device through the wake-up; the
// lamp's and the title's bytes reach the capture once each; the source quitting mid-set leaves
// the deck playing, and the next start connects again. A capture client counts the frames the
// server ran.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include "decks/jack_test_clients.h"
#include "platform/audio/testing/jack_test_server.h"
#include "controllers/jack_midi_unit_test_support.h"
#include "shell/folders.h"
#include "shell/settings.h"
#include "shell/settings_file.h"
#include "shell/settings_items.h"
#include "bindings/midi_program_test_support.h"
#include "shell/program_test_support.h"
#include "shell/shell_test_support.h"
#include "../../../tests/support/ci_skip.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

constexpr int kPeriod = 256;
constexpr int kRate = 48000;
const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);

const char* const kDescription = R"(<DEVICE>
	<name>Test Fader</name>
	<type>midi</type>
	<script><name>Startup.DJSCRIPT</name><content>wait 1 nextbeat
click tabselect,Lamps</content></script>
	<character-mapping><name>ASCII</name><shortcut>A</shortcut></character-mapping>
	<character-display><name>lcd</name><segment><pos>0</pos><len>2</len><bytes>B1 XA XA</bytes></segment><segment><pos>2</pos><len>2</len><bytes>B2 XA XA</bytes></segment></character-display>
	<tabs>
		<noseparatedecks>yes</noseparatedecks>
		<tab><name>Main</name>
			<input><type>slider</type><value>volume_player</value><bytes>B0 07 VV</bytes></input>
		</tab>
		<tab><name>Lamps</name>
			<input><type>slider</type><value>volume_player</value><bytes>B0 07 VV</bytes></input>
			<output><type>button</type><value>play</value><bytes_down>90 10 7F</bytes_down><bytes_up>90 10 00</bytes_up></output>
			<output><type>text</type><value>trackinfotitle</value><display>lcd</display></output>
		</tab>
	</tabs>
</DEVICE>
)";

// The unit's port name; its source client is "Fader" and its capture client "Fader Unit", so
// both list as "Fader Unit" and the device's output opens by its input's name.
const char* const kUnitName = "Fader Unit";

std::size_t countOf(const std::vector<testing::JackMidiUnit::Received>& all, const QString& text) {
  std::size_t n = 0;
  for (const auto& r : all) n += r.text() == text ? 1 : 0;
  return n;
}

// As "90 10 00, B1 50 6C".
std::string textOf(const std::vector<testing::JackMidiUnit::Received>& all) {
  QStringList texts;
  for (const auto& r : all) texts << r.text();
  return texts.join(QStringLiteral(", ")).toStdString();
}

bool run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}



// The build's program folder with a copy of the program itself (the program folder is the
// executable's own) and the test's devices folder.
bool makeProgramFolder(const QString& folder) {
  if (!QDir().mkpath(folder + QStringLiteral("/devices"))) return false;
  for (const QString& name : QDir(kBinDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
    if (name == u"turnova" || name == u"devices") continue;
    if (!QFile::link(kBinDir + u'/' + name, folder + u'/' + name)) return false;
  }
  return QFile::copy(kBinDir + QStringLiteral("/turnova"), folder + QStringLiteral("/turnova")) &&
         testing::writeWhole(folder + QStringLiteral("/devices/fader.xml"), kDescription);
}

TEST(MappedDevicesInTheProgram, AFaderOfTheDescriptionSilencesTheDeckAndAnUnpluggedOneStopsNothing) {
  for (const char* tool : {"Xvfb", "jackd", "sox", "xwininfo"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) TNV_SKIP_UNLESS_CI() << tool << " is not installed";
  qputenv("QT_QPA_PLATFORM", "offscreen");  // this process; the program gets the Xvfb screen
  testing::testApp();
  testing::ProgramHome home;
  ASSERT_TRUE(home.valid());
  const QString programDir = home.root() + QStringLiteral("/program");
  ASSERT_TRUE(makeProgramFolder(programDir));
  const QString track = home.root() + QStringLiteral("/tone.wav");
  ASSERT_TRUE(run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                                          QStringLiteral("-c"), QStringLiteral("2"), track, QStringLiteral("synth"),
                                          QStringLiteral("120"), QStringLiteral("sine"), QStringLiteral("440"),
                                          QStringLiteral("vol"), QStringLiteral("0.5")}));

  // Synchronous: the check counts what the program sends the unit's LEDs, and a capture that ran
  // late on a loaded machine would lose a cycle's messages on an asynchronous server.
  tnv::testing::JackTestServer server(kPeriod, kRate, tnv::testing::JackTestServer::Mode::Synchronous);
  ASSERT_TRUE(server.running());
  auto controller = std::make_unique<testing::JackMidiUnit>("Fader", kUnitName, kUnitName);
  ASSERT_TRUE(controller->ready());
  const QByteArray sourceName(kUnitName);

  const QString settingsFolder = home.root() + QStringLiteral("/data/Turnova/settings");
  ASSERT_TRUE(QDir().mkpath(home.userFolder()));
  ASSERT_TRUE(testing::writeWhole(home.userFolder() + QStringLiteral("/dj.ini"),
                                  testing::settingsWithMidiOnJack(server.name(), kRate)));
  // Mapped, not plain: the file alone drives the device.
  ASSERT_TRUE(testing::writeWhole(settingsFolder + QStringLiteral("/mididevices.cfg"),
                    "\"IN\",\"" + sourceName + "\",#FALSE#,#FALSE#,0,0,\"fader.xml\",\"Reserved 3\",\"Reserved 4\"\r\n"));

  testing::XvfbServer xvfb(QStringLiteral("1280x800"));
  if (xvfb.display().isEmpty()) TNV_SKIP_UNLESS_CI() << "Xvfb did not start";
  QProcessEnvironment env = home.environment(xvfb.display());
  env.insert(QStringLiteral("JACK_DEFAULT_SERVER"), QString::fromStdString(server.name()));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), qEnvironmentVariable("XDG_RUNTIME_DIR"));
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) env.remove(QStringLiteral("XDG_RUNTIME_DIR"));

  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start == 1 ? "first start" : "next start");
    QFile::remove(home.root() + QStringLiteral("/data/Turnova/log.txt"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(programDir + QStringLiteral("/turnova"), {track, QStringLiteral("-logall")});
    ASSERT_TRUE(program.waitForStarted(10000));
    testing::StopProgram stop{program};
    ASSERT_TRUE(testing::waitFor([&] { return home.logText().contains(QStringLiteral("Ready for use.")); }, 120000))
        << home.logText().toStdString() << program.readAll().toStdString();
    EXPECT_FALSE(home.logText().contains(QStringLiteral("Problem connecting"))) << home.logText().toStdString();

    testing::JackLevelCapture capture;
    ASSERT_TRUE(capture.ok());
    const auto master = testing::jackPortsEndingIn(capture.client(), ":out_[12]$", JackPortIsOutput);
    ASSERT_EQ(master.size(), 2u);
    ASSERT_TRUE(capture.connectFrom(master[0], master[1]));
    // The deck plays the track from the command line.
    ASSERT_TRUE(capture.waitFrames(kRate / 2));
    if (capture.firstHeard(capture.start()) == 0) {
      // Not yet playing: the skin's play button of deck 1 starts it.
      QProcess click;
      click.setProcessEnvironment(env);
      const auto all = testing::topLevelWindows(xvfb.display());
      const auto deck = all.find(QStringLiteral("Deck 1"));
      ASSERT_NE(deck, all.end());
      const QPoint at = deck->second.rect.topLeft() + QPoint(40, 174);
      click.start(QStringLiteral("xdotool"), testing::pointerMoveTo(env, at) << "click" << "1");
      ASSERT_TRUE(click.waitForFinished(30000));
    }
    std::uint64_t heard = 0;
    for (int i = 0; i < 400 && heard == 0; ++i) {
      capture.waitFrames(kPeriod * 2);
      heard = capture.firstHeard(capture.start());
    }
    ASSERT_GT(heard, 0u) << "deck 1 is not heard";

    // The start-up script selected the lamps' tab: the play lamp and the title ("tone", the
    // track's file name, after the empty deck's "Play") reached the capture, and the frames
    // since sent them no second time.
    ASSERT_TRUE(testing::waitFor([&] { return countOf(controller->received(), QStringLiteral("90 10 7F")) > 0; }, 20000))
        << "the play lamp never lit; the unit had " << textOf(controller->received()) << "\n"
        << home.logText().toStdString() << program.readAll().toStdString();
    ASSERT_TRUE(capture.waitFrames(kRate / 2));
    const auto sent = controller->received();
    EXPECT_EQ(countOf(sent, QStringLiteral("90 10 7F")), 1u);
    EXPECT_EQ(countOf(sent, QStringLiteral("B1 74 6F")), 1u) << "the title's first segment";
    EXPECT_EQ(countOf(sent, QStringLiteral("B2 6E 65")), 1u) << "the title's second segment";
    for (const auto& r : sent) std::printf("to the unit: %s\n", qPrintable(r.text()));

    // Frames from a message to the output it changes, counted on the server.
    const auto framesUntil = [&](std::vector<std::uint8_t> message, auto changed) {
      const std::uint64_t sent = capture.end();
      controller->send(message[0], message[1], message[2]);
      std::uint64_t at = 0;
      for (int i = 0; i < 400 && at == 0; ++i) {
        capture.waitFrames(kPeriod * 2);
        at = changed(sent);
      }
      EXPECT_GT(at, 0u);
      return at > sent ? static_cast<double>(at - sent) * 1000 / kRate : 0.0;
    };
    const double quiet = framesUntil({0xB0, 7, 0}, [&](std::uint64_t from) { return capture.silentFrom(from); });
    const double loud = framesUntil({0xB0, 7, 127}, [&](std::uint64_t from) { return capture.firstHeard(from); });
    std::printf("description fader to output, JACK period %d frames at %d Hz: volume 0 %.1f ms, volume 127 %.1f ms\n",
                kPeriod, kRate, quiet, loud);

    if (start == 1) {
      // The controller unplugged mid-set: the deck plays on.
      controller->unplug();
      const std::uint64_t unplugged = capture.end();
      ASSERT_TRUE(capture.waitFrames(kRate));
      EXPECT_EQ(capture.silentFrom(unplugged), 0u) << "the deck went quiet when the controller left";
      EXPECT_EQ(program.state(), QProcess::Running);
      program.kill();
      program.waitForFinished(30000);
      controller = std::make_unique<testing::JackMidiUnit>("Fader", kUnitName, kUnitName);
      ASSERT_TRUE(controller->ready());
    }
  }
}

}  // namespace
}  // namespace turnova
