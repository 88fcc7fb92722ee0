// The command-word dispatcher and the keyboard bindings against the recording engine, with
// the deck operations that answer through the installed access noted, and skin button
// presses watched where the skin's dispatch would take them.
#include "bindings/key_bindings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QKeyEvent>

#include "bindings/command_words.h"
#include "bindings/object_names.h"
#include "decks/deck_operations.h"
#include "decks/deck_test_support.h"
#include "decks/mixer_state.h"
#include "platform/window/virtual_keys.h"
#include "shell/frame_jobs.h"
#include "shell/log.h"
#include "platform/forms/progress_strip.h"
#include "shell/program_state.h"
#include "skin/object_ids.h"
#include "skin/skin_actions.h"
#include "skin/skin_object.h"
#include "tests/support/build_paths.h"

namespace turnova::testing {
namespace {

// Notes the deck operations the dispatcher reaches through the installed access.
class NotedDeckActions final : public DeckActions {
 public:
  // Kept in call order and compared as a whole list, so an extra or swapped call fails a test just
  // as a missing one does.
  QStringList calls;
  // The answer to IsStopped. With 1 the words that ask first, mixnow and pitch_backspin, are seen
  // to go on to SetPause(deck,0).
  int stopped = 1;
  int IsStopped(int deck) override {
    calls << QStringLiteral("IsStopped(%1)").arg(deck);
    return stopped;
  }
  void SetPause(int deck, int mode) override { calls << QStringLiteral("SetPause(%1,%2)").arg(deck).arg(mode); }
  void CueRelease(int deck) override { calls << QStringLiteral("CueRelease(%1)").arg(deck); }
  // Notes deck and mode only; the remaining arguments are not checked by these tests.
  void SetPitch(int deck, int mode, bool, int, double, int) override {
    calls << QStringLiteral("SetPitch(%1,%2)").arg(deck).arg(mode);
  }
  void TapBPM(int deck, bool beatOnly) override { calls << QStringLiteral("TapBPM(%1,%2)").arg(deck).arg(beatOnly); }
  void SetJogMode(int deck, int mode, double value, int) override {
    calls << QStringLiteral("SetJogMode(%1,%2,%3)").arg(deck).arg(mode).arg(value);
  }
};

// Puts a recorder behind both exits of the dispatcher, the deck operations and the skin buttons,
// and resets the global binding tables so that each test starts from no bindings and no keys down.
class KeyBindingsTest : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    setDeckActions(&deck);
    // Writes to the same list as the deck operations, so the order between the two kinds of call
    // shows as well. The first number is the release flag, then value id, specifier and player.
    setSkinObjectActionHandler([this](CSkinObject& obj, int, int, int, int, bool released, CSkinWindow&, int player) {
      deck.calls << QStringLiteral("skinPressButton(%1,%2,%3,%4)")
                        .arg(released)
                        .arg(obj.value)
                        .arg(obj.valueSpecifier)
                        .arg(player);
    });
    clearKeyBindings();
    // keyHeld is global and outlives a test. Some tests end with a key down, such as Y in the
    // layout test, and the next press of it would otherwise pass for auto-repeat.
    keyboardFocusLost();
    Keyb_LoadKeybLayout(QStringLiteral("none"));  // the identity
    // Bindings with player -1 act on this deck, which is why such rows below expect deck 1.
    activeDeck = 1;
    crossfaderTarget = 0.5;
    settingsDir = dir.path() + "/settings";
    QDir().mkpath(settingsDir);
  }
  void TearDown() override {
    // The handler captures this fixture and the deck access points into it, so both are taken out
    // before the fixture goes.
    setSkinObjectActionHandler({});
    setDeckActions(nullptr);
    clearKeyBindings();
    DeckTest::TearDown();
  }
  // Goes straight to the dispatcher, past the key walk. The binding is new on each call, so
  // nothing a press stores in it is there for a later release; tests that need that keep their own
  // KeyBinding.
  QStringList run(const QString& commandText, int player, bool release) {
    deck.calls.clear();
    KeyBinding b;
    b.commandText = commandText;
    b.player = player;
    Keyb_HandleCommand(b, release);
    return deck.calls;
  }
  // Takes modifiers as the same bits as KeyDown (1 Shift, 2 Ctrl, 4 Alt) and sorts them into the
  // ctrl, alt, shift order of Keyb_SetBinding. So bind('A', 2, ...) is Ctrl+A.
  void bind(int key, int shift, const QString& word, const QString& parameter = {}, int player = -1) {
    Keyb_SetBinding(key, shift & 2, shift & 4, shift & 1, word, parameter, player, kValueKeyboard);
  }

