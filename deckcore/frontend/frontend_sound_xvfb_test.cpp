// The second front end's sound as a user meets it: build/bin/turnova-fe with its default skin on
// an X server of the test's own, its config.xml naming a private JACK dummy server. An
// independent JACK client sees its ports connected to the playback ports and hears silence (no
// deck is loaded); a server that dies and comes back under the same name gets the client back;
// a device name of no known kind is shown and the program keeps running; switching vinyl control
// on keeps a listener's link to the outputs and its sound; quit ends it cleanly, and also with its
// server stopped.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/audio/testing/named_jack_server.h"
#include "front_end_program_test_support.h"
#include "tests/support/build_paths.h"
#include "tests/support/judged_pace.h"

namespace {

using tnv::testing::kJudgePace;

using namespace turnova::testing;

const QString kBin = QString::fromUtf8(TNV_BIN_DIR);

// The settings file of a front end whose first two outputs both play on `output`.
QString twoOutputsConfig(const QString& output) {
  return outputConfig(
      output, QStringLiteral("<OUTPUTDEVICE1>%1</OUTPUTDEVICE1>\n<OUTPUTCHANNELS1>0/1</OUTPUTCHANNELS1>\n").arg(output));
}

// Every port of the front end's client followed by its physical playback port, in order.
bool connectedInOrder(const QString& listing) {
  return listing.contains(QStringLiteral("Turnova:out_1\n   system:playback_1")) &&
         listing.contains(QStringLiteral("Turnova:out_2\n   system:playback_2"));
}

bool clickQuit(const QProcessEnvironment& env) {
  // The default skin's main window stands at 480,0; its quit button is at the right of its strip.
  return clickOn(env, 785, 10);
}

TEST(FrontEndSoundOnXvfb, PlaysSilenceOnJackAndComesBackAfterTheServerDies) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "jackd", "jack_lsp");
  FrontEndOnXvfb run("tnvfesound");
  ASSERT_TRUE(run.ready()) << run.problem();
  const std::string& name = run.jackName;
  const QString qname = QString::fromStdString(name);
  const ProgramHome& home = run.home;
  const QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;
  ASSERT_TRUE(run.writeConfig(twoOutputsConfig(run.output())));
  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {QStringLiteral("-logall")}));

  QString listing;
  ASSERT_TRUE(waitFor([&] { return connectedInOrder(listing = jackConnections(qname)); }, 60000))
      << listing.toStdString() << "\n" << frontEndLog(home).toStdString() << fe.readAll().toStdString();

  // Two seconds of what reaches the playback side: exact digital silence, no NaN.
  {
    tnv::testing::JackRecorder listener(name, 2, 48000 * 2);
    ASSERT_TRUE(listener.valid());
    ASSERT_TRUE(listener.connect("Turnova:out_1", 0));
    ASSERT_TRUE(listener.connect("Turnova:out_2", 1));
    listener.record(true);
    ASSERT_TRUE(waitFor([&] { return listener.frames() >= 48000u * 2; }, 60000));
    float peak = 0;
    bool nan = false;
    for (int c = 0; c < 2; ++c)
      for (float v : listener.channel(c)) {
        nan |= std::isnan(v);
        peak = std::max(peak, std::abs(v));
      }
    EXPECT_FALSE(nan);
    EXPECT_EQ(peak, 0.0f);
  }

  // The server dies: the program keeps running; once a server of that name is back, the
  // watchdog has the client back, connected.
  run.jackServer().kill();
  ASSERT_TRUE(waitFor([&] { return frontEndLog(home).contains(QStringLiteral(" lost;")); }, 30000))
      << frontEndLog(home).toStdString() << threadStacks(fe).toStdString();
  EXPECT_EQ(fe.state(), QProcess::Running);
  ASSERT_TRUE(run.jackServer().start());
  ASSERT_TRUE(waitFor([&] { return connectedInOrder(listing = jackConnections(qname)); }, 60000))
      << listing.toStdString() << "\n" << frontEndLog(home).toStdString();
  EXPECT_EQ(frontEndLog(home).count(QStringLiteral(" restarted (")), 1) << frontEndLog(home).toStdString();

  ASSERT_TRUE(run.showsMainWindow(30000));
  ASSERT_TRUE(clickQuit(env));
  ASSERT_TRUE(fe.waitForFinished(60000)) << frontEndLog(home).toStdString() << threadStacks(fe).toStdString();
  EXPECT_EQ(fe.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(fe.exitCode(), 0);
  // Every device closed: the client is gone from the server.
  EXPECT_FALSE(jackConnections(qname).contains(QStringLiteral("Turnova:")));
  EXPECT_TRUE(frontEndLog(home).contains(QStringLiteral("Before tnv release")));
}

