// Controller description files: reading a description into a device, writing it back, and
// refusing hostile files in bounded time with one log line each.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "devices/hid_display.h"
#include "devices/hid_test_support.h"
#include "devices/skin_script.h"
#include "platform/system/file_replacement.h"
#include "skin/skin.h"

using namespace deckcore;
using deckcore::testing::ControlCall;
using deckcore::testing::ControlRecorder;
using deckcore::testing::LoadedDevice;
using deckcore::testing::MidiCapture;

namespace {

// A description of every device-level element, written the way authors write them.
const char* kFixture = R"(<DEVICE>
	<name>Mixer One</name>
	<type>midi</type>
	<descriptor>
		<manufacturer>Acme</manufacturer>
		<model>M1</model>
		<input_endpoint_name>Mixer One In</input_endpoint_name>
		<output_endpoint_name>Mixer One Out</output_endpoint_name>
		<MidiOutDelay>12</MidiOutDelay>
	</descriptor>
	<script><name>Startup.DJSCRIPT</name><content>setvar ready 1</content></script>
	<script><name>flash</name><content>setvar lit 1</content></script>
	<character-mapping><name>ASCII</name><shortcut>A</shortcut></character-mapping>
	<character-mapping><name>meter</name><shortcut>M</shortcut><map><char>0</char><val>1</val></map><map><char>50</char><val>2</val></map></character-mapping>
	<character-display><name>lcd</name><allowscrolling>yes</allowscrolling><segment><pos>0</pos><len>8</len><bytes>F0 XA XA XA XA XA XA XA XA F7</bytes></segment><segment><pos>8</pos><len>4</len><player>1</player><bytes>F1 XA XA XA XA F7</bytes></segment></character-display>
	<character-display><name>screen3</name><type>cdj</type><refreshontabchange>yes</refreshontabchange></character-display>
	<tabs>
		<noseparatedecks>yes</noseparatedecks>
		<tab><name>Main</name>
			<input><type>slider</type><value>volume</value><bytes>B0 07 VV</bytes></input>
			<output><type>text</type><value>title</value><display>lcd</display></output>
		</tab>
		<tab><name>Shift</name>
			<input_output><type>button</type><value>sync</value><player>%deck%</player><bytes_down>90 05 7F</bytes_down><bytes_up>80 05 00</bytes_up></input_output>
		</tab>
	</tabs>
	<tabs>
		<fastinputs>yes</fastinputs>
		<tab><name>Jog</name><input><type>jogwheel</type><value>jog</value><bytes>B0 10 VS</bytes><typevariable>0.5</typevariable></input></tab>
	</tabs>
	<output><type>button</type><value>deviceconnect</value><bytes_down>F0 00 01 F7</bytes_down><bytes_up>F0 00 00 F7</bytes_up></output>
	<output><type>button</type><value>play</value><player>1</player><flash_length>500</flash_length><flash_ratio>0.5</flash_ratio><bytes_down>91 10 7F</bytes_down><bytes_up>91 10 00</bytes_up></output>
	<input><type>button</type><value>cue</value><action>onkeyup</action><maxplayer>1</maxplayer><bytes_down>9P 11 7F</bytes_down><bytes_up>8P 11 00</bytes_up></input>
</DEVICE>
)";

// The golden structure of the fixture.
const char* kFixtureDump = R"(name=Mixer One kind=1 range=128 delay=12 input=Mixer One In output=Mixer One Out maker=Acme model=M1
startup=Startup.DJSCRIPT skinScripts=flash
mapping ASCII/A entries=256 lookup(a)=97
mapping meter/M entries=2 lookup(50)=2
display lcd type=0 scroll=1 refresh=0 total=12 players=2 mappings=1 segments=0+8:-1,8+4:1
display screen3 type=1 scroll=0 refresh=1 total=0 players=0 mappings=0 segments=
connect=deviceconnect down=F0 00 01 F7 up=F0 00 00 F7
group fast=1 together=0
 tab Jog
  in jogwheel jog player=0 fixed=0 tv=0.5 value=B0 10 VS
