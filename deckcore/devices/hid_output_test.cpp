// Outputs of mapped controls and text displays: the bytes a device sends through the MIDI
// output queue and into its HID output report, on the test's clock.
#include <gtest/gtest.h>

#include "devices/hid_display.h"
#include "devices/hid_test_support.h"
#include "utils/encoding.h"

using namespace deckcore;
using deckcore::testing::ControlRecorder;
using deckcore::testing::LoadedDevice;
using deckcore::testing::MidiCapture;
using Bytes = std::vector<std::uint8_t>;
using Messages = std::vector<Bytes>;

namespace {

// Puts the body unchanged between the type and the closing tag, so it has to consist of whole
// elements: mappings, displays and outputs.
std::string midi(const std::string& body) {
  return "<DEVICE>\n\t<NAME>Pad</NAME>\n\t<TYPE>midi</TYPE>\n" + body + "</DEVICE>\n";
}

// A mapping without map entries: letters go out as their own codes, 'H' as 0x48. Its shortcut A is
// what the XA places in the byte patterns refer to.
const std::string kAscii = "<character-mapping><name>ASCII</name><shortcut>A</shortcut></character-mapping>";

// The ids are asked for by word, so the keys the tests set in the recorder's states, relative
// values and texts follow its own numbering.
const int kVolume = ControlRecorder::id("volume");
const int kPlay = ControlRecorder::id("play");
const int kTitle = ControlRecorder::id("title");

// Reports a HID device writes, 65 bytes each.
struct ReportLog {
  explicit ReportLog(HIDDevice& device) {
    // No hardware is opened: both flags are set by hand and the writer below receives the reports.
    device.outputOpen = device.connected = true;
    // The lambdas hold this log's address, so the log must stay in place while the device writes.
    // Each report's bytes are copied, and true tells the device that the write succeeded.
    device.reportWriter = [this](const std::uint8_t* b, int n) {
      reports.emplace_back(b, b + n);
      return true;
    };
    // Adds the pauses up instead of sleeping, so a test can check their total without waiting.
    device.pause = [this](int ms) { pausedMs += ms; };
  }
  std::vector<Bytes> reports;
  int pausedMs = 0;
};

}  // namespace

TEST(HidOutputs, FlashingLampBlinksWhileOffAndStaysLitWhileOn) {
  MidiCapture capture;
  LoadedDevice d(midi("<output><type>button</type><value>play</value><bytes_down>90 10 7F</bytes_down>"
                      "<bytes_up>90 10 00</bytes_up><flash_length>500</flash_length><flash_ratio>0.5</flash_ratio></output>"));
  d.openOutput(capture);
  double& now = d.recorder.clock.time;
  const Bytes lit{0x90, 0x10, 0x7F}, dark{0x90, 0x10, 0x00};
  // A period of 500 ms with ratio 0.5 is 250 ms lit and 250 ms dark: lit at 1000, dark at 1250,
  // lit at 1500, dark at 1750. The steps between must send nothing, and 1249 pins the edge to the
  // millisecond.
  struct Step {
    double time;
    Messages sent;
  } steps[] = {{1000, {lit}}, {1100, {}}, {1249, {}}, {1250, {dark}}, {1400, {}}, {1500, {lit}}, {1750, {dark}}};
  for (const Step& s : steps) {
    now = s.time;
    d.device.update();
    EXPECT_EQ(capture.take(), s.sent) << s.time;
  }
  // The lamp was left dark at 1750, so switching the control on sends one lit message. The 24
  // updates from 1800 to 2950 span more than two periods and must add nothing.
  d.recorder.states[{kPlay, 0}] = true;
  for (now = 1800; now < 3000; now += 50) d.device.update();
  EXPECT_EQ(capture.take(), Messages{lit}) << "lit steadily while on";
}

