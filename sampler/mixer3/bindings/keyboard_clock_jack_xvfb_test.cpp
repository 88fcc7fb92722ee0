// The program as a new user meets it, played from the computer keyboard with the MIDI clock
// sent to other gear: turnova on an Xvfb server of the test's own with its default skin, its
// output on a private synchronous JACK server (dummy back end), a 120 BPM click track on deck 1
// from the command line and a dj.ini that switches MIDI on and sends the clock to a JACK MIDI
// capture of the test. Keys go through the X server with xdotool, so the server's own
// auto-repeat applies. Sound and clocks are measured in frames the JACK server ran (clock
// spacings turned into the wall clock's milliseconds with notes of the server's frame time).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>

#include "decks/click_track_test_support.h"
#include "decks/jack_test_clients.h"
#include "platform/audio/testing/jack_test_server.h"
#include "platform/midi/midi_out.h"
#include "platform/midi/testing/jack_frame_ruler.h"
#include "shell/program_test_support.h"
#include "shell/settings.h"
#include "shell/settings_file.h"
#include "shell/settings_items.h"

namespace turnova {
namespace {

const QString kBinDir = QStringLiteral(TNV_BIN_DIR);
constexpr int kPeriod = 256;
constexpr int kRate = 48000;

// dj.ini of a first start with the output on the JACK server, MIDI on and the clock sent to
// the output of that index; later items keep the start's defaults.
QByteArray settingsWithClock(const std::string& server, int clockDevice) {
  const Settings saved = settings;
  settings = Settings{};
  settings.outputDriver = QStringLiteral("ASIO - JACK (%1)").arg(QString::fromStdString(server));
  settings.outputAsioChannels = {QStringLiteral("0/1"), QString(), QString(), QString()};
  settings.sampleRate = kRate;
  settings.useMidi = true;
  settings.sendMidiClock = true;
  settings.midiClockDevice = clockDevice;
  int last = 160;  // midiClockSendTap
  for (const SettingsItem& item : settingsItems())
    if (item.form == ItemForm::Text && std::get<QString*>(item.ref()) == &settings.outputDriver)
      last = std::max(last, item.number);
  const QByteArray text = djIniText(last);
  settings = saved;
  return text;
}

// The click track with its tempo in an acid chunk, as loop tools tag WAV files: the deck
// takes 120 BPM from the tag instead of its 50 BPM default.
bool tagTempo(const QString& path, float bpm) {
  QFile f(path);
  if (!f.open(QIODevice::ReadWrite)) return false;
  QByteArray wav = f.readAll();
  QByteArray acid("acid");
  acid.append(QByteArray(4, '\0'));
  acid[4] = 24;
  acid.append(QByteArray(20, '\0'));
  acid.append(reinterpret_cast<const char*>(&bpm), 4);
  const qsizetype data = wav.indexOf("data");
  if (data < 0) return false;
  wav.insert(data, acid);
  const std::uint32_t riff = static_cast<std::uint32_t>(wav.size() - 8);
  for (int i = 0; i < 4; ++i) wav[4 + i] = static_cast<char>((riff >> (8 * i)) & 0xFF);
  return f.seek(0) && f.write(wav) == wav.size();
}

using Events = std::vector<tnv::testing::JackMidiCapture::Event>;

std::vector<std::uint64_t> clockFrames(const Events& events, std::uint64_t from) {
  std::vector<std::uint64_t> frames;
  for (const auto& e : events)
    if (e.frame >= from && e.bytes[0] == 0xF8) frames.push_back(e.frame);
  return frames;
}

// Spacing in wall-clock ms of the clocks over three seconds from frame `from` on; 0 until the
// ruler's notes cover them.
double spacingMs(const Events& events, std::uint64_t from, const tnv::testing::JackFrameRuler& ruler) {
  return ruler.spacingOverMs(clockFrames(events, 0), from, 3000);
}

TEST(KeyboardAndClockInTheProgram, ThePresetsPlayKeyStartsTheDeckAndItsPitchKeyMovesTheClock) {
  if (const QString tool = testing::missingTool({"Xvfb", "xwininfo", "xdotool", "jackd"}); !tool.isEmpty()) {
    if (testing::underCi()) FAIL() << tool.toStdString() << " is missing although the install script installs it";
    GTEST_SKIP() << tool.toStdString() << " is not installed";
  }
  testing::ProgramHome home;
  ASSERT_TRUE(home.valid());
  const QString track = home.root() + QStringLiteral("/click.wav");
  testing::writeClickTrack(track, 240, [](int) { return 2000; });
  ASSERT_TRUE(tagTempo(track, 120.0f));

  tnv::testing::JackTestServer server(kPeriod, kRate, tnv::testing::JackTestServer::Mode::Synchronous);
  ASSERT_TRUE(server.running()) << "jackd -d dummy did not start";
  tnv::testing::JackMidiCapture clocks;
  const auto outputs = tnv::platform::midiOutputNames();
  const auto capturePort = std::find(outputs.begin(), outputs.end(), "midicapture:in");
  ASSERT_NE(capturePort, outputs.end());
  ASSERT_TRUE(QDir().mkpath(home.userFolder()));
  {
    QFile ini(home.userFolder() + QStringLiteral("/dj.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(settingsWithClock(server.name(), static_cast<int>(capturePort - outputs.begin())));
  }

  testing::XvfbServer xvfb(QStringLiteral("1280x800"));
  if (xvfb.display().isEmpty()) {
    if (testing::underCi()) FAIL() << "Xvfb did not start";
    GTEST_SKIP() << "Xvfb did not start";
  }
  QProcessEnvironment env = home.environment(xvfb.display());
  // The JACK server's name, and its sockets in the runtime folder it was started with.
  env.insert(QStringLiteral("JACK_DEFAULT_SERVER"), QString::fromStdString(server.name()));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), qEnvironmentVariable("XDG_RUNTIME_DIR"));
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
  QProcess program;
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(kBinDir + QStringLiteral("/turnova"), {track, QStringLiteral("-logall")});
  ASSERT_TRUE(program.waitForStarted(10000));
  testing::StopProgram stop{program};
  const auto mainWindow = [&] {
    const auto all = testing::topLevelWindows(xvfb.display());
    const auto w = all.find(QStringLiteral("Turnova"));
    return w != all.end() && w->second.viewable ? w->second.rect : QRect();
  };
  ASSERT_TRUE(testing::waitFor(
      [&] { return home.logText().contains(QStringLiteral("Ready for use.")) && !mainWindow().isEmpty(); }, 120000))
      << home.logText().toStdString() << program.readAll().toStdString();
  const auto xdotool = [&](const QStringList& arguments) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), arguments);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  };

  testing::JackLevelCapture sound;
  ASSERT_TRUE(sound.ok());
  const auto master = testing::jackPortsEndingIn(sound.client(), ":out_[12]$", JackPortIsOutput);
  ASSERT_EQ(master.size(), 2u);
  ASSERT_TRUE(sound.connectFrom(master[0], master[1]));
  ASSERT_TRUE(sound.waitFrames(kRate / 2));
  EXPECT_EQ(sound.firstHeard(sound.start()), 0u) << "the deck plays before its key";

  // No window manager: the key goes to the window under the pointer, the skin's background.
  const QRect window = mainWindow();
  ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(window.x() + 5),
                       QString::number(window.y() + window.height() - 5)}));
  // The preset's play key for deck 1, held two seconds under the server's auto-repeat.
  const std::uint64_t pressed = sound.end();
  ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("a")}));
  ASSERT_TRUE(testing::waitFor([&] { return sound.firstHeard(pressed) > 0; }, 60000)) << "no click after the play key";
  QThread::msleep(2000);  // the hold itself
  ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("a")}));
  // Still playing a second of server time after the release: neither the repeats nor the
  // release toggled the deck back.
  ASSERT_TRUE(sound.waitFrames(kRate));
  const std::uint64_t released = sound.end();
  ASSERT_TRUE(sound.waitFrames(kRate));
  EXPECT_GT(sound.firstHeard(released), 0u) << "the deck stopped after the held key";

  // The clocks while deck 1 plays at 120 BPM: 20.83 ms apart.
  tnv::testing::JackFrameRuler ruler;
  ASSERT_TRUE(ruler.ok());
  const std::uint64_t playing =
      std::max(clocks.events().empty() ? 0 : clocks.events().back().frame, ruler.firstFrame() + kPeriod);
  const auto measured = [&](std::uint64_t from) { return spacingMs(clocks.events(), from, ruler) > 0; };
  ASSERT_TRUE(testing::waitFor([&] { return measured(playing); }, 60000)) << "no clocks at the capture";
  const double at120 = spacingMs(clocks.events(), playing, ruler);
  EXPECT_NEAR(at120, 20.833, 0.5);

  // The preset's pitch-up key (half a percent) eight times: 4 % faster from the next update on.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("w")}));
  const std::uint64_t raised = clocks.events().back().frame + kRate / 5;  // past the update's quarter frame
  ASSERT_TRUE(testing::waitFor([&] { return measured(raised); }, 60000));
  const double raisedSpacing = spacingMs(clocks.events(), raised, ruler);
  EXPECT_NEAR(raisedSpacing, 20.833 / 1.04, 0.5);
  EXPECT_LT(raisedSpacing, at120);
  std::printf("clocks at 120 BPM %.3f ms apart, after eight pitch-up keys %.3f ms apart\n", at120, raisedSpacing);
  EXPECT_FALSE(home.logText().contains(QStringLiteral(".keymap not found"))) << home.logText().toStdString();
}

}  // namespace
}  // namespace turnova
