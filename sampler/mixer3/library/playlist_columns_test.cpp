// The column table and the playlist window's two configuration files: where playlistcolumns3.cfg
// is read from, what a row's print strings become, the bytes written back; playlist2.cfg applied
// only for the skin and skin file it was written for, damaged files, and the list helpers.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "library/playlist_form.h"
#include "library/playlist_window.h"
#include "platform/forms/prompter.h"
#include "shell/folders.h"
#include "shell/settings.h"
#include "shell/shell_test_support.h"
#include "skin/skin.h"
#include "skin/skin_font.h"
#include "skin/skin_test_support.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

using tnv::platform::ScriptedPrompter;

// Nine tags, each followed by a space, the last one too. The print strings are compared whole, so
// that trailing space counts. With FileName and Icon, which never appear in a print string here,
// the nine make the eleven built-in columns.
const QString kNine = QStringLiteral(
    "%[Title] %[Artist] %[Album] %[BPM] %[Genre] %[Length] %[Comments] %[Year] %[FileNameOnly] ");

QByteArray fileBytes(const QString& path) { return testing::readAll(path); }
// Makes the parent folder first, since a fresh fixture folder has no settings folder yet. The
// ASSERT leaves only this helper, so a test goes on after a failed open. The bytes reach the disk
// when f is destroyed on return, before the caller reads the file.
void writeBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}
// Row 0 holds the captions. GetNumberOfColumns gives one less than the number of columns (10 for
// the eleven built-in ones), hence the + 1 in the loop's bound.
QStringList captions(const CustomListBox& list) {
  QStringList names;
  for (short c = 0; c < list.GetNumberOfColumns() + 1; ++c) names << list.GetItemByColumnNr(0, c);
  return names;
}

// The code under test works on globals and static lists, so the fixture saves the settings and the
// user folder, points the latter into a temporary folder and puts both back afterwards. The
// scripted prompter answers in place of dialogs and records what was asked.
class PlaylistColumnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testApp();
    ASSERT_NE(frmPlaylist::form(), nullptr);
    saved = settings;
    savedUser = userSettingsDir;
    userSettingsDir = home.filePath("user");
    QDir().mkpath(userSettingsDir);
    tnv::platform::setPrompter(&prompter);
  }
  void TearDown() override {
    tnv::platform::setPrompter(nullptr);
    settings = saved;
    userSettingsDir = savedUser;
    // A test's skin is a local that is gone by the time TearDown runs, so the pointer to it must
    // not live on. Clearing the table below keeps one test's columns out of the next.
    appSkin = nullptr;
    frmPlaylist::columnTable.clear();
  }
  QString userColumns() const { return userSettingsDir + QStringLiteral("/playlistcolumns3.cfg"); }

  QTemporaryDir home;
  ScriptedPrompter prompter;
  Settings saved;
  QString savedUser;
};