TEST(HidOutputs, MotorFadersMetersAndTheRingSendOnlyOnChange) {
  MidiCapture capture;
  // Each char is a threshold in percent and each val the lamp number that XM puts into the
  // message.
  const std::string meter =
      "<character-mapping><name>meter</name><shortcut>M</shortcut>"
      "<map><char>0</char><val>1</val></map><map><char>25</char><val>2</val></map>"
      "<map><char>50</char><val>3</val></map><map><char>75</char><val>4</val></map></character-mapping>";
  LoadedDevice d(midi(meter +
                      "<output><type>slider</type><value>volume</value><bytes>B0 07 VV</bytes></output>"
                      "<output><type>slider</type><value>pitch</value><bytes>B0 08 VH</bytes><bytes_low>B0 28 VL</bytes_low></output>"
                      "<output><type>knob</type><value>volume</value><player>1</player>"
                      "<bytes_down>B1 XM 7F</bytes_down><bytes_up>B1 XM 00</bytes_up></output>"));
  d.openOutput(capture);
  d.recorder.relative[{kVolume, 0}] = 0.5;
  d.recorder.relative[{ControlRecorder::id("pitch"), 0}] = 0.3;
  d.recorder.relative[{kVolume, 1}] = 0.6;
  d.device.update();
  // Volume 0.5 of 127 is 63.5, sent as 64. Pitch is split into two 7-bit halves: 0.3 of 16383 is
  // about 4915, which is 38 * 128 + 51. The meter at 0.6 has reached 0, 25 and 50, so lamps 1 to 3
  // are lit, and lamp 4, whose mark is 75, is sent dark.
  EXPECT_EQ(capture.take(), (Messages{{0xB0, 0x07, 64},
                                     {0xB0, 0x08, 38},
                                     {0xB0, 0x28, 51},
                                     {0xB1, 1, 0x7F},
                                     {0xB1, 2, 0x7F},
                                     {0xB1, 3, 0x7F},
                                     {0xB1, 4, 0x00}}));
  d.device.update();
  EXPECT_TRUE(capture.take().empty());
  // Only the fader of player 0 follows this value. The meter listens to player 1, still at 0.6,
  // and stays silent.
  d.recorder.relative[{kVolume, 0}] = 1.0;
  d.device.update();
  EXPECT_EQ(capture.take(), (Messages{{0xB0, 0x07, 127}}));

  // The ring of 60 lamps: the position three lamps wide, the elapsed point, and a scale below it.
  LoadedDevice ring(midi("<output><type>jogwheel</type><value>position</value>"
                         "<bytes_down>B0 00 7F</bytes_down><bytes_up>B0 00 00</bytes_up></output>"));
  // Both devices write into the same capture. The first one is not updated again, so what is taken
  // from here on comes from the ring.
  ring.openOutput(capture);
  const int kPosition = ControlRecorder::id("position");
  // A turn is 1800 units: 910 / 1800 * 60 is 30.33, and lamps 31 to 33 light up.
  ring.recorder.values[{kPosition, 0}] = 910;  // 0.5056 of a turn
  // 0.21 of 60 lamps is 12.6, which gives lamps 12 to 14 around that point and the scale marks 0
  // and 6 below it.
  ring.recorder.relative[{ControlRecorder::id("timeelapsed"), 0}] = 0.21;
  ring.device.update();
  Messages all = capture.take();
  // The first update sends dark lamps too, because nothing is known to have been sent before.
  ASSERT_EQ(all.size(), 60u);
  std::vector<int> litLamps;
  for (const Bytes& m : all)
    if (m[2] == 0x7F) litLamps.push_back(m[1]);
  EXPECT_EQ(litLamps, (std::vector<int>{0, 6, 12, 13, 14, 31, 32, 33}));
  // 1000 / 1800 * 60 is 33.33, so the three lamps move to 34 to 36. Just the six lamps that differ
  // are sent; the scale and the elapsed point have not changed.
  ring.recorder.values[{kPosition, 0}] = 1000;
  ring.device.update();
  EXPECT_EQ(capture.take(), (Messages{{0xB0, 31, 0}, {0xB0, 32, 0}, {0xB0, 33, 0}, {0xB0, 34, 0x7F}, {0xB0, 35, 0x7F},
                                      {0xB0, 36, 0x7F}}));
  ring.device.update();
  EXPECT_TRUE(capture.take().empty());
}