group fast=0 together=0
 tab 
  in button cue player=0 fixed=0 tv=0 down=9P 11 7F up=8P 11 00
  out button play player=1 fixed=1 tv=0 down=91 10 7F up=91 10 00
group fast=0 together=1
 tab Main
  in slider volume player=0 fixed=0 tv=0 value=B0 07 VV
  out text title player=0 fixed=0 tv=0 display=lcd
 tab Shift
  in button sync player=%deck% fixed=1 tv=0 down=90 05 7F up=80 05 00
  out button sync player=%deck% fixed=1 tv=0 down=90 05 7F up=80 05 00
)";

// Ids from 100 up index the word table, so 103 prints words[3]; smaller ids print as plain
// numbers. An id past the end of the table is not caught here, so the table passed in must cover
// the ids in use.
std::string word(const std::vector<std::string>& words, int id) { return id >= 100 ? words[id - 100] : std::to_string(id); }

// Gives one line per control for the golden dump. Only patterns[0] is printed, so byte patterns of
// the further sets do not show here; the round-trip test compares the whole patterns member
// instead.
std::string dumpControl(const char* role, const HIDObject& c) {
  static const std::vector<std::string> values(std::begin(ControlRecorder::kWords), std::end(ControlRecorder::kWords));
  std::ostringstream o;
  // The type prints as the word kept from the file, but the value goes through its resolved id, so
  // a value word that resolved to the wrong id changes the dump. A variable player prints its name
  // between percent signs, as in %deck%, in place of a number.
  o << "  " << role << " " << c.typeWord << " " << word(values, c.valueId) << " player="
    << (c.playerMode == ControlPlayerMode::Variable ? "%" + c.playerVariable + "%" : std::to_string(c.playerNumber))
    << " fixed=" << c.fixedPlayer << " tv=" << c.typeVariable;
  // The words are indexed by the pattern constants, so their order must follow the constants'
  // values. The list in the loop only fixes the printing order, which puts down before up.
  static const char* kinds[] = {"up", "down", "value", "low"};
  for (int k : {kPatternDown, kPatternUp, kPatternValue, kPatternLow})
    if (!c.patterns[0][k].empty()) o << " " << kinds[k] << "=" << c.formatBytes(c.patterns[0][k]);
  // The display pointer is null for a control that names no display, and the field is then left
  // out of the line.
  if (c.display) o << " display=" << c.display->name;
  return o.str() + "\n";
}