  NotedDeckActions deck;
};

// Each row runs one stored command text as a press or a release and lists the exact calls
// expected. The texts are in stored form, so a word without parameter still ends in its blank.
TEST_F(KeyBindingsTest, WordsReachTheChosenDeckAsPressOrRelease) {
  struct Row {
    const char* text;
    int player;
    bool release;
    QStringList calls;
  } rows[] = {
      {"play ", 2, false, {"SetPause(2,0)"}},
      {"play ", 2, true, {}},  // nothing on the release
      {"Play ", 2, false, {}},  // no word: compared with case
      {"play ", -1, false, {"SetPause(1,0)"}},
      {"play ", 7, false, {"SetPause(1,0)"}},  // above 4: the active deck
      {"pause ", 0, false, {"SetPause(0,-1)"}},
      {"stop ", 3, true, {"CueRelease(3)"}},
      {"tapbpm ", 0, false, {"TapBPM(0,0)"}},
      {"pitch_zero ", 0, false, {"SetPitch(0,2)"}},
      {"pitch_equal ", 0, false, {"SetPitch(0,1)"}},
      {"ud_pitch_reversed ", 0, false, {"SetJogMode(0,13,0)"}},
      {"ud_pitch_fastforward ", 0, true, {"SetJogMode(0,3,0)"}},
      {"ud_pitch_bend_up 1", 0, false, {"SetJogMode(0,2,0)", "SetJogMode(0,2,-30)"}},  // paused: at least 2
      {"ud_pitch_bend_down 3", 0, false, {"SetJogMode(0,2,0)", "SetJogMode(0,2,30)"}},
      {"ud_pitch_bend_up 1", 0, true, {"SetJogMode(0,5,0)"}},
      {"ud_pitch_bend_up_fixed 0,5", 0, false, {"SetJogMode(0,3,0.5)"}},  // a comma reads as a point
      {"ud_pitch_bend_down_fixed &H10", 0, false, {"SetJogMode(0,3,-16)"}},
      {"ud_pitch_bend_up_fixed  4", 0, false, {"SetJogMode(0,3,0)"}},  // two blanks: no parameter
      {"pitch_backspin 50", 0, false, {"IsStopped(0)", "SetPause(0,0)", "SetJogMode(0,12,3000)"}},
      {"cue_left 2", 0, false, {"SetJogMode(0,2,0)", "SetJogMode(0,2,4)"}},
      {"cue_right 2", 0, true, {"SetJogMode(0,0,0)"}},
      {"cue_next ", 0, false, {"skinPressButton(0,127,+1x,0)"}},
      {"cue_next ", 0, true, {"skinPressButton(1,127,+1x,0)"}},
      {"cue_prev ", 0, true, {}},
      {"cueplay 0", 0, false, {"SetPause(0,0)"}},
  };
  for (const Row& r : rows) {
    // The rows share the decks and the expected bend numbers hold for a paused one, so the state
    // is set again before each row.
    for (DeckState& d : players) d.paused = true;
    EXPECT_EQ(run(QString::fromLatin1(r.text), r.player, r.release), r.calls) << r.text << " " << r.release;
  }
}

