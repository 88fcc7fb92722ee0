// The BCD-2000/3000 replayed as byte tables through the recorded ports: connecting, the note
// and controller maps on both deck pairs, and the LEDs on the simulated clock.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QPixmap>
#include <QLineEdit>

#include <thread>

#include "controllers/bcd2000.h"
#include "controllers/bcd2000_window.h"
#include "controllers/controller_frame.h"
#include "controllers/controller_helpers.h"
#include "controllers/controller_test_support.h"
#include "controllers/controllers.h"
#include "controllers/shared_settings_controls.h"
#include "controls/button.h"
#include "decks/deck_modes.h"
#include "library/playlist_window.h"
#include "platform/window/console_window.h"
#include "shell/program_state.h"
#include "skin/object_lists.h"
#include "skin/control_vocabulary.h"
#include "skin/skin_action_spy.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

using namespace frmBCD2000;

// MIDI messages are put into recorded ports and drained by the driver's own handler; the tests
// then read the outcome from the deck calls, skin presses, driver state, log and messages sent
// back. Most tests begin with connect(), which also discards the start-up traffic so that later
// counts start from nothing. Holds and blinks are measured on a simulated clock that the tests
// move themselves, which is why exact millisecond and message counts can be expected. Driver,
// settings and playlist state are global, so the fixture puts much of it back between tests.
void (*handler_)() = nullptr;  // the wake-up test's handler, which posts to itself

class Bcd : public testing::ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    // These globals outlive a test; a jog position or active list left by the previous one would
    // change the results here.
    resetJogState();
    unloadWindow();
    shortLoopLengths = false;
    frmPlaylist::ActiveListBoxNb = 0;
    splitCueMode = 0;
    // The first name is a decoy that the search for the unit has to pass over.
    ports.inputs = {QStringLiteral("Midi Through"), QStringLiteral("BCD2000 MIDI 1")};
    ::turnova::testing::actionCalls().clear();
  }
  void TearDown() override {
    // Disconnecting sends LED messages and closes the ports, so it comes before the base fixture
    // is torn down.
    BCD_Disconnect();
    unloadWindow();
    ControllerTest::TearDown();
  }
  // A failed ASSERT here leaves only this helper, not the calling test. The clearing drops the
  // start-up message and the first 25 LED messages.
  void connect() {
    BCD_Connect();
    ASSERT_TRUE(bcdConnected);
    ports.sent.clear();
    ::turnova::testing::actionCalls().clear();
  }
  // The gap sets how long a button is held: play({on(4)}, 500) followed by play({off(4)}) is a 500
  // ms hold.
  void play(std::initializer_list<std::uint32_t> messages, double gapMs = 0) {
    ControllerTest::play(&handleCuedMessages, messages, gapMs);
  }
  // The LED messages of one number among those sent since.
  QStringList led(int n, std::size_t from = 0) const {
    QStringList out;
    // The number is two upper-case hex digits, so LED 23 gives "B0 17 ". Cutting those six
    // characters leaves the value, "7F" or "00".
    const QString prefix = QStringLiteral("B0 %1 ").arg(n, 2, 16, QLatin1Char('0')).toUpper();
    for (const QString& m : ports.sentText(from))
      if (m.startsWith(prefix)) out << m.mid(6);
    return out;
  }
  // Whether LED n is lit by the messages sent so far.
  bool lit(int n) const {
    // The last message decides; an LED with no message since the record was cleared counts as
    // dark.
    const QStringList all = led(n);
    return !all.isEmpty() && all.back() == u"7F";
  }
};

