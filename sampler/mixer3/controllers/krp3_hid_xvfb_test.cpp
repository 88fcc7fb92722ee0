// The program as a new user with a KRP3 meets it: turnova on an Xvfb server of the test's own
// with its default skin, its output on a private JACK server, a three-minute MP3 on deck 1
// from the command line and a dj.ini with the KRP3 switched on. The unit is a hidraw tree of
// the test's own (TNV_HIDRAW_ROOT) whose node is a packet socket the test serves: it plays the
// unit's reports into the program and reads the LED and digit messages the program writes.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "bindings/program_on_jack_test_support.h"
#include "shell/settings_items.h"
#include "tests/support/socket_hid_unit.h"

namespace turnova {
namespace {

// The unit: the KRP3's ids and report descriptor (11 bytes in, 5 out, no report ids).
using Report = tnv::testing::SocketHidUnit::Report;
struct SocketUnit : tnv::testing::SocketHidUnit {
  explicit SocketUnit(const QString& root)
      : SocketHidUnit(root, 0x0925, 0x1234, "KRP3",
                      {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x0B, 0x81, 0x02, 0x95, 0x05, 0x91,
                       0x02, 0xC0}) {}
};

// A report of deck 1 (no id byte): the buttons pressed, the jog byte, the slider at its centre.
Report deckOne(std::initializer_list<int> pressed, int jog) {
  Report r(11, 0xFF);
  r[0] = 0;
  for (int n : pressed) r[static_cast<std::size_t>((16 + n) / 8 - 1)] &= static_cast<std::uint8_t>(~(1 << ((16 + n) % 8)));
  r[6] = static_cast<std::uint8_t>(jog);
  r[7] = 0;
  r[8] = 128;
  r[9] = r[10] = 0;
  return r;
}

Report message(int a, int b, int c) {
  return {0, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(c), 0, 0};
}

int krp3Item() {
  for (const SettingsItem& item : settingsItems())
    if (item.form == ItemForm::Flag && std::get<bool*>(item.ref()) == &settings.useKrp3) return item.number;
  return 0;
}

TEST(Krp3InTheProgram, TheUnitPlaysDeckOneCountsItsTimeDownAndSurvivesABurst) {
  TNV_REQUIRE_TOOLS("Xvfb", "xwininfo", "jackd", "sox")
  testing::ProgramOnJack run;
  ASSERT_TRUE(run.home.valid());
  ASSERT_TRUE(run.server.running()) << "jackd -d dummy did not start";
  const QString track = run.threeMinuteMp3();
  ASSERT_FALSE(track.isEmpty()) << "sox cannot write MP3";
  SocketUnit unit(run.home.root() + QStringLiteral("/hid"));
  ASSERT_TRUE(unit.ready());
  qputenv("TNV_HIDRAW_ROOT", (run.home.root() + QStringLiteral("/hid")).toLocal8Bit());
  ASSERT_TRUE(run.writeSettings(std::max(krp3Item(), 287), [](Settings& s) {
    s.useKrp3 = true;
    s.timeDisplayMode = {0, 0};  // the remaining time
  }));
  const QString failed = run.start({track});
  qunsetenv("TNV_HIDRAW_ROOT");
  if (failed == u"Xvfb did not start" && !testing::underCi()) GTEST_SKIP() << "Xvfb did not start";
  ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
  const auto poll = [&] {
    unit.poll();
    return true;
  };
  ASSERT_TRUE(testing::waitFor([&] { return poll() && unit.find(message(0x99, 2, 0)) >= 0; }, 30000))
      << "no start-up reports\n" << run.home.logText().toStdString();
  EXPECT_EQ(unit.received()[0].bytes, message(0x99, 1, 0));

  // The track is on deck 1 once the unit shows its remaining time: LED 10 of unit 1 lit.
  ASSERT_TRUE(testing::waitFor([&] { return poll() && unit.find(message(0x90, 0x1C, 0x0A)) >= 0; }, 60000))
      << "deck 1 never showed a track\n" << run.home.logText().toStdString();

  // Play on deck 1: pressed, then released.
  ASSERT_TRUE(unit.send(deckOne({}, 0)));
  const std::size_t beforePlay = unit.received().size();
  ASSERT_TRUE(unit.send(deckOne({31}, 0)));
  ASSERT_TRUE(unit.send(deckOne({}, 0)));
  const auto playLed = message(0x70, 0x1A, 0x0B);  // deck 1's play button, lit
  ASSERT_TRUE(testing::waitFor([&] { return poll() && unit.find(playLed, beforePlay) >= 0; }, 30000))
      << "the play LED was not lit\n" << run.home.logText().toStdString();
  // Remaining time on unit 1: 02 minutes and fifty-odd seconds within a second of playing.
  const long lit = unit.find(playLed, beforePlay);
  const qint64 litAt = unit.received()[static_cast<std::size_t>(lit)].atMs;
  const auto digits = [&] {
    std::string text;
    for (std::size_t i = beforePlay; i < unit.received().size(); ++i)
      if (unit.received()[i].bytes[1] == 0x80)
        text += QByteArray(reinterpret_cast<const char*>(unit.received()[i].bytes.data()), 6).toHex(' ').toStdString() + ", ";
    return text.substr(0, 600);
  };
  ASSERT_TRUE(testing::waitFor([&] { return poll() && unit.find(message(0x80, 0x07, 0x02), beforePlay) >= 0; }, 30000))
      << digits();
  const long twoMinutes = unit.find(message(0x80, 0x07, 0x02), beforePlay);
  EXPECT_LT(unit.received()[static_cast<std::size_t>(twoMinutes)].atMs - litAt, 1000);
  ASSERT_TRUE(testing::waitFor([&] { return poll() && unit.find(message(0x80, 0x08, 0x58), beforePlay) >= 0; }, 30000))
      << "the seconds did not count down to 2:58";

  // A report of the wrong length, then 1,000 reports in one second.
  ASSERT_TRUE(unit.send(Report{1, 2, 3}));
  const std::size_t beforeBurst = unit.received().size();
  QElapsedTimer burst;
  burst.start();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(unit.send(deckOne({}, i % 64)));
    if (i % 50 == 49) {
      while (burst.elapsed() < (i + 1)) QThread::usleep(200);
      unit.poll();
    }
  }
  ASSERT_TRUE(testing::waitFor([&] { poll(); return burst.elapsed() > 2000; }, 5000));
  // The hundredths of deck 1 change every frame while it plays: their gaps are the frames'.
  const auto frames = [&](std::size_t from, std::size_t to, qint64& worst) {
    qint64 last = -1;
    int count = 0;
    worst = 0;
    for (std::size_t i = from; i < to; ++i) {
      const auto& r = unit.received()[i];
      if (r.bytes[1] != 0x80 || r.bytes[2] != 0x09) continue;
      ++count;
      if (last >= 0) worst = std::max(worst, r.atMs - last);
      last = r.atMs;
    }
    return count;
  };
  qint64 worst = 0, worstBefore = 0;
  const int hundredths = frames(beforeBurst, unit.received().size(), worst);
  const int before = frames(beforePlay, beforeBurst, worstBefore);
  std::printf("KRP3 burst of 1,000 reports: %d frames in 2 s, the longest gap %lld ms (before it: %d frames, "
              "the longest gap %lld ms)\n",
              hundredths, static_cast<long long>(worst), before, static_cast<long long>(worstBefore));
  EXPECT_GT(hundredths, 20) << "the program stopped drawing its frames";
  EXPECT_EQ(run.program.state(), QProcess::Running);

  // The exit closes the unit: every LED dark, then the two closing commands.
  ASSERT_TRUE(run.quitInOrder()) << run.program.readAll().toStdString();
  unit.poll();
  const auto& all = unit.received();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2].bytes, message(0x99, 1, 0));
  EXPECT_EQ(all[all.size() - 1].bytes, message(0x99, 2, 0));
  EXPECT_GE(unit.find(message(0x70, 0x0A, 0x0B), beforeBurst), 0) << "the play LED went dark";
}

}  // namespace
}  // namespace turnova