// Turns a loaded device into text so that one string comparison covers its whole structure. A
// change to any label, separator or order here has to be made in kFixtureDump as well.
std::string dump(const HIDDevice& d) {
  std::ostringstream o;
  o << "name=" << d.name << " kind=" << static_cast<int>(d.kind) << " range=" << d.valueRange
    << " delay=" << d.midiOutputDelay << " input=" << d.inputDeviceName << " output=" << d.outputEndpointName
    << " maker=" << d.manufacturer << " model=" << d.model << "\n";
  o << "startup=" << (d.startupScript ? d.startupScript->name : "") << " skinScripts=";
  // Scripts other than the startup script are found in the owner's skin, not in the device.
  // Without a skin nothing is printed, and several names would run together because no separator
  // is written.
  if (d.owner->skin)
    for (const auto& s : d.owner->skin->scripts) o << s->name;
  o << "\n";
  // Each mapping is probed with one lookup besides its entry count: ASCII with the letter a,
  // giving 97 in the golden text, and the others with 50, which the fixture's meter maps to 2.
  for (const auto& m : d.characterMappings)
    o << "mapping " << m->name << "/" << m->shortcut << " entries=" << m->characters.size()
      << (m->name == "ASCII" ? " lookup(a)=" + std::to_string(m->lookup("a")) : " lookup(50)=" + std::to_string(m->lookup("50")))
      << "\n";
  for (const auto& s : d.displays) {
    o << "display " << s->name << " type=" << static_cast<int>(s->type) << " scroll=" << s->allowScrolling
      << " refresh=" << s->refreshOnTabChange << " total=" << s->totalLength << " players=" << s->playerCount
      << " mappings=" << s->mappings.size() << " segments=";
    // A segment prints as position, plus sign, length, colon, player. The fixture's first one has
    // no player element and shows -1, giving 0+8:-1, and its two lengths 8 and 4 make the total of
    // 12.
    for (std::size_t i = 0; i < s->segments.size(); ++i)
      o << (i ? "," : "") << s->segments[i].pos << "+" << s->segments[i].len << ":" << s->segments[i].player;
    o << "\n";
  }
  // The connect control is held apart from the tab groups, so the loops below do not reach it and
  // it needs its own line.
  if (d.connectControl)
    o << "connect=" << d.connectControl->valueWord << " down=" << d.connectControl->formatBytes(d.connectControl->patterns[0][kPatternDown])
      << " up=" << d.connectControl->formatBytes(d.connectControl->patterns[0][kPatternUp]) << "\n";
  // Groups print in the device's order, which is not the file's. In the golden text the fastinputs
  // group with Jog comes first though it is the second tabs element, then the group of loose
  // controls, then Main and Shift.
  for (const auto& g : d.tabGroups) {
    o << "group fast=" << g->fastInputs << " together=" << g->noSeparateDecks << "\n";
    for (const auto& t : g->tabs) {
      o << " tab " << t->name << "\n";
      // An input_output element lands in both lists, so the fixture's single sync element gives an
      // in line and an out line with the same patterns.
      for (const auto& c : t->inputs) o << dumpControl("in", *c);
      for (const auto& c : t->outputs) o << dumpControl("out", *c);
    }
  }
  return o.str();
}

// Wraps a body into a midi description. The type stands ahead of the body because the first type
// element found decides the device kind; after the body, a control's own type would be taken
// instead.
std::string device(const std::string& body) { return "<DEVICE><NAME>Pad</NAME><TYPE>midi</TYPE>" + body + "</DEVICE>"; }

}  // namespace

TEST(HidDescriptions, AFixtureLoadsIntoTheGoldenStructure) {
  deckcore::test::ScratchDir dir;
  ASSERT_TRUE(writeFileAtomically(dir / "mixer.xml", kFixture));
  ControlRecorder recorder;
  // The test does not use the skin by name, but the dump reaches it through the device's owner. It
  // must exist before the load, or the flash script would have no skin to show up in.
  Skin skin(&recorder);
  HIDDevice d(&recorder);
  d.load(dir / "mixer.xml");
  EXPECT_EQ(dump(d), kFixtureDump);
  // A well-formed description loads without a log line, so a logged line means that something was
  // refused or cut.
  EXPECT_TRUE(recorder.logLines.empty());
}