TEST_F(Bcd, ConnectOpensTheUnitByNameAndLightsEveryLed) {
  ports.connectResult = 0;
  BCD_Connect();
  ASSERT_TRUE(bcdConnected);
  EXPECT_EQ(ports.connectedName, QStringLiteral("BCD2000 MIDI 1"));
  EXPECT_EQ(ports.connectedDelay, 1);
  // One start-up message and 25 LEDs.
  ASSERT_EQ(ports.sent.size(), 26u);
  EXPECT_TRUE(ports.sent[0].direct);
  EXPECT_EQ(ports.sentText().front(), QStringLiteral("B0 64 7F"));
  for (std::size_t i = 1; i < 26; ++i) {
    EXPECT_FALSE(ports.sent[i].direct);
    // The status is in the low byte and the LED number in the next, so LED 3 reads 0x03B0. The
    // mask drops the value: order is checked here, not brightness.
    EXPECT_EQ(ports.sent[i].message & 0xFFFF, 0xB0u | static_cast<std::uint32_t>(i) << 8);
  }
  // Disconnect: 25 dark LEDs, 50 ms, then both ports closed.
  ports.sent.clear();
  // Read before disconnecting, so that the difference to closedAt is the wait between darkening
  // the LEDs and closing the ports.
  const double before = exactTimeMs();
  BCD_Disconnect();
  EXPECT_EQ(ports.sentText().filter(QStringLiteral(" 00")).size(), 25);
  EXPECT_EQ(ports.sent.size(), 25u);
  EXPECT_EQ(ports.closes, 1);
  EXPECT_EQ(ports.closedAt - before, 50);
  EXPECT_FALSE(bcdConnected);
}

TEST_F(Bcd, OpenFailuresLogTheirWarnings) {
  // Result 1 still counts as connected, with input but no output; the negative results leave the
  // driver unconnected.
  const struct {
    int result;
    const char* line;
    bool connected;
  } cases[] = {{1, "Warning: BCD output not initialized", true},
               {-1, "Warning: BCD Control was not found", false},
               {-2, "Warning: BCD was not initialized", false}};
  for (const auto& c : cases) {
    ports.connectResult = c.result;
    ports.sent.clear();
    BCD_Connect();
    EXPECT_EQ(bcdConnected, c.connected) << c.result;
    EXPECT_TRUE(logTexts().contains(QLatin1String(c.line))) << c.result;
    EXPECT_TRUE(ports.sent.empty()) << "no output, no messages";
    // Each case has to start unconnected, or the next result would meet the state of the one
    // before.
    BCD_Disconnect();
  }
  // Without the unit's name among the inputs, the search itself fails, which has a warning of its
  // own.
  ports.inputs = {QStringLiteral("Midi Through")};
  BCD_Connect();
  EXPECT_FALSE(bcdConnected);
  EXPECT_TRUE(logTexts().contains(QStringLiteral("Warning: BCD not found")));
}

TEST_F(Bcd, TheDrainStopsAfterTheFifthBusyAnswerAndReadsNoteOnZeroAsNoteOff) {
  connect();
  // Here 1 delivers a message and -1 is a busy answer. The busy answers are reads 3, 5, 6, 7 and
  // 8, so the drain stops after 8 reads with on(6) still queued. A message in between does not
  // restart the count, or on(6) would have been read too.
  ports.answers = {1, 1, -1, 1, -1, -1, -1, -1, 1};
  // 0xF8 is the MIDI timing clock, a message without a note, which must not disturb the notes
  // around it.
  ports.messages = {on(4), shortMidi(0xF8, 0, 0), on(5), on(6)};
  handleCuedMessages();
  EXPECT_EQ(ports.reads, 8);
  EXPECT_EQ(ports.messages.size(), 1u);
  EXPECT_TRUE(state().held[4][0]);
  EXPECT_TRUE(state().held[5][0]);
  ports.answers.clear();
  play({shortMidi(0x90, 4, 0)});
  EXPECT_FALSE(state().held[4][0]);
}

