// The timing editor on a deck's tag, offscreen: listing, stamping, deleting and moving codes
// through the one ETCO code, damaged frames kept byte for byte.
#include "tags/timing_editor.h"

#include <QCoreApplication>

#include "decks/deck_test_support.h"
#include "tags/id3v2_tag.h"

namespace turnova {
namespace {

std::string event(int type, std::uint32_t ms) {
  return std::string{char(type), char(ms >> 24), char((ms >> 16) & 0xFF), char((ms >> 8) & 0xFF), char(ms & 0xFF)};
}

class TimingEditorTest : public testing::DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    form = &frmTiming::load();
    players[0].fileName = "/m/a.mp3";
    players[0].lengthMs = 200000;
  }
  void TearDown() override {
    frmTiming::Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DeckTest::TearDown();
  }
  std::string etco() { return players[0].tag->getFrameText("ETCO"); }
  void setEtco(const std::string& bytes) { players[0].tag->setFrame("ETCO", bytes); }
  QStringList listed() {
    QStringList rows;
    for (int row = 1; row <= form->LB1.NumberOfItems; ++row)
      rows << form->LB1.GetItemByColumnName(row, "EventName") + "@" + form->LB1.GetItemByColumnName(row, "EventTimeMs");
    return rows;
  }
  void select(int row) { form->LB1.setSelectedItem(row); }

  TimingForm* form = nullptr;
};

TEST_F(TimingEditorTest, NothingHappensBeforeAPlayerIsChosen) {
  players[0].positionMs = 1000;
  frmTiming::Command1_Click();
  frmTiming::Command2_Click();
  frmTiming::Command3_Click();
  EXPECT_TRUE(etco().empty());
  EXPECT_EQ(form->LB1.NumberOfItems, 0);
}

TEST_F(TimingEditorTest, StampsSectionsAndCodes) {
  frmTiming::choosePlayer(0);
  EXPECT_TRUE(listed().isEmpty());
  players[0].positionMs = 1234.4;
  frmTiming::Command3_Click();  // "Stop" in Intro: intro end, and the frame starts in ms
  ASSERT_EQ(etco(), std::string(1, '\x02') + event(10, 1234));
  EXPECT_EQ(listed(), QStringList{"intro end@1234"});
  frmTiming::chooseSection("Main");
  players[0].positionMs = 2000;
  frmTiming::Command3_Click();  // stores 11, listed by its last name
  frmTiming::chooseSection("Cue Point");
  players[0].positionMs = 500;
  frmTiming::Command2_Click();
  EXPECT_EQ(listed(), (QStringList{"Cue Point@500", "intro end@1234", "key change@2000"}));
  EXPECT_EQ(form->lblCode.text(), "224");
}

TEST_F(TimingEditorTest, FramesItCannotReadAreListedAsFarAsTheyGoAndKept) {
  frmTiming::choosePlayer(0);
  // Format 1 (MPEG frames): nothing listed, nothing added.
  const std::string mpeg = std::string(1, '\x01') + event(10, 100);
  setEtco(mpeg);
  frmTiming::choosePlayer(0);
  frmTiming::Command1_Click();
  EXPECT_TRUE(listed().isEmpty());
  EXPECT_EQ(etco(), mpeg);
  // Three stray bytes at the end: the whole events only.
  setEtco(std::string(1, '\x02') + event(224, 100) + "\x01\x02\x03");
  frmTiming::choosePlayer(0);
  EXPECT_EQ(listed(), QStringList{"Cue Point@100"});
  // A time with its top bit set: the events before it, and a delete keeps every byte.
  const std::string damaged = std::string(1, '\x02') + event(224, 100) + event(225, 0x80000001u) + event(226, 300);
  setEtco(damaged);
  frmTiming::choosePlayer(0);
  EXPECT_EQ(listed(), QStringList{"Cue Point@100"});
  select(1);
  frmTiming::deleteSelected();
  EXPECT_EQ(etco(), std::string(1, '\x02') + event(225, 0x80000001u) + event(226, 300));
}

TEST_F(TimingEditorTest, DeletesAndMovesByTenMilliseconds) {
  setEtco(std::string(1, '\x02') + event(224, 5) + event(227, 1000) + event(224, 1010) + event(10, 199995));
  frmTiming::choosePlayer(0);
  ASSERT_EQ(listed().size(), 4);
  // Left from 5 ms stops at 0; right past the end stops at the song's length.
  select(1);
  frmTiming::moveSelected(37);
  EXPECT_EQ(listed()[0], "Cue Point@0");
  select(4);
  frmTiming::moveSelected(39);
  EXPECT_EQ(listed()[3], "intro end@200000");
  // Onto the time of an event of another type: both stay.
  select(3);
  frmTiming::moveSelected(37);
  QStringList rows = listed();
  rows.sort();
  EXPECT_EQ(rows, (QStringList{"227@1000", "Cue Point@0", "Cue Point@1000", "intro end@200000"}));
  // Delete takes the first event at the row's time.
  select(2);
  frmTiming::deleteSelected();
  EXPECT_EQ(listed().size(), 3);
  // A row whose time the frame does not hold leaves it unchanged.
  const std::string before = etco();
  form->LB1.setItemByColumnName(1, "EventTimeMs", "777");
  select(1);
  frmTiming::deleteSelected();
  EXPECT_EQ(etco(), before);
}

}  // namespace
}  // namespace turnova
