// The CDMP700 replayed as reports through a fake hidraw tree and the engine's HID reader: the
// report signature, the button groups, the jog counter's wrap and touch, the pitch control's
// pick-up, and the readout and display reports with the forced text's hold.
#include <gtest/gtest.h>

#include <cmath>

#include "controllers/cdmp700.h"
#include "controllers/controller_helpers.h"
#include "controllers/controllers.h"
#include "controllers/hid_controller_test_support.h"
#include "decks/deck_state.h"
#include "shell/settings.h"
#include "tags/id3v2_tag.h"

namespace turnova {
namespace {

using namespace frmCDMP700;
using Report = std::vector<std::uint8_t>;
using testing::hidDescriptor;

struct Input {
  int a = 0, b = 0, c = 0;
  int jog = 0;
  int control0 = 0;  // 0..511
  bool touch = false;
};

// An input report as the unit sends it (no report ids: 32 bytes after the id).
Report mpReport(const Input& in, bool signed_ = true) {
  Report r(32, 0);
  if (signed_) {
    r[0] = 0x4D;
    r[1] = 0x50;
  }
  r[2] = static_cast<std::uint8_t>(in.a);
  r[3] = static_cast<std::uint8_t>(in.b);
  r[4] = static_cast<std::uint8_t>(in.c);
  r[6] = in.touch ? 1 : 0;
  r[7] = static_cast<std::uint8_t>(in.jog / 256);
  r[8] = static_cast<std::uint8_t>(in.jog % 256);
  r[15] = static_cast<std::uint8_t>(in.control0 / 256);
  r[16] = static_cast<std::uint8_t>(in.control0 % 256);
  return r;
}

class Cdmp700 : public testing::HidControllerTest {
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
    hid.addDevice(kDefaultVendorId, kDefaultProductId, "CDMP700", hidDescriptor(32, 32));
    Connect();
    ASSERT_TRUE(cdmpConnected);
    received();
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
  // The display report's two lines as last written.
  static std::string line(int n) {
    const auto& d = state().displaySent;
    return std::string(d.begin() + 4 + 14 * n, d.begin() + 18 + 14 * n);
  }
};

TEST_F(Cdmp700, TheStartUpReportHasEightAfterSevenAndAHostileLengthIsRefused) {
  connect();
  Disconnect();
  // A unit claiming the ids with 64-byte reports.
  tnv::testing::FakeHidraw tree;
  tree.addDevice(kDefaultVendorId, kDefaultProductId, "Big", hidDescriptor(63, 63));
  setControllerHidSystem(&tree.system());
  lastLogLine.clear();
  Connect();
  EXPECT_FALSE(cdmpConnected);
  EXPECT_TRUE(lastLogLine.contains(QStringLiteral("\"Big\""))) << lastLogLine.toStdString();

  setControllerHidSystem(&hid.system());
  tnv::testing::FakeHidraw fresh;
  fresh.addDevice(kDefaultVendorId, kDefaultProductId, "CDMP700", hidDescriptor(32, 32));
  setControllerHidSystem(&fresh.system());
  Connect();
  ASSERT_TRUE(cdmpConnected);
  const Report start = fresh.deviceReceived(0);
  ASSERT_EQ(start.size(), 33u);
  EXPECT_EQ(start[1], 0x45);
  EXPECT_EQ(start[2], 0x43);
  EXPECT_EQ(start[9], 0x07);
  EXPECT_EQ(start[10], 0x08);
  EXPECT_EQ(start[31], 0x02);
  EXPECT_EQ(start[32], 0x29);
}

TEST_F(Cdmp700, UnsignedReportsAreDroppedAndGroupButtonsReleaseTogether) {
  connect();
  send(mpReport({.c = 10}, false));
  EXPECT_TRUE(deck.take().isEmpty());
  send(mpReport({.c = 10}));  // play
  send(mpReport({.c = 9}));   // cue, play still held
  send(mpReport({.c = 0}));   // both released: only cue acts
  // Play, then the cue (StopSong: to the cue point, paused), then only the cue's release.
  EXPECT_EQ(deck.take(), (QStringList{QStringLiteral("SetPause(0,-1)"), QStringLiteral("SetSongPosition(0,0)"),
                                      QStringLiteral("SetPause(0,2)"), QStringLiteral("CueRelease(0)")}));
  EXPECT_FALSE(state().held[0]);
  EXPECT_FALSE(state().held[1]);
}

TEST_F(Cdmp700, TheJogCounterWrapsAt588AndATouchMakesNoStep) {
  connect();
  players[0].discMode = 2;  // browsing: the steps add up
  send(mpReport({.jog = 585}));
  players[0].jogStepAccum = 0;
  send(mpReport({.jog = 3}));
  EXPECT_EQ(players[0].jogStepAccum, 24);
  players[0].jogStepAccum = 0;
  send(mpReport({.jog = 585}));
  EXPECT_EQ(players[0].jogStepAccum, -24);
  players[0].jogStepAccum = 0;
  deck.take();
  send(mpReport({.jog = 585, .touch = true}));
  EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetJogMode(0,1,1,1)")});
  EXPECT_EQ(players[0].jogStepAccum, 0);
  send(mpReport({.jog = 585}));
  EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetJogMode(0,0,0,0)")});
}

TEST_F(Cdmp700, ThePitchControlCountsSmallValuesAsZeroAndPicksThePitchUp) {
  connect();
  settings.relativePitchSlider = false;
  DeckState& d = players[0];
  d.pitchRange = 8;
  send(mpReport({.control0 = 15}));  // 0.03 of 511: taken as 0, asking for +8
  EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetPitch(0,3,8)")});
  EXPECT_EQ(state().lastControl[0], 0);
  // At +4 with the slider last at +8: a request for -2 crosses the pitch and is taken...
  d.pitch = 4;
  send(mpReport({.control0 = 319}));  // (0.5 - 319/511) x 16 = -1.99
  QStringList calls = deck.take();
  ASSERT_EQ(calls.size(), 1);
  EXPECT_TRUE(calls[0].startsWith(QStringLiteral("SetPitch(0,3,-1.9"))) << calls[0].toStdString();
  // ...but from a slider below the pitch (at -2), a request for -1 is ignored.
  send(mpReport({.control0 = 287}));
  calls = deck.take();
  ASSERT_EQ(calls.size(), 1);
  EXPECT_EQ(calls[0], QStringLiteral("SetPitch(0,3,4)"));
}

TEST_F(Cdmp700, TheReadoutCarriesTheBpmAndTheDisplayHoldsAForcedText) {
  connect();
  deck.bpm = 128.4f;
  players[0].loadedMarker = kLoadedMarker;
  players[0].lengthMs = 200000;
  players[0].tag->setFrameID3v2("TIT2", "Twenty Characters!!!");
  players[0].tag->setFrameID3v2("TPE1", "Song");
  updateLeds();
  const auto& leds = state().ledsSent;
  EXPECT_EQ(leds[17] + 256 * leds[18], 1284);
  EXPECT_EQ(line(0), "Twenty Charact");
  EXPECT_EQ(line(1), "Song          ");

  players[0].pitchRange = 10;
  buttonPress(0, 10);
  buttonRelease(0, 10);
  EXPECT_EQ(line(0), "Pitch Range:  ");
  EXPECT_EQ(line(1).substr(0, QString::number(players[0].pitchRange).size() + 1),
            (QString::number(players[0].pitchRange) + QStringLiteral("%")).toStdString());
  advance(2900);
  updateLeds();
  EXPECT_EQ(line(0), "Pitch Range:  ") << "held for three seconds";
  advance(200);
  updateLeds();
  EXPECT_EQ(line(0), "Twenty Charact");
}

TEST_F(Cdmp700, WithoutATrackTheClockLedsBlinkAtOneHertz) {
  connect();
  advance(1000 - std::fmod(exactTimeMs(), 1000) + 100);  // early in a second
  updateLeds();
  const auto bit = [](int n) { return (state().ledsSent[static_cast<std::size_t>(n / 8)] >> (n % 8)) & 1; };
  EXPECT_EQ(bit(76), 1);
  EXPECT_EQ(bit(77), 1);
  EXPECT_EQ(bit(60), 0);
  EXPECT_EQ(bit(61), 0);
  advance(500);
  updateLeds();
  EXPECT_EQ(bit(76), 0);
  EXPECT_EQ(bit(77), 0);
}

TEST_F(Cdmp700, ButtonThirteenOnAShortTrackLoadsTheNextSongAndItsReleaseStillReleasesTheSeek) {
  connect();
  scriptTrack(0, 10);
  ::turnova::testing::actionCalls().clear();
  send(mpReport({.a = 5}));  // group A value 5: button 13
  EXPECT_TRUE(::turnova::testing::actionCalls().empty()) << "no seek on a 10-second track";
  send(mpReport({}));
  ASSERT_EQ(::turnova::testing::actionCalls().size(), 1u);
  EXPECT_TRUE(::turnova::testing::actionCalls()[0].released);
  EXPECT_EQ(::turnova::testing::actionCalls()[0].value, 143);
}

}  // namespace
}  // namespace turnova