TEST(HidOutputs, HidLampsWriteTheOutputReportOnTheNextUpdate) {
  LoadedDevice d("<DEVICE><NAME>Deck</NAME><TYPE>hid</TYPE>"
                 "<output><type>button</type><value>play</value><bytes_down>05 00 08 00 7F</bytes_down>"
                 "<bytes_up>05 00 08 00 00</bytes_up></output>"
                 "<output><type>button</type><value>cue</value><bytes_down>02 03 01 00 01</bytes_down>"
                 "<bytes_up>02 03 01 00 00</bytes_up></output></DEVICE>");
  ReportLog log(d.device);
  // The report size is set by hand; the range checks at the end of the test depend on these 16
  // bytes.
  d.device.outputReport.assign(16, 0);
  d.recorder.states[{kPlay, 0}] = true;
  d.device.update();
  ASSERT_EQ(log.reports.size(), 1u);
  // A pattern starts with byte index, first bit and number of bits, and here ends with the value.
  // The report has one more byte in front, so index 5 is found at 6 and index 2 at 3.
  EXPECT_EQ(log.reports[0][6], 127);
  EXPECT_EQ(log.reports[0][3], 0);
  d.recorder.states[{ControlRecorder::id("cue"), 0}] = true;
  d.device.update();
  ASSERT_EQ(log.reports.size(), 2u);
  EXPECT_EQ(log.reports[1][3], 1 << 3);
  d.device.update();
  EXPECT_EQ(log.reports.size(), 2u) << "an unchanged report is not written again";
  // Byte indexes past the report or below it change nothing.
  for (const BytePattern& p : {BytePattern{15, 0, 8, 0, 1}, BytePattern{-7, 0, 8, 0, 1}, BytePattern{40, 0, 16, 0, 1, 2},
                               BytePattern{3, 9, 1, 0, 1}})
    EXPECT_TRUE(d.device.sendOutput(p, 0));
  // With the byte in front, index 15 would land on position 16, just past the end, and bit 9 lies
  // outside a byte. Such patterns are skipped although sendOutput returns true. The two bytes that
  // are not zero are play's 127 and cue's 8.
  EXPECT_EQ(std::count(d.device.outputReport.begin(), d.device.outputReport.end(), 0), 14);
}

TEST(HidOutputs, TextOutputHandsItsValueToItsDisplay) {
  MidiCapture capture;
  // The output asks for LCD while the display is named lcd: the two are matched without regard to
  // case.
  LoadedDevice d(midi(kAscii +
                      "<character-display><name>lcd</name><segment><pos>0</pos><len>4</len>"
                      "<bytes>F0 XA XA XA XA F7</bytes></segment></character-display>"
                      "<output><type>text</type><value>title</value><display>LCD</display></output>"));
  d.openOutput(capture);
  d.recorder.texts[{kTitle, 0}] = "Hi";
  d.device.update();
  // Each XA takes one character, and a text shorter than the segment is filled up with spaces.
  EXPECT_EQ(capture.take(), (Messages{{0xF0, 'H', 'i', ' ', ' ', 0xF7}}));
  d.device.update();
  EXPECT_TRUE(capture.take().empty());
}

TEST(HidDisplays, SegmentsSendTheirPartsAndBlanks) {
  MidiCapture capture;
  LoadedDevice d(midi(kAscii +
                      "<character-display><name>lcd</name>"
                      "<segment><pos>0</pos><len>8</len><bytes>F0 XA XA XA XA XA XA XA XA F7</bytes></segment>"
                      "<segment><pos>8</pos><len>8</len><bytes>F1 XA XA XA XA XA XA XA XA F7</bytes></segment>"
                      "<segment><pos>16</pos><len>1</len><bytes>B0 10 XA</bytes></segment>"
                      "<segment><pos>17</pos><len>2</len><bytes>B0 XA XA</bytes></segment>"
                      "</character-display>"));
  d.openOutput(capture);
  HIDDisplay& lcd = *d.device.displays.at(0);
  // The sum of the segment lengths, 8 + 8 + 1 + 2.
  EXPECT_EQ(lcd.totalLength, 19);
  // The five letters are padded to all 19 places, and each segment then sends its own part as its
  // own message, even when that part is blank.
  lcd.show("HELLO", 0, 0);
  EXPECT_EQ(capture.take(), (Messages{{0xF0, 'H', 'E', 'L', 'L', 'O', ' ', ' ', ' ', 0xF7},
                                     {0xF1, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0xF7},
                                     {0xB0, 0x10, ' '},
                                     {0xB0, ' ', ' '}}));
  lcd.show("HELLO", 0, 0);
  EXPECT_TRUE(capture.take().empty()) << "the same text twice sends nothing";
}

TEST(HidDisplays, SegmentPositionsCountCharacters) {
  MidiCapture capture;
  LoadedDevice d(midi("<character-mapping><name>lcd</name><shortcut>L</shortcut>"
                      "<map><char>\xC3\xA9</char><val>1</val></map><map><char>\xC3\xA8</char><val>2</val></map>"
                      "<map><char>a</char><val>3</val></map><map><char>b</char><val>4</val></map></character-mapping>"
                      "<character-display><name>lcd</name>"
                      "<segment><pos>0</pos><len>2</len><bytes>B0 XL XL</bytes></segment>"
                      "<segment><pos>2</pos><len>2</len><bytes>B1 XL XL</bytes></segment></character-display>"));
  d.openOutput(capture);
  // The literal is split because a hex escape takes every hex digit that follows, and a and b are
  // hex digits. The text has 6 bytes but 4 characters, so position 2 means 'a' at byte 4; counted
  // in bytes it would be the second accented letter.
  d.device.displays.at(0)->show("\xC3\xA9\xC3\xA8" "ab", 0, 0);
  EXPECT_EQ(capture.take(), (Messages{{0xB0, 1, 2}, {0xB1, 3, 4}}));
}

