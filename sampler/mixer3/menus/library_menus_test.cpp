// The playlist window's library menus over temporary folders: the layout and add menus, the
// playlist menu's shuffle and the copy of a list's files, the sort and column-header menus, and
// the favourite and recent folders.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QFileInfo>

#include <memory>

#include <sys/mount.h>
#include <unistd.h>

#include "controls/custom_list_box.h"
#include "decks/deck_operations.h"
#include "decks/deck_test_support.h"
#include "library/playlist_window.h"
#include "menus/menu_commands.h"
#include "menus/menu_dispatch.h"
#include "menus/popup_menus.h"
#include "platform/forms/prompter.h"
#include "tests/support/neighbour_calls.h"
#include "shell/settings.h"
#include "skin/skin.h"
#include "skin/skin_tab.h"
#include "skin/skin_test_support.h"
#include "skin/skin_window.h"
#include "tags/tag_cache.h"
#include "tags/tag_cache_directory.h"

namespace turnova {
namespace {

using frmPlaylist::LB1;
using frmPlaylist::LB2;
using tnv::platform::ScriptedPrompter;
using tnv::platform::ScopedPrompter;

QStringList shownCaptions() {
  QStringList out;
  for (const PopupMenuItem& i : lastShownPopupMenu().items) out << i.caption;
  return out;
}

// The pointer leads into the record of the last shown menu, so it is to be used before another
// menu is shown. With equal captions the first item wins.
const PopupMenuItem* item(const QString& caption) {
  for (const PopupMenuItem& i : lastShownPopupMenu().items)
    if (i.caption == caption) return &i;
  return nullptr;
}

// Stands in for a click by handing SysMen_Click() the item's own caption, category and extra with
// the menu's player. A missing caption fails the test but does not stop it, so later checks still
// run.
void choose(const QString& caption, int button = 1) {
  if (const PopupMenuItem* i = item(caption)) return SysMen_Click(i->caption, i->category, lastShownPopupMenu().player, button, i->extra);
  ADD_FAILURE() << "no item " << caption.toStdString();
}

// Rows count from 1, because row 0 holds the column captions, as the sort menu's test reads them.
QStringList fileColumn(CustomListBox& list) {
  QStringList out;
  for (int row = 1; row <= list.NumberOfItems; ++row) out << list.GetItemByColumnName(row, "FileName");
  return out;
}

// A file that cannot be opened gives the same empty result as an empty file, so comparisons should
// be made against text that is not empty.
QByteArray contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class LibraryMenusTest : public testing::DeckTest {
 protected:
  // The base fixture comes first, since the folders below are built from dir.path(). The column
  // table has to exist before it is applied to the lists, and the lists are emptied so that no
  // rows of an earlier test remain.
  void SetUp() override {
    DeckTest::SetUp();
    // Points the user's settings at the temporary folder. The column commands write
    // playlistcolumns3.cfg there, and the column test reads it back from the same place.
    userSettingsDir = dir.path() + "/settings/dj";
    QDir().mkpath(userSettingsDir);
    QDir().mkpath(dir.path() + "/music");
    frmPlaylist::ensureColumnTable();
    frmPlaylist::applyColumnsToLists();
    for (CustomListBox* list : {&LB1(), &LB2()}) list->ClearList();
    frmPlaylist::CurrentPath = dir.path() + "/music";
    frmPlaylist::CurrentPlaylist = dir.path() + "/set.m3u";
    settings.favouriteFolders = {};
    settings.recentFolders = {};
    neighbourCalls().clear();
  }
  // The shuffle and copy hooks are lambdas that hold references to locals of the test body. They
  // are dropped here, before anything could call them after those locals are gone.
  void TearDown() override {
    setShuffleRandomSource({});
    setCopyFilesFrame({});
    LB1().hide();
    frmPlaylist::CurrentPath.clear();
    frmPlaylist::CurrentPlaylist.clear();
    DeckTest::TearDown();
  }
  // The file is flushed and closed when f leaves scope, so the returned path is ready for copying.
  // The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
  QString music(const QString& name, const QByteArray& text) {
    const QString path = dir.path() + "/music/" + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
  }
  // Processes events while it waits, because a plain sleep would hold up whatever the copy sends
  // to this thread's event queue. The limit of 60 seconds turns a hung copy into a failed test.
  // The ASSERT leaves only this function, so the caller carries on after a failure.
  static void waitForCopy() {
    QElapsedTimer waited;
    waited.start();
    while (copyFilesRunning() && waited.elapsed() < 60000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(2);
    }
    ASSERT_FALSE(copyFilesRunning());
  }
  // Adds rows directly, without the add commands: the full path goes into the first column, which
  // fileColumn() reads back as "FileName", and the base name into the third.
  static void rows(CustomListBox& list, const QStringList& files) {
    for (const QString& f : files) list.AddItem({f, QString(), QFileInfo(f).baseName(), QString()});
  }
};

TEST_F(LibraryMenusTest, LayoutMenuOffersTheSkinTabsElseTheFourLayouts) {
  testing::SkinFixtureFolder folder;
  auto skin = folder.load("t", "<skin><playlist><tabs><tab><name>Browse</name><default>yes</default></tab>"
                               "<tab><name>Mix</name></tab></tabs></playlist></skin>");
  CSkin* saved = appSkin;
  appSkin = skin.get();
  settings.playlistWindowMode = 1;
  SysMenPopup_PLMode(-1, -1, 1, 0);
  EXPECT_EQ(shownCaptions(), (QStringList{"Browse", "Mix"}));
  choose("Mix");
  // Tabs count from 1, so "Mix", the second tab, is 2. With skin tabs the choice goes to the tab
  // group, and the window mode keeps the value 1 set above.
  EXPECT_EQ(skin->playlist.getTabGroup(1)->getCurTab(0), 2);
  EXPECT_EQ(settings.playlistWindowMode, 1);

  CSkin plain;
  appSkin = &plain;
  SysMenPopup_PLMode(-1, -1, 1, 0);
  EXPECT_EQ(shownCaptions(), (QStringList{"Playlist Only", "Playlist and Library", "Library Horizontal", "Library Vertical"}));
  // The menu's order is not the order of the mode numbers, so each caption is paired with its own.
  // Starting from 1, the choices lead to 2, 3 and 0, so each one has to change the setting to
  // pass.
  const std::pair<const char*, int> modes[] = {{"Library Vertical", 2}, {"Library Horizontal", 3}, {"Playlist Only", 0}};
  for (const auto& [caption, mode] : modes) {
    choose(caption);
    EXPECT_EQ(settings.playlistWindowMode, mode) << caption;
  }
  // appSkin points at the local plain, so it is set back before that object is destroyed.
  appSkin = saved;
  settings.playlistWindowMode = 1;
}

TEST_F(LibraryMenusTest, AddMenuAddsTheChosenFileToThePlaylistOrTheShownCase) {
  const QString a = makeFile("a.wav");
  SysMenPopup_PL_Add(-1, -1, 1, 0);
  EXPECT_EQ(shownCaptions(), (QStringList{"Add File", "Add Directory", "Add Directory (Recursive)"}));
  ScriptedPrompter prompter;
  ScopedPrompter scoped(prompter);
  // Which list takes the file depends on whether the playlist shows, so it is shown here and
  // hidden again for the record case below.
  LB1().show();
  // Several files from one dialog, in the dialog's order.
  const QString b = makeFile("b.wav"), c = makeFile("c.wav");
  // The order c, a, b is neither alphabetical nor the order in which the files were made, so a
  // list that sorted them would fail.
  prompter.answerFiles({c.toStdString(), a.toStdString(), b.toStdString()});
  choose("Add File");
  EXPECT_EQ(fileColumn(LB1()), (QStringList{c, a, b}));
  prompter.answerFiles({});  // cancelled: nothing added
  choose("Add File");
  EXPECT_EQ(LB1().NumberOfItems, 3);
  LB1().ClearList();
  prompter.answerFile(a.toStdString());
  choose("Add File");
  EXPECT_EQ(fileColumn(LB1()), QStringList{a});
  // The library layout with a record case in the file list: the case takes the file.
  LB1().hide();
  frmPlaylist::CurrentPath = "\\\\Playlists\\Set.m3u";
  prompter.answerFile(a.toStdString());
  choose("Add File");
  EXPECT_EQ(fileColumn(LB2()), QStringList{a});
  // The one row is the file added while the playlist was shown, so the second add went to the file
  // list alone.
  EXPECT_EQ(LB1().NumberOfItems, 1);
  // Folders go to the window's folder add (its listing is the playlist window's own check):
  // each item asks for a folder, and a cancelled choice adds nothing.
  const size_t asked = prompter.asked().size();
  prompter.answerFile(dir.path().toStdString());
  choose("Add Directory");
  prompter.answerFile(dir.path().toStdString());
  choose("Add Directory (Recursive)");
  // Counted after both folder adds, whatever they listed, so the last check is about the cancelled
  // dialog alone.
  const int rows = LB2().NumberOfItems;
  prompter.answerFile(std::nullopt);
  choose("Add Directory");
  const auto all = prompter.asked();
  ASSERT_EQ(all.size(), asked + 3);
  for (size_t i = asked; i < all.size(); ++i) EXPECT_EQ(all[i].kind, "folder");
  EXPECT_EQ(LB2().NumberOfItems, rows);
}

TEST_F(LibraryMenusTest, ShuffleKeepsTheStoredOrderInStepWithTheRows) {
  QStringList files;
  for (int i = 0; i < 6; ++i) files << makeFile(QStringLiteral("s%1.wav").arg(i));
  LB1().show();
  rows(LB1(), files);
  // This is the stored list under the current playlist's key. It is filled in the same order as
  // the rows, because the test compares the two after the shuffle.
  auto listing = tagCache().getDirectory(playlistKey(frmPlaylist::CurrentPlaylist), true);
  for (const QString& f : files) listing->addTagByFilename(f);
  // Fixed draws make the shuffle repeatable. The index wraps round at five, so a shuffle that asks
  // for more numbers still gets some; the later shuffles go on from where the first one stopped.
  std::vector<double> draws{0.9, 0.1, 0.5, 0.0, 0.7};
  std::size_t next = 0;
  setShuffleRandomSource([&] { return draws[next++ % draws.size()]; });
  SysMenPopup_PL_Playlist(-1, -1, 1, 0);
  EXPECT_EQ(shownCaptions(), (QStringList{"Clear Playlist", "Load Playlist", "Save Playlist", "Sort", "Shuffle"}));
  choose("Shuffle");
  const QStringList shuffled = fileColumn(LB1());
  // These draws are known to move at least one row. With real random numbers a shuffle could give
  // back the old order and fail here by chance.
  EXPECT_NE(shuffled, files);
  EXPECT_EQ(QStringList(shuffled).size(), files.size());
  QStringList stored;
  // getTag() counts from 1, like the list's rows.
  for (int i = 1; i <= listing->getNbTags(); ++i) stored << listing->getTag(i)->file;
  EXPECT_EQ(stored, shuffled);

  // One row stays; "lb2" shuffles the file list although the playlist shows.
  LB1().ClearList();
  rows(LB1(), {files[0]});
  choose("Shuffle");
  EXPECT_EQ(fileColumn(LB1()), QStringList{files[0]});
  rows(LB2(), files);
  // The extra names the list and outranks the rule that a shown playlist is the one shuffled, so
  // the playlist's single row has to stay as it is.
  SysMen_Click("Shuffle", "PL_PLAYLIST", 0, 1, "lb2");
  EXPECT_NE(fileColumn(LB2()), files);
  EXPECT_EQ(fileColumn(LB1()), QStringList{files[0]});
}

TEST_F(LibraryMenusTest, CopyNeverOverwritesAndReportsRealCounts) {
  QStringList files;
  // Each file has its own length and its own fill letter, for example 3002 times "c" for t2.mp3,
  // so a shortened or mixed-up copy shows when the contents are compared.
  for (int i = 0; i < 5; ++i) files << music(QStringLiteral("t%1.mp3").arg(i), QByteArray(3000 + i, char('a' + i)));
  const QString target = dir.path() + "/stick";
  QDir().mkpath(target);
  // Two of the five names are already taken in the target by other contents. That leaves three
  // files to copy and two to report as skipped.
  for (int i : {1, 3}) {
    QFile f(target + QStringLiteral("/t%1.mp3").arg(i));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("theirs");
  }
  LB1().show();
  rows(LB1(), files);
  ScriptedPrompter prompter;
  ScopedPrompter scoped(prompter);
  // The answers are used in the order of the prompts: first the folder dialog, then the closing
  // report, which is why the report is read from asked()[1].
  prompter.answerFile(target.toStdString());
  prompter.answer(tnv::platform::PromptAnswer::Ok);
  int frames = 0;
  // The list emptied at the first progress step: the copy goes on from its snapshot and the list
  // still ends busy-free. One step waits in the queue at a time, so there is one a file at most.
  setCopyFilesFrame([&] {
    if (++frames == 1) LB1().ClearList();
  });
  SysMenPopup_PL_CopyFiles(-1, -1, 1, 0);
  choose("Copy files in playlist to...");
  EXPECT_TRUE(LB1().Working);  // the copy runs on its own thread; the window carries on
  waitForCopy();
  EXPECT_GE(frames, 1);
  EXPECT_LE(frames, 5);
  EXPECT_EQ(LB1().NumberOfItems, 0);
  // The sources still exist and are compared byte for byte; the next line checks that the two
  // older files kept their own text.
  for (int i : {0, 2, 4}) EXPECT_EQ(contents(target + QStringLiteral("/t%1.mp3").arg(i)), contents(files[i])) << i;
  for (int i : {1, 3}) EXPECT_EQ(contents(target + QStringLiteral("/t%1.mp3").arg(i)), "theirs") << i;
  EXPECT_FALSE(LB1().Working);
  // An ASSERT, because the next line reads the second prompt and must not run without one.
  ASSERT_GE(prompter.asked().size(), 2u);
  const QString report = QString::fromStdString(prompter.asked()[1].text);
  EXPECT_TRUE(report.startsWith("3 files copied")) << report.toStdString();
  EXPECT_TRUE(report.contains("2 skipped") && report.contains("t1.mp3") && report.contains("t3.mp3")) << report.toStdString();

  // A target that cannot take the files: the failure is said with the count copied so far.
  rows(LB1(), files);
  prompter.answerFile((dir.path() + "/music/t0.mp3").toStdString());  // a file, not a folder
  prompter.answer(tnv::platform::PromptAnswer::Ok);
  choose("Copy files in playlist to...");
  waitForCopy();
  // The prompter keeps the earlier prompts too, so the report of this copy is the last entry.
  const QString failed = QString::fromStdString(prompter.asked().back().text);
  EXPECT_TRUE(failed.startsWith("Copying t0.mp3 failed")) << failed.toStdString();
  EXPECT_TRUE(failed.contains("0 files copied")) << failed.toStdString();
  EXPECT_FALSE(LB1().Working);
}

// A target that fills up half-way (a 1 MB tmpfs, where the machine lets the test mount one):
// the failure is said with the real count, no half-written file stays, the list is free again.
TEST_F(LibraryMenusTest, CopyOntoAFolderThatFillsUpSaysSoWithTheCountCopied) {
  const QString target = dir.path() + "/small";
  QDir().mkpath(target);
  // The user check comes first, so that without root no mount is tried. A machine that refuses the
  // mount skips the test and does not fail it.
  if (::geteuid() != 0 || ::mount("tmpfs", QFile::encodeName(target).constData(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "no small tmpfs can be mounted here";
  // Unmounts in the destructor, so the folder is released on each way out of the test body, before
  // the fixture's TearDown() runs. MNT_DETACH takes the mount out of the tree even if something
  // still has it open.
  struct Unmount {
    QString target;
    ~Unmount() { ::umount2(QFile::encodeName(target).constData(), MNT_DETACH); }
  } unmount{target};
  QStringList files;
  // The tmpfs holds 1,048,576 bytes. Two files take 800,000 and fit; the third would bring the sum
  // to 1,200,000, so f2.mp3 is the one that has to fail.
  for (int i = 0; i < 5; ++i) files << music(QStringLiteral("f%1.mp3").arg(i), QByteArray(400 * 1000, char('a' + i)));
  LB1().show();
  rows(LB1(), files);
  ScriptedPrompter prompter;
  ScopedPrompter scoped(prompter);
  prompter.answerFile(target.toStdString());
  prompter.answer(tnv::platform::PromptAnswer::Ok);
  SysMenPopup_PL_CopyFiles(-1, -1, 1, 0);
  choose("Copy files in playlist to...");
  waitForCopy();
  const QString report = QString::fromStdString(prompter.asked().back().text);
  EXPECT_TRUE(report.startsWith("Copying f2.mp3 failed")) << report.toStdString();
  EXPECT_TRUE(report.contains("2 files copied")) << report.toStdString();
  // Only the two whole files are listed: the part of f2.mp3 already written is gone, and f3.mp3
  // and f4.mp3 were not copied after the failure.
  EXPECT_EQ(QDir(target).entryList(QDir::Files, QDir::Name), (QStringList{"f0.mp3", "f1.mp3"}));
  EXPECT_FALSE(LB1().Working);
}

TEST_F(LibraryMenusTest, SortMenuAndCommands) {
  const int columns = LB1().GetNumberOfColumns();
  ASSERT_GE(columns, 2);
  LB2().SortHeader = 2;
  SysMenPopup_PL_Sort(-1, -1, 1, 0, 0);
  // Columns count from 0 up to and including GetNumberOfColumns(), which makes one item more than
  // that number. The size is asserted because the loop below indexes by column.
  ASSERT_EQ(static_cast<int>(lastShownPopupMenu().items.size()), columns + 1);  // no Shuffle outside a case
  for (int c = 0; c <= columns; ++c) {
    const PopupMenuItem& i = lastShownPopupMenu().items[static_cast<std::size_t>(c)];
    EXPECT_EQ(i.caption, LB1().GetItemByColumnNr(0, static_cast<short>(c)));
    // Bold marks the column the file list is sorted by, which was set to 2 above.
    EXPECT_EQ(i.bold, c == 2) << c;
    EXPECT_EQ(i.extra, "lb2");
  }
  // The last argument picks the list. With 1 the menu is the playlist's: the file list's sort
  // column must not show up as bold in it, and Shuffle is offered without a case.
  SysMenPopup_PL_Sort(-1, -1, 1, 0, 1);
  for (const PopupMenuItem& i : lastShownPopupMenu().items) EXPECT_FALSE(i.bold) << i.caption.toStdString();
  EXPECT_EQ(shownCaptions().last(), "Shuffle");
  // With a record case open the file list has an order of its own to change, so its menu gains
  // Shuffle, still marked "lb2".
  frmPlaylist::CurrentPath = "\\\\playlists\\Set.m3u";
  SysMenPopup_PL_Sort(-1, -1, 1, 0, 0);
  EXPECT_EQ(lastShownPopupMenu().items.back().extra, "lb2");
  EXPECT_EQ(shownCaptions().last(), "Shuffle");

  // An empty extra sorts the playlist.
  const QString title = LB1().GetItemByColumnNr(0, 2);
  // Cleared to a value that is no column, so that the 2 below can only come from the click.
  LB1().SortHeader = -1;
  SysMen_Click(title, "PL_SORT", 0, 1, QString());
  EXPECT_EQ(LB1().SortHeader, 2);
  // Unchanged since the start of the test. The pair of clicks shows that each one sorts its own
  // list and leaves the other's column alone.
  EXPECT_EQ(LB2().SortHeader, 2);
  SysMen_Click(LB1().GetItemByColumnNr(0, 3), "PL_SORT", 0, 1, "lb2");
  EXPECT_EQ(LB2().SortHeader, 3);
  EXPECT_EQ(LB1().SortHeader, 2);
}

TEST_F(LibraryMenusTest, ColumnHeaderCommandsKeepEveryListAColumn) {
  using frmPlaylist::columnTable;
  // A column counts as in use when at least one of the two lists shows it, so D starts out of use.
  auto col = [](const char* name, bool browser, bool playlist) {
    frmPlaylist::ListColumn c;
    c.frameId = name;
    c.caption = name;
    c.shown = browser || playlist;
    c.inBrowser = browser;
    c.inPlaylist = playlist;
    return c;
  };
  // The first two entries stay as they are and the test's columns follow them: A is at index 2, B
  // at 3, C at 4 and D at 5. The numbers used below rest on this.
  columnTable.resize(2);
  for (auto c : {col("A", true, true), col("B", false, true), col("C", true, true), col("D", false, false)}) columnTable.push_back(c);
  auto names = [] {
    QStringList out;
    for (std::size_t i = 2; i < columnTable.size(); ++i) out << columnTable[i].caption;
    return out;
  };
  // Move left over a column hidden in the file list: C goes before A, B keeps its place.
  SysMen_Click("Move left: C", "PL_HEADER_BR", 0, 1, "moveleft");
  // C trades places with A, the nearest column to its left that the file list shows. From A, B, C,
  // D this gives C, B, A, D, and the move to the right undoes it.
  EXPECT_EQ(names(), (QStringList{"C", "B", "A", "D"}));
  SysMen_Click("Move right: C", "PL_HEADER_BR", 0, 1, "moveright");
  EXPECT_EQ(names(), (QStringList{"A", "B", "C", "D"}));
  // Showing D (in neither list) marks it in use; hiding C in both keeps it in use.
  SysMen_Click("D", "PL_HEADER_PL", 0, 1, QString());
  EXPECT_TRUE(columnTable[5].inPlaylist && columnTable[5].shown);
  SysMen_Click("C", "PL_HEADER_BR", 0, 1, QString());
  SysMen_Click("C", "PL_HEADER_PL", 0, 1, QString());
  EXPECT_FALSE(columnTable[4].inBrowser || columnTable[4].inPlaylist);
  EXPECT_TRUE(columnTable[4].shown);
  // The file list's only column cannot go.
  SysMen_Click("A", "PL_HEADER_BR", 0, 1, QString());
  // C was hidden from the file list just above, and B and D were not in it, so A is the last one
  // left and the click has to be ignored.
  EXPECT_TRUE(columnTable[2].inBrowser);
  const QString cfg = QString::fromUtf8(contents(userSettingsDir + "/playlistcolumns3.cfg"));
  EXPECT_TRUE(cfg.indexOf("A") < cfg.indexOf("B") && cfg.indexOf("B") < cfg.indexOf("C")) << cfg.toStdString();
  // Four line ends for the four columns from index 2 on, each line closed by CR and LF.
  EXPECT_EQ(cfg.count("\r\n"), 4) << cfg.toStdString();
  // The table is shared by the whole program, so the test's columns are thrown out and the table
  // is built and applied again for the tests that follow.
  columnTable.clear();
  frmPlaylist::ensureColumnTable();
  frmPlaylist::applyColumnsToLists();
}

TEST_F(LibraryMenusTest, FavouriteAndRecentFolders) {
  SysMenPopup_PL_FavDirs(-1, -1, true, "PL_FAVDIRS");
  // SetUp() emptied both arrays, so the five items are the five empty favourite slots, and no
  // recent folder adds to them.
  ASSERT_EQ(lastShownPopupMenu().items.size(), 5u);
  for (int n = 0; n < 5; ++n) {
    EXPECT_EQ(lastShownPopupMenu().items[static_cast<std::size_t>(n)].caption, QStringLiteral("Select Favorite Directory %1...").arg(n));
    EXPECT_EQ(lastShownPopupMenu().items[static_cast<std::size_t>(n)].extra, QStringLiteral("selectfav%1").arg(n));
  }
  ScriptedPrompter prompter;
  ScopedPrompter scoped(prompter);
  const QString music = dir.path() + "/music";
  const QString longName = dir.path() + "/" + QString(40, 'x');
  QDir().mkpath(longName);
  prompter.answerFile(music.toStdString());
  choose("Select Favorite Directory 2...");
  EXPECT_EQ(settings.favouriteFolders[2], music);
  // This folder is not created, which is what turns its item grey below.
  settings.favouriteFolders[0] = dir.path() + "/gone";
  // Tests two rules at once: the closing slash must not lead to an empty name, and the 40 letters
  // are cut to 30.
  settings.favouriteFolders[1] = longName + "/";
  settings.recentFolders = {QString(), QString(), music, longName};
  SysMenPopup_PL_FavDirs(-1, -1, true, "PL_FAVDIRS");
  EXPECT_EQ(shownCaptions(), (QStringList{"DIR0 - gone", "DIR1 - " + QString(30, 'x'), "DIR2 - music", "Select Favorite Directory 3...",
                                          "Select Favorite Directory 4...", "RECENT3 - music", "RECENT4 - " + QString(30, 'x')}));
  EXPECT_EQ(item("DIR0 - gone")->color, 128 | (128 << 8) | (128 << 16));
  // -1 is the colour of an item that was given none, as opposed to the grey of the missing folder.
  EXPECT_EQ(item("DIR2 - music")->color, -1);
  choose("RECENT4 - " + QString(30, 'x'), 2);  // a right click opens a recent folder too
  // Both sides are cleaned, so a closing separator in CurrentPath makes no difference.
  EXPECT_EQ(QDir::cleanPath(frmPlaylist::CurrentPath), QDir::cleanPath(longName));
  choose("DIR2 - music");
  EXPECT_EQ(QDir::cleanPath(frmPlaylist::CurrentPath), QDir::cleanPath(music));
  // A right click on a set slot picks a new folder for it and opens nothing.
  prompter.answerFile(longName.toStdString());
  choose("DIR2 - music", 2);
  // The slot now holds a folder other than the open one, so the next check would notice if the
  // right click had opened it as well.
  EXPECT_EQ(settings.favouriteFolders[2], longName);
  EXPECT_EQ(QDir::cleanPath(frmPlaylist::CurrentPath), QDir::cleanPath(music));
  // The move menus end with another folder.
  SysMenPopup_PL_FavDirs(-1, -1, false, "PL_MOVEDIR");
  EXPECT_EQ(shownCaptions().last(), "Other directory...");
  // This command takes the path from the extra and does not look at the caption, so an empty
  // caption is enough.
  SysMen_Click(QString(), "PL_CUSTOM_DIR", 0, 1, longName);
  EXPECT_EQ(QDir::cleanPath(frmPlaylist::CurrentPath), QDir::cleanPath(longName));
}

TEST_F(LibraryMenusTest, DrivesMenuListsEveryMountAndOpensTheChosenOne) {
  using tnv::platform::DriveKind;
  const QString music = dir.path() + "/music", cd = dir.path() + "/cd";
  QDir().mkpath(cd);
  // One drive of each kind, and a fixed one without a label. The CD and music roots are real
  // folders, because they are opened below; the others are only listed.
  std::vector<tnv::platform::Drive> drives{{"/", DriveKind::Fixed, "System"},
                                           {cd.toStdString(), DriveKind::CdRom, ""},
                                           {"/media/usb", DriveKind::Removable, "Stick"},
                                           {"/net/music", DriveKind::Network, ""},
                                           {music.toStdString(), DriveKind::Fixed, ""}};
  for (int i = 0; i < 20; ++i) drives.push_back({"/more/" + std::to_string(i), DriveKind::Fixed, "x"});
  // The lambda holds a reference to the local vector, so the source is taken back at the end of
  // the test, before the vector goes.
  setDriveSource([&] { return drives; });
  SysMenPopup_PL_Drives(-1, -1, 1, 0);
  const QStringList captions = shownCaptions();
  // 5 named drives, 20 more and the browse item make 26, so a long list is not cut short.
  ASSERT_EQ(captions.size(), 26);
  EXPECT_EQ(captions.mid(0, 5), (QStringList{"/ [System]", cd + " [CD-ROM]", "/media/usb [REMOVABLE]", "/net/music", music + " []"}));
  EXPECT_EQ(captions.last(), "Browse other directory...");
  // The caption with its empty brackets is no path, so this works only because the click uses the
  // root kept in the item's extra.
  choose(music + " []");
  EXPECT_EQ(QDir::cleanPath(frmPlaylist::CurrentPath), QDir::cleanPath(music));
  choose(cd + " [CD-ROM]");
  EXPECT_EQ(QDir::cleanPath(frmPlaylist::CurrentPath), QDir::cleanPath(cd));
  ScriptedPrompter prompter;
  ScopedPrompter scoped(prompter);
  prompter.answerFile(music.toStdString());
  choose("Browse other directory...");
  EXPECT_EQ(QDir::cleanPath(frmPlaylist::CurrentPath), QDir::cleanPath(music));
  setDriveSource({});
}

}  // namespace
}  // namespace turnova
