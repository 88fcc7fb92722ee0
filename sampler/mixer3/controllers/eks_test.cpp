// The EKS units over a fake hidraw tree whose nodes are socket pairs: the unit reader's
// decoding and events, and the driver's deck operations, read without ever waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "controllers/controller_helpers.h"
#include "controllers/controllers.h"
#include "controllers/eks.h"
#include "controllers/hid_controller_test_support.h"
#include "controls/custom_list_box.h"
#include "decks/deck_state.h"
#include "library/playlist_window.h"
#include "shell/settings.h"

namespace turnova {
namespace {

using Report = std::vector<std::uint8_t>;
using testing::hidDescriptor;

// Reports as the units send them, without the id byte (they number none).
Report xp10(int a, int b, int slider, std::set<int> buttons = {}) {
  Report r(9, 0);
  r[0] = static_cast<std::uint8_t>(a), r[1] = static_cast<std::uint8_t>(a >> 8);
  r[2] = static_cast<std::uint8_t>(b), r[3] = static_cast<std::uint8_t>(b >> 8);
  r[4] = static_cast<std::uint8_t>(slider), r[5] = static_cast<std::uint8_t>(slider >> 8);
  for (int n : buttons) r[static_cast<std::size_t>(6 + n / 8)] |= static_cast<std::uint8_t>(1 << (n % 8));
  return r;
}
Report xp5(int a, int slider, std::set<int> buttons = {}) {
  static constexpr int kPlace[24][2] = {{12, 0}, {12, 1}, {12, 2}, {12, 3}, {12, 4}, {12, 5}, {13, 4}, {13, 2},
                                        {13, 1}, {12, 6}, {13, 6}, {13, 3}, {13, 5}, {13, 0}, {13, 7}, {14, 4},
                                        {14, 7}, {14, 5}, {14, 2}, {14, 6}, {14, 3}, {14, 1}, {14, 0}, {0, 0}};
  Report r(14, 0);
  r[1] = static_cast<std::uint8_t>(a), r[2] = static_cast<std::uint8_t>(a >> 8);
  r[9] = static_cast<std::uint8_t>(slider), r[10] = static_cast<std::uint8_t>(slider >> 8);
  for (int n : buttons) r[static_cast<std::size_t>(kPlace[n][0] - 1)] |= static_cast<std::uint8_t>(1 << kPlace[n][1]);
  return r;
}

class Eks : public testing::HidControllerTest {
 protected:
  void SetUp() override {
    HidControllerTest::SetUp();
    frmHID::unload();
    resetJogState();
    ::turnova::testing::actionCalls().clear();
  }
  void TearDown() override {
    frmHID::unload();
    HidControllerTest::TearDown();
  }
  int addXp10() { return hid.addDevice(HIDHandler::kVendorId, HIDHandler::kXp10Product, "XP10", hidDescriptor(9, 0)); }
  int addXp5() { return hid.addDevice(HIDHandler::kVendorId, HIDHandler::kXp5Product, "XP5", hidDescriptor(14, 0)); }
  // The unit sends a report and a poll of the handler takes it.
  void poll(HIDHandler& unit, int device, const Report& r) {
    ASSERT_TRUE(hid.deviceSends(device, r));
    unit.Update();
  }
  // A frame of the driver after the units sent these reports.
  void frame(std::initializer_list<std::pair<int, Report>> reports = {}) {
    for (const auto& [device, r] : reports) ASSERT_TRUE(hid.deviceSends(device, r));
    frmHID::XP10_Update();
  }
};

TEST_F(Eks, TheWheelCountersBecomeMovementsByModel) {
  addXp10();
  addXp5();
  HIDHandler ten, five, none;
  ten.Connect(1, 0);
  five.Connect(1, 1);
  none.Connect(1, 2);
  ASSERT_TRUE(ten.Connected);
  ASSERT_TRUE(five.Connected && five.EKSisXP5);
  EXPECT_FALSE(ten.EKSisXP5);
  EXPECT_FALSE(none.Connected) << "only two units are present";

  struct Case {
    bool isXp5;
    int fromA, fromB, toA, toB, movement;
  };
  const Case cases[] = {
      {false, 1000, 1000, 1000, 1003, 3},   // counter B up 3
      {false, 1000, 1000, 1002, 1000, -4},  // counter A up 2
      {true, 65530, 0, 10, 0, 0},           // wraps: -6 to 10 is 16 / 96
      {true, 1000, 0, 1048, 0, 0},          // 0.5 rounds to even
      {true, 1000, 0, 1144, 0, 2},          // 1.5 rounds to even
  };
  for (const Case& c : cases) {
    HIDHandler& unit = c.isXp5 ? five : ten;
    const int device = c.isXp5 ? 1 : 0;
    poll(unit, device, c.isXp5 ? xp5(c.fromA, 0) : xp10(c.fromA, c.fromB, 0));
    unit.wheelMoved();
    poll(unit, device, c.isXp5 ? xp5(c.toA, 0) : xp10(c.toA, c.toB, 0));
    EXPECT_EQ(unit.wheelMovement(), c.movement) << c.fromA << " -> " << c.toA;
    EXPECT_EQ(unit.wheelMoved(), c.movement != 0);
  }

  // The position wraps past 65535: counter B steps up (at most 4095 a poll, and 65535 to 0
  // counts nothing) until the position is 65530; 10 more make it -65530.
  int b = 1000;
  const auto turn = [&](int counts) {
    while (counts > 0) {
      const int step = std::min({counts, 4095, 65535 - b});
      b = step == 0 ? 0 : b + step;
      counts -= step;
      poll(ten, 0, xp10(1002, b, 0));
    }
  };
  turn(65530 - ten.wheelPosition());
  EXPECT_EQ(ten.wheelPosition(), 65530);
  turn(10);
  EXPECT_EQ(ten.wheelPosition(), -65530);
}

TEST_F(Eks, TheSliderSettlesAndButtonsAreTakenAtEachPoll) {
  addXp10();
  HIDHandler unit;
  unit.Connect(1, 0);
  ASSERT_TRUE(unit.Connected);
  EXPECT_EQ(unit.sliderValue(), -1);
  poll(unit, 0, xp10(0, 0, 1000));
  EXPECT_EQ(unit.sliderValue(), 1000) << "the first report sets it";
  unit.sliderMoved();
  poll(unit, 0, xp10(0, 0, 1040));
  EXPECT_EQ(unit.sliderValue(), 1001);  // 1000.8
  unit.Update();                        // no new report: it goes on settling
  EXPECT_EQ(unit.sliderValue(), 1002);  // 1001.58
  EXPECT_FALSE(unit.sliderMoved());
  poll(unit, 0, xp10(0, 0, 1340));
  EXPECT_EQ(unit.sliderValue(), 1340) << "a jump of 300 is taken at once";
  EXPECT_TRUE(unit.sliderMoved());

  // Pressed and released between two polls: nothing. Held: one press.
  ASSERT_TRUE(hid.deviceSends(0, xp10(0, 0, 1340, {5})));
  poll(unit, 0, xp10(0, 0, 1340));
  EXPECT_FALSE(unit.buttonDown());
  poll(unit, 0, xp10(0, 0, 1340, {5}));
  poll(unit, 0, xp10(0, 0, 1340, {5}));
  EXPECT_TRUE(unit.buttonDown());
  EXPECT_TRUE(unit.buttonDownEvent(5));
  EXPECT_FALSE(unit.buttonDownEvent(5));
  EXPECT_TRUE(unit.isButtonDown(5));

  // A report shorter than the layout reaches only its own bytes: the buttons stay held.
  poll(unit, 0, Report{0x10, 0x00});
  EXPECT_TRUE(unit.isButtonDown(5));
  EXPECT_FALSE(unit.buttonUp());
  EXPECT_TRUE(unit.Connected);

  // A read error disconnects.
  hid.unplug(0);
  unit.Update();
  EXPECT_FALSE(unit.Connected);
}

TEST_F(Eks, TwoUnitsDriveTheirDecksAndTheAbcdButtonsChoose) {
  addXp10();
  addXp5();
  frmHID::XP10_Connect();
  ASSERT_TRUE(frmHID::XP10_Connected());
  EXPECT_TRUE(controllerConnected(QStringLiteral("frmHID")));
  frame({{0, xp10(0, 0, 30000)}, {1, xp5(0, 30000)}});
  deck.take();

  // Play on both units: decks 1 and 2.
  frame({{0, xp10(0, 0, 30000, {22})}, {1, xp5(0, 30000, {22})}});
  EXPECT_EQ(deck.take(), (QStringList{QStringLiteral("SetPause(0,-1)"), QStringLiteral("SetPause(1,-1)")}));
  frame({{0, xp10(0, 0, 30000)}, {1, xp5(0, 30000)}});

  // "Select Deck": button 4 moves unit 0 to deck 3 from the next poll on.
  settings.eksAbcdAction = 0;
  frame({{0, xp10(0, 0, 30000, {4, 22})}});
  EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetPause(0,-1)")});
  frame({{0, xp10(0, 0, 30000)}});
  frame({{0, xp10(0, 0, 30000, {22})}});
  EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetPause(2,-1)")});

  // "Cue Points": buttons 2 and 5 in one poll press hot cue 4 only.
  settings.eksAbcdAction = 1;
  frame({{1, xp5(0, 30000, {2, 5})}});
  EXPECT_EQ(presses(), QStringList{QStringLiteral("down 127 4 1")});

  frmHID::XP10_Disconnect();
  EXPECT_FALSE(frmHID::XP10_Connected());
  EXPECT_FALSE(controllerConnected(QStringLiteral("frmHID")));
}

TEST_F(Eks, SeeksByBarsBrowsesByFractionsAndIgnoresTheFirstSlider) {
  addXp10();
  settings.relativePitchSlider = false;
  frmHID::XP10_Connect();
  players[0].lengthMs = 180000;
  scriptTrack(0, 180);
  players[0].pitchRange = 8;
  // The first slider event after the connect only says where the slider is.
  frame({{0, xp10(0, 0, 20000)}});
  EXPECT_TRUE(deck.take().isEmpty());
  // A jump of 300 and more moves the pitch, the fader spanning +-range.
  frame({{0, xp10(0, 0, 0)}});
  EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetPitch(0,3,8)")});
  // Relative: a slider moved from 0 to 20000 lowers the pitch by 20000 / 65535 x 2 x range.
  players[0].pitchSliderRelative = true;
  players[0].pitch = 8;
  frame({{0, xp10(0, 0, 20000)}});
  EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetPitch(0,3,%1)").arg(8 - 20000.0 / 65535 * 16)});

  // At 128 BPM a bar is 1875 ms: back 5 bars, forward 16.
  deck.bpm = 128;
  deck.position[0] = 60000;
  frame({{0, xp10(0, 0, 20000, {12})}});
  frame({{0, xp10(0, 0, 20000, {13})}});
  EXPECT_EQ(deck.take(), (QStringList{QStringLiteral("SetSongPosition(0,50625)"), QStringLiteral("SetSongPosition(0,80625)")}));
  frame({{0, xp10(0, 0, 20000)}});

  // Browsing: a count a poll adds 1/8; the list steps when the sum passes 5, at the 41st poll.
  CustomListBox& list = frmPlaylist::LB2();
  for (int i = 0; i < 10; ++i) list.AddItem({QStringLiteral("f%1").arg(i), QString(), QString(), QString()});
  list.setSelectedItem(5);
  frmPlaylist::ActiveListBoxNb = 2;
  players[0].discMode = 2;
  int b = 0;
  for (int i = 1; i <= 40; ++i) frame({{0, xp10(0, ++b, 20000)}});
  EXPECT_EQ(list.getSelectedItem(), 5);
  EXPECT_DOUBLE_EQ(players[0].browseAccumulator, 5.0);
  frame({{0, xp10(0, ++b, 20000)}});
  EXPECT_EQ(list.getSelectedItem(), 6);
  EXPECT_DOUBLE_EQ(players[0].browseAccumulator, 0.125);
}

TEST_F(Eks, ASilentUnitBlocksNoFrameAndReleasesNothing) {
  addXp10();
  addXp10();
  frmHID::XP10_Connect();
  frame({{0, xp10(0, 0, 30000, {21})}, {1, xp10(0, 0, 30000)}});
  frame({{0, xp10(0, 0, 30000, {21})}});
  deck.take();
  // A second of frames with nothing from either unit.
  double worstMs = 0;
  for (int i = 0; i < 60; ++i) {
    const auto start = std::chrono::steady_clock::now();
    frmHID::XP10_Update();
    worstMs = std::max(worstMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    advance(1000.0 / 60);
  }
  std::printf("two idle EKS units: the longest frame's poll %.3f ms (a blocking read waits up to 200 ms a unit)\n", worstMs);
  EXPECT_LT(worstMs, 100.0) << "a poll waited for a report";
  EXPECT_TRUE(deck.take().isEmpty()) << "no release, no pitch change";
  EXPECT_TRUE(frmHID::XP10_Connected());
  // A read error disconnects that unit alone.
  hid.unplug(0);
  frmHID::XP10_Update();
  EXPECT_FALSE(frmHID::state().units[0]->Connected);
  EXPECT_TRUE(frmHID::state().units[1]->Connected);
}

}  // namespace
}  // namespace turnova
