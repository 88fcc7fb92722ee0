// The folder tree's and the record cases' menus over a temporary playlists folder, and the
// file and folder moves, with the scripted prompter.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "controls/custom_list_box.h"
#include "decks/deck_state.h"
#include "decks/deck_test_support.h"
#include "library/playlist_window.h"
#include "library/search_window.h"
#include "library/smart_list_editor.h"
#include "menus/menu_dispatch.h"
#include "menus/popup_menus.h"
#include "menus/record_case_path.h"
#include "platform/forms/prompter.h"
#include "shell/folders.h"
#include "shell/settings.h"
#include "tests/support/home_trash.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_cache.h"

namespace turnova {
namespace {

using frmPlaylist::LB3;
using tnv::platform::PromptAnswer;
using tnv::platform::ScopedPrompter;
using tnv::platform::ScriptedPrompter;

// Drives the menus the way a user would: a test fills the globals the menus read (the tree LB3,
// the file list LB2, settings, the decks, CurrentPath), opens a popup or sends a click through
// SysMen_Click, then checks the items shown, the disk and the same globals. Clicks can ask
// questions, so the prompter's answers are queued before the click that uses them, and asked()
// keeps what was asked for checking afterwards. The list boxes and globals outlive a test, which
// is why the fixture resets them around each one. Several tests build on files made by their own
// earlier steps, so the order of the steps matters.
const QString kKey = RecordCasePath::prefix();

// "caption|category|extra" of each item of the menu shown last.
QStringList shownItems() {
  QStringList out;
  for (const PopupMenuItem& i : lastShownPopupMenu().items) out << i.caption + u'|' + i.category + u'|' + i.extra;
  return out;
}

// Clicks an item of the last popup with that item's own category and extra, so a test sends
// exactly what the menu offered. The popup is not reopened, and a second call reuses the same
// record. A caption that is not there fails the test but does not stop it.
void choose(const QString& caption, int button = 1) {
  for (const PopupMenuItem& i : lastShownPopupMenu().items)
    if (i.caption == caption) return SysMen_Click(i.caption, i.category, lastShownPopupMenu().player, button, i.extra);
  ADD_FAILURE() << "no item " << caption.toStdString();
}

// The fixture holds the scripted prompter and a trash placed under the test's own folder.
// DeckTest's set-up runs first and its tear-down last, with this class's own state set and cleared
// in between.
class RecordCaseMenusTest : public testing::DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    trash = std::make_unique<tnv::testing::HomeTrashIn>((dir.path() + "/data").toStdString());
    QDir().mkpath(dir.path() + "/data");
    CustomListBox& tree = LB3();
    tree.setProperty("tag", QStringLiteral("foldersandcases"));  // the skin's tree of folders and cases
    // The columns may be left from an earlier test, since TearDown clears the rows and the tag but
    // not the columns; hence the check.
    if (tree.GetNumberOfColumns() == 0) {
      tree.SetNumberOfColumns(3);
      tree.SetColumnName(0, QStringLiteral("PathName"), 5);
      tree.SetColumnName(1, QStringLiteral("PathDepth"));
      tree.SetColumnName(2, QStringLiteral("PrintName"), 5);
      tree.SetColumnName(3, QStringLiteral("Icon"));
    }
    tree.ClearList();
    frmPlaylist::autoPlayFolder.clear();
    frmPlaylist::LB1().show();
    scoped = std::make_unique<ScopedPrompter>(prompter);
  }
  void TearDown() override {
    // The scope goes before the prompter it was given. The members are declared in the same order,
    // so destruction keeps to it even if this line is not reached.
    scoped.reset();
    trash.reset();
    frmPlaylist::LB1().hide();
    LB3().ClearList();
    LB3().setProperty("tag", QVariant());
    frmPlaylist::autoPlayFolder.clear();
    DeckTest::TearDown();
  }
  // Makes the missing parent folders, replaces a file already there and returns the full path. The
  // file is closed when the method returns, so the text is on disk before the caller clicks
  // anything.
  QString write(const QString& relative, const QByteArray& text = "x.mp3\r\n") {
    const QString path = dir.path() + u'/' + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
  }
  // Makes the tree hold one selected row with this path (none for an empty one).
  static void selectRow(const QString& path) {
    CustomListBox& tree = LB3();
    tree.ClearList();
    if (path.isEmpty()) return;
    // The cells follow the column order of SetUp: path, depth, printed name, icon.
    tree.AddItem({path, "0", QFileInfo(path).fileName(), "1"});
    // Rows count from 1, so NumberOfItems is the row just added.
    tree.setSelectedItem(tree.NumberOfItems);
  }
  static QString selectedPath() {
    CustomListBox& tree = LB3();
    // The count is tested first because asking for selected item 1 makes sense only when there is
    // one. An empty result means no selection.
    return tree.getNbSelectedItems() < 1 ? QString() : tree.GetItemByColumnName(tree.getSelectedItem(1), "PathName");
  }
  // Files and folders together, sorted by name, so that two listings can be compared directly to
  // show that nothing changed.
  static QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
  }

  ScriptedPrompter prompter;
  std::unique_ptr<ScopedPrompter> scoped;
  std::unique_ptr<tnv::testing::HomeTrashIn> trash;
};