TEST(HidDescriptions, DeviceLevelEdgeCases) {
  // Each row gives a text and the expected kind, output delay, number of displays and lookup of
  // the letter a. The rows without a midioutdelay element expect the default delay of 7, and the
  // upper-case word MIDI expects kind 0, since kind words are matched by case while tag names are
  // not.
  struct Case {
    std::string text;
    int kind;
    int delay;
    std::size_t displays;
    int asciiLookup;
  } cases[] = {
      // The first type element inside a tab is taken as the device kind.
      {"<DEVICE><NAME>P</NAME><tabs><tab><name>A</name><input><type>button</type></input></tab></tabs><type>midi</type></DEVICE>",
       0, 7, 0, -1},
      {"<DEVICE><TYPE>MIDI</TYPE></DEVICE>", 0, 7, 0, -1},
      {"<DEVICE><type>hid</type><descriptor><midioutdelay>3</midioutdelay></descriptor></DEVICE>", 4, 3, 0, -1},
      {"<DEVICE><type>keyboard</type><character-mapping><name>ascii</name><shortcut>a</shortcut></character-mapping></DEVICE>",
       2, 7, 0, -1},
      // A display before the last mapping is not read.
      {"<DEVICE><type>midi</type><character-mapping><name>ASCII</name></character-mapping>"
       "<character-display><name>early</name></character-display>"
       "<character-mapping><name>other</name></character-mapping>"
       "<character-display><name>late</name></character-display></DEVICE>",
       1, 7, 1, 97},
  };
  for (const Case& c : cases) {
    LoadedDevice d(c.text);
    EXPECT_EQ(static_cast<int>(d.device.kind), c.kind) << c.text;
    EXPECT_EQ(d.device.midiOutputDelay, c.delay) << c.text;
    EXPECT_EQ(d.device.displays.size(), c.displays) << c.text;
    // An empty mapping list is turned into -1 before element 0 is touched. The keyboard row
    // expects -1 although its text has an ASCII mapping.
    const int lookup = d.device.characterMappings.empty() ? -1 : d.device.characterMappings[0]->lookup("a");
    EXPECT_EQ(lookup, c.asciiLookup) << c.text;
  }
  // The helper is used for its path and recorder. Its file is deleted and a fresh device then
  // loads that path, which must leave an unnamed device that still has its one default tab group.
  LoadedDevice missing("");
  std::filesystem::remove(missing.path);
  HIDDevice empty(&missing.recorder);
  empty.load(missing.path);
  EXPECT_EQ(empty.tabGroups.size(), 1u);
  EXPECT_EQ(empty.name, "");
}

