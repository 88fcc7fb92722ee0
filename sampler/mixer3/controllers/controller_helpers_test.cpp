// The shared controller helpers on the simulated clock, with recorded deck operations.
#include <gtest/gtest.h>

#include <QComboBox>

#include "bindings/action_map.h"
#include "bindings/mapped_devices.h"
#include "bindings/midi_bindings.h"
#include "controllers/bcd2000.h"
#include "controllers/controller_helpers.h"
#include "controllers/controller_test_support.h"
#include "controllers/controllers.h"
#include "decks/deck_modes.h"
#include "effects/deck_effects.h"
#include "library/playlist_window.h"
#include "shell/main_loop.h"
#include "skin/skin.h"
#include "skin/skin_action_spy.h"
#include "skin/skin_test_support.h"

namespace turnova {
namespace {

// The jog trackers live as long as the process, so without this reset a burst from one test could
// carry over into the next.
class ControllerHelpers : public testing::ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    resetJogState();
  }
};

TEST_F(ControllerHelpers, ABendStartsOnlyOnceTheBurstPassesTwentyTicks) {
  deck.stopped[0] = 0;
  for (int i = 0; i < 6; ++i) {
    jogMove(0, 3, false, -1, 1.0);
    advance(10);
  }
  EXPECT_TRUE(deck.take().isEmpty()) << "18 ticks start nothing";
  const double now = exactTimeMs();
  // The seventh move brings the burst to 21 ticks within its 400 ms window, the first count above
  // 20.
  jogMove(0, 3, false, -1, 1.0);
  const QStringList calls = deck.take();
  ASSERT_EQ(calls.size(), 1);
  EXPECT_TRUE(calls[0].startsWith(QStringLiteral("SetJogMode(0,3,"))) << calls[0].toStdString();
  // The call must end with the clock reading 100 ms after the move, which is why the time is read
  // just before it.
  EXPECT_TRUE(calls[0].endsWith(QStringLiteral(",%1)").arg(static_cast<int>(now + 100)))) << calls[0].toStdString();
  // A new window after 400 ms: the running bend goes on with every tick.
  advance(500);
  // This burst holds only 3 ticks, so it is the mode already running, not the threshold, that lets
  // the call through.
  jogMove(0, 3, false, -1, 1.0);
  EXPECT_EQ(deck.take().size(), 1);
}

TEST_F(ControllerHelpers, AStoppedDeckInCueModeTwoAuditionsAndMovesByTheTicks) {
  settings.cueMode = kCueModeZorbA;
  settings.jogSensitivity = 1.5;
  players[0].startedSinceStop = true;
  deck.position[0] = 5000;
  // 41 ticks are just enough to set the play state as well. The position moves by 41 x 1.5 = 61.5
  // ms; the bend factor of 3 has no part on a stopped deck.
  jogMove(0, 41, false, -1, 3.0);
  EXPECT_EQ(engine.callsTo({QStringLiteral("dsp_asio_setPlayerParameter")}),
            QStringList{QStringLiteral("dsp_asio_setPlayerParameter(0, 0, 2, 0, 0)")});
  EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetSongPosition(0,5061.5)")});
  // In the program's own cue mode the same ticks scratch from standstill instead.
  settings.cueMode = kCueModeTurnova;
  // Waiting past the 400 ms window makes the next 41 ticks a burst of their own.
  advance(500);
  jogMove(0, 41, false, -1, 3.0);
  EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetJogMode(0,9,1,1)")});
}

TEST_F(ControllerHelpers, BrowsingStepsTheActiveListEverySeventyTicks) {
  CustomListBox& list = frmPlaylist::LB2();
  for (int i = 0; i < 10; ++i) list.AddItem({QStringLiteral("f%1").arg(i), QString(), QString(), QString()});
  list.setSelectedItem(5);
  frmPlaylist::ActiveListBoxNb = 2;
  players[0].discMode = 2;
  // 69 and the 5 ticks of the move make 74: one step down takes 70 and leaves 4.
  players[0].jogStepAccum = 69;
  jogMove(0, 5, false, -1, 1.0);
  EXPECT_EQ(players[0].jogStepAccum, 4);
  EXPECT_EQ(list.getSelectedItem(), 6);
  players[0].jogStepAccum = -136;
  jogMove(0, -5, false, -1, 1.0);  // -141: two rows up
  EXPECT_EQ(list.getSelectedItem(), 4);
  EXPECT_EQ(players[0].jogStepAccum, -1);
  frmPlaylist::ActiveListBoxNb = 0;
  // 75 is enough for a step even with a move of 0 ticks, so only the missing list can hold the
  // selection still.
  players[0].jogStepAccum = 75;
  jogMove(0, 0, false, -1, 1.0);  // no active list: nothing moves
  EXPECT_EQ(list.getSelectedItem(), 4);
}

