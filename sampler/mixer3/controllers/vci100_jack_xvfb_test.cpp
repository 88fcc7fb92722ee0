// The program as a new user with a Vestax VCI-100 meets it: turnova on an Xvfb server of the
// test's own with its default skin, its output on a private JACK server, a tone track on deck 1
// from the command line and a dj.ini with the Vestax switched on and its port named. The unit is
// two JACK MIDI clients of the test whose ports read "Vestax PC-CONTROLLER".
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "bindings/program_on_jack_test_support.h"
#include "controllers/jack_midi_unit_test_support.h"
#include "tests/support/judged_pace.h"

namespace turnova {
namespace {

constexpr const char* kPortName = "Vestax PC-CONTROLLER";

double framesToMs(double frames) { return frames * 1000 / testing::ProgramOnJack::kRate; }

TEST(VestaxInTheProgram, TheStartUpRefreshIsPacedThePadsAndPlatterPlayAndTheExitDarkensTheLeds) {
  TNV_REQUIRE_TOOLS("Xvfb", "xwininfo", "jackd", "sox")
  // Synchronous: it counts what the program hands the unit (the exit's dark LEDs), and a late
  // cycle of the unit's client on a loaded machine would lose that cycle's messages.
  testing::ProgramOnJack run(tnv::testing::JackTestServer::Mode::Synchronous);
  ASSERT_TRUE(run.home.valid());
  const QString track = run.toneTrack();
  ASSERT_FALSE(track.isEmpty());
  ASSERT_TRUE(run.server.running()) << "jackd -d dummy did not start";
  testing::JackMidiUnit unit("Vestax", kPortName, kPortName);
  ASSERT_TRUE(unit.ready());
  ASSERT_TRUE(run.writeSettings(295, [](Settings& s) {
    s.useVci100 = true;
    s.vci100MidiDevice = {QLatin1String(kPortName), QString()};
  }));
  const QString failed = run.start({track});
  if (failed == u"Xvfb did not start" && !testing::underCi()) GTEST_SKIP() << "Xvfb did not start";
  ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
  const QString startLog = run.home.logText();
  EXPECT_TRUE(startLog.contains(QStringLiteral("Initializing Vestax VCI-100 controller...")));
  EXPECT_FALSE(startLog.contains(QStringLiteral("Warning: VCI-100"))) << startLog.toStdString();

  // Connecting: LEDs 1..110 once and in order, then the start-up message, each at the unit's
  // 17 ms pace. A JACK server on a loaded machine may drop a late client's cycle, so a message
  // the capture missed is counted, not failed on (the gap across it is two paces).
  const auto startUpArrived = [&] {
    for (const auto& m : unit.received())
      if (m.bytes[0] == 0xF0) return true;
    return false;
  };
  ASSERT_TRUE(testing::waitFor(startUpArrived, 30000)) << unit.received().size();
  const auto first = unit.received();
  std::size_t sysexAt = 0;
  while (first[sysexAt].bytes[0] != 0xF0) ++sysexAt;
  EXPECT_EQ(first[sysexAt].size, 8u);
  EXPECT_EQ(first[sysexAt].bytes[2], 0x40);
  ASSERT_GE(sysexAt, 100u) << "the start-up message comes after the LEDs";
  int previousLed = 0;
  std::vector<double> paces;
  for (std::size_t i = 0; i < sysexAt; ++i) {
    const int led = first[i].bytes[1];
    EXPECT_EQ(first[i].bytes[0], 0x90) << i;
    EXPECT_GT(led, previousLed) << i;
    if (i > 0 && led > previousLed)
      paces.push_back(framesToMs(static_cast<double>(first[i].frame - first[i - 1].frame)) / (led - previousLed));
    previousLed = led;
  }
  ASSERT_FALSE(paces.empty());
  std::sort(paces.begin(), paces.end());
  const double smallestPace = paces.front();
  const double middlePace = paces[paces.size() / 2];
  EXPECT_EQ(previousLed, 110);
  const int missed = 110 - static_cast<int>(sysexAt);
  EXPECT_LE(missed, 3) << "the capture missed too many messages";
  const double refresh = framesToMs(static_cast<double>(first[sysexAt - 1].frame - first[0].frame));
  const int steps = 110 - first[0].bytes[1];
  // The dummy server's frames fall behind real time while its cycles wait on a late client
  // (the synchronous server on a loaded machine or under an instrumented program), and the
  // program stamps each send with JACK's estimate of that clock: 17 ms apart become fewer frames.
  const double serverPace = static_cast<double>(first[sysexAt - 1].frame - first[0].frame) * 1e6 /
                            testing::ProgramOnJack::kRate /
                            std::max(1.0, static_cast<double>(first[sysexAt - 1].wallUs - first[0].wallUs));
  std::printf("Vestax refresh: %zu of 110 messages captured, over %.1f ms (%d x 17 ms = %d ms: our share %+.2f%%), "
              "smallest pace %.2f ms, middle pace %.2f ms, the server at %.1f %% of real time\n",
              sysexAt, refresh, steps, steps * 17, (refresh - steps * 17.0) / (steps * 17.0) * 100, smallestPace,
              middlePace, 100 * serverPace);
  // The capture stamps events at the JACK period's start: within one period of 17 ms. Where the
  // server lost its pace, or an instrumented program held up its cycles, the estimate errs by a
  // few periods now and then (2.4 ms once in CI's address step): there the middle pace, at the
  // server's own, shows that the refresh is paced.
  const double period = framesToMs(testing::ProgramOnJack::kPeriod);
  if (tnv::testing::kJudgePace && serverPace >= 0.97)
    EXPECT_GE(smallestPace, 17.0 - period - 0.01);
  else
    EXPECT_GE(middlePace, 17.0 * std::min(1.0, serverPace) - period - 0.01);

  testing::JackLevelCapture sound;
  ASSERT_TRUE(run.listenToMaster(sound));
  EXPECT_EQ(sound.firstHeard(sound.start()), 0u) << "the deck plays before the unit's play button";

  // Play (note 50) starts deck 1; its LED lights on a following frame.
  std::size_t before = unit.received().size();
  const std::uint64_t pressed = sound.end();
  unit.send(0x90, 50, 0x7F);
  unit.send(0x80, 50, 0);
  ASSERT_TRUE(testing::waitFor([&] { return sound.firstHeard(pressed) > 0; }, 60000))
      << "no tone after play\n" << run.home.logText().toStdString();
  ASSERT_TRUE(testing::waitFor([&] { return unit.receivedFrom(before, QStringLiteral("90 32 7F")); }, 30000))
      << "the play LED was not lit";
  std::printf("Vestax play note to the tone: %.1f ms\n", framesToMs(static_cast<double>(sound.firstHeard(pressed) - pressed)));

  // The platter: touch, turn, let go; the deck plays on.
  unit.send(0x90, 46, 0x7F);
  for (int i = 0; i < 20; ++i) unit.send(0xB0, 16, 70);
  unit.send(0x80, 46, 0);
  ASSERT_TRUE(sound.waitFrames(testing::ProgramOnJack::kRate / 2));
  const std::uint64_t jogged = sound.end();
  ASSERT_TRUE(sound.waitFrames(testing::ProgramOnJack::kRate / 2));
  EXPECT_GT(sound.firstHeard(jogged), 0u);

  // Shift B (53) with pad 101 stores hot cue 1; with shift A (52) held its pad LED then stays
  // lit instead of flashing.
  unit.send(0x90, 53, 0x7F);
  unit.send(0x90, 101, 0x7F);
  unit.send(0x80, 101, 0);
  unit.send(0x80, 53, 0);
  ASSERT_TRUE(sound.waitFrames(testing::ProgramOnJack::kRate / 4));
  before = unit.received().size();
  unit.send(0x90, 52, 0x7F);
  ASSERT_TRUE(testing::waitFor([&] { return unit.receivedFrom(before, QStringLiteral("90 65 7F")); }, 30000))
      << "the hot cue's pad LED was not lit";
  ASSERT_TRUE(sound.waitFrames(testing::ProgramOnJack::kRate));
  const auto shifted = unit.received();
  std::size_t litAt = before;
  while (shifted[litAt].text() != QStringLiteral("90 65 7F")) ++litAt;
  for (std::size_t i = litAt; i < shifted.size(); ++i)
    EXPECT_NE(shifted[i].text(), QStringLiteral("90 65 00")) << "a stored hot cue's pad does not flash";
  unit.send(0x80, 52, 0);

  // The buttons unplugged mid-set: the deck plays on.
  unit.unplugButtons();
  ASSERT_TRUE(sound.waitFrames(testing::ProgramOnJack::kRate / 2));
  const std::uint64_t unplugged = sound.end();
  ASSERT_TRUE(sound.waitFrames(testing::ProgramOnJack::kRate / 2));
  EXPECT_GT(sound.firstHeard(unplugged), 0u) << "the deck stopped with the unit";

  // The exit darkens every lit LED, and the capture hears each before the port closes: the
  // last message of every LED is a dark one. (Frames before the exit may still flash the sync
  // LED with the beat.)
  ASSERT_TRUE(sound.waitFrames(testing::ProgramOnJack::kRate / 4));
  QElapsedTimer exit;
  exit.start();
  ASSERT_TRUE(run.quitInOrder()) << run.program.readAll().toStdString();
  std::printf("Vestax exit took %lld ms\n", static_cast<long long>(exit.elapsed()));
  std::map<int, bool> litAtEnd;
  for (const auto& m : unit.received())
    if (m.size == 3 && m.bytes[0] == 0x90) litAtEnd[m.bytes[1]] = m.bytes[2] != 0;
  int lit = 0;
  for (const auto& [led, on] : litAtEnd) {
    EXPECT_FALSE(on) << "LED " << led << " was left lit";
    lit += on ? 1 : 0;
  }
  EXPECT_EQ(lit, 0);
  const QString log = run.home.logText();
  EXPECT_TRUE(log.contains(QStringLiteral("Disconnecting Devices..."))) << log.toStdString();
}

}  // namespace
}  // namespace turnova