// Covers what the dispatcher settles before it runs a word: which deck is meant, how the parameter
// text reads, and what happens when the value id is not the keyboard's.
TEST_F(KeyBindingsTest, DeckChoiceParametersAndButtonsOfOtherValueIds) {
  EXPECT_EQ(chosenDeck(-1, kValueKeyboard), 1);
  EXPECT_EQ(chosenDeck(4, kValueKeyboard), 4);
  EXPECT_EQ(chosenDeck(7, kValueKeyboard), 1);
  // For the two sampler ids the number is a slot, so 7 stands; for a command word it falls back to
  // the active deck.
  EXPECT_EQ(chosenDeck(7, kValueSampler), 7);
  EXPECT_EQ(chosenDeck(7, kValueSamplercc), 7);
  // The parameter is what lies between the first blank and the next: "w 2.5 9" gives 2.5, and "w
  // 4" gives 0 because nothing stands between its two blanks. &H10 reads as hexadecimal 16 and
  // &O17 as octal 15.
  for (const auto& [text, value] : {std::pair{"w 0,5", 0.5f}, {"w 0.5", 0.5f}, {"w &H10", 16.0f}, {"w &O17", 15.0f},
                                    {"w  4", 0.0f}, {"w", 0.0f}, {"w 2.5 9", 2.5f}})
    EXPECT_FLOAT_EQ(readCommandParameter(QString::fromLatin1(text)).value, value) << text;

  KeyBinding sampler;
  sampler.valueId = kValueSampler;
  sampler.commandText = QStringLiteral("  play ");
  sampler.player = 7;
  // A value id other than the keyboard's presses the skin button of that id. The text is then the
  // button's specifier, passed on without its outer blanks, and the release is passed on too.
  Keyb_HandleCommand(sampler, true);
  EXPECT_EQ(deck.calls, QStringList{"skinPressButton(1,114,play,7)"});

  // A deck number is rounded halves to even.
  players[0].hotCues[1] = 1500;
  players[0].hotCues[3] = 3500;
  // Cues count from 1, so 2.5 becomes cue 2, slot 1, with 1500. Rounding halves up would pick cue
  // 3, whose slot is not set here.
  run(QStringLiteral("cue 2.5"), 0, false);
  EXPECT_EQ(players[0].cuePointMs, 1500);
  // 3.5 goes up to the even 4, slot 3, with 3500; together the two cases tell this rounding from
  // plain truncation.
  run(QStringLiteral("cue 3.5"), 0, false);
  EXPECT_EQ(players[0].cuePointMs, 3500);
}

// The switch word steps to the next deck but passes over one without a file; the set word takes
// the binding's own player.
TEST_F(KeyBindingsTest, ActiveDeckWords) {
  activeDeck = 1;
  run(QStringLiteral("switch_activedeck "), 0, false);
  EXPECT_EQ(activeDeck, 0);  // deck 2 (index 2) has no file
  activeDeck = 1;
  players[2].fileName = QStringLiteral("x.mp3");
  // The same step from deck 1 as before, but with a file in deck 2 it now stops there.
  run(QStringLiteral("switch_activedeck "), 0, false);
  EXPECT_EQ(activeDeck, 2);
  activeDeck = 3;
  run(QStringLiteral("switch_activedeck "), 0, false);
  EXPECT_EQ(activeDeck, 0);
  activeDeck = 2;
  // Player -1 already means the active deck, so nothing changes.
  run(QStringLiteral("set_activedeck "), -1, false);
  EXPECT_EQ(activeDeck, 2);
  run(QStringLiteral("set_activedeck "), 1, false);
  EXPECT_EQ(activeDeck, 1);
}

// The level to restore is kept in the binding that cut it, so presses and releases must go to the
// same KeyBinding object.
TEST_F(KeyBindingsTest, VolumeCutRemembersTheLevelPerBinding) {
  players[0].volume = 0.8f;
  KeyBinding a, b;
  a.commandText = b.commandText = QStringLiteral("ud_volume_cut 0");
  a.player = b.player = 0;
  Keyb_HandleCommand(a, false);
  EXPECT_EQ(players[0].volume, 0);
  // Must not store the level again: it is 0 by now, and the release would then bring back 0
  // instead of 0.8.
  Keyb_HandleCommand(a, false);  // a second press before the release
  Keyb_HandleCommand(a, true);
  EXPECT_FLOAT_EQ(players[0].volume, 0.8f);
  // Two bindings in turn: the second remembers the cut level.
  Keyb_HandleCommand(a, false);
  Keyb_HandleCommand(b, false);
  Keyb_HandleCommand(a, true);
  EXPECT_FLOAT_EQ(players[0].volume, 0.8f);
  // This binding was pressed while the first held the volume at 0, so 0 is the level it puts back.
  Keyb_HandleCommand(b, true);
  EXPECT_FLOAT_EQ(players[0].volume, 0);
  // Through Keyb_RunCommand, as a controller button does.
  players[0].volume = 0.8f;
  // No KeyBinding is passed here, yet the level has to last from this call to the separate release
  // call below.
  Keyb_RunCommand(0, QStringLiteral("ud_volume_cut"), QStringLiteral("0"), 0);
  EXPECT_EQ(players[0].volume, 0);
  // Any non-zero value is a release; -1 checks that the test is not for 1.
  Keyb_RunCommand(0, QStringLiteral("ud_volume_cut"), QStringLiteral("0"), -1);
  EXPECT_FLOAT_EQ(players[0].volume, 0.8f);
}