TEST_F(RecordCaseMenusTest, FolderTreeMenuOffersTheItemsOfTheSelectedRow) {
  const QString rock = kKey + playlistsDir + "/Rock.m3u";
  const QString mix = kKey + playlistsDir + "/Mix.spl";
  const QString sub = kKey + playlistsDir + "/Rock";
  const QString disk = dir.path() + "/music";
  const QString creation = "|PL_PLS_ACTION2|";
  // The three creation items carry the case sub-folder as their extra, relative to the playlists
  // folder. The row for the folder Rock gives "Create New Folder...|PL_PLS_ACTION2|Rock"; the root
  // and the lists directly in the playlists folder give an empty extra.
  const auto creates = [&](const QString& extra) {
    return QStringList{"Create New Case..." + creation + extra, "Create New Smart Playlist..." + creation + extra,
                       "Create New Folder..." + creation + extra};
  };
  // The disk folder sits in a favourite slot, which is why its row is expected to offer "Remove
  // from favorites".
  settings.favouriteFolders[3] = disk;
  // One row for each kind of selection: none, the root, a case, a smart list, a case sub-folder
  // and a disk folder. The test creates none of them on disk, so the expected items depend on the
  // path, the favourites and the auto-play folder alone.
  struct Case {
    QString row, autoPlay;
    QStringList expected;
  } cases[] = {
      {"", "", {"Browse other directory...|PL_DIR|"}},
      {RecordCasePath::root(), "", QStringList{"Browse other directory...|PL_DIR|"} + creates("")},
      {rock, "",
       QStringList{"Browse other directory...|PL_DIR|", "Delete case Rock.m3u|PLS_OPTIONS|" + rock,
                   "Rename case Rock.m3u|PLS_OPTIONS|" + rock} +
           creates("") + QStringList{"Set Autoplay folder|PL_DIR|setautoplay"}},
      {mix, "",
       QStringList{"Browse other directory...|PL_DIR|", "Delete Smart playlist Mix.spl|PLS_OPTIONS|" + mix,
                   "Rename Smart playlist Mix.spl|PLS_OPTIONS|" + mix, "Edit Smart Playlist...|PLS_OPTIONS|" + mix} +
           creates("") + QStringList{"Set Autoplay folder|PL_DIR|setautoplay"}},
      {sub, "", QStringList{"Browse other directory...|PL_DIR|"} + creates("Rock") + QStringList{"Set Autoplay folder|PL_DIR|setautoplay"}},
      // The Part's five items of a favourite auto-play folder, with the search item of a disk folder.
      {disk, disk,
       {"Remove from favorites|PL_DIR|", "Open including subfolders|PL_DIR|", "Search directory (recursive)...|PL_DIR|",
        "Browse other directory...|PL_DIR|", "Move Directory...|PL_DIR|", "Unset Autoplay folder|PL_DIR|unsetautoplay"}},
  };
  for (const Case& c : cases) {
    selectRow(c.row);
    frmPlaylist::autoPlayFolder = c.autoPlay;
    SysMenPopup_PL_Dir(-1, -1, false, 0);
    EXPECT_EQ(shownItems(), c.expected) << c.row.toStdString();
  }

  // Set and unset refill the tree for the current path; "Remove from favorites" frees the slot.
  frmPlaylist::autoPlayFolder.clear();
  selectRow(disk);
  SysMenPopup_PL_Dir(-1, -1, false, 0);
  // CurrentPath differs from the selected row on purpose: if the tree were not refilled, the disk
  // row would still be selected and the check on selectedPath() would fail.
  frmPlaylist::CurrentPath = RecordCasePath::root();
  choose("Set Autoplay folder");
  EXPECT_EQ(frmPlaylist::autoPlayFolder, disk);
  EXPECT_EQ(selectedPath(), RecordCasePath::root());  // the tree was rebuilt for CurrentPath
  // The refill replaced the test's single row, so the disk folder is selected again before the
  // next popup.
  selectRow(disk);
  SysMenPopup_PL_Dir(-1, -1, false, 0);
  choose("Unset Autoplay folder");
  EXPECT_TRUE(frmPlaylist::autoPlayFolder.isEmpty());
  selectRow(disk);
  SysMenPopup_PL_Dir(-1, -1, false, 0);
  choose("Remove from favorites");
  EXPECT_TRUE(settings.favouriteFolders[3].isEmpty());
}

