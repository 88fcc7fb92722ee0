// The program as a user with a Hercules DJ Console meets it: turnova on an Xvfb server of the
// test's own with its default skin, its output on a private JACK server, a three-minute MP3 on
// deck 1 from the command line and a dj.ini with the console switched on. The console is an
// event node of the test's own (TNV_EVDEV_ROOT): the test presses its Play button as evdev
// key events and reads the lamps the program writes back as LED events.
#include <gtest/gtest.h>

#include <algorithm>

#include "bindings/program_on_jack_test_support.h"
#include "platform/joystick/testing/fake_evdev_node.h"

namespace turnova {
namespace {

// The left-hand Play lamp's LED code and the left Play button (the console's button 7).
constexpr unsigned kPlayLamp = 3;
constexpr unsigned kPlayButton = BTN_TRIGGER_HAPPY1 + 7;

// The last LED values the program wrote, for a failure's message.
std::string ledsWritten(const tnv::testing::FakeEvdevNode& node) {
  std::string text;
  for (unsigned code = 0; code < 16; ++code) text += std::to_string(code) + "=" + std::to_string(node.led(code)) + " ";
  return text + "(" + std::to_string(node.received().size()) + " events)";
}

TEST(DjConsoleInTheProgram, PlayOnTheConsoleStartsDeckOneAndLightsItsLamp) {
  TNV_REQUIRE_TOOLS("Xvfb", "xwininfo", "jackd", "sox")
  testing::ProgramOnJack run;
  ASSERT_TRUE(run.home.valid());
  ASSERT_TRUE(run.server.running()) << "jackd -d dummy did not start";
  const QString track = run.threeMinuteMp3();
  ASSERT_FALSE(track.isEmpty()) << "sox cannot write MP3";
  const QString root = run.home.root() + QStringLiteral("/evdev");
  tnv::testing::FakeEvdevNode console(root.toStdString(), 0, tnv::testing::FakeEvdevNode::djConsole());
  ASSERT_TRUE(console.ready());
  ASSERT_TRUE(run.writeSettings(287, [](Settings& s) {
    s.useDjConsole = true;
    s.djConsoleBinding = {0, 1, 2};
  }));
  qputenv("TNV_EVDEV_ROOT", root.toLocal8Bit());
  const QString failed = run.start({track});
  qunsetenv("TNV_EVDEV_ROOT");
  if (failed == u"Xvfb did not start" && !testing::underCi()) GTEST_SKIP() << "Xvfb did not start";
  ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();

  // Connected at start-up; the first refresh writes every lamp, Play dark on a paused deck.
  ASSERT_TRUE(testing::waitFor(
      [&] {
        console.receive();
        return console.led(kPlayLamp) == 0;
      },
      60000))
      << "the program wrote no lamps to the console\n" << run.home.logText().toStdString();

  // Play, tapped: press and release at once, as a quick finger does. A tap before the command
  // line's track is on deck 1 finds nothing to start, so it is tapped again until the lamp
  // answers (a bounded number of times).
  const auto lit = [&] {
    console.receive();
    return console.led(kPlayLamp) == 1;
  };
  bool played = false;
  for (int press = 0; press < 12 && !played; ++press) {
    ASSERT_TRUE(console.send(EV_KEY, kPlayButton, 1));
    ASSERT_TRUE(console.send(EV_KEY, kPlayButton, 0));
    played = testing::waitFor(lit, 10000);
  }
  EXPECT_TRUE(played) << "the Play lamp was not lit: " << ledsWritten(console) << "\n"
                      << run.home.logText().toStdString();
  EXPECT_EQ(run.program.state(), QProcess::Running);

  // The exit disconnects the console: its lamps go dark.
  ASSERT_TRUE(run.quitInOrder()) << run.program.readAll().toStdString();
  console.receive();
  EXPECT_EQ(console.led(kPlayLamp), 0) << "the Play lamp stayed lit";
}

}  // namespace
}  // namespace turnova