// An inserted cue keeps the list sorted and moves later ones up; a cue number without a slot is
// reported in the log.
TEST_F(KeyBindingsTest, HotCuesInsertInOrderAndBadNumbersAreReported) {
  struct Case {
    double position;
    std::vector<double> cues;
  } cases[] = {{2000, {1000, 2000, 3000, 0}}, {1000.4, {1000, 3000, 0, 0}}, {500, {500, 1000, 3000, 0}}};
  // From cues at 1000 and 3000: 2000 goes between them, 500 goes in front and shifts both, and
  // 1000.4 changes nothing because a cue is already there. Zero marks a free slot.
  for (const Case& c : cases) {
    players[0].hotCues.fill(0);
    players[0].hotCues[0] = 1000;
    players[0].hotCues[1] = 3000;
    players[0].positionMs = c.position;
    run(QStringLiteral("cue_insert "), 0, false);
    EXPECT_EQ(std::vector<double>(players[0].hotCues.begin(), players[0].hotCues.begin() + 4), c.cues) << c.position;
  }
  players[0].cuePointMs = 4000;
  run(QStringLiteral("cue_store 3"), 0, false);
  // Cue 3 is slot 2, counted from 1 as above.
  EXPECT_EQ(players[0].hotCues[2], 4000);
  run(QStringLiteral("cue_store 102"), 0, false);
  run(QStringLiteral("cue "), 0, false);  // hot cue 0
  // One report for 102, one for the missing parameter that reads as 0.
  const QStringList reports = logTexts().filter(QStringLiteral("does not exist"));
  EXPECT_EQ(reports.size(), 2) << logTexts().join('\n').toStdString();
}

// Covers the words that act across decks: crossfader steps, the jump to the other side, and the
// headphone cue switch.
TEST_F(KeyBindingsTest, MixerWords) {
  // Ten steps of 0.1 from 0.5 would come to 1.5; the limit is reached after about five.
  for (int i = 0; i < 10; ++i) run(QStringLiteral("fade_right 0.1"), 0, false);
  EXPECT_DOUBLE_EQ(crossfaderTarget, 1.0);  // clamped, so the glide can arrive
  // Deck 0 sits on side 1 and deck 1 on side 2, so the deck that gets started shows which side
  // mixnow chose.
  players[0].crossfaderSide = 1;
  players[1].crossfaderSide = 2;
  crossfaderTarget = 0.6;
  mixNowStop = false;
  EXPECT_EQ(run(QStringLiteral("mixnow "), 0, false), (QStringList{"IsStopped(0)", "SetPause(0,0)"}));
  // From 0.6 the fader goes to 0 and deck 0 starts; from exactly 0.5, below, it goes to 1 and deck
  // 1 starts.
  EXPECT_EQ(crossfaderTarget, 0.0);
  EXPECT_TRUE(mixNowStop);
  crossfaderTarget = 0.5;
  EXPECT_EQ(run(QStringLiteral("mixnow "), 0, false), (QStringList{"IsStopped(1)", "SetPause(1,0)"}));
  EXPECT_EQ(crossfaderTarget, 1.0);

  players[0].cueLevel = 1;
  players[1].cueLevel = 0;
  run(QStringLiteral("volumecue_switch "), 0, false);
  EXPECT_EQ(players[0].cueLevel, 0);
  EXPECT_GT(players[1].cueLevel, 0);
  // With both cue levels at 0 the switch turns on deck 0 and leaves deck 1 off.
  players[1].cueLevel = 0;
  run(QStringLiteral("volumecue_switch "), 0, false);
  EXPECT_GT(players[0].cueLevel, 0);
  EXPECT_EQ(players[1].cueLevel, 0);
}

// What follows KEYB in an effect parameter is run as a command word. One call has to give both
// halves, the press with 150 and the release with 0; a press alone would leave the fast forward
// running.
TEST_F(KeyBindingsTest, AKeybEffectParameterRunsTheWordAsPressAndRelease) {
  SetEffectParameter(0, deckEffectIndex[0][kEffectEcho], 0.3f, QStringLiteral("KEYB ud_pitch_fastforward"));
  EXPECT_EQ(deck.calls, (QStringList{"SetJogMode(0,3,150)", "SetJogMode(0,3,0)"}));
}