TEST_F(RecordCaseMenusTest, CaseListRightClicksOpenTheOptionsOfListsOnly) {
  const QString rock = write("playlists/Rock.m3u");
  // The record of the last popup stays after it closes, so only an unchanged count shows that the
  // right presses below opened nothing.
  const int shown = lastShownPopupMenu().timesShown;
  for (const QString& name : {QString("current.m3u"), QString("loadedsongs.m3u")})
    SysMen_Click(QFileInfo(name).baseName(), "PL_PLS", 0, 2, playlistsDir + u'/' + name);
  SysMen_Click("Live", "PL_PLS", 0, 2, playlistsDir + "/Live/");
  EXPECT_EQ(lastShownPopupMenu().timesShown, shown);

  // A bare path is prefixed once; a key in any case is not prefixed again.
  for (const QString& extra : {rock, "\\\\PLAYLISTS\\" + rock}) {
    // Both spellings must end as the key written with prefix()'s own letters: the bare path gains
    // the prefix, and the upper-case one is recognised and rewritten, not doubled.
    SysMen_Click("Rock", "PL_PLS", 0, 2, extra);
    EXPECT_EQ(shownItems(), (QStringList{"Delete case Rock.m3u|PLS_OPTIONS|" + kKey + rock,
                                         "Rename case Rock.m3u|PLS_OPTIONS|" + kKey + rock}))
        << extra.toStdString();
  }
  SysMenPopup_PLS_Options(playlistsDir + "/Mix.spl");
  EXPECT_EQ(lastShownPopupMenu().items.size(), 3u);
  // This menu writes "Smart Playlist" where the tree's menu writes "Smart playlist", so code that
  // matches captions has to accept both.
  EXPECT_EQ(lastShownPopupMenu().items[0].caption, "Delete Smart Playlist Mix.spl");
}

