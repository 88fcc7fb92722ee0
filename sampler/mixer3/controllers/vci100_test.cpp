// The Vestax units replayed as byte tables through the recorded ports: connecting one or two
// units, each model's map, the pitch fader, jog wheel, sync and pads, the window's second input
// and backspin box, and the LEDs on the simulated clock down to the disconnect's darkening.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMouseEvent>

#include <cmath>

#include "controllers/bcd2000.h"
#include "controllers/controller_helpers.h"
#include "controllers/controller_test_support.h"
#include "controllers/controllers.h"
#include "controllers/shared_settings_controls.h"
#include "controllers/vci100.h"
#include "controllers/vci100_window.h"
#include "controls/button.h"
#include "controls/simple_check_box.h"
#include "effects/deck_effects.h"
#include "shell/folders.h"
#include "shell/settings.h"
#include "shell/settings_file.h"
#include "skin/object_ids.h"
#include "skin/value_engine.h"

namespace turnova {
namespace {

using namespace frmVCI100;

// Runs the controller code against recorded ports and a recorded deck. A test calls connect to
// choose the first unit's model and deck pair, feeds messages through play, which hands them to
// handleCuedMessages, and then compares the recorded deck calls, the settings or the LED state.
// connect empties the records of its own start-up traffic, so a test sees just what it caused. Jog
// state, window and loop-length choice outlive a test, so they are reset around it. lit reads what
// the first unit should show, not what was sent.
class Vestax : public testing::ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    resetJogState();
    unloadWindow();
    shortLoopLengths = false;
    settings.vci100MidiDevice = {QStringLiteral("Vestax PC-CONTROLLER"), QString()};
    ports.inputs = {QStringLiteral("Midi Through"), QStringLiteral("Vestax PC-CONTROLLER")};
    ::turnova::testing::actionCalls().clear();
  }
  void TearDown() override {
    VCI_Disconnect();
    unloadWindow();
    shortLoopLengths = false;
    ControllerTest::TearDown();
  }
  void connect(int model = kVci100, int pair = 0) {
    settings.vci100Mode[0] = model;
    settings.vci100Channels[0] = pair;
    VCI_Connect();
    ASSERT_TRUE(vciConnected);
    ports.sent.clear();
    ports.sysex.clear();
    ::turnova::testing::actionCalls().clear();
    deck.take();
  }
  void play(std::initializer_list<std::uint32_t> messages, double gapMs = 0) {
    ControllerTest::play(&handleCuedMessages, messages, gapMs);
  }
  static double effect(const char* name, int deck) { return skinGetValueRel(kValueEffect, QLatin1String(name), deck); }
  static bool lit(int led) { return state().ledWanted[0][static_cast<std::size_t>(led)]; }
};