// The steps build on each other: the program folder's copy, the user's file and the lists' columns
// carry over from one to the next. The count of prompts stays at 1 from the first warning on,
// which shows that the later loads it is checked after were silent.
TEST_F(PlaylistColumnsTest, ColumnFileIsFoundOrTheBuiltInSetTakenWithAWarning) {
  testing::SkinFixtureFolder folder;  // an empty program folder
  settings.playlistColumnMode = true;
  frmPlaylist::initColumnHeaders();
  ASSERT_EQ(prompter.asked().size(), 1u);
  EXPECT_EQ(prompter.asked()[0].text, "Warning: playlistcolumns3.cfg is missing, please reinstall Turnova");
  EXPECT_EQ(frmPlaylist::columnCount, 11);
  EXPECT_EQ(frmPlaylist::playlistColumnPrint, kNine);
  EXPECT_EQ(frmPlaylist::browserColumnPrint, kNine);
  EXPECT_EQ(captions(frmPlaylist::LB1()).mid(0, 4),
            (QStringList{QStringLiteral("FileName"), QStringLiteral("Icon"), QStringLiteral("Title"), QStringLiteral("Artist")}));
  EXPECT_EQ(frmPlaylist::LB2().GetNumberOfColumns(), 10);
  // Columns count from 0 here: FileName 0, Icon 1, Title 2, Artist 3.
  EXPECT_EQ(frmPlaylist::LB1().Column_Select, 3);  // Artist
  EXPECT_EQ(frmPlaylist::LB1().PrintString, kNine);
  // A copy, because the next initColumnHeaders fills the same static table again.
  const auto builtIn = frmPlaylist::columnTable;

  // The shipped copy in the program folder gives the same table without a word.
  QFile shipped(QString::fromUtf8(TNV_SOURCE_PATH("/data/settings/playlistcolumns3.cfg")));
  ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
  const QByteArray shippedBytes = shipped.readAll();
  writeBytes(programFolder + QStringLiteral("/settings/playlistcolumns3.cfg"), shippedBytes);
  frmPlaylist::initColumnHeaders();
  EXPECT_EQ(prompter.asked().size(), 1u);
  ASSERT_EQ(frmPlaylist::columnTable.size(), builtIn.size());
  for (std::size_t i = 0; i < builtIn.size(); ++i) {
    EXPECT_EQ(frmPlaylist::columnTable[i].caption, builtIn[i].caption);
    EXPECT_EQ(frmPlaylist::columnTable[i].frameId, builtIn[i].frameId);
    EXPECT_EQ(frmPlaylist::columnTable[i].type, builtIn[i].type);
  }

  // An empty user copy wins over the program folder's: FileName and Icon alone.
  writeBytes(userColumns(), {});
  frmPlaylist::initColumnHeaders();
  // FileName and Icon come from the program, not from the file, so a file without records still
  // gives two columns. An empty file counts as found: it neither falls back to the program
  // folder's copy nor brings the built-in set.
  EXPECT_EQ(frmPlaylist::columnCount, 2);
  EXPECT_EQ(frmPlaylist::LB1().GetNumberOfColumns(), 1);
  EXPECT_TRUE(frmPlaylist::playlistColumnPrint.isEmpty());
  EXPECT_TRUE(frmPlaylist::browserColumnPrint.isEmpty());

  // A user copy with hidden records, two Artist columns and odd type words; storing it writes
  // only the user's copy, byte for byte as the table reads, and never the program folder's.
  writeBytes(userColumns(), "\"0\",\"1\",\"1\",\"Rating\",\"POPM\",\"normal\"\r\n"
                            "\"1\",\"1\",\"0\",\"Artist\",\"TPE1\",\" Value \"\r\n"
                            "\"1\",\"0\",\"1\",\"Time\",\"TLEN\",\"TIME\"\r\n"
                            "\"1\",\"1\",\"1\",\"Performer\",\"TPE1\",\"move\"\r\n"
                            "\"1\",\"1\",\"1\",\"Mix\",\"TXXX\",\"float\"\r\n");
  frmPlaylist::initColumnHeaders();
  // The type words are matched without regard to case or surrounding spaces: " Value " gives 3 and
  // "TIME" gives 1. "normal" is 0, and so are the unknown words "move" and "float".
  const std::pair<QString, int> types[] = {{"Rating", 0}, {"Artist", 3}, {"Time", 1}, {"Performer", 0}, {"Mix", 0}};
  // Five records after FileName and Icon, so record i of the file stands at i + 2. The hidden
  // Rating keeps its place in the table, which is how it can be written back later.
  ASSERT_EQ(frmPlaylist::columnTable.size(), 7u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(frmPlaylist::columnTable[i + 2].caption, types[i].first);
    EXPECT_EQ(frmPlaylist::columnTable[i + 2].type, types[i].second) << types[i].first.toStdString();
  }
  // FileName, Icon, Artist, Time, Performer and Mix.
  EXPECT_EQ(frmPlaylist::columnCount, 6);  // Rating is no column
  // Artist and Performer both carry TPE1, and the frame decides, not the caption. Without the
  // hidden Rating the columns are FileName 0, Icon 1, Artist 2, Time 3, Performer 4, so the later
  // one gives 4.
  EXPECT_EQ(frmPlaylist::LB1().Column_Select, 4) << "the later Artist column types";
  // The first three fields of a record are shown, in the browser and in the playlist. Artist has
  // "1","1","0" and so is in the browser's string alone, Time has "1","0","1" and is in the
  // playlist's alone, and Rating, not shown, is in neither in spite of its two ones.
  EXPECT_EQ(frmPlaylist::browserColumnPrint, QStringLiteral("%[Artist] %[Performer] %[Mix] "));
  EXPECT_EQ(frmPlaylist::playlistColumnPrint, QStringLiteral("%[Time] %[Performer] %[Mix] "));

  // Indexes 3 and 4 are Artist and Time, as Rating holds 2. The file written next must have them
  // in the new order.
  std::swap(frmPlaylist::columnTable[3], frmPlaylist::columnTable[4]);  // a header menu's move
  frmPlaylist::storePlaylistColumns();
  // FileName and Icon are left out, since a load adds them itself. The type words are written from
  // the numbers, so " Value " comes back as "value" and "move" and "float" as "normal".
  EXPECT_EQ(fileBytes(userColumns()), QByteArray("\"0\",\"1\",\"1\",\"Rating\",\"POPM\",\"normal\"\r\n"
                                                 "\"1\",\"0\",\"1\",\"Time\",\"TLEN\",\"time\"\r\n"
                                                 "\"1\",\"1\",\"0\",\"Artist\",\"TPE1\",\"value\"\r\n"
                                                 "\"1\",\"1\",\"1\",\"Performer\",\"TPE1\",\"normal\"\r\n"
                                                 "\"1\",\"1\",\"1\",\"Mix\",\"TXXX\",\"normal\"\r\n"));
  EXPECT_EQ(fileBytes(programFolder + QStringLiteral("/settings/playlistcolumns3.cfg")), shippedBytes);
  // Reading the stored file back must give the same order and flags, the hidden Rating included.
  const auto stored = frmPlaylist::columnTable;
  frmPlaylist::initColumnHeaders();
  ASSERT_EQ(frmPlaylist::columnTable.size(), stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(frmPlaylist::columnTable[i].caption, stored[i].caption);
    EXPECT_EQ(frmPlaylist::columnTable[i].shown, stored[i].shown);
    EXPECT_EQ(frmPlaylist::columnTable[i].inBrowser, stored[i].inBrowser);
    EXPECT_EQ(frmPlaylist::columnTable[i].inPlaylist, stored[i].inPlaylist);
  }
  EXPECT_EQ(prompter.asked().size(), 1u);

  // A last line cut short: reported, the records read so far kept, the lists' columns as they were.
  writeBytes(userColumns(), "\"1\",\"1\",\"1\",\"Title\",\"TIT2\",\"normal\"\r\n\"1\",\"1\"\r\n");
  frmPlaylist::initColumnHeaders();
  // FileName, Icon and the one whole record, Title. The lists were not given this shorter table:
  // LB1 still reports 5, one less than the six columns of the load before.
  EXPECT_EQ(frmPlaylist::columnTable.size(), 3u);
  EXPECT_EQ(frmPlaylist::LB1().GetNumberOfColumns(), 5);
}