TEST_F(RecordCaseMenusTest, RenameCleansTheNameKeepsTheExtensionAndNeverReplaces) {
  const QString rock = write("playlists/Rock.m3u");
  const QString key = kKey + rock;
  // Puts the case into the tag cache under its old key, so the rename has an entry to carry over.
  tagCache().getDirectory(key, true);
  // CurrentPath holds the prefixed key while CurrentPlaylist holds the bare file path; the rename
  // has to update each in its own form.
  frmPlaylist::CurrentPath = key;
  frmPlaylist::CurrentPlaylist = rock;
  // In a rename the slash becomes a hyphen and the colon a space, and the extension is put back:
  // "A/B:C" gives "A-B C.m3u".
  prompter.answerInput(true, "A/B:C");
  SysMen_Click("Rename case Rock.m3u", "PLS_OPTIONS", 0, 1, key);
  const QString renamed = playlistsDir + "/A-B C.m3u";
  EXPECT_EQ(entries(playlistsDir), QStringList{"A-B C.m3u"});
  EXPECT_EQ(frmPlaylist::CurrentPlaylist, renamed);
  EXPECT_EQ(frmPlaylist::CurrentPath, kKey + renamed);
  EXPECT_NE(tagCache().getDirectoryFromCacheOnly(kKey + renamed), nullptr);
  EXPECT_EQ(tagCache().getDirectoryFromCacheOnly(key), nullptr);
  // The last prompt is still the input box, so a rename that succeeds shows no message after it.
  EXPECT_EQ(prompter.asked().back().caption, "Rename Rock.m3u");
  EXPECT_EQ(prompter.asked().back().text, "Enter new name for Rock");

  // A smart list keeps ".spl" (both spellings of the item act).
  write("playlists/Mix.spl", "artist is \"x\"\r\n");
  prompter.answerInput(true, "Club");
  SysMen_Click("Rename Smart playlist Mix.spl", "PLS_OPTIONS", 0, 1, kKey + playlistsDir + "/Mix.spl");
  EXPECT_TRUE(QFile::exists(playlistsDir + "/Club.spl"));

  // Onto an existing name, or with a refused name: said, and nothing changes.
  struct Case {
    const char* typed;
    std::string said;
  } refused[] = {{"Club", ""}, {"A-B C", "A-B C.m3u already exists."}, {".", "\".\" cannot be used as a name."}};
  // Club.spl from the step above is in the same folder. The differing extension keeps the two
  // apart.
  write("playlists/Club.m3u");
  for (const Case& c : refused) {
    const QStringList before = entries(playlistsDir);
    prompter.answerInput(true, c.typed);
    SysMen_Click("Rename case Club.m3u", "PLS_OPTIONS", 0, 1, kKey + playlistsDir + "/Club.m3u");
    EXPECT_EQ(entries(playlistsDir), before) << c.typed;
    if (!c.said.empty()) {
      EXPECT_EQ(prompter.asked().back().text, c.said);
    }
  }
  EXPECT_EQ(prompter.asked().back().kind, "message");
}

// "Edit" opens the smart list's own file in the editor, also when that file is gone: saving
// then writes the list back where it was, never to a file named after the list's key.
TEST_F(RecordCaseMenusTest, EditOpensTheSmartListsFileEvenWhenItIsGone) {
  const QString mix = write("playlists/Mix.spl", "artist is \"x\"\r\n");
  SysMen_Click("Edit Smart Playlist...", "PLS_OPTIONS", 0, 1, kKey + mix);
  // The next checks dereference the editor, so the test must stop here if none was opened.
  ASSERT_NE(frmSmartPlaylist::loaded(), nullptr);
  EXPECT_EQ(frmSmartPlaylist::loaded()->FileN, mix);
  // The editor shows the rule without the line end that the file has.
  EXPECT_EQ(frmSmartPlaylist::loaded()->txtSPL.toPlainText(), "artist is \"x\"");

  const QString gone = playlistsDir + "/Gone.spl";
  SysMen_Click("Edit Smart Playlist...", "PLS_OPTIONS", 0, 1, kKey + gone);
  ASSERT_NE(frmSmartPlaylist::loaded(), nullptr);
  EXPECT_EQ(frmSmartPlaylist::loaded()->FileN, gone);
  EXPECT_TRUE(frmSmartPlaylist::loaded()->txtSPL.toPlainText().isEmpty());
  frmSmartPlaylist::loaded()->txtSPL.setPlainText("genre is \"house\"");
  ASSERT_TRUE(frmSmartPlaylist::saveSPL());
  EXPECT_TRUE(QFile::exists(gone));
  // Saving under the prefixed key would make a file of that odd name, which this would find.
  EXPECT_FALSE(QFile::exists(kKey + gone));
  // The editor is held globally and would otherwise stay loaded for the tests that follow.
  frmSmartPlaylist::Unload();
}

