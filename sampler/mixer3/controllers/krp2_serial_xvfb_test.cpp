// The program as a new user with a KRP-2 meets it: turnova on an Xvfb server of the test's own
// with its default skin, its output on a private JACK server, a three-minute MP3 on deck 1
// from the command line, a dj.ini with the KRP-2 switched on, and the settings folder's port
// map pointing COM1 at a pseudo-terminal whose master side the test holds as the unit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "bindings/program_on_jack_test_support.h"

namespace turnova {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The unit: the master side of a pty, read on a thread of its own so the program's writes never
// wait for room. The slave is closed here: the program opens it by its name.
class PtyUnit {
 public:
  PtyUnit() {
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) return;
    path_ = ::ttyname(slave);
    ::close(slave);
    clock_.start();
    reader_ = std::thread([this] { read(); });
  }
  ~PtyUnit() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) ::close(master_);
  }
  const std::string& path() const { return path_; }
  bool write(const Bytes& b) { return ::write(master_, b.data(), b.size()) == static_cast<ssize_t>(b.size()); }
  struct Message {
    std::uint8_t a, b, c;
    qint64 atMs;
  };
  std::vector<Message> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // Index of the first message from `from` on with these bytes; -1 none.
  long find(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::size_t from = 0) {
    const auto all = messages();
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].a == a && all[i].b == b && all[i].c == c) return static_cast<long>(i);
    return -1;
  }
  std::size_t count() { return messages().size(); }
  // The program had the port open and closed it: the master reads the end of the line.
  bool closedAfterUse() const { return opened_ && ended_; }

 private:
  void read() {
    Bytes partial;
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      ::poll(&p, 1, 5);
      std::uint8_t buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) {
        opened_ = true;
        ended_ = false;
        partial.insert(partial.end(), buffer, buffer + n);
        std::lock_guard lock(mutex_);
        std::size_t k = 0;
        for (; k + 3 <= partial.size(); k += 3) messages_.push_back({partial[k], partial[k + 1], partial[k + 2], clock_.elapsed()});
        partial.erase(partial.begin(), partial.begin() + static_cast<long>(k));
      } else if (n < 0 && errno == EIO) {
        if (opened_) ended_ = true;  // no side holds the slave
        ::usleep(2000);
      }
    }
  }

  int master_ = -1;
  std::string path_;
  std::thread reader_;
  std::atomic<bool> stop_{false}, opened_{false}, ended_{false};
  std::mutex mutex_;
  std::vector<Message> messages_;
  QElapsedTimer clock_;
};

// A DJ Console Mk2 made through /dev/uinput: 15 axes of 0..65535 and 30 keys, so its key 8
// is the console's button 7 (deck 1's play). Null where uinput cannot be written or the
// system makes no event node for the device.
class UinputConsole {
 public:
  UinputConsole() {
    if (::access("/dev/uinput", W_OK) != 0) return;
    libevdev* d = libevdev_new();
    libevdev_set_name(d, "Hercules DJ Console Mk2");
    static constexpr unsigned kAxes[] = {ABS_X,      ABS_Y,      ABS_Z,   ABS_RX,  ABS_RY,    ABS_RZ,    ABS_THROTTLE, ABS_RUDDER,
                                         ABS_WHEEL, ABS_GAS,   ABS_BRAKE, ABS_HAT0X, ABS_HAT0Y, ABS_HAT1X, ABS_HAT1Y};
    for (unsigned axis : kAxes) {
      const input_absinfo info{32768, 0, 65535, 0, 0, 0};
      libevdev_enable_event_code(d, EV_ABS, axis, &info);
    }
    for (unsigned k = 0; k < 30; ++k) libevdev_enable_event_code(d, EV_KEY, BTN_TRIGGER_HAPPY1 + k, nullptr);
    if (libevdev_uinput_create_from_device(d, LIBEVDEV_UINPUT_OPEN_MANAGED, &device_) != 0) device_ = nullptr;
    libevdev_free(d);
    const char* node = device_ ? libevdev_uinput_get_devnode(device_) : nullptr;
    for (int i = 0; i < 100 && node && ::access(node, R_OK) != 0; ++i) ::usleep(20000);
    if (!node || ::access(node, R_OK) != 0) {
      if (device_) libevdev_uinput_destroy(device_);
      device_ = nullptr;
    }
  }
  ~UinputConsole() {
    if (device_) libevdev_uinput_destroy(device_);
  }
  bool ready() const { return device_ != nullptr; }
  void key(unsigned n, bool down) {
    libevdev_uinput_write_event(device_, EV_KEY, BTN_TRIGGER_HAPPY1 + n, down ? 1 : 0);
    libevdev_uinput_write_event(device_, EV_SYN, SYN_REPORT, 0);
  }