// Compares the first save with the second rather than with the fixture, because saving normalises
// layout and moves loose controls. What must hold is that load and save change nothing more once a
// file has been saved.
TEST(HidDescriptions, SaveLoadSaveIsByteIdenticalAndControlsRoundTrip) {
  deckcore::test::ScratchDir dir;
  ASSERT_TRUE(writeFileAtomically(dir / "mixer.xml", kFixture));
  ControlRecorder recorder;
  Skin skin(&recorder);
  HIDDevice first(&recorder);
  first.load(dir / "mixer.xml");
  ASSERT_TRUE(first.save(dir / "saved1.xml"));
  // A successful save also makes the target the device's description path.
  EXPECT_EQ(first.descriptionPath, dir / "saved1.xml");
  HIDDevice second(&recorder);
  second.load(dir / "saved1.xml");
  ASSERT_TRUE(second.save(dir / "saved2.xml"));
  const std::string once = readFileToString(dir / "saved1.xml");
  EXPECT_EQ(readFileToString(dir / "saved2.xml"), once);
  // The loose controls went into the default group's tabs element: outside every tabs element
  // stands only the connect control, which belongs to no tab.
  std::string rest = once;
  // The lower-case copy is searched beside the text because saved tags mix cases, such as SCRIPT
  // around name.
  std::string lower = toLower(rest);
  // Each call takes one tabs element out of the strings, and an empty result ends the loop. A tabs
  // element without content would end it too, so the saved groups must have something in them.
  while (!takeXmlValue(rest, lower, "tabs").empty()) {
  }
  EXPECT_EQ(lower.find("<input>"), std::string::npos);
  // Equal first and last positions mean at most one output element, since both are npos when there
  // is none. The next check rules out that case by requiring the connect control's value.
  EXPECT_EQ(lower.find("<output>"), lower.rfind("<output>"));
  EXPECT_NE(lower.find("<value>deviceconnect</value>"), std::string::npos);
  EXPECT_NE(once.find("<MidiOutDelay>12</MidiOutDelay>"), std::string::npos);
  EXPECT_NE(once.find("\t<SCRIPT>\n<name>Startup.DJSCRIPT</name>"), std::string::npos);

  // A control written and read back keeps its fields, but for the ones the format drops.
  LoadedDevice d(device("<character-mapping><name>m</name><shortcut>M</shortcut></character-mapping>"
                        "<character-display><name>lcd</name></character-display>"));
  // The condition comes first and holds a type and value of its own, so a reader that took the
  // first type element in the text would get keyholdtime_greater instead of knob. The scale, the
  // player of -1, the maxplayer of 9 and targetbytehigh are the parts expected to come back
  // changed or not at all.
  const std::string element =
      "<display>lcd</display><condition><type>keyholdtime_greater</type><value>250</value></condition>"
      "<flash_length>400</flash_length><flash_offset>20</flash_offset><flash_ratio>0.25</flash_ratio>"
      "<action>oncondition</action><outputmode>switch</outputmode><type>knob</type><value>pitch</value>"
      "<valuespecifier>fine</valuespecifier><invert>yes</invert><scale>2.5</scale><player>-1</player>"
      "<maxplayer>9</maxplayer><playeroffset>2</playeroffset><mode>3</mode><targetbytehigh>previous</targetbytehigh>"
      "<bytes_up>90 01 00</bytes_up><bytes_down>90 01 7F</bytes_down><bytes2>B1 XM VV</bytes2><bytes4_low>B3 27 VL</bytes4_low>";
  std::string text = element;
  HIDObject a(&d.device, text, &d.recorder, ControlKind::Single);
  std::string written = a.toXml();
  HIDObject b(&d.device, written, &d.recorder, ControlKind::Single);
  // Both controls were read against the same device, so equal pointers mean that the name lcd
  // resolved to the same display object twice.
  EXPECT_EQ(b.display, a.display);
  EXPECT_EQ(b.conditionType, 1);
  EXPECT_EQ(b.conditionValue, 250);
  EXPECT_EQ(b.flashLength, 400);
  EXPECT_EQ(b.flashOffset, 20);
  EXPECT_EQ(b.flashRatio, 0.25);
  EXPECT_EQ(b.action, 2);
  EXPECT_EQ(b.outputMode, 1);
  EXPECT_EQ(b.typeId, a.typeId);
  EXPECT_EQ(b.valueId, a.valueId);
  EXPECT_EQ(b.valueSpecifier, "fine");
  EXPECT_TRUE(b.invert);
  EXPECT_EQ(b.typeVariable, 2.5) << "scale comes back as typevariable";
  EXPECT_EQ(b.playerMode, ControlPlayerMode::ActiveDeck) << "-1 comes back as active";
  // The first control keeps the 9 it read, which shows that the limit of 3 is not applied on the
  // first read but on the way out and back.
  EXPECT_EQ(a.maxPlayer, 9);
  EXPECT_EQ(b.maxPlayer, 3) << "a maxplayer above 3 comes back as 3";
  EXPECT_EQ(b.playerOffset, 2);
  EXPECT_EQ(b.mode, 3);
  EXPECT_EQ(b.patterns, a.patterns);
  EXPECT_EQ(b.characterMapping, a.characterMapping);
  // The value is written with four decimals, and under typevariable even though it was read from
  // scale.
  EXPECT_NE(written.find("<typevariable>2.5000</typevariable>"), std::string::npos);
  EXPECT_EQ(written.find("targetbytehigh"), std::string::npos);
  // The player number has no such limit as maxplayer: 12 must survive writing and reading.
  std::string twelve = "<type>button</type><value>play</value><player>12</player>";
  HIDObject c(&d.device, twelve, &d.recorder, ControlKind::Single);
  std::string twelveWritten = c.toXml();
  HIDObject e(&d.device, twelveWritten, &d.recorder, ControlKind::Single);
  EXPECT_EQ(e.playerNumber, 12) << "a player above 9 is kept";
}

TEST(HidDescriptions, AFailedSaveLeavesThePreviousFile) {
  LoadedDevice d(kFixture);
  const std::string target = d.dir / "kept.xml";
  ASSERT_TRUE(writeFileAtomically(target, "previous bytes"));
  // The failure is placed at the rename, when the new text would already stand in a temporary
  // file. That lets the test check both that the old bytes survive and that the temporary file is
  // removed.
  tnv::platform::tagWriteCounters().failNextRename = true;
  EXPECT_FALSE(d.device.save(target));
  // The flag is state shared by the whole process, so it is cleared here to keep it from reaching
  // a later save or test.
  tnv::platform::tagWriteCounters().failNextRename = false;
  EXPECT_EQ(readFileToString(target), "previous bytes");
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(d.dir.path())) ++files;
  // The two files are the description the helper wrote and kept.xml, both in the same folder; a
  // leftover temporary file would make three.
  EXPECT_EQ(files, 2) << "no temporary file is left behind";
  EXPECT_FALSE(d.device.save(d.dir / "no-such-folder/x.xml"));
}