// Works through KeyDown and KeyUp with words whose press and release give different calls, 150 and
// 0, so a lost or doubled half shows in the list.
TEST_F(KeyBindingsTest, KeysFireOncePerHoldAndReleaseOnlyWhatFired) {
  bind('A', 2, QStringLiteral("ud_pitch_fastforward"), {}, 0);  // Ctrl+A
  bind('A', 0, QStringLiteral("ud_pitch_bend_up_fixed"), QStringLiteral("7"), 0);
  bind('B', 0, QStringLiteral("ud_pitch_fastforward"), {}, 2);
  // Pushed directly, since Keyb_SetBinding would replace the first binding of B instead of adding
  // a second.
  keyBindings.push_back(keyBindings.back());  // a twin, as a preset file may hold: never reached
  keyBindings.back().commandText = QStringLiteral("pause ");

  KeyDown('B', 0);
  KeyDown('B', 0);  // auto-repeat
  KeyUp('B', 0);
  EXPECT_EQ(deck.calls, (QStringList{"SetJogMode(2,3,150)", "SetJogMode(2,3,0)"}));

  deck.calls.clear();
  // The press of Ctrl itself, code 17 with its own bit already set; no binding has that key, so
  // nothing fires.
  KeyDown(17, 2);
  KeyDown('A', 2);
  KeyUp(17, 0);   // Ctrl first: the Ctrl+A binding lets go
  KeyUp('A', 0);  // the binding of A never fired: nothing
  EXPECT_EQ(deck.calls, (QStringList{"SetJogMode(0,3,150)", "SetJogMode(0,3,0)"}));

  // A focus loss with the key down: the next press fires.
  deck.calls.clear();
  KeyDown('B', 0);
  keyboardFocusLost();
  KeyDown('B', 0);
  // Two presses and no release in between: without the reset the second would have been dropped as
  // auto-repeat.
  EXPECT_EQ(deck.calls.size(), 2);

  deck.calls.clear();
  // From 300 up a code is not compared with any binding, on the press or on the release.
  KeyDown(300, 0);
  KeyUp(300, 0);
  EXPECT_TRUE(deck.calls.isEmpty());
}

// Sends real key events to a window, so the path from Qt to KeyDown and KeyUp is under test as
// well.
TEST_F(KeyBindingsTest, AHeldKeyUnderQtsAutoRepeatFiresAndReleasesOnce) {
  bind(46, 0, QStringLiteral("ud_pitch_fastforward"), {}, 1);
  QWidget* strip = frmMenuBar();
  ASSERT_NE(strip, nullptr);
  const auto send = [&](QEvent::Type type, bool repeat) {
    QKeyEvent e(type, Qt::Key_Delete, Qt::NoModifier, QString(), repeat);
    QCoreApplication::sendEvent(strip, &e);
  };
  // Qt reports a repeating key as pairs of release and press marked as repeats. KeyUp takes no
  // such mark and would clear keyHeld, so the pairs have to be dropped before they get there;
  // otherwise six presses would be noted instead of one.
  send(QEvent::KeyPress, false);
  for (int i = 0; i < 5; ++i) {
    send(QEvent::KeyRelease, true);
    send(QEvent::KeyPress, true);
  }
  send(QEvent::KeyRelease, false);
  EXPECT_EQ(deck.calls, (QStringList{"SetJogMode(1,3,150)", "SetJogMode(1,3,0)"}));
}

TEST_F(KeyBindingsTest, ALayoutMapsZOntoYAndYStillFires) {
  QDir().mkpath(programFolder + "/settings");
  QFile f(programFolder + "/settings/qwertz.keymap");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("\"z\",\"y\"\r\n");
  f.close();
  Keyb_LoadKeybLayout(QStringLiteral("qwertz"));
  EXPECT_EQ(keybLayout, QStringLiteral("qwertz"));
  bind('Y', 0, QStringLiteral("tapbpm"), {}, 3);
  KeyDown('Z', 0);
  // Z and Y share the flag of code 89 under this layout, so without this release the press of Y
  // would count as a repeat.
  KeyUp('Z', 0);
  KeyDown('Y', 0);
  // The first call comes from Z through the remap, the second from Y itself, which the layout file
  // does not mention.
  EXPECT_EQ(deck.calls, (QStringList{"TapBPM(3,0)", "TapBPM(3,0)"}));
}