 private:
  libevdev_uinput* device_ = nullptr;
};

TEST(Krp2InTheProgram, TheSerialUnitPlaysDeckOneCountsDownSurvivesNoiseAndIsClosedAtTheExit) {
  TNV_REQUIRE_TOOLS("Xvfb", "xwininfo", "jackd", "sox")
  testing::ProgramOnJack run;
  ASSERT_TRUE(run.home.valid());
  ASSERT_TRUE(run.server.running()) << "jackd -d dummy did not start";
  const QString track = run.threeMinuteMp3();
  ASSERT_FALSE(track.isEmpty()) << "sox cannot write MP3";
  PtyUnit unit;
  ASSERT_FALSE(unit.path().empty());
  const QString settingsFolder = run.home.root() + QStringLiteral("/data/Turnova/settings");
  ASSERT_TRUE(QDir().mkpath(settingsFolder));
  QFile map(settingsFolder + QStringLiteral("/serialports.cfg"));
  ASSERT_TRUE(map.open(QIODevice::WriteOnly));
  map.write(QByteArray("1=") + QByteArray::fromStdString(unit.path()) + "\n");
  map.close();
  UinputConsole console;
  if (!console.ready()) std::printf("No uinput device can be made here: the DJ Console part is skipped\n");
  const bool withConsole = console.ready();
  ASSERT_TRUE(run.writeSettings(287, [withConsole](Settings& s) {
    s.useKrp2 = true;
    s.krp2SerialPort = 1;
    s.useDjConsole = withConsole;
    s.djConsoleBinding = {0, 1, 2};
  }));
  const QString failed = run.start({track});
  if (failed == u"Xvfb did not start" && !testing::underCi()) GTEST_SKIP() << "Xvfb did not start";
  ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();

  // The start-up resets the unit.
  ASSERT_TRUE(testing::waitFor([&] { return unit.find(0x90, 0x17, 0x00) >= 0; }, 30000))
      << "no start-up messages\n" << run.home.logText().toStdString();
  const auto all = unit.messages();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ((Bytes{all[0].a, all[0].b, all[0].c}), (Bytes{0xFF, 0x0F, 0x0F}));

  // The track is on deck 1 once its remaining time shows three minutes.
  ASSERT_TRUE(testing::waitFor([&] { return unit.find(0x90, 0x03, 0x03) >= 0; }, 60000))
      << "deck 1 never showed the track\n" << run.home.logText().toStdString();

  // The play button of deck 1 (serial button 0), pressed and released.
  const std::size_t beforePlay = unit.count();
  ASSERT_TRUE(unit.write({0x90, 0x50, 0x40, 0x7F}));
  ASSERT_TRUE(unit.write({0x90, 0x50, 0x00, 0x7F}));
  ASSERT_TRUE(testing::waitFor([&] { return unit.find(0x90, 0x0D, 0x00, beforePlay) >= 0; }, 30000))
      << "the play LED was not lit\n" << run.home.logText().toStdString();
  // The minutes go to 2 and the seconds count down to 2:58.
  ASSERT_TRUE(testing::waitFor([&] { return unit.find(0x90, 0x03, 0x02, beforePlay) >= 0; }, 30000));
  const long fiftyNine = unit.find(0x90, 0x05, 0x09, beforePlay);
  ASSERT_TRUE(testing::waitFor([&] { return unit.find(0x90, 0x05, 0x08, beforePlay) >= 0; }, 30000))
      << "the seconds did not count down to 2:58";
  EXPECT_LT(fiftyNine, unit.find(0x90, 0x05, 0x08, beforePlay));

  // The hundredths of deck 1 go out at each time refresh while it plays.
  const auto polls = [&](std::size_t from, std::size_t to, qint64& worst) {
    const auto m = unit.messages();
    qint64 last = -1;
    int count = 0;
    worst = 0;
    for (std::size_t i = from; i < std::min(to, m.size()); ++i) {
      if (m[i].a != 0x90 || m[i].b != 0x07) continue;
      ++count;
      if (last >= 0) worst = std::max(worst, m[i].atMs - last);
      last = m[i].atMs;
    }
    return count;
  };
  // 4,000 random bytes at once, none a 90 head (so no button is pressed): dropped as bad data.
  std::mt19937 random(5);
  Bytes noise(4000);
  for (auto& b : noise) {
    do b = static_cast<std::uint8_t>(random() & 0xFF);
    while (b == 0x90);
  }
  const std::size_t beforeNoise = unit.count();
  QElapsedTimer since;
  since.start();
  ASSERT_TRUE(unit.write(noise));
  ASSERT_TRUE(testing::waitFor([&] { return since.elapsed() > 2000; }, 5000));
  qint64 worst = 0, worstBefore = 0;
  const int after = polls(beforeNoise, unit.count(), worst);
  const int before = polls(beforePlay, beforeNoise, worstBefore);
  std::printf("KRP-2 noise of 4,000 bytes: %d polls in 2 s, the longest gap %lld ms (before it: %d polls, "
              "the longest gap %lld ms)\n",
              after, static_cast<long long>(worst), before, static_cast<long long>(worstBefore));
  // The time digits of a playing deck go out at most once a sixteenth of a beat: the noise may
  // not stretch those gaps by more than a few frames.
  EXPECT_GE(after, 3) << "the program stopped polling the unit";
  EXPECT_LE(worst, worstBefore + 100) << "the noise held the frames up";
  EXPECT_TRUE(run.home.logText().contains(QStringLiteral("Bad data found from KRP-2, resetting buffer")));
  EXPECT_EQ(run.program.state(), QProcess::Running);
  // Deck 1 plays on: its seconds keep counting.
  const std::size_t afterNoise = unit.count();
  ASSERT_TRUE(testing::waitFor([&] { return unit.find(0x90, 0x0B, 0x0D, afterNoise) >= 0; }, 5000))
      << "the seconds stopped";

  // The DJ Console through evdev: with deck 1 paused from the KRP-2, its play key starts it.
  if (console.ready()) {
    const std::size_t beforePause = unit.count();
    ASSERT_TRUE(unit.write({0x90, 0x50, 0x40, 0x7F, 0x90, 0x50, 0x00, 0x7F}));
    ASSERT_TRUE(testing::waitFor([&] { return unit.find(0x90, 0x0E, 0x00, beforePause) >= 0; }, 10000))
        << "deck 1 did not pause";
    const std::size_t beforeKey = unit.count();
    console.key(7, true);
    console.key(7, false);
    EXPECT_TRUE(testing::waitFor([&] { return unit.find(0x90, 0x0D, 0x00, beforeKey) >= 0; }, 10000))
        << "the console's play key did not start deck 1\n" << run.home.logText().toStdString();
  }

  // The exit closes the port.
  ASSERT_TRUE(run.quitInOrder()) << run.program.readAll().toStdString();
  EXPECT_TRUE(testing::waitFor([&] { return unit.closedAfterUse(); }, 5000)) << "the port stayed open";
}

}  // namespace
}  // namespace turnova
