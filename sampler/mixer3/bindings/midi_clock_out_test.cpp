// The MIDI clock output against the recording engine and the fake MIDI system: which deck
// leads, what interval and message reach the engine's clock, and when nothing starts.
#include "bindings/midi_clock_out.h"

#include <gtest/gtest.h>

#include "bindings/key_bindings.h"
#include "decks/deck_test_support.h"
#include "platform/forms/prompter.h"
#include "platform/midi/fake_midi_system.h"
#include "shell/frame_jobs.h"

namespace turnova::testing {
namespace {

class MidiClockOutTest : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    midi.addOutput("Synth");
    tnv::platform::setMidiSystem(&midi);
    tnv::platform::setPrompter(&prompter);
    settings.sendMidiClock = true;
    settings.midiClockDevice = 0;
    // Deck 1 plays at 120 BPM, deck 2 at 150, both loud.
    players[0].bpm = 120;
    players[1].bpm = 150;
    players[0].mainGain = 0.8f;
    players[1].mainGain = 0.5f;
    players[1].crossfaderGain = 1;
    players[0].paused = players[1].paused = false;
  }
  void TearDown() override {
    midiOutClockStop();
    tnv::platform::setPrompter(nullptr);
    tnv::platform::setMidiSystem(nullptr);
    DeckTest::TearDown();
  }
  QStringList clockCalls() {
    QStringList calls;
    for (const QString& line : engine.log)
      if (line.startsWith(QLatin1String("midiClock"))) calls << line;
    return calls;
  }

  tnv::platform::FakeMidiSystem midi;
  tnv::platform::ScriptedPrompter prompter;
};

TEST_F(MidiClockOutTest, TheLouderPlayingDeckLeadsAndEqualLevelsKeepTheMaster) {
  struct Case {
    float v0, v1;
    bool paused0, paused1;
    int master;
  } cases[] = {
      {0.8f, 0.5f, false, false, 0},  // deck 1 louder
      {0.8f, 0.5f, true, false, 1},   // deck 1 paused: deck 2 takes over
      {0.5f, 0.5f, false, false, 1},  // equal: the last master stays
      {0.5f, 0.8f, false, false, 1},
      {0.5f, 0.5f, false, false, 1},
      {0.8f, 0.5f, false, false, 0},
      {0.5f, 0.5f, false, false, 0},
      {0.5f, 0.5f, true, true, 0},    // both paused: the last master
      {0.0f, 0.0f, true, false, 1},   // silent deck 2 playing alone
  };
  midiOutClockStart();
  ASSERT_TRUE(midiClockOutOpen);
  for (const Case& c : cases) {
    players[0].mainGain = c.v0;
    players[1].mainGain = c.v1;
    players[0].paused = c.paused0;
    players[1].paused = c.paused1;
    midiOutClockUpdate();
    EXPECT_EQ(midiClockMaster(), c.master) << c.v0 << " " << c.v1 << " " << c.paused0 << c.paused1;
  }
}

TEST_F(MidiClockOutTest, IntervalsAndMessagesOfClockAndTap) {
  const auto clock = midiClockBeat(120, false);
  EXPECT_NEAR(clock.intervalMs, 20.833, 0.001);
  EXPECT_EQ(clock.message, 0xF8u);
  const auto tap = midiClockBeat(150, true);
  EXPECT_DOUBLE_EQ(tap.intervalMs, 400);
  EXPECT_EQ(tap.message, 0x7F0191u);

  // The clock starts with the master's first interval; a later tempo only moves it.
  midiOutClockStart();
  EXPECT_EQ(clockCalls(), (QStringList{"midiClock_SetMessage(248)", "midiClock_Start(20.833333333333332)"}));
  engine.takeLog();
  players[0].bpm = 128;
  midiOutClockUpdate();
  EXPECT_EQ(clockCalls(), (QStringList{"midiClock_SetMessage(248)", "midiClock_SetInterval(19.53125)"}));
  engine.takeLog();
  // A tap at 100 BPM is a beat of 600 ms, taken: the message is set before the interval, so
  // the engine knows the long interval belongs to a tap.
  settings.midiClockSendTap = true;
  players[0].bpm = 100;
  midiOutClockUpdate();
  EXPECT_EQ(clockCalls(), (QStringList{"midiClock_SetMessage(8323473)", "midiClock_SetInterval(600)"}));
}

