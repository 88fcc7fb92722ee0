// The library browser offscreen over a stand-in of the engine's tag cache: the rows made from
// tags, the folder tree's items for a target, the file list's listing with its queue and its
// totals, and the search in both scopes with its hand-over and its stop.
#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QStorageInfo>
#include <QTimer>

#include "bindings/key_bindings.h"
#include "library/browsing.h"
#include "library/search_window.h"
#include "library/playlist_form.h"
#include "shell/app_globals.h"
#include "shell/folders.h"
#include "shell/genre_colors.h"
#include "shell/program_test_support.h"
#include "shell/settings.h"
#include "tags/tag_cache_test_support.h"

namespace turnova {
namespace {

using tagcachetest::FakeEngineState;

// Records named by file whose frames come from a table; the title is "title of" + path unless
// the table says otherwise.
class FramedRecords final : public EngineTagExports {
 public:
  FramedRecords(FakeEngineState& s, std::map<QString, std::map<std::string, std::string>>& frames) : s_(s), frames_(frames) {}
  void* tc_getTag(const QString& path) override { return &(s_.records[path] = path); }
  QString tct_getFileName(void* tag) override { return *static_cast<QString*>(tag); }
  std::string tct_getFrame(void* tag, const std::string& id) override {
    const QString& file = *static_cast<QString*>(tag);
    if (auto f = frames_.find(file); f != frames_.end())
      if (auto v = f->second.find(id); v != f->second.end()) return v->second;
    return id == "TIT2" ? "title of " + file.toStdString() : std::string();
  }
  void tct_setFrame(void*, const std::string&, const QString&) override {}
  std::string tct_getFrameTXXX(void*, const std::string&) override { return {}; }
  std::int64_t tct_getDaysSinceCreation(void*) override { return 100; }
  // The size the table gives, else the file's as the engine reads it when it fills a record.
  std::int64_t tct_getFileSize(void* tag) override {
    const QString& file = *static_cast<QString*>(tag);
    if (auto f = frames_.find(file); f != frames_.end())
      if (auto v = f->second.find("size"); v != f->second.end()) return std::stoll(v->second);
    const QFileInfo info(file);
    return info.isFile() ? info.size() : 0;
  }
  void tct_ensureComplete(void*) override {}
  void tct_writeTag(void*) override {}

 private:
  FakeEngineState& s_;
  std::map<QString, std::map<std::string, std::string>>& frames_;
};

class BrowsingTest : public tagcachetest::TagCacheTest {
 protected:
  void SetUp() override {
    TagCacheTest::SetUp();
    setEngineTagExports(std::make_unique<FramedRecords>(engine, frames));
    appTagCache = std::make_unique<CTagCache>();
    savedSettings = settings;
    savedPlaylists = playlistsDir;
    startupDone = true;
    frmPlaylist::columnTable.clear();
    frmPlaylist::CurrentPath.clear();
    frmPlaylist::PreviousPath.clear();
    frmPlaylist::setUpLists();
    frmPlaylist::LB3().setProperty("tag", QStringLiteral("folders"));
    frmPlaylist::LB2().SortHeader = -1;
    frmPlaylist::ShowCasesInBrowser = false;
    playlistsDir = path(QStringLiteral("pl"));
    QDir().mkpath(playlistsDir);
  }
  void TearDown() override {
    appTagCache.reset();
    settings = savedSettings;
    playlistsDir = savedPlaylists;
    startupDone = false;
    frmPlaylist::columnTable.clear();
    genreColors = {CSkinColor{}};
    frmPlaylist::LB1().ClearList();
    frmPlaylist::LB2().ClearList();
    frmPlaylist::LB3().ClearList();
    TagCacheTest::TearDown();
  }
  // A listing of the stand-in engine: its tracks (names below the folder) and sub-folders.
  void folder(const QString& p, const QStringList& tracks, const QStringList& subdirs = {}, const QStringList& files = {}) {
    tagcachetest::FakeFolder& f = engine.folders[p];
    for (const QString& t : tracks) f.tracks.push_back(p + u'/' + t);
    f.subdirs = subdirs;
    f.files = files;
  }
  static QStringList rows(CustomListBox& list, int columns = 4) {
    QStringList out;
    for (int i = 1; i <= list.NumberOfItems; ++i) {
      QStringList cells;
      for (int c = 0; c < columns; ++c) cells << list.GetItemByColumnNr(i, static_cast<short>(c));
      out << cells.join(u'|');
    }
    return out;
  }
  static QStringList column(CustomListBox& list, short c) {
    QStringList out;
    for (int i = 1; i <= list.NumberOfItems; ++i) out << list.GetItemByColumnNr(i, c);
    return out;
  }
  int calls(const QString& call) const { return static_cast<int>(engine.calls.count(call)); }

