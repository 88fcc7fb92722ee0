// The KRP-2 over a pseudo-terminal: COM1 is the slave side through the settings folder's port
// map, the engine's own serial exports between; the test writes the unit's bytes at the master
// and reads what the program sends there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <chrono>
#include <cstdio>
#include <random>

#include "controllers/controller_helpers.h"
#include "controllers/controller_test_support.h"
#include "controllers/controllers.h"
#include "controllers/krp2.h"
#include "controllers/krp2_window.h"
#include "controllers/krp3.h"
#include "controls/button.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "shell/settings.h"
#include "skin/skin_action_spy.h"

namespace turnova {
namespace {

using namespace frmVRX1;
using Bytes = std::vector<std::uint8_t>;

class Krp2 : public testing::ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    unloadWindow();
    resetJogState();
    ::turnova::testing::actionCalls().clear();
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    slavePath = QString::fromLocal8Bit(ttyname(slave));
    ::close(slave);  // the program opens it by its name
    savedDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data")).toLocal8Bit());
    QDir().mkpath(dir.path() + QStringLiteral("/data/Turnova/settings"));
    QFile map(dir.path() + QStringLiteral("/data/Turnova/settings/serialports.cfg"));
    ASSERT_TRUE(map.open(QIODevice::WriteOnly));
    map.write(("1=" + slavePath + "\n2=" + dir.path() + "/nothing\n").toLocal8Bit());
    map.close();
    randoms.seed(11);
    setRandomSource([this] { return std::uniform_real_distribution<double>(0, 1)(randoms); });
    for (int d = 0; d < 2; ++d) players[static_cast<std::size_t>(d)].lengthMs = 180000;
  }
  void TearDown() override {
    unloadWindow();
    frmKRP3::unload();
    setRandomSource(nullptr);
    ::close(master);
    qputenv("XDG_DATA_HOME", savedDataHome);
    ControllerTest::TearDown();
  }
  void connectUnit() {
    ASSERT_TRUE(connectPort());
    EXPECT_EQ(readAtMaster(6), (Bytes{0xFF, 0x0F, 0x0F, 0x90, 0x17, 0x00}));
  }
  void write(const Bytes& b) { ASSERT_EQ(::write(master, b.data(), b.size()), static_cast<ssize_t>(b.size())); }
  // The program's own descriptor of the port (the test closed its copy of the slave side).
  int programsPort() const {
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System))
      if (QFileInfo(fds.filePath(fd)).symLinkTarget() == slavePath) return fd.toInt();
    return -1;
  }
  // Writes the bytes and lets one poll take them, once the port holds them all: the pty hands
  // them over through the kernel's own worker, late on a loaded machine.
  void feed(const Bytes& b) {
    const int port = programsPort();
    ASSERT_GE(port, 0) << "the program has not opened " << slavePath.toStdString();
    int queued = 0;
    ::ioctl(port, FIONREAD, &queued);
    write(b);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int now = queued; now < queued + static_cast<int>(b.size()) && std::chrono::steady_clock::now() < giveUp;
         ::ioctl(port, FIONREAD, &now))
      ::usleep(1000);
    VRX1_DoEvents();
    drained();
  }
  // What the program sent, waiting up to half a second for at least `count` bytes.
  Bytes readAtMaster(std::size_t count = 1) {
    Bytes out;
    for (int i = 0; i < 500 && out.size() < count; ++i) {
      std::uint8_t buffer[4096];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0)
        out.insert(out.end(), buffer, buffer + n);
      else
        ::usleep(1000);
    }
    ::usleep(2000);
    std::uint8_t buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) out.insert(out.end(), buffer, buffer + n);
    return out;
  }
  // Everything sent so far, without waiting for more.
  Bytes drained() { return readAtMaster(0); }

  int master = -1, slave = -1;
  QString slavePath;
  QByteArray savedDataHome;
  std::mt19937 randoms;
};