TEST_F(Vestax, ConnectOpensByTheExactIndexPrefixSwitchesFiltersOnAndSendsTheStartUpMessageLast) {
  // A number followed by " - " is an index prefix: it is cut from the name and passed as index 3.
  // "12Step Controller" starts with digits but lacks the separator, so the whole name is kept and
  // the index is -1.
  const struct {
    const char* configured;
    const char* port;
    int index;
  } names[] = {{"03 - Vestax PC-CONTROLLER", "Vestax PC-CONTROLLER", 3}, {"12Step Controller", "12Step Controller", -1}};
  for (const auto& n : names) {
    settings.vci100MidiDevice[0] = QLatin1String(n.configured);
    ports.sent.clear();
    ports.sysex.clear();
    VCI_Connect();
    ASSERT_TRUE(vciConnected) << n.configured;
    EXPECT_EQ(ports.connectedName, QLatin1String(n.port));
    EXPECT_EQ(ports.connectedIndex, n.index);
    EXPECT_EQ(ports.connectedDelay, 17);
    for (int d = 0; d < 4; ++d) EXPECT_TRUE(deckEffect(d, kEffectFilter).enabled) << d;
    // Every LED once, then the start-up message.
    ASSERT_EQ(ports.sent.size(), 110u);
    // The 110 messages run from note 1 to note 0x6E, which is 110, with velocity 0 for dark. Note
    // 0 is not sent, since it stands for no LED.
    EXPECT_EQ(ports.sentText().front(), QStringLiteral("90 01 00"));
    EXPECT_EQ(ports.sentText().back(), QStringLiteral("90 6E 00"));
    ASSERT_EQ(ports.sysex.size(), 1u);
    EXPECT_EQ(ports.sysex[0].bytes, (std::vector<std::uint8_t>{0xF0, 0x00, 0x40, 0x02, 0x00, 0x01, 0x60, 0xF7}));
    VCI_Disconnect();
  }
  // Unit 2's failures are its own: logged with "#2", unit 1 connects and plays on.
  settings.vci100MidiDevice = {QStringLiteral("Vestax PC-CONTROLLER"), QStringLiteral("Second")};
  const struct {
    int result;
    const char* line;
  } failures[] = {{1, "Warning: VCI-100 #2 output not initialized"},
                  {-1, "Warning: VCI-100 #2 was not found"},
                  {-2, "Warning: VCI-100 #2 was not initialized"}};
  for (const auto& f : failures) {
    // The results are used in the order of the connects: unit 1 gets 0 and succeeds, unit 2 gets
    // the failing one.
    ports.connectResults = {0, f.result};
    VCI_Connect();
    EXPECT_TRUE(vciConnected) << f.result;
    EXPECT_TRUE(logTexts().contains(QLatin1String(f.line))) << f.result;
    deck.take();
    // Note 50 is deck 0's play button; the pause call proves that unit 1 still works.
    play({on(50)});
    EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetPause(0,-1)")}) << f.result;
    play({off(50)});
    VCI_Disconnect();
  }
  // A failure of unit 1, unlike one of unit 2, leaves the whole connection down.
  ports.connectResults = {-1};
  VCI_Connect();
  EXPECT_FALSE(vciConnected);
  EXPECT_TRUE(logTexts().contains(QStringLiteral("Warning: VCI-100 was not found")));
}

TEST_F(Vestax, ChangingADeviceWhileConnectedDisconnectsBothUnits) {
  settings.vci100MidiDevice[1] = QStringLiteral("Second");
  Window& w = window();
  // Connecting through the button, not VCI_Connect, also covers its caption.
  w.btnConnect_Click();
  ASSERT_TRUE(vciConnected);
  EXPECT_EQ(w.btnConnect->Caption(), QStringLiteral("Disconnect"));
  const int closes = ports.closes;
  w.cmbVCIMidiDevice[1]->setCurrentText(QStringLiteral("Midi Through"));
  EXPECT_FALSE(vciConnected);
  // Two closes, one per unit, although just the second unit's device was changed.
  EXPECT_EQ(ports.closes, closes + 2);
  EXPECT_EQ(w.btnConnect->Caption(), QStringLiteral("Connect"));
  EXPECT_EQ(settings.vci100MidiDevice[1], QStringLiteral("Midi Through"));
}

TEST_F(Vestax, ChoosingCustomWidensTheWindowAndSwitchesDecksZeroAndOneAtOnce) {
  Window& w = window();
  // All four decks start on another panel, so the check shows both that decks 0 and 1 change and
  // that 2 and 3 stay.
  state().effectPanel = {kPanelFilter, kPanelFilter, kPanelFilter, kPanelFilter};
  w.shared->cmbDefaultEffect->setCurrentText(QStringLiteral("Custom"));
  EXPECT_EQ(w.width(), twipsX(8490));
  EXPECT_EQ(state().effectPanel, (std::array<int, 4>{kPanelCustom, kPanelCustom, kPanelFilter, kPanelFilter}));
  EXPECT_EQ(settings.controllerDefaultEffect, QStringLiteral("Custom"));
  w.shared->cmbDefaultEffect->setCurrentText(QStringLiteral("Echo"));
  EXPECT_EQ(w.width(), twipsX(5205));
  EXPECT_EQ(state().effectPanel[1], kPanelEcho);
}

