// Mapped controls of a controller description: byte patterns and what input reaches the
// application through a recording interface on the test's clock.
#include <gtest/gtest.h>

#include "devices/hid_test_support.h"
#include "skin/skin.h"

using namespace deckcore;
using deckcore::testing::ControlCall;
using deckcore::testing::ControlRecorder;
using deckcore::testing::LoadedDevice;

namespace {

// The position of an element in this text is its index for input(n). The midi type matters:
// patterns are then read as hexadecimal tokens, whereas a keyboard device reads them as key names.
std::string midi(const std::string& controls) {
  return "<DEVICE>\n\t<NAME>Pad</NAME>\n\t<TYPE>midi</TYPE>\n" + controls + "</DEVICE>\n";
}

// Recorded calls carry value ids, not words, so expectations are built from the same lookup. A
// ControlCall lists the operation, value id, specifier and player, then the numbers passed, if
// there are any.
const int kVolume = ControlRecorder::id("volume");
const int kPlay = ControlRecorder::id("play");
const int kJog = ControlRecorder::id("jog");

}  // namespace

TEST(HidPatterns, TokensReadAsATableAndFormatBackEqual) {
  LoadedDevice d(midi("<input><type>button</type><value>play</value></input>"));
  HIDObject& c = d.input(0);
  struct Case {
    const char* text;
    // Literal tokens give 0..255 and placeholders negative numbers. 9P is -(240 + 9) = -249.
    // Lower-case f counts as 0, so 9f is 9 * 16 + 0 = 144, and G1 is 0 * 16 + 1 = 1. ABC is
    // dropped because a token must be two characters long.
    BytePattern expected;
  } cases[] = {
      {"9F", {159}},   {"9f", {144}},         {"VV", {-1}},           {"9P", {-249}},        {"0P", {-240}},
      {"FP", {-255}},  {"G1", {1}},           {"B0 ABC 07", {176, 7}}, {"NZ", {-11}},         {"VN VS VT", {-10, -2, -3}},
      {"VH VA", {-4, -7}}, {"", {}},          {"9P 0B VV", {-249, 11, -1}},
  };
  for (const Case& k : cases) {
    // The leftover 42 shows that parsing replaces the pattern instead of appending to it; the
    // empty text must leave nothing behind.
    BytePattern p{42};
    c.parseBytes(p, k.text, false);
    EXPECT_EQ(p, k.expected) << k.text;
  }
  // Parsing also sets state on the control itself, not just on the pattern passed in: a pattern
  // holding both VL and VH marks the control as fourteen-bit.
  EXPECT_FALSE(c.fourteenBit);
  BytePattern p;
  c.parseBytes(p, "E0 VL VH", false);
  EXPECT_TRUE(c.fourteenBit);

  EXPECT_EQ(c.formatBytes({-249, 11, -1}), "9P 0B VV");
  // Each text goes to numbers, back to text and to numbers again. The 00 and 07 tokens need
  // formatting to keep two digits, since a single character would be dropped on the next read.
  for (const char* text : {"9P 0B VV", "B0 07 VH VL VM VA NZ VN", "F0 00 20 7F F7"}) {
    BytePattern read;
    c.parseBytes(read, text, false);
    EXPECT_EQ(c.formatBytes(read), text);
    BytePattern again;
    c.parseBytes(again, c.formatBytes(read), false);
    EXPECT_EQ(again, read);
  }

  LoadedDevice keys("<DEVICE><NAME>Keys</NAME><TYPE>keyboard</TYPE>"
                    "<input><type>button</type><value>play</value><bytes>a</bytes></input></DEVICE>");
  HIDObject& k = keys.input(0);
  // One key name fills both patterns, which differ only in the leading direction number; 97 is the
  // character code of a. Formatting leaves that number out, so the direction has to come from the
  // pattern's slot.
  EXPECT_EQ(k.patterns[0][kPatternDown], (BytePattern{1, 97}));
  EXPECT_EQ(k.patterns[0][kPatternUp], (BytePattern{0, 97}));
  EXPECT_EQ(k.formatBytes(k.patterns[0][kPatternDown]), "a");
}