TEST_F(PlaylistColumnsTest, ColumnAndPictureModes) {
  frmPlaylist::ensureColumnTable();
  frmPlaylist::applyColumnsToLists();
  settings.playlistColumnMode = false;
  settings.playlistFormat = QStringLiteral("%[Artist] - %[Title]");
  settings.browserFormat = QStringLiteral("%[Title]");
  // With column mode off, each list prints by its own format from the settings. With it on, the
  // string made from the column table takes over and the formats are ignored.
  frmPlaylist::setColumnMode();
  EXPECT_FALSE(frmPlaylist::LB1().ColumnMode);
  EXPECT_EQ(frmPlaylist::LB1().PrintString, settings.playlistFormat);
  EXPECT_EQ(frmPlaylist::LB2().PrintString, settings.browserFormat);
  settings.playlistColumnMode = true;
  frmPlaylist::setColumnMode();
  EXPECT_TRUE(frmPlaylist::LB2().ColumnMode);
  EXPECT_EQ(frmPlaylist::LB2().PrintString, kNine);

  struct Case {
    bool on;
    int size, used, kept;
  };
  // A size of 15 is too small for pictures and is replaced by 48, in the list and in the settings
  // alike, while 16 is kept. With pictures off nothing is corrected: the setting stays 15 and the
  // list's size is not touched.
  for (const Case c : {Case{true, 15, 48, 48}, Case{true, 16, 16, 16}, Case{false, 15, -1, 15}}) {
    settings.fileBrowserPictureMode = settings.folderBrowserPictureMode = c.on;
    settings.pictureSize = c.size;
    // A mark no picture size can equal, so the last case can tell an untouched list from one that
    // was set.
    frmPlaylist::LB2().GraphicsSize = -1;
    frmPlaylist::updateGraphicMode();
    EXPECT_EQ(frmPlaylist::LB2().GraphicalMode, c.on);
    EXPECT_EQ(frmPlaylist::LB3().GraphicalMode, c.on);
    EXPECT_EQ(frmPlaylist::LB2().NumberOfItemColumns, c.on ? 2 : 1);
    EXPECT_EQ(frmPlaylist::LB2().GraphicsSize, c.used) << c.size;
    EXPECT_EQ(settings.pictureSize, c.kept) << c.size;
  }
}