TEST_F(KeyBindingsTest, KeyNamesAndQtKeys) {
  EXPECT_EQ(Keyb_GetKeyCode(QString()), 27);
  EXPECT_EQ(Keyb_GetKeyCode(QStringLiteral("num0")), 96);
  EXPECT_EQ(Keyb_GetKeyCode(QStringLiteral("A")), 65);
  EXPECT_EQ(Keyb_GetKeyName(65), QStringLiteral("a"));
  // Comes from Windows-1252, where byte 186 is this sign; no fixed name replaces it.
  EXPECT_EQ(Keyb_GetKeyName(186), QStringLiteral("º"));
  EXPECT_EQ(Keyb_GetKeyName(46), QStringLiteral("DEL"));
  EXPECT_EQ(Keyb_GetKeyName(300), QString());
  // Compares names, not codes, since two codes can share a name: 108 is named l, which reads back
  // as 76, also named l.
  for (int code = 0; code < 256; ++code)  // every name reads back to a code of the same name
    EXPECT_EQ(Keyb_GetKeyName(Keyb_GetKeyCode(Keyb_GetKeyName(code))), Keyb_GetKeyName(code)) << code;

  using tnv::platform::virtualKeyFromQt;
  // Each row is a Qt key, whether it is on the keypad, and the expected code. The keypad flag
  // matters: 7 gives 55 on the main row and 103 on the pad. Characters of one physical key share a
  // code, as semicolon and colon do with 186.
  const std::tuple<int, bool, int> keys[] = {
      {Qt::Key_A, false, 65},     {Qt::Key_7, false, 55},       {Qt::Key_F1, false, 112},   {Qt::Key_F12, false, 123},
      {Qt::Key_7, true, 103},     {Qt::Key_Asterisk, true, 106}, {Qt::Key_Plus, true, 107},  {Qt::Key_Minus, true, 109},
      {Qt::Key_Slash, true, 111}, {Qt::Key_Left, false, 37},    {Qt::Key_Down, false, 40},  {Qt::Key_Delete, false, 46},
      {Qt::Key_Escape, false, 27}, {Qt::Key_Semicolon, false, 186}, {Qt::Key_Colon, false, 186},
      {Qt::Key_Print, false, 42}, {Qt::Key_NumLock, false, 144}, {Qt::Key_ScrollLock, false, 145},
      {Qt::Key_Menu, false, 93},  {Qt::Key_Exclam, false, 49}};
  for (const auto& [qt, keypad, code] : keys) EXPECT_EQ(virtualKeyFromQt(qt, keypad), code) << qt;
}

