// The menus built from lists: a skin window's tabs, the LFO's value words and specifiers, the
// custom lists of the four folders, and the song, colour and genre menus of the playlist
// window's lists over generated MP3 files.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QWidget>

#include <memory>

#include "controls/custom_list_box.h"
#include "decks/deck_operations.h"
#include "decks/deck_test_support.h"
#include "effects/lfo.h"
#include "library/browsing.h"
#include "library/list_helpers.h"
#include "library/playlist_window.h"
#include "menus/menu_dispatch.h"
#include "menus/popup_menus.h"
#include "platform/forms/prompter.h"
#include "tags/tag_editor.h"
#include "shell/exit_app.h"
#include "shell/exit_helpers.h"
#include "shell/genre_colors.h"
#include "tests/support/neighbour_calls.h"
#include "shell/program_test_support.h"
#include "shell/switches.h"
#include "tags/tag_files.h"
#include "skin/control_vocabulary.h"
#include "skin/object_ids.h"
#include "skin/object_lists.h"
#include "skin/scripting.h"
#include "skin/skin.h"
#include "skin/skin_actions.h"
#include "skin/skin_object.h"
#include "skin/skin_tab.h"
#include "skin/skin_test_support.h"
#include "skin/skin_window.h"
#include "bindings/object_names.h"