// Each file is loaded into a fresh device with its own recorder, then checked against the limits.
// A device loaded beforehand lives through all the cases and must answer the same message after
// each one, which shows that a bad file does not disturb its neighbours.
TEST(HidDescriptions, HostileFilesAreRefusedOrCutWithOneLogLine) {
  // The pattern 90 01 7F is the very message sent further down, so a control that was read from
  // this text reacts to it.
  const std::string control = "<input><type>button</type><value>play</value><bytes_down>90 01 7F</bytes_down></input>";
  std::string manyControls, longPattern = "<input><type>slider</type><value>volume</value><bytes>", manySegments;
  for (int i = 0; i < 100000; ++i) manyControls += control;
  for (int i = 0; i < 50000; ++i) longPattern += "B0 ";
  longPattern += "VV</bytes></input>";
  // All the segments claim position 0 with length 1, so the case tries repeated, overlapping
  // segments as well as their number.
  for (int i = 0; i < 10000; ++i) manySegments += "<segment><pos>0</pos><len>1</len><bytes>B0 XA</bytes></segment>";
  struct Case {
    const char* what;
    std::string text;
    std::int64_t size = 0;  // a sparse file of that size instead of the text
  } cases[] = {
      {"a 200 MB file", "", 200LL * 1024 * 1024},
      {"100,000 controls", device(manyControls)},
      {"a bytes element of 50,000 tokens", device(longPattern)},
      {"an unterminated element", device("<tabs><tab><name>A</name><input><type>button</type><bytes_down>90 01 7F")},
      {"doubly nested elements", device("<tabs><tabs><tab><name>A</name>" + control + "</tab></tabs></tabs>")},
      {"a display of 10,000 segments", device("<character-display><name>lcd</name>" + manySegments + "</character-display>")},
      {"names holding control characters", "<DEVICE><NAME>Pad\x01\x1b[2J</NAME><TYPE>midi</TYPE></DEVICE>"},
  };
  MidiCapture capture;
  LoadedDevice before(device(control));
  before.openOutput(capture);
  for (const Case& c : cases) {
    deckcore::test::ScratchDir dir;
    const std::string path = dir / "hostile.xml";
    if (c.size) {
      FILE* f = fopen(path.c_str(), "wb");
      ASSERT_TRUE(f);
      // Extending an empty file gives it the full size without writing 200 MB; the content reads
      // as zeros.
      ASSERT_EQ(ftruncate(fileno(f), c.size), 0);
      fclose(f);
    } else {
      ASSERT_TRUE(writeFileAtomically(path, c.text));
    }
    ControlRecorder recorder;
    HIDDevice d(&recorder);
    // A steady clock is used so that a change of the system time cannot distort the measured
    // duration.
    const auto start = std::chrono::steady_clock::now();
    d.load(path);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 60) << c.what << " is read in bounded time";
    // The checks are upper bounds because the cases end differently: a file may be refused whole,
    // cut at a limit or read without complaint. The exact counts are checked in
    // CutsAreLoggedOnceEach.
    EXPECT_LE(recorder.logLines.size(), 1u) << c.what;
    EXPECT_LE(d.controlCount(), kMaxControls) << c.what;
    for (const auto& display : d.displays) EXPECT_LE(display->segments.size(), static_cast<std::size_t>(kMaxSegments));
    for (const std::string& line : recorder.logLines) EXPECT_NE(line.find(path), std::string::npos) << line;
    // Without the cast, a byte such as 0xC3 would count as -61 where char is signed and fail,
    // although only values below 32 are meant.
    for (char ch : d.name) EXPECT_GE(static_cast<unsigned char>(ch), 32) << c.what;
    // Nothing is expected of the calls here, as the device may hold no controls at all; it only
    // has to take the message without failing.
    d.handleInput({0x90, 0x01, 0x7F}, 0);
    // The device loaded before keeps working.
    before.device.handleInput({0x90, 0x01, 0x7F}, 0);
    // One message gives two recorded calls. take() also empties the record, otherwise the count
    // would grow to 4 and 6 over the following cases.
    EXPECT_EQ(before.recorder.take().size(), 2u) << c.what;
  }
}

