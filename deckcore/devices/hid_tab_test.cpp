// Tabs and tab groups of a controller description: current tabs per player, what a tab change
// does, and the text a tab and a group are written as.
#include <gtest/gtest.h>

#include "devices/hid_test_support.h"

using namespace deckcore;
using deckcore::testing::ControlCall;
using deckcore::testing::ControlRecorder;
using deckcore::testing::LoadedDevice;
using deckcore::testing::MidiCapture;
using Messages = std::vector<std::vector<std::uint8_t>>;

namespace {

// Writes note as two hex digits: 10 gives 0A and 18 gives 12. The digit table has 16 entries, so
// note must lie between 0 and 31.
std::string lamp(int note, bool switchMode = false) {
  const std::string n = note < 16 ? "0" + std::string(1, "0123456789ABCDEF"[note]) : "1" + std::string(1, "0123456789ABCDEF"[note - 16]);
  return "<output><type>button</type><value>play</value><bytes_down>90 " + n + " 7F</bytes_down><bytes_up>90 " + n +
         " 00</bytes_up>" + (switchMode ? "<outputmode>switch</outputmode>" : "") + "</output>";
}

// Tab A has lamp 1; tab B has lamp 2 and lamp 3, which is a switch lamp. All three follow play, so
// the note in a message tells which lamp sent it.
std::string twoTabs(bool noSeparateDecks) {
  return std::string("<DEVICE><NAME>Pad</NAME><TYPE>midi</TYPE><tabs>") +
         (noSeparateDecks ? "<noseparatedecks>yes</noseparatedecks>" : "") + "<tab><name>A</name>" + lamp(1) +
         "</tab><tab><name>B</name>" + lamp(2) + lamp(3, true) + "</tab></tabs></DEVICE>";
}

}  // namespace

TEST(HidTabs, SelectingATabMovesOnePlayerOrAllFour) {
  for (bool together : {false, true}) {
    LoadedDevice d(twoTabs(together));
    // Group 0 is the device's default group, so the first tabs element of the description is group
    // 1.
    ASSERT_EQ(d.device.tabGroups.size(), 2u);
    HIDTabGroup& group = *d.device.tabGroups[1];
    for (int p = 0; p < 4; ++p) EXPECT_EQ(group.getCurrentTab(p)->name, "A");
    EXPECT_TRUE(d.device.selectTab("B", 1));
    // The conditional binds weaker than == and ||, so B is expected for player 1, or for all four
    // players when the decks are not separate.
    for (int p = 0; p < 4; ++p)
      EXPECT_EQ(group.getCurrentTab(p)->name, p == 1 || together ? "B" : "A") << together << p;
    EXPECT_FALSE(d.device.selectTab("b", 1)) << "names are compared exactly";
  }
}

TEST(HidTabs, ATabChangeResendsItsLampsExceptSwitchLamps) {
  MidiCapture capture;
  LoadedDevice d(twoTabs(false));
  d.openOutput(capture);
  HIDTabGroup& group = *d.device.tabGroups[1];
  // Only outputs of the current tab send, so lamp 1 on tab A stays out of every message below.
  d.device.selectTab("B", 0);
  d.device.update();
  EXPECT_EQ(capture.take(), (Messages{{0x90, 0x02, 0x00}}));  // the switch lamp is off and was never lit
  // Both lamps change from off to on here, so the switch lamp sends as well; it is only the
  // resending after a tab change that it skips.
  d.recorder.states[{ControlRecorder::id("play"), 0}] = true;
  d.device.update();
  EXPECT_EQ(capture.take(), (Messages{{0x90, 0x02, 0x7F}, {0x90, 0x03, 0x7F}}));
  d.device.update();
  EXPECT_TRUE(capture.take().empty());
  // B is already current. Selecting it again still clears the memory of its outputs, so lamp 2 is
  // sent although play has not changed.
  d.device.selectTab("B", 0);
  d.device.update();
  EXPECT_EQ(capture.take(), (Messages{{0x90, 0x02, 0x7F}})) << "resent, the switch lamp not";
  // An index beyond the tabs keeps the current tab and still resends.
  group.setCurrentTab(0, 7);
  EXPECT_EQ(group.getCurrentTabIndex(0), 1);
  d.device.update();
  EXPECT_EQ(capture.take(), (Messages{{0x90, 0x02, 0x7F}}));
}