TEST_F(Vestax, EachModelMapsNotesFourteenAndFifteenAndTheEqualiserItsOwnWay) {
  // Pressing note 14 or 15 puts a parameter back to its middle, 0.5, and a controller at 127 takes
  // it to 1.0. A null parameter means that nothing may move: the VCI-100SE ignores controller 23
  // and takes eq_low from 33 and 34, where 34 at 0 still reads 0.5.
  const struct {
    int model;
    std::uint32_t message;
    const char* parameter;
    double value;  // what the parameter reads afterwards; others keep 0.2
  } cases[] = {
      {kVci100, on(15), "eq_high", 0.5},           {kVci100, on(14), "filter_position", 0.5},
      {kVci100SE, on(15), "eq_high", 0.5},         {kVci100SE, on(14), "filter_position", 0.5},
      {kVcm100, on(15), "eq_mid", 0.5},            {kVcm100, on(14), "eq_high", 0.5},
      {kVci100, cc(23, 127), "eq_low", 1.0},       {kVci100SE, cc(23, 127), nullptr, 0},
      {kVci100SE, cc(34, 0), "eq_low", 0.5},       {kVci100SE, cc(33, 127), "eq_low", 1.0},
      {kVci100, cc(21, 127), "eq_high", 1.0},      {kVcm100, cc(21, 127), "eq_mid", 1.0},
      {kVci100, cc(20, 127), "filter_position", 1.0}, {kVcm100, cc(20, 127), "eq_high", 1.0},
      {kVci100, cc(26, 127), "eq_mid", 1.0},  // the right-hand 26 is deck 1's 22: checked below
  };
  static const char* const kParameters[] = {"eq_low", "eq_mid", "eq_high", "filter_position"};
  for (const auto& c : cases) {
    VCI_Disconnect();
    connect(c.model);
    // The low byte of a message is its status and the next one the controller number. For
    // controller 26 the bytes are B0 and 1A, so deck 1 is the target; the other cases act on deck
    // 0.
    const int target = (c.message & 0xFF) == 0xB0 && ((c.message >> 8) & 0x7F) == 26 ? 1 : 0;
    for (int d = 0; d < 2; ++d)
      for (const char* p : kParameters) skinSetValueRel(kValueEffect, QLatin1String(p), 0.2, d);
    play({c.message});
    for (const char* p : kParameters) {
      // The start value 0.2 differs from every expected result, so a message that also moved a
      // neighbouring parameter or the other deck would show up here.
      const bool changed = c.parameter && QLatin1String(p) == QLatin1String(c.parameter);
      EXPECT_NEAR(effect(p, target), changed ? c.value : 0.2, 1e-6) << c.model << " " << std::hex << c.message << " " << p;
      EXPECT_NEAR(effect(p, 1 - target), 0.2, 1e-6) << c.model << " " << std::hex << c.message << " " << p;
    }
    // Releases the notes so that no held state is carried into the next case.
    play({off(14), off(15)});
  }
}

TEST_F(Vestax, TheVci300HasItsOwnMap) {
  connect(kVci300);
  deck.stopped[1] = 0;
  // Deck 1's play is 37 + 19 = 56 and its cue 36 + 19 = 55. Releasing play records no call, while
  // releasing cue gives CueRelease.
  play({on(56), off(56), off(55), cc(18, 127)});
  EXPECT_EQ(deck.take(), (QStringList{QStringLiteral("SetPause(1,-1)"), QStringLiteral("CueRelease(1)")}));
  EXPECT_EQ(players[1].volume, 1.0f);
  // Notes and controllers the VCI-300 does not name do nothing.
  play({on(66), off(66), on(70), off(70)});
  EXPECT_TRUE(deck.take().isEmpty());
}