TEST(HidDescriptions, CutsAreLoggedOnceEach) {
  std::string manyControls;
  // Five controls over the limit must give one log line, not five, and exactly kMaxControls must
  // be kept. The controls have no byte patterns, yet they count.
  for (int i = 0; i < kMaxControls + 5; ++i) manyControls += "<input><type>button</type><value>play</value></input>";
  LoadedDevice many(device(manyControls));
  EXPECT_EQ(many.recorder.logLines.size(), 1u);
  EXPECT_EQ(many.device.controlCount(), kMaxControls);
  std::string longPattern = "<input><type>slider</type><value>volume</value><bytes>";
  for (int i = 0; i < 50000; ++i) longPattern += "B0 ";
  longPattern += "</bytes></input>";
  LoadedDevice cut(device(longPattern));
  EXPECT_EQ(cut.recorder.logLines.size(), 1u);
  // An overlong pattern is cut to its first kMaxPatternNumbers entries; the control itself stays
  // in the device.
  EXPECT_EQ(cut.input(0).patterns[0][kPatternValue].size(), static_cast<std::size_t>(kMaxPatternNumbers));
  LoadedDevice big("");
  {
    FILE* f = fopen(big.path.c_str(), "wb");
    ASSERT_TRUE(f);
    // One byte over the limit is the smallest size that must be refused, so this pins the boundary
    // itself.
    ASSERT_EQ(ftruncate(fileno(f), kMaxDescriptionBytes + 1), 0);
    fclose(f);
  }
  // A second device loads the enlarged file but shares the helper's recorder. The expected total
  // of one line therefore also shows that the helper's own load of an empty text logged nothing.
  HIDDevice refused(&big.recorder);
  refused.load(big.path);
  // Stops the test unless there is exactly one line, because the next check reads element 0.
  ASSERT_EQ(big.recorder.logLines.size(), 1u);
  EXPECT_NE(big.recorder.logLines[0].find("larger than"), std::string::npos);
}