TEST_F(RecordCaseMenusTest, DeleteAsksFirstAndRefreshesTheTreeFromTheCaseFolder) {
  // A case directly in the playlists folder brings the tree back to the root; one in a sub-folder
  // brings it back to that sub-folder's key, so Live/Gig.m3u ends on Live.
  struct Case {
    QString file;
    QString treeFrom;
  } cases[] = {{"playlists/Rock.m3u", RecordCasePath::root()},
               {"playlists/Live/Gig.m3u", kKey + dir.path() + "/playlists/Live"}};
  for (const Case& c : cases) {
    const QString file = write(c.file);
    const QString key = kKey + file;
    tagCache().getDirectory(key, true);
    // A row for the file in the file list, which must be gone once the file is deleted. The check
    // for zero rows also leaves the list empty for the next round.
    frmPlaylist::LB2().AddItem({file, QString(), "x", QString()});
    // The same click is sent twice: after No the file must still exist, and only the Yes may
    // remove it.
    prompter.answer(PromptAnswer::No);
    SysMen_Click("Delete case " + QFileInfo(file).fileName(), "PLS_OPTIONS", 0, 1, key);
    EXPECT_TRUE(QFile::exists(file));
    prompter.answer(PromptAnswer::Yes);
    SysMen_Click("Delete case " + QFileInfo(file).fileName(), "PLS_OPTIONS", 0, 1, key);
    EXPECT_EQ(prompter.asked().back().text, "Are you sure you want to delete " + QFileInfo(file).fileName().toStdString() + "?");
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(tagCache().getDirectoryFromCacheOnly(key), nullptr);
    EXPECT_EQ(frmPlaylist::LB2().NumberOfItems, 0);
    // Only the letters are compared, not their case, so a key spelled with other capitals still
    // counts as the same folder.
    EXPECT_EQ(selectedPath().compare(c.treeFrom, Qt::CaseInsensitive), 0) << selectedPath().toStdString();
  }
}

// The tree's search item asks for the text and lists the library's hits for it in the file list;
// Cancel or an empty answer searches nothing and opens nothing.
TEST_F(RecordCaseMenusTest, SearchDirectoryAsksForTheTextAndSearchesTheLibrary) {
  const QString music = dir.path() + "/music";
  // The first round has text but was cancelled, the second was accepted but is empty; both leave
  // the path alone. Only accepted text turns it into "search:" plus that text.
  struct Case {
    bool accepted;
    std::string typed;
    QString path;  // the file list's path afterwards
  } cases[] = {{false, "beat", music}, {true, "", music}, {true, "beat", "search:beat"}};
  for (const Case& c : cases) {
    // Set again in each round, so a path changed by one search cannot pass for the result of the
    // next.
    frmPlaylist::CurrentPath = music;
    prompter.answerInput(c.accepted, c.typed);
    SysMen_Click("Search directory (recursive)...", "PL_DIR", 0, 1, QString());
    ASSERT_FALSE(prompter.asked().empty());
    EXPECT_EQ(prompter.asked().back().kind, "input");
    EXPECT_EQ(prompter.asked().back().text, "Enter Search String...");
    EXPECT_EQ(frmPlaylist::CurrentPath, c.path) << c.accepted << " " << c.typed;
    EXPECT_TRUE(frmSearch::loaded() == nullptr || !frmSearch::loaded()->isVisible()) << "the search window opened";
  }
}

TEST_F(RecordCaseMenusTest, NewFoldersAreCleanedAndRefusedNamesSayWhy) {
  // For new names the slash is dropped, so "a/b" gives "ab", where a rename turns it into a
  // hyphen. The 300 letters are 300 bytes, over the limit of 255.
  struct Case {
    QString typed;
    QString made;       // empty: nothing made
    std::string said;   // the message shown, when one is
  } cases[] = {{"a/b", "ab", ""},
               {"", "", "No name was given, so nothing was made."},
               {".", "", "\".\" cannot be used as a name."},
               {"..", "", "\"..\" cannot be used as a name."},
               {QString(300, u'n'), "", "The name is too long (at most 255 bytes)."}};
  for (const Case& c : cases) {
    const QStringList before = entries(playlistsDir);
    prompter.answerInput(true, c.typed.toStdString());
    SysMen_Click("Create New Folder...", "PL_PLS_ACTION2", 0, 1, QString());
    if (c.made.isEmpty()) {
      EXPECT_EQ(entries(playlistsDir), before) << c.typed.left(10).toStdString();
      EXPECT_EQ(prompter.asked().back().text, c.said);
    } else {
      EXPECT_TRUE(QFileInfo(playlistsDir + u'/' + c.made).isDir());
    }
  }
  // Inside a case sub-folder, by the extra.
  prompter.answerInput(true, "Sets");
  // Needs the folder "ab" that the first round of the loop made.
  SysMen_Click("Create New Folder...", "PL_PLS_ACTION2", 0, 1, "ab");
  EXPECT_TRUE(QFileInfo(playlistsDir + "/ab/Sets").isDir());
  // A new case by the same cleaning, its slashes removed.
  prompter.answerInput(true, "Set/One:Two");
  SysMen_Click("Create New Case...", "PL_PLS_ACTION2", 0, 1, QString());
  EXPECT_TRUE(QFile::exists(playlistsDir + "/SetOne Two.m3u"));
}