TEST_F(Vestax, AUnitOnThirdAndFourthDecksKeepsTheFixedNumbersOnDecksZeroAndOne) {
  // With Filter as the default effect, the effect buttons pressed below toggle the filter, which
  // can be read back.
  settings.controllerDefaultEffect = QStringLiteral("Filter");
  // Pair 1 puts the unit on decks 2 and 3, so note 54, the right-hand play button, pauses deck 3.
  connect(kVci100, 1);
  play({on(54), off(54)});
  EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetPause(3,-1)")});
  // 44, 76 and 91 are deck 1's effect buttons; 84..87 decks 0's and 1's knobs.
  const bool before = deckEffect(1, kEffectFilter).enabled;
  // Two different buttons toggle the same filter: 44 flips it and 76 flips it back.
  play({on(44), off(44)});
  EXPECT_NE(deckEffect(1, kEffectFilter).enabled, before);
  play({on(76), off(76)});
  EXPECT_EQ(deckEffect(1, kEffectFilter).enabled, before);
  // Deck 2 starts at 0.2 as well and must keep it, which shows that the knobs stay on decks 0 and
  // 1 despite the pair.
  for (int d = 0; d < 4; ++d) skinSetValueRel(kValueEffect, QStringLiteral("filter_bandwidth"), 0.2, d);
  play({cc(84, 127), cc(86, 0)});
  EXPECT_NEAR(effect("filter_bandwidth", 0), 1.0, 1e-6);
  EXPECT_NEAR(effect("filter_bandwidth", 1), 0.0, 1e-6);
  EXPECT_NEAR(effect("filter_bandwidth", 2), 0.2, 1e-6);
  // Its own pads see no modifiers: note 56 is its shift A on deck 3.
  deck.take();
  // Note 56 is the right-hand partner of 52. If its hold counted for the pads, pad 102 would go to
  // a hot cue.
  play({on(56), on(102), off(102), off(56)});
  EXPECT_TRUE(deck.take().isEmpty());
  EXPECT_EQ(players[0].selectedHotCue, -1) << "no hot cue gone to";
}

TEST_F(Vestax, ThePitchFaderSpansPlusMinusTheRangeAbsoluteAndRelative) {
  connect();
  players[0].pitchRange = 8;
  // The pitches the fader set, from the recorded SetPitch(0,3,value) calls.
  const auto pitches = [this] {
    std::vector<double> out;
    // The prefix is 13 characters long and chopped drops the closing bracket, which leaves the
    // pitch alone.
    for (const QString& call : deck.take())
      if (call.startsWith(QStringLiteral("SetPitch(0,3,"))) out.push_back(call.mid(13).chopped(1).toDouble());
    return out;
  };
  const auto expectPitches = [&](std::vector<double> want) {
    const std::vector<double> got = pitches();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << i;
  };
  settings.relativePitchSlider = false;
  play({cc(14, 64), cc(14, 127), cc(14, 0)});
  // Position 64 is the centre and the 127 steps span 16 percent points for a range of 8. The ends
  // are therefore uneven: 16 * 63 / 127 is about 7.94 and 16 * 64 / 127 about 8.06 downwards.
  expectPitches({0, 2 * 8 * 63.0 / 127, -2 * 8 * 64.0 / 127});
  VCI_Disconnect();
  settings.relativePitchSlider = true;
  connect();
  // In relative mode the first message after connecting only sets the reference and gives 0. The
  // next one counts its distance: 10 steps are 16 * 10 / 127, about 1.26.
  play({cc(14, 64), cc(14, 74)});
  expectPitches({0, 2 * 8 * 10.0 / 127});
  // During a jog mode only the saved pitch and the slider's pitch move.
  players[0].jogMode = 1;
  // Another 10 steps, from 74 to 84, this time without any SetPitch call.
  play({cc(14, 84)});
  EXPECT_TRUE(deck.take().isEmpty());
  EXPECT_NEAR(players[0].savedPitch, 2 * 8 * 10.0 / 127, 1e-4);
  EXPECT_NEAR(players[0].pitchTarget, 2 * 8 * 10.0 / 127, 1e-4);
}

