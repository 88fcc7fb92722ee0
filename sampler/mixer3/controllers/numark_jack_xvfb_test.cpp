// The program as a new user with a Numark Total Control meets it: turnova on an Xvfb server of
// the test's own with its default skin, its output on a private JACK server, a tone track on
// deck 1 from the command line and a dj.ini with the Numark switched on and its port named. The
// unit is two JACK MIDI clients of the test whose ports read "TotalTrack Control".
#include <gtest/gtest.h>

#include <cstdio>

#include "bindings/program_on_jack_test_support.h"
#include "controllers/jack_midi_unit_test_support.h"

namespace turnova {
namespace {

constexpr const char* kPortName = "TotalTrack Control";

TEST(NumarkInTheProgram, TheUnitsPlayButtonStartsDeckOneAndLightsItsLed) {
  TNV_REQUIRE_TOOLS("Xvfb", "xwininfo", "jackd", "sox")
  // Synchronous: it counts what the program hands the unit, and a late cycle of the unit's client
  // on a loaded machine would lose that cycle's messages.
  testing::ProgramOnJack run(tnv::testing::JackTestServer::Mode::Synchronous);
  ASSERT_TRUE(run.home.valid());
  const QString track = run.toneTrack();
  ASSERT_FALSE(track.isEmpty());
  ASSERT_TRUE(run.server.running()) << "jackd -d dummy did not start";
  // A port name that begins with its client's reads by the port name alone.
  testing::JackMidiUnit unit("TotalTrack", "TotalTrack Control", kPortName);
  ASSERT_TRUE(unit.ready());
  ASSERT_TRUE(run.writeSettings(272, [](Settings& s) {  // up to the Numark's port
    s.useNumarkTotalControl = true;
    s.numarkMidiDevice = QLatin1String(kPortName);
  }));
  const QString failed = run.start({track});
  if (failed == u"Xvfb did not start" && !testing::underCi()) GTEST_SKIP() << "Xvfb did not start";
  ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
  const QString startLog = run.home.logText();
  EXPECT_TRUE(startLog.contains(QStringLiteral("Initializing Numark Total Control...")));
  EXPECT_FALSE(startLog.contains(QStringLiteral("Warning: Numark"))) << startLog.toStdString();

  // Connecting darkens all 91 LEDs.
  ASSERT_TRUE(testing::waitFor([&] { return unit.received().size() >= 91; }, 30000)) << unit.received().size();
  const auto first = unit.received();
  for (int n = 0; n < 91; ++n)
    EXPECT_EQ(first[static_cast<std::size_t>(n)].text(), QStringLiteral("90 %1 00").arg(n, 2, 16, QLatin1Char('0')).toUpper());

  testing::JackLevelCapture sound;
  ASSERT_TRUE(run.listenToMaster(sound));
  EXPECT_EQ(sound.firstHeard(sound.start()), 0u) << "the deck plays before the unit's play button";

  // Deck 1's play button (note 67); its LED (62) lights on a following frame.
  const std::size_t before = unit.received().size();
  const std::uint64_t pressed = sound.end();
  unit.send(0x90, 67, 0x7F);
  unit.send(0x80, 67, 0);
  ASSERT_TRUE(testing::waitFor([&] { return sound.firstHeard(pressed) > 0; }, 60000))
      << "no tone after play\n" << run.home.logText().toStdString();
  ASSERT_TRUE(testing::waitFor([&] { return unit.receivedFrom(before, QStringLiteral("90 3E 7F")); }, 30000))
      << "the play LED was not lit";
  const double frames = static_cast<double>(sound.firstHeard(pressed) - pressed);
  std::printf("Numark play note to the tone: %.0f frames (%.1f ms)\n", frames,
              frames * 1000 / testing::ProgramOnJack::kRate);

  // Jog ticks while playing bend the deck; it plays on.
  for (int i = 0; i < 20; ++i) unit.send(0xB0, 25, 1);
  ASSERT_TRUE(sound.waitFrames(testing::ProgramOnJack::kRate / 2));
  const std::uint64_t jogged = sound.end();
  ASSERT_TRUE(sound.waitFrames(testing::ProgramOnJack::kRate / 2));
  EXPECT_GT(sound.firstHeard(jogged), 0u);

  ASSERT_TRUE(run.quitInOrder()) << run.program.readAll().toStdString();
  const QString log = run.home.logText();
  EXPECT_TRUE(log.contains(QStringLiteral("Disconnecting Devices..."))) << log.toStdString();
}

}  // namespace
}  // namespace turnova