TEST_F(RecordCaseMenusTest, FileMoveAsksAndNeverReplacesWithoutAYes) {
  const QString song = write("music/a.mp3", "song");
  const QString other = dir.path() + "/other";
  QDir().mkpath(other);
  // The slot number and the folder's last name make up the caption, so slot 2 gives "DIR2 -
  // other".
  settings.favouriteFolders[2] = other;
  frmPlaylist::LB2().AddItem({song, QString(), "a", QString()});
  frmPlaylist::LB2().setSelectedItem(1);
  SysMenPopup_PL_FavDirs(-1, -1, false, "PL_MOVEDIRS");
  prompter.answer(PromptAnswer::No);
  choose("DIR2 - other");
  EXPECT_TRUE(QFile::exists(song));
  EXPECT_EQ(prompter.asked().back().caption, "Move file?");
  prompter.answer(PromptAnswer::Yes);
  choose("DIR2 - other");
  EXPECT_FALSE(QFile::exists(song));
  EXPECT_TRUE(QFile::exists(other + "/a.mp3"));

  // "Other directory...": the second dialog starts in the first one's folder; a file there is
  // replaced only after a Yes, and then goes to the trash rather than away.
  const QString third = dir.path() + "/third";
  QDir().mkpath(third);
  const QString theirs = write("third/b.mp3", "theirs");
  // The two files differ in length, "theirs" with 6 bytes and "ours" with 4, so the size alone
  // tells which one lies at the target.
  const QString b = write("music/b.mp3", "ours");
  frmPlaylist::LB2().ClearList();
  frmPlaylist::LB2().AddItem({b, QString(), "b", QString()});
  frmPlaylist::LB2().setSelectedItem(1);
  prompter.answerFile(theirs.toStdString());
  prompter.answer(PromptAnswer::No);
  SysMenPopup_PL_FavDirs(-1, -1, false, "PL_MOVEDIRS");
  choose("Other directory...");
  EXPECT_EQ(QFile(theirs).size(), 6);
  EXPECT_TRUE(QFile::exists(b));
  prompter.answerFile(theirs.toStdString());
  prompter.answer(PromptAnswer::Yes);
  SysMenPopup_PL_FavDirs(-1, -1, false, "PL_MOVEDIRS");
  choose("Other directory...");
  std::vector<std::string> saveFolders;
  for (const auto& a : prompter.asked())
    if (a.kind == "save") saveFolders.push_back(a.caption);  // the save dialog's start folder
  // The first dialog starts in the moved file's folder. The second starts in the folder picked the
  // first time, although that move was answered No, so the choice is remembered before the
  // question is settled.
  EXPECT_EQ(saveFolders, (std::vector<std::string>{(dir.path() + "/music/").toStdString(), (third + "/").toStdString()}));
  EXPECT_FALSE(QFile::exists(b));
  EXPECT_EQ(QFile(theirs).size(), 4);
  EXPECT_TRUE(QFile::exists(dir.path() + "/data/Trash/files/b.mp3"));
}