TEST(HidTabs, OnloadControlsRunWhenTheirTabBecomesCurrent) {
  LoadedDevice d("<DEVICE><NAME>Pad</NAME><TYPE>midi</TYPE>"
                 "<tabs><tab><name>A</name></tab><tab><name>B</name>"
                 "<input><type>onload</type><value>tabselecttemporary</value><valuespecifier>Shift</valuespecifier></input>"
                 "<input><type>onload</type><value>sync</value></input></tab></tabs>"
                 "<tabs><tab><name>Base</name></tab><tab><name>Shift</name>"
                 "<input><type>onload</type><value>cue</value></input></tab></tabs></DEVICE>");
  // The second tabs element. The onload control of B in the first group switches this one, so one
  // tab change runs inside another.
  HIDTabGroup& layers = *d.device.tabGroups[2];
  const int kCue = ControlRecorder::id("cue"), kSync = ControlRecorder::id("sync");
  // The calls come in nested order: B's first onload control selects Shift, whose cue is pressed
  // and released before B goes on to sync. No control names a player, so player 2 is handed down
  // to each.
  d.device.selectTab("B", 2);
  // The temporary tab was pressed (Shift's onload ran) and released (back to Base).
  EXPECT_EQ(d.recorder.take(), (std::vector<ControlCall>{{"press", kCue, "", 2},
                                                         {"release", kCue, "", 2},
                                                         {"press", kSync, "", 2},
                                                         {"release", kSync, "", 2}}));
  EXPECT_EQ(layers.getCurrentTab(2)->name, "Base");
  // An index beyond the tabs still runs the current tab's onload controls.
  d.device.tabGroups[1]->setCurrentTab(2, 9);
  EXPECT_EQ(d.recorder.take().size(), 4u);
  // Two levels of tab changes stay below the limit of eight, so no refusal is logged.
  EXPECT_TRUE(d.recorder.logLines.empty());
}

TEST(HidTabs, InputOutputElementsAndWrittenGroups) {
  LoadedDevice d("<DEVICE><NAME>Pad</NAME><TYPE>midi</TYPE><tabs><tab><name>A</name>"
                 "<input_output><type>button</type><value>play</value>"
                 "<condition><type>keyholdtime_smaller</type><value>300</value></condition>"
                 "<bytes_down>90 01 7F</bytes_down><bytes_up>90 01 00</bytes_up></input_output></tab></tabs>"
                 "<tabs></tabs></DEVICE>");
  ASSERT_EQ(d.device.tabGroups.size(), 2u) << "the tabs element without a tab is refused";
  ASSERT_EQ(d.recorder.logLines.size(), 1u);
  EXPECT_NE(d.recorder.logLines[0].find("without any tab"), std::string::npos);
  // One input_output element gives one object in each list, both read from the same text.
  HIDTab& tab = *d.device.tabGroups[1]->tabs[0];
  ASSERT_EQ(tab.inputs.size(), 1u);
  ASSERT_EQ(tab.outputs.size(), 1u);
  // The condition belongs to the input half alone; the output half ignores it and lights whenever
  // play is on.
  EXPECT_EQ(tab.inputs[0]->conditionType, 2);
  EXPECT_EQ(tab.outputs[0]->conditionType, 0);
  EXPECT_EQ(tab.outputs[0]->valueId, ControlRecorder::id("play"));
  const std::string written = tab.toXml();
  // The order is fixed by the writer, not by the source: the condition comes first and bytes_up
  // precedes bytes_down. The number 300 is written with four decimals.
  EXPECT_EQ(written,
            "\t<tab>\n\t<name>A</name>\n\t\t<input_output>\n\t\t\t<condition>\n\t\t<type>keyholdtime_smaller</type>\n"
            "\t\t<value>300.0000</value>\n\t\t\t</condition>\n\t\t\t<type>button</type>\n\t\t\t<value>play</value>\n"
            "\t\t\t<bytes_up>90 01 00</bytes_up>\n\t\t\t<bytes_down>90 01 7F</bytes_down>\n\t\t</input_output>\n\t</tab>\n");

  // The empty default group writes nothing; a named empty tab is written.
  EXPECT_EQ(d.device.tabGroups[0]->toXml(), "");
  // This group is never added to the device. It can be built and written on its own because toXml
  // uses only its flags and tabs.
  HIDTabGroup named(&d.device, &d.recorder);
  named.tabs.push_back(std::make_unique<HIDTab>(&d.recorder, "Shift"));
  named.noSeparateDecks = true;
  EXPECT_EQ(named.toXml(), "<tabs>\n\t<noseparatedecks>yes</noseparatedecks>\n\t<tab>\n\t<name>Shift</name>\n\t</tab>\n</tabs>\n");
}

