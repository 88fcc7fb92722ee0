// Playlists and record cases offscreen over a stand-in of the engine's tag cache: the next-song
// choice, saving the playlist as M3U and HTML, the record-case popup, new cases and smart lists,
// and a folder's tracks added to the playlist.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "deckcore/itunes.h"
#include "decks/deck_state.h"
#include "library/browsing.h"
#include "library/playlist_window.h"
#include "library/smart_list_editor.h"
#include "menus/menu_categories.h"
#include "menus/menu_window.h"
#include "skin/playlist_controls.h"
#include "menus/popup_menus.h"
#include "platform/forms/prompter.h"
#include "platform/system/file_replacement.h"
#include "shell/app_globals.h"
#include "shell/deckcore_binding.h"
#include "shell/engine_texts.h"
#include "shell/folders.h"
#include "tests/support/neighbour_calls.h"
#include "shell/program_drag.h"
#include "shell/settings.h"
#include "shell/text_utils.h"
#include "tags/tag_cache_test_support.h"

TNV_DECKCORE_IMPORT(initItunesPlaylists)
TNV_DECKCORE_IMPORT(stopinitItunesPlaylists)
TNV_DECKCORE_IMPORT(iTunesGetNbPlaylists)
TNV_DECKCORE_IMPORT(iTunesGetNbFilesInPlaylist)

namespace turnova {
namespace {

namespace pf = tnv::platform;

class PlaylistsTest : public tagcachetest::TagCacheTest {
 protected:
  void SetUp() override {
    TagCacheTest::SetUp();
    appTagCache = std::make_unique<CTagCache>();
    savedSettings = settings;
    savedPlaylists = playlistsDir;
    frmPlaylist::columnTable.clear();
    frmPlaylist::setUpLists();
    frmPlaylist::CurrentPath.clear();
    frmPlaylist::CurrentPlaylist.clear();
    frmPlaylist::autoPlayFolder.clear();
    frmPlaylist::prevPlayOrder = 0;
    frmPlaylist::LB1().ClearList();
    frmPlaylist::LB1().SortHeader = -1;
    for (DeckState& d : players) d = DeckState{};
    playlistsDir = path(QStringLiteral("pl"));
    QDir().mkpath(playlistsDir);
    neighbourCalls().clear();
  }
  void TearDown() override {
    appTagCache.reset();
    settings = savedSettings;
    playlistsDir = savedPlaylists;
    frmPlaylist::autoPlayFolder.clear();
    frmPlaylist::prevPlayOrder = 0;
    frmPlaylist::CurrentPlaylist.clear();
    frmPlaylist::CurrentPath.clear();
    frmPlaylist::columnTable.clear();
    frmPlaylist::LB1().ClearList();
    frmPlaylist::LB2().ClearList();
    TagCacheTest::TearDown();
  }
  // A row of the playlist for a tag of that length (s), BPM, artist and title.
  static void row(const QString& file, double seconds = 0, double bpm = 0, const std::string& artist = {},
                  const std::string& title = {}) {
    auto tag = std::make_shared<CID3v2Tag>();
    tag->file = file;
    if (seconds > 0) tag->setFrameID3v2("TLEN", std::to_string(static_cast<long long>(seconds * 1000)));
    if (bpm > 0) tag->setBPM(bpm);
    if (!artist.empty()) tag->setFrameID3v2("TPE1", artist);
    if (!title.empty()) tag->setFrameID3v2("TIT2", title);
    AddMp3ByTag(tag, 1, true, false, -1);
  }
  static QStringList lines(const QByteArray& bytes) {
    QStringList out = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
    return out;
  }
  // Saves the playlist to the file the dialog is given.
  void save(const QString& file) {
    prompter.answerFile(file.toStdString());
    frmPlaylist::SavePlaylist();
  }

