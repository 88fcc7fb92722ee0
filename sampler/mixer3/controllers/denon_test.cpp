// The Denon units replayed through the recorded ports on the simulated clock: ports and deck
// pairs, the channel base, modes, pitch slider, the character display, readouts, LEDs, the
// platter and the stuck-output watchdog.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>

#include <cmath>

#include "controllers/controller_test_support.h"
#include "controllers/denon.h"
#include "controllers/denon_window.h"
#include "decks/deck_state.h"
#include "decks/engine_ids.h"
#include "library/playlist_window.h"
#include "sampler/fake_sampler_engine.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/settings_file.h"

namespace turnova {
namespace {

using namespace frmDNHC4500;

// Derived tests call connect() themselves, because settings such as the mode, the deck pair or the
// character map have to be in place before the connection is made. A test that wants to look at
// the messages of the connect itself calls DN_Connect() instead.
class Denon : public testing::ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    unload();
    settingsDir = dir.path() + QStringLiteral("/settings");
    QDir().mkpath(settingsDir);
    settings.denonMidiDevice = {QStringLiteral("DN-HC4500"), QString()};
    settings.denonMode = {kModeHC4500, kModeHC4500};
    ports.inputs = {QStringLiteral("Midi Through"), QStringLiteral("DN-HC4500")};
    ::turnova::testing::actionCalls().clear();
  }
  // The disconnect comes first, while the recorded ports and the module state still exist. The
  // settings path points into the fixture's own directory, so it is emptied before the base class
  // finishes.
  void TearDown() override {
    DN_Disconnect();
    unload();
    settingsDir.clear();
    ControllerTest::TearDown();
  }
  // Drops whatever the connect sent or called, so that later expectations on exact lists see the
  // test's own messages alone. A failed ASSERT_TRUE returns from this helper only; the test that
  // called it runs on.
  void connect() {
    DN_Connect();
    ASSERT_TRUE(dnhc4500Connected);
    ports.sent.clear();
    deck.take();
    ::turnova::testing::actionCalls().clear();
  }
  void play(std::initializer_list<std::uint32_t> messages, double gapMs = 0) {
    ControllerTest::play(&handleCuedMessages, messages, gapMs);
  }
  // A note-on puts 0x90 plus the channel in the status byte, so on(67, 1) is 0x91, 67, 127. A key
  // counts as held until its off() is played on the same channel, which is how shift combinations
  // and long presses are built.
  static std::uint32_t on(int note, int channel = 0) { return shortMidi(0x90 + channel, note, 0x7F); }
  static std::uint32_t off(int note, int channel = 0) { return shortMidi(0x80 + channel, note, 0); }
  // The values sent to a controller (data1) with that status since the last clear.
  QStringList sentTo(int controller, unsigned status = 0xB0) const {
    QStringList out;
    // The message is packed with the status in the lowest byte, then data1, then data2: B0 0E 45
    // is 0x450EB0. The whole status byte is compared, so a value sent on another channel is left
    // out, and asking for 0xB2 looks at channel 2.
    for (const auto& s : ports.sent)
      if (static_cast<int>((s.message >> 8) & 0x7F) == controller && (s.message & 0xFF) == status)
        out << QString::number((s.message >> 16) & 0x7F);
    return out;
  }
  void writeCharMap(const QByteArray& text) {
    QFile file(settingsDir + QStringLiteral("/vfdcharmap.lst"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  // As a member it exists before SetUp() and until after TearDown(), so it is there for every
  // connect and disconnect of a test.
  testing::FakeSamplerEngine sampler;
};

// "12Step X" starts with two digits but has no dash, so it is passed on whole with index -1. "03 -
// DN-HC4500" is split into index 3 and the bare name.
TEST_F(Denon, PortNamesTakeTheIndexPrefixOnlyAsTwoDigitsAndADash) {
  settings.denonMidiDevice[0] = QStringLiteral("12Step X");
  DN_Connect();
  EXPECT_EQ(ports.connectedName, QStringLiteral("12Step X"));
  EXPECT_EQ(ports.connectedIndex, -1);
  settings.denonMidiDevice[0] = QStringLiteral("03 - DN-HC4500");
  DN_Connect();
  EXPECT_EQ(ports.connectedName, QStringLiteral("DN-HC4500"));
  EXPECT_EQ(ports.connectedIndex, 3);
  EXPECT_EQ(ports.connectedDelay, 0);
  DN_Disconnect();
  // The fake port now refuses the connection, which must leave the connected flag false and a
  // warning in the log.
  ports.connectResult = -1;
  DN_Connect();
  EXPECT_FALSE(dnhc4500Connected);
  EXPECT_EQ(lastLogLine, QStringLiteral("Warning: DN-HC4500 was not found"));
}

TEST_F(Denon, TheWindowPicksAPortOnFirstUse) {
  struct Case {
    QStringList inputs;
    const char* chosen;
  };
  // In each case the expected port is the last of its list, and "Midi Through" is passed over
  // although it comes first.
  const Case cases[] = {
      {{QStringLiteral("Midi Through"), QStringLiteral("DN-HC4500"), QStringLiteral("DN-S1200")}, "DN-S1200"},
      {{QStringLiteral("Midi Through"), QStringLiteral("USB MIDI"), QStringLiteral("DN-HC4500")}, "DN-HC4500"},
      {{QStringLiteral("Midi Through"), QStringLiteral("USB MIDI")}, "USB MIDI"},
      {{QStringLiteral("Only Port")}, "Only Port"},
  };
  for (const Case& c : cases) {
    // The choice is made when the window is built and no name is stored, so both the window and
    // the names are dropped before each case. Otherwise the port picked in the previous round
    // would still stand.
    unloadWindow();
    settings.denonMidiDevice = {};
    ports.inputs = c.inputs;
    Window& w = window();
    EXPECT_EQ(settings.denonMidiDevice[0], QLatin1String(c.chosen));
    EXPECT_EQ(w.cmbDNMidiDevice[0]->currentText(), QLatin1String(c.chosen));
    EXPECT_EQ(w.cmbDNMidiDevice[1]->itemText(0), QString()) << "unit 2 may stay empty";
    EXPECT_TRUE(settings.denonMidiDevice[1].isEmpty());
  }
  unloadWindow();
}

TEST_F(Denon, ChannelParityAndThePairChooseTheDeck) {
  struct Case {
    int pair;
    int channel;
    int deck;
  };
  // Even channels go to the first deck of the pair and odd ones to the second: pair 2 is decks 0
  // and 3, pair 3 is decks 2 and 1. Channel 3 with pair 2 is odd and so reaches deck 3, just as
  // channel 1 does. Decks count from 0.
  const Case cases[] = {{2, 0, 0}, {2, 1, 3}, {2, 2, 0}, {2, 3, 3}, {3, 0, 2}, {3, 1, 1}, {3, 2, 2}, {3, 3, 1}};
  for (const Case& c : cases) {
    settings.denonChannels[0] = c.pair;
    connect();
    play({on(67, c.channel)});
    EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetPause(%1,-1)").arg(c.deck)}) << c.pair << " " << c.channel;
    // Releases the key before the next round, so that its press starts from an idle key.
    play({off(67, c.channel)});
  }
}

TEST_F(Denon, ANewChannelBaseSendsTheTextsAndPitchAgainOnItsChannels) {
  connect();
  players[0].loadedMarker = players[1].loadedMarker = kLoadedMarker;
  players[0].lengthMs = players[1].lengthMs = 180000;
  updateLeds();
  play({on(100, 0), on(100, 1)});
  updateLeds();
  ports.sent.clear();
  updateLeds();
  EXPECT_TRUE(sentTo(0x45).isEmpty()) << "a quiet frame";
  EXPECT_TRUE(ports.sent.empty());
  // A note on channel 2 moves the unit's base from 0 to 2, and its two sides then listen on
  // channels 2 and 3. Frames send only what changed, so the new base must make the remembered
  // values count as unsent, or the new channels would receive nothing until a value changed.
  play({on(100, 2)});
  EXPECT_EQ(state().channelBase[0], 2);
  updateLeds();
  EXPECT_EQ(sentTo(0x45, 0xB2), QStringList{QStringLiteral("0")});
  EXPECT_EQ(sentTo(0x45, 0xB3), QStringList{QStringLiteral("0")});
  EXPECT_EQ(sentTo(0x01, 0xB2).size(), 1);
  EXPECT_EQ(sentTo(0x01, 0xB3).size(), 1);
  ports.sent.clear();
  // Channel 3 is the odd channel of the pair that starts at 2, so the base stays and nothing is
  // sent a second time.
  play({on(101, 3)});
  EXPECT_EQ(state().channelBase[0], 2);
  updateLeds();
  EXPECT_TRUE(sentTo(0x45, 0xB2).isEmpty());
  EXPECT_TRUE(sentTo(0x01, 0xB2).isEmpty());
}

TEST_F(Denon, ShiftAndLoadSwapTheSidesDeckAndTheSettingSurvivesTheIniFile) {
  connect();
  // Note 54 is shift and stays down while note 2 is pressed. The texts are stored by deck index,
  // not by side: pair 3 covers indices 2 and 1, which the display names "Deck 3" and "Deck 2".
  play({on(54), on(2)});
  EXPECT_EQ(settings.denonChannels[0], 3);
  EXPECT_EQ(state().sides[0][2].tempText, (std::array<QString, 2>{QStringLiteral("Control:"), QStringLiteral("Deck 3")}));
  EXPECT_EQ(state().sides[0][1].tempText, (std::array<QString, 2>{QStringLiteral("Control:"), QStringLiteral("Deck 2")}));
  EXPECT_EQ(state().sides[0][2].tempUntil[0], exactTimeMs() + 1000);
  userSettingsDir = dir.path() + QStringLiteral("/user");
  QDir().mkpath(userSettingsDir);
  settingsLoaded = true;
  SaveIni();
  // Overwrites the setting in memory, so that the 3 expected below can only have come from the
  // file.
  settings.denonChannels[0] = 0;
  OpenINI();
  EXPECT_EQ(settings.denonChannels[0], 3);
  settingsLoaded = false;
  userSettingsDir.clear();
}

// The steps follow fixed lists rather than a constant ratio: going down, the brake runs 3000,
// 2000, 500, 250. At the end of a list the value stays where it is, as with 10000 going up, an
// echo of 1/16 going down or a flanger of 0.5 going down.
TEST_F(Denon, StepTablesOfTheBrakeEchoAndFlanger) {
  EXPECT_EQ(brakeSpeedStep(3000, false), 2000);
  EXPECT_EQ(brakeSpeedStep(2000, false), 500);
  EXPECT_EQ(brakeSpeedStep(500, false), 250);
  EXPECT_EQ(brakeSpeedStep(10000, true), 10000);
  EXPECT_EQ(brakeSpeedStep(250, true), 500);
  EXPECT_EQ(echoLengthStep(0.5, true), 0.75);
  EXPECT_EQ(echoLengthStep(1.0 / 16, false), 1.0 / 16);
  EXPECT_EQ(echoLengthStep(8, true), 8);
  EXPECT_EQ(flangerLengthStep(0.5, false), 0.5);
  EXPECT_EQ(flangerLengthStep(0.5, true), 1);
}

TEST_F(Denon, BrakeKnobStepsAndShowsItsTime) {
  connect();
  // The mode is set by hand with a deadline 10 seconds ahead, so that it does not fall back while
  // the knob is being pushed.
  state().knobMode[0] = 2;
  state().knobModeUntil[0] = exactTimeMs() + 10000;
  play({on(71), off(71)});
  EXPECT_EQ(state().brakeSpeed, 2000);
  play({on(71), off(71)});
  EXPECT_EQ(state().brakeSpeed, 500);
  EXPECT_EQ(state().sides[0][0].tempText[1], QStringLiteral("0.5 seconds"));
  play({on(71), off(71)});
  // 250 ms is 0.25 seconds; the text has one decimal and shows 0.2, not 0.3.
  EXPECT_EQ(state().sides[0][0].tempText[1], QStringLiteral("0.2 seconds"));
  // The parameter knob's controller: data 1 as note 96 (up), 127 as note 97 (down).
  play({shortMidi(0xB0, 84, 1)});
  EXPECT_EQ(state().brakeMode[0], 3);
  play({shortMidi(0xB0, 84, 127)});
  EXPECT_EQ(state().brakeMode[0], 0);
}

TEST_F(Denon, ModelIdentificationSwitchesOnlyAnAutoUnit) {
  connect();
  // The same message is played twice. A mode chosen by the user must survive it, and only
  // kModeAuto gives way to the reported model.
  play({shortMidi(0xB0, 86, 127)});
  EXPECT_EQ(settings.denonMode[0], kModeHC4500);
  settings.denonMode[0] = kModeAuto;
  play({shortMidi(0xB0, 86, 127)});
  EXPECT_EQ(settings.denonMode[0], kModeHS5500);
}

TEST_F(Denon, KnobModesFallBackAndBrowsingReturnsToTheSavedJogUse) {
  connect();
  players[0].loadedMarker = kLoadedMarker;
  players[0].lengthMs = 180000;
  play({on(19), off(19)});  // effect button 2: filter
  EXPECT_EQ(state().knobMode[0], 3);
  // The effect's knob mode lasts 10 seconds: it is still there at 9990 ms and gone at 10010 ms.
  // The fallback happens in updateLeds(), so a frame has to run after the clock has moved.
  advance(9990);
  updateLeds();
  EXPECT_EQ(state().knobMode[0], 3);
  advance(20);
  updateLeds();
  EXPECT_EQ(state().knobMode[0], 0);
  // A long press of note 5 chooses the pitch range for 3500 ms after its release.
  play({on(5)});
  advance(800);
  updateLeds();
  play({off(5)});
  EXPECT_EQ(state().knobMode[0], 1);
  advance(3400);
  updateLeds();
  EXPECT_EQ(state().knobMode[0], 1);
  advance(200);
  updateLeds();
  EXPECT_EQ(state().knobMode[0], 0);
  // Browsing by a long press of note 4, back by a short one.
  players[0].discMode = 1;
  // The long press takes effect in a frame while the key is still down, which is why the mode is
  // checked before the release. The off(4) that opens the next play() ends that press, and the
  // pair after it is the short one that brings back use 1.
  play({on(4)});
  advance(800);
  updateLeds();
  EXPECT_EQ(players[0].discMode, 2);
  play({off(4), on(4), off(4)});
  EXPECT_EQ(players[0].discMode, 1);
}

TEST_F(Denon, KnobPushBrowsesOnlyOnNoteFortyAndStoreLoopWantsALoop) {
  connect();
  state().knobMode[0] = 7;
  state().knobModeUntil[0] = exactTimeMs() + 10000;
  play({on(21), off(21)});
  EXPECT_EQ(state().knobMode[0], 7);
  EXPECT_EQ(state().knobModeUntil[0], exactTimeMs() + 10000 - 0);
  // Moves the clock so that a renewed deadline differs from the old one. Without it the check
  // after note 40 would hold even if nothing had run.
  advance(10);
  play({on(40), off(40)});
  EXPECT_EQ(state().knobModeUntil[0], exactTimeMs() + 10000) << "pl_active_select ran";
  state().knobMode[0] = 0;
  state().functionMode[0] = 3;
  deck.take();
  // No loop is set on the deck, so the store-loop key makes no deck call and the function mode
  // stays at 3 instead of moving on.
  play({on(25), off(25)});
  EXPECT_TRUE(deck.take().isEmpty());
  EXPECT_EQ(state().functionMode[0], 3);
}

TEST_F(Denon, SearchLoadsTheNextSongOnAnEmptyDeckAndSeeksOnATrack) {
  connect();
  scriptTrack(0, 0);
  play({on(16), off(16)});
  EXPECT_FALSE(presses().join(u'\n').contains(QStringLiteral("down 143"))) << "no seek on an empty deck";
  scriptTrack(0, 180);
  ::turnova::testing::actionCalls().clear();
  play({on(16), off(16)});
  EXPECT_EQ(presses(), (QStringList{QStringLiteral("down 143 0 | 2 0"), QStringLiteral("up 143 0 | 1 0")}));
}

TEST_F(Denon, TheTouchNoteAndTheShiftedCueSetTheEnginesPlayer) {
  connect();
  // With the default pair, channel 1 is deck 1, unlike pairs 2 and 3 where it is deck 3 or 1. The
  // engine's value goes to 0 at the touch and back to 1 on release.
  play({on(85, 1)});
  EXPECT_EQ((engine.parameters[{1, 24, 0}]), 0);
  play({off(85, 1)});
  EXPECT_EQ((engine.parameters[{1, 24, 0}]), 1);
  settings.cueMode = 3;
  play({on(54), on(66)});
  EXPECT_EQ((engine.parameters[{0, 0, 0}]), 3);
  EXPECT_TRUE(deck.take().isEmpty()) << "no stop";
}

TEST_F(Denon, NumbersPastTheTablesChangeNothing) {
  connect();
  // Data bytes run up to 127, so a message can carry a number beyond the note and controller
  // tables. Such a number must neither act on a deck nor send anything.
  play({on(110), off(110), shortMidi(0xB0, 127, 5), shortMidi(0xB0, 110, 5)});
  EXPECT_TRUE(deck.take().isEmpty());
  EXPECT_TRUE(ports.sent.empty());
}

TEST_F(Denon, TheAbsolutePitchSliderPicksThePitchUp) {
  settings.relativePitchSlider = false;
  connect();
  players[0].pitchRange = 16;
  // The value runs from 0 to 1 with 0.5 as pitch 0, and a larger value means a lower pitch. The -1
  // given for the deck leaves the choice to the side.
  const auto slider = [&](double v) {
    CC(0, 0, 87, v, -1, -1);
    return deck.take();
  };
  EXPECT_EQ(slider(0.2), QStringList{QStringLiteral("SetPitch(0,3,0)")});
  EXPECT_EQ(slider(0.3), QStringList{QStringLiteral("SetPitch(0,3,0)")});
  EXPECT_EQ(slider(0.5), QStringList{QStringLiteral("SetPitch(0,3,0)")});
  // The pitch stays at 0 until the slider reaches the place that stands for it, which happens at
  // 0.5. From then on the slider rules: (0.5 - 0.25) * 2 * 16 is 8. Without the pick-up the first
  // message at 0.2 would have made the pitch jump to 9.6.
  EXPECT_EQ(slider(0.25), QStringList{QStringLiteral("SetPitch(0,3,8)")});
}

TEST_F(Denon, TheRelativeSliderIgnoresItsFirstMessageOnEveryDeck) {
  settings.relativePitchSlider = true;
  connect();
  for (int d = 0; d < 4; ++d) {
    players[static_cast<std::size_t>(d)].pitchRange = 8;
    // A relative slider can only act on the difference from its last place. The first message on a
    // deck has nothing to compare with, so it is kept as the reference and the pitch remains 0.
    CC(0, 0, 87, 0.25, d, -1);
    EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetPitch(%1,3,0)").arg(d)});
  }
  // The 14-bit pitch-bend message: (data1 / 128 + data2) / 128.
  play({shortMidi(0xE0, 0, 48)});
  EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetPitch(0,3,-2)")});
}

TEST_F(Denon, MatchLockMatchesAndLocksThenOnlyUnlocks) {
  settings.denonMatchButton = 1;
  connect();
  play({on(7, 1), off(7, 1)});
  EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetPitch(1,1,0)")});
  // syncMaster holds the index of the deck being followed, here 0, and -1 when there is none. The
  // second press clears it without another pitch call, so the matched tempo stays.
  EXPECT_EQ(players[1].syncMaster, 0);
  play({on(7, 1), off(7, 1)});
  EXPECT_TRUE(deck.take().isEmpty());
  EXPECT_EQ(players[1].syncMaster, -1);
}

TEST_F(Denon, AShortCdNameShowsABlankNumber) {
  connect();
  // The prefix has no track number behind it, so both number controllers get 111, the value that
  // blanks them. With "cd::D:12" the number is read from the end of the name.
  players[0].fileName = QStringLiteral("cd::");
  updateLeds();
  EXPECT_EQ(sentTo(0x41), QStringList{QStringLiteral("111")});
  EXPECT_EQ(sentTo(0x40), QStringList{QStringLiteral("111")});
  players[0].fileName = QStringLiteral("cd::D:12");
  updateLeds();
  EXPECT_EQ(sentTo(0x41).last(), QStringLiteral("12"));
}

TEST_F(Denon, TheCharacterMapAndTheDisplayLines) {
  // A record is the character, the A value and the B value. The lines cover quoted and bare
  // characters, a quoted comma that must not split the record, UTF-8 input, a two-character record
  // and an empty line.
  writeCharMap(QByteArray("\"E\",10,69\nc,11,99\nh,12,104\no,13,111\n\" \",0,32\n"
                          "\"\xC3\xA9\",1,101\n\xE2\x82\xAC,2,102\n\"ab\",5,5\n\",\",7,44\n\n?,9,63\n"));
  connect();
  const State& s = state();
  // The map is indexed by the Windows-1252 code and not by the Unicode number, so the euro sign
  // sits at 0x80.
  EXPECT_EQ(s.charMapB[0xE9], 101);
  EXPECT_EQ(s.charMapB[0x80], 102);
  EXPECT_EQ(s.charMapB[','], 44);
  EXPECT_EQ(s.charMapB['a'], 0) << "a two-character record is refused";
  setDisplayText(0, 0, 1, QStringLiteral("Echo"), false, 0);
  QStringList expected{QStringLiteral("B0 0E 45"), QStringLiteral("B0 2E 0A"), QStringLiteral("B0 0F 63"),
                       QStringLiteral("B0 2F 0B"), QStringLiteral("B0 10 68"), QStringLiteral("B0 30 0C"),
                       QStringLiteral("B0 11 6F"), QStringLiteral("B0 31 0D")};
  for (int c = 0x12; c <= 0x19; ++c)
    expected << QStringLiteral("B0 %1 20").arg(c, 2, 16).toUpper() << QStringLiteral("B0 %1 00").arg(c + 0x20, 2, 16).toUpper();
  EXPECT_EQ(ports.sentText(), expected);
  ports.sent.clear();
  setDisplayText(0, 0, 1, QStringLiteral("Echo"), false, 0);
  EXPECT_TRUE(ports.sent.empty());
  // Line 0 skips controller 6; no entry: B 1, A 0; outside Windows-1252: "?".
  setDisplayText(0, 0, 0, QStringLiteral("ZZZZZ\u2713\u00e9\u20ac"), false, 0);
  // The five Z fill controllers 1 to 5. With 6 left out, the check mark lands on 7, the accented
  // letter on 8 and the euro sign on 9.
  EXPECT_EQ(sentTo(0x01), QStringList{QStringLiteral("1")});
  EXPECT_EQ(sentTo(0x21), QStringList{QStringLiteral("0")});
  EXPECT_TRUE(sentTo(0x06).isEmpty());
  EXPECT_EQ(sentTo(0x07), QStringList{QStringLiteral("63")});
  EXPECT_EQ(sentTo(0x08), QStringList{QStringLiteral("101")});
  EXPECT_EQ(sentTo(0x09), QStringList{QStringLiteral("102")});
}

TEST_F(Denon, WithoutTheMapEveryCharacterGoesOutAsOne) {
  connect();
  EXPECT_EQ(state().charMapB['E'], 0);
  setDisplayText(0, 0, 1, QStringLiteral("E"), false, 0);
  EXPECT_EQ(sentTo(0x0E), QStringList{QStringLiteral("1")});
}

TEST_F(Denon, ScrollingWindowsAsTables) {
  // The display has 12 columns, so 14 characters leave 2 hidden. The window moves to 2, rests
  // there and is back at 0 from step 5 on.
  const int fourteen[] = {0, 1, 2, 2, 2, 0, 0};
  for (int step = 0; step < 7; ++step) EXPECT_EQ(scrollWindowStart(step, 14), fourteen[step]) << step;
  EXPECT_EQ(scrollWindowStart(300, 14), 0);
  struct Case {
    int step;
    int start;
  };
  // 22 characters leave 10 hidden: the window reaches 10 at step 10, rests through step 15 and
  // walks back from 9 at step 16 to 5 at step 20. At step 21, one past twice the hidden count, it
  // jumps to 0. With 14 characters that jump comes before any walk back.
  for (const Case& c : {Case{5, 5}, Case{10, 10}, Case{15, 10}, Case{16, 9}, Case{20, 5}, Case{21, 0}})
    EXPECT_EQ(scrollWindowStart(c.step, 22), c.start) << c.step;
  // Through the display: the window moves every 150 ms and the scrolling ends after step 300.
  writeCharMap(QByteArray("A,0,65\nB,0,66\nC,0,67\n"));
  connect();
  state().sides[0][0].scrollStart = exactTimeMs();
  QStringList first;
  for (int step = 0; step < 4; ++step) {
    ports.sent.clear();
    setDisplayText(0, 0, 0, QStringLiteral("ABCDEFGHIJKLMN"), false, 0);
    // Only changes are sent. At step 3 the window still starts at "C" as at step 2, so the first
    // column stays silent and is noted as "-".
    first << (sentTo(0x01).isEmpty() ? QStringLiteral("-") : sentTo(0x01).front());
    advance(150);
  }
  EXPECT_EQ(first, (QStringList{QStringLiteral("65"), QStringLiteral("66"), QStringLiteral("67"), QStringLiteral("-")}));
  advance(150 * 300);
  setDisplayText(0, 0, 0, QStringLiteral("ABCDEFGHIJKLMN"), false, 0);
  EXPECT_EQ(state().sides[0][0].scrollStart, 0);
}

TEST_F(Denon, ATemporaryTextGivesWayToTheTitle) {
  writeCharMap(QByteArray("E,0,69\nT,0,84\n"));
  connect();
  showText(0, 0, QStringLiteral("E"), QString(), 2000);
  const double shownAt = exactTimeMs();
  double titleAt = -1;
  // Draws a frame every 25 ms for at most 5 seconds and notes when the title first reaches column
  // 1. If it never does, titleAt stays -1 and the assertion below stops the test.
  for (int frame = 0; frame < 200 && titleAt < 0; ++frame) {
    ports.sent.clear();
    setDisplayText(0, 0, 0, QStringLiteral("T"), false, 0);
    if (sentTo(0x01) == QStringList{QStringLiteral("84")}) titleAt = exactTimeMs();
    advance(25);
  }
  ASSERT_GE(titleAt, 0);
  EXPECT_GE(titleAt - shownAt, 2000);
  EXPECT_LE(titleAt - shownAt, 2500);
}

TEST_F(Denon, NumberTimeAndPitchReadouts) {
  connect();
  struct Case {
    int number;
    const char* low;
    const char* high;
  };
  // The low controller takes the last two digits and the high one the hundreds. 111 blanks a part
  // that has nothing to show, as for 7 or -1, and the hundreds stop at 9, so 1234 gives 34 and 9.
  for (const Case& c : {Case{100, "0", "1"}, Case{300, "0", "3"}, Case{7, "7", "111"},
                        Case{-1, "111", "111"}, Case{1234, "34", "9"}}) {
    ports.sent.clear();
    setNumberDisplay(0, 0, c.number);
    EXPECT_EQ(sentTo(0x41), QStringList{QLatin1String(c.low)}) << c.number;
    EXPECT_EQ(sentTo(0x40), QStringList{QLatin1String(c.high)}) << c.number;
  }
  // Remaining time 2:05.432, and past 100 minutes.
  settings.timeDisplayMode[0] = 0;
  players[0].loadedMarker = kLoadedMarker;
  players[0].lengthMs = 200000;
  // Leaves 125432 ms to play: 2 minutes, 5 seconds and 43 hundredths, with the last digit dropped.
  players[0].positionMs = 200000 - 125432;
  ports.sent.clear();
  updateLeds();
  EXPECT_EQ(sentTo(0x42), QStringList{QStringLiteral("2")});
  EXPECT_EQ(sentTo(0x43), QStringList{QStringLiteral("5")});
  EXPECT_EQ(sentTo(0x44), QStringList{QStringLiteral("43")});
  players[0].lengthMs = 7000000;
  players[0].positionMs = 0;
  updateLeds();
  // 7000000 ms is 116 minutes, but the readout shows 110, which keeps it below 111, the value for
  // blank.
  EXPECT_EQ(sentTo(0x42).last(), QStringLiteral("110"));
  // Pitch -3.25 on an HS5500; a BPM of 128.5 as 12.85 with bank-2 LED 10.
  settings.denonMode[0] = kModeHS5500;
  ports.sent.clear();
  setPitchDisplay(0, 0, -3.25, true);
  EXPECT_EQ(sentTo(0x45), QStringList{QStringLiteral("2")});
  EXPECT_EQ(sentTo(0x46), QStringList{QStringLiteral("103")});
  EXPECT_EQ(sentTo(0x47), QStringList{QStringLiteral("25")});
  settings.denonMode[0] = kModeHC4500;
  ports.sent.clear();
  setPitchDisplay(0, 0, 128.5, false);
  EXPECT_EQ(sentTo(0x46), QStringList{QStringLiteral("12")});
  EXPECT_EQ(sentTo(0x47), QStringList{QStringLiteral("85")});
  EXPECT_TRUE(state().sides[0][0].ledBank2[10]);
  EXPECT_FALSE(state().sides[0][0].ledBank2[11]);
}

TEST_F(Denon, RingLedsAndTheLedBanks) {
  // Called directly, because connect() would clear the very messages examined here.
  DN_Connect();
  // The refresh at connect sends every LED of both banks, bank-2 64 and 65 included.
  EXPECT_TRUE(ports.sentText().contains(QStringLiteral("B0 4E 40")));
  EXPECT_TRUE(ports.sentText().contains(QStringLiteral("B0 4E 41")));
  EXPECT_TRUE(ports.sentText().contains(QStringLiteral("B1 4E 41")));
  // At about 33 turns a minute 900 ms is half a turn, or 16 of the 32 ring LEDs. Counted from 34
  // that lights LED 50 alone.
  players[0].positionMs = 900;
  players[1].loadedMarker = kLoadedMarker;
  players[1].lengthMs = 180000;
  setRingLeds(0, 0);
  for (int led = 34; led <= 65; ++led) EXPECT_EQ(state().sides[0][0].ledBank2[static_cast<std::size_t>(led)], led == 50) << led;
  // A refused send keeps the shadow and goes out at the next frame; quiet frames send nothing.
  players[0].loadedMarker = kLoadedMarker;
  players[0].lengthMs = 180000;
  // Brings the remembered LED states up to date first, so that the syncMaster change is the one
  // thing waiting when the port refuses.
  updateLeds();
  players[0].syncMaster = 1;
  ports.sent.clear();
  ports.ringFull = true;
  // If this frame recorded the LED as sent although the port took nothing, the next one would find
  // no difference and LED 9 would stay dark.
  updateLeds();
  EXPECT_TRUE(ports.sent.empty());
  ports.ringFull = false;
  updateLeds();
  EXPECT_TRUE(ports.sentText().contains(QStringLiteral("B0 4A 09")));
  ports.sent.clear();
  updateLeds();
  updateLeds();
  EXPECT_EQ(ports.sentText(), QStringList{});
  // The disconnect darkens both banks, 64 and 65 among them, before the ports close.
  ports.sent.clear();
  DN_Disconnect();
  EXPECT_TRUE(ports.sentText().contains(QStringLiteral("B0 4B 09")));
  EXPECT_TRUE(ports.sentText().contains(QStringLiteral("B0 4E 41")));
  EXPECT_LE(ports.sent.back().timeMs, ports.closedAt);
}

TEST_F(Denon, ThePlatterFollowsTheDeck) {
  settings.denonMode[0] = kModeHS5500;
  connect();
  players[0].pitch = 8.3f;
  players[0].discMode = 1;
  deck.stopped[0] = 0;
  updatePlatter(0, 0);
  EXPECT_EQ(sentTo(0x67), QStringList{QStringLiteral("0")});
  EXPECT_EQ(sentTo(0x68), QStringList{QStringLiteral("8")});
  EXPECT_EQ(sentTo(0x66), QStringList{QStringLiteral("127")});
  // The pitch of 8.3 is cut to whole percent, so 8 goes out and the remembered speed is 1.08.
  EXPECT_DOUBLE_EQ(state().sides[0][0].platterSpeedSent, 1.08);
  // Paused: the motor stops and the settle time is set once.
  deck.stopped[0] = 1;
  ports.sent.clear();
  updatePlatter(0, 0);
  EXPECT_EQ(sentTo(0x66), QStringList{QStringLiteral("0")});
  const double settle = state().platterSettleUntil[0];
  EXPECT_EQ(settle, exactTimeMs() + 1300);
  advance(100);
  updatePlatter(0, 0);
  // The deadline must not be moved by later frames of the same pause, or it would keep running
  // ahead of the clock and never pass.
  EXPECT_EQ(state().platterSettleUntil[0], settle);
  // Reverse.
  deck.stopped[0] = 0;
  players[0].jogMode = 13;
  // In reverse the speed comes from the saved pitch and not from the 8.3 still in pitch, so the
  // platter turns at exactly -1.
  players[0].savedPitch = 0;
  ports.sent.clear();
  updatePlatter(0, 0);
  EXPECT_EQ(sentTo(0x67), QStringList{QStringLiteral("127")});
  EXPECT_EQ(sentTo(0x68), QStringList{QStringLiteral("0")});
  EXPECT_DOUBLE_EQ(state().sides[0][0].platterSpeedSent, -1);
  // An HC4500 unit has no platter.
  settings.denonMode[0] = kModeHC4500;
  ports.sent.clear();
  updatePlatter(0, 0);
  EXPECT_TRUE(ports.sent.empty());
}

TEST_F(Denon, ThePlatterSpeedEstimate) {
  connect();
  // Each message brings 10 ticks after 10 ms, a rate of 1 per ms, and 200 of them let the estimate
  // settle. Normal speed is 1480 ticks in the 1818 ms of a turn, about 0.814 per ms, so the result
  // is 1 / 0.814 + 0.02, roughly 1.248.
  for (int i = 0; i < 200; ++i) jwcUpdate(0, 10, 1000 + i * 10.0);
  EXPECT_NEAR(state().platters[0].speed, 1 / (1480 / (60000.0 / 33)) + 0.02, 1e-9);
  jwcUpdate(1, 5, 100);
  // Two messages half a millisecond apart must not turn the division by their gap into infinity or
  // NaN.
  jwcUpdate(1, 5, 100.5);
  EXPECT_TRUE(std::isfinite(state().platters[1].speed));
}

TEST_F(Denon, AStuckOutputIsLoggedOncePerConnection) {
  connect();
  ports.stuckMs = 1500;
  lastLogLine.clear();
  updateLeds();
  EXPECT_EQ(lastLogLine, QStringLiteral("HC-4500 got stuck for 1500 ms"));
  lastLogLine.clear();
  updateLeds();
  EXPECT_TRUE(lastLogLine.isEmpty());
  // The port still reports 1500 ms, so the line can only come back because a new connection allows
  // the message again.
  DN_Connect();
  updateLeds();
  EXPECT_EQ(lastLogLine, QStringLiteral("HC-4500 got stuck for 1500 ms"));
}

}  // namespace
}  // namespace turnova

namespace turnova {
namespace {

using namespace frmDNHC4500;

TEST_F(Denon, ThePitchSliderCanSetTheVolumeInstead) {
  settings.controllerPitchAsVolume = true;
  connect();
  players[1].pitch = 2;
  CC(0, 1, 87, 0.3, -1, -1);
  // The slider value goes into the volume unscaled, on the deck of side 1, where the pitch would
  // otherwise have been set.
  EXPECT_FLOAT_EQ(players[1].volume, 0.3f);
  EXPECT_FALSE(deck.take().join(u' ').contains(QStringLiteral("SetPitch"))) << "the pitch stays";
  settings.controllerPitchAsVolume = false;
}

TEST_F(Denon, SaveSampleModeLoadsTheTrackWithoutALoopAndGoesToPlay) {
  connect();
  players[0].fileName = QStringLiteral("/music/one.mp3");
  state().functionMode[0] = 5;
  // Slots count from 0 while the display counts from 1, hence "Sample 2" for slot 1. After the
  // load the function mode goes from 5 to 4, so the next press of a key does not overwrite a slot.
  play({on(24), off(24)});  // key 2: slot 1
  EXPECT_EQ(sampler.callsTo(QStringLiteral("sampler_LoadSample")).size(), 1);
  EXPECT_TRUE(sampler.callsTo(QStringLiteral("sampler_LoadSample")).value(0).contains(QStringLiteral("one.mp3")));
  EXPECT_EQ(state().functionMode[0], 4);
  EXPECT_EQ(state().sides[0][0].tempText[0], QStringLiteral("Sample 2"));
  EXPECT_EQ(state().sides[0][0].tempText[1], QStringLiteral("Loaded"));
}

TEST_F(Denon, ThePendingLoopInCountsItsBeatsOnTheNumberDisplay) {
  connect();
  players[0].loadedMarker = kLoadedMarker;
  players[0].lengthMs = 180000;
  players[0].loopInSetByUser = true;
  players[0].fileSampleRate = 44100;
  deck.bpm = 120;  // a beat is half a second
  engine.parameters[{0, kParamLoopIn, 0}] = 44100;
  // Positions are in samples: 66150 past the loop-in at 44100 per second is 1.5 seconds, or three
  // beats at 120 BPM. The file's sample rate must therefore be set along with the tempo.
  engine.parameters[{0, kParamPosition, 0}] = 44100 + 44100 * 3 / 2;  // three beats on
  updateLeds();
  EXPECT_EQ(sentTo(0x41), QStringList{QStringLiteral("3")});
  EXPECT_EQ(sentTo(0x40), QStringList{QStringLiteral("111")});
  players[0].loopInSetByUser = false;
}

TEST_F(Denon, TheUnitGivesTheListsTheFocus) {
  connect();
  frmPlaylist::ActiveListBoxNb = 0;
  frmPlaylist::LB1().show();
  frmPlaylist::LB2().show();
  // Knob mode 7 turns keys 1 and 2 into list selectors; in another mode the same key 2 can load a
  // sample.
  state().knobMode[0] = 7;
  state().knobModeUntil[0] = exactTimeMs() + 10000;
  play({on(24), off(24)});  // key 2: the file list
  EXPECT_EQ(frmPlaylist::ActiveListBoxNb, 2);
  EXPECT_EQ(frmPlaylist::ActiveListBox, &frmPlaylist::LB2());
  play({on(23), off(23)});
  EXPECT_EQ(frmPlaylist::ActiveListBoxNb, 1);
  state().knobMode[0] = 0;
  // Shift and note 48 go from the playlist to the file list, and from there back.
  play({on(54), on(48), off(48)});
  EXPECT_EQ(frmPlaylist::ActiveListBoxNb, 2);
  play({on(48), off(48), off(54)});
  EXPECT_EQ(frmPlaylist::ActiveListBoxNb, 1);
  // The HC4500's knob leaves the folder tree for the list with rows and shows the row.
  frmPlaylist::LB1().AddItem({QStringLiteral("/music/one.mp3"), QString(), QString(), QString()});
  frmPlaylist::ActiveListBoxNb = 3;
  play({on(96), off(96)});
  EXPECT_EQ(frmPlaylist::ActiveListBoxNb, 1);
  // The number belongs to the playlist's namespace and outlives this fixture, so it is put back
  // for the tests that follow.
  frmPlaylist::ActiveListBoxNb = 0;
}

}  // namespace
}  // namespace turnova