TEST_F(Vestax, TheJogScratchesOrMovesTheLoopAndSyncHeldLongResetsOrSyncsByModel) {
  connect();
  deck.stopped[0] = 0;
  // The value 64 means no movement; 65 is one tick forward and gives 4 * 100 / 127, about 3.15.
  play({cc(16, 64)});
  EXPECT_EQ(lastJogTicks[0], 0);
  play({cc(16, 65)});
  EXPECT_NEAR(lastJogTicks[0], 4 * 100.0 / 127, 1e-3);
  deck.take();
  // While note 68 is held the same tick moves the loop and does not scratch, so a single MoveLoop
  // call is expected. Its second argument is the distance, its last one the direction.
  play({on(68), cc(16, 65), off(68)});
  const QStringList moved = deck.take();
  ASSERT_EQ(moved.size(), 1);
  ASSERT_TRUE(moved[0].startsWith(QStringLiteral("MoveLoop(0,"))) << moved[0].toStdString();
  EXPECT_TRUE(moved[0].endsWith(QStringLiteral(",0)"))) << "forward";
  EXPECT_NEAR(moved[0].section(u',', 1, 1).toDouble(), 8 * 100.0 / 127, 1e-3) << "about 6.3 ms";
  // The 2000 ms gap makes the press a long one. The first recorded call is the same for the three
  // models; the second tells them apart, with 1 for the VCI-100SE and 2 for the others.
  const struct {
    int model;
    const char* release;
  } syncs[] = {{kVci100, "SetPitch(0,2,0)"}, {kVci100SE, "SetPitch(0,1,0)"}, {kVcm100, "SetPitch(0,2,0)"}};
  for (const auto& s : syncs) {
    VCI_Disconnect();
    connect(s.model);
    play({on(70)}, 2000);
    play({off(70)});
    EXPECT_EQ(deck.take(), (QStringList{QStringLiteral("SetPitch(0,1,0)"), QLatin1String(s.release)})) << s.model;
  }
}

TEST_F(Vestax, ShiftedPadsStoreAndGoToHotCuesAndALongPadPressJumpsToTheCue) {
  connect();
  deck.position[0] = 5000;
  // Note 53 with a pad stores the current position, and pad 102 is hot cue 1, since 101 is cue 0.
  play({on(53), on(102), off(102), off(53)});
  EXPECT_EQ(players[0].hotCues[1], 5000);
  // The position moves away first, so a cue point of 5000 can come only from the stored hot cue.
  deck.position[0] = 100;
  players[0].fileSampleRate = 44100;
  play({on(52), on(102), off(102), off(52)});
  EXPECT_EQ(players[0].cuePointMs, 5000);
  EXPECT_EQ(players[0].selectedHotCue, 1);
  // Note 101 released after 1.2 s: cue-jump mode, and touching the platter jumps.
  play({on(101)}, 1200);
  play({off(101)});
  EXPECT_EQ(state().padMode, kPadCueJump);
  deck.take();
  play({on(46), off(46)});
  // Only the first call matters here; value(0) yields an empty string on an empty list, so the
  // check fails without an invalid access.
  EXPECT_EQ(deck.take().value(0), QStringLiteral("SetSongPosition(0,5000)"));
}

TEST_F(Vestax, ABadNoteIsLoggedAndOnlyTheInProcessInputReachesTheHandlers) {
  connect();
  play({on(120)});
  bool logged = false;
  // The start and end of the line are compared, not the error text between them.
  for (const QString& line : logTexts())
    logged = logged || (line.startsWith(QStringLiteral("Error in VCI-100 noteDown handling: ")) &&
                        line.endsWith(QStringLiteral(" NoteNb: 120")));
  EXPECT_TRUE(logged) << logTexts().join(u'\n').toStdString();
  // A right-button press on the window is no control change; the injected one is.
  Window& w = window();
  players[0].volume = 0.5f;
  // Packs controller 12 in the low byte and value 127 in the next, 32524 in all. Had the window
  // taken the mouse position as a message, the volume would have gone to 1.
  const int x = 12 | (127 << 8);
  QMouseEvent click(QEvent::MouseButtonPress, QPointF(x, 0), QPointF(x, 0), Qt::RightButton, Qt::RightButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&w, &click);
  EXPECT_EQ(players[0].volume, 0.5f);
  injectCc(12, 1.0);
  EXPECT_EQ(players[0].volume, 1.0f);
}