  pf::ScriptedPrompter prompter;
  pf::ScopedPrompter scopedPrompter{prompter};
  Settings savedSettings;
  QString savedPlaylists;
};

// ---- the next song ----

TEST_F(PlaylistsTest, NextSongWalksOnFromTheLastPlayedOccurrence) {
  // No auto-play folder and the playlist hidden: the file list's rows as shown.
  for (const char* name : {"A", "B", "C", "B", "D"}) frmPlaylist::LB2().AddItem({path(name)});
  EXPECT_EQ(frmPlaylist::GetPlayOrder(path("B"), 0), 1);
  EXPECT_EQ(frmPlaylist::prevPlayOrder, 2);
  EXPECT_EQ(frmPlaylist::GetPlayOrder(path("C"), 0), 2);
  EXPECT_EQ(frmPlaylist::GetPlayOrder(path("B"), 0), 3);
  EXPECT_EQ(frmPlaylist::GetSong(3 + 1), path("D"));
  // Not in the list; the first song; past the end; another case is another file.
  EXPECT_EQ(frmPlaylist::GetPlayOrder(path("X"), 0), -1);
  EXPECT_EQ(frmPlaylist::prevPlayOrder, 4);
  EXPECT_EQ(frmPlaylist::GetPlayOrder(path("b"), 0), -1);
  EXPECT_EQ(frmPlaylist::GetSong(0), path("A"));
  EXPECT_EQ(frmPlaylist::GetSong(5), QString());
  // An empty file is deck 1's while it is paused, else deck 2's; the search moves nothing then.
  players[0].fileName = path("C");
  players[1].fileName = path("D");
  players[0].paused = true;
  EXPECT_EQ(frmPlaylist::GetPlayOrder(QString(), 1), 2);
  players[0].paused = false;
  EXPECT_EQ(frmPlaylist::GetPlayOrder(QString(), 1), 4);
  EXPECT_EQ(frmPlaylist::prevPlayOrder, 4);

  // The file list sorted: position and file both follow the rows as shown.
  frmPlaylist::LB2().ClearList();
  for (const char* name : {"D", "A", "C"}) frmPlaylist::LB2().AddItem({path(name)});
  frmPlaylist::prevPlayOrder = 0;
  EXPECT_EQ(frmPlaylist::GetSong(frmPlaylist::GetPlayOrder(path("A"), 0) + 1), path("C"));
}

TEST_F(PlaylistsTest, TheWaitListAndAnAutoPlaySmartList) {
  // Played tracks leave the wait list, so its search starts one earlier.
  write("pl/waitlist.m3u", "a\nb\nb\nc\n");
  frmPlaylist::autoPlayFolder = "\\\\Playlists\\" + path("pl/waitlist.m3u");
  settings.deleteWaitlistOnLoad = true;
  frmPlaylist::prevPlayOrder = 3;
  EXPECT_EQ(frmPlaylist::GetPlayOrder(path("pl/b"), 1), 1);  // from 2
  EXPECT_EQ(frmPlaylist::GetPlayOrder(path("pl/b"), 0), 2);  // from 3
  EXPECT_EQ(frmPlaylist::prevPlayOrder, 3);
  EXPECT_EQ(frmPlaylist::GetSong(3), path("pl/c"));
  EXPECT_EQ(frmPlaylist::GetSong(4), QString());
  settings.deleteWaitlistOnLoad = false;
  frmPlaylist::prevPlayOrder = 3;
  EXPECT_EQ(frmPlaylist::GetPlayOrder(path("pl/b"), 1), 2);  // from 3

  // A smart list marked in the tree opens the smart-list file's own object.
  const QString spl = path("pl/Fresh.spl");
  write("pl/Fresh.spl");
  engine.folders[spl].tracks = {path("s1.mp3"), path("s2.mp3")};
  frmPlaylist::autoPlayFolder = "\\\\Playlists\\" + spl;
  ASSERT_NE(frmPlaylist::getAutoPlayFolder(), nullptr);
  EXPECT_EQ(frmPlaylist::getAutoPlayFolder()->getPath().toLower(), spl.toLower());
  EXPECT_EQ(frmPlaylist::GetSong(frmPlaylist::GetPlayOrder(path("s1.mp3"), 0) + 1), path("s2.mp3"));
}

// ---- iTunes playlists ----

// An iTunes library file: tracks 1..n at the locations given, and playlists of those tracks
// (numbers from 1) by name.
QByteArray itunesLibrary(const QList<QByteArray>& locations, const QList<std::pair<QByteArray, QList<int>>>& playlists) {
  QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n<key>Tracks</key>\n<dict>\n";
  for (int i = 0; i < locations.size(); ++i)
    xml += "<key>" + QByteArray::number(i + 1) + "</key>\n<dict>\n<key>Track ID</key><integer>" + QByteArray::number(i + 1) +
           "</integer>\n<key>Location</key><string>" + locations[i] + "</string>\n</dict>\n";
  xml += "</dict>\n<key>Playlists</key>\n<array>\n";
  for (int p = 0; p < playlists.size(); ++p) {
    xml += "<dict>\n<key>Name</key><string>" + playlists[p].first + "</string>\n<key>Playlist ID</key><integer>" +
           QByteArray::number(p + 7) + "</integer>\n<key>Playlist Items</key>\n<array>\n";
    for (int track : playlists[p].second)
      xml += "<dict>\n<key>Track ID</key><integer>" + QByteArray::number(track) + "</integer>\n</dict>\n";
    xml += "</array>\n</dict>\n";
  }
  return xml + "</array>\n</dict>\n</plist>\n";
}

// Reads a library file through the engine's reader; the index of its first playlist.
int readItunesLibrary(const QString& file) {
  const int before = dc::iTunesGetNbPlaylists();
  dc::initItunesPlaylists(file.toUtf8().constData());
  for (int i = 0; i < 500 && dc::iTunesGetNbPlaylists() <= before; ++i) QThread::msleep(20);
  dc::stopinitItunesPlaylists();
  return before;
}

TEST_F(PlaylistsTest, ItunesLocationsAreFullyDecodedAndABadOneSkippedAlone) {
  const struct {
    const char* location;
    QString path;
  } cases[] = {
      {"file://localhost/m/A%20B%2BC.mp3", "/m/A B+C.mp3"},
      {"file://localhost/m/Rock&#38;Roll.mp3", "/m/Rock&Roll.mp3"},
      {"file://localhost/m/Caf%C3%A9.mp3", QString::fromUtf8("/m/Caf\xc3\xa9.mp3")},
      {"file:///m/x.mp3", "/m/x.mp3"},
      {"file://localhost/m/%ZZ.mp3", QString()},
      {"file://server/m/x.mp3", QString()},
      {"http://localhost/m/x.mp3", QString()},
      {"file://localhost/m/&#0;.mp3", QString()},
  };
  for (const auto& c : cases) EXPECT_EQ(frmPlaylist::itunesLocationPath(QString::fromUtf8(c.location)), c.path) << c.location;

  // Through the engine's reader of the library file: rows for the files that exist, in order.
  const QStringList names{"A B+C.mp3", "Rock&Roll.mp3", QString::fromUtf8("Caf\xc3\xa9.mp3")};
  for (const QString& n : names) write("i/" + n);
  const QByteArray base = "file://localhost" + dir.path().toUtf8() + "/i/";
  const QList<QByteArray> locations{base + "A%20B%2BC.mp3", base + "%ZZ.mp3", base + "Rock&#38;Roll.mp3", base + "Caf%C3%A9.mp3"};
  write("lib.xml", itunesLibrary(locations, {{"Mix", {1, 2, 3, 4}}}));
  const int before = readItunesLibrary(path("lib.xml"));
  ASSERT_GT(dc::iTunesGetNbPlaylists(), before);
  frmPlaylist::playlistsOpen(QStringLiteral("itunes://%1").arg(before), 2, 0);
  QStringList rows;
  for (int r = 1; r <= frmPlaylist::LB2().NumberOfItems; ++r) rows << frmPlaylist::LB2().GetItemByColumnName(r, "FileName");
  EXPECT_EQ(rows, (QStringList{path("i/A B+C.mp3"), path("i/Rock&Roll.mp3"), path("i/Caf\xc3\xa9.mp3")}));
  EXPECT_FALSE(frmPlaylist::LoadingPlaylist);
}

// The folder tree's iTunes branch over the engine itself: with iTunes reading on, "iTunes" ends
// the tree and, when it is the target, its playlists follow by name, sorted as folders are; a
// playlist as the target is the chosen row.
TEST_F(PlaylistsTest, TheFolderTreesItunesBranchListsThePlaylistsByName) {
  setEngineFolderExports(nullptr);
  setEngineTagExports(nullptr);
  ASSERT_EQ(engineFolderExports().tc_init(path("tagcache2.db"), QString()), 1);
  appTagCache = std::make_unique<CTagCache>();
  write("t/one.mp3");
  const QByteArray track = "file://localhost" + dir.path().toUtf8() + "/t/one.mp3";
  write("tree.xml", itunesLibrary({track}, {{"Warm Up", {1}}, {"after hours", {1}}, {"Peak &#38; Time", {1}}}));
  readItunesLibrary(path("tree.xml"));
  CustomListBox& tree = frmPlaylist::LB3();
  tree.setProperty("tag", QStringLiteral("folders"));
  frmPlaylist::PreviousPath = path("t");  // the folders part of the tree while iTunes is the target
  const auto branch = [&tree] {
    QStringList out;
    for (int i = 1; i <= tree.NumberOfItems; ++i) {
      if (tree.GetItemByColumnNr(i, 0).startsWith("itunes:"))
        out << QStringList{tree.GetItemByColumnNr(i, 0), tree.GetItemByColumnNr(i, 1), tree.GetItemByColumnNr(i, 2),
                           tree.GetItemByColumnNr(i, 3)}
                   .join(u'|');
    }
    return out;
  };
  const auto row = [&tree](const QString& p) {
    for (int i = 1; i <= tree.NumberOfItems; ++i)
      if (tree.GetItemByColumnNr(i, 0) == p) return i;
    return 0;
  };

  settings.readItunesPlaylists = false;
  frmPlaylist::ChangeDirList(QStringLiteral("itunes:"), 0);
  EXPECT_TRUE(branch().isEmpty());

  settings.readItunesPlaylists = true;
  frmPlaylist::ChangeDirList(QStringLiteral("itunes:"), 0);
  const QStringList rows = branch();
  ASSERT_FALSE(rows.isEmpty());
  EXPECT_EQ(rows.first(), "itunes:|-1|iTunes|1");
  EXPECT_EQ(tree.BoldItem, row("itunes:"));
  // The playlists of the file among those the engine read before in this run, sorted by name;
  // a row keeps the library's name as its path and shows it with its references decoded.
  for (const char* expected : {"itunes:\\after hours|0|after hours|1", "itunes:\\Peak &#38; Time|0|Peak & Time|1",
                               "itunes:\\Warm Up|0|Warm Up|1"})
    EXPECT_TRUE(rows.contains(QString::fromUtf8(expected))) << expected << "\n" << rows.join(u'\n').toStdString();
  EXPECT_LT(row("itunes:\\after hours"), row("itunes:\\Peak &#38; Time"));
  EXPECT_LT(row("itunes:\\Peak &#38; Time"), row("itunes:\\Warm Up"));

  frmPlaylist::ChangeDirList(QStringLiteral("itunes:\\Warm Up"), 0);
  EXPECT_TRUE(branch().contains("itunes:\\Warm Up|0|Warm Up|2"));
  EXPECT_EQ(tree.BoldItem, row("itunes:\\Warm Up"));
  EXPECT_EQ(tree.getSelectedItem(), row("itunes:\\Warm Up"));
  frmPlaylist::PreviousPath.clear();
  appTagCache.reset();
  engineFolderExports().tc_destroy();
}

// ---- saving ----

TEST_F(PlaylistsTest, SavingAsM3uWritesRelativeAndWholePathsInUtf8) {
  row(path("pl/Sub/a.mp3"));
  row(path("pl/Caf\xc3\xa9.mp3"));
  row(path("elsewhere/b.mp3"));
  row(path("pl"));  // the folder itself is no entry below it
  const QString file = path("pl/x.M3U");
  save(file);
  EXPECT_EQ(read("pl/x.M3U"), "Sub/a.mp3\r\nCaf\xc3\xa9.mp3\r\n" + path("elsewhere/b.mp3").toUtf8() + "\r\n" + path("pl").toUtf8() + "\r\n");
  EXPECT_EQ(frmPlaylist::CurrentPlaylist, file);
  // What was written is what the list reads back.
  frmPlaylist::playlistsOpen(file, 2, 0);
  EXPECT_EQ(frmPlaylist::LB2().NumberOfItems, 4);
  EXPECT_EQ(frmPlaylist::LB2().GetItemByColumnName(2, "FileName"), path("pl/Caf\xc3\xa9.mp3"));

  // Overwriting asks first; No keeps the file.
  const QByteArray kept = read("pl/x.M3U");
  frmPlaylist::LB1().ClearList();
  prompter.answer(pf::PromptAnswer::No);
  save(file);
  EXPECT_EQ(read("pl/x.M3U"), kept);
  EXPECT_EQ(prompter.asked().back().caption, "File already exists");
}

TEST_F(PlaylistsTest, SavingAsHtmlEscapesEveryText) {
  save(path("Empty.html"));
  EXPECT_EQ(lines(read("Empty.html")),
            (QStringList{"<html><head><title>" + appName + " Playlist</title></head>",
                         "<body bgcolor=#FFFFFF text=#000000 link=#66CCFF vlink=#3399FF alink=#800000>", "<p>",
                         "<font face='Arial' color='#000000'><small>", "</small></font>",
                         "</p><p><font face='Arial'>Number of Files : 0<br>Playing Time : 00:00</font>", "</p></body></html>"}));

  row(path("a.mp3"), 205, 128, "A", "T");
  row(path("b.mp3"), 60, 0, "Tom & Jerry", "<script>alert('x')</script>");
  save(path("List.HTML"));
  const QStringList page = lines(read("List.HTML"));
  ASSERT_EQ(page.size(), 9);
  EXPECT_EQ(page[4], "<font color='#6F6F6F'>[03:25] [128] </font>A - T<br>");
  EXPECT_EQ(page[5], "<font color='#6F6F6F'>[01:00] [000] </font>Tom &amp; Jerry - &lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;<br>");
  EXPECT_EQ(page[7], "</p><p><font face='Arial'>Number of Files : 2<br>Playing Time : 04:25</font>");
  EXPECT_EQ(frmPlaylist::CurrentPlaylist, QString());
}

TEST_F(PlaylistsTest, UnknownKindsAndFailedWritesLeaveEveryFileAsItWas) {
  row(path("a.mp3"));
  write("old.txt", "keep me");
  for (const char* name : {"x.txt", "old.txt", "x.pls", "noextension"}) {
    SCOPED_TRACE(name);
    save(path(name));
    EXPECT_EQ(prompter.asked().back().kind, "message");
    EXPECT_TRUE(QString::fromStdString(prompter.asked().back().text).startsWith("Playlists are saved as .m3u or .html"));
  }
  EXPECT_FALSE(QFile::exists(path("x.txt")));
  EXPECT_FALSE(QFile::exists(path("x.pls")));
  EXPECT_EQ(read("old.txt"), "keep me");

  // A folder made read-only: the failure is told and the old list stays byte for byte.
  write("ro/List.m3u", "old\r\n");
  ::chmod(path("ro").toLocal8Bit().constData(), 0555);
  // The superuser writes into read-only folders, so the last step is made to fail instead.
  if (::geteuid() == 0) pf::tagWriteCounters().failNextRename = true;
  prompter.answer(pf::PromptAnswer::Yes);
  save(path("ro/List.m3u"));
  ::chmod(path("ro").toLocal8Bit().constData(), 0755);
  pf::tagWriteCounters().failNextRename = false;
  EXPECT_EQ(read("ro/List.m3u"), "old\r\n");
  EXPECT_TRUE(QString::fromStdString(prompter.asked().back().text).startsWith("Error while saving playlist ("));
  EXPECT_TRUE(logText().contains("ERROR (Saveplaylist) : "));
  EXPECT_EQ(QDir(path("ro")).entryList(QDir::Files), QStringList{"List.m3u"});
}

// ---- record cases ----

TEST_F(PlaylistsTest, ThePopupListsTheFolderAndItsCreateItems) {
  write("pl/Live/Gig.m3u");
  write("pl/Warmup.m3u");
  write("pl/Fresh.spl");
  write("pl/notes.txt");
  frmPlaylist::CurrentPlaylist = path("pl/Live/Gig.m3u");
  frmPlaylist::popupPlaylists(playlistsDir + u'/');
  QStringList items;
  for (const PopupMenuItem& item : lastShownPopupMenu().items)
    items << item.caption + u'|' + item.category + u'|' + item.extra + (item.bold ? QStringLiteral("|bold") : QString());
  // The iTunes playlists that have files follow the disk's entries (the engine keeps those it
  // read for the whole run).
  QStringList itunes;
  for (int i = 0; i < dc::iTunesGetNbPlaylists(); ++i)
    if (dc::iTunesGetNbFilesInPlaylist(i) > 0)
      itunes << frmPlaylist::itunesText(getItunesPlaylistName(i)) + "|PL_PLS|iTunes://" + QString::number(i);
  EXPECT_EQ(items, (QStringList{"Live|PL_PLS|" + path("pl/Live/") + "|bold", "Fresh|PL_PLS|" + path("pl/Fresh.spl"),
                                "Warmup|PL_PLS|" + path("pl/Warmup.m3u")} +
                    itunes + QStringList{"Create New Case...|PL_PLS_ACTION|", "Create New Smart Playlist...|PL_PLS_ACTION2|"}));
  EXPECT_TRUE(frmMenus::CloseBeforeAction());
  EXPECT_EQ(lastShownPopupMenu().player, -1);
  // Icons: a folder closed (2) or open when it holds the current list (3), a smart list closed
  // (8) or open when it is the current list (9); cases and the create items have none. The
  // window's list shows them from the skin's menu icons.
  const auto icons = [] {
    QStringList out;
    for (int i = 1; i <= frmMenus::NumberOfItems(); ++i) out << frmMenus::itemIcon(i);
    return out;
  };
  EXPECT_EQ(icons().mid(0, 3), (QStringList{"3", "8", ""}));
  EXPECT_EQ(icons().mid(icons().size() - 2), (QStringList{"", ""}));
  EXPECT_TRUE(frmMenus::LB1().ShowIcons);
  EXPECT_EQ(frmMenus::LB1().GetItemByColumnName(1, "Icon"), "3");
  frmPlaylist::CurrentPlaylist = path("pl/Fresh.spl");
  frmPlaylist::popupPlaylists(playlistsDir + u'/');
  EXPECT_EQ(icons().mid(0, 3), (QStringList{"2", "9", ""}));
  EXPECT_TRUE(lastShownPopupMenu().items.at(1).bold);

  // A list elsewhere comes first, chosen; a sub-folder's menu creates its cases there.
  frmPlaylist::CurrentPlaylist = path("elsewhere/Set.m3u");
  frmPlaylist::popupPlaylists(path("pl/Live/"));
  const auto& sub = lastShownPopupMenu().items;
  ASSERT_EQ(sub.size(), 4u);
  EXPECT_EQ(sub[0].caption, "Set.m3u");
  EXPECT_TRUE(sub[0].bold);
  EXPECT_EQ(sub[1].caption, "Gig");
  EXPECT_EQ(sub[2].extra, "Live");
  EXPECT_EQ(sub[3].extra, QString());
  // Its smart list goes into the playlists folder itself, opened in the editor.
  prompter.answerInput(true, "Peak");
  frmPlaylist::playlistsCreateNewSmartList(sub[3].extra, -1);
  ASSERT_NE(frmSmartPlaylist::loaded(), nullptr);
  EXPECT_TRUE(frmSmartPlaylist::loaded()->isVisible());
  EXPECT_EQ(frmSmartPlaylist::loaded()->FileN, path("pl/Peak.spl"));
  frmSmartPlaylist::Unload();

  // A path ending in a separator opens the popup rather than a list.
  frmPlaylist::playlistsOpen(path("pl/Live/"), 1, 0);
  EXPECT_EQ(lastShownPopupMenu().items.at(1).caption, "Gig");
}

// A file list whose drawing fails on demand, in a window of the test's own.
struct FailingList : CustomListBox {
  int failingRedraws = 0;
  void RedrawListbox(bool mustDraw) override {
    if (failingRedraws > 0) {
      --failingRedraws;
      throw std::runtime_error("the list could not be drawn");
    }
    CustomListBox::RedrawListbox(mustDraw);
  }
};
struct WindowWithFailingFileList : PlaylistWindowControls {
  WindowWithFailingFileList() { lists[1] = std::make_unique<FailingList>(); }
  FailingList& files() { return static_cast<FailingList&>(*lists[1]); }
  void Form_Resize() override {}
};

// A failure while a playlist opens (a cancelled open dialog too) lets the loading guard go and
// switches the progress off, and says so in the log: the next open is not refused.
TEST_F(PlaylistsTest, AFailedOpenLeavesTheNextOneFree) {
  WindowWithFailingFileList window;
  frmPlaylist::setControls(&window);
  struct Uninstall {
    ~Uninstall() { frmPlaylist::setControls(nullptr); }
  } uninstall;
  frmPlaylist::LoadingPlaylist = false;
  window.files().failingRedraws = 1;
  frmPlaylist::playlistsOpen(path("Mix.spl"), 2, 0);
  EXPECT_FALSE(frmPlaylist::LoadingPlaylist);
  EXPECT_FALSE(window.files().Working);
  EXPECT_TRUE(logText().contains("Error in playlistsOpen: the list could not be drawn")) << logText().toStdString();

  write("Set.m3u", (path("a.mp3") + "\r\n" + path("b.mp3") + "\r\n").toUtf8());
  frmPlaylist::playlistsOpen(path("Set.m3u"), 2, 0);
  EXPECT_FALSE(logText().contains("Already loading")) << logText().toStdString();
  EXPECT_EQ(window.files().NumberOfItems, 2);
  EXPECT_FALSE(frmPlaylist::LoadingPlaylist);

  // A cancelled open dialog ends the same way, the list as it was.
  prompter.answerFile(std::nullopt);
  frmPlaylist::playlistsOpen(QString(), 2, 0);
  EXPECT_TRUE(logText().contains("Error in playlistsOpen: the open dialog was cancelled")) << logText().toStdString();
  EXPECT_EQ(window.files().NumberOfItems, 2);
  EXPECT_FALSE(frmPlaylist::LoadingPlaylist);
}

TEST_F(PlaylistsTest, NewCasesAreFilteredAndNeverReplaceAnExistingOne) {
  row(path("a.mp3"));
  prompter.answerInput(true, "a/b\\c:d");
  frmPlaylist::playlistsCreateNew(QString(), -1);
  EXPECT_TRUE(QFile::exists(path("pl/abc d.m3u")));
  EXPECT_EQ(read("pl/abc d.m3u"), QByteArray());
  EXPECT_EQ(frmPlaylist::CurrentPlaylist, path("pl/abc d.m3u"));
  EXPECT_EQ(frmPlaylist::LB1().NumberOfItems, 0);
  EXPECT_EQ(prompter.asked().back().text, "Enter name for new record case");

  // Blanks only, dots and an empty answer make nothing.
  const QStringList before = QDir(playlistsDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  for (const char* typed : {":*", "..", ""}) {
    prompter.answerInput(true, typed);
    frmPlaylist::playlistsCreateNew(QString(), -1);
  }
  EXPECT_EQ(QDir(playlistsDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);

  // An existing case warns and stays as it was.
  write("pl/Live/Gig.m3u", "x.mp3\r\n");
  prompter.answerInput(true, "Gig");
  frmPlaylist::playlistsCreateNew(QStringLiteral("Live"), -1);
  EXPECT_EQ(prompter.asked().back().text, "Case Gig already exists!");
  EXPECT_EQ(prompter.asked()[prompter.asked().size() - 2].text, "Enter name for new record case in folder Live");
  EXPECT_EQ(read("pl/Live/Gig.m3u"), "x.mp3\r\n");

  // Origin 3 keeps the playlist's rows and shows the new case in the file list.
  row(path("b.mp3"));
  prompter.answerInput(true, "Later");
  frmPlaylist::playlistsCreateNew(QStringLiteral("Live"), 3);
  EXPECT_TRUE(QFile::exists(path("pl/Live/Later.m3u")));
  EXPECT_EQ(frmPlaylist::LB1().NumberOfItems, 1);
  EXPECT_EQ(frmPlaylist::CurrentPlaylist, path("pl/abc d.m3u"));
  EXPECT_EQ(frmPlaylist::CurrentPath, "\\\\Playlists\\" + path("pl/Live/Later.m3u"));
}

// A new case's name loses every "/" and "\"; a name of separators only makes no case.
TEST_F(PlaylistsTest, NewCaseNamesLoseTheirSlashes) {
  const struct {
    const char* typed;
    const char* made;  // the file in the playlists folder, none when empty
  } rows[] = {
      {"a/b\\c", "abc.m3u"},
      {"///", ""},
      {"\\/\\", ""},
      {" /Warm up/ ", "Warm up.m3u"},
      {"Set/One:Two", "SetOne Two.m3u"},
      {"../x", "..x.m3u"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.typed);
    const QStringList before = QDir(playlistsDir).entryList(QDir::Files | QDir::Hidden);
    prompter.answerInput(true, r.typed);
    frmPlaylist::playlistsCreateNew(QString(), -1);
    const QStringList after = QDir(playlistsDir).entryList(QDir::Files | QDir::Hidden);
    if (*r.made) {
      EXPECT_EQ(after.size(), before.size() + 1) << after.join(", ").toStdString();
      EXPECT_TRUE(after.contains(QString::fromUtf8(r.made))) << after.join(", ").toStdString();
    } else {
      EXPECT_EQ(after, before);
    }
  }
  EXPECT_TRUE(QDir(playlistsDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(PlaylistsTest, AddDirectoryFillsThePlaylistAndItsObject) {
  QDir().mkpath(path("Music/Deep"));
  engine.folders["recurse:" + path("Music")].tracks = {path("Music/1.mp3"), path("Music/Deep/2.mp3")};
  frmPlaylist::CurrentPlaylist = path("pl/Set.m3u");
  frmPlaylist::addDirectory(path("Music"), true);
  EXPECT_EQ(frmPlaylist::LB1().NumberOfItems, 2);
  EXPECT_EQ(frmPlaylist::LB1().GetItemByColumnName(2, "FileName"), path("Music/Deep/2.mp3"));
  const auto object = tagCache().getDirectoryFromCacheOnly("\\\\Playlists\\" + path("pl/Set.m3u"));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(files(*object), (QStringList{path("Music/1.mp3"), path("Music/Deep/2.mp3")}));
  EXPECT_FALSE(frmPlaylist::LB1().Working);

  // A folder with no tracks is logged and adds nothing.
  QDir().mkpath(path("Empty"));
  frmPlaylist::addDirectory(path("Empty"), true);
  EXPECT_TRUE(logText().contains("Warning: There was a problem trying to open " + path("Empty") + "."));
  EXPECT_EQ(frmPlaylist::LB1().NumberOfItems, 2);
}

// ---- the older program's record cases ----

TEST_F(PlaylistsTest, GroupFilesBecomeRecordCasesUnderThePlaylistsFolder) {
  write("Music/x.mp3");
  write("pl/Gigs/Friday.m3u", path("old.mp3").toUtf8() + "\r\n");
  const QByteArray text = "[Friday]\r\ntrack;a;b;c;d;e;|" + path("Music").toUtf8() +
                          "||x.mp3\r\ntrack;a;b;|" + path("Music").toUtf8() + "||x.mp3\r\ntrack;a;b;c;d;e;|" +
                          path("Music").toUtf8() + "||missing.mp3\r\n[../../evil]\r\ntrack;a;b;c;d;e;|" +
                          path("Music").toUtf8() + "||x.mp3\r\n[..]\r\ntrack;a;b;c;d;e;|" + path("Music").toUtf8() + "||x.mp3\r\n";
  write("Gigs.ini", text);
  EXPECT_EQ(frmPlaylist::importZorbAmberRecordCase_Single(path("Gigs.ini")), 2);
  EXPECT_EQ(lines(read("pl/Gigs/Friday.m3u")), (QStringList{path("old.mp3"), path("Music/x.mp3")}));
  // The bracket text loses its separators: nothing is written outside the group's folder.
  EXPECT_EQ(QDir(path("pl/Gigs")).entryList(QDir::Files | QDir::Hidden, QDir::Name), (QStringList{"....evil.m3u", "Friday.m3u"}));
  EXPECT_EQ(QDir(dir.path()).entryList({"*.m3u"}, QDir::Files), QStringList());
  EXPECT_EQ(QDir(path("pl")).entryList({"*.m3u"}, QDir::Files), QStringList());
  // A second import appends again.
  EXPECT_EQ(frmPlaylist::importZorbAmberRecordCase_Single(path("Gigs.ini")), 2);
  EXPECT_EQ(lines(read("pl/Gigs/Friday.m3u")), (QStringList{path("old.mp3"), path("Music/x.mp3"), path("Music/x.mp3")}));
}

// ---- the folder tree's events ----

class FolderTreeTest : public PlaylistsTest {
 protected:
  void SetUp() override {
    PlaylistsTest::SetUp();
    frmPlaylist::LB3().ClearList();
    frmPlaylist::LB3().resizeTo(300, 400);
    savedFolders = settings.favouriteFolders;
    startupDone = true;  // folders are listed
  }
  void TearDown() override {
    startupDone = false;
    frmPlaylist::LB3().ClearList();
    settings.favouriteFolders = savedFolders;
    PlaylistsTest::TearDown();
  }
  static void treeRow(const QString& pathName) { frmPlaylist::LB3().AddItem({pathName, "0", getFileNameOnly(pathName), ""}); }
  // A point on a row of the tree, found through the list's own hit test.
  static QPointF pointOn(int row) {
    CustomListBox& list = frmPlaylist::LB3();
    list.RedrawListbox(true);
    for (int y = 0; y < list.height(); ++y)
      if (list.getItemNrAtPosition(10, y) == row) return QPointF(10, y + 2);
    return QPointF(-1, -1);
  }
  std::array<QString, 5> savedFolders;
};

TEST_F(FolderTreeTest, RowsDroppedOntoACaseJoinItInSelectionOrder) {
  write("pl/Gig.m3u", path("old.mp3").toUtf8() + "\n");
  treeRow(path("Music"));
  treeRow("\\\\Playlists\\" + path("pl/Gig.m3u"));
  for (const char* name : {"1.mp3", "2.mp3", "3.mp3"}) frmPlaylist::LB2().AddItem({path(name)});
  for (const int row : {3, 1, 2}) frmPlaylist::LB2().setSelectedItem(row, row != 3);
  const QPointF at = pointOn(2);
  ASSERT_GE(at.y(), 0);
  std::unique_ptr<QMimeData> data(makeProgramDrag({ProgramDragSource::PlaylistFiles, 0}, QString()));
  EXPECT_TRUE(frmPlaylist::folderTreeDataDrop(*data, static_cast<float>(at.x()), static_cast<float>(at.y())));
  const auto object = tagCache().getDirectoryFromCacheOnly("\\\\Playlists\\" + path("pl/Gig.m3u"));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(files(*object), (QStringList{path("old.mp3"), path("3.mp3"), path("1.mp3"), path("2.mp3")}));
  EXPECT_TRUE(frmPlaylist::LB3().row(2).isNew);
  // Onto a disk folder the row blinks and no case changes; other data is not the tree's.
  const QPointF folder = pointOn(1);
  frmPlaylist::folderTreeDataDrop(*data, static_cast<float>(folder.x()), static_cast<float>(folder.y()));
  EXPECT_TRUE(frmPlaylist::LB3().row(1).isNew);
  EXPECT_EQ(object->getNbTags(), 4);
  QMimeData text;
  text.setText("x");
  EXPECT_FALSE(frmPlaylist::folderTreeDataDrop(text, static_cast<float>(at.x()), static_cast<float>(at.y())));
}

TEST_F(FolderTreeTest, AFolderFromTheFileManagerIsShownAndOfferedOnceAfterTheFiles) {
  QDir().mkpath(path("Music"));
  write("Music/a.mp3");
  write("Loose.m3u", path("Music/a.mp3").toUtf8() + "\n");
  settings.favouriteFolders = {QString(), path("Other"), QString(), QString(), QString()};
  // The folder first in the drop, the playlist after it: the playlist's question comes first.
  prompter.answer(pf::PromptAnswer::No);   // import Loose.m3u? no: shown in the file list
  prompter.answer(pf::PromptAnswer::Yes);  // add the folder? yes
  frmPlaylist::folderTreeFilesDrop({path("Music"), path("Loose.m3u")}, 0, 0);
  ASSERT_EQ(prompter.asked().size(), 2u);
  EXPECT_EQ(prompter.asked()[0].text, "Do you want to import Loose.m3u?");
  EXPECT_EQ(prompter.asked()[1].text, "Do you want to add \r\n" + path("Music").toStdString() + "\r\nto your favorite folders list?");
  EXPECT_EQ(frmPlaylist::CurrentPath, path("Music"));
  // The free slot 0 first; the same folder again is not added twice.
  EXPECT_EQ(settings.favouriteFolders[0], path("Music"));
  prompter.answer(pf::PromptAnswer::Yes);
  frmPlaylist::folderTreeFilesDrop({path("Music")}, 0, 0);
  EXPECT_EQ(std::count(settings.favouriteFolders.begin(), settings.favouriteFolders.end(), path("Music")), 1);
  EXPECT_EQ(settings.favouriteFolders[2], QString());
}

// A drop that carries no file list (a text, a web link), dropped onto each list as the list
// control raises it: the file list and the folder tree say once that they cannot take it, the
// playlist ignores it, and no list or place changes.
TEST_F(FolderTreeTest, ADropThatIsNoFileListIsToldOfOnTheFileListAndTheTreeOnly) {
  frmPlaylist::connectListDrops();
  frmPlaylist::connectFolderTreeEvents();
  row(path("a.mp3"));
  treeRow(path("Music"));
  frmPlaylist::CurrentPath = path("start");
  QMimeData text, web;
  text.setText(path("a.mp3"));
  web.setUrls({QUrl("http://example.com/b.mp3")});
  for (const QMimeData* data : {&text, &web}) {
    const auto before = prompter.asked().size();
    prompter.answer(pf::PromptAnswer::Ok);
    prompter.answer(pf::PromptAnswer::Ok);
    EXPECT_TRUE(frmPlaylist::LB1().handleDrop(*data, 1, 0, 10, 10));
    EXPECT_EQ(prompter.asked().size(), before) << "the playlist spoke";
    std::size_t told = before;
    for (CustomListBox* list : {&frmPlaylist::LB2(), &frmPlaylist::LB3()}) {
      EXPECT_TRUE(list->handleDrop(*data, 1, 0, 10, 10));
      ASSERT_EQ(prompter.asked().size(), ++told);
      const auto asked = prompter.asked().back();
      EXPECT_EQ(asked.kind, "message");
      EXPECT_EQ(asked.text, "Unrecognized drop format");
      EXPECT_EQ(asked.caption, appName.toStdString());
    }
    EXPECT_EQ(frmPlaylist::LB1().NumberOfItems, 1);
    EXPECT_EQ(frmPlaylist::LB1().GetItemByColumnName(1, "FileName"), path("a.mp3"));
    EXPECT_EQ(frmPlaylist::CurrentPath, path("start"));
    EXPECT_EQ(frmPlaylist::LB3().NumberOfItems, 1);
  }
  EXPECT_EQ(prompter.unanswered(), 0);
}

TEST_F(FolderTreeTest, ADroppedPlaylistBecomesACaseOnlyOnceItIsComplete) {
  write("Music/a b.mp3");
  write("Lists/Party.wpl", "<smil><body><seq><media src=\"../Music/a b.mp3\"/><media src=\"gone.mp3\"/></seq></body></smil>");
  prompter.answer(pf::PromptAnswer::Yes);
  frmPlaylist::folderTreeFilesDrop({path("Lists/Party.wpl")}, 0, 0);
  EXPECT_EQ(lines(read("pl/Party.m3u")), (QStringList{path("Music/a b.mp3"), path("Lists/gone.mp3")}));
  EXPECT_EQ(frmPlaylist::CurrentPath, "\\\\Playlists\\" + path("pl/Party.m3u"));

  // Replacing asks; a failed write leaves the old case whole.
  write("pl/Party.m3u", "old\r\n");
  ::chmod(path("pl").toLocal8Bit().constData(), 0555);
  if (::geteuid() == 0) pf::tagWriteCounters().failNextRename = true;
  prompter.answer(pf::PromptAnswer::Yes);  // import
  prompter.answer(pf::PromptAnswer::Yes);  // overwrite
  prompter.answer(pf::PromptAnswer::Ok);   // the failure
  frmPlaylist::folderTreeFilesDrop({path("Lists/Party.wpl")}, 0, 0);
  ::chmod(path("pl").toLocal8Bit().constData(), 0755);
  pf::tagWriteCounters().failNextRename = false;
  EXPECT_EQ(prompter.asked()[2].caption, "Case already exists");
  EXPECT_EQ(read("pl/Party.m3u"), "old\r\n");
  EXPECT_EQ(prompter.asked().back().text, "The record case " + path("pl/Party.m3u").toStdString() + " could not be written.");
}

TEST_F(FolderTreeTest, KeysGoUpListAgainAndSearchTheKnownFolders) {
  QDir().mkpath(path("x/y"));
  frmPlaylist::CurrentPath = "recurse:" + path("x");
  frmPlaylist::folderTreeKeyPress(8);
  EXPECT_EQ(frmPlaylist::CurrentPath, path("x"));
  const int listings = static_cast<int>(engine.calls.filter("refresh").size());
  frmPlaylist::folderTreeKeyPress(116);
  EXPECT_EQ(frmPlaylist::CurrentPath, path("x"));
  EXPECT_GT(static_cast<int>(engine.calls.filter("refresh").size()), listings);

  // Key 192 while typing: the loaded folders and the stored ones whose last part starts so.
  const QString savedSettingsDir = settingsDir;
  settingsDir = path("settings");
  write("settings/tagcache/1.xml", "<folder>\n<path>" + path("Rock/Roll/").toUtf8() + "</path>\n</folder>\n");
  write("settings/tagcache/2.xml", "<folder>\n<path>" + path("Jazz").toUtf8() + "</path>\n</folder>\n");
  tagCache().getDirectory(path("Rocksteady"));
  tagCache().getDirectory(path("Pop"));
  CustomListBox& tree = frmPlaylist::LB3();
  tree.SearchMode = true;
  tree.searchString = QStringLiteral("RO");
  frmPlaylist::folderTreeKeyPress(192);
  QStringList items;
  for (const PopupMenuItem& item : lastShownPopupMenu().items) items << item.caption + u'|' + item.category + u'|' + item.extra;
  EXPECT_TRUE(items.contains("Rocksteady|PL_CUSTOM_DIR|" + path("Rocksteady"))) << items.join(", ").toStdString();
  EXPECT_TRUE(items.contains("Roll|PL_CUSTOM_DIR|" + path("Rock/Roll"))) << items.join(", ").toStdString();
  EXPECT_EQ(items.filter("Jazz").size() + items.filter("Pop").size(), 0);
  tree.SearchMode = false;
  tree.searchString.clear();
  settingsDir = savedSettingsDir;
}

}  // namespace
}  // namespace turnova