TEST(HidPatterns, PlayerChannelsAreCheckedWhenReadAndAtUse) {
  LoadedDevice d(midi("<input><type>button</type><value>play</value><bytes_down>9P 0B 7F</bytes_down>"
                      "<maxplayer>3</maxplayer></input>"));
  HIDObject& c = d.input(0);
  for (int channel = 0; channel <= 4; ++channel) {
    // The message is offered for all four players, but 9P matches only where the low nibble
    // selects the player asked for: 0x92 acts for player 2 alone. Channel 4 finds no player. The
    // release follows at once because the control has no up pattern.
    for (int p = 0; p < 4; ++p) c.handleInput({0x90 + channel, 0x0B, 0x7F}, p, 0);
    const auto calls = d.recorder.take();
    if (channel <= 3) {
      EXPECT_EQ(calls, (std::vector<ControlCall>{{"press", kPlay, "", channel}, {"release", kPlay, "", channel}}))
          << channel;
    } else {
      EXPECT_TRUE(calls.empty()) << "channel 4 is past maxplayer 3";
    }
  }
  // Requesting players outside 0..3 are refused at use.
  for (int p : {-1, 4, 200}) EXPECT_FALSE(c.handleInput({0x90, 0x0B, 0x7F}, p, 0));
  // updateOutput returns nothing, so the empty recorder is the only evidence that these calls did
  // nothing.
  c.updateOutput(-3);
  c.updateOutput(99);
  EXPECT_TRUE(d.recorder.take().empty());

  // Out-of-range fields are refused when read, each with one log line naming the file.
  LoadedDevice bad(midi("<input><type>button</type><value>play</value><bytes_down>9P 0B 7F</bytes_down>"
                        "<maxplayer>200</maxplayer><playeroffset>-40</playeroffset><player>99</player></input>"
                        "<input><type>button</type><value>deviceplayermap</value><valuespecifier>0-20</valuespecifier>"
                        "<bytes_down>90 30 7F</bytes_down></input>"
                        "<input><type>button</type><value>play</value><player>7</player><bytes>B0 01 VV</bytes></input>"));
  HIDObject& b = bad.input(0);
  // A refused field keeps its default: 3 for the highest player, 0 for the offset and the number.
  EXPECT_EQ(b.maxPlayer, 3);
  EXPECT_EQ(b.playerOffset, 0);
  EXPECT_EQ(b.playerNumber, 0);
  // The three lines belong to the first control's three fields. The map specifier 0-20 and player
  // 7 pass the read without a log line and are stopped only at use.
  EXPECT_EQ(bad.recorder.logLines.size(), 3u);
  for (const std::string& line : bad.recorder.logLines) EXPECT_NE(line.find(bad.path), std::string::npos) << line;
  for (int channel = 0; channel < 16; ++channel) b.handleInput({0x90 + channel, 0x0B, 0x7F}, 0, 0);
  bad.input(1).handleInput({0x90, 0x30, 0x7F}, 0, 0);  // a map index outside the map
  EXPECT_EQ(bad.device.playerMap[0], 0);
  bad.input(2).handleInput({0xB0, 0x01, 0x40}, 0, 0);  // fixed player 7 has no per-player state
  const auto calls = bad.recorder.take();
  // Only setrel is counted because the first control rightly records a press and release on
  // channel 0, so the list isn't empty.
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const ControlCall& c) { return c.op == "setrel"; }), 0);
}