TEST_F(ControllerHelpers, SeekingByBeatsStopsABeatBeforeTheEndAndNeverBeforeMinusOneSecond) {
  players[0].discMode = 3;
  players[0].lengthMs = 10000;
  deck.bpm = 120;  // a beat of 500 ms
  deck.position[0] = 9400;
  // One step from 9400 to 9900, still below the length of 10000, with 1 tick left over.
  jogMove(0, 71, false, -1, 1.0);
  // The leftover tick makes 71 again, but another beat would land at 10400, past the end, so no
  // second call is recorded.
  jogMove(0, 70, false, -1, 1.0);
  EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetSongPosition(0,9900)")});
  deck.position[0] = -400;
  // With the 1 tick left from before, the sum is -140. One step back goes from -400 to -900 and
  // leaves -70, which is not below the threshold, so there is no second step.
  jogMove(0, -141, false, -1, 1.0);
  EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetSongPosition(0,-900)")});
}

TEST_F(ControllerHelpers, ThePlayLedBlinksFasterAsTheEndNears) {
  scriptTrack(0, 600);
  deck.stopped[0] = 0;
  struct Case {
    double leftMs;
    int changesIn10s;
    double litShare;
  };
  // The expected values follow from the blink periods: 400 ms gives 25 blinks, or 50 changes, in
  // ten seconds; 1000 ms gives 20 changes; 5000 ms gives 4, lit for 4200 of every 5000 ms; above a
  // minute the LED is steady.
  const Case cases[] = {{9000, 50, 0.5}, {25000, 20, 0.5}, {45000, 4, 0.84}, {61000, 0, 1.0}};
  for (const Case& c : cases) {
    deck.position[0] = GetSongLength(0) - c.leftMs;
    int changes = 0, lit = 0;
    bool last = getLedState(0, 122);
    // A thousand samples 10 ms apart cover the ten seconds, fine enough to catch the shortest
    // phase of 200 ms.
    for (int t = 0; t < 1000; ++t) {
      advance(10);
      const bool now = getLedState(0, 122);
      changes += now != last;
      lit += now;
      last = now;
    }
    // The sampling may begin anywhere in a blink period, so one change more or less is allowed.
    EXPECT_NEAR(changes, c.changesIn10s, 1) << c.leftMs;
    EXPECT_NEAR(lit / 1000.0, c.litShare, 0.03) << c.leftMs;
  }
}

TEST_F(ControllerHelpers, TheCueLedComparesWholeMilliseconds) {
  players[0].cuePointMs = 1234.0;
  deck.position[0] = 1234.4;
  EXPECT_TRUE(getLedState(0, 124));
  // One whole millisecond away is already off the cue, while the 0.4 ms above was rounded away.
  deck.position[0] = 1235;
  EXPECT_FALSE(getLedState(0, 124));
}

TEST_F(ControllerHelpers, KnobCurvesReportBitsAndDeviceLists) {
  EXPECT_EQ(getLoopLengthFromKnob(0.5f), 0.5f);  // 4.5 rounds to 4
  // 0.6 x 9 is 5.4, so index 5. The 1.2 below gives index 11, past the table, and so 0.
  EXPECT_EQ(getLoopLengthFromKnob(0.6f), 0.75f);
  EXPECT_EQ(getLoopLengthFromKnob(1.2f), 0.0f);
  setAmpFromKnob(0, 0.25);
  // 0.125 + 0.25 x 2 x 0.875 = 0.5625, with the deck's own gain counting as 1.
  EXPECT_DOUBLE_EQ(effectValue(0, QStringLiteral("amp_set")), 0.5625);

  // 0x04 already has bit 2 set, so setting it again must not raise the flag.
  std::uint8_t report[2] = {0x04, 0};
  bool changed = false;
  setReportBit(report, 2, changed, true);
  EXPECT_FALSE(changed);
  // Bit 9 is bit 1 of the second byte, hence the 0x02 expected there.
  setReportBit(report, 9, changed, true);
  EXPECT_TRUE(changed);
  EXPECT_EQ(report[1], 0x02);
  EXPECT_TRUE(isReportBitSet(report, 9));
  EXPECT_FALSE(isReportBitSet(report, 40));  // past the report

  ports.inputs = {QStringLiteral("Midi Through"), QStringLiteral("Other"), QStringLiteral("USB X"),
                  QStringLiteral("USB X")};
  QComboBox combo;
  QString chosen;
  EXPECT_TRUE(fillMidiDeviceCombo(&combo, true, QStringLiteral("Other"), QStringLiteral("none"), chosen));
  // Four inputs and the empty first entry.
  ASSERT_EQ(combo.count(), 5);
  EXPECT_EQ(combo.itemText(0), QString());
  EXPECT_EQ(combo.itemText(3), QStringLiteral("USB X"));
  // The prefix is the port's index counted from 0, so the second "USB X" gets 03 although it is
  // the fifth item in the list.
  EXPECT_EQ(combo.itemText(4), QStringLiteral("03 - USB X"));
  // No port is called "none", so the first name containing USB stays chosen.
  EXPECT_EQ(chosen, QStringLiteral("USB X"));
  EXPECT_TRUE(midiInDeviceExists(QStringLiteral("Other")));
  EXPECT_FALSE(midiInDeviceExists(QStringLiteral("Oth")));
  EXPECT_EQ(getEffectPanelIndex(QStringLiteral("Echo")), kPanelEcho);
  // A name without a branch of its own falls back to the filter panel, although the enum has a
  // value for this one.
  EXPECT_EQ(getEffectPanelIndex(QStringLiteral("gapper")), kPanelFilter);
}

