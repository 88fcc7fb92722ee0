// Drops onto skin windows with synthetic drop data: the drop-box search, files and text from
// the file manager, the record-case question, and the file manager started without a shell.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include "decks/deck_state.h"
#include "platform/forms/prompter.h"
#include "shell/log.h"
#include "shell/shell_test_support.h"
#include "skin/object_ids.h"
#include "skin/skin.h"
#include "skin/skin_drops.h"
#include "skin/skin_tab.h"
#include "skin/skin_window.h"

namespace turnova {
namespace {

namespace pf = tnv::platform;

// Installs itself for its lifetime in place of the plain drop actions and turns each call into one
// line of text, so a test compares order and arguments at once. The destructor passes null, which
// brings the plain form back.
class RecordingDropActions : public DropActions {
 public:
  RecordingDropActions() { setDropActions(this); }
  ~RecordingDropActions() override { setDropActions(nullptr); }
  QStringList calls;
  // Only the bare file name is kept, so expectations do not depend on the temporary folder. The
  // flag prints as 0 or 1.
  void openDroppedFile(const QString& file, int deck, int slot, bool allowLoad) override {
    calls << QStringLiteral("open %1 %2 %3 %4").arg(QFileInfo(file).fileName()).arg(deck).arg(slot).arg(allowLoad);
  }
  void loadSample(int slot, const QString& file) override {
    calls << QStringLiteral("sample %1 %2").arg(slot).arg(QFileInfo(file).fileName());
  }
  // The source kind prints as its enum number: a DeckPicture source with index 0 dropped for deck
  // 2 reads "deck 2 from 2:0".
  void loadDeckFromSource(int deck, const ProgramDragSource& source) override {
    calls << QStringLiteral("deck %1 from %2:%3").arg(deck).arg(source.kind).arg(source.index);
  }
  void loadSampleFromSource(int slot, const ProgramDragSource& source) override {
    calls << QStringLiteral("slot %1 from %2:%3").arg(slot).arg(source.kind).arg(source.index);
  }
};

// Gives every test a fresh folder, skin and recorder; the recorder is already installed when SetUp
// runs, as members are built with the fixture.
class SkinDropsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::testApp(); }

  // A window whose first tab group holds the boxes; a second group when asked.
  struct Box {
    // group 0 is the window's own tab group; 1 and up are the nested "tabs" groups in the order
    // they are written.
    int x, y, w, h, player;
    const char* specifier;
    int group = 0;
  };
  // Writes one bare object per box into the skin text, loads it, then fills the drop-box fields
  // straight into the loaded objects. A box's group must not exceed groups, or it gets no object
  // and indexes past the end of next.
  CSkinWindow& window(const std::vector<Box>& boxes, int groups = 0) {
    QString xml;
    for (int g = 1; g <= groups; ++g) {
      xml += QStringLiteral("<tabs><tab><name>t</name><default>yes</default>");
      for (const Box& b : boxes)
        if (b.group == g) xml += QStringLiteral("<object><name>o</name></object>");
      xml += QStringLiteral("</tab></tabs>");
    }
    for (const Box& b : boxes)
      if (b.group == 0) xml += QStringLiteral("<object><name>o</name></object>");
    // Held by pointer, so the returned reference stays valid when a later call makes the vector
    // grow.
    windows.push_back(std::make_unique<CSkinWindow>());
    CSkinWindow& win = *windows.back();
    win.LoadWindow(xml, skin, 4);
    // One counter per group, starting at 1 because the objects of a tab are counted from 1. Two
    // boxes of group 0 therefore take its objects 1 and 2, in the order given.
    std::vector<int> next(static_cast<std::size_t>(groups + 1), 1);
    for (const Box& b : boxes) {
      auto& tab = win.getTabGroup(b.group)->getCurrentTab(0);
      CSkinObject& o = *tab->getObj(next[static_cast<std::size_t>(b.group)]++);
      o.value = kValueDropbox;
      o.player = b.player;
      o.valueSpecifier = QString::fromLatin1(b.specifier);
      CExtendedRect& p = *o.position;
      // The rectangle stores edges, not sizes: a box at 40 with width 20 spans 40 to 60, so a drop
      // at 50 falls inside it.
      p.left = static_cast<std::int16_t>(b.x);
      p.top = static_cast<std::int16_t>(b.y);
      p.right = static_cast<std::int16_t>(b.x + b.w);
      p.bottom = static_cast<std::int16_t>(b.y + b.h);
    }
    return win;
  }
  // Makes a real file of one byte, so the tests tell files apart by name alone. It is flushed and
  // closed when f goes out of scope.
  QString file(const QString& name) {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
    return path;
  }
  // The caller owns the result; the tests wrap it in a unique_ptr.
  static QMimeData* urls(const QStringList& paths) {
    auto* data = new QMimeData;
    QList<QUrl> list;
    for (const QString& p : paths) list << QUrl::fromLocalFile(p);
    data->setUrls(list);
    return data;
  }