TEST_F(Vestax, TheBackspinBoxEndsTheJogAtFullReverseAndSurvivesARestart) {
  connect();
  // The run with true comes last on purpose: the restart check below needs the setting left
  // switched on.
  for (bool noBackspin : {false, true}) {
    window().chkDisableBackspinDetection->setSelected(noBackspin);
    // Click stores the state that setSelected gave and does not toggle it, as the next check shows
    // for both values.
    window().chkDisableBackspinDetection->Click();
    EXPECT_EQ(settings.vci100NoBackspin, noBackspin);
    players[0].pitch = -100;
    players[0].jogMode = 1;
    play({on(46)});
    deck.take();
    // Set again so that the release starts from a running jog whatever the touch did to it.
    players[0].jogMode = 1;
    play({off(46)});
    // At pitch -100 a release normally records no call, leaving the spin alone; with detection
    // disabled it ends the jog mode.
    EXPECT_EQ(deck.take(), noBackspin ? QStringList{QStringLiteral("SetJogMode(0,0,0,0)")} : QStringList{})
        << noBackspin;
  }
  // These folders are globals shared with other tests, so they point into the test's own directory
  // just for the save and load, and are put back before the checks.
  const QString userDir = userSettingsDir, sharedDir = settingsDir;
  const bool wasLoaded = settingsLoaded;
  userSettingsDir = dir.path() + QStringLiteral("/user");
  settingsDir = dir.path() + QStringLiteral("/settings");
  QDir().mkpath(userSettingsDir);
  settingsLoaded = true;
  SaveIni();
  // Wipes the values in memory, so what is read afterwards has passed through the file.
  settings = Settings{};
  OpenINI();
  userSettingsDir = userDir;
  settingsDir = sharedDir;
  settingsLoaded = wasLoaded;
  EXPECT_TRUE(settings.vci100NoBackspin);
  // Discards the window, so the next call to window builds a new one that has to take the box from
  // the loaded settings.
  unloadWindow();
  EXPECT_TRUE(window().chkDisableBackspinDetection->selected());
}

TEST_F(Vestax, TheSyncLedFlashesAQuarterBeatOrMoreInABreakAndStaysDarkWhilePaused) {
  connect();
  const struct {
    const char* section;
    // Both values belong to a beat of 500 ms: 0.25 of it is 125 and 0.6 is 300. The capital in
    // "Break" covers the comparison without regard to case.
    double litMs;
  } cases[] = {{"", 125}, {"Break", 300}};
  for (const auto& c : cases) {
    players[0].sectionText = QLatin1String(c.section);
    players[0].paused = false;
    // A changed counter is what starts a flash, so no beat has to be played.
    ++players[0].beatCounter;
    updateLeds();
    EXPECT_TRUE(lit(70)) << c.section;
    // Checks 1 ms before the end and, after the next advance, 1 ms past it, which leaves room for
    // the clock's rounding.
    advance(c.litMs - 1);
    updateLeds();
    EXPECT_TRUE(lit(70)) << c.section;
    advance(2);
    updateLeds();
    EXPECT_FALSE(lit(70)) << c.section;
  }
  players[0].paused = true;
  // A new beat while paused must not start a flash.
  ++players[0].beatCounter;
  updateLeds();
  EXPECT_FALSE(lit(70));
}