  std::map<QString, std::map<std::string, std::string>> frames;
  Settings savedSettings;
  QString savedPlaylists;
};

TEST_F(BrowsingTest, RowsFromTags) {
  const auto shown = [](const char* frameId, const char* caption, bool isShown = true) {
    return frmPlaylist::ListColumn{QString::fromLatin1(frameId), QString::fromLatin1(caption), 0, isShown, true, true};
  };
  frmPlaylist::columnTable = {shown("FileName", "FileName"), shown("FileNameOnly", "Name"), shown("PathOnly", "Path"),
                              shown("Icon", "Icon"),         shown("TBPM", "BPM"),          shown("TLEN", "Length"),
                              shown("kbps", "kbps"),         shown("POPM", "Rating"),       shown("COMM", "Comment"),
                              shown("Order", "Order"),       shown("Color", "Color"),       shown("TALB", "Album"),
                              shown("TCON", "Hidden", false)};
  write(QStringLiteral("a.mp3"), QByteArray(40000, 'x'));
  genreColors = {CSkinColor{}, CSkinColor{}};
  genreColors[1].name = QStringLiteral("House");
  genreColors[1].col = 0x123456;
  for (int i = 0; i < 10; ++i) frmPlaylist::LB2().AddItem({QString::number(i)});
  struct Case {
    const char* bpm;
    const char* tlen;
    int rating;
    bool link, played;
    int order;
    const char *bpmCell, *lengthCell, *kbps, *stars, *icon, *orderCell;
    double total;
  };
  const QString file = path(QStringLiteral("a.mp3"));
  const std::vector<Case> cases{
      {"128.5", "2000", 128, false, false, 3, "128.50", "2", "160", "***", "1", "3", 2.0},
      {"", "", 25, true, true, -1, "000.00", "0", "", "", "4", "11", 0.0},
      {"95.125", "215373", 255, false, true, 0, "095.12", "215.373", "1", "*****", "5", "0", 215.373},
  };
  for (const Case& c : cases) {
    auto tag = std::make_shared<CID3v2Tag>();
    tag->file = file;
    tag->ModifiedDate = QDateTime::currentDateTime().addDays(-100);
    if (*c.bpm) tag->setFrame("TBPM", c.bpm);
    if (*c.tlen) tag->setFrame("TLEN", c.tlen);
    tag->setRating(c.rating);
    tag->setFrame("COMM", std::string(250, 'c'));
    tag->setFrame("TALB", "Album A");
    tag->setFrame("TCON", "house");
    tag->setFrameTXXX("Color", "Orange");
    frmPlaylist::totalListSeconds = 0;
    const frmPlaylist::TrackRow row = frmPlaylist::fillTagInfo(tag, 2, c.link, c.played, c.order);
    ASSERT_EQ(row.texts.size(), 12) << "a hidden column takes no cell";
    EXPECT_EQ(row.texts.mid(0, 3), (QStringList{file, QStringLiteral("a.mp3"), dir.path() + u'/'}));
    EXPECT_EQ(row.texts.mid(3, 7), (QStringList{c.icon, c.bpmCell, c.lengthCell, c.kbps, c.stars, QString(200, u'c'), c.orderCell}))
        << c.bpm;
    EXPECT_DOUBLE_EQ(frmPlaylist::totalListSeconds, c.total);
    // No skin song colours: the genre colours the row, the Color cell still shows the tag's text.
    EXPECT_EQ(row.colour, 0x123456);
    EXPECT_EQ(row.texts[10], QStringLiteral("Orange"));
    EXPECT_EQ(row.texts[11], QStringLiteral("Album A"));
  }
  // A genre without a colour leaves the row uncoloured.
  auto plain = std::make_shared<CID3v2Tag>();
  plain->file = file;
  plain->setFrame("TCON", "Jazz");
  EXPECT_EQ(frmPlaylist::fillTagInfo(plain, 2, false, false, 0).colour, -1);
  // The bit rate of an engine record comes from the size the record holds, not from the disk:
  // a record of a file gone since it was filled keeps its bit rate, an own tag of it has none.
  const QString gone = path(QStringLiteral("gone.mp3"));
  frames[gone] = {{"TLEN", "2000"}, {"size", "40000"}};
  auto record = std::make_shared<CID3v2Tag>();
  record->initFromNewTagPtr(engineTagExports().tc_getTag(gone));
  EXPECT_EQ(frmPlaylist::fillTagInfo(record, 2, false, false, 0).texts[6], QStringLiteral("160"));
  auto own = std::make_shared<CID3v2Tag>();
  own->file = gone;
  own->setFrame("TLEN", "2000");
  EXPECT_EQ(frmPlaylist::fillTagInfo(own, 2, false, false, 0).texts[6], QString());
}

// In picture mode a file-list row without a picture of its own shows its folder's cover; out
// of picture mode rows get none.
TEST_F(BrowsingTest, PictureModeRowsShowTheirFoldersCover) {
  const QString album = path(QStringLiteral("album"));
  write(QStringLiteral("album/1.mp3"));
  QImage cover(60, 60, QImage::Format_RGB32);
  cover.fill(Qt::red);
  ASSERT_TRUE(cover.save(album + QStringLiteral("/folder.jpg")));
  folder(album, {QStringLiteral("1.mp3")}, {}, {QStringLiteral("folder.jpg")});
  const QString savedCache = pictureCacheDir;
  pictureCacheDir = path(QStringLiteral("piccache"));
  QDir().mkpath(pictureCacheDir);
  for (const bool pictures : {false, true}) {
    settings.fileBrowserPictureMode = pictures;
    frmPlaylist::ChangeDirectory(album, 1);
    ASSERT_EQ(frmPlaylist::LB2().NumberOfItems, 1);
    const auto& picture = frmPlaylist::LB2().row(1).picture;
    EXPECT_EQ(picture && picture->bottom > 0, pictures);
  }
  pictureCacheDir = savedCache;
}

TEST_F(BrowsingTest, FolderTreeAroundTheTarget) {
  const QString a = path(QStringLiteral("A")), b = a + QStringLiteral("/B"), root = dir.path();
  folder(root, {}, {QStringLiteral("A")});
  folder(a, {}, {QStringLiteral("e"), QStringLiteral("B")});
  folder(b, {QStringLiteral("t.wav")}, {QStringLiteral("D"), QStringLiteral("c")});
  folder(a + QStringLiteral("/e"), {});
  frmPlaylist::CurrentPath = b;
  frmPlaylist::ChangeDirList(b, 0);
  CustomListBox& tree = frmPlaylist::LB3();
  // Names in order without regard to case, B's sub-folders right below it.
  EXPECT_EQ(rows(tree), (QStringList{a + "|-1|" + a + "|1", b + "|0|B|2", b + "/c|1|c|1", b + "/D|1|D|1",
                                     a + "/e|0|e|1"}));
  EXPECT_EQ(tree.BoldItem, 2);
  EXPECT_EQ(tree.getSelectedItem(), 2);

  // A target without sub-folders: the root is its grandparent, its parent is opened.
  frmPlaylist::ChangeDirList(a + QStringLiteral("/e"), 0);
  EXPECT_EQ(rows(tree), (QStringList{root + "|-1|" + root + "|1", a + "|0|A|2", b + "|1|B|1", a + "/e|1|e|2"}));
  EXPECT_EQ(tree.BoldItem, 4);

  // Picture mode: a B of 5 tracks shows B alone among A's sub-folders, with 4 all of them.
  tree.GraphicalMode = true;
  for (int n = 2; n <= 5; ++n) engine.folders[b].tracks.push_back(b + QStringLiteral("/%1.wav").arg(n));
  appTagCache = std::make_unique<CTagCache>();
  frmPlaylist::ChangeDirList(b, 0);
  EXPECT_EQ(column(tree, 0), (QStringList{a, b, b + "/c", b + "/D"}));
  engine.folders[b].tracks.pop_back();
  appTagCache = std::make_unique<CTagCache>();
  frmPlaylist::ChangeDirList(b, 0);
  EXPECT_EQ(column(tree, 0), (QStringList{a, b, b + "/c", b + "/D", a + "/e"}));
  tree.GraphicalMode = false;
}

TEST_F(BrowsingTest, FolderTreeCasesAndFavourites) {
  CustomListBox& tree = frmPlaylist::LB3();
  tree.setProperty("tag", QStringLiteral("cases"));
  for (const char* name : {"current.m3u", "b.spl", "a.m3u", "notes.txt"}) write(QStringLiteral("pl/") + name);
  const QString key = QStringLiteral("\\\\Playlists\\") + playlistsDir;
  const QStringList open{QStringLiteral("\\\\playlists|-1|Cases|4"), key + "/current.m3u|0|current|5",
                         key + "/a.m3u|0|a|5", key + "/b.spl|0|b|8"};
  // "cases" reads as folders and always-open cases; the target's folders come from PreviousPath.
  frmPlaylist::ChangeDirList(QStringLiteral("\\\\playlists"), 0);
  EXPECT_EQ(tree.property("tag").toString(), QStringLiteral("folders|casesopen"));
  tree.setProperty("tag", QStringLiteral("cases"));
  tree.setProperty("tag", QStringLiteral("foldersandcases"));
  frmPlaylist::ShowCasesInBrowser = false;
  frmPlaylist::ChangeDirList(QStringLiteral("\\\\playlists"), 0);
  EXPECT_EQ(rows(tree).mid(rows(tree).size() - 4), open);
  EXPECT_EQ(tree.BoldItem, tree.NumberOfItems - 3);
  frmPlaylist::ChangeDirList(QStringLiteral("\\\\playlists"), 1);  // kept open
  EXPECT_EQ(rows(tree).mid(rows(tree).size() - 4), open);
  frmPlaylist::ChangeDirList(QStringLiteral("\\\\playlists"), 0);  // closed
  EXPECT_EQ(rows(tree).last(), QStringLiteral("\\\\playlists|-1|Cases|5"));
  // A selected record case.
  frmPlaylist::ChangeDirList(key + "/a.m3u", 0);
  EXPECT_EQ(rows(tree).mid(rows(tree).size() - 2).first(), key + "/a.m3u|0|a|4");

  // Favourites: "ro" is not on the way to "rock"; missing ones are skipped.
  const QString ro = path(QStringLiteral("music/ro")), rock = path(QStringLiteral("music/rock"));
  QDir().mkpath(ro);
  QDir().mkpath(rock);
  folder(rock, {}, {QStringLiteral("x")});
  settings.favouriteFolders = {ro, path(QStringLiteral("gone")), rock, QString(), QString()};
  tree.setProperty("tag", QStringLiteral("favouritefolders"));
  frmPlaylist::ChangeDirList(rock + QStringLiteral("/x"), 0);
  EXPECT_EQ(rows(tree), (QStringList{QStringLiteral("|-1|Favorites|1"), ro + "|0|ro|1", rock + "|0|rock|2",
                                     rock + "/x|1|x|2", QStringLiteral("\\\\addfavourite|0|Add favorite...|1")}));
  EXPECT_EQ(tree.BoldItem, 4);
  // Every favourite missing: the default music folder takes slot 0.
  settings.favouriteFolders = {path(QStringLiteral("gone")), QString(), QString(), QString(), QString()};
  frmPlaylist::ChangeDirList(rock, 0);
  EXPECT_EQ(settings.favouriteFolders[0], getDefaultMusicFolder());
  EXPECT_EQ(column(tree, 2).last(), QStringLiteral("Add favorite..."));
  EXPECT_EQ(column(tree, 0)[1], getDefaultMusicFolder());
}

TEST_F(BrowsingTest, FileListOfAFolderOfFoldersWithItsTotalTime) {
  const QString top = path(QStringLiteral("top"));
  folder(top, {}, {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}, {QStringLiteral("cover.jpg")});
  folder(top + "/one", {QStringLiteral("1.mp3"), QStringLiteral("2.mp3")}, {QStringLiteral("deeper")});
  folder(top + "/two", {QStringLiteral("3.mp3")}, {}, {QStringLiteral("front.JPG"), QStringLiteral("notes.txt")});
  folder(top + "/three", {});
  folder(top + "/one/deeper", {QStringLiteral("9.mp3")});
  frames[top + "/one/1.mp3"]["TLEN"] = "1000000";
  frames[top + "/one/2.mp3"]["TLEN"] = "1000000";
  frames[top + "/two/3.mp3"]["TLEN"] = "1907400";
  frmPlaylist::ChangeDirectory(top + u'/', 0);
  CustomListBox& files = frmPlaylist::LB2();
  EXPECT_EQ(column(files, 0), (QStringList{top + "/one/1.mp3", top + "/one/2.mp3", top + "/two/3.mp3"}));
  EXPECT_EQ(files.extraInfoText, QStringLiteral("Total List Time: 1 Hours, 5 Minutes, 07 Seconds"));
  EXPECT_EQ(frmPlaylist::folderPictures, (QStringList{QString(), QStringLiteral("front.JPG"), QStringLiteral("cover.jpg")}));
  // The separator at the end is dropped from the path and the recent folders.
  EXPECT_EQ(frmPlaylist::CurrentPath, top);
  EXPECT_EQ(settings.recentFolders[3], top);
  EXPECT_TRUE(frmPlaylist::CurDirAdding.isEmpty());

  // Five sub-folders are not looked into.
  for (const char* name : {"four", "five"}) engine.folders[top].subdirs << QString::fromLatin1(name);
  appTagCache = std::make_unique<CTagCache>();
  frmPlaylist::ChangeDirectory(top, 1);
  EXPECT_EQ(files.NumberOfItems, 0);
  EXPECT_EQ(files.Working_Txt, QStringLiteral("Directory is empty\r\n") + top);
}

TEST_F(BrowsingTest, ClicksDuringAListingWaitInOneSlot) {
  const QString slow = path(QStringLiteral("slow")), other = path(QStringLiteral("other")), last = path(QStringLiteral("last"));
  folder(slow, {QStringLiteral("s.mp3")});
  folder(other, {QStringLiteral("o.mp3")});
  folder(last, {QStringLiteral("l.mp3")});
  engine.folders[slow].progress = 0.5;
  // While the slow folder fills: a click on it again, then on two others.
  QTimer::singleShot(30, [&] {
    frmPlaylist::ChangeDirectory(slow, 0);
    frmPlaylist::ChangeDirectory(other, 0);
    frmPlaylist::ChangeDirectory(last, 0);
  });
  frmPlaylist::ChangeDirectory(slow, 0);
  EXPECT_EQ(frmPlaylist::CurrentPath, last);
  EXPECT_EQ(column(frmPlaylist::LB2(), 0), QStringList{last + "/l.mp3"});
  EXPECT_EQ(calls(QStringLiteral("tc_getFolder(%1)").arg(other)), 0);
  EXPECT_EQ(calls(QStringLiteral("tc_getFolder(%1)").arg(slow)), 1);
  EXPECT_TRUE(frmPlaylist::NextDir.isEmpty());
}

// The file list's keys: F5 lists the folder again from the engine, Backspace goes back to the
// folder before unless the list is taking typed letters as its own search.
TEST_F(BrowsingTest, FileListKeysRelistAndGoBack) {
  const QString a = path(QStringLiteral("A")), b = path(QStringLiteral("B"));
  folder(a, {QStringLiteral("1.mp3")});
  folder(b, {QStringLiteral("2.mp3")});
  frmPlaylist::ChangeDirectory(a, 0);
  frmPlaylist::ChangeDirectory(b, 0);
  engine.folders[b].tracks.push_back(b + "/3.mp3");
  frmPlaylist::listKeyPress(2, 116);
  EXPECT_EQ(column(frmPlaylist::LB2(), 0), (QStringList{b + "/2.mp3", b + "/3.mp3"}));
  EXPECT_EQ(frmPlaylist::CurrentPath, b);
  frmPlaylist::LB2().SearchMode = true;
  frmPlaylist::listKeyPress(2, 8);
  EXPECT_EQ(frmPlaylist::CurrentPath, b);
  frmPlaylist::LB2().SearchMode = false;
  frmPlaylist::listKeyPress(2, 8);
  EXPECT_EQ(frmPlaylist::CurrentPath, a);
  EXPECT_EQ(column(frmPlaylist::LB2(), 0), QStringList{a + "/1.mp3"});
}

// Files from the file manager: a folder dropped onto the playlist adds the tracks of it and its
// sub-folders, a playlist file replaces the playlist's rows, a track dropped onto the file list
// lists the folder holding it; a text file, a web address or a folder without tracks changes no
// list and no file.
TEST_F(BrowsingTest, FilesFromTheFileManager) {
  for (const char* name : {"drop/x.mp3", "drop/sub/y.mp3", "drop/notes.txt", "other/z.mp3"}) write(QString::fromLatin1(name));
  QDir().mkpath(path(QStringLiteral("empty/deeper")));
  folder(path(QStringLiteral("other")), {QStringLiteral("z.mp3")});
  frmPlaylist::CurrentPlaylist = path(QStringLiteral("pl/Set.m3u"));
  frmPlaylist::listFilesDrop(1, {path(QStringLiteral("drop"))});
  const QStringList added{path(QStringLiteral("drop/sub/y.mp3")), path(QStringLiteral("drop/x.mp3"))};
  EXPECT_EQ(column(frmPlaylist::LB1(), 0), added);
  const QString start = path(QStringLiteral("start"));
  frmPlaylist::CurrentPath = start;
  const QStringList listFiles = column(frmPlaylist::LB2(), 0);
  const auto snapshot = [this] {
    return QDir(path(QString())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name).join(u',') +
           QDir(playlistsDir).entryList(QDir::Files, QDir::Name).join(u',');
  };
  const QString filesBefore = snapshot();
  for (const QString& dropped : {path(QStringLiteral("drop/notes.txt")), QStringLiteral("http://example.com/a.mp3"),
                                 path(QStringLiteral("empty"))}) {
    frmPlaylist::listFilesDrop(1, {dropped});
    if (!QFileInfo(dropped).isDir()) frmPlaylist::listFilesDrop(2, {dropped});
    EXPECT_EQ(column(frmPlaylist::LB1(), 0), added) << dropped.toStdString();
    EXPECT_EQ(frmPlaylist::CurrentPath, start) << dropped.toStdString();
    EXPECT_EQ(column(frmPlaylist::LB2(), 0), listFiles) << dropped.toStdString();
    EXPECT_EQ(snapshot(), filesBefore) << dropped.toStdString();
  }
  frmPlaylist::listFilesDrop(2, {path(QStringLiteral("other/z.mp3"))});
  EXPECT_EQ(frmPlaylist::CurrentPath, path(QStringLiteral("other")));
  EXPECT_EQ(column(frmPlaylist::LB2(), 0), QStringList{path(QStringLiteral("other/z.mp3"))});
  write(QStringLiteral("Gig.m3u"), path(QStringLiteral("other/z.mp3")).toUtf8() + "\n");
  frmPlaylist::form()->show();  // a playlist opens into the playlist list while it shows
  frmPlaylist::LB1().show();
  frmPlaylist::listFilesDrop(1, {path(QStringLiteral("Gig.m3u"))});
  EXPECT_EQ(column(frmPlaylist::LB1(), 0), QStringList{path(QStringLiteral("other/z.mp3"))});
  EXPECT_EQ(frmPlaylist::CurrentPlaylist, path(QStringLiteral("Gig.m3u")));
  frmPlaylist::form()->hide();
}

TEST_F(BrowsingTest, PreviousPathAcrossCasesItunesAndSearches) {
  const QString a = path(QStringLiteral("A")), b = path(QStringLiteral("B"));
  folder(a, {});
  folder(b, {});
  write(QStringLiteral("pl/x.m3u"));
  const QString start = path(QStringLiteral("start"));
  frmPlaylist::CurrentPath = start;
  struct Step {
    QString path, previous;
  };
  const std::vector<Step> steps{{a, start},
                                {QStringLiteral("\\\\Playlists\\") + playlistsDir + "/x.m3u", a},
                                {QStringLiteral("itunes:\\Mix"), a},
                                {b, QStringLiteral("itunes:\\Mix")},
                                {QStringLiteral("search:night"), b},
                                {QStringLiteral("search:drive"), b}};
  for (const Step& s : steps) {
    frmPlaylist::ChangeDirectory(s.path, 0);
    EXPECT_EQ(frmPlaylist::CurrentPath, s.path);
    EXPECT_EQ(frmPlaylist::PreviousPath, s.previous) << s.path.toStdString();
  }
  // "Search:" with a capital is a path like any other.
  frmPlaylist::ChangeDirectory(QStringLiteral("Search:abc"), 0);
  EXPECT_EQ(calls(QStringLiteral("tc_getFolder(Search:abc)")), 1);
  EXPECT_EQ(calls(QStringLiteral("tc_getFolder(search:night)")), 1);
}

// A search typed while a folder is still being listed waits for the listing, which then ends
// without listing the tree, and runs after it.
TEST_F(BrowsingTest, ASearchTypedDuringAListingRunsAfterIt) {
  const QString slow = path(QStringLiteral("slow"));
  folder(slow, {QStringLiteral("b.mp3"), QStringLiteral("a.mp3")});
  engine.folders[slow].progress = 0.5;
  folder(QStringLiteral("search:kick"), {QStringLiteral("k.mp3")});
  settings.searchWhileTyping = true;
  PlaylistForm* window = frmPlaylist::form();
  window->show();
  window->LB2().show();
  frmPlaylist::LB3().ClearList();
  QTimer::singleShot(30, [] { frmPlaylist::searchTextKeyUp(QStringLiteral("kick"), 'K'); });
  frmPlaylist::ChangeDirectory(slow, 0);
  EXPECT_EQ(frmPlaylist::CurrentPath, QStringLiteral("search:kick"));
  EXPECT_EQ(column(frmPlaylist::LB2(), 0), QStringList{"search:kick/k.mp3"});
  EXPECT_EQ(frmPlaylist::LB3().NumberOfItems, 0);
  EXPECT_EQ(frmPlaylist::PreviousPath, slow);
  EXPECT_TRUE(frmPlaylist::NewSearchString.isEmpty());
  // Without the search the same listing lists the tree.
  engine.folders[slow].progress = 1.0;
  frmPlaylist::ChangeDirectory(slow, 1);
  EXPECT_GT(frmPlaylist::LB3().NumberOfItems, 0);
  window->hide();
}

TEST_F(BrowsingTest, SearchWhileTypingHandsOverAndStops) {
  const QString music = path(QStringLiteral("music"));
  folder(music, {QStringLiteral("m.mp3")});
  folder(QStringLiteral("search:nig"), {QStringLiteral("n1.mp3"), QStringLiteral("n2.mp3")});
  folder(QStringLiteral("search:night"), {QStringLiteral("n1.mp3")});
  folder(QStringLiteral("search:nigh"), {});
  frmPlaylist::ChangeDirectory(music, 0);
  CustomListBox& files = frmPlaylist::LB2();
  ASSERT_EQ(files.NumberOfItems, 1);
  // The hits go to the file list while it shows.
  PlaylistForm* window = frmPlaylist::form();
  ASSERT_NE(window, nullptr);
  window->show();
  window->LB2().show();
  // Two characters start nothing, the third searches.
  frmPlaylist::searchTextKeyUp(QStringLiteral("ni"), 'I');
  EXPECT_EQ(calls(QStringLiteral("tc_getFolder(search:ni)")), 0);
  frmPlaylist::searchTextKeyUp(QStringLiteral("nig"), 'G');
  EXPECT_EQ(column(files, 0), (QStringList{"search:nig/n1.mp3", "search:nig/n2.mp3"}));
  EXPECT_EQ(frmPlaylist::CurrentPath, QStringLiteral("search:nig"));
  // Typed on while the engine still fills: the running search takes the newer text.
  engine.folders[QStringLiteral("search:nigh")].progress = 0.5;
  QTimer::singleShot(60, [] { frmPlaylist::searchTextKeyUp(QStringLiteral("night"), 'T'); });
  frmPlaylist::searchTextKeyUp(QStringLiteral("nigh"), 'H');
  EXPECT_EQ(column(files, 0), QStringList{"search:night/n1.mp3"});
  EXPECT_EQ(frmPlaylist::CurrentPath, QStringLiteral("search:night"));
  EXPECT_FALSE(frmPlaylist::SearchingFiles);
  EXPECT_EQ(frmPlaylist::PreviousPath, music);
  // No hit.
  folder(QStringLiteral("search:nothing"), {});
  frmPlaylist::searchTextKeyUp(QStringLiteral("nothing"), 'G');
  EXPECT_EQ(files.NumberOfItems, 0);
  EXPECT_EQ(files.ListBoxName, QStringLiteral("No Files found matching nothing"));
  // Cleared: the folder from before the first search comes back.
  frmPlaylist::searchTextKeyUp(QString(), 8);
  EXPECT_EQ(frmPlaylist::CurrentPath, music);
  EXPECT_EQ(column(files, 0), QStringList{music + "/m.mp3"});
  window->hide();
}

// A text that finds many tracks lists them at once, while their rows are made only as the list
// reads them: those in view when drawn, the rest when read. Each equals the row the track
// makes when added whole, and a row made later adds nothing to the last listing's total.
TEST_F(BrowsingTest, ManyHitsAreRowsMadeAsTheListReadsThem) {
  constexpr int kHits = 400;
  QStringList names;
  for (int i = 0; i < kHits; ++i) names << QStringLiteral("beat%1.mp3").arg(i);
  folder(QStringLiteral("search:beat"), names);
  for (int i = 0; i < kHits; ++i)
    frames[QStringLiteral("search:beat/") + names[i]] = {{"TLEN", std::to_string(60000 + i * 1000)},
                                                        {"TPE1", "artist " + std::to_string(i % 7)},
                                                        {"TBPM", "12" + std::to_string(i % 10)}};
  PlaylistForm* window = frmPlaylist::form();
  ASSERT_NE(window, nullptr);
  window->show();
  window->LB2().show();
  settings.searchWhileTyping = true;
  frmPlaylist::totalListSeconds = 12.5;  // the folder listed before
  frmPlaylist::searchTextKeyUp(QStringLiteral("beat"), 'T');
  CustomListBox& hits = frmPlaylist::LB2();
  ASSERT_EQ(hits.NumberOfItems, kHits);
  EXPECT_GT(hits.unmadeCount(), kHits / 2);
  const int columns = hits.GetNumberOfColumns() + 1;
  const QStringList onDemand = rows(hits, columns);
  EXPECT_EQ(hits.unmadeCount(), 0);
  EXPECT_EQ(frmPlaylist::totalListSeconds, 12.5);
  // The same tracks added whole.
  CustomListBox& whole = frmPlaylist::LB1();
  whole.ClearList();
  ASSERT_EQ(whole.GetNumberOfColumns() + 1, columns);
  for (const QString& name : names) {
    auto tag = std::make_shared<CID3v2Tag>();
    tag->initFromNewTagPtr(engineTagExports().tc_getTag(QStringLiteral("search:beat/") + name));
    AddMp3ByTag(tag, 1, true, false, -1);
  }
  EXPECT_EQ(onDemand, rows(whole, columns));
  EXPECT_TRUE(onDemand[kHits - 1].contains(QStringLiteral("beat399.mp3"))) << onDemand[kHits - 1].toStdString();
  window->hide();
}

TEST_F(BrowsingTest, PlaylistScopeMatchesValuesAndPathsOnly) {
  const QString list = path(QStringLiteral("pl/set.m3u"));
  write(QStringLiteral("pl/set.m3u"));
  for (const char* name : {"Endless Love", "Night Drive"}) {
    auto tag = std::make_shared<CID3v2Tag>();
    tag->file = path(QStringLiteral("tracks/") + QString::fromLatin1(name).left(3) + QStringLiteral(".mp3"));
    tag->setFrame("TIT2", name);
    tag->setFrame("TPE1", "Band \"50%_off\"");
    tagCache().addTag(tag, QStringLiteral("\\\\Playlists\\") + list);
  }
  frmPlaylist::CurrentPlaylist = list;
  const struct {
    const char* text;
    int hits;
  } cases[] = {{"tit2", 0}, {"frame", 0}, {"data", 0}, {"drive", 1}, {"tracks/end", 1}, {"\"50%_", 2}, {"50%x", 0}};
  for (const auto& c : cases) {
    frmPlaylist::SearchDirectory(QString::fromLatin1(c.text), true, false);
    EXPECT_EQ(frmPlaylist::LB2().NumberOfItems, c.hits) << c.text;
  }
}

}  // namespace
}  // namespace turnova