TEST_F(ControllerHelpers, MidiUpdateSendsEachBindingsLedOnlyOnChange) {
  // Two entries, because midiUpdate starts at index 1.
  settings.midiDevices.resize(2);
  MidiDeviceEntry& device = settings.midiDevices[1];
  device.connected = true;
  device.port = 1;
  device.outHandle = &ports.outHandle;
  clearActionMap();
  for (const auto& [value, note] : {std::pair{122, 36}, std::pair{124, 37}}) {
    ActionMapEntry e;
    e.inputKind = 1;
    e.port = 1;
    // Command 9 on channel 2 makes the status byte 9 x 16 + 2 - 1 = 0x91; notes 36 and 37 appear
    // as 24 and 25 in the hexadecimal text.
    e.midiCommand = 9;
    e.midiChannel = 2;
    e.controller = note;
    e.objType = 2;
    e.objValue = value;
    actionMap.push_back(e);
  }
  players[0].cuePointMs = 0;  // at the cue: the cue LED is lit, the stopped deck's play LED dark
  midiUpdate();
  // The dark LED is sent as well, since a new entry doesn't yet hold either of the two remembered
  // states.
  EXPECT_EQ(ports.sentText(), (QStringList{QStringLiteral("91 24 00"), QStringLiteral("91 25 7F")}));
  midiUpdate();
  midiUpdate();
  EXPECT_EQ(ports.sent.size(), 2u);
  // Leaving the cue point turns off the cue LED only; the play LED stays dark and so sends
  // nothing.
  deck.position[0] = 500;
  midiUpdate();
  EXPECT_EQ(ports.sentText(2), QStringList{QStringLiteral("91 25 00")});
  clearActionMap();
  // The device list is global, so it is cut back for the tests that follow.
  settings.midiDevices.resize(1);
}

TEST_F(ControllerHelpers, ADeckOutsideTheFourChangesNothing) {
  // 30 ticks would pass the burst threshold on a valid deck, so the silence here comes from the
  // deck check.
  jogMove(7, 30, false, -1, 1.0);
  jogMove(-1, 30, false, -1, 1.0);
  EXPECT_TRUE(deck.take().isEmpty());
  EXPECT_EQ(lastJogTicks, (std::array<double, 4>{}));
}

TEST_F(ControllerHelpers, AConnectedBcdCountsAsAnAbsolutePitchFader) {
  ports.inputs = {QStringLiteral("BCD2000 MIDI 1")};
  btnConnect_Click(QStringLiteral("frmBCD2000"));
  ASSERT_TRUE(frmBCD2000::bcdConnected);
  EXPECT_TRUE(absolutePitchFadersConnected());
  // The same button call connects and disconnects, so the second one must undo the first.
  btnConnect_Click(QStringLiteral("frmBCD2000"));
  EXPECT_FALSE(frmBCD2000::bcdConnected);
  EXPECT_FALSE(absolutePitchFadersConnected());
}

TEST_F(ControllerHelpers, AnEffectTabIsChosenByNameAndRunsItsOnloadObjects) {
  testing::SkinFixtureFolder folder;
  CSkin skin;
  QString fxXml = QStringLiteral(
      "<tabs><tab><name>Flanger</name></tab><tab><name>Echo</name>"
      "<object><name>echoon</name><type>onload</type></object></tab></tabs>");
  skin.fx.LoadWindow(fxXml, skin, 4);
  appSkin = &skin;
  testing::actionCalls().clear();
  // Far in the future, so that the later comparison can hold only if setFXTab itself moved the
  // time back.
  nextFullRedraw = 1e12;
  // The upper-case name also checks that case is ignored. Only instance 1 may change; instance 0
  // must stay on its first tab.
  setFXTab(1, QStringLiteral("ECHO"));
  EXPECT_EQ(skin.fx.getTabGroup(1)->getCurTab(1), 2);
  EXPECT_EQ(skin.fx.getTabGroup(1)->getCurTab(0), 1);
  ASSERT_EQ(testing::actionCalls().size(), 1u);
  EXPECT_EQ(testing::actionCalls()[0].object, "echoon");
  EXPECT_EQ(testing::actionCalls()[0].player, 1);
  EXPECT_LT(nextFullRedraw, exactTimeMs()) << "the next frame redraws the skin in full";
  // No tab of that name leaves the panels as they were.
  testing::actionCalls().clear();
  setFXTab(1, QStringLiteral("gapper"));
  EXPECT_EQ(skin.fx.getTabGroup(1)->getCurTab(1), 2);
  EXPECT_TRUE(testing::actionCalls().empty());
  // The skin is a local object, so the global pointer must let go of it before the test returns.
  appSkin = nullptr;
}

}  // namespace
}  // namespace turnova
