// Folder objects over a real tag-cache database: kinds by path, rows, entries, pictures.
#include "library/folders/tag_cache_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "library/cache/tag_cache.h"
#include "library/tags/id3_tag.h"
#include "utils/imaging/picture.h"
#include "utils/test_support.h"

namespace deckcore {
namespace {

// Fixture giving each test its own scratch directory with a new tag-cache database in it. Folder
// objects are built directly instead of through the cache's registry, so two objects for the same
// path can exist side by side, while the rows they make stay in the shared database, where tests
// read them back with SQL.
class FolderObjects : public testing::Test {
 protected:
  void SetUp() override {
    // Whatever the TagCache constructor prints is captured and dropped, so it doesn't mix with the
    // test output.
    testing::internal::CaptureStdout();
    cache = std::make_unique<TagCache>(dir / "tagcache2.db");
    testing::internal::GetCapturedStdout();
  }
  // With the defaults (background, lookup 1) a disk folder is only marked for a database lookup
  // and lists no names, so paths such as "/m/A/" need not exist on disk.
  std::unique_ptr<TagCacheDirectory> make(const std::string& path, bool background = true, int lookup = 1) {
    return std::make_unique<TagCacheDirectory>(path, cache->mainDatabase(), cache.get(), background, false, lookup);
  }
  // Joins the first column of each row, with ";" after every value: two rows A and B give "A;B;",
  // and no rows give the empty string, which is how a missing row is checked.
  std::string rows(const std::string& sql, const SqlArgs& args = {}) {
    std::string out;
    for (const auto& row : cache->mainDatabase()->allRows(sql, args)) out += row[0] + ";";
    return out;
  }
  // A tag that carries nothing but its path, enough for the list operations; no file is read.
  static std::shared_ptr<CID3v2Tag> track(const std::string& path) {
    auto tag = std::make_shared<CID3v2Tag>();
    tag->path = path;
    return tag;
  }