namespace turnova {
namespace {

// "Get length when browsing" on a folder the program lists itself (the engine has no listing
// of it): each track's length is the engine's measure at the file's own rate, as soxi says.
// (FLAC and Ogg: a WAV file's own reader gives its length from the data size.)
TEST_F(BrowsingTest, LengthWhenBrowsingFollowsTheSwitch) {
  ASSERT_TRUE(testing::missingTool({"sox", "soxi"}).isEmpty()) << "sox missing";
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    const QString top = path(on ? QStringLiteral("measured") : QStringLiteral("plain"));
    QDir().mkpath(top);
    ASSERT_TRUE(testing::runTool("sox", {"-n", "-r", "22050", "-c", "1", top + "/a.flac", "synth", "2.6", "sine", "440"}));
    ASSERT_TRUE(testing::runTool("sox", {"-n", "-r", "48000", "-c", "2", top + "/b.ogg", "synth", "3.7", "sine", "440"}));
    engine.unlisted.insert(top);
    settings.getLengthWhenBrowsing = on;
    tagCache().getDirectory(top);  // the engine answers nothing: from now on the program scans
    frmPlaylist::ChangeDirectory(top, 0);
    ASSERT_EQ(frmPlaylist::LB2().NumberOfItems, 2);
    const auto listed = tagCache().getDirectory(top);
    ASSERT_EQ(listed->getNbTags(), 2);
    for (int i = 1; i <= 2; ++i) {
      const QString file = listed->getTag(i)->file;
      QProcess soxi;
      soxi.start("soxi", {"-D", file});
      ASSERT_TRUE(soxi.waitForFinished(30000));
      const int seconds = static_cast<int>(QString::fromUtf8(soxi.readAllStandardOutput()).trimmed().toDouble());
      const std::string tlen = listed->getTag(i)->getFrameText("TLEN");
      if (on) EXPECT_EQ(QString::fromStdString(tlen).toInt() / 1000, seconds) << file.toStdString();
      else EXPECT_EQ(tlen, "") << file.toStdString();
    }
  }
}

}  // namespace
}  // namespace turnova