namespace turnova {
namespace {

using frmPlaylist::LB1;
using frmPlaylist::LB2;

QStringList shownCaptions() {
  QStringList out;
  for (const PopupMenuItem& i : lastShownPopupMenu().items) out << i.caption;
  return out;
}

// Clicks the first item with this caption, with the left button, and passes on its category and
// extra as the menu holds them. A caption that is not there fails the test without ending it.
void choose(const QString& caption) {
  for (const PopupMenuItem& i : lastShownPopupMenu().items)
    if (i.caption == caption) return SysMen_Click(i.caption, i.category, lastShownPopupMenu().player, 1, i.extra);
  ADD_FAILURE() << "no item " << caption.toStdString();
}

TEST(TabMenuTest, ChoosingATabReordersShowsAndRunsItsOnloadObjects) {
  testing::testApp();
  testing::SkinFixtureFolder folder;
  const QString window =
      "<window><name>Deck</name><tabs><tab><name>A</name></tab>"
      "<tab><name>B</name><object><name>go</name><type>onload</type></object></tab>"
      "<tab><name>C</name></tab></tabs></window>";
  std::unique_ptr<CSkin> skin = folder.load("tabs", "<skin><general><players>2</players></general>" + window + "</skin>");
  ASSERT_EQ(skin->getNbWindows(), 1);
  CSkin* saved = appSkin;
  appSkin = skin.get();
  QStringList ran;
  // Records each object run as name, window, position, buttons, released flag and player, so that
  // one string comparison covers both the calls and their order.
  setSkinObjectActionHandler([&](CSkinObject& obj, int x, int y, int buttons, int, bool released, CSkinWindow& w, int player) {
    ran << QStringLiteral("%1 %2 %3,%4 %5 %6 %7").arg(obj.name, w.name).arg(x).arg(y).arg(buttons).arg(int(released)).arg(player);
  });
  CSkinWindow& deck = *skin->getWindow(1);
  CSkinTabGroup& group = *deck.getTabGroup(1);

  TabSelectPopup(3, deck, 2, 1);
  EXPECT_EQ(shownCaptions(), (QStringList{"A", "B", "C"}));
  // The category carries the target of the click: the third argument and the tab group as two
  // digits each, then the window's name. The click handler needs no other state to find the group.
  for (const PopupMenuItem& i : lastShownPopupMenu().items) EXPECT_EQ(i.category, "TAB_02_01_Deck");
  for (int twice = 0; twice < 2; ++twice) {  // also when B is current already
    ran.clear();
    choose("B");
    EXPECT_EQ(group.getTabOrder(2), 2);
    // Asked with the 3 that was given to TabSelectPopup() first; B is the second tab, counted from
    // 1.
    EXPECT_EQ(group.getCurTab(3), 2);
    // One choice runs the onload object twice, as a press and then as a release; the last but one
    // figure is the released flag. The list is cleared before each round, so the second round
    // proves that choosing the current tab runs it again.
    EXPECT_EQ(ran, (QStringList{"go Deck 0,0 1 0 0", "go Deck 0,0 1 0 1"}));
  }

  // A group past the window's groups: the warning line and no menu.
  const bool loggedAll = logAll;
  logAll = true;  // the warnings go to the log file only with every line logged
  // The count of menus shown tells whether a new one opened. The captions alone could not, since
  // the old menu stays on record.
  const int shown = lastShownPopupMenu().timesShown;
  TabSelectPopup(0, deck, 1, 4);
  EXPECT_EQ(lastShownPopupMenu().timesShown, shown);
  EXPECT_TRUE(folder.loggedText().contains("Warning: TabSelectPopup: There are only 1 tabgroups, but TabGroup 4 was requested."));
  // No window has this name. The click has to end in a log line, which gives the name in lower
  // case.
  SysMen_Click("A", "TAB_01_01_Nowhere", 0, 1, QString());
  EXPECT_TRUE(folder.loggedText().contains("Warning: Window not found: nowhere"));
  logAll = loggedAll;
  // The handler refers to the local list of runs and appSkin to the local skin, so both are set
  // back before the test returns.
  setSkinObjectActionHandler({});
  appSkin = saved;
}

class ListMenusTest : public testing::DeckTest {
 protected:
  // The base fixture goes first, because dir is used right after it. The skin is a plain member
  // without a file behind it, so the tests fill in only the parts a menu reads.
  void SetUp() override {
    DeckTest::SetUp();
    settingsDir = dir.path() + "/settings";
    userSettingsDir = settingsDir + "/dj";
    QDir().mkpath(userSettingsDir);
    // The path ends in a slash, because the tests append file names to it directly.
    skin.baseDir = dir.path() + "/skin/";
    QDir().mkpath(skin.baseDir);
    saved = appSkin;
    appSkin = &skin;
    for (CustomListBox* list : {&LB1(), &LB2()}) list->ClearList();
    frmPlaylist::ActiveListBoxNb = 0;
    frmPlaylist::ActiveListBox = nullptr;
    // These lists count from 1 and keep a blank entry at index 0. A list of one entry therefore
    // means "none", and the menus leave out the matching item.
    frmPlaylist::folderPictures = QStringList{QString()};
    genreColors = {CSkinColor{}};
    neighbourCalls().clear();
  }
  void TearDown() override {
    // The fixture's skin is destroyed after this, so the pointer to it must not stay behind.
    appSkin = saved;
    genreColors = {CSkinColor{}};
    frmPlaylist::ActiveListBoxNb = 0;
    frmPlaylist::ActiveListBox = nullptr;
    DeckTest::TearDown();
  }
  void write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  // A short MP3 of a generated tone, with its title and genre in an ID3v2 tag.
  QString mp3(const QString& name, const QString& genre = QString()) {
    // Needs the sox and mid3v2 programs, so a test that calls this first checks for them. sox
    // makes one second of a 440 Hz tone and mid3v2 then writes the tag into the same file. Without
    // a genre the genre frame is left out.
    const QString path = dir.path() + "/music/" + name + ".mp3";
    QDir().mkpath(dir.path() + "/music");
    EXPECT_TRUE(testing::runTool("sox", {"-n", "-r", "44100", "-c", "2", path, "synth", "1", "sine", "440"}, 60000));
    QStringList args{"-t", name};
    if (!genre.isEmpty()) args << "-g" << genre;
    EXPECT_TRUE(testing::runTool("mid3v2", args << path));
    return path;
  }
  // Reads the tag with the outside tool, so the checks do not lean on the program's own tag reader
  // to confirm its own writer. If the tool does not run, the text is empty.
  static QString mid3v2(const QString& path) {
    QProcess p;
    p.start("mid3v2", {"-l", path});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
  }
  static void rows(CustomListBox& list, const QStringList& files) {
    for (const QString& f : files) list.AddItem({f, QString(), QFileInfo(f).baseName(), QString()});
  }
  CSkin skin;
  CSkin* saved = nullptr;
};

TEST_F(ListMenusTest, ValueMenusListTheirWordsAndSetTheLfo) {
  ensureObjectLists();
  // The second field is a list of words, and an entry is offered when one of them matches,
  // whatever the case. "slider knob" and "Slider" both match, while "button" does not. The blank
  // first entry fills the unused index 0.
  objectValueList = {ObjectListEntry{}, {"volume_player", "slider knob", ""}, {"play", "button", ""},
                     {"pitch", "Slider", ""}};
  objectSpecifierList = {ObjectListEntry{}, {"a.djscript", "executescript", ""}, {"b.djscript", "ExecuteScript", ""},
                         {"main", "crossfader", ""}};
  SysMenPopup_SkinValue("LFO", -1, -1, 0, 2);
  EXPECT_EQ(shownCaptions(), (QStringList{"volume_player", "pitch"}));
  choose("pitch");
  // The 2 given to the menu comes back with the click as its player number and selects lfos[2].
  EXPECT_EQ(lfos[2].controlValue, valueIdFromName(u"pitch"));
  SysMenPopup_SkinValueSpecifier("LFO", "executescript", -1, -1, 0, 2);
  EXPECT_EQ(shownCaptions(), (QStringList{"a.djscript", "b.djscript"}));
  choose("b.djscript");
  // The name is stored as text here, while the value above is stored as its number.
  EXPECT_EQ(lfos[2].controlValueSpecifier, "b.djscript");
  // Another owner than the LFO changes nothing.
  SysMen_Click("volume_player", "SKINVALUE", 2, 1, "X");
  // Still the value chosen before, so the click with owner "X" did not reach the LFO.
  EXPECT_EQ(lfos[2].controlValue, valueIdFromName(u"pitch"));
}

TEST_F(ListMenusTest, CustomListsComeFromTheFirstFolderAndSkinListsRunRestricted) {
  write(skin.baseDir + "x.lst", "Skin item\nsetvar fromskin 1\n");
  // A list file holds pairs of lines, a caption and then its command. "left over" has no command
  // line after it and so makes no item. The skin has a list of the same name, and the settings
  // folder is looked in before it.
  write(settingsDir + "/x.lst", "Set it\nsetvar fromsettings 7\nleft over\n");
  SysMenPopup_Custom("x", 1, -1, -1, false);
  EXPECT_EQ(shownCaptions(), QStringList{"Set it"});
  EXPECT_EQ(lastShownPopupMenu().items[0].extra, "setvar fromsettings 7");
  choose("Set it");
  bool set = false;
  // The value is compared too: a run of the skin's list would have set another variable.
  for (const ScriptVar& v : scriptVars) set |= v.name == "fromsettings" && v.value == "7";
  EXPECT_TRUE(set);

  // Only the skin's folder holds "hostile": its plug-in load and its exit are refused and logged,
  // and the program runs on.
  write(skin.baseDir + "hostile.lst", "Load\nloadvst 0 0 /opt/x.so\nQuit\nexit\n");
  SysMenPopup_Custom("hostile", 0, -1, -1, false);
  // Empties the engine's log, so that the check below sees only the calls caused by this choice.
  engine.takeLog();
  choose("Load");
  EXPECT_TRUE(engine.callsTo({"dsp_loadVSTEffect"}).isEmpty());
  EXPECT_TRUE(logTexts().join("\n").contains("refused for a skin list script")) << logTexts().join("\n").toStdString();
  SysMenPopup_Custom("hostile", 0, -1, -1, false);
  choose("Quit");
  EXPECT_TRUE(logTexts().join("\n").contains("refused for a skin list script (script:exit): exit"))
      << logTexts().join("\n").toStdString();
  // The refusal in the log is not enough by itself; this checks that the exit did not run either.
  EXPECT_FALSE(shutdownRan) << "a skin's menu list ended the program";

  // A missing list, or a name that leaves the folders: the log line only.
  const int shown = lastShownPopupMenu().timesShown;
  SysMenPopup_Custom("none", 0, -1, -1, false);
  // Seen from the user's settings folder this path leads to the x.lst written above, which does
  // exist. The name itself has to be turned down, not merely found missing.
  SysMenPopup_Custom("../x", 0, -1, -1, false);
  EXPECT_EQ(lastShownPopupMenu().timesShown, shown);
  EXPECT_TRUE(logTexts().contains("Custom list none not found!"));
}

TEST_F(ListMenusTest, SongMenuItemsFollowSettingsAndLists) {
  // The cases run in order and their settings add up, as nothing is set back between them: mode 2
  // from the sixth case still holds in the last two. A new case has to allow for what the earlier
  // ones left.
  struct Case {
    const char* what;
    std::function<void()> set;
    bool browser;
    QStringList present, absent;
  } cases[] = {
      {"no genres", [] {}, false, {}, {"Select Genre..."}},
      {"genres", [] { genreColors.push_back({"House", 0xFF}); }, false, {"Select Genre..."}, {}},
      {"mode 0", [] { settings.outputMode = 0; }, true, {}, {"Preview..."}},
      {"mode 3", [] { settings.outputMode = 3; }, true, {}, {"Preview..."}},
      {"mode 4 alone", [] { settings.outputMode = 4; settings.outputAsioChannels = {"0/1", "2/3", "", ""}; }, true, {},
       {"Preview..."}},
      {"mode 2", [] { settings.outputMode = 2; }, true, {"Preview..."}, {}},
      {"one colour", [] {}, true, {"Move File...", "Delete File..."}, {"Select Color...", "Pictures...", "Add file..."}},
      {"record case",
       [this] {
         // A path of this form makes the file list show a record case, so adding takes the place
         // of moving and deleting files.
         frmPlaylist::CurrentPath = "\\\\playlists\\Set.m3u";
         skin.songColors.push_back({"Red", 0xFF});
         frmPlaylist::folderPictures << "cover.jpg";
       },
       true, {"Add file...", "Add folder...", "Select Color...", "Pictures..."}, {"Move File...", "Delete File..."}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set();
    if (c.browser) SysMenPopup_PLBrowser(-1, -1, 0, 0);
    else SysMenPopup_PL_Song(-1, -1, 0, 0);
    for (const QString& item : c.present) EXPECT_TRUE(shownCaptions().contains(item)) << item.toStdString();
    for (const QString& item : c.absent) EXPECT_FALSE(shownCaptions().contains(item)) << item.toStdString();
  }
  // Takes the genre away again, so "Select Genre..." is not among the nine items counted next.
  genreColors = {CSkinColor{}};
  SysMenPopup_PL_Song(-1, -1, 0, 0);
  EXPECT_EQ(shownCaptions().size(), 9);
  EXPECT_EQ(lastShownPopupMenu().items[4].category, "PLBROWSER");  // "Preview..." acts on the active list
  SysMenPopup_PLBrowser(-1, -1, 0, 0);
  EXPECT_EQ(shownCaptions().mid(0, 2), (QStringList{"Add file...", "Add folder..."}));
  EXPECT_EQ(lastShownPopupMenu().items[0].category, "PL_ADD");
  EXPECT_EQ(lastShownPopupMenu().items.back().extra, "SORT");
  // This fixture's own TearDown() does not reset the path, so the record case is closed here.
  frmPlaylist::CurrentPath.clear();
}

TEST_F(ListMenusTest, SongMenuCommandsActOnTheSelection) {
  const QString a = makeFile("a.wav"), b = makeFile("b.wav"), c = makeFile("c.wav");
  // The two lists hold the same files in opposite order. Row 3 is c in one and a in the other, so
  // a command that read the wrong list would load the wrong file.
  rows(LB1(), {a, b, c});
  rows(LB2(), {c, b, a});
  // Nothing selected: nothing loads, no colour menu opens.
  const int shown = lastShownPopupMenu().timesShown;
  SysMen_Click("Load in player 3", "PL_SONG", 0, 1, QString());
  SysMen_Click("Select Color...", "PL_SONG", 0, 1, QString());
  SysMen_Click("Mark Played", "PL_SONG", 0, 1, QString());
  // Players are numbered from 1 in the menu and from 0 in the array, so player 3 is players[2].
  EXPECT_TRUE(players[2].fileName.isEmpty());
  EXPECT_EQ(lastShownPopupMenu().timesShown, shown);

  LB1().setSelectedItem(2);
  SysMen_Click("Load in player 3", "PL_SONG", 0, 1, QString());
  EXPECT_EQ(players[2].fileName, b);
  LB2().setSelectedItem(3);
  SysMen_Click("Load in player 2", "PLBROWSER", 0, 1, QString());
  EXPECT_EQ(players[1].fileName, a);

  // Delete: all three paths, collected before the first deletion, each asked about in turn
  // (answered No: every file stays).
  LB2().setSelectedItem(2, true);
  LB2().setSelectedItem(1, true);
  {
    tnv::platform::ScriptedPrompter prompter;
    tnv::platform::ScopedPrompter scoped(prompter);
    // One answer for each file; No leaves them in place for the steps that follow.
    for (int i = 0; i < 3; ++i) prompter.answer(tnv::platform::PromptAnswer::No);
    SysMen_Click("Delete File...", "PLBROWSER", 0, 1, QString());
    const auto asked = prompter.asked();
    ASSERT_EQ(asked.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
      EXPECT_NE(asked[i].text.find((QStringList{a, b, c}[static_cast<qsizetype>(i)]).toStdString()), std::string::npos)
          << asked[i].text;
    EXPECT_TRUE(QFile::exists(a) && QFile::exists(b) && QFile::exists(c));
  }

  // "Mark Played" toggles each selected file.
  SysMen_Click("Mark Played", "PLBROWSER", 0, 1, QString());
  EXPECT_TRUE(IsLoadedSong(a) && IsLoadedSong(b) && IsLoadedSong(c));
  // Without the second argument the old selection is replaced, so rows 3 and 1 are selected and b
  // is not.
  LB2().setSelectedItem(3);
  LB2().setSelectedItem(1, true);
  SetLoadedSong(getTagFromFile(c), true);
  SysMen_Click("Mark Played", "PLBROWSER", 0, 1, QString());
  // a was marked by the first click and is unmarked by this one, while b was not selected and
  // keeps its mark.
  EXPECT_FALSE(IsLoadedSong(a));
  EXPECT_TRUE(IsLoadedSong(b));
  EXPECT_TRUE(IsLoadedSong(c));

  // "Edit tag..." opens the editor on the active list's first selected row.
  frmPlaylist::ActiveListBoxNb = 1;
  frmPlaylist::ActiveListBox = &LB1();
  SysMen_Click("Edit tag...", "PLBROWSER", 0, 1, QString());
  EXPECT_TRUE(frmTagEditor::Visible());
  frmTagEditor::Unload();

  // "Preview..." too: the playlist's row goes to the preview player.
  settings.outputMode = 1;
  engine.takeLog();
  SysMen_Click("Preview...", "PLBROWSER", 0, 1, QString());
  // The file list has a selected as well, so finding b and not a in the engine's log proves which
  // list was read.
  EXPECT_FALSE(engine.log.filter(b).isEmpty()) << engine.log.join("\n").toStdString();
  EXPECT_TRUE(engine.log.filter(a).isEmpty());
  frmPlaylist::previewTrackStop();
}

TEST_F(ListMenusTest, ColourAndGenreMenusShowAndWriteTheTag) {
  if (const QString tool = testing::missingTool({"sox", "mid3v2"}); !tool.isEmpty()) {
    // Under CI a missing tool is an error, so the test cannot quietly drop out there; elsewhere it
    // is skipped.
    if (testing::underCi()) FAIL() << tool.toStdString() << " is missing although the install script installs it";
    GTEST_SKIP() << tool.toStdString() << " is not installed";
  }
  // Colours are 0x00BBGGRR, so red is in the lowest byte.
  skin.songColors.push_back({"Red", 0x0000FF});
  skin.songColors.push_back({"Blue", 0xFF0000});
  const QString f1 = mp3("f1"), f2 = mp3("f2"), f3 = mp3("f3", "Chiptune");
  // Written in lower case on purpose: the menu has to match it to the skin's "Red" all the same.
  // doSaveTag() then writes the tag to the file before the menu reads it.
  setSongColor(f3, "red");
  doSaveTag();
  rows(LB1(), {f1, f2, f3});
  LB1().setSelectedItem(3);
  LB1().setSelectedItem(1, true);
  LB1().setSelectedItem(2, true);
  SysMen_Click("Select Color...", "PL_SONG", 0, 1, QString());
  ASSERT_EQ(shownCaptions(), (QStringList{skin.getSongColor(1).name, "Red", "Blue"}));
  // The files are joined by "|||" in the order they were selected, 3, 1, 2, and not in row order.
  // The click gets its targets from here and not from the list.
  EXPECT_EQ(lastShownPopupMenu().items[1].extra, f3 + "|||" + f1 + "|||" + f2);
  EXPECT_TRUE(lastShownPopupMenu().items[1].bold);  // "red" in the tag
  EXPECT_EQ(lastShownPopupMenu().items[2].color, 0xFF0000);
  // The menu as drawn: each colour's caption in its colour (0x00BBGGRR).
  ASSERT_NE(frmMenus::window(), nullptr);
  const QImage shot = frmMenus::window()->grab().toImage();
  if (const QString keep = qEnvironmentVariable("TNV_KEEP_SCREENSHOTS"); !keep.isEmpty()) shot.save(keep + "/colour_menu.png");
  int reds = 0, blues = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      // The limits are loose because smoothed letter edges blend with the background; only clearly
      // red or clearly blue pixels count, and more than ten of each are enough.
      reds += c.red() > 150 && c.green() < 90 && c.blue() < 90;
      blues += c.blue() > 150 && c.red() < 90 && c.green() < 90;
    }
  EXPECT_GT(reds, 10);
  EXPECT_GT(blues, 10);
  choose("Blue");
  doSaveTag();
  // The colour is kept in a user text frame named "Color", and the click has to write it to all
  // three files.
  for (const QString& f : {f1, f2, f3}) EXPECT_TRUE(mid3v2(f).contains("TXXX=Color=Blue")) << mid3v2(f).toStdString();
  SysMen_Click("Select Color...", "PL_SONG", 0, 1, QString());
  choose(skin.getSongColor(1).name);  // "Remove Color"
  doSaveTag();
  for (const QString& f : {f1, f2, f3}) EXPECT_FALSE(mid3v2(f).contains("TXXX=Color=Blue")) << mid3v2(f).toStdString();

  // An unlisted genre comes last, in bold; listed ones at half their brightness.
  genreColors = {CSkinColor{}, {"House", 0x00FF8040}};
  // Replaces the selection of three with f3 alone, the one file that was given a genre.
  LB1().setSelectedItem(3);
  SysMen_Click("Select Genre...", "PL_SONG", 0, 1, QString());
  ASSERT_EQ(shownCaptions(), (QStringList{"House", "Chiptune"}));
  // Each byte is halved on its own and rounded down: FF gives 7F, 80 gives 40 and 40 gives 20.
  EXPECT_EQ(lastShownPopupMenu().items[0].color, 0x007F4020);
  EXPECT_TRUE(lastShownPopupMenu().items[1].bold);
  choose("House");
  doSaveTag();
  // TCON is the ID3v2 frame that holds the genre.
  EXPECT_TRUE(mid3v2(f3).contains("TCON=House")) << mid3v2(f3).toStdString();
}

}  // namespace
}  // namespace turnova