TEST(HidInputs, SlidersJogsAndFourteenBitValues) {
  LoadedDevice d(midi("<input><type>slider</type><value>volume</value><bytes>B0 07 VV</bytes></input>"
                      "<input><type>slider</type><value>volume</value><bytes>B0 08 VV</bytes><invert>yes</invert></input>"
                      "<input><type>jogwheel</type><value>jog</value><bytes>B0 09 VS</bytes><invert>yes</invert></input>"
                      "<input><type>slider</type><value>pitch</value><bytes>E0 VL VH</bytes></input>"));
  // Byte 0x40 is expected as 0.5 although 64 / 127 is about 0.504, so the middle of a slider is
  // exact, inverted or not. VS counts from 64: 67 is +3, and inverting gives -3. The pitch message
  // carries its low byte first; the value is high / 128 + low / 16384, so 0x40 with 0x00 is 0.5
  // and the top is 16383 / 16384, just short of 1.
  struct Case {
    int input;
    std::vector<int> message;
    ControlCall expected;
  } cases[] = {
      {0, {0xB0, 7, 0x7F}, {"setrel", kVolume, "", 0, 1.0}},
      {0, {0xB0, 7, 0x40}, {"setrel", kVolume, "", 0, 0.5}},
      {0, {0xB0, 7, 0x00}, {"setrel", kVolume, "", 0, 0.0}},
      {1, {0xB0, 8, 0x7F}, {"setrel", kVolume, "", 0, 0.0}},
      {1, {0xB0, 8, 0x40}, {"setrel", kVolume, "", 0, 0.5}},
      {1, {0xB0, 8, 0x00}, {"setrel", kVolume, "", 0, 1.0}},
      {2, {0xB0, 9, 67}, {"addscaled", kJog, "", 0, -3.0, 1.0}},
      {3, {0xE0, 0x00, 0x40}, {"setrel", ControlRecorder::id("pitch"), "", 0, 0.5}},
      {3, {0xE0, 0x7F, 0x7F}, {"setrel", ControlRecorder::id("pitch"), "", 0, 127 / 128.0 + 127 / 16384.0}},
  };
  for (const Case& k : cases) {
    EXPECT_TRUE(d.input(k.input).handleInput(k.message, 0, 0));
    // Taking the calls also empties the recorder, so each case must produce exactly one call of
    // its own.
    EXPECT_EQ(d.recorder.take(), std::vector<ControlCall>{k.expected}) << k.input;
  }
  EXPECT_FALSE(d.input(0).handleInput({0xB1, 7, 0x7F}, 0, 0)) << "another channel";
  EXPECT_FALSE(d.input(0).handleInput({0xB0, 7}, 0, 0)) << "another length";
}

TEST(HidInputs, PickUpTakesOverOnlyWithinATolerance) {
  LoadedDevice d(midi("<input><type>slider2</type><value>volume</value><bytes>B0 07 VV</bytes></input>"));
  HIDObject& c = d.input(0);
  // A reference into the recorder's values: assigning to it changes what the control sees as the
  // application's current value, as if something else had moved it.
  double& value = d.recorder.relative[{kVolume, 0}];
  value = 0.8;
  c.handleInput({0xB0, 7, 20}, 0, 0);  // the fader starts far below the value
  c.handleInput({0xB0, 7, 30}, 0, 0);
  EXPECT_TRUE(d.recorder.take().empty());
  // 40 / 127 is about 0.3150 and the value about 0.3161. The value stays above the fader at every
  // step, so the fader never crosses it and only the distance decides.
  value = 40 / 127.0 + 0.0011;  // just beyond the fader's next step
  c.handleInput({0xB0, 7, 40}, 0, 0);
  EXPECT_TRUE(d.recorder.take().empty());
  value = 50 / 127.0 + 0.0009;  // within 0.001 of it
  c.handleInput({0xB0, 7, 50}, 0, 0);
  // Once it takes over, the control sends the fader's own position, not the value it met.
  EXPECT_EQ(d.recorder.take(), (std::vector<ControlCall>{{"setrel", kVolume, "", 0, 50 / 127.0}}));
}