TEST_F(RecordCaseMenusTest, FolderMoveKeepsTheDecksPlayingUnderTheNewPaths) {
  const QString a = dir.path() + "/music/A";
  const QString x0 = write("music/A/x0.mp3", "zero"), x2 = write("music/A/sub/x2.mp3", "two");
  // "music/AB" begins with the same letters as "music/A" but is another folder. Its deck must keep
  // its path, which a plain comparison of leading text would get wrong.
  const QString ab = write("music/AB/x.mp3", "other");
  const QString target = dir.path() + "/target";
  QDir().mkpath(target);
  players[0].fileName = x0;
  players[2].fileName = x2;
  players[1].fileName = ab;
  // A tag still waiting to be written names its file by path, so the move must update it too, or
  // the tag would be aimed at a path that no longer exists.
  auto pending = std::make_shared<CID3v2Tag>();
  pending->file = x2;
  pendingTags.push_back(pending);
  frmPlaylist::CurrentPath = a;
  settings.favouriteFolders[1] = target;
  selectRow(a);
  SysMenPopup_PL_FavDirs(-1, -1, true, "PL_MOVEDIR");
  prompter.answer(PromptAnswer::No);
  choose("DIR1 - target");
  EXPECT_TRUE(QFileInfo(a).isDir());
  selectRow(a);
  prompter.answer(PromptAnswer::Yes);
  choose("DIR1 - target");
  EXPECT_EQ(prompter.asked().back().caption, "Move folder?");
  EXPECT_FALSE(QFileInfo::exists(a));
  EXPECT_EQ(players[0].fileName, target + "/A/x0.mp3");
  EXPECT_EQ(players[2].fileName, target + "/A/sub/x2.mp3");
  EXPECT_EQ(players[1].fileName, ab);
  EXPECT_NE(players[0].tag, nullptr);  // never closed: the deck plays on
  EXPECT_EQ(pending->file, target + "/A/sub/x2.mp3");
  EXPECT_EQ(frmPlaylist::CurrentPath, target + "/A");

  // Into itself, or onto a folder of the same name: refused and said, nothing moves.
  const QString moved = target + "/A";
  // The favourite now points at a folder inside the one to be moved, so the move would place A
  // beneath itself.
  settings.favouriteFolders[1] = moved + "/sub";
  selectRow(moved);
  SysMenPopup_PL_FavDirs(-1, -1, true, "PL_MOVEDIR");
  choose("DIR1 - sub");
  EXPECT_EQ(prompter.asked().back().text, (moved + " cannot be moved into itself.").toStdString());
  EXPECT_TRUE(QFile::exists(moved + "/x0.mp3"));
}

TEST_F(RecordCaseMenusTest, FolderMoveAcrossFileSystemsStopsTheDecksAndReportsFailures) {
  struct stat here {}, shm {};
  // A rename cannot cross file systems, so the move has to copy and then delete. The test means
  // something only when the two folders are on different devices, and is skipped otherwise.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(dir.path()).constData(), &here) != 0 || here.st_dev == shm.st_dev)
    GTEST_SKIP() << "no second file system (/dev/shm) on this machine";
  QTemporaryDir elsewhere("/dev/shm/tnv-move-XXXXXX");
  ASSERT_TRUE(elsewhere.isValid());
  const QString a = dir.path() + "/music/A";
  const QString x0 = write("music/A/x0.mp3", "zero");
  write("music/A/sub/x2.mp3", "two");
  // A loaded deck in the moved folder; unlike a move within one file system, this one has to close
  // it.
  players[0].fileName = x0;
  settings.favouriteFolders[0] = elsewhere.path();
  selectRow(a);
  prompter.answer(PromptAnswer::Yes);
  SysMenPopup_PL_FavDirs(-1, -1, true, "PL_MOVEDIR");
  // The temporary folder's last name is random, so the caption is built from it.
  choose("DIR0 - " + QFileInfo(elsewhere.path()).fileName());
  EXPECT_FALSE(QFileInfo::exists(a));
  // The file in the sub-folder has the 3 bytes of "two", so the copy went down the whole tree and
  // took the contents along.
  EXPECT_EQ(QFile(elsewhere.path() + "/A/sub/x2.mp3").size(), 3);
  EXPECT_EQ(players[0].tag, nullptr);  // stopped and closed before the copy

  // A folder whose copy fails (a pipe cannot be copied): all of it stays, the failure is said.
  const QString b = dir.path() + "/music/B";
  // An ordinary file beside the pipe shows that a failure on one entry keeps the others in the
  // source as well.
  write("music/B/y.mp3", "why");
  ASSERT_EQ(::mkfifo(QFile::encodeName(b + "/pipe").constData(), 0600), 0);
  selectRow(b);
  prompter.answer(PromptAnswer::Yes);
  SysMenPopup_PL_FavDirs(-1, -1, true, "PL_MOVEDIR");
  choose("DIR0 - " + QFileInfo(elsewhere.path()).fileName());
  EXPECT_TRUE(QFile::exists(b + "/y.mp3"));
  // Whatever was copied before the failure must be gone from the target, so no half-copied folder
  // stays behind.
  EXPECT_FALSE(QFileInfo::exists(elsewhere.path() + "/B"));
  const std::string said = prompter.asked().back().text;
  EXPECT_NE(said.find("nothing was moved"), std::string::npos) << said;
}

}  // namespace
}  // namespace turnova