namespace {

// An application whose vocabulary numbers words otherwise, as the main program's does: 23 is a
// track text, 13 the type rotary2, and it has no temporary tab word.
class OtherVocabulary : public ControlRecorder {
 public:
  // Only two words are changed; the others keep the recorder's numbers. The 0 for the temporary
  // tab word means the word is unknown, and the device stores it as kNoWordId.
  int getValueId(const std::string& word) override {
    if (toLower(word) == "trackinfotitle") return 23;
    if (toLower(word) == "tabselecttemporary") return 0;
    return ControlRecorder::getValueId(word);
  }
  // Gives rotary2 and onload different numbers, so a rotary2 control is taken for an onload
  // control only if the device does not ask for the type id.
  int getObjectTypeId(const std::string& word) override {
    if (toLower(word) == "rotary2") return 13;
    if (toLower(word) == "onload") return 11;
    return ControlRecorder::getObjectTypeId(word);
  }
};

}  // namespace

TEST(HidTabs, SpecialIdsComeFromTheApplicationsWords) {
  deckcore::test::ScratchDir dir;
  ASSERT_TRUE(writeFileAtomically(
      dir / "d.xml", "<DEVICE><NAME>Pad</NAME><TYPE>midi</TYPE><tabs><tab><name>A</name></tab><tab><name>B</name>"
                     "<input><type>rotary2</type><value>play</value></input></tab></tabs>"
                     "<input><type>button</type><value>trackinfotitle</value><valuespecifier>B</valuespecifier>"
                     "<bytes_down>90 01 7F</bytes_down><bytes_up>80 01 00</bytes_up></input></DEVICE>"));
  // Declared before the device, which keeps a pointer to it, so it is destroyed after the device.
  OtherVocabulary words;
  HIDDevice d(&words);
  d.load(dir / "d.xml");
  EXPECT_EQ(d.ids.tabSelectTemporary, DeviceWordIds::kNoWordId);
  EXPECT_EQ(d.ids.onLoad, 11);
  // The first message matches bytes_down and presses the button, the second matches bytes_up and
  // releases it. The specifier B is also the name of a tab, so a mistaken temporary switch would
  // find a target and the two calls would be missing.
  d.handleInput({0x90, 0x01, 0x7F}, 0);
  d.handleInput({0x80, 0x01, 0x00}, 0);
  EXPECT_EQ(words.take(), (std::vector<ControlCall>{{"press", 23, "B", 0}, {"release", 23, "B", 0}}))
      << "a track text button is no temporary tab switch";
  EXPECT_TRUE(d.isTabSelected("A", 0, false));
  // If the type were mistaken for onload, making B current would press and release play.
  d.selectTab("B", 0);
  EXPECT_TRUE(words.take().empty()) << "a rotary2 control is no onload control";
}