TEST_F(PlaylistColumnsTest, RemoveTagTakesEveryMatchingRowAndFontKeysNeedCtrlAlone) {
  CustomListBox& list = frmPlaylist::LB1();
  list.ClearList();
  // The two equal rows stand next to each other on purpose: a removal that steps on after deleting
  // a row would miss the second. The last row differs only in case and must stay, because file
  // names here are case-sensitive.
  for (const char* file : {"/m/A.mp3", "/m/b.mp3", "/m/b.mp3", "/m/B.mp3"}) {
    QStringList row(QString::fromLatin1(file));
    list.AddItem(row);
  }
  frmPlaylist::removeTag(QStringLiteral("/m/b.mp3"), 1);
  ASSERT_EQ(list.NumberOfItems, 2);
  // Rows count from 1, row 0 being the captions.
  EXPECT_EQ(list.GetItemByColumnName(1, QStringLiteral("FileName")), QStringLiteral("/m/A.mp3"));
  EXPECT_EQ(list.GetItemByColumnName(2, QStringLiteral("FileName")), QStringLiteral("/m/B.mp3"));
  // The list is static and outlives this test, so its rows are taken out again.
  list.ClearList();

  testing::SkinFixtureFolder folder;
  auto skin = folder.load("s", "<skin><playlist></playlist></skin>");
  appSkin = skin.get();
  skin->playlistFont = std::make_shared<CSkinFont>();
  skin->playlistFontSelected = std::make_shared<CSkinFont>();
  const int before = skin->playlistFont->height;
  // The second argument is the modifier state, where 2 is Ctrl alone. Neither a size key with
  // another modifier nor a different key with Ctrl may change the height.
  frmPlaylist::checkFontSizeKeys(187, 3);  // Ctrl+Shift+"="
  frmPlaylist::checkFontSizeKeys(17, 2);
  EXPECT_EQ(skin->playlistFont->height, before);
  frmPlaylist::checkFontSizeKeys(187, 2);
  EXPECT_NE(skin->playlistFont->height, before);
  EXPECT_EQ(skin->playlistFontSelected->height, skin->playlistFont->height);
  // One step back must land exactly on the starting height, so the two keys undo each other.
  frmPlaylist::checkFontSizeKeys(189, 2);
  EXPECT_EQ(skin->playlistFont->height, before);
}

class PlaylistConfigTest : public PlaylistColumnsTest {
 protected:
  // A skin with a movable divider in tab group 0 and one in the tab group of its tabs.
  std::unique_ptr<CSkin> loadSkin(const QString& name) {
    const QString divider = QStringLiteral(
        "<object><name>d%1</name><type>playlist</type><value>moveable</value><valuespecifier>vertical</valuespecifier>"
        "<position><xprcnt>50</xprcnt><y>20</y><width>6</width><height>200</height></position></object>");
    return folder.load(name, "<skin><playlist>" + divider.arg(0) + "<tabs><tab><name>one</name><default>yes</default>" +
                                 divider.arg(1) + "</tab></tabs></playlist></skin>");
  }
  // Groups count from 0, tabs and objects from 1. The reference leads into the skin itself, so a
  // test moves a divider by assigning to it. Nothing is checked on the way, so the skin must have
  // come from loadSkin.
  static CExtendedRect& dividerOf(CSkin& skin, int group) {
    return *skin.playlist.getTabGroup(group)->getTab(1)->getObj(1)->position;
  }
  QString windowFile() const { return userSettingsDir + QStringLiteral("/playlist2.cfg"); }

  // As a member it lasts for the whole test, since saving and loading look at the skin's file on
  // disk as well as at the loaded skin.
  testing::SkinFixtureFolder folder;
};