namespace turnova {
namespace {

// Playlist files: entries in order whatever the line ends, legacy Windows lines, a missing file
// as a row, the file read once while unchanged, the guard first, and kinds not read.
TEST_F(BrowsingTest, OpeningPlaylistFiles) {
  for (const char* name : {"Lists/Sub/y.mp3", "z.mp3", "abs.mp3", "Lists/Caf\xc3\xa9.mp3"}) {
    QDir().mkpath(QFileInfo(path(QString::fromUtf8(name))).path());
    QFile(path(QString::fromUtf8(name))).open(QIODevice::WriteOnly);
  }
  const QString mount = QStorageInfo(path("Lists")).rootPath();
  const QStringList expected{path("Lists/Sub/y.mp3"), path("z.mp3"), path("abs.mp3"),
                             QDir::cleanPath(mount + "/Music/x.mp3"), "E:\\w.mp3", path("Lists/Caf\xc3\xa9.mp3")};
  const QByteArray lines[] = {"#EXTM3U", "", "Sub\\y.mp3", "../z.mp3", path("abs.mp3").toUtf8(), "\\Music\\x.mp3", "E:\\w.mp3",
                              "Caf\xe9.mp3"};
  for (const char* end : {"\n", "\r", "\r\n"}) {
    SCOPED_TRACE(QByteArray(end).toHex().toStdString());
    QByteArray text;
    for (const QByteArray& line : lines) text += line + end;
    const QString list = path(QStringLiteral("Lists/A%1.m3u").arg(QByteArray(end).toHex()));
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    frmPlaylist::playlistsOpen(list, 2, 0);
    EXPECT_EQ(column(frmPlaylist::LB2(), 0), expected);
    EXPECT_EQ(frmPlaylist::CurrentPath, "\\\\Playlists\\" + list);
  }

  // Read once while unchanged; again after a change of its time, or with refresh.
  const QString list = path("Lists/A0a.m3u");
  const int reads = frmPlaylist::playlistFileReads;
  frmPlaylist::playlistsOpen(list, 2, 0);
  EXPECT_EQ(frmPlaylist::playlistFileReads, reads);
  EXPECT_EQ(column(frmPlaylist::LB2(), 0), expected);
  frmPlaylist::playlistsOpen(list, 2, 1);
  EXPECT_EQ(frmPlaylist::playlistFileReads, reads + 1);
  QFile touched(list);
  ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
  touched.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
  touched.close();
  frmPlaylist::playlistsOpen(list, 2, 0);
  EXPECT_EQ(frmPlaylist::playlistFileReads, reads + 2);
  EXPECT_EQ(frmPlaylist::LB2().NumberOfItems, expected.size());

  // A second load while one runs changes nothing.
  const QString shown = frmPlaylist::CurrentPath;
  frmPlaylist::LoadingPlaylist = true;
  frmPlaylist::playlistsOpen(path("Lists/A0d.m3u"), 2, 0);
  frmPlaylist::LoadingPlaylist = false;
  EXPECT_EQ(frmPlaylist::CurrentPath, shown);
  EXPECT_EQ(frmPlaylist::LB2().NumberOfItems, expected.size());

  // The loaded songs are never read from their file; other kinds give an empty list.
  QFile loaded(path("Lists/LoadedSongs.m3u"));
  ASSERT_TRUE(loaded.open(QIODevice::WriteOnly));
  loaded.write("z.mp3\n");
  loaded.close();
  for (const char* name : {"Lists/LoadedSongs.m3u", "Lists/B.m3u8", "Lists/C.dirlnk"}) {
    QFile(path(name)).open(QIODevice::Append);
    const int before = frmPlaylist::playlistFileReads;
    frmPlaylist::playlistsOpen(path(name), 2, 0);
    EXPECT_EQ(frmPlaylist::playlistFileReads, before) << name;
    EXPECT_EQ(frmPlaylist::LB2().NumberOfItems, 0) << name;
    EXPECT_EQ(frmPlaylist::LB2().extraInfoText, "Total List Time: 00 Seconds") << name;
  }

  // WPL: the entity stays unless the file so named exists.
  QFile wpl(path("Lists/P.wpl"));
  ASSERT_TRUE(wpl.open(QIODevice::WriteOnly));
  wpl.write("<?wpl version=\"1.0\"?><smil><body><seq><media src=\"..\\Music\\Tom &amp; Jerry.mp3\"/>"
            "<media src=\"Sub\\y.mp3\"/></seq></body></smil>");
  wpl.close();
  frmPlaylist::playlistsOpen(path("Lists/P.wpl"), 2, 0);
  EXPECT_EQ(column(frmPlaylist::LB2(), 0), (QStringList{path("Music/Tom &amp; Jerry.mp3"), path("Lists/Sub/y.mp3")}));
}

}  // namespace
}  // namespace turnova