TEST_F(Bcd, TheDeckPairDecidesTheDeckAndTheModifiersFollowTheUnitsOwnPair) {
  connect();
  // Selects the second pair, decks 2 and 3 counted from 0, so the last number of each expected
  // press is 3 or 2.
  settings.bcd2000Channels[0] = 1;
  scriptTrack(2, 20);
  scriptTrack(3, 20);
  play({on(6), off(6), on(0), off(0)});
  EXPECT_EQ(presses(), (QStringList{QStringLiteral("down 144 0 | 1 3"), QStringLiteral("up 144 0 | 1 3"),
                                    QStringLiteral("down 144 0 | 1 2"), QStringLiteral("up 144 0 | 1 2")}));
  // Button 5 of the pair's first deck held: the effect button sets a loop on that deck.
  play({on(5), on(31), off(31), off(5)});
  // 2 beats is the first pad's length because SetUp turned the short lengths off.
  EXPECT_EQ(players[2].loopBeats, 2.0f);
  // Button 4 held: E2R chooses the filter panel of the pair's second side.
  play({on(10), on(34), off(34), off(10)});
  // effectPanel goes by side of the pair, not by deck, so deck 3 is found at index 1.
  EXPECT_EQ(state().effectPanel[1], kPanelFilter);
  // The settings are global; a later test expects the first pair.
  settings.bcd2000Channels[0] = 0;
}

TEST_F(Bcd, ThePitchSliderSpansPlusMinusTheRange) {
  connect();
  settings.relativePitchSlider = false;
  players[0].pitchRange = 8;
  // 63 is the middle of the travel and gives 0. 127 lies 64 steps on, giving -2 * 8 * 64 / 127,
  // about -8.06, slightly past the range of 8.
  play({cc(11, 63), cc(11, 127)});
  const QStringList calls = deck.take();
  ASSERT_EQ(calls.size(), 2);
  // The third comma-separated field of the recorded call is the pitch; chopped(1) removes the
  // character that closes the call.
  EXPECT_NEAR(calls[0].section(u',', 2).chopped(1).toDouble(), 0, 1e-4);
  EXPECT_NEAR(calls[1].section(u',', 2).chopped(1).toDouble(), -2 * 8 * 64.0 / 127, 1e-4);
  // Relative: the change since the last value, added to the pitch.
  settings.relativePitchSlider = true;
  players[0].pitch = 1;
  // The last value was 127, so this is a full sweep. It adds the whole range of 8 to the pitch of
  // 1, which makes 9.
  play({cc(11, 0)});
  EXPECT_NEAR(deck.take().value(0).section(u',', 2).chopped(1).toDouble(), 1 + 8, 1e-4);
}

TEST_F(Bcd, SearchButtonsSeekLongTracksAndLoadTheNeighbourOfShortOnes) {
  connect();
  // 12 and 20 seconds lie on either side of the length from which the button seeks; the exact
  // limit is not tested.
  scriptTrack(0, 12);
  play({on(1), off(1)});
  EXPECT_TRUE(presses().filter(QStringLiteral("down 143 ")).isEmpty()) << "a 12-s track is not searched";
  ::turnova::testing::actionCalls().clear();
  scriptTrack(0, 20);
  settings.controllerSeekMode = 2;
  play({on(1), off(1)});
  EXPECT_EQ(presses(), (QStringList{QStringLiteral("down 143 2 | 1 0"), QStringLiteral("up 143 2 | 1 0")}));
}

TEST_F(Bcd, ButtonFourLoadsFromTheBrowsedListByHowLongItWasHeld) {
  connect();
  frmPlaylist::LB1().AddItem({QStringLiteral("/music/one.mp3"), QString(), QString(), QString()});
  // List items count from 1, so this selects the only one.
  frmPlaylist::LB1().setSelectedItem(1);
  players[0].discMode = 2;
  play({on(12)});  // list 1 becomes the active list
  EXPECT_EQ(frmPlaylist::ActiveListBoxNb, 1);
  // A playing deck asks for a longer hold than a paused one: 500 ms is refused here and 950 ms
  // loads, while 500 ms is enough once the deck is paused.
  players[0].paused = false;
  play({on(4)}, 500);
  play({off(4)});
  EXPECT_TRUE(players[0].fileName.isEmpty()) << "500 ms does not load into a playing deck";
  play({on(4)}, 950);
  play({off(4)});
  EXPECT_EQ(players[0].fileName, QStringLiteral("/music/one.mp3"));
  // Cleared so that the last check cannot pass on the file loaded just before.
  players[0].fileName.clear();
  players[0].paused = true;
  play({on(4)}, 500);
  play({off(4)});
  EXPECT_EQ(players[0].fileName, QStringLiteral("/music/one.mp3"));
}

