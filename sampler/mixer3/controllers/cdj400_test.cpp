// The CDJ-400 replayed as reports through a fake hidraw tree and the engine's HID reader: the
// device list and the chosen ids, the start-up report, button edges, the tempo-range cycle and
// the title in the display bytes.
#include <gtest/gtest.h>

#include <QComboBox>

#include "controllers/cdj400.h"
#include "controllers/hid_model_window.h"
#include "controllers/controllers.h"
#include "controllers/hid_controller_test_support.h"
#include "decks/deck_state.h"
#include "shell/log.h"
#include "shell/switches.h"
#include "tags/id3v2_tag.h"

namespace turnova {
namespace {

using namespace frmCDJ400;
using Report = std::vector<std::uint8_t>;
using testing::hidDescriptor;

// An input report as the unit sends it (no report ids), the given report bits set.
Report cdjReport(std::initializer_list<int> bits) {
  Report r(32, 0);
  for (int b : bits) r[static_cast<std::size_t>(b / 8 - 1)] |= static_cast<std::uint8_t>(1 << (b % 8));
  return r;
}

class Cdj400 : public testing::HidControllerTest {
 protected:
  void SetUp() override {
    HidControllerTest::SetUp();
    unload();
    ::turnova::testing::actionCalls().clear();
  }
  void TearDown() override {
    unloadWindow();
    HidControllerTest::TearDown();
  }
  void connect() {
    hid.addDevice(kDefaultVendorId, kDefaultProductId, "Pioneer CDJ-400", hidDescriptor(32, 38));
    Connect();
    ASSERT_TRUE(cdjConnected);
    received();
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
  std::string display(const Report& r) const { return std::string(r.begin() + 26, r.begin() + 36); }
};

TEST_F(Cdj400, TheDeviceListLogsAndListsIdsAndItsItemsChooseThem) {
  hid.addDevice(0x08E4, 0x0143, "Pioneer CDJ-400", hidDescriptor(32, 38));
  hid.addDevice(0x8001, 0xC52B, "Wide", hidDescriptor(8, 0));
  const QStringList items = hidDeviceItems();
  EXPECT_EQ(items, (QStringList{QStringLiteral("PID:323 VID:2276"), QStringLiteral("PID:-15061 VID:-32767")}));
  EXPECT_EQ(lastLogLine, QStringLiteral("HID 1: PID: 0xC52B VID: 0x8001"));
  // The window's list chooses.
  window().cmbMidiDevice->setCurrentText(items[0]);
  EXPECT_EQ(connection().chosenProductId(), 323);
  EXPECT_EQ(connection().chosenVendorId(), 2276);
  for (const char* text : {"Automatic", "PID:323"}) {
    window().cmbMidiDevice->setCurrentText(QLatin1String(text));
    EXPECT_EQ(connection().chosenProductId(), 0) << text;
    EXPECT_EQ(connection().chosenVendorId(), 0) << text;
  }
  // A negative item reaches the unit with its 16-bit ids.
  connection().chooseDevice(items[1]);
  tnv::testing::FakeHidraw tree;
  tree.addDevice(0x8001, 0xC52B, "Wide", hidDescriptor(32, 38));
  setControllerHidSystem(&tree.system());
  Connect();
  EXPECT_TRUE(cdjConnected);
  Disconnect();
}

TEST_F(Cdj400, TheStartUpReportHasFfAfterSevenAndIsPaddedToTheOutputLength) {
  hid.addDevice(kDefaultVendorId, kDefaultProductId, "Pioneer CDJ-400", hidDescriptor(32, 38));
  Connect();
  ASSERT_TRUE(cdjConnected);
  EXPECT_EQ(lastLogLine, QStringLiteral("inputReportDataLength: 33 - outputReportDataLength: 39"));
  const auto got = received();
  ASSERT_EQ(got.size(), 1u);
  Report expected(39, 0);
  expected[1] = 0x45;
  expected[2] = 0x43;
  for (int i = 1; i <= 0x1C; ++i) expected[static_cast<std::size_t>(2 + i)] = static_cast<std::uint8_t>(i);
  expected[10] = 0xFF;
  expected[31] = 0x02;
  expected[32] = 0x29;
  EXPECT_EQ(got[0], expected);
  Disconnect();
  const auto closing = received();
  ASSERT_GE(closing.size(), 1u);
  EXPECT_EQ(closing[0], (Report{0, 0x45, 0x43, 0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(Cdj400, ButtonsActOnTheirEdgesOnce) {
  connect();
  send(cdjReport({15}));  // play
  send(cdjReport({15, 27}));  // play still held, an unmapped button
  send(cdjReport({}));
  EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetPause(0,-1)")});
  send(cdjReport({14}));  // cue: press and release
  send(cdjReport({}));
  EXPECT_EQ(deck.take(), (QStringList{QStringLiteral("SetSongPosition(0,0)"), QStringLiteral("SetPause(0,2)"), QStringLiteral("CueRelease(0)")}))
      << "the cue goes back to the cue point and pauses (StopSong), and is let go";
  players[0].discMode = 0;
  send(cdjReport({33}));  // the jog mode acts on release only
  EXPECT_EQ(players[0].discMode, 0);
  send(cdjReport({}));
  EXPECT_EQ(players[0].discMode, 1);
}

TEST_F(Cdj400, TheTempoRangeCyclesAndAtOneHundredNoRangeLedIsLit) {
  connect();
  players[0].pitchRange = 6;
  const std::pair<float, int> steps[] = {{10, 0x20}, {16, 0x10}, {100, 0x00}, {6, 0x40}};
  for (const auto& [range, leds] : steps) {
    send(cdjReport({36}));
    send(cdjReport({}));
    EXPECT_EQ(players[0].pitchRange, range);
    updateLeds();
    const auto got = received();
    ASSERT_FALSE(got.empty()) << range;
    EXPECT_EQ(got.back()[6] & 0x70, leds) << range;
  }
}

TEST_F(Cdj400, TheDisplayShowsTheTitleOrTheIdleText) {
  connect();
  updateLeds();
  auto got = received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(display(got[0]), "    Turnov");
  updateLeds();
  EXPECT_TRUE(received().empty()) << "a quiet frame writes nothing";
  players[0].loadedMarker = kLoadedMarker;
  players[0].tag->setFrameID3v2("TIT2", "Home");
  updateLeds();
  got = received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(display(got[0]), "Home      ");
  players[0].tag->setFrameID3v2("TIT2", "A Very Long Title");
  updateLeds();
  EXPECT_EQ(display(received().at(0)), "A Very Lon");
}

TEST_F(Cdj400, TheTestButtonIsThereOnlyUnderDebug) {
  debugMode = false;
  EXPECT_EQ(window().Command1, nullptr);
  unloadWindow();
  debugMode = true;
  EXPECT_NE(window().Command1, nullptr);
  unloadWindow();
  debugMode = false;
}

}  // namespace
}  // namespace turnova