namespace turnova {
namespace {

// A folder holding many of a list's entries, a good part of it, is filled by the engine in one
// pass before the entries are read; a few tracks of a big folder are read one at a time.
TEST_F(BrowsingTest, AListsFolderFillsWhereItHoldsManyOfItsEntries) {
  const struct {
    const char* folder;
    int files, listed;
    bool filled;
  } cases[] = {{"many", 20, 20, true}, {"quarter", 64, 16, true}, {"big", 100, 16, false}, {"few", 15, 15, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const QString folder = path(QString::fromLatin1(c.folder));
    QDir().mkpath(folder);
    QByteArray text;
    QStringList expected;
    for (int i = 0; i < c.files; ++i) {
      const QString file = folder + QStringLiteral("/t%1.mp3").arg(i, 3, 10, QLatin1Char('0'));
      QFile(file).open(QIODevice::WriteOnly);
      if (i < c.listed) {
        text += file.toUtf8() + "\r\n";
        expected << file;
      }
    }
    const QString list = path(QStringLiteral("%1.m3u").arg(QLatin1String(c.folder)));
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    engine.calls.clear();
    frmPlaylist::playlistsOpen(list, 2, 0);
    EXPECT_EQ(column(frmPlaylist::LB2(), 0), expected);
    EXPECT_EQ(calls(QStringLiteral("tc_getFolder(%1,queued)").arg(folder)), c.filled ? 1 : 0) << engine.calls.join(u'\n').toStdString();
  }
}

TEST_F(BrowsingTest, FavouriteFoldersReadBackFromTheirText) {
  settings.favouriteFolders = {path("Music"), QString(), QStringLiteral("/odd</PATH><NB>3</NB>&amp;"), QString(), QString()};
  const auto kept = settings.favouriteFolders;
  const QString text = frmPlaylist::getFavouriteDirectoriesXML();
  EXPECT_TRUE(text.startsWith("<FAVOURITEFOLDER><NB>0</NB><PATH>" + path("Music") + "</PATH></FAVOURITEFOLDER>"));
  settings.favouriteFolders = {};
  frmPlaylist::setFavoriteDirectoriesFromXML(text);
  EXPECT_EQ(settings.favouriteFolders, kept);
  // A slot beyond the cap is passed over; slots the text does not name keep what they held.
  frmPlaylist::setFavoriteDirectoriesFromXML(
      "<favouritefolder><nb>99</nb><path>/x</path></favouritefolder><FavouriteFolder><NB>1</NB><PATH>/y</PATH></FavouriteFolder>");
  EXPECT_EQ(settings.favouriteFolders[1], "/y");
  EXPECT_EQ(settings.favouriteFolders[0], path("Music"));
}

}  // namespace
}  // namespace turnova

namespace turnova {
namespace {

void click(QWidget& w) {
  const QPointF at(4, 4);
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, at, at, Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton), Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
  }
}
void key(QWidget& w, QEvent::Type type, int qtKey, const QString& text = {}) {
  QKeyEvent e(type, qtKey, Qt::NoModifier, text);
  QApplication::sendEvent(&w, &e);
}

// A key pressed and let go in the field; the press carries no text, so the field's text stays
// as the case set it.
void tap(QWidget& w, int qtKey, const QString& text = {}) {
  key(w, QEvent::KeyPress, qtKey);
  key(w, QEvent::KeyRelease, qtKey, text);
}

// The search window: a fixed tool window in the middle of the screen, its option pairs and its
// check box kept in the settings; Escape unloads it and its choices start again from the
// defaults.
TEST_F(BrowsingTest, SearchWindowItsControlsAndItsUnload) {
  settings.searchWhileTyping = true;
  settings.searchAllFields = false;
  frmSearch::showWindow(QStringLiteral("abc"));
  SearchForm* f = frmSearch::loaded();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->isVisible());
  EXPECT_EQ(f->windowTitle(), QStringLiteral("Search"));
  EXPECT_TRUE(f->windowFlags().testFlag(Qt::Tool));
  EXPECT_FALSE(f->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(f->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(f->minimumSize(), f->maximumSize());
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE((f->frameGeometry().center() - screen.center()).manhattanLength(), 40);
  EXPECT_EQ(f->txtSearchString.selectedText(), QStringLiteral("abc"));
  EXPECT_EQ(f->cmdSearch.Caption(), QStringLiteral("Search"));
  EXPECT_EQ((QStringList{f->Label2.text(), f->Label3.text()}), (QStringList{"in :", "results:"}));
  EXPECT_EQ((QStringList{f->optSongLibrary.Caption(), f->optCurrentPlaylist.Caption(), f->optFileBrowser.Caption(),
                         f->optPlaylist.Caption(), f->chkSearchWhileTyping.Caption(), f->chkSearchAllFields.Caption()}),
            (QStringList{"Song Library", "Current Playlist", "File Browser", "Playlist", "Search While Typing",
                         "Search All  Fields"}));
  EXPECT_TRUE(f->chkSearchAllFields.isHidden());
  EXPECT_TRUE(f->chkSearchWhileTyping.selected());

  // Each pair keeps one choice.
  EXPECT_TRUE(f->optSongLibrary.selected());
  EXPECT_TRUE(f->optFileBrowser.selected());
  click(f->optCurrentPlaylist);
  click(f->optPlaylist);
  EXPECT_TRUE(f->optCurrentPlaylist.selected());
  EXPECT_FALSE(f->optSongLibrary.selected());
  EXPECT_TRUE(f->optPlaylist.selected());
  EXPECT_FALSE(f->optFileBrowser.selected());
  click(f->optSongLibrary);
  EXPECT_FALSE(f->optCurrentPlaylist.selected());
  // The check box is the setting.
  click(f->chkSearchWhileTyping);
  EXPECT_FALSE(settings.searchWhileTyping);

  // Escape unloads; the next load starts from the defaults and the settings.
  key(f->txtSearchString, QEvent::KeyPress, Qt::Key_Escape);
  EXPECT_EQ(frmSearch::loaded(), nullptr);
  EXPECT_FALSE(f->isVisible());
  settings.searchWhileTyping = true;
  frmSearch::showWindow(QString());
  ASSERT_EQ(frmSearch::loaded(), f);
  EXPECT_TRUE(f->optSongLibrary.selected());
  EXPECT_TRUE(f->optFileBrowser.selected());
  EXPECT_FALSE(f->optPlaylist.selected());
  EXPECT_TRUE(f->chkSearchWhileTyping.selected());
  EXPECT_TRUE(f->txtSearchString.text().isEmpty());
  frmSearch::unload();
}

// Searching from the window: Search with the defaults lists the library's hits in the file list
// and unloads the window; the current playlist searched into the playlist list shows
// searchResults.m3u; typing in the window searches from the third character; a text cleared
// while a search still waits on the engine stops it and the folder from before comes back.
TEST_F(BrowsingTest, SearchWindowSearchesWithItsChoices) {
  const QString music = path(QStringLiteral("music"));
  folder(music, {QStringLiteral("m.mp3")});
  folder(QStringLiteral("search:nig"), {QStringLiteral("n1.mp3"), QStringLiteral("n2.mp3")});
  frmPlaylist::ChangeDirectory(music, 0);
  PlaylistForm* window = frmPlaylist::form();
  ASSERT_NE(window, nullptr);
  window->show();
  window->LB1().show();
  window->LB2().show();
  CustomListBox& files = frmPlaylist::LB2();

  frmSearch::showWindow(QStringLiteral("nig"));
  SearchForm* f = frmSearch::loaded();
  ASSERT_NE(f, nullptr);
  click(f->cmdSearch);
  EXPECT_EQ(column(files, 0), (QStringList{"search:nig/n1.mp3", "search:nig/n2.mp3"}));
  EXPECT_EQ(frmPlaylist::CurrentPath, QStringLiteral("search:nig"));
  EXPECT_EQ(frmSearch::loaded(), nullptr);
  EXPECT_FALSE(f->isVisible());

  // The current playlist into the playlist list.
  const QString list = path(QStringLiteral("pl/set.m3u"));
  write(QStringLiteral("pl/set.m3u"));
  for (const char* name : {"Endless Love", "Night Drive"}) {
    auto tag = std::make_shared<CID3v2Tag>();
    tag->file = path(QStringLiteral("tracks/") + QString::fromLatin1(name).left(3) + QStringLiteral(".mp3"));
    tag->setFrame("TIT2", name);
    tagCache().addTag(tag, QStringLiteral("\\\\Playlists\\") + list);
  }
  frmPlaylist::CurrentPlaylist = list;
  frmSearch::showWindow(QStringLiteral("drive"));
  click(f->optCurrentPlaylist);
  click(f->optPlaylist);
  // A Return pressed in another window lets go here: no search.
  key(f->txtSearchString, QEvent::KeyRelease, Qt::Key_Return, QStringLiteral("\r"));
  EXPECT_EQ(frmPlaylist::CurrentPlaylist, list);
  tap(f->txtSearchString, Qt::Key_Return, QStringLiteral("\r"));
  EXPECT_EQ(frmPlaylist::CurrentPlaylist, playlistsDir + QStringLiteral("/searchResults.m3u"));
  EXPECT_EQ(column(frmPlaylist::LB1(), 0), QStringList{path(QStringLiteral("tracks/Nig.mp3"))});
  EXPECT_EQ(frmPlaylist::PlayListToSearch, list);
  EXPECT_EQ(frmSearch::loaded(), nullptr);

  // Typing: two characters start nothing, the third searches.
  settings.searchWhileTyping = true;
  frmPlaylist::ChangeDirectory(music, 0);
  frmSearch::showWindow(QString());
  for (const char* typed : {"n", "ni"}) {
    f->txtSearchString.setText(QString::fromLatin1(typed));
    tap(f->txtSearchString, Qt::Key_I, QStringLiteral("i"));
  }
  EXPECT_EQ(calls(QStringLiteral("tc_getFolder(search:ni)")), 0);
  EXPECT_EQ(frmPlaylist::CurrentPath, music);
  // The engine has not finished when the text is cleared: the search stops, the folder is back.
  engine.folders[QStringLiteral("search:nig")].progress = 0.5;
  QTimer::singleShot(80, [f] {
    f->txtSearchString.clear();
    tap(f->txtSearchString, Qt::Key_Backspace);
  });
  f->txtSearchString.setText(QStringLiteral("nig"));
  tap(f->txtSearchString, Qt::Key_G, QStringLiteral("g"));
  EXPECT_FALSE(frmPlaylist::SearchingFiles);
  EXPECT_EQ(frmPlaylist::CurrentPath, music);
  EXPECT_EQ(column(files, 0), QStringList{music + "/m.mp3"});
  frmSearch::unload();
  window->hide();
}

// The skin's search field: F1 to F12 reach the key bindings on press and on release, F5 too
// (the lists keep F5 for themselves), and Escape gives the focus to the file list while it
// shows, else to the playlist list; the field keeps no letter of either.
TEST_F(BrowsingTest, TheSearchFieldPassesFunctionKeysOnAndEscapeLeavesIt) {
  PlaylistForm* window = frmPlaylist::form();
  QLineEdit field(window);
  frmPlaylist::wireSearchField(field, 0);
  window->show();
  field.show();
  window->activateWindow();
  QApplication::processEvents();
  for (int n = 0; n < 12; ++n) {
    key(field, QEvent::KeyPress, Qt::Key_F1 + n);
    EXPECT_TRUE(keyHeld[static_cast<std::size_t>(112 + n)]) << "F" << n + 1;
    key(field, QEvent::KeyRelease, Qt::Key_F1 + n);
    EXPECT_FALSE(keyHeld[static_cast<std::size_t>(112 + n)]) << "F" << n + 1;
  }
  for (const bool fileList : {true, false}) {
    CustomListBox& expected = fileList ? frmPlaylist::LB2() : frmPlaylist::LB1();
    frmPlaylist::LB1().show();
    frmPlaylist::LB2().setVisible(fileList);
    field.setFocus();
    // The Escape that closed a dialog lets go here: the field keeps the keyboard.
    key(field, QEvent::KeyRelease, Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), &field) << fileList;
    tap(field, Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), &expected) << fileList;
  }
  EXPECT_TRUE(field.text().isEmpty());
  frmPlaylist::LB2().show();
  window->hide();
}

}  // namespace
}  // namespace turnova