TEST_F(Bcd, ButtonThirtyFiveHeldLoadsTheLineInput) {
  connect();
  play({on(35)}, 500);
  play({off(35)});
  EXPECT_TRUE(players[0].fileName.isEmpty());
  // Note 36 is the second deck's counterpart of 35, hence players[1] and input2.ogg. The holds of
  // 500 and 700 ms lie on either side of the limit.
  play({on(36)}, 700);
  play({off(36)});
  EXPECT_EQ(QFileInfo(players[1].fileName).fileName(), QStringLiteral("input2.ogg"));
}

TEST_F(Bcd, JogTicksAndNumbersPastTheTables) {
  connect();
  // Values on either side of 64 turn the jog wheel in opposite directions, and one step counts as
  // 6 ticks.
  play({cc(19, 65)});
  EXPECT_EQ(lastJogTicks[0], 6);
  play({cc(18, 63)});
  EXPECT_EQ(lastJogTicks[1], -6);
  // Empties the record of jog calls, so the check below sees only what the out-of-range numbers
  // cause.
  deck.take();
  // The tables end at button 36 and controller 19. Numbers past them must be logged once each,
  // with no press and no deck call.
  play({on(40), off(40), cc(25, 10)});
  EXPECT_TRUE(presses().isEmpty());
  EXPECT_TRUE(deck.take().isEmpty());
  const QStringList log = logTexts();
  EXPECT_EQ(log.filter(QStringLiteral("Error in BCD2000 noteDown handling: ")).size(), 1);
  EXPECT_TRUE(log.filter(QStringLiteral("Error in BCD2000 noteDown handling: ")).value(0).endsWith(
      QStringLiteral(" NoteNb: 40")));
  EXPECT_EQ(log.filter(QStringLiteral("Error in BCD2000 noteUp handling: ")).size(), 1);
  EXPECT_EQ(log.filter(QStringLiteral("Error in BCD2000 CC handling: ")).size(), 1);
}

TEST_F(Bcd, TheSyncLedFlashesAQuarterBeatAfterEachBeat) {
  connect();
  deck.stopped[0] = 0;
  players[0].paused = false;
  deck.bpm = 120;
  // Starts a new beat, then runs a frame every millisecond until the LED goes dark, returning how
  // long it was lit. The rest of the second is spent before returning, so one flash cannot run
  // into the next.
  const auto litFor = [&] {
    players[0].beatCounter++;
    int ms = 0;
    for (; ms < 1000; ++ms) {
      updateLeds();
      if (!state().ledWanted[20]) break;
      advance(1);
    }
    advance(1000 - ms);
    return ms;
  };
  // At 120 BPM a beat is 500 ms, a quarter of which is 125.
  EXPECT_EQ(litFor(), 125);
  players[0].sectionText = QStringLiteral("Break");
  // The section name is compared without regard to case, and a break lights the LED for 0.6 of the
  // beat.
  EXPECT_EQ(litFor(), 300);
  settings.controllerNoSyncFlash = true;
  EXPECT_EQ(litFor(), 0);
  settings.controllerNoSyncFlash = false;
  players[0].paused = true;
  EXPECT_EQ(litFor(), 0);
}