  QTemporaryDir dir;
  // Declared before windows, so the windows loaded from it are destroyed first.
  CSkin skin;
  std::vector<std::unique_ptr<CSkinWindow>> windows;
  RecordingDropActions actions;
};

// The offset moves the rectangle, not the point: with 10,10 the box spans 20 to 30 and holds (25,
// 25). With offset 32767 the left edge would be 32777, past the 16-bit limit of 32767, so the
// point counts as outside.
TEST_F(SkinDropsTest, PointsOnABoxEdgeMiss) {
  CExtendedRect r;
  r.left = 10, r.top = 10, r.right = 20, r.bottom = 20;
  struct Case {
    int x, y, ox, oy;
    bool inside;
  };
  for (const Case& c : {Case{15, 15, 0, 0, true}, Case{10, 15, 0, 0, false}, Case{20, 15, 0, 0, false},
                        Case{15, 10, 0, 0, false}, Case{15, 20, 0, 0, false}, Case{25, 25, 10, 10, true},
                        Case{15, 15, 32767, 0, false}})
    EXPECT_EQ(InSquare(c.x, c.y, r, c.ox, c.oy), c.inside) << c.x << "," << c.y << " +" << c.ox;
}

// With no boxes the target is the window's own deck, 1, and no slot. a.txt is passed on with
// loading off, b.mp3 as the first audio file with loading on, and c.mp3 causes no call.
TEST_F(SkinDropsTest, FilesOnADeckWindowLoadTheFirstAudioFileAndOfferTheOthers) {
  CSkinWindow& w = window({});
  std::unique_ptr<QMimeData> data(urls({file("a.txt"), file("b.mp3"), file("c.mp3")}));
  dropFromShell(w, {DropWindow::Deck, 1}, *data, 5, 5);
  EXPECT_EQ(actions.calls, QStringList({"open a.txt 1 -1 0", "open b.mp3 1 -1 1"}));
}

// All boxes span 40 to 60 and overlap at (50, 50), so only the search rule decides. The deck
// window stops at group 1 and gets player 2; the main window goes on to group 2 and gets 3.
TEST_F(SkinDropsTest, DeckWindowsTakeTheFirstGroupsBoxAndTheMainWindowTheLastOfEachKind) {
  // Two tab groups with a deck box each under (50, 50).
  std::vector<Box> boxes{{40, 40, 20, 20, 2, "", 1}, {40, 40, 20, 20, 3, "", 2}};
  EXPECT_EQ(findDropTarget(window(boxes, 2), {DropWindow::Deck, 0}, 50, 50).deck, 2);
  // The main window also takes the window's own sampler box.
  boxes.push_back({40, 40, 20, 20, 5, "Sampler", 0});
  CSkinWindow& w = window(boxes, 2);
  // The deck and the slot are found independently: the deck box of group 2 and the sampler box of
  // group 0 both answer for the same point.
  const DropTarget main = findDropTarget(w, {DropWindow::Main, 0}, 50, 50);
  EXPECT_EQ(main.deck, 3);
  EXPECT_EQ(main.slot, 5);
  // Every slot is accepted on the main window, the sixth included.
  std::unique_ptr<QMimeData> data(urls({file("s.wav")}));
  dropFromShell(w, {DropWindow::Main, 0}, *data, 50, 50);
  EXPECT_EQ(actions.calls.value(0), QStringLiteral("open s.wav 3 5 1"));
  // A drop outside every box: a deck window's own deck, nothing on the main window.
  EXPECT_EQ(findDropTarget(w, {DropWindow::Deck, 2}, 5, 5).deck, 2);
  EXPECT_EQ(findDropTarget(w, {DropWindow::Main, 0}, 5, 5).deck, -1);
  EXPECT_EQ(findDropTarget(w, {DropWindow::Extra, 1}, 5, 5).deck, -1);
}