TEST_F(MidiClockOutTest, NoClockStartsBeforeAValidInterval) {
  settings.midiClockSendTap = true;
  players[0].bpm = 3;  // a beat of 20 s: no interval the engine takes
  players[0].pitch = -90;
  midiOutClockStart();
  EXPECT_TRUE(midiClockOutOpen);
  EXPECT_EQ(clockCalls(), (QStringList{"midiClock_SetMessage(8323473)"}));
  engine.takeLog();
  players[0].pitch = 0;
  players[0].bpm = 120;
  midiOutClockUpdate();
  EXPECT_EQ(clockCalls(), (QStringList{"midiClock_SetMessage(8323473)", "midiClock_Start(500)"}));
}

TEST_F(MidiClockOutTest, SwitchedOffOrMissingOutputSendsNothing) {
  // Switched off: no output, so the transport words send nothing and the time code job,
  // which needs the output open, stays still.
  settings.sendMidiClock = false;
  midiOutClockStart();
  EXPECT_FALSE(midiClockOutOpen);
  for (const char* word : {"midiclock_sendstart", "midiclock_sendstop", "midiclock_sendcontinue"})
    Keyb_RunCommand(0, QString::fromLatin1(word), QString(), 0);
  EXPECT_EQ(midi.sentCount(0), 0u);
  EXPECT_TRUE(clockCalls().isEmpty());

  // A device number past the outputs the system has.
  settings.sendMidiClock = true;
  settings.midiClockDevice = 1;
  midiOutClockStart();
  EXPECT_FALSE(midiClockOutOpen);
  ASSERT_EQ(prompter.asked().size(), 1u);
  EXPECT_EQ(prompter.asked()[0].text, "Error Opening MIDI Out device (Device no longer found)");
  EXPECT_TRUE(clockCalls().isEmpty());
}

TEST_F(MidiClockOutTest, TransportWordsGoOutWholeOnTheOpenOutputAndStopClosesIt) {
  midiOutClockStart();
  ASSERT_TRUE(midiClockOutOpen);
  Keyb_RunCommand(0, QStringLiteral("midiclock_sendstart"), QString(), 0);
  Keyb_RunCommand(0, QStringLiteral("midiclock_sendstart"), QString(), -1);  // the release sends nothing
  Keyb_RunCommand(0, QStringLiteral("midiclock_sendstop"), QString(), 0);
  Keyb_RunCommand(0, QStringLiteral("midiclock_sendcontinue"), QString(), 0);
  Keyb_RunCommand(0, QStringLiteral("midiclock_sendcustom"), QStringLiteral("&H7F3C90"), 0);
  const auto sent = midi.sentTo(0);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].bytes, (std::vector<std::uint8_t>{0xFA}));
  EXPECT_EQ(sent[1].bytes, (std::vector<std::uint8_t>{0xFC}));
  EXPECT_EQ(sent[2].bytes, (std::vector<std::uint8_t>{0xFB}));
  EXPECT_EQ(sent[3].bytes, (std::vector<std::uint8_t>{0x90, 0x3C, 0x7F}));

  engine.takeLog();
  midiOutClockStop();
  EXPECT_EQ(clockCalls(), (QStringList{"midiClock_Stop()"}));
  EXPECT_FALSE(midiClockOutOpen);
  EXPECT_EQ(midiClockOutHandle(), nullptr);
}

}  // namespace
}  // namespace turnova::testing
