// The program as a new user with a Denon DN-HC4500 meets it: turnova on an Xvfb server of the
// test's own with its default skin, its output on a private JACK server, a tone track on deck 1
// from the command line and a dj.ini with the Denon switched on and its port named. The unit is
// two JACK MIDI clients of the test whose ports read "DN-HC4500 MIDI 1".
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "bindings/program_on_jack_test_support.h"
#include "controllers/jack_midi_unit_test_support.h"

namespace turnova {
namespace {

constexpr const char* kPortName = "DN-HC4500 MIDI 1";

// An LED message (bank 1 0x4A/0x4B up to 63, bank 2 0x4D/0x4E up to 65) for a number past the
// banks.
bool ledPastTheBanks(const testing::JackMidiUnit::Received& r) {
  if ((r.bytes[0] & 0xF0) != 0xB0) return false;
  const int c = r.bytes[1], n = r.bytes[2];
  return ((c == 0x4A || c == 0x4B) && (n < 1 || n > 63)) || ((c == 0x4D || c == 0x4E) && (n < 1 || n > 65));
}

TEST(DenonInTheProgram, TheUnitPlaysDeckOneShowsItsTimeAndDarkensAtTheExit) {
  TNV_REQUIRE_TOOLS("Xvfb", "xwininfo", "jackd", "sox")
  // Synchronous: it counts what the program hands the unit, and a late cycle of the unit's client
  // on a loaded machine would lose that cycle's messages.
  testing::ProgramOnJack run(tnv::testing::JackTestServer::Mode::Synchronous);
  ASSERT_TRUE(run.home.valid());
  const QString track = run.toneTrack();
  ASSERT_FALSE(track.isEmpty());
  ASSERT_TRUE(run.server.running()) << "jackd -d dummy did not start";
  testing::JackMidiUnit unit("DN-HC4500", kPortName, kPortName);
  ASSERT_TRUE(unit.ready());
  ASSERT_TRUE(run.writeSettings(301, [](Settings& s) {
    s.useDenon = true;
    s.denonMidiDevice = {QLatin1String(kPortName), QString()};
  }));
  const QString failed = run.start({track});
  if (failed == u"Xvfb did not start" && !testing::underCi()) GTEST_SKIP() << "Xvfb did not start";
  ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
  const QString startLog = run.home.logText();
  EXPECT_TRUE(startLog.contains(QStringLiteral("Initializing Denon DN-HC4500 controller...")));
  EXPECT_FALSE(startLog.contains(QStringLiteral("Warning: DN-HC4500"))) << startLog.toStdString();

  // The connect sends both banks of both sides, bank-2 LEDs 64 and 65 among them.
  ASSERT_TRUE(testing::waitFor([&] { return unit.received().size() >= 256; }, 30000)) << unit.received().size();
  EXPECT_TRUE(unit.receivedFrom(0, QStringLiteral("B0 4E 41")));
  EXPECT_TRUE(unit.receivedFrom(0, QStringLiteral("B1 4E 40")));
  // The frames then write the display lines and the remaining time of deck 1.
  const auto arrived = [&](int controller) {
    for (const auto& r : unit.received())
      if (r.bytes[0] == 0xB0 && r.bytes[1] == controller) return true;
    return false;
  };
  EXPECT_TRUE(testing::waitFor([&] { return arrived(0x01) && arrived(0x21) && arrived(0x0D); }, 30000));
  EXPECT_TRUE(testing::waitFor([&] { return arrived(0x42) && arrived(0x43) && arrived(0x44); }, 30000));

  testing::JackLevelCapture sound;
  ASSERT_TRUE(run.listenToMaster(sound));
  EXPECT_EQ(sound.firstHeard(sound.start()), 0u) << "the deck plays before the unit's play button";
  const std::uint64_t pressed = sound.end();
  unit.send(0x90, 67, 0x7F);
  unit.send(0x80, 67, 0);
  ASSERT_TRUE(testing::waitFor([&] { return sound.firstHeard(pressed) > 0; }, 60000))
      << "no tone after play\n" << run.home.logText().toStdString();
  const double frames = static_cast<double>(sound.firstHeard(pressed) - pressed);
  std::printf("Denon play note to the tone: %.0f frames (%.1f ms)\n", frames,
              frames * 1000 / testing::ProgramOnJack::kRate);

  // 500 random bytes: stray data bytes, running status, sysex fragments. The deck plays on and
  // no LED past the banks goes out.
  std::mt19937 random(77);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 500 / 3 + 1; ++i) {
    unit.send(static_cast<std::uint8_t>(byte(random)), static_cast<std::uint8_t>(byte(random)),
              static_cast<std::uint8_t>(byte(random)));
    if (i % 16 == 15) {
      ASSERT_TRUE(sound.waitFrames(testing::ProgramOnJack::kRate / 50));
    }
  }
  ASSERT_TRUE(sound.waitFrames(testing::ProgramOnJack::kRate / 2));
  const std::uint64_t afterNoise = sound.end();
  ASSERT_TRUE(sound.waitFrames(testing::ProgramOnJack::kRate / 2));
  EXPECT_GT(sound.firstHeard(afterNoise), 0u) << "the deck stopped under the noise";
  for (const auto& r : unit.received()) EXPECT_FALSE(ledPastTheBanks(r)) << r.text().toStdString();

  // The program's own exit darkens both banks of both sides, 64 and 65 included.
  const std::size_t beforeExit = unit.received().size();
  ASSERT_TRUE(run.quitInOrder()) << run.program.readAll().toStdString();
  std::printf("Denon messages before the exit %zu, after %zu\n", beforeExit, unit.received().size());
  // The noise may have moved the unit's channel base: the sides are told apart by parity.
  const auto darkened = [&](int controller, int led, int parity) {
    const auto all = unit.received();
    for (std::size_t i = beforeExit; i < all.size(); ++i)
      if ((all[i].bytes[0] & 0xF0) == 0xB0 && (all[i].bytes[0] & 1) == parity && all[i].bytes[1] == controller &&
          all[i].bytes[2] == led)
        return true;
    return false;
  };
  for (int parity = 0; parity < 2; ++parity) {
    EXPECT_TRUE(darkened(0x4B, 1, parity)) << parity;
    EXPECT_TRUE(darkened(0x4B, 63, parity)) << parity;
    EXPECT_TRUE(darkened(0x4E, 64, parity)) << parity;
    EXPECT_TRUE(darkened(0x4E, 65, parity)) << parity;
  }
  const QString log = run.home.logText();
  EXPECT_TRUE(log.contains(QStringLiteral("Disconnecting Devices..."))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("Error in "))) << log.toStdString();
}

}  // namespace
}  // namespace turnova