// The boxes lie side by side, 0 to 50 and 50 to 100. Player -1 stands for the window's own deck,
// so effect window 2 gives deck 2. The main window has no deck of its own, and the third drop
// records nothing. The specifier is matched in any letter case, as "Sampler" works in the test
// above.
TEST_F(SkinDropsTest, OwnControlsLoadIntoTheBoxTheyLandOn) {
  CSkinWindow& w = window({{0, 0, 50, 50, -1, ""}, {50, 0, 50, 50, 1, "sampler"}});
  dropOwnControl(w, {DropWindow::Effect, 2}, {ProgramDragSource::DeckPicture, 0}, 10, 10);
  dropOwnControl(w, {DropWindow::Effect, 2}, {ProgramDragSource::Playlist, 0}, 60, 10);
  dropOwnControl(w, {DropWindow::Main, 0}, {ProgramDragSource::Playlist, 0}, 10, 10);  // player -1: no deck
  EXPECT_EQ(actions.calls, QStringList({"deck 2 from 2:0", "slot 1 from 1:0"}));
}

// Text that is not understood points the user to the log; data with no text at all has nothing to
// log and gets the shorter message. The line break must arrive as \x0a, so that dropped text
// cannot start a log line of its own.
TEST_F(SkinDropsTest, UnrecognisedTextIsReportedAndLoggedOnOneLine) {
  // Declared before scoped, so it outlives the time it is installed as the prompter.
  pf::ScriptedPrompter prompts;
  pf::ScopedPrompter scoped(prompts);
  CSkinWindow& w = window({});
  QMimeData text;
  text.setText(QStringLiteral("nothing\nForged line"));
  dropFromShell(w, {DropWindow::Deck, 0}, text, 1, 1);
  QMimeData none;
  dropFromShell(w, {DropWindow::Deck, 0}, none, 1, 1);
  ASSERT_EQ(prompts.asked().size(), 2u);
  EXPECT_EQ(prompts.asked()[0].text, "Unrecognized drop format, see log.txt for more info");
  EXPECT_EQ(prompts.asked()[1].text, "Unrecognized drop format");
  EXPECT_TRUE(lastLogLine.contains(QStringLiteral("nothing\\x0aForged line"))) << lastLogLine.toStdString();
}

// The upper-case name shows that the ".ini" ending is matched in any letter case. The playlist
// name that follows must add no question, so the count stays at 1.
TEST_F(SkinDropsTest, ARecordCaseFileOffersItsImport) {
  setDropActions(nullptr);  // the plain opening
  pf::ScriptedPrompter prompts;
  pf::ScopedPrompter scoped(prompts);
  // Queued before the call, because the question is asked and answered while openDroppedFile runs.
  prompts.answer(pf::PromptAnswer::No);
  openDroppedFile(file("CASES.INI"), 0, -1, true);
  ASSERT_EQ(prompts.asked().size(), 1u);
  EXPECT_EQ(prompts.asked()[0].text, "Do you want to import this .ini as Zorb Amber 5.2 record case?");
  EXPECT_EQ(prompts.asked()[0].caption, "Import Zorb Amber 5.2");
  openDroppedFile(file("notes.m3u"), 0, -1, true);
  EXPECT_EQ(prompts.asked().size(), 1u);
  // Puts back the recorder that the fixture installed.
  setDropActions(&actions);
}

// The folder name holds a blank and a double quote, so splitting the command at blanks or passing
// it through a shell would change the count or the path.
TEST_F(SkinDropsTest, TheFileManagerGetsTheFolderAsItsOneArgument) {
  // A stand-in xdg-open first on the search path writes what it was given.
  const QString bin = dir.filePath("bin");
  QDir().mkpath(bin);
  const QString out = dir.filePath("args");
  QFile script(bin + QStringLiteral("/xdg-open"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  // Writes the argument count and the first argument to a temporary name, then renames it, so the
  // waiting loop cannot see a half-written file. arg fills in every %1 and leaves the %s of printf
  // alone.
  script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(out).toUtf8());
  script.close();
  // Without the execute right the search path lookup would pass over the script.
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QByteArray oldPath = qgetenv("PATH");
  // The old path stays behind the new folder because the script itself needs mv.
  qputenv("PATH", bin.toUtf8() + ':' + oldPath);
  const QString folder = dir.filePath(QStringLiteral("dir \"x"));
  QDir().mkpath(folder);
  openInExplorer(folder, true);
  // The environment belongs to the whole process, so it is put back before anything else can fail.
  qputenv("PATH", oldPath);
  // The stand-in runs detached; wait for its file (its absence after a long while is the failure).
  for (int i = 0; i < 600 && !QFile::exists(out); ++i) QThread::msleep(50);
  QFile result(out);
  ASSERT_TRUE(result.open(QIODevice::ReadOnly));
  // "1" is the argument count and the rest the folder, unchanged down to its quote.
  EXPECT_EQ(QString::fromUtf8(result.readAll()), QStringLiteral("1\n") + folder + u'\n');
}

}  // namespace
}  // namespace turnova
