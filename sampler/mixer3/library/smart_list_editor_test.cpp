// The smart-list editor offscreen: the lines "Add Rule" and "OR" build, the value box per
// operator, saving and loading CR LF lines, and values holding a double quote refused.
#include "library/smart_list_editor.h"

#include <QCoreApplication>

#include "decks/deck_test_support.h"
#include "library/playlist_window.h"
#include "platform/forms/prompter.h"

namespace turnova {
namespace {

namespace pf = tnv::platform;

// Drives the editor the way a user does: the tests fill its widgets, call the module's click
// functions and read the resulting text back. SetUp installs the scripted prompter before the form
// is loaded, so a message box gets its answer from the test. The form pointer is taken once, after
// loadSPL, and the tests rely on it for their whole run.
class SmartListEditorTest : public testing::DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    pf::setPrompter(&prompter);
    file = playlistsDir + "/House.spl";
    frmSmartPlaylist::loadSPL(file);
    form = frmSmartPlaylist::loaded();
  }
  void TearDown() override {
    frmSmartPlaylist::Unload();
    // Carries out deletions queued with deleteLater now, while the prompter and the deck fixture
    // still stand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    pf::setPrompter(nullptr);
    DeckTest::TearDown();
  }
  void rule(const char* field, const char* op, const char* value) {
    form->cmbLeftOperand.setCurrentText(field);
    // The operator goes before the value, because choosing "sort by" empties and disables the
    // value box.
    form->cmdOperand.setCurrentText(op);
    form->txtSearchString.setText(value);
    frmSmartPlaylist::cmdAddRule_Click();
  }
  QString text() { return form->txtSPL.toPlainText(); }

  pf::ScriptedPrompter prompter;
  QString file;
  SmartPlaylistForm* form = nullptr;
};

TEST_F(SmartListEditorTest, RulesOrAndOrderingLines) {
  EXPECT_EQ(form->lblName.text(), "House.spl");
  EXPECT_EQ(text(), "");
  frmSmartPlaylist::cmdAddOR_Click();  // nothing to join yet
  EXPECT_EQ(text(), "");
  rule("artist", "is", " house ");
  EXPECT_EQ(text(), "artist is \"house\"");
  frmSmartPlaylist::cmdAddOR_Click();
  rule("genre", "contains", "deep");
  EXPECT_EQ(text(), "artist is \"house\" or genre contains \"deep\"");
  rule("bpm", ">", "120");
  // An OR followed by an ordering line leaves no trace: "sort by bpm" still starts a line of its
  // own.
  frmSmartPlaylist::cmdAddOR_Click();
  rule("bpm", "sort by", "");
  rule("bpm", "group by range", "");
  EXPECT_EQ(text(), "artist is \"house\" or genre contains \"deep\"\nbpm > \"120\"\nsort by bpm\ngroup by bpm range 5");
}

TEST_F(SmartListEditorTest, TheValueBoxFollowsTheOperator) {
  form->txtSearchString.setText("x");
  form->cmdOperand.setCurrentText("sort by");
  EXPECT_FALSE(form->txtSearchString.isEnabled());
  EXPECT_EQ(form->txtSearchString.text(), "");
  form->cmdOperand.setCurrentText("contains");
  EXPECT_TRUE(form->txtSearchString.isEnabled());
  EXPECT_EQ(form->txtSearchString.text(), "");
}

TEST_F(SmartListEditorTest, SavesCrLfLinesLoadsThemBackAndListsTheResult) {
  rule("artist", "is", "a");
  rule("title", "contains", "b");
  frmSmartPlaylist::cmdSave_Click();
  // On disk every line, the last included, ends in CR LF; the editor's text has bare LF between
  // lines and none at the end.
  EXPECT_EQ(testing::readAll(file), QByteArray("artist is \"a\"\r\ntitle contains \"b\"\r\n"));
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(frmPlaylist::CurrentPath, "\\\\Playlists\\" + file);
  frmSmartPlaylist::loadSPL(file);
  EXPECT_EQ(text(), "artist is \"a\"\ntitle contains \"b\"");
}

TEST_F(SmartListEditorTest, AValueHoldingADoubleQuoteIsRefused) {
  prompter.answer(pf::PromptAnswer::Ok);
  // Put between quotes unchanged, this value would read title is "a" or path contains "", two
  // conditions instead of one.
  rule("title", "is", "a\" or path contains \"");
  EXPECT_EQ(text(), "");
  // Typed by hand into the text: saving refuses it and writes nothing.
  form->txtSPL.setPlainText("title is \"a\"b\"");
  prompter.answer(pf::PromptAnswer::Ok);
  frmSmartPlaylist::cmdSave_Click();
  EXPECT_FALSE(QFileInfo::exists(file));
  // One message for the refused rule, one for the refused save.
  EXPECT_EQ(prompter.asked().size(), 2u);
}

}  // namespace
}  // namespace turnova