TEST_F(Bcd, BrowsingBlinksTheListLedAndSplitCueBlinksItsOwn) {
  connect();
  players[0].discMode = 2;
  frmPlaylist::ActiveListBoxNb = 2;
  splitCueMode = 2;
  for (int t = 0; t < 1000; t += 10) {
    updateLeds();
    advance(10);
  }
  // The LED changes twice in each 320 ms cycle: 2000 / 320 gives 6 in whole numbers, plus one for
  // the first lighting.
  EXPECT_EQ(led(23).size(), 2 * 1000 / 320 + 1);
  EXPECT_FALSE(lit(22));
  EXPECT_FALSE(lit(24));
  // Two changes in each 500 ms cycle, over two cycles.
  EXPECT_EQ(led(25).size(), 4);
  // A full ring keeps the shadow: the change goes out on the next frame.
  players[0].discMode = 1;
  // With the ring full the frame's changes are refused and the shadow stays as it was, so the next
  // frame still sees a difference and sends LED 19.
  ports.ringFull = true;
  updateLeds();
  ports.ringFull = false;
  const std::size_t before = ports.sent.size();
  splitCueMode = 0;
  updateLeds();
  EXPECT_TRUE(led(19, before).contains(QStringLiteral("7F")));
  // Quiet frames send nothing.
  const std::size_t quiet = ports.sent.size();
  updateLeds();
  updateLeds();
  // The clock stands still between these frames, so no blink can change and each wanted state
  // equals the one sent.
  EXPECT_EQ(ports.sent.size(), quiet);
}