// "WASAPI - Default Output" on a machine whose default ALSA device is a `file` PCM of the test's
// .asoundrc: the exclusive trial finds no card of its own, the output falls back to shared mode
// and says so in the log, and the file grows while the program runs, holding only silence.
TEST(FrontEndSoundOnXvfb, TheDefaultOutputFallsBackToSharedAndPlaysSilenceIntoTheDefaultDevice) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo");
  FrontEndOnXvfb run;
  ASSERT_TRUE(run.ready()) << run.problem();
  const ProgramHome& home = run.home;
  const QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;
  ASSERT_TRUE(run.writeConfig(twoOutputsConfig(QStringLiteral("WASAPI - Default Output"))));
  const QString alsaHome = home.root() + QStringLiteral("/alsa");
  ASSERT_TRUE(QDir().mkpath(alsaHome));
  const QString played = alsaHome + QStringLiteral("/played.raw");
  ASSERT_TRUE(writeWhole(alsaHome + QStringLiteral("/.asoundrc"),
                         QStringLiteral("pcm.!default { type file slave.pcm \"null\" file \"%1\" format \"raw\" }\n"
                                        "pcm.null { type null }\n")
                             .arg(played)
                             .toUtf8()));
  run.env.insert(QStringLiteral("HOME"), alsaHome);

  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {QStringLiteral("-logall")}));
  ASSERT_TRUE(run.showsMainWindow(60000)) << frontEndLog(home).toStdString();
  ASSERT_TRUE(waitFor([&] { return QFileInfo(played).size() > 0; }, 30000))
      << frontEndLog(home).toStdString() << fe.readAll().toStdString();
  const qint64 first = QFileInfo(played).size();
  EXPECT_TRUE(waitFor([&] { return QFileInfo(played).size() > first; }, 30000));
  EXPECT_TRUE(frontEndLog(home).contains(
      QStringLiteral("Unable to open device in exclusive mode, opening device in shared mode. (Error message was: ")))
      << frontEndLog(home).toStdString();
  ASSERT_TRUE(clickQuit(env));
  ASSERT_TRUE(fe.waitForFinished(60000));
  EXPECT_EQ(fe.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(fe.exitCode(), 0);
  QFile f(played);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_GT(bytes.size(), 0);
  EXPECT_EQ(bytes.count('\0'), bytes.size()) << "the default device heard more than silence";
}

TEST(FrontEndSoundOnXvfb, ADeviceOfNoKnownKindIsShownAndTheProgramRunsOn) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo");
  FrontEndOnXvfb run;
  ASSERT_TRUE(run.ready()) << run.problem();
  const ProgramHome& home = run.home;
  const QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;
  ASSERT_TRUE(run.writeConfig(twoOutputsConfig(QStringLiteral("Bogus - x"))));
  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {QStringLiteral("-logall")}));

  // The message names the device; Return answers it.
  bool shown = false;
  ASSERT_TRUE(waitFor([&] {
    for (const auto& [title, place] : topLevelWindowList(run.display()))
      shown |= title == QStringLiteral("Audio device") && place.viewable;
    return shown;
  }, 60000)) << frontEndLog(home).toStdString();
  EXPECT_TRUE(frontEndLog(home).contains(QStringLiteral("\"Bogus - x\""))) << frontEndLog(home).toStdString();
  // No window manager runs: the message gets the keyboard focus directly, then the key.
  ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Audio device$"),
                              QStringLiteral("windowfocus")}));
  ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("key"), QStringLiteral("Return")}));
  EXPECT_TRUE(waitFor([&] {
    for (const auto& [title, place] : topLevelWindowList(run.display()))
      if (title == QStringLiteral("Audio device") && place.viewable) return false;
    return true;
  }, 30000));
  ASSERT_TRUE(run.showsMainWindow(60000));
  EXPECT_TRUE(waitFor([&] { return frontEndLog(home).contains(QStringLiteral("Before launch")); }, 30000));
  ASSERT_TRUE(clickQuit(env));
  ASSERT_TRUE(fe.waitForFinished(60000));
  EXPECT_EQ(fe.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(fe.exitCode(), 0);
}