TEST_F(Krp2, ConnectResetsTheUnitAFailedPortSaysSoAndTheListOpensNothing) {
  // An unopenable port: the text, the caption stays, nothing polls.
  settings.krp2SerialPort = 2;
  Window& w = window();
  w.btnConnect_Click();
  EXPECT_EQ(w.lblInfoVersion->text(), QStringLiteral("Connection failed: "));
  EXPECT_EQ(w.btnConnect->Caption(), QStringLiteral("Connect"));
  EXPECT_FALSE(vrx1Polling);
  EXPECT_FALSE(controllerConnected(QStringLiteral("frmVRX1")));

  // COM1 to COM20 listed by their nodes alone: the pty's slave is never opened.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, slavePath.toLocal8Bit().constData(), IN_OPEN), 0);
  w.Form_Load();
  EXPECT_EQ(w.Combo1->count(), 1);
  EXPECT_EQ(w.Combo1->itemText(0), QStringLiteral("COM1"));
  char events[512];
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "listing the ports opened one";

  w.Combo1->setEditText(QStringLiteral("COM1"));
  EXPECT_EQ(settings.krp2SerialPort, 1);
  settings.timeDisplayMode = {1, 1};
  w.btnConnect_Click();
  EXPECT_EQ(w.lblInfoVersion->text(), QStringLiteral("Connecting to COM1 ..."));
  EXPECT_EQ(w.btnConnect->Caption(), QStringLiteral("Disconnect"));
  EXPECT_TRUE(w.Button5->isEnabled());
  EXPECT_EQ(settings.timeDisplayMode, (std::array<int, 2>{0, 0}));
  EXPECT_TRUE(controllerConnected(QStringLiteral("frmVRX1")));
  EXPECT_EQ(readAtMaster(6), (Bytes{0xFF, 0x0F, 0x0F, 0x90, 0x17, 0x00}));
  EXPECT_GT(::read(watch, events, sizeof events), 0) << "the connect itself opens the port";
  ::close(watch);

  // The debug frame's resets.
  w.Button3->Click();
  w.Button4->Click();
  EXPECT_EQ(readAtMaster(6), (Bytes{0xFF, 0x00, 0x00, 0xFF, 0x01, 0x01}));

  // Disconnect closes the port: the master reads the end of the line.
  w.btnConnect_Click();
  EXPECT_EQ(w.lblInfoVersion->text(), QStringLiteral("Disconnected"));
  EXPECT_EQ(w.btnConnect->Caption(), QStringLiteral("Connect"));
  EXPECT_FALSE(w.Button5->isEnabled());
  EXPECT_FALSE(vrx1Polling);
  std::uint8_t byte;
  EXPECT_LT(::read(master, &byte, 1), 0);
  EXPECT_EQ(errno, EIO);
}

TEST_F(Krp2, InputGoesThroughTheKrp3MapAndWholeMessagesOnly) {
  connectUnit();
  State& s = state();
  // Serial button 2 of deck 1 is the KRP3's button 5, also when split across two polls.
  feed({0x90, 0x52});
  feed({0x40, 0x7F});
  EXPECT_TRUE(s.held[2][0]);
  EXPECT_TRUE(frmKRP3::state().held[5][0]);
  feed({0x90, 0x52, 0x00, 0x7F});
  EXPECT_FALSE(s.held[2][0]);
  EXPECT_FALSE(frmKRP3::state().held[5][0]);

  // Jog: three KRP3 ticks each, deck 2 forward, deck 1 back.
  feed({0x90, 0x60, 0x30, 0x7F, 0x90, 0x61, 0x20, 0x7F});
  EXPECT_GT(lastJogTicks[1], 0);
  EXPECT_LT(lastJogTicks[0], 0);

  // The two-half slider.
  struct SliderCase {
    Bytes bytes;
    int deck;
    float value;
  };
  const SliderCase sliders[] = {
      {{0xE0, 0x04, 0x3F, 0x7F}, 0, 1.0f - 1.0f / 512},
      {{0xE0, 0x03, 0x3F, 0x7F}, 0, -1.0f / 512},
      {{0xE0, 0x02, 0x00, 0x7F}, 1, 0.5f - 1.0f / 512},
  };
  for (const SliderCase& c : sliders) {
    feed(c.bytes);
    EXPECT_FLOAT_EQ(s.lastSlider[static_cast<std::size_t>(c.deck)], c.value);
    EXPECT_NEAR(players[static_cast<std::size_t>(c.deck)].controllerPitch, (c.value - 127.0 / 255.0) * 2, 1e-6);
  }

  // The shuttle ring seeks a playing deck at its speed, and lets go at the centre.
  players[0].paused = false;
  ::turnova::testing::actionCalls().clear();
  feed({0x90, 0x35, 0x40, 0x7F});
  feed({0x90, 0x30, 0x40, 0x7F});
  EXPECT_EQ(presses(), (QStringList{QStringLiteral("down 143 0|10 0"), QStringLiteral("up 143 0|1 0")}));

  // Three bytes wait for the fourth.
  feed({0x90, 0x50, 0x40});
  EXPECT_EQ(s.received.size(), 3);
  EXPECT_FALSE(s.held[0][0]);
  feed({0x7F});
  EXPECT_TRUE(s.held[0][0]);
  EXPECT_TRUE(s.received.isEmpty());

  // Bad data empties the buffer; what follows parses.
  feed({0x41, 0x90, 0x50, 0x00, 0x7F});
  EXPECT_TRUE(logTexts().contains(QStringLiteral("Bad data found from KRP-2, resetting buffer")));
  EXPECT_TRUE(s.received.isEmpty());
  EXPECT_TRUE(s.held[0][0]) << "the message behind the bad byte went with it";
  feed({0x90, 0x50, 0x00, 0x7F});
  EXPECT_FALSE(s.held[0][0]);
}

