// The program as a new user with a Behringer BCD meets it: turnova on an Xvfb server of the
// test's own with its default skin, its output on a private JACK server (dummy back end), a
// tone track on deck 1 from the command line and a dj.ini with the BCD switched on. The unit
// is two JACK MIDI clients of the test whose ports read as "BCD2000 MIDI 1": one plays the
// unit's buttons into the program, the other captures what the program sends to its LEDs.
// Sound is captured by another client, so every check counts frames the server ran.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bindings/program_on_jack_test_support.h"
#include "controllers/jack_midi_unit_test_support.h"
#include "shell/settings_items.h"

namespace turnova {
namespace {

constexpr int kRate = testing::ProgramOnJack::kRate;
constexpr const char* kPortName = "BCD2000 MIDI 1";

// The item that switches the BCD on: dj.ini is written up to it.
int bcdItem() {
  for (const SettingsItem& item : settingsItems())
    if (item.form == ItemForm::Flag && std::get<bool*>(item.ref()) == &settings.useBcd2000) return item.number;
  return 0;
}

TEST(BcdInTheProgram, TheUnitPlaysDeckOneShowsItsLedsAndMayBeUnpluggedMidSet) {
  TNV_REQUIRE_TOOLS("Xvfb", "xwininfo", "jackd", "sox")
  // Synchronous: it counts what the program hands the unit, and a late cycle of the unit's client
  // on a loaded machine would lose that cycle's messages.
  testing::ProgramOnJack run(tnv::testing::JackTestServer::Mode::Synchronous);
  const testing::ProgramHome& home = run.home;
  ASSERT_TRUE(home.valid());
  const QString track = run.toneTrack();
  ASSERT_FALSE(track.isEmpty());
  ASSERT_TRUE(run.server.running()) << "jackd -d dummy did not start";
  testing::JackMidiUnit unit("BCD2000", "BCD2000 MIDI", kPortName);
  ASSERT_TRUE(unit.ready());
  ASSERT_TRUE(run.writeSettings(bcdItem(), [](Settings& s) { s.useBcd2000 = true; }));
  const QString failed = run.start({track});
  if (failed == u"Xvfb did not start" && !testing::underCi()) GTEST_SKIP() << "Xvfb did not start";
  ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
  QProcess& program = run.program;
  const QString startLog = home.logText();
  EXPECT_TRUE(startLog.contains(QStringLiteral("Initializing Behringer BCD-2000 controller...")));
  EXPECT_FALSE(startLog.contains(QStringLiteral("Warning: BCD"))) << startLog.toStdString();

  // The start-up message, then the 25 LEDs.
  ASSERT_TRUE(testing::waitFor([&] { return unit.received().size() >= 26; }, 30000)) << unit.received().size();
  const auto first = unit.received();
  EXPECT_EQ(first[0].text(), QStringLiteral("B0 64 7F"));
  for (int n = 1; n <= 25; ++n) EXPECT_EQ(first[static_cast<std::size_t>(n)].bytes[1], n) << n;

  testing::JackLevelCapture sound;
  ASSERT_TRUE(run.listenToMaster(sound));
  EXPECT_EQ(sound.firstHeard(sound.start()), 0u) << "the deck plays before the unit's play button";

  // The play button of the left deck: note 19.
  const std::size_t before = unit.received().size();
  const std::uint64_t pressed = sound.end();
  unit.send(0x90, 19, 0x7F);
  unit.send(0x80, 19, 0);
  ASSERT_TRUE(testing::waitFor([&] { return sound.firstHeard(pressed) > 0; }, 60000)) << "no tone after play\n" << home.logText().toStdString();
  const double frames = static_cast<double>(sound.firstHeard(pressed) - pressed);
  const auto playLedLit = [&] { return unit.receivedFrom(before, QStringLiteral("B0 11 7F")); };
  ASSERT_TRUE(testing::waitFor(playLedLit, 30000)) << "the play LED was not lit";
  std::printf("BCD play note to the tone: %.0f frames (%.1f ms) at a %d-frame period\n", frames,
              frames * 1000 / kRate, testing::ProgramOnJack::kPeriod);

  // Unplugged mid-set: the deck plays on and the program goes on without an error box.
  unit.unplug();
  ASSERT_TRUE(sound.waitFrames(kRate));
  const std::uint64_t unplugged = sound.end();
  ASSERT_TRUE(sound.waitFrames(kRate));
  EXPECT_GT(sound.firstHeard(unplugged), 0u) << "the deck stopped when the unit went";
  EXPECT_EQ(program.state(), QProcess::Running);
  for (const auto& [title, place] : testing::topLevelWindows(run.xvfb->display()))
    EXPECT_FALSE(place.viewable && title.contains(QStringLiteral("rror"))) << title.toStdString();

  // The orderly shutdown: the devices are disconnected and the program ends with 0.
  ASSERT_TRUE(run.quitInOrder()) << program.readAll().toStdString();
  const QString log = home.logText();
  EXPECT_TRUE(log.contains(QStringLiteral("Disconnecting Devices..."))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("Error in BCD2000"))) << log.toStdString();
}

}  // namespace
}  // namespace turnova