TEST_F(Vestax, PadLedsShowLoopLengthsHotCuesAndTheMode) {
  connect();
  // Loop modifier with the short lengths and a 1-beat loop: 103 steady, the others flash.
  shortLoopLengths = true;
  players[0].loopBeats = 1;
  play({on(68)});
  std::map<int, int> lightings;
  std::map<int, bool> previous;
  for (int t = 0; t < 3000; t += 10) {
    updateLeds();
    for (int led : {101, 102, 103, 104}) {
      // Counts changes from dark to lit. A missing entry in previous reads as false, so an LED lit
      // in the first frame counts as well.
      if (lit(led) && !previous[led]) ++lightings[led];
      previous[led] = lit(led);
    }
    EXPECT_TRUE(lit(103));
    EXPECT_TRUE(lit(99));
    advance(10);
  }
  // In 3000 ms the periods of 200, 300 and 500 ms give 15, 10 and 6 flashes; one more or less is
  // allowed because the window may start inside a flash.
  EXPECT_NEAR(lightings[101], 3000 / 200, 1);
  EXPECT_NEAR(lightings[102], 3000 / 300, 1);
  EXPECT_NEAR(lightings[104], 3000 / 500, 1);
  play({off(68)});
  // Shift A in hot-cue mode with cues 0 and 2 set.
  players[0].hotCues[0] = 1000;
  players[0].hotCues[2] = 3000;
  play({on(52)});
  // 400 ms is a whole round of the running light, so pads lit in all eight samples are steady and
  // not just having their turn.
  for (int t = 0; t < 400; t += 50) {
    updateLeds();
    EXPECT_TRUE(lit(101) && lit(103));
    advance(50);
  }
  play({off(52)});
  updateLeds();
  EXPECT_TRUE(lit(98));
  EXPECT_FALSE(lit(100));
  VCI_Disconnect();
  // The same check on the VCM-100, where 100 is lit in place of 98.
  connect(kVcm100);
  updateLeds();
  EXPECT_TRUE(lit(100));
  EXPECT_FALSE(lit(98));
}

TEST_F(Vestax, OnlyChangesAreSentAndAFullRingKeepsTheShadow) {
  connect();
  // The first frame may send what differs from the dark start; the count is taken after it.
  updateLeds();
  const std::size_t first = ports.sent.size();
  updateLeds();
  updateLeds();
  EXPECT_EQ(ports.sent.size(), first) << "two quiet frames send nothing";
  // With the ring full the message for LED 72 is refused, so the shadow must stay dark. That
  // difference makes the next frame send it again without a further change of state.
  ports.ringFull = true;
  players[0].cueLevel = 1;
  updateLeds();
  EXPECT_FALSE(state().ledSent[0][72]);
  ports.ringFull = false;
  updateLeds();
  EXPECT_TRUE(state().ledSent[0][72]);
  // 0x48 is note 72 and 7F is lit.
  EXPECT_EQ(ports.sentText().back(), QStringLiteral("90 48 7F"));
}

TEST_F(Vestax, DisconnectDarkensOnlyTheLitLedsAndClosesOnceTheyAreSent) {
  connect();
  ports.paceMs = 17;
  State& s = state();
  // Lights the odd notes from 1 to 109, which makes 55 LEDs and so 55 dark messages at the
  // disconnect. refreshAllLeds is needed because darkening goes by the sent state, not the wanted
  // one.
  for (int n = 1; n < kLeds; n += 2) s.ledWanted[0][static_cast<std::size_t>(n)] = true;
  refreshAllLeds();
  ports.sent.clear();
  const double start = exactTimeMs();
  const double queueEnd = ports.queueFreeAt;
  VCI_Disconnect();
  EXPECT_EQ(ports.sent.size(), 55u);
  for (const QString& m : ports.sentText()) EXPECT_TRUE(m.endsWith(QStringLiteral(" 00"))) << m.toStdString();
  // Closing while messages are still queued would leave LEDs lit on the unit.
  EXPECT_GE(ports.closedAt, ports.queueFreeAt) << "closed before the dark messages left";
  EXPECT_GT(ports.queueFreeAt, queueEnd);
  EXPECT_LE(ports.closedAt - start, 4000);
  // A queue that never empties is given up after 4 s.
  connect();
  // At this pace a single message outlasts the 4 s limit, so the disconnect has to stop waiting
  // and close.
  ports.paceMs = 100000;
  state().ledWanted[0][50] = true;
  refreshAllLeds();
  const double stuck = exactTimeMs();
  VCI_Disconnect();
  EXPECT_NEAR(ports.closedAt - stuck, 4000, 20);
}

}  // namespace
}  // namespace turnova