TEST_F(Krp2, BothIdentificationFormsConnect) {
  struct IdCase {
    Bytes bytes;
    QString info;
  };
  Bytes eighteen(18, 0x41);
  eighteen[0] = 0xF0;
  eighteen[17] = 0xFF;
  const IdCase cases[] = {
      {eighteen, QStringLiteral("Connected")},
      {{0xF1, 0x01, 0x20, 0x20, 'K', 'R', 'P', '-', '2', 0x7F}, QStringLiteral("Connected to KRP-2")},
  };
  for (const IdCase& c : cases) {
    vrx1Polling = false;
    QByteArray buffer(reinterpret_cast<const char*>(c.bytes.data()), static_cast<qsizetype>(c.bytes.size()));
    if (c.bytes.size() == 18) {  // the 18-byte form waits while it is shorter
      QByteArray head = buffer.left(10);
      handleData(head);
      EXPECT_EQ(head.size(), 10);
    }
    handleData(buffer);
    EXPECT_TRUE(buffer.isEmpty());
    EXPECT_TRUE(vrx1Polling);
    EXPECT_EQ(state().info, c.info);
  }
}

TEST_F(Krp2, DisplaysAndLedsSendOnlyWhatChanged) {
  connectUnit();
  struct OutputCase {
    const char* name;
    std::function<void()> act;
    Bytes sent;
  };
  const OutputCase cases[] = {
      {"62345 ms remaining: 010234", [] { VRX1_UpdateTime(0, 62345, false); },
       {0x90, 0x02, 0, 0x90, 0x03, 1, 0x90, 0x04, 0, 0x90, 0x05, 2, 0x90, 0x06, 3, 0x90, 0x07, 4, 0x90, 0x0B, 0x0D}},
      {"only the changed digit", [] { VRX1_UpdateTime(0, 62375, false); }, {0x90, 0x07, 8}},
      {"a pitch of -3.46 %", [] { VRX1_UpdatePitch(0, -3.46); }, {0x90, 0x08, 0x0A, 0x90, 0x09, 3, 0x90, 0x0A, 5, 0x90, 0x0B, 0x0E}},
      {"the same pitch again", [] { VRX1_UpdatePitch(0, -3.46); }, {}},
      {"a BPM of 128.3", [] { VRX1_UpdatePitch(0, 128.3); }, {0x90, 0x08, 0x0B, 0x90, 0x09, 2, 0x90, 0x0A, 8, 0x90, 0x0C, 0x0E}},
      {"progress at 35 %", [] { VRX1_UpdateProgress(0, 0.35); }, {0x90, 0x0F, 0x1F, 0x90, 0x0F, 0x23}},
      {"the same progress", [] { VRX1_UpdateProgress(0, 0.36); }, {}},
      {"deck 2 play LED", [] { VRX1_UpdatePlayLed(1, 1); }, {0x90, 0x0D, 0x04}},
      {"deck 1 loop LED", [] { VRX1_UpdateLoopLed(0, 1); }, {0x90, 0x0D, 0x08}},
      {"deck 2 scratch indicator", [] { VRX1_UpdateContinueLed(1, 1); }, {0x90, 0x0B, 0x15}},
      {"deck 1 remaining", [] { VRX1_UpdateElapsedRemainingLed(0, 1); }, {0x90, 0x0B, 0x07, 0x90, 0x0C, 0x06}},
      {"LoadSong resends the whole time", [] { refreshVrx1TimeDisplay(0); },
       {0x90, 0x02, 0, 0x90, 0x03, 0, 0x90, 0x04, 0, 0x90, 0x05, 0, 0x90, 0x06, 0, 0x90, 0x07, 0, 0x90, 0x0B, 0x0D}},
  };
  for (const OutputCase& c : cases) {
    c.act();
    EXPECT_EQ(readAtMaster(c.sent.size()), c.sent) << c.name;
  }
}