// Saves three bindings, compares the written files with fixed texts, loads them back and then
// saves into a folder without write permission.
TEST_F(KeyBindingsTest, PresetsSaveLoadAndKeepTheOldFileOnAFailedSave) {
  programFolder = QString::fromUtf8(TNV_BIN_DIR);  // the shipped vocabulary lists
  ensureObjectLists();
  bind('A', 2, QStringLiteral("play"));
  bind(112, 3, QStringLiteral("loop_setlength"), QStringLiteral("4"), 1);  // Ctrl+Shift+F1
  // An empty word is accepted because the value id is not the keyboard's. The stored text is then
  // a single blank, which the next line removes so that the description has no valuespecifier to
  // write.
  Keyb_SetBinding('C', false, false, false, QString(), QString(), 0, kValueSampler);
  keyBindings.back().commandText.clear();
  ASSERT_TRUE(Keyb_SaveKeybMap(QStringLiteral("mine")));
  EXPECT_EQ(keybPreset, QStringLiteral("mine"));
  const QByteArray keyb = readAll(settingsDir + "/mine.keyb");
  EXPECT_TRUE(keyb.startsWith("65,#FALSE#,#TRUE#,#FALSE#,-1,\"play \"\r\n0,0,0,0,0\r\n\"\",\"keyboard\",\"\",\"\",\"\"\r\n"))
      << keyb.toStdString();
  const QByteArray xml = readAll(settingsDir + "/keyb_mine.xml");
  // F1 with Ctrl and Shift appears in two tabs, c only in the default one, and the Alt tab is
  // written although it is empty.
  const QByteArray golden =
      "<device>\r\n\t<name>Unknown</name>\r\n\t<type>keyboard</type>\r\n\t<descriptor>\r\n"
      "\t\t<manufacturer>Unknown</manufacturer>\r\n\t\t<model>Unknown</model>\r\n"
      "\t\t<input_endpoint_name>Unknown</input_endpoint_name>\r\n"
      "\t\t<output_endpoint_name>Unknown</output_endpoint_name>\r\n\t</descriptor>\r\n\r\n"
      "<INPUT>\r\n\t<BYTES>SHIFT</BYTES>\r\n\t<TYPE>Button</TYPE>\r\n\t<VALUE>TabSelectTemporary</VALUE>\r\n"
      "\t<VALUESPECIFIER>kb_shift</VALUESPECIFIER>\r\n</INPUT>\r\n"
      "<INPUT>\r\n\t<BYTES>CTRL</BYTES>\r\n\t<TYPE>Button</TYPE>\r\n\t<VALUE>TabSelectTemporary</VALUE>\r\n"
      "\t<VALUESPECIFIER>kb_ctrl</VALUESPECIFIER>\r\n</INPUT>\r\n"
      "<INPUT>\r\n\t<BYTES>ALT</BYTES>\r\n\t<TYPE>Button</TYPE>\r\n\t<VALUE>TabSelectTemporary</VALUE>\r\n"
      "\t<VALUESPECIFIER>kb_alt</VALUESPECIFIER>\r\n</INPUT>\r\n"
      "<TABS>\r\n<TAB>\r\n\t<NAME>kb_default</NAME>\r\n\r\n"
      "<input>\r\n\t<bytes>c</bytes>\r\n\t\r\n\t<type>Button</type>\r\n\t<player>0</player>\r\n"
      "\t<value>sampler</value>\r\n</input>\r\n</TAB>\r\n\r\n"
      "<TAB>\r\n\t<NAME>kb_shift</NAME>\r\n\r\n"
      "<input>\r\n\t<bytes>F1</bytes>\r\n\t\r\n\t<type>Button</type>\r\n\t<player>1</player>\r\n"
      "\t<value>keyboard</value>\r\n\t<valuespecifier>loop_setlength 4</valuespecifier>\r\n</input>\r\n"
      "</TAB>\r\n\r\n<TAB>\r\n\t<NAME>kb_ctrl</NAME>\r\n\r\n"
      "<input>\r\n\t<bytes>a</bytes>\r\n\t\r\n\t<type>Button</type>\r\n\t<player>-1</player>\r\n"
      "\t<value>keyboard</value>\r\n\t<valuespecifier>play </valuespecifier>\r\n</input>\r\n"
      "<input>\r\n\t<bytes>F1</bytes>\r\n\t\r\n\t<type>Button</type>\r\n\t<player>1</player>\r\n"
      "\t<value>keyboard</value>\r\n\t<valuespecifier>loop_setlength 4</valuespecifier>\r\n</input>\r\n"
      "</TAB>\r\n\r\n<TAB>\r\n\t<NAME>kb_alt</NAME>\r\n\r\n</TAB>\r\n</TABS>\r\n</device>\r\n";
  EXPECT_EQ(xml.toStdString(), golden.toStdString());

  const std::vector<KeyBinding> saved = keyBindings;
  // Emptied first, so that what is compared below can only come from the file.
  clearKeyBindings();
  Keyb_LoadKeybMap(QStringLiteral("mine"));
  ASSERT_EQ(keyBindings.size(), saved.size());
  for (std::size_t i = 1; i < saved.size(); ++i) {
    EXPECT_EQ(keyBindings[i].keyCode, saved[i].keyCode);
    EXPECT_EQ(keyBindings[i].ctrl, saved[i].ctrl);
    EXPECT_EQ(keyBindings[i].shift, saved[i].shift);
    EXPECT_EQ(keyBindings[i].valueId, saved[i].valueId);
    EXPECT_EQ(keyBindings[i].commandText, saved[i].commandText);
    EXPECT_EQ(keyBindings[i].player, saved[i].player);
  }

  // A save that cannot write leaves the previous preset whole.
  QFile::setPermissions(settingsDir, QFile::ReadOwner | QFile::ExeOwner);
  const bool wrote = Keyb_SaveKeybMap(QStringLiteral("mine"));
  // Write permission comes back before the checks, so a failing one does not leave a folder that
  // cannot be removed.
  QFile::setPermissions(settingsDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  if (!wrote) {  // root writes anyway
    EXPECT_EQ(readAll(settingsDir + "/mine.keyb"), keyb);
  }
}

// Older presets load with their parameter joined on; damaged ones keep what came before the fault
// and are reported once.
TEST_F(KeyBindingsTest, OldPresetsAndBadFiles) {
  const QString ownFolder = programFolder;
  programFolder = QString::fromUtf8(TNV_BIN_DIR);
  ensureObjectLists();
  const auto write = [&](const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  write(settingsDir + "/old.keyb",
        "65,#FALSE#,#FALSE#,#FALSE#,0,\"loop_setlength\"\r\n4,0,0,0,0\r\n\"\",\"keyboard\",\"\",\"\",\"\"\r\n"
        "66,#FALSE#,#FALSE#,#FALSE#,0,\"loop_setlength\"\r\n0,0,0,0,0\r\n\"8\",\"keyboard\",\"\",\"\",\"\"\r\n");
  Keyb_LoadKeybMap(QStringLiteral("old"));
  ASSERT_EQ(keyBindingCount(), 2);
  EXPECT_EQ(keyBindings[1].commandText, QStringLiteral("loop_setlength 4"));
  EXPECT_EQ(keyBindings[2].commandText, QStringLiteral("loop_setlength 8"));

  // One whole binding, put in front of each fault below. Two are kept each time: this one and the
  // entry that was being filled when the read stopped.
  const QByteArray good = "65,#FALSE#,#FALSE#,#FALSE#,0,\"play \"\r\n0,0,0,0,0\r\n\"\",\"keyboard\",\"\",\"\",\"\"\r\n";
  struct Bad {
    const char* name;
    QByteArray bytes;
    int kept;
  } bad[] = {
      {"cut", good + "66,#FALSE#,#FALSE#", 2},
      {"huge", good + "70000,#FALSE#,#FALSE#,#FALSE#,0,\"x \"\r\n0,0,0,0,0\r\n\"\",\"keyboard\",\"\",\"\",\"\"\r\n", 2},
      {"long", good + "66,#FALSE#,#FALSE#,#FALSE#,0,\"" + QByteArray(400 * 1024, 'x') + "\"\r\n", 2},
      {"quote", good + "66,#FALSE#,#FALSE#,#FALSE#,0,\"x \r\n0,0,0,0,0\r\n", 2},
  };
  // The faults are an early end, a number beyond 16 bits, an overlong item and a quote that is not
  // closed. The long item stays under the 1 MiB file limit, so it is the item reader that refuses
  // it, not the file size check.
  for (const Bad& b : bad) {
    write(settingsDir + "/" + b.name + ".keyb", b.bytes);
    // Counted before and after the load, so a second report under any name would show up as well.
    const int before = static_cast<int>(logTexts().filter(QStringLiteral("might be corrupt")).size());
    // A failed load must not take over the name, so this marker has to survive it.
    keybPreset = QStringLiteral("kept");
    Keyb_LoadKeybMap(QString::fromLatin1(b.name));
    const QStringList reports = logTexts().filter(QString::fromLatin1(b.name) + ".keyb might be corrupt (Error: ");
    EXPECT_EQ(reports.size(), 1) << b.name;
    EXPECT_EQ(static_cast<int>(logTexts().filter(QStringLiteral("might be corrupt")).size()), before + 1) << b.name;
    EXPECT_EQ(keyBindingCount(), b.kept) << b.name;
    EXPECT_EQ(keyBindings[1].commandText, QStringLiteral("play ")) << b.name;
    EXPECT_EQ(keybPreset, QStringLiteral("kept")) << b.name;
  }
  // Back to the test's own folder, so that the layout file is not written among the build's files.
  programFolder = ownFolder;
  QDir().mkpath(programFolder + "/settings");
  // The first pair is good and the second names an unknown key, so the read stops after one entry
  // has been set.
  write(programFolder + "/settings/odd.keymap", "\"z\",\"y\"\r\n\"nokey\",\"a\"\r\n");
  Keyb_LoadKeybLayout(QStringLiteral("odd"));
  EXPECT_EQ(logTexts().filter(QStringLiteral("odd.keymap might be corrupt (Error: ")).size(), 1);
  EXPECT_EQ(keyLayoutMap['Z'], 'Y');  // what was read stays

}

}  // namespace
}  // namespace turnova::testing