  // Members are destroyed in reverse order, so the directory object must stay declared before the
  // cache, whose database lies in it.
  test::ScratchDir dir;
  std::unique_ptr<TagCache> cache;
};

TEST_F(FolderObjects, KindAndRowFollowThePath) {
  struct Case {
    const char* path;
    VirtualFolderType kind;
    bool ownsTags;
    const char* storedPath;
    bool hasRow;
  } cases[] = {
      {"/m/A", kDiskFolder, true, "/m/A/", true},
      {"/m/A/", kDiskFolder, true, "/m/A/", true},
      {"/m/a/", kDiskFolder, true, "/m/a/", true},
      {"/l/x.M3U", kPlaylistFolder, false, "/l/x.M3U", true},
      {"/l/x.m3u8", kPlaylistFolder, false, "/l/x.m3u8", true},
      {"/l/x.WPL", kPlaylistFolder, false, "/l/x.WPL", true},
      {"/l/party.spl", kPlaylistFolder, true, "/l/party.spl", true},
      {"/l/party.spl/Rock/", kPlaylistFolder, true, "/l/party.spl/Rock/", true},
      {"search:abc", kSearchFolder, true, "search:abc", false},
      {"recurse:/songs/", kSearchFolder, false, "recurse:/songs/", false},
      {"itunes:Library", kItunesFolder, false, "itunes:Library/", true},
      {"vidnest:House/", kVidNestFolder, true, "vidnest:House/", true},
      {"medianet:Daft Punk", kMediaNetFolder, true, "medianet:Daft Punk", true},
  };
  // The cases run in order on one database, so rows made by earlier cases are still there for
  // later ones and for the counts after the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto folder = make(c.path);
    EXPECT_EQ(folder->getType(), c.kind);
    EXPECT_EQ(folder->ownsTags, c.ownsTags);
    EXPECT_EQ(folder->path, c.storedPath);
    // Comparing with exactly one "id;" checks two things: the object holds the id of its own row,
    // and a second object for the same stored path added no further row.
    EXPECT_EQ(rows("SELECT ID FROM folders WHERE path=?", {std::string(c.storedPath)}),
              c.hasRow ? folder->folderId + ";" : "");
    if (!c.hasRow) {
      EXPECT_EQ(folder->folderId, "-1");
    }
  }
  // /m/A and /m/A/ share one row; /m/a/ is a folder of its own.
  EXPECT_EQ(rows("SELECT count(*) FROM folders WHERE path LIKE '/m/%'"), "2;");
  // ORDER BY ID gives the order in which the rows were made. A name is the last part of the path
  // without its closing "/".
  EXPECT_EQ(rows("SELECT name FROM folders WHERE path IN ('/m/A/', '/l/party.spl', '/l/party.spl/Rock/') "
                 "ORDER BY ID"),
            "A;party.spl;Rock;");
}

TEST_F(FolderObjects, ParentRowIsFoundByExactPath) {
  auto parent = make("/m/");
  auto child = make("/m/Sub/");
  EXPECT_EQ(rows("SELECT parent FROM folders WHERE path='/m/Sub/'"), parent->folderId + ";");
  // "/M/" has no row and "/m/" differs in case, so the new row gets parent -1 instead of the
  // existing folder's id.
  auto other = make("/M/Sub/");
  EXPECT_EQ(rows("SELECT parent FROM folders WHERE path='/M/Sub/'"), "-1;");
}

TEST_F(FolderObjects, WhatFillsAtConstruction) {
  auto root = make("vidnest:");
  // A fillTime above 0 is the sign that a fill ran inside the constructor. The bare catalogue root
  // fills even in the background, a genre below it does not.
  EXPECT_GT(root->fillTime.load(), 0);
  auto genre = make("vidnest:House/");
  EXPECT_EQ(genre->fillTime.load(), 0);
  auto foreground = make(dir.path(), false);
  EXPECT_GT(foreground->fillTime.load(), 0);
  // An empty path neither fills, even in the foreground, nor gets a row. Other tests use such an
  // object as a plain track list.
  auto empty = make("", false);
  EXPECT_EQ(empty->getType(), kDiskFolder);
  EXPECT_EQ(empty->folderId, "");
  EXPECT_EQ(empty->fillTime.load(), 0);
  EXPECT_EQ(rows("SELECT count(*) FROM folders WHERE path IN ('', '/')"), "0;");
}

TEST_F(FolderObjects, BackgroundDiskFolderListsItsNamesAtOnce) {
  const std::string music = dir / "music";
  // The empty name comes first because it creates the music folder itself, and create_directory
  // makes no missing parents.
  for (const char* name : {"", "/b", "/A", "/c"}) std::filesystem::create_directory(music + name);
  std::ofstream(music + "/song.mp3") << "x";
  auto withListing = make(music, true, 0);
  EXPECT_EQ(withListing->subFolders, (std::vector<std::string>{"A", "b", "c"}));
  EXPECT_EQ(withListing->files, std::vector<std::string>{"song.mp3"});
  EXPECT_TRUE(withListing->diskListingFresh);
  // Reading the names is not a fill: the listing is fresh but no fill time has been recorded.
  EXPECT_EQ(withListing->fillTime.load(), 0);
  auto lookedUp = make(music, true, 1);
  EXPECT_TRUE(lookedUp->lookUpInDatabaseFirst);
  EXPECT_TRUE(lookedUp->subFolders.empty());
}

TEST_F(FolderObjects, AudioCdImageRootListsItsTracks) {
  // Two audio tracks of one second each in a raw image with its cue sheet.
  std::ofstream(dir / "disc.bin", std::ios::binary) << std::string(2352 * 150, '\0');
  // Cue times are minute:second:frame with 75 frames a second, so 00:01:00 is sector 75, or byte
  // 75 * 2352 = 176400, halfway through the 352800-byte image.
  std::ofstream(dir / "disc.cue") << "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                     "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n";
  auto cd = make(dir / "disc.cue", true, 0);
  EXPECT_EQ(cd->getType(), kAudioCdFolder);
  EXPECT_EQ(cd->files, (std::vector<std::string>{"Track01.cda", "Track02.cda"}));
  // The raw image alone, without its cue sheet, stays a disk folder.
  auto notACd = make(dir / "disc.bin", true, 0);
  EXPECT_EQ(notACd->getType(), kDiskFolder);

  struct Listing {
    std::vector<std::string> files;
    bool audioCd;
  } listings[] = {{{}, true}, {{"Track01.cda", "TRACK02.CDA"}, true}, {{"Track01.cda", "readme.txt"}, false}};
  for (const Listing& l : listings) EXPECT_EQ(isAudioCdListing(l.files), l.audioCd);
}

TEST_F(FolderObjects, EntriesMoveAndGoWithTheirTracks) {
  auto folder = make("");
  for (int i = 0; i < 3; ++i) folder->addTag(track("/m/" + std::to_string(i) + ".mp3"));
  folder->changed = false;
  // Index 5 is out of range and no path is given, so no track goes, yet the folder is still marked
  // as changed.
  folder->removeEntry("", 5);
  EXPECT_EQ(folder->getNbTags(), 3);
  EXPECT_TRUE(folder->changed);

  // By path: the first match, unless a later match sits at the given index.
  folder->addTag(track("/m/1.mp3"));
  folder->removeEntry("/m/1.mp3", 3);
  ASSERT_EQ(folder->getNbTags(), 3);
  // The tracks were 0, 1, 2, 1 with orders 1 to 4. Index 3 matched the path and went, so the
  // earlier copy at index 1 keeps its order 2.
  EXPECT_EQ(folder->getTagOrder(1), 2);
  std::shared_ptr<CID3v2Tag> held = folder->getTag(0);
  // Index 2 holds "/m/2.mp3", which is not the path asked for, so the first match, at index 0, is
  // removed.
  folder->removeEntry("/m/0.mp3", 2);
  EXPECT_EQ(folder->getNbTags(), 2);
  EXPECT_EQ(held->path, "/m/0.mp3");  // still alive with its holder

  auto five = make("");
  for (int i = 0; i < 5; ++i) five->addTag(track("/m/" + std::to_string(i) + ".mp3"));
  five->setSinger(0, "Ann");
  // A target past the end is taken as the last place, here 4. Order and singer travel with the
  // track.
  five->moveEntry(0, 99);
  EXPECT_EQ(five->getTag(4)->path, "/m/0.mp3");
  EXPECT_EQ(five->getTagOrder(4), 1);
  EXPECT_EQ(five->getSinger(4), "Ann");
  EXPECT_EQ(five->getTag(0)->path, "/m/1.mp3");
  EXPECT_EQ(five->getSinger(0), "");
  EXPECT_FALSE(five->getEntry(5).has_value());
  EXPECT_FALSE(five->getEntry(-1).has_value());
}

TEST_F(FolderObjects, OpenStateIsStoredInTheRow) {
  auto folder = make("/m/");
  folder->setOpen(true);
  EXPECT_TRUE(folder->isOpen());
  // Read by a separate sqlite3 process, so the flag has to be in the database file and not just in
  // the object.
  EXPECT_EQ(test::runCommand("sqlite3 '" + (dir / "tagcache2.db") + "' \"SELECT isopen FROM folders WHERE path='/m/'\""),
            "1\n");
}

TEST_F(FolderObjects, PictureFitsTheDisplayAndIsKept) {
  Picture front;
  ASSERT_TRUE(front.allocate(500, 400));
  ASSERT_TRUE(front.saveJpeg(dir / "Front.jpg", 85));
  Picture other;
  // Sorts before Front.jpg and is square, so the height of 80 checked below shows that Front.jpg
  // was chosen.
  ASSERT_TRUE(other.allocate(50, 50));
  ASSERT_TRUE(other.saveJpeg(dir / "a.jpg", 85));
  auto folder = make(dir.path(), true, 0);
  Picture* picture = folder->getPicture(100, 100);
  ASSERT_NE(picture, nullptr);
  // Fitting 500x400 into 100x100 takes the smaller of the factors 0.2 and 0.25, which gives
  // 100x80.
  EXPECT_EQ(picture->width, 100);
  EXPECT_EQ(picture->height, 80);
  EXPECT_EQ(folder->getPicture(100, 100), picture);
  EXPECT_EQ(folder->pictures.size(), 1u);

  auto bare = make("/nowhere/", true, 0);
  EXPECT_EQ(bare->getPicture(100, 100), nullptr);
}

TEST(FolderCount, LiveObjectsAreCounted) {
  // Compared with the count before instead of 0, so objects alive elsewhere don't matter; the
  // inner block ends the folder's life before the last check.
  const int before = liveFolderCount.load();
  {
    SQLDatabase db(":memory:");
    TagCacheDirectory folder("", &db, nullptr, true, false, 0);
    EXPECT_EQ(liveFolderCount.load(), before + 1);
  }
  EXPECT_EQ(liveFolderCount.load(), before);
}

}  // namespace
}  // namespace deckcore