TEST_F(PlaylistConfigTest, AppliesOnlyForTheSkinAndFileItWasWrittenFor) {
  auto a = loadSkin(QStringLiteral("a"));
  appSkin = a.get();
  frmPlaylist::ensureColumnTable();
  frmPlaylist::applyColumnsToLists();
  // Two different values, neither of them the -50 set before each load, so swapped dividers and a
  // load that did nothing both show.
  dividerOf(*a, 0).leftSng = -30;
  dividerOf(*a, 1).leftSng = -70;
  savePlaylistConfig();
  const QByteArray written = fileBytes(windowFile());
  ASSERT_TRUE(written.startsWith("\"a\",#")) << written.constData();
  EXPECT_EQ(written.count("\"setmoveableposition\""), 2) << "tab group 0 is kept too";

  // Applied with the same skin and file.
  dividerOf(*a, 0).leftSng = -50;
  dividerOf(*a, 1).leftSng = -50;
  loadPlaylistConfig();
  EXPECT_FLOAT_EQ(dividerOf(*a, 0).leftSng, -30);
  EXPECT_FLOAT_EQ(dividerOf(*a, 1).leftSng, -70);

  // Not applied under another skin, nor after the skin's file changed.
  auto b = loadSkin(QStringLiteral("b"));
  appSkin = b.get();
  // The same bytes again, so the skin is all that differs from the load that worked.
  writeBytes(windowFile(), written);
  dividerOf(*b, 0).leftSng = -50;
  loadPlaylistConfig();
  EXPECT_FLOAT_EQ(dividerOf(*b, 0).leftSng, -50);
  // Name and skin both go back to a, leaving the file's time as the only mismatch.
  currentSkin = QStringLiteral("a");
  appSkin = a.get();
  dividerOf(*a, 0).leftSng = -50;
  const QString aFile = folder.skins() + QStringLiteral("/a.xml");
  QFile skinFile(aFile);
  ASSERT_TRUE(skinFile.open(QIODevice::ReadWrite));
  // The time can only be set on an open file. A whole minute is a change that even a file system
  // with coarse times keeps.
  ASSERT_TRUE(skinFile.setFileTime(QFileInfo(aFile).lastModified().addSecs(60), QFileDevice::FileModificationTime));
  skinFile.close();
  loadPlaylistConfig();
  EXPECT_FLOAT_EQ(dividerOf(*a, 0).leftSng, -50);

  // An exit while the skin's file is gone keeps the layout file as it was.
  QFile::remove(aFile);
  // Divider 0 now stands at -50 while the file holds -30, so a save that did write would change
  // the bytes.
  savePlaylistConfig();
  EXPECT_EQ(fileBytes(windowFile()), written);
}

TEST_F(PlaylistConfigTest, DamagedLayoutFilesApplyNothingUnsound) {
  auto a = loadSkin(QStringLiteral("a"));
  appSkin = a.get();
  frmPlaylist::ensureColumnTable();
  frmPlaylist::applyColumnsToLists();
  savePlaylistConfig();
  const QByteArray good = fileBytes(windowFile());
  const QList<QByteArray> lines = good.split('\n');
  ASSERT_GT(lines.size(), 4);
  std::vector<std::int32_t> widthsBefore;
  std::vector<bool> shownBefore;
  frmPlaylist::LB1().getColumnWidth(widthsBefore, shownBefore);

  // The genuine first line is kept so that each file passes as written for this skin and the
  // damage behind it is really reached. The split took off the line feed, which is put back here.
  const QByteArray header = lines[0] + '\n';
  const QByteArray damaged[] = {
      header + "2000000000\r\n2000000000\r\n1\r\n",          // counts that would size huge arrays
      header + "-7\r\n3\r\n",                                 // a negative count
      good.left(good.indexOf("\"setmoveableposition\"") - 9),  // cut inside LB2's widths
      good.left(good.size() - 5),                              // cut inside the last divider line
      header + "3\r\n3\r\n10\r\n10\r\nten\r\n",               // a word for a number
  };
  for (const QByteArray& bytes : damaged) {
    writeBytes(windowFile(), bytes);
    dividerOf(*a, 0).leftSng = -50;
    // Damage is reported by an exception, and LB1's widths must be unchanged afterwards, so the
    // numbers have to be read and checked before the list is given any of them.
    EXPECT_ANY_THROW(loadPlaylistConfig()) << bytes.left(60).constData();
    std::vector<std::int32_t> widths;
    std::vector<bool> shown;
    frmPlaylist::LB1().getColumnWidth(widths, shown);
    EXPECT_EQ(widths, widthsBefore);
  }
  // A divider entry naming groups, tabs or objects that do not exist is skipped; others apply.
  writeBytes(windowFile(), good + "\"setmoveableposition\"\r\n9,1,1,0,0,-10,0\r\n\"setmoveableposition\"\r\n"
                                  "0,1,7,0,0,-10,0\r\n\"setmoveableposition\"\r\n0,1,1,0,0,-20,0\r\n");
  loadPlaylistConfig();
  // Group 9 and object 7 do not exist, and their entries do not end the reading. The final entry
  // names the same divider as one in the good part and wins, being later: its -20 stands.
  EXPECT_FLOAT_EQ(dividerOf(*a, 0).leftSng, -20);
}

}  // namespace
}  // namespace turnova
