// The DJ Console RMX replayed as reports through a fake hidraw tree and the engine's HID
// reader: the button bits of both decks, the jog counters, the pitch fader's span, the pads,
// the jog-wheel switch and the LED report written back.
#include <gtest/gtest.h>

#include "controllers/controller_helpers.h"
#include "controllers/controllers.h"
#include "controllers/dj_console_rmx.h"
#include "controllers/hid_controller_test_support.h"
#include "decks/deck_state.h"
#include "shell/settings.h"

namespace turnova {
namespace {

using namespace frmDJConsoleRMX;
using Report = std::vector<std::uint8_t>;
using testing::hidDescriptor;

// A report as the unit sends it, id 1 first: the bits set, jogs and controls as given.
Report rmxReport(std::initializer_list<int> bits, int jog1 = 0, int jog2 = 0, int pitch1 = 128) {
  Report r(26, 0);
  r[0] = 1;
  for (int b : bits) r[static_cast<std::size_t>(b / 8)] |= static_cast<std::uint8_t>(1 << (b % 8));
  r[7] = static_cast<std::uint8_t>(jog1);
  r[8] = static_cast<std::uint8_t>(jog2);
  r[9] = static_cast<std::uint8_t>(pitch1);
  return r;
}

class Rmx : public testing::HidControllerTest {
 protected:
  void SetUp() override {
    HidControllerTest::SetUp();
    unload();
    resetJogState();
    ::turnova::testing::actionCalls().clear();
  }
  void TearDown() override {
    unload();
    HidControllerTest::TearDown();
  }
  void connect() {
    hid.addDevice(kVendorId, kProductId, "DJ Console RMX", hidDescriptor(25, 5, 1));
    DJCR_Connect();
    ASSERT_TRUE(djConsoleRmxConnected);
    EXPECT_TRUE(received().empty()) << "nothing is sent at connect";
    deck.take();
  }
  // The unit sends a report; the drain takes it. The engine never queues a repeat of the
  // last report, so a repeat is not waited for.
  void send(const Report& r) {
    ASSERT_TRUE(hid.deviceSends(0, r));
    if (r == lastSent_) return;
    lastSent_ = r;
    ASSERT_TRUE(drainUntil(connection(), &handleCuedMessages, 1));
  }
  Report lastSent_;
};

TEST_F(Rmx, AReportOfTheWrongLengthIsRefused) {
  hid.addDevice(kVendorId, kProductId, "Not an RMX", hidDescriptor(11, 5, 1));
  DJCR_Connect();
  EXPECT_FALSE(djConsoleRmxConnected);
  EXPECT_TRUE(lastLogLine.contains(QStringLiteral("\"Not an RMX\""))) << lastLogLine.toStdString();
}

TEST_F(Rmx, ButtonBitsReachTheirDeckAndButton) {
  connect();
  send(rmxReport({}));
  // Bits 28..31: deck 2's buttons 7, 17, 18, 19; 48..51: its 31, 30, 29, 28.
  struct Case {
    int bit;
    int button;
  };
  for (const Case c : {Case{28, 7}, Case{29, 17}, Case{30, 18}, Case{31, 19}, Case{48, 31}, Case{49, 30},
                       Case{50, 29}, Case{51, 28}, Case{39, 16}, Case{18, 10}}) {
    send(rmxReport({c.bit}));
    const int d = c.bit < 28 ? 0 : 1;
    EXPECT_TRUE(state().held[static_cast<std::size_t>(c.button)][static_cast<std::size_t>(d)]) << c.bit;
    send(rmxReport({}));
    EXPECT_FALSE(state().held[static_cast<std::size_t>(c.button)][static_cast<std::size_t>(d)]) << c.bit;
  }
  deck.take();
  send(rmxReport({8 + 10}));  // deck 1's play
  EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetPause(0,-1)")});
}

TEST_F(Rmx, JogCountersWrapAndTheFirstReportOnlySetsTheBaseline) {
  connect();
  players[0].discMode = 2;  // browsing: ticks add up without moving anything
  send(rmxReport({}, 250));
  EXPECT_EQ(lastJogTicks[0], 0);
  struct Step {
    int from, to;
    double ticks;
  };
  for (const Step s : {Step{250, 3, 1}, Step{3, 250, -1}, Step{100, 90, -10}}) {
    send(rmxReport({}, s.from));
    lastJogTicks[0] = 0;
    send(rmxReport({}, s.to));
    EXPECT_EQ(lastJogTicks[0], 6 * s.ticks) << s.from << " -> " << s.to;
  }
}

TEST_F(Rmx, TheAbsolutePitchFaderSpansThePitchRange) {
  connect();
  settings.relativePitchSlider = false;
  players[0].pitchRange = 10;
  send(rmxReport({}, 0, 0, 100));  // the first report applies the fader once
  deck.take();
  for (const auto& [byte, percent] : {std::pair{128, 0.0}, std::pair{0, 10.0392}, std::pair{255, -9.9608}}) {
    send(rmxReport({}, 0, 0, byte));
    const QStringList calls = deck.take();
    ASSERT_EQ(calls.size(), 1) << byte;
    const double pitch = calls[0].section(QLatin1Char(','), 2).chopped(1).toDouble();
    EXPECT_NEAR(pitch, percent, 1e-3) << byte;
  }
  // During a jog mode the fader only stores the pitch that applies when the mode ends.
  players[0].jogMode = 5;
  send(rmxReport({}, 0, 0, 128));
  EXPECT_TRUE(deck.take().isEmpty());
  EXPECT_FLOAT_EQ(players[0].savedPitch, 0.0f);
}

TEST_F(Rmx, PadsStoreAndGoToHotCuesAndAnUnsetOneIsIgnored) {
  connect();
  send(rmxReport({}));
  noteDown(0, 11);  // pad mode: loops
  noteUp(0, 11);
  EXPECT_EQ(state().padMode[0], 1);
  deck.position[0] = 42000;
  send(rmxReport({8 + 11}));
  send(rmxReport({8 + 11, 8 + 2}));  // pad 2 with button 11 held
  EXPECT_EQ(players[0].hotCues[2], 42000);
  EXPECT_EQ(state().padMode[0], 0);
  send(rmxReport({}));
  deck.take();
  send(rmxReport({8 + 3}));  // hot cue 3 was never set
  EXPECT_TRUE(deck.take().isEmpty());
  send(rmxReport({}));
  send(rmxReport({8 + 2}));
  EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetSongPosition(0,42000)")});
}

TEST_F(Rmx, ButtonThirtyOneSwitchesEveryDecksJogWheel) {
  connect();
  players[0].discMode = 0;
  players[1].discMode = 1;
  players[2].discMode = 2;
  players[3].discMode = 3;
  noteDown(1, 31);
  EXPECT_EQ(players[0].discMode, 1);
  EXPECT_EQ(players[1].discMode, 0);
  EXPECT_EQ(players[2].discMode, 0);
  EXPECT_EQ(players[3].discMode, 0);
}

TEST_F(Rmx, TheLedReportCarriesBothDecksAndAQuietFrameWritesNothing) {
  connect();
  settings.controllerNoSyncFlash = false;
  players[0].pitch = 0.04f;  // rounds to 0: deck 1's pitch-zero LED, bit 7 of byte 1
  players[1].pitch = 1.0f;
  players[1].cueLevel = 0.5f;
  state().padMode[1] = 1;
  updateLeds();
  const auto first = received();
  ASSERT_EQ(first.size(), 1u);
  // Deck 1: pads in hot-cue mode (bit 2), pitch zero (bit 7). Deck 2: headphones (bit 3).
  EXPECT_EQ(first[0], (Report{1, 0x84, 0x08, 0, 0, 0}));
  updateLeds();
  EXPECT_TRUE(received().empty());
  players[1].pitch = 0.0f;
  players[0].pitch = 2.0f;
  updateLeds();
  EXPECT_EQ(received(), (std::vector<Report>{{1, 0x04, 0x48, 0, 0, 0}}));
}

// The drain's busy limit on a scripted queue: five busy answers in one wake-up end it, and the
// next wake-up takes the rest; a decoder that disconnects ends it at once.
TEST(HidDrain, FiveBusyAnswersEndTheDrainAndTheNextWakeUpTakesTheRest) {
  std::vector<int> answers = {1, -1, -1, 1, -1, -1, -1, 1, 1, 0};
  std::size_t next = 0;
  const auto take = [&] { return next < answers.size() ? answers[next++] : 0; };
  int decoded = 0;
  const auto decode = [&] { return ++decoded > 0; };
  EXPECT_EQ(drainQueue(take, decode), 2);
  EXPECT_EQ(next, 7u) << "the fifth busy answer is the last one read";
  EXPECT_EQ(drainQueue(take, decode), 2);
  EXPECT_EQ(next, answers.size());
  answers = {1, 1, 1};
  next = 0;
  EXPECT_EQ(drainQueue(take, [] { return false; }), 1);
  EXPECT_EQ(next, 1u);
}

}  // namespace
}  // namespace turnova