TEST(HidInputs, ButtonsPressAndReleaseByTheirPatterns) {
  struct Case {
    const char* elements;
    // With both patterns, press and release follow the key. The onkeyup action, or a missing down
    // pattern, moves both to the up message. With only a down pattern both come at once, as no up
    // message would ever match to end the press.
    std::vector<std::string> onDown, onUp;
  } cases[] = {
      {"<bytes_down>90 10 7F</bytes_down><bytes_up>80 10 00</bytes_up>", {"press"}, {"release"}},
      {"<bytes_down>90 10 7F</bytes_down><bytes_up>80 10 00</bytes_up><action>onkeyup</action>", {}, {"press", "release"}},
      {"<bytes_up>80 10 00</bytes_up>", {}, {"press", "release"}},
      {"<bytes_down>90 10 7F</bytes_down>", {"press", "release"}, {}},
  };
  for (const Case& k : cases) {
    LoadedDevice d(midi(std::string("<input><type>button</type><value>play</value>") + k.elements + "</input>"));
    auto ops = [&] {
      std::vector<std::string> out;
      for (const ControlCall& c : d.recorder.take()) out.push_back(c.op);
      return out;
    };
    d.device.handleInput({0x90, 0x10, 0x7F}, 0);
    EXPECT_EQ(ops(), k.onDown) << k.elements;
    d.device.handleInput({0x80, 0x10, 0x00}, 0);
    EXPECT_EQ(ops(), k.onUp) << k.elements;
  }
}

TEST(HidInputs, KeyHoldConditionFiresFromTheUpdateOnTheInjectedClock) {
  const std::string control =
      "<input><type>button</type><value>cue</value><action>oncondition</action>"
      "<condition><type>keyholdtime_greater</type><value>500</value></condition>"
      "<bytes_down>90 10 7F</bytes_down><bytes_up>80 10 00</bytes_up></input>";
  const int kCue = ControlRecorder::id("cue");
  {
    LoadedDevice d(midi(control));
    // The device's update reads this clock, so assigning to the reference moves time without
    // waiting. Key messages carry their own time and are given the same number.
    double& now = d.recorder.clock.time;
    now = 1000;
    d.device.handleInput({0x90, 0x10, 0x7F}, now);
    EXPECT_TRUE(d.recorder.take().empty());
    now = 1499;
    d.device.update();
    EXPECT_TRUE(d.recorder.take().empty());
    // 1500 - 1000 is exactly the 500 of the condition, so the limit itself counts as held long
    // enough; at 1499 the control is still pending.
    now = 1500;
    d.device.update();
    EXPECT_EQ(d.recorder.take(), (std::vector<ControlCall>{{"press", kCue, "", 0}, {"release", kCue, "", 0}}));
    now = 1600;
    d.device.update();
    EXPECT_TRUE(d.recorder.take().empty()) << "fires once";
    d.device.handleInput({0x80, 0x10, 0x00}, now);
    // Letting go still sends its release, although the firing already sent one; a receiver must
    // accept the second.
    EXPECT_EQ(d.recorder.take(), (std::vector<ControlCall>{{"release", kCue, "", 0}}));
  }
  {
    LoadedDevice d(midi(control));
    double& now = d.recorder.clock.time;
    now = 1000;
    d.device.handleInput({0x90, 0x10, 0x7F}, now);
    now = 1300;
    d.device.handleInput({0x80, 0x10, 0x00}, now);
    // The key was held for 300 only. The updates run past 1500, where a control still pending
    // would have fired, and the pending list must end up empty.
    for (now = 1300; now < 2500; now += 100) d.device.update();
    EXPECT_TRUE(d.recorder.take().empty());
    EXPECT_TRUE(d.device.pendingControls.empty());
  }
}

