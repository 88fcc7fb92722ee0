/*
 * Drives the list helpers through a deck fixture: a fake engine, files under the fixture's
 * directory, and the global decks, lists and pending tags the helpers work on. Each test first
 * fills those globals or files, calls the helper, then checks the rows, tags or files it left.
 * Order matters inside a test, because state carries over from call to call: the genre checks rely
 * on pending tags that the earlier colour call created.
 */
#include "library/list_helpers.h"

#include <QDir>
#include <QFile>

#include "decks/deck_test_support.h"
#include "tests/support/home_trash.h"

namespace turnova {
namespace {

using testing::DeckTest;
using testing::readAll;

class ListHelpersTest : public DeckTest {};

// "wv" is absent from the helper's fixed list, so its answer follows the engine's set, which the
// loop fills and empties around the two checks. "mp3" fails for being shorter than four
// characters, and "/music.d/noext" because its last dot stands before the last slash and so starts
// no extension.
TEST_F(ListHelpersTest, SupportedAudioFiles) {
  struct Case {
    const char* path;
    bool withWavPack;
    bool withoutWavPack;
  };
  for (const Case& c : {Case{"a.mp3", true, true}, Case{"mp3", false, false}, Case{"X.MP3", true, true},
                        Case{"song.WV", true, false}, Case{"tune.XM", true, true}, Case{"set.cue", true, true},
                        Case{"x.mp3lnk", true, true}, Case{"x.txt", false, false}, Case{"track.m4a", true, true},
                        Case{"x.ac3", false, false}, Case{"/music.d/noext", false, false}}) {
    engine.decodedTypes.insert("wv");
    EXPECT_EQ(isSupportedAudioFile(c.path), c.withWavPack) << c.path;
    engine.decodedTypes.erase("wv");
    EXPECT_EQ(isSupportedAudioFile(c.path), c.withoutWavPack) << c.path;
  }
}

TEST_F(ListHelpersTest, InitPlaylistFilesKeepsExistingLists) {
  QFile loaded(playlistsDir + "/loadedsongs.m3u");
  ASSERT_TRUE(loaded.open(QIODevice::WriteOnly));
  loaded.write("#EXTM3U\r\n/music/a.mp3\r\n");
  loaded.close();
  initPlaylistFiles();
  EXPECT_EQ(readAll(playlistsDir + "/loadedsongs.m3u"), QByteArray("#EXTM3U\r\n/music/a.mp3\r\n"));
  EXPECT_TRUE(QFileInfo(playlistsDir + "/waitlist.m3u").isFile());
  EXPECT_EQ(QFileInfo(playlistsDir + "/waitlist.m3u").size(), 0);
  EXPECT_EQ(frmPlaylist::CurrentPlaylist, playlistsDir + "/current.m3u");
  QFile wait(playlistsDir + "/waitlist.m3u");
  ASSERT_TRUE(wait.open(QIODevice::WriteOnly));
  wait.write("/music/b.mp3\n");
  wait.close();
  // Both files exist by now, so this second run must leave the entry just written to the wait
  // list.
  initPlaylistFiles();
  EXPECT_EQ(readAll(playlistsDir + "/waitlist.m3u"), QByteArray("/music/b.mp3\n"));
}

TEST_F(ListHelpersTest, DeleteFilesMovesThemToTheTrash) {
  // Points the user's trash at a folder of the test, so the moved file and its info record can be
  // checked there.
  const tnv::testing::HomeTrashIn trash((dir.path() + "/xdg").toStdString());
  QDir().mkpath(dir.path() + "/xdg");
  const QString file = makeFile("gone.mp3", 10);
  EXPECT_TRUE(deleteFiles({file, dir.path() + "/missing.mp3"}) == QStringList{dir.path() + "/missing.mp3"});
  EXPECT_FALSE(QFileInfo::exists(file));
  EXPECT_TRUE(QFileInfo(dir.path() + "/xdg/Trash/files/gone.mp3").isFile());
  EXPECT_TRUE(QFileInfo(dir.path() + "/xdg/Trash/info/gone.mp3.trashinfo").isFile());
}

TEST_F(ListHelpersTest, MoveFilesNeverOverwrites) {
  const QString a = makeFile("src/a.mp3", 10);
  const QString b = makeFile("src/b.mp3", 20);
  makeFile("dst/b.mp3", 5);
  // a.mp3 has a free target and moves; b.mp3 meets a file of its name and comes back as failed.
  // The 5 bytes checked below, against 20 in the source, show which b.mp3 is in the folder.
  EXPECT_EQ(moveFiles({a, b}, dir.path() + "/dst"), QStringList{b});
  EXPECT_TRUE(QFileInfo(dir.path() + "/dst/a.mp3").isFile());
  EXPECT_EQ(QFileInfo(dir.path() + "/dst/b.mp3").size(), 5);
  EXPECT_TRUE(QFileInfo::exists(b));
}

TEST_F(ListHelpersTest, ColourAndGenreReachEveryTagOfTheExactFile) {
  players[0].fileName = "/m/a.mp3";
  players[0].tag = std::make_shared<CID3v2Tag>();
  players[0].tag->file = "/m/a.mp3";
  frmPlaylist::LB1().AddItem({"/m/a.mp3"});
  frmPlaylist::LB1().AddItem({"/m/A.mp3"});
  frmPlaylist::LB2().AddItem({"/m/b.mp3"});
  // An empty colour name means colour 0 without asking the skin, so the test needs no song
  // colours.
  setSongColor("/m/a.mp3|||/m/A.mp3|||/m/b.mp3", "");
  ASSERT_EQ(pendingTags.size(), 3u);  // separate entries for the two names that differ in case
  EXPECT_EQ(players[0].tag->getFrameTXXX("Color"), "");
  EXPECT_EQ(frmPlaylist::LB1().row(1).color, 0);
  EXPECT_EQ(frmPlaylist::LB2().row(1).color, 0);

  // The lookup starts at index 1, ignores case and lets later matches win: "House" first gives
  // 0x11, then 0x22.
  genreColors = {CSkinColor{}, CSkinColor{"House", 0x11}, CSkinColor{"house", 0x22}};
  setSongGenre("/m/a.mp3", "House");
  EXPECT_EQ(players[0].tag->getFrameText("TCON"), "House");
  EXPECT_EQ(findPendingTag("/m/a.mp3")->getFrameText("TCON"), "House");
  EXPECT_EQ(findPendingTag("/m/A.mp3")->getFrameText("TCON"), "");
  EXPECT_EQ(frmPlaylist::LB1().row(1).color, 0x22);  // the later entry of the genre
  EXPECT_EQ(frmPlaylist::LB1().row(2).color, 0);
  setSongGenre("/m/a.mp3", "Unlisted");
  EXPECT_EQ(frmPlaylist::LB1().row(1).color, 0x22);  // no colour for it: the row stays
  // The genre table is global, so the test's two genres are taken out again.
  genreColors = {CSkinColor{}};
}

TEST_F(ListHelpersTest, LinkFileRowsAndMissingTargets) {
  const QString target = makeFile("t.mp3");
  const QString link = dir.path() + "/l.mp3lnk";
  QFile f(link);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write((target + "\r\n").toUtf8());
  f.close();
  auto tag = std::make_shared<CID3v2Tag>();
  tag->file = link;
  AddMp3ByTag(tag, 1, true, false, -1);
  ASSERT_EQ(frmPlaylist::LB1().NumberOfItems, 1);
  // The row carries the target's path with the link's CR LF stripped, not the path of the link.
  EXPECT_EQ(frmPlaylist::LB1().GetItemByColumnName(1, "FileName"), target);

  f.open(QIODevice::WriteOnly);
  f.write("/nowhere/x.mp3\n");
  f.close();
  // The first call replaced the tag's path with the target, so it has to name the link again to be
  // followed a second time.
  tag->file = link;
  AddMp3ByTag(tag, 2, false, false, -1);
  EXPECT_EQ(frmPlaylist::LB2().NumberOfItems, 0);
  AddMp3ByTag(nullptr, 2, false, false, -1);
  EXPECT_EQ(lastLogLine, QStringLiteral("Error in AddMp3ByTag: no tag (Tag is nothing)"));
}

TEST_F(ListHelpersTest, AudioCdTrackLengthsComeFromTheEngine) {
  engine.cdTrackLengths = {200000, 150000};
  // Starts at -1 to show that the call sets it. Lengths are 1-based: slot 0 plus 100 tracks make
  // the 101 entries.
  int count = -1;
  std::vector<int> lengths;
  getLengthFromFile("/dev/sr0", count, lengths);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(lengths.size(), 101u);
  EXPECT_EQ(lengths[1], 200000);
  EXPECT_EQ(lengths[2], 150000);
}

}  // namespace
}  // namespace turnova
