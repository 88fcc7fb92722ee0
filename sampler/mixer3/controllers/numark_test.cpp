// The Numark Total Control / Omni Control replayed as byte tables through the recorded ports:
// connecting, the deck-2 translations, jog wheels and encoders, sync and the LEDs.
#include <gtest/gtest.h>

#include <QComboBox>

#include "controllers/controller_helpers.h"
#include "controllers/controller_test_support.h"
#include "controllers/controllers.h"
#include "controllers/numark_total_control.h"
#include "controllers/numark_window.h"
#include "controls/simple_check_box.h"
#include "shell/settings.h"
#include "skin/object_ids.h"
#include "skin/value_engine.h"

namespace turnova {
namespace {

using namespace frmTotalControl;

class Numark : public testing::ControllerTest {
 protected:
  // Starts from an unloaded window and the plain Total Control wheel layout. The stored port name
  // matches an input exactly.
  void SetUp() override {
    ControllerTest::SetUp();
    resetJogState();
    unloadWindow();
    settings.numarkMidiDevice = QStringLiteral("TotalTrack Control");
    settings.numarkOmniControl = false;
    ports.inputs = {QStringLiteral("Midi Through"), QStringLiteral("TotalTrack Control")};
    ::turnova::testing::actionCalls().clear();
  }
  void TearDown() override {
    NTC_Disconnect();
    unloadWindow();
    ControllerTest::TearDown();
  }
  // Connecting sends 91 LED-off messages; they are dropped here so that later checks see only what
  // the test causes.
  void connect() {
    NTC_Connect();
    ASSERT_TRUE(ntcConnected);
    ports.sent.clear();
    ::turnova::testing::actionCalls().clear();
    deck.take();
  }
  void play(std::initializer_list<std::uint32_t> messages, double gapMs = 0) {
    ControllerTest::play(&handleCuedMessages, messages, gapMs);
  }
};

TEST_F(Numark, ConnectOpensTheNamedPortAndDarkensEveryLed) {
  NTC_Connect();
  ASSERT_TRUE(ntcConnected);
  EXPECT_EQ(ports.connectedName, QStringLiteral("TotalTrack Control"));
  EXPECT_EQ(ports.connectedDelay, 1);
  // One note-off-velocity message for each number from 0x00 to 0x5A, which is 0 to 90.
  ASSERT_EQ(ports.sent.size(), 91u);
  EXPECT_EQ(ports.sentText().front(), QStringLiteral("90 00 00"));
  EXPECT_EQ(ports.sentText().back(), QStringLiteral("90 5A 00"));
  ports.sent.clear();
  const double before = exactTimeMs();
  NTC_Disconnect();
  EXPECT_EQ(ports.sent.size(), 91u);
  // The driver waits 100 ms between darkening the LEDs and closing the port.
  EXPECT_EQ(ports.closedAt - before, 100);
  EXPECT_FALSE(ntcConnected);
  const struct {
    int result;
    const char* line;
    bool connected;
  } cases[] = {{1, "Warning: Numark Total Control output not initialized", true},
               {-1, "Warning: Numark Total Control was not found", false},
               {-2, "Warning: Numark Total Control was not initialized", false}};
  // Result 1 means an input without an output: a warning is logged, yet the driver counts as
  // connected. The negative results leave it unconnected.
  for (const auto& c : cases) {
    ports.connectResult = c.result;
    NTC_Connect();
    EXPECT_EQ(ntcConnected, c.connected) << c.result;
    EXPECT_TRUE(logTexts().contains(QLatin1String(c.line))) << c.result;
    NTC_Disconnect();
  }
}

TEST_F(Numark, DeckTwoNumbersFollowTheirTables) {
  const struct {
    // Note 52 becomes button 75 of deck 2, while a raw 75 is deck 1's own button. The last two
    // rows guard against translating a number twice.
    int note, button, deck;
  } buttons[] = {{52, 75, 1}, {53, 49, 1}, {63, 56, 1}, {84, 83, 1}, {75, 75, 0}, {64, 64, 0}};
  for (const auto& b : buttons) {
    EXPECT_EQ(getButtonAndPlayer(b.note).number, b.button) << b.note;
    EXPECT_EQ(getButtonAndPlayer(b.note).deck, b.deck) << b.note;
  }
  const struct {
    // Controllers outside the table, such as 26, keep their number and belong to deck 1.
    int controller, number, deck;
  } sliders[] = {{4, 0, 1}, {9, 8, 1}, {21, 20, 1}, {8, 8, 0}, {26, 26, 0}};
  for (const auto& s : sliders) {
    EXPECT_EQ(getSliderAndPlayer(s.controller).number, s.number) << s.controller;
    EXPECT_EQ(getSliderAndPlayer(s.controller).deck, s.deck) << s.controller;
  }
  EXPECT_EQ(getLed(62, 0), 62);
  EXPECT_EQ(getLed(62, 1), 78);
  EXPECT_EQ(getLed(82, 1), 85);
  // LED 86 has no counterpart on deck 2, and 0 stands for that.
  EXPECT_EQ(getLed(86, 1), 0);
  // The play button of deck 2 pauses deck 2; its channel fader sets deck 2's volume.
  connect();
  // Note 76 translates to button 67 and controller 9 to 8, both for deck 2. Data 127 arrives as
  // 1.0. The release adds no deck call, since button 67 has no release action.
  play({on(76), off(76), cc(9, 127)});
  EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetPause(1,-1)")});
  EXPECT_EQ(players[1].volume, 1.0f);
}

TEST_F(Numark, TheOmniControlSwapsTheJogWheelsAndTheJogStepsByThree) {
  connect();
  deck.stopped[0] = deck.stopped[1] = 0;
  const struct {
    bool omni;
    int controller;
    int deckMoved;
  } wheels[] = {{false, 25, 0}, {false, 24, 1}, {true, 24, 0}, {true, 25, 1}};
  for (const auto& w : wheels) {
    settings.numarkOmniControl = w.omni;
    // Cleared in each round, so the zero expected of the other deck is not hidden by ticks from
    // the round before.
    lastJogTicks = {};
    play({cc(w.controller, 1)});
    EXPECT_EQ(lastJogTicks[static_cast<std::size_t>(w.deckMoved)], 3) << w.omni << " " << w.controller;
    EXPECT_EQ(lastJogTicks[static_cast<std::size_t>(1 - w.deckMoved)], 0) << w.omni << " " << w.controller;
  }
  settings.numarkOmniControl = false;
  // Data is a 7-bit signed step times three: 127 is -1 and gives -3, while 64 is the largest step
  // back, -64, and gives -192.
  play({cc(25, 127)});
  EXPECT_EQ(lastJogTicks[0], -3);
  play({cc(25, 64)});
  EXPECT_EQ(lastJogTicks[0], -192);
}

TEST_F(Numark, LoopInHeldMovesTheLoopAndHalvesOrDoublesIt) {
  connect();
  players[0].loopBeats = 4;
  // With loop-in held the wheel moves the loop: 2 becomes a distance of 6 forwards, 127 a distance
  // of 3 with the backwards flag set. The buttons then halve 4 beats to 2 and double them back to
  // 4.
  play({on(73), cc(25, 2), cc(25, 127)});
  play({on(65), off(65), on(66), off(66), off(73)});
  EXPECT_EQ(deck.take(), (QStringList{QStringLiteral("MoveLoop(0,6,0)"), QStringLiteral("MoveLoop(0,3,1)"),
                                      QStringLiteral("ChangeLoopLength(0,2,1)"),
                                      QStringLiteral("ChangeLoopLength(0,4,0)")}));
  // Without loop-in the same buttons search, with the seek mode's specifier.
  EXPECT_EQ(presses(), (QStringList{QStringLiteral("up 144 0 | 1 0"), QStringLiteral("up 143 0 | 1 0")}));
}

TEST_F(Numark, EncodersStepHalfAStepAndFixedPanelsStayPut) {
  // Entry 2 of the assignable controls belongs to controller 2.
  settings.controllerValue[2] = kValueEffect;
  settings.controllerValueSpecifier[2] = QStringLiteral("eq_high");
  connect();
  skinSetValueRel(kValueEffect, QStringLiteral("eq_high"), 0.5, 0);
  play({cc(2, 1)});
  EXPECT_NEAR(skinGetValueRel(kValueEffect, QStringLiteral("eq_high"), 0), 0.5 + 0.5 / 127, 1e-6);
  // One step up and two steps down leave the value half a step below the start.
  play({cc(2, 127), cc(2, 127)});
  EXPECT_NEAR(skinGetValueRel(kValueEffect, QStringLiteral("eq_high"), 0), 0.5 - 0.5 / 127, 1e-6);
  for (const char* effect : {"Third Deck", "Custom"}) {
    NTC_Disconnect();
    settings.controllerDefaultEffect = QLatin1String(effect);
    connect();
    const int panel = state().effectPanel[0];
    // These turns pass the 0.1 threshold in both directions, so a panel that could move would have
    // been stepped.
    play({cc(0, 20), cc(0, 20), cc(0, 120), cc(0, 120)});
    EXPECT_EQ(state().effectPanel[0], panel) << effect;
    // Neither panel has an effect name, so the first effect button has nothing to switch.
    play({on(49), off(49)});
    EXPECT_TRUE(presses().isEmpty()) << effect;
  }
  // Flanger on: the encoder steps the panel onwards, 0.1 of travel a step.
  NTC_Disconnect();
  settings.controllerDefaultEffect = QStringLiteral("Flanger");
  connect();
  // 20/127 is about 0.157. The turns above leave a small negative rest of about -0.02 in the sum,
  // so 0.1 is passed once and the panel moves one place.
  play({cc(0, 20)});
  EXPECT_EQ(state().effectPanel[0], kPanelEcho);
  settings.controllerDefaultEffect.clear();
}

TEST_F(Numark, SyncMatchesOnAShortPressAndResetsOnceWhenHeld) {
  connect();
  // 300 ms is below the 1000 ms limit, so updateLeds leaves the button held and the release does
  // the matching.
  play({on(64)}, 300);
  updateLeds();
  play({off(64)});
  EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetPitch(0,1,0)")});
  // At 1001 ms the first updateLeds resets the pitch and marks the button as up. The second one
  // and the release then find nothing held, which leaves a single deck call.
  play({on(64)}, 1001);
  updateLeds();
  updateLeds();
  play({off(64)});
  EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetPitch(0,2,0)")});
}

TEST_F(Numark, LedsGoOutOnChangeOnlyAndKeepTheirShadowWhenTheRingIsFull) {
  connect();
  scriptTrack(0, 100);
  players[0].loopBeats = 4;
  updateLeds();
  // The first frame may send whatever differs from the dark start, so counting begins after it.
  const std::size_t first = ports.sent.size();
  updateLeds();
  updateLeds();
  EXPECT_EQ(ports.sent.size(), first) << "two quiet frames send nothing";
  // Loop-in's LED (56) follows button 65 while no loop runs; a full ring keeps the old shadow.
  ports.ringFull = true;
  play({on(65)});
  updateLeds();
  EXPECT_FALSE(state().ledSent[56]);
  ports.ringFull = false;
  // The wanted state still differs from the shadow, so this frame tries again without a new press.
  // 0x38 is LED 56.
  updateLeds();
  EXPECT_TRUE(state().ledSent[56]);
  EXPECT_EQ(ports.sentText().back(), QStringLiteral("90 38 7F"));
  play({off(65)});
}

TEST_F(Numark, NoOutputNoLedWorkAndNoEchoBlinkWithoutATrack) {
  settings.controllerDefaultEffect = QStringLiteral("Echo");
  connect();
  players[0].fileName.clear();
  // Forty frames of 25 ms cover a whole second, so a short blink could not slip between two
  // samples.
  for (int t = 0; t < 40; ++t) {
    updateLeds();
    advance(25);
    EXPECT_FALSE(state().ledWanted[49]) << "echo blink at " << t;
  }
  NTC_Disconnect();
  // Result 1 connects without an output. Input is still handled, but the LED pass must return
  // before sending.
  ports.connectResult = 1;
  NTC_Connect();
  ASSERT_TRUE(ntcConnected);
  ports.sent.clear();
  play({on(67)});
  updateLeds();
  EXPECT_TRUE(ports.sent.empty());
  settings.controllerDefaultEffect.clear();
}

TEST_F(Numark, TheWindowChoosesThePortOnFirstUseOnly) {
  // A known unit name wins over a USB port, which wins over a single remaining port. With two
  // unknown ports the fixed default name is stored. A stored name is kept even when no such port
  // is listed.
  const struct {
    QStringList inputs;
    QString stored;
    QString chosen;
  } cases[] = {
      {{"Midi Through", "USB Keys", "TotalTrack Control"}, "", "TotalTrack Control"},
      {{"Midi Through", "USB Keys"}, "", "USB Keys"},
      {{"Only One"}, "", "Only One"},
      {{"Midi Through", "Only One"}, "", "USB Audio Device"},
      {{"Midi Through", "TotalTrack Control"}, "My Unit", "My Unit"},
  };
  for (const auto& c : cases) {
    ports.inputs = c.inputs;
    settings.numarkMidiDevice = c.stored;
    // The choice is made while the window is built, so the old window has to go first.
    unloadWindow();
    window();
    EXPECT_EQ(settings.numarkMidiDevice, c.chosen) << c.inputs.join(u',').toStdString();
  }
  settings.numarkOmniControl = true;
  unloadWindow();
  EXPECT_TRUE(window().chkNumarkOmniControl->selected());
  window().chkNumarkOmniControl->Click();  // as the box's own click runs it after toggling
  window().cmbNTCMidiDevice->setCurrentText(QStringLiteral("Midi Through"));
  EXPECT_EQ(settings.numarkMidiDevice, QStringLiteral("Midi Through"));
}

}  // namespace
}  // namespace turnova
