// The ME-701 replayed as byte tables through the recorded ports: the identity probe, connecting
// with its mode messages, the deck-2 translation, sample captures, repeated values and the LED
// message.
#include <gtest/gtest.h>

#include <cmath>

#include "controllers/controller_helpers.h"
#include "controllers/controller_test_support.h"
#include "controllers/controllers.h"
#include "controllers/me701.h"
#include "decks/deck_operations.h"
#include "effects/deck_effects.h"
#include "sampler/fake_sampler_engine.h"
#include "sampler/sample_slot.h"
#include "shell/settings.h"
#include "shell/sound_engine.h"

namespace turnova {
namespace {

using namespace frmME701;

// Seventeen bytes with the closing F7 at index 16; the rejection cases below cut, overwrite or
// move that end.
const std::vector<std::uint8_t> kReply = {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x00, 0x20, 0x6E, 0x19,
                                          0x0F, 0x07, 0x01, 0x00, 0x00, 0x00, 0x01, 0xF7};

class Me701 : public testing::ControllerTest {
 protected:
  // The driver keeps its connection flag and state in globals, so jog state, sample slots and
  // driver state are cleared here before a test runs. The ME701 port stands at index 1 of the
  // inputs, which is what the "01 - " of the stored entry counts.
  void SetUp() override {
    ControllerTest::SetUp();
    resetJogState();
    for (auto& s : samples) s.reset();
    samplerStarted = false;
    unload();
    ports.inputs = {QStringLiteral("Midi Through"), QStringLiteral("ME701 MIDI 1"), QStringLiteral("Keys")};
    settings.me701MidiDevice = QStringLiteral("01 - ME701 MIDI 1");
    ::turnova::testing::actionCalls().clear();
  }
  // Disconnect goes first because it still sends messages and closes the port through the recorded
  // ports, and unload then drops the state it worked with.
  void TearDown() override {
    Disconnect();
    unload();
    for (auto& s : samples) s.reset();
    samplerStarted = false;
    ControllerTest::TearDown();
  }
  // Clears the handshake messages and recorded deck calls, so a test sees just what its own input
  // causes. A failed ASSERT here leaves this helper alone; the calling test runs on.
  void connect() {
    Connect();
    ASSERT_TRUE(me701Connected);
    ports.sysex.clear();
    deck.take();
  }
  void play(std::initializer_list<std::uint32_t> messages, double gapMs = 0) {
    ControllerTest::play(&handleCuedMessages, messages, gapMs);
  }
  // Bits count from the lowest bit of byte 0 of the whole message: bit 89 is byte 11, bit 1.
  bool ledBit(int bit) const { return (state().ledMessage[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1; }

  testing::FakeSamplerEngine sampler;
};

TEST_F(Me701, TheProbeAsksOnlyTheIdentityQuestionOfFreePortsAndClosesThemAll) {
  // One port has a scripted reply. "Midi Through" has none and so takes the probe's full timeout,
  // while "Keys" is held by the bindings and must be skipped.
  ports.sysexReplies[QStringLiteral("ME701 MIDI 1")] = kReply;
  settings.midiDevices[0].deviceName = QStringLiteral("Keys");  // the bindings hold this one
  settings.midiDevices[0].connected = true;
  settings.me701MidiDevice.clear();
  const double start = exactTimeMs();
  ASSERT_TRUE(probeMidiDevices());
  EXPECT_EQ(settings.me701MidiDevice, QStringLiteral("01 - ME701 MIDI 1"));
  EXPECT_EQ(ports.connects, 2) << "the port in use is not opened";
  EXPECT_EQ(ports.closes, 2);
  // The silent port got the universal identity request alone, and was given up after 400 ms.
  ASSERT_GE(ports.sysex.size(), 2u);
  const std::vector<std::uint8_t> request = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  EXPECT_EQ(ports.sysex[0].bytes, request);
  EXPECT_EQ(ports.sysex[0].port, QStringLiteral("Midi Through"));
  EXPECT_EQ(ports.sysex[1].bytes, request);
  EXPECT_EQ(ports.sysex[1].port, QStringLiteral("ME701 MIDI 1"));
  EXPECT_GE(ports.sysex[1].timeMs - start, 400);
  for (const auto& m : ports.sysex)
    EXPECT_TRUE(m.port != u"Midi Through" || m.bytes == request) << "the silent port hears only the question";
  // Releases "Keys" again, so the bindings hold no input during the failing probes below.
  settings.midiDevices[0] = MidiDeviceEntry{};

  // Replies cut short, without F7, or far too long are not the unit's.
  std::vector<std::uint8_t> shortReply(kReply.begin(), kReply.begin() + 12);
  // Still 17 bytes, with just the end mark wrong, so a check of length and leading bytes alone
  // would accept it.
  std::vector<std::uint8_t> noEnd = kReply;
  noEnd[16] = 0x00;
  // Swaps the end mark for filler up to 10240 bytes and then adds F7 again: 10241 bytes that begin
  // and end like the real reply, so the length is what gives it away.
  std::vector<std::uint8_t> huge = kReply;
  huge.pop_back();
  huge.resize(10240, 0x10);
  huge.push_back(0xF7);
  for (const auto& reply : {shortReply, noEnd, huge}) {
    ports.sysexReplies[QStringLiteral("ME701 MIDI 1")] = reply;
    settings.me701MidiDevice.clear();
    EXPECT_FALSE(probeMidiDevices()) << reply.size();
    EXPECT_TRUE(settings.me701MidiDevice.isEmpty());
  }
}

TEST_F(Me701, ConnectSwitchesTheUnitIntoMidiModeAndTheFiltersOn) {
  EXPECT_EQ(portName(QStringLiteral("01 - ME701 MIDI 1")), QStringLiteral("ME701 MIDI 1"));
  // A prefix needs two digits and then space, dash, space. One digit or missing spaces leave the
  // whole text as the port name.
  EXPECT_EQ(portName(QStringLiteral("1 - ME701")), QStringLiteral("1 - ME701"));
  EXPECT_EQ(portName(QStringLiteral("01-ME701")), QStringLiteral("01-ME701"));
  const double start = exactTimeMs();
  Connect();
  ASSERT_TRUE(me701Connected);
  EXPECT_EQ(ports.connectedName, QStringLiteral("ME701 MIDI 1"));
  ASSERT_EQ(ports.sysex.size(), 3u);
  EXPECT_EQ(ports.sysex[0].bytes, modeMessage());
  // The mode text starts at byte 3 of the message and is nine characters long.
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(ports.sysex[0].bytes.data()) + 3, 9), QByteArray("MIDI_MODE"));
  EXPECT_EQ(ports.sysex[1].bytes, ledsOffMessage());
  EXPECT_EQ(ports.sysex[1].bytes.size(), 36u);
  EXPECT_EQ(ports.sysex[1].bytes[35], 0xF7);
  EXPECT_EQ(ports.sysex[2].bytes, modeQueryMessage());
  // The query follows 200 ms after the start. The exact comparison works because the test moves
  // the clock itself.
  EXPECT_EQ(ports.sysex[2].timeMs - start, 200);
  // The filter is switched on for four decks, although the unit's own controls address decks 1 and
  // 2.
  for (int d = 0; d < 4; ++d) EXPECT_TRUE(deckEffect(d, kEffectFilter).enabled) << d;
  ports.sysex.clear();
  Disconnect();
  // The release message has to be the last thing sent before the port closes.
  ASSERT_EQ(ports.sysex.size(), 2u);
  EXPECT_EQ(ports.sysex[1].bytes, modeReleaseMessage());
  EXPECT_EQ(ports.closes, 1);
}

TEST_F(Me701, DeckTwoSwapsLoopButtonsAndHasItsOwnEffectSelectAndJog) {
  connect();
  play({on(68), off(68)});
  EXPECT_EQ(state().storedLoopBeats[1], 1) << "68 is deck 2's loop length";
  play({on(67), off(67)});
  EXPECT_EQ(state().storedLoopBeats[1], 1) << "67 is deck 2's loop on/off";
  // Deck 1 has 43 for its loop length. Two presses step the stored length to 2, where one press of
  // 68 took deck 2 to 1.
  play({on(43), off(43), on(43), off(43)});
  EXPECT_EQ(state().storedLoopBeats[0], 2);
  // Both panels start on Flanger, so a step that reached the wrong deck would show up in
  // effectPanel[0].
  state().effectPanel[0] = state().effectPanel[1] = kPanelFlanger;
  play({cc(22, 127)});
  EXPECT_EQ(state().effectPanel[1], kPanelEcho);
  EXPECT_EQ(state().effectPanel[0], kPanelFlanger);
  players[1].discMode = 2;  // list stepping gathers every tick
  // Data 65 is worth 5 ticks here. Three equal messages must add up to 15; a filter for repeated
  // values would stop at 5.
  play({cc(24, 65), cc(24, 65), cc(24, 65)});
  EXPECT_EQ(lastJogTicks[1], 5);
  EXPECT_EQ(players[1].jogStepAccum, 15) << "a relative jog acts on every repeated value";
  // An absolute control ignores a repeated value: an unnamed one logs only once.
  play({cc(30, 20), cc(30, 20)});
  EXPECT_EQ(logTexts().filter(QStringLiteral("CC: 0 30 ")).size(), 1) << logTexts().join(u'|').toStdString();
  // LED bits: deck 2 adds 24, except 92-94.
  const struct {
    int led, bit;
  } leds[] = {{92, 89}, {93, 90}, {94, 91}, {88, 112}, {52, 76}};
  // The common case adds 24 for deck 2, so 88 gives 112 and 52 gives 76. The three exceptions
  // subtract 3 instead: 92 gives 89.
  for (const auto& l : leds) EXPECT_EQ(getLed(l.led, 1), l.bit) << l.led;
}

TEST_F(Me701, ASampleButtonCapturesStoresAndThenPlaysTheSlot) {
  connect();
  // The engine value is 1000 at the first press and 45100 at the second, so the capture ends 44100
  // further on than it began.
  engine.parameters[{0, 1, 0}] = 1000;
  players[0].cueRecordMode = true;
  play({on(38), off(38)});
  // Starting a capture also ends cue-record mode.
  EXPECT_FALSE(players[0].cueRecordMode);
  // A start time above 0 marks a capture in progress, and storing the sample puts it back to 0.
  // That is how the same button tells its first press from its second.
  EXPECT_GT(state().captureStartTime[0][0], 0);
  engine.parameters[{0, 1, 0}] = 45100;
  play({on(38), off(38)});
  EXPECT_EQ(state().captureStartTime[0][0], 0);
  // The inner parentheses are needed: without them the comma inside the braces would split the
  // macro's arguments.
  EXPECT_EQ((sampler.parameters[{0, slot_parameter::kPlayState}]), 0) << "stored resting";
  play({on(38), off(38)});
  EXPECT_EQ((sampler.parameters[{0, slot_parameter::kPlayState}]), 1);
  EXPECT_EQ((sampler.parameters[{0, slot_parameter::kPosition}]), 0);
  EXPECT_EQ(samples[0]->outputToPlayer, 0);
}

TEST_F(Me701, TheRunningLightRestsFromNineHundredFiftyAndBeatSearchEndsAfterEightSeconds) {
  connect();
  // A running loop together with the held button 40 brings up the running light, so the release
  // comes after both light checks.
  deckEffect(0, kEffectLoop).paramValue[1] = 1;  // the loop runs
  play({on(40)});
  static constexpr int kRunning[] = {52, 44, 94, 46, 54, 62, 42, 41, 40, 92};
  // Moves to the next whole second and then 950 ms into it. From 12345 the step is 655 + 950,
  // which lands on 13950.
  advance(1000 - std::fmod(exactTimeMs(), 1000) + 950);
  updateLeds();
  for (int led : kRunning) EXPECT_FALSE(ledBit(led)) << led;
  advance(100);  // 50 ms into the next second: the first is lit
  updateLeds();
  EXPECT_TRUE(ledBit(52));
  play({off(40)});
  play({on(29), off(29)});
  EXPECT_EQ(players[0].discMode, 3);
  // 7990 ms stays just below the eight-second limit, and the 20 ms added below make 8010, just
  // past it. The mode ends inside updateLeds, so time passing alone does not change it.
  advance(7990);
  updateLeds();
  EXPECT_EQ(players[0].discMode, 3);
  advance(20);
  updateLeds();
  EXPECT_EQ(players[0].discMode, 0);
  // Two quiet frames send nothing.
  updateLeds();
  // The frame before this may still send pending changes; its messages are dropped so that the
  // next frame has to be silent by itself.
  ports.sysex.clear();
  updateLeds();
  EXPECT_TRUE(ports.sysex.empty());
}

}  // namespace
}  // namespace turnova