TEST(HidDisplays, ALongTextScrollsOutAndBackOnTheClock) {
  MidiCapture capture;
  LoadedDevice d(midi(kAscii +
                      "<character-display><name>lcd</name><allowscrolling>yes</allowscrolling>"
                      "<segment><pos>0</pos><len>8</len><bytes>F0 XA XA XA XA XA XA XA XA F7</bytes></segment>"
                      "</character-display>"));
  d.openOutput(capture);
  HIDDisplay& lcd = *d.device.displays.at(0);
  const std::string text = "ABCDEFGHIJKL";  // 12 bytes on 8 places
  double& now = d.recorder.clock.time;
  int shown = -1;
  std::vector<int> starts;  // the window's first byte at each step of 600 ms
  // The last window starts at 12 - 8 = 4. The text passed in stays the same throughout, so the
  // clock alone moves the window.
  for (int step = 0; step < 21; ++step) {
    now = 1000 + 600.0 * step;
    lcd.show(text, 0, 0);
    const Messages sent = capture.take();
    // Nothing is sent while the window stands still, so the last start is kept. Byte 0 is F0 and
    // byte 1 the first visible letter.
    if (!sent.empty()) shown = sent.back()[1] - 'A';
    starts.push_back(shown);
  }
  // Forward a byte a step, 1.8 s held at the end, back, about 3 s held at the start, again.
  EXPECT_EQ(starts, (std::vector<int>{0, 1, 2, 3, 4, 4, 4, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}));
}

TEST(HidDisplays, PlayerScreensSendChunkedReports) {
  LoadedDevice d("<DEVICE><NAME>CDJ</NAME><TYPE>hid</TYPE>"
                 "<character-display><name>screen2</name><type>CDJ2</type></character-display>"
                 "<character-display><name>line1</name><type>cdj900</type></character-display></DEVICE>");
  ReportLog log(d.device);
  HIDDisplay& screen = *d.device.displays.at(0);
  EXPECT_EQ(screen.type, DisplayType::Cdj2);
  // 40 characters of two bytes plus a zero character make 82 bytes, sent in chunks of 32, 32 and
  // 18. The upper four bits of byte 3 count the chunks from 1: 0x13, 0x23, 0x33.
  screen.show(std::string(40, 'x'), 0, 0);
  ASSERT_EQ(log.reports.size(), 3u);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(log.reports[c].size(), 65u);
    EXPECT_EQ(log.reports[c][1], 3);
    EXPECT_EQ(log.reports[c][2], 0x60);
    EXPECT_EQ(log.reports[c][3], 0x13 + 0x10 * c);
  }
  EXPECT_EQ(log.reports[2][5 + 16], 0) << "82 bytes: the last chunk ends with the zero character";
  screen.show(std::string(40, 'x'), 0, 0);
  EXPECT_EQ(log.reports.size(), 3u);

  // A 62-byte cut inside "é" keeps the whole character out of this screen instead of half of it.
  log.reports.clear();
  // The text has 63 bytes, 61 letters and a two-byte character, so a cut at 62 would fall between
  // its two bytes.
  screen.show(std::string(61, 'a') + "\xC3\xA9", 0, 0);
  std::u16string wide;
  // The 32 payload bytes of a report lie at 5 to 36, low byte first. Joined together they give the
  // text up to its zero character.
  for (const Bytes& r : log.reports)
    for (int i = 5; i + 1 < 37; i += 2) wide += static_cast<char16_t>(r[i] | r[i + 1] << 8);
  EXPECT_EQ(wide.substr(0, wide.find(u'\0')), utf8ToWide(std::string(61, 'a')));

  log.reports.clear();
  // The second argument, 2, comes back in byte 8 as 2 + 17 = 19, directly before the text.
  d.device.displays.at(1)->show("Track", 2, 0);
  ASSERT_EQ(log.reports.size(), 1u);  // four lines of a zero character each, and "Track"
  EXPECT_EQ(log.reports[0][1], 0x11);
  EXPECT_EQ(log.reports[0][7], 0);
  EXPECT_EQ(log.reports[0][8], 2 + 17);
  EXPECT_EQ(log.reports[0][9], 'T');
  // The log is not reset between the two displays, so this is the sum of the pauses over the whole
  // test.
  EXPECT_EQ(log.pausedMs, 30);
}