TEST_F(Bcd, AWakeUpFromAnotherThreadDrainsOnTheGuiThreadAndNeverNests) {
  // Static, because the handler is a plain function pointer and its lambda can capture nothing.
  // They are reset below in case the test is repeated in one process.
  static std::thread::id ranOn;
  static int depth = 0, deepest = 0, runs = 0;
  ranOn = {};
  depth = deepest = runs = 0;
  void (*handler)() = [] {
    ranOn = std::this_thread::get_id();
    ++runs;
    // The depth is raised before the drain and lowered after it, so a nested run would record 2.
    deepest = std::max(deepest, ++depth);
    drainMidiQueue(&runs, {[](int) {
                             // A handler that pumps events while a wake-up waits.
                             tnv::platform::ConsoleWindow::postInputWake(controllerWakeTarget(handler_));
                             QCoreApplication::processEvents();
                           },
                           [](int) {}, [](int, float, int, double) {}});
    --depth;
  };
  // Set before the wake-up is posted, because the callback reads it to post again.
  handler_ = handler;
  void* target = controllerWakeTarget(handler);
  // A single message, so the callback posts its second wake-up only once.
  ports.messages = {on(1)};
  std::thread poster([target] { tnv::platform::ConsoleWindow::postInputWake(target); });
  poster.join();
  // Bounded, so a lost wake-up fails the checks below and does not hang the test.
  for (int i = 0; i < 10 && runs < 2; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(deepest, 1);
  EXPECT_GE(runs, 2) << "the wake-up posted meanwhile ran after the first";
}

TEST_F(Bcd, OkHidesAnEnabledModelAndUnloadsADisabledOne) {
  settings.useBcd2000 = true;
  window().btnConnect_Click();
  ASSERT_TRUE(bcdConnected);
  window().Button1_Click();
  EXPECT_TRUE(bcdConnected);
  EXPECT_TRUE(loaded());
  settings.useBcd2000 = false;
  window().Button1_Click();
  EXPECT_FALSE(bcdConnected);
  EXPECT_FALSE(loaded());
  // The window was unloaded, so window() makes a fresh one that shows the unconnected caption.
  EXPECT_EQ(window().btnConnect->Caption(), QStringLiteral("Connect"));
}

TEST_F(Bcd, SensitivityTextsAndTheCustomEffectFrame) {
  Window& w = window();
  // The text is a percentage, limited to 0.1 up to 30: "5" would be 0.05 and is raised, "5000"
  // would be 50 and is lowered. Text that is no number ends at the lower limit.
  const struct {
    const char* text;
    double value;
  } cases[] = {{"5", 0.1}, {"5000", 30}, {"250", 2.5}, {"abc", 0.1}};
  for (const auto& c : cases) {
    w.shared->txtJogWheelSensitivity->setText(QLatin1String(c.text));
    EXPECT_DOUBLE_EQ(settings.jogSensitivity, c.value) << c.text;
  }
  // The opposite direction: loading the form turns 2.5 back into "250".
  settings.jogSensitivity = 2.5;
  w.Form_Load();
  EXPECT_EQ(w.shared->txtJogWheelSensitivity->text(), QStringLiteral("250"));
  w.shared->cmbDefaultEffect->setCurrentText(QStringLiteral("Custom"));
  EXPECT_EQ(w.width(), 496);
  // isVisibleTo tells whether the frame would show with its window, so the window itself need not
  // be on screen.
  EXPECT_TRUE(w.shared->Frame1->isVisibleTo(&w));
  w.shared->cmbDefaultEffect->setCurrentText(QStringLiteral("Echo"));
  EXPECT_EQ(w.width(), 248);
  EXPECT_EQ(settings.controllerDefaultEffect, QStringLiteral("Echo"));
}

TEST_F(Bcd, TheCustomEffectFrameOffersButtonsKnobsAndTheSettingsScripts) {
  programFolder = QString::fromUtf8(TNV_BIN_DIR);  // the shipped vocabulary lists
  settingsDir = dir.path() + QStringLiteral("/settings");
  ASSERT_TRUE(QDir().mkpath(settingsDir));
  // The script may be empty, since only its name is looked for in the list.
  QFile script(settingsDir + QStringLiteral("/fade.djscript"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.close();
  readObjectLists(objectValueList, objectTypeList, objectSpecifierList);
  QStringList buttons, knobs;
  // Entry 0 is skipped. An entry that applies to both kinds goes into both lists.
  for (std::size_t i = 1; i < objectValueList.size(); ++i) {
    const ObjectListEntry& e = objectValueList[i];
    if (e.appliesTo.contains(QStringLiteral("button"), Qt::CaseInsensitive)) buttons << e.name;
    if (e.appliesTo.contains(QStringLiteral("knob"), Qt::CaseInsensitive)) knobs << e.name;
  }
  ASSERT_FALSE(buttons.isEmpty());
  Window& w = window();
  w.Form_Load();
  const auto items = [](QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
  };
  // The first two rows offer button values and the last two knob values, in the order of the
  // vocabulary list.
  for (int row = 0; row < 4; ++row) EXPECT_EQ(items(w.shared->cmbValue[row]), row < 2 ? buttons : knobs) << row;
  w.shared->cmbValue[0]->setCurrentText(QStringLiteral("executescript"));
  EXPECT_EQ(settings.controllerValue[0], valueIdFromName(u"ExecuteScript"));
  // Choosing the script value fills the specifier box from the settings folder, so the value has
  // to be chosen first.
  EXPECT_TRUE(items(w.shared->cmbValueSpec[0]).contains(QStringLiteral("fade.djscript")));
  w.shared->cmbValueSpec[0]->setCurrentText(QStringLiteral("fade.djscript"));
  EXPECT_EQ(settings.controllerValueSpecifier[0], QStringLiteral("fade.djscript"));
  // Offscreen pictures of the window with and without the frame, for a look when asked for.
  const QString shots = qEnvironmentVariable("TNV_CONTROLLER_SCREENSHOTS");
  w.shared->cmbDefaultEffect->setCurrentText(QStringLiteral("Custom"));
  // Each picture is taken right after its effect is chosen, since the choice sets the window's
  // width.
  const QImage wide = w.grab().toImage();
  w.shared->cmbDefaultEffect->setCurrentText(QStringLiteral("Flanger"));
  const QImage narrow = w.grab().toImage();
  EXPECT_EQ(wide.width(), 496);
  EXPECT_EQ(narrow.width(), 248);
  if (!shots.isEmpty()) {
    wide.save(shots + QStringLiteral("/frmBCD2000_custom.png"));
    narrow.save(shots + QStringLiteral("/frmBCD2000.png"));
  }
}

}  // namespace
}  // namespace turnova