// Vinyl control switched on for deck 1, whose input pair is on the JACK output device, while
// deck 0 plays a tone: the device's client keeps running with its ports, so an independent
// client connected to its output stays connected and hears no gap.
TEST(FrontEndSoundOnXvfb, SwitchingVinylControlOnKeepsTheOutputConnectedAndSounding) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "jackd", "sox");
  FrontEndOnXvfb run("tnvfevinyl");
  ASSERT_TRUE(run.ready()) << run.problem();
  const std::string& name = run.jackName;
  const QString qname = QString::fromStdString(name);
  const ProgramHome& home = run.home;
  const QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;
  const QString tone = home.root() + QStringLiteral("/tone.flac");
  ASSERT_TRUE(runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                                              QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                                              QStringLiteral("16"), tone, QStringLiteral("synth"), QStringLiteral("60"),
                                              QStringLiteral("sine"), QStringLiteral("1000"), QStringLiteral("vol"),
                                              QStringLiteral("0.5")}));

  // The default skin with a window of the test's own along the bottom: load deck 0 (played by
  // the skin's own play button), then vinyl control on deck 1.
  struct Button {
    const char* value;
    int player;
    QString specifier;
  };
  const Button buttons[] = {{"forceloadsong", 0, tone}, {"vinylcontrol", 1, QString()}};
  constexpr int kWindowY = 776, kButtonWidth = 70;
  QByteArray window = "<window><name>soundcheck</name><startposition_1><x>0</x><y>" + QByteArray::number(kWindowY) +
                      "</y><width>160</width><height>24</height></startposition_1>\n";
  for (int i = 0; i < 2; ++i)
    window += "<object><name>check" + QByteArray::number(i) + "</name><type>button</type><value>" + buttons[i].value +
              "</value><player>" + QByteArray::number(buttons[i].player) + "</player><position><x>" +
              QByteArray::number(5 + (kButtonWidth + 10) * i) + "</x><y>2</y><width>" +
              QByteArray::number(kButtonWidth) + "</width><height>20</height></position><valuespecifier>" +
              buttons[i].specifier.toUtf8() +
              "</valuespecifier><drawtype>4</drawtype><left-action>default</left-action>"
              "<additionalpic_1><file>play</file></additionalpic_1></object>\n";
  window += "</window>\n";
  ASSERT_TRUE(writeSkinWithWindow(home, kBin, QStringLiteral("soundcheck"),
                                  kBin + QStringLiteral("/frontend/skins/orvane.xml"), window));
  ASSERT_TRUE(run.writeConfig(QStringLiteral("<TURNOVACONFIG>\n<SKIN>soundcheck</SKIN>\n"
                                             "<OUTPUTDEVICE0>%1</OUTPUTDEVICE0>\n<OUTPUTCHANNELS0>0/1</OUTPUTCHANNELS0>\n"
                                             "<INPUTDEVICE0>%1</INPUTDEVICE0>\n<INPUTCHANNELS0>0/1</INPUTCHANNELS0>\n"
                                             "<INPUTDEVICE1>%1</INPUTDEVICE1>\n<INPUTCHANNELS1>0/1</INPUTCHANNELS1>\n"
                                             "<DEFAULTVINYL1>4</DEFAULTVINYL1>\n</TURNOVACONFIG>\n")
                                  .arg(run.output())));

  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {QStringLiteral("-logall")}));
  ASSERT_FALSE(shownWindow(run.display(), QStringLiteral("soundcheck"), 120000).isNull())
      << frontEndLog(home).toStdString();
  const auto press = [&](int i) {
    return clickOn(env, 5 + (kButtonWidth + 10) * i + kButtonWidth / 2, kWindowY + 12);
  };

  // Connected once, never again.
  tnv::testing::JackRecorder listener(name, 1, 48000 * 60);
  ASSERT_TRUE(listener.valid());
  ASSERT_TRUE(waitFor([&] { return listener.connect("Turnova:out_1", 0); }, 30000));
  listener.record(true);
  ASSERT_TRUE(press(0));
  ASSERT_TRUE(waitFor([&] { return frontEndLog(home).contains(QStringLiteral("Loaded ") + tone); }, 30000))
      << frontEndLog(home).toStdString();
  // Deck 0's play button in the default skin's deck window.
  ASSERT_TRUE(clickOn(env, 40, 174));
  const auto heardSince = [&](std::size_t from) {
    const std::vector<float>& s = listener.channel(0);
    for (std::size_t i = from; i < listener.frames(); ++i)
      if (s[i] != 0.0f) return true;
    return false;
  };
  ASSERT_TRUE(waitFor([&] { return heardSince(0); }, 30000)) << frontEndLog(home).toStdString();
  std::size_t first = 0;
  while (listener.channel(0)[first] == 0.0f) ++first;
  ASSERT_TRUE(waitFor([&] { return listener.frames() > first + 48000; }, 30000));

  const std::size_t switched = listener.frames();
  ASSERT_TRUE(press(1));
  QString listing;
  ASSERT_TRUE(waitFor([&] { return (listing = jackConnections(qname)).contains(
                                QStringLiteral("Turnova:in_1\n   system:capture_1")); }, 30000))
      << listing.toStdString();
  ASSERT_TRUE(waitFor([&] { return listener.frames() > switched + 48000 * 3; }, 60000));
  listener.record(false);

  // Still linked to the same ports, and no whole period of silence since the tone began. (The
  // program's client made anew would have lost the link and left the listener silent.)
  listing = jackConnections(qname);
  EXPECT_TRUE(listing.contains(QStringLiteral("Turnova:out_1\n   system:playback_1"))) << listing.toStdString();
  EXPECT_TRUE(listing.contains(QString::fromStdString(listener.inputPort() + "\n   Turnova:out_1"))) << listing.toStdString();
  // A single period may meet the program's routing change under its device lock (that block is
  // silence by design); a client made anew leaves a run of them, or silence for good.
  const std::vector<float>& heard = listener.channel(0);
  int silent = 0, periods = 0, quietRun = 0, longestRun = 0;
  for (std::size_t b = first; b + 256 <= listener.frames(); b += 256, ++periods) {
    const bool quiet = std::all_of(heard.begin() + static_cast<std::ptrdiff_t>(b),
                                   heard.begin() + static_cast<std::ptrdiff_t>(b + 256), [](float v) { return v == 0.0f; });
    silent += quiet;
    longestRun = std::max(longestRun, quietRun = quiet ? quietRun + 1 : 0);
  }
  std::printf("silent periods: %d of %d (%d after the switch)\n", silent, periods,
              periods - static_cast<int>((switched - first) / 256));
  if (kJudgePace) {
    EXPECT_LE(longestRun, 1) << frontEndLog(home).toStdString();
    EXPECT_LE(silent, 3) << frontEndLog(home).toStdString();
  }

  // The quit while the server is stopped (SIGSTOP, as a hung driver leaves it): the settings are
  // written, the log says the server did not answer, and the program ends without waiting for it.
  const QString config = dataFolder(home) + QStringLiteral("/config.xml");
  ASSERT_TRUE(QFile::remove(config));
  ASSERT_EQ(::kill(run.jackServer().pid(), SIGSTOP), 0);
  struct GoesOn {  // before the listener's client closes
    pid_t pid;
    ~GoesOn() { ::kill(pid, SIGCONT); }
  } goesOn{run.jackServer().pid()};
  ASSERT_TRUE(quitAnsweringYes(env, fe, 120000)) << frontEndLog(home).toStdString() << threadStacks(fe).toStdString();
  EXPECT_EQ(fe.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(fe.exitCode(), 0);
  EXPECT_TRUE(frontEndLog(home).contains(QStringLiteral("The audio server did not answer: ending without waiting for it")))
      << frontEndLog(home).toStdString();
  EXPECT_TRUE(QFile::exists(config)) << "config.xml was not written at the quit";
}

}  // namespace
