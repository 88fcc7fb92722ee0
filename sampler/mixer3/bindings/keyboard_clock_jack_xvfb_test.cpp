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

#include "bindings/program_on_jack_test_support.h"
#include "decks/click_track_test_support.h"
#include "platform/midi/midi_out.h"
#include "platform/midi/testing/jack_frame_ruler.h"
#include "shell/settings_items.h"

namespace turnova {
namespace {

constexpr int kPeriod = testing::ProgramOnJack::kPeriod;
constexpr int kRate = testing::ProgramOnJack::kRate;

// dj.ini is written up to the clock's items and the output driver's.
int lastClockItem() {
  int last = 160;  // midiClockSendTap
  for (const SettingsItem& item : settingsItems())
    if (item.form == ItemForm::Text && std::get<QString*>(item.ref()) == &settings.outputDriver)
      last = std::max(last, item.number);
  return last;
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
  TNV_REQUIRE_TOOLS("Xvfb", "xwininfo", "xdotool", "jackd")
  testing::ProgramOnJack run(tnv::testing::JackTestServer::Mode::Synchronous);
  ASSERT_TRUE(run.home.valid());
  const QString track = run.home.root() + QStringLiteral("/click.wav");
  testing::writeClickTrack(track, 240, [](int) { return 2000; });
  ASSERT_TRUE(tagTempo(track, 120.0f));

  ASSERT_TRUE(run.server.running()) << "jackd -d dummy did not start";
  tnv::testing::JackMidiCapture clocks;
  const auto outputs = tnv::platform::midiOutputNames();
  const auto capturePort = std::find(outputs.begin(), outputs.end(), clocks.portName());
  ASSERT_NE(capturePort, outputs.end());
  const int clockDevice = static_cast<int>(capturePort - outputs.begin());
  ASSERT_TRUE(run.writeSettings(lastClockItem(), [clockDevice](Settings& s) {
    s.useMidi = true;
    s.sendMidiClock = true;
    s.midiClockDevice = clockDevice;
  }));
  const QString failed = run.start({track}, true);
  if (failed == u"Xvfb did not start" && !testing::underCi()) GTEST_SKIP() << "Xvfb did not start";
  ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
  const auto xdotool = [&](const QStringList& arguments) { return run.xdotool(arguments); };

  testing::JackLevelCapture sound;
  ASSERT_TRUE(run.listenToMaster(sound));
  EXPECT_EQ(sound.firstHeard(sound.start()), 0u) << "the deck plays before its key";

  // No window manager: the key goes to the window under the pointer, the skin's background.
  const QRect window = run.mainWindow();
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
  EXPECT_FALSE(run.home.logText().contains(QStringLiteral(".keymap not found"))) << run.home.logText().toStdString();
}

}  // namespace
}  // namespace turnova