TEST(HidInputs, PlayersFollowVariablesTheActiveDeckAndFixedNumbers) {
  LoadedDevice d(midi("<input><type>button</type><value>play</value><player>%deck%</player><bytes_down>90 01 7F</bytes_down></input>"
                      "<input><type>button</type><value>play</value><player>active</player><bytes_down>90 02 7F</bytes_down></input>"
                      "<input><type>button</type><value>play</value><player>-1</player><bytes_down>90 03 7F</bytes_down></input>"
                      "<input><type>button</type><value>play</value><player>2</player><bytes_down>90 04 7F</bytes_down></input>"
                      "<input><type>button</type><value>play</value><player>12</player><bytes_down>90 05 7F</bytes_down></input>"));
  Skin skin(&d.recorder);
  // Notes 1 to 5 follow the order of the elements, hence note - 1. Each message is offered for
  // player 0, so any other result comes from the control's own player setting; -99 means nothing
  // was recorded.
  auto pressedFor = [&](int note) {
    d.input(note - 1).handleInput({0x90, note, 0x7F}, 0, 0);
    const auto calls = d.recorder.take();
    return calls.empty() ? -99 : calls.front().player;
  };
  skin.setVariable("deck", "2");
  EXPECT_EQ(pressedFor(1), 2);
  // No reload happens in between: the variable is looked up at each input. Its name is stored
  // without the percent signs.
  skin.setVariable("deck", "3");
  EXPECT_EQ(pressedFor(1), 3);
  EXPECT_EQ(d.input(0).playerVariable, "deck");
  d.recorder.activeDeck = 1;
  EXPECT_EQ(pressedFor(2), 1);
  // Player -1 behaves as the word active does.
  EXPECT_EQ(pressedFor(3), 1);
  d.recorder.activeDeck = 3;
  EXPECT_EQ(pressedFor(2), 3);
  EXPECT_EQ(pressedFor(3), 3);
  EXPECT_TRUE(d.input(3).fixedPlayer);
  EXPECT_EQ(pressedFor(4), 2);
  // 12 is kept as read, unlike the 99 refused above, but it lies past the four players with
  // per-player state and isn't marked fixed.
  EXPECT_FALSE(d.input(4).fixedPlayer);
  EXPECT_EQ(d.input(4).playerNumber, 12);
}

TEST(HidInputs, PlayerMapButtonSwapsAndRestores) {
  LoadedDevice d(midi("<input><type>button</type><value>deviceplayermap</value><valuespecifier>0-2</valuespecifier>"
                      "<bytes_down>90 30 7F</bytes_down></input>"));
  // The specifier 0-2 names two map entries, and each press exchanges them. Pressing twice
  // therefore restores the map, which the loop checks over its whole length.
  d.device.handleInput({0x90, 0x30, 0x7F}, 0);
  EXPECT_EQ(d.device.playerMap[0], 2);
  EXPECT_EQ(d.device.playerMap[2], 0);
  EXPECT_EQ(d.device.playerMap[1], 1);
  d.device.handleInput({0x90, 0x30, 0x7F}, 0);
  for (int i = 0; i < kPlayerMapSize; ++i) EXPECT_EQ(d.device.playerMap[static_cast<std::size_t>(i)], i);
}

TEST(HidInputs, AControlOfferedForSeveralPlayersActsOnceAMessage) {
  LoadedDevice d(midi("<input><type>rotary</type><value>pitch</value><bytes>B0 11 VS</bytes></input>"
                      "<input><type>slider</type><value>volume</value><bytes>B0 07 VV</bytes></input>"));
  const int kPitch = ControlRecorder::id("pitch");
  d.recorder.relative[{kPitch, 0}] = 0.5;
  // 0x41 is 65, one above the centre of 64, and moves pitch by 1/64. Acting for each of the four
  // players would record further calls and could add the step repeatedly, which matters most for
  // relative controls.
  d.device.handleInput({0xB0, 0x11, 0x41}, 0);  // one step up, offered for all four players
  d.device.handleInput({0xB0, 0x07, 0x7F}, 0);
  EXPECT_EQ(d.recorder.take(), (std::vector<ControlCall>{{"setrel", kPitch, "", 0, 0.5 + 1.0 / 64},
                                                         {"setrel", kVolume, "", 0, 1.0}}));
}