TEST_F(Krp2, WhatDidNotGoOutIsSentAgain) {
  // Forced connected without a port: nothing goes out, so nothing counts as shown.
  forceConnected();
  EXPECT_EQ(state().info, QStringLiteral("Connection forced."));
  VRX1_UpdatePlayLed(0, 1);
  VRX1_UpdateTime(0, 62345, false);
  EXPECT_TRUE(state().playState[0].isEmpty());
  EXPECT_EQ(state().timeText[0], QStringLiteral("******"));
  connectUnit();
  VRX1_UpdatePlayLed(0, 1);
  EXPECT_EQ(readAtMaster(3), (Bytes{0x90, 0x0D, 0x00}));
  VRX1_UpdateTime(0, 62345, false);
  EXPECT_EQ(readAtMaster(21).size(), 21u) << "all six digits and the seconds mark";
}

TEST_F(Krp2, TheTwoDigitNumberShowsTheDeckOrTheLoop) {
  connectUnit();
  VRX1_DoEvents();
  const Bytes first = readAtMaster(200);
  const auto contains = [](const Bytes& all, Bytes part) {
    return std::search(all.begin(), all.end(), part.begin(), part.end()) != all.end();
  };
  EXPECT_TRUE(contains(first, {0x90, 0x00, 0, 0x90, 0x01, 1}));
  EXPECT_TRUE(contains(first, {0x90, 0x10, 0, 0x90, 0x11, 2}));
  players[0].loopBeats = 4;
  StartLoop(0, false);
  ASSERT_TRUE(IsLoopActive(0));
  advance(100);
  VRX1_DoEvents();
  const Bytes looping = readAtMaster(3);
  EXPECT_TRUE(contains(looping, {0x90, 0x01, 4}));
  EXPECT_FALSE(contains(looping, {0x90, 0x00, 0})) << "the first digit did not change";
  EXPECT_TRUE(contains(looping, {0x90, 0x0D, 0x08})) << "the loop LED";
}

TEST_F(Krp2, AnIdleUnitGetsAFullTimeRefreshEveryTenToFifteenSeconds) {
  connectUnit();
  // A paused deck at a fixed place: after the first poll only refreshes resend its minutes.
  deck.position[0] = 30000;
  std::vector<double> refreshes;
  for (int i = 0; i < 600; ++i) {  // a minute of polls, four frames of 25 ms apart
    VRX1_DoEvents();
    const Bytes sent = drained();
    for (std::size_t k = 0; k + 2 < sent.size(); k += 3)
      if (sent[k] == 0x90 && sent[k + 1] == 0x02) refreshes.push_back(exactTimeMs());
    advance(100);
  }
  ASSERT_GE(refreshes.size(), 5u);
  for (std::size_t i = 1; i < refreshes.size(); ++i) {
    EXPECT_GT(refreshes[i] - refreshes[i - 1], 10000);
    EXPECT_LE(refreshes[i] - refreshes[i - 1], 15100);
  }
}

// The parser's rate on a synthetic stream of whole messages that act on nothing (buttons 13 to
// 15, a slider half that does not exist), beside the 5,760 bytes a second of the 57600-baud
// line. Printed for the figures; the pass condition is that every message was taken.
TEST_F(Krp2, ParserThroughputOnASyntheticStream) {
  QByteArray stream;
  for (int i = 0; i < 100000; ++i) stream.append(i % 2 ? "\x90\x4D\x40\x7F" : "\xE0\x05\x10\x7F", 4);
  const auto bytes = static_cast<double>(stream.size());
  const auto start = std::chrono::steady_clock::now();
  for (int at = 0; at < stream.size(); at += kPollBytes) {
    QByteArray& buffer = state().received;
    buffer.append(stream.mid(at, kPollBytes));
    handleData(buffer);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(state().received.isEmpty());
  std::printf("KRP-2 parser: %.0f bytes/s, %.0f times the line's 5760 bytes/s\n", bytes / seconds,
              bytes / seconds / 5760);
}

}  // namespace
}  // namespace turnova