namespace {

// A keyboard preset exported in the form the keyboard bindings write (CR LF lines): three
// modifier controls, then the four tabs; A is bound to cue plainly and to sync with Ctrl.
std::string keyboardPreset(const std::string& kindWord) {
  std::string x = "<device>\r\n\t<name>Unknown</name>\r\n\t<type>" + kindWord +
                  "</type>\r\n\t<descriptor>\r\n\t\t<manufacturer>Unknown</manufacturer>\r\n\t\t<model>Unknown</model>\r\n"
                  "\t\t<input_endpoint_name>Unknown</input_endpoint_name>\r\n"
                  "\t\t<output_endpoint_name>Unknown</output_endpoint_name>\r\n\t</descriptor>\r\n\r\n";
  // The modifiers stand outside the TABS element and so go to the default group, where they work
  // whichever keyboard tab is selected. Each names its tab through the specifier: CTRL gives
  // kb_ctrl, which must match the NAME written below.
  for (const char* m : {"SHIFT", "CTRL", "ALT"}) {
    std::string lowerName = toLower(m);
    x += std::string("<INPUT>\r\n\t<BYTES>") + m + "</BYTES>\r\n\t<TYPE>Button</TYPE>\r\n\t<VALUE>TabSelectTemporary</VALUE>\r\n"
         "\t<VALUESPECIFIER>kb_" + lowerName + "</VALUESPECIFIER>\r\n</INPUT>\r\n";
  }
  // Both bindings use the same key A, so only the selected tab decides whether a press means cue
  // or sync.
  auto binding = [](const char* value) {
    return std::string("<input>\r\n\t<bytes>A</bytes>\r\n\t\r\n\t<type>Button</type>\r\n\t<player>0</player>\r\n\t<value>") +
           value + "</value>\r\n</input>\r\n";
  };
  x += "<TABS>\r\n";
  x += "<TAB>\r\n\t<NAME>kb_default</NAME>\r\n\r\n" + binding("cue") + "</TAB>\r\n\r\n";
  x += "<TAB>\r\n\t<NAME>kb_shift</NAME>\r\n\r\n</TAB>\r\n\r\n";
  x += "<TAB>\r\n\t<NAME>kb_ctrl</NAME>\r\n\r\n" + binding("sync") + "</TAB>\r\n\r\n";
  x += "<TAB>\r\n\t<NAME>kb_alt</NAME>\r\n\r\n</TAB>\r\n";
  return x + "</TABS>\r\n</device>\r\n";
}

// Builds a key message: 1 for down or 0 for up, then the character codes of the key's name.
// key(true, "A") gives {1, 65} and key(false, "CTRL") gives {0, 67, 84, 82, 76}.
std::vector<int> key(bool down, const std::string& name) {
  // The braces make one element holding the flag; parentheses would make a vector of that length
  // instead.
  std::vector<int> message{down ? 1 : 0};
  // The cast makes bytes above 0x7F negative on every platform, whereas the sign of plain char
  // differs between them.
  for (char c : name) message.push_back(static_cast<signed char>(c));
  return message;
}

}  // namespace

TEST(HidDescriptions, AKeyboardPresetSelectsTheCtrlTabWhileCtrlIsHeld) {
  LoadedDevice d(keyboardPreset("keyboard"), "keyb_mine.xml");
  ASSERT_EQ(d.device.kind, DeviceKind::Keyboard);
  // Group 0 holds the loose modifier controls and group 1 the TABS element. The checks stop the
  // test on a mismatch because the lines after them index into these groups.
  ASSERT_EQ(d.device.tabGroups.size(), 2u);
  EXPECT_EQ(d.device.tabGroups[0]->tabs[0]->inputs.size(), 3u) << "the three modifier controls";
  ASSERT_EQ(d.device.tabGroups[1]->tabs.size(), 4u);
  const int kCue = ControlRecorder::id("cue"), kSync = ControlRecorder::id("sync");
  d.device.handleInput(key(true, "A"), 0);
  d.device.handleInput(key(false, "A"), 0);
  // A plain A reaches cue without any tab having been chosen, so kb_default is the tab selected at
  // the start.
  EXPECT_EQ(d.recorder.take(), (std::vector<ControlCall>{{"press", kCue, "", 0}, {"release", kCue, "", 0}}));
  d.device.handleInput(key(true, "CTRL"), 0);
  EXPECT_TRUE(d.device.isTabSelected("kb_ctrl", 0, false));
  d.device.handleInput(key(true, "A"), 0);
  d.device.handleInput(key(false, "A"), 0);
  // Only the two sync calls are expected although CTRL went down since the last take(): switching
  // the tab happens inside the device and is not passed to the recorder.
  EXPECT_EQ(d.recorder.take(), (std::vector<ControlCall>{{"press", kSync, "", 0}, {"release", kSync, "", 0}}));
  // The selection lasts only while the key is held, so the release must bring back kb_default.
  d.device.handleInput(key(false, "CTRL"), 0);
  EXPECT_TRUE(d.device.isTabSelected("kb_default", 0, false));

  // Written with the kind word capitalised, the preset reads as a device of no kind: its key
  // names are then not key patterns at all.
  LoadedDevice capitalised(keyboardPreset("Keyboard"), "keyb_mine.xml");
  EXPECT_EQ(capitalised.device.kind, DeviceKind::None);
  capitalised.device.handleInput(key(true, "A"), 0);
  EXPECT_TRUE(capitalised.recorder.take().empty());
}
