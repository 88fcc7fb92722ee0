// The folder list: finding and making folder objects by path, program playlists, tag look-ups
// by file name (audio-CD tracks included), the playlists written back, the cover-cache names,
// and when folders are listed again.
#include "tags/tag_cache.h"

#include <QCryptographicHash>

#include <fcntl.h>
#include <sys/stat.h>

#include "decks/fake_engine.h"
#include "decks/deck_engine.h"
#include "shell/folders.h"
#include "tags/freedb_lookup.h"
#include "platform/system/file_replacement.h"
#include "tags/tag_cache_test_support.h"

namespace turnova::tagcachetest {
namespace {

const QString kPl = QStringLiteral("\\\\Playlists\\");

using FolderList = TagCacheTest;

// The second Init and the second Cleanup must do nothing, because InitTagDatabase and
// CloseTagDatabase return early on their open flag. The whole call list is compared, so one extra
// recorded call fails the test.
TEST_F(FolderList, TheEnginesTagCacheIsOpenedAndClosedOnce) {
  userSettingsDir = "/home/anna/.local/share/Turnova/settings/anna";
  programFolder = "/opt/turnova";
  cache->Init();
  cache->Init();
  EXPECT_TRUE(tagDatabaseOpen());
  cache->Cleanup();
  cache->Cleanup();
  EXPECT_FALSE(tagDatabaseOpen());
  EXPECT_EQ(engine.calls, (QStringList{"tc_init(/home/anna/.local/share/Turnova/settings/anna/tagcache2.db,"
                                       "/opt/turnova/ID3genre.txt)",
                                       "tc_destroy()"}));
  EXPECT_EQ(StringFromPtr(nullptr), "");
  EXPECT_EQ(StringFromPtr(""), "");
  // The bytes C3 A9 are the UTF-8 form of é, so five bytes must come back as four letters.
  EXPECT_EQ(StringFromPtr("Caf\xc3\xa9"), QStringLiteral("Café"));
}

TEST_F(FolderList, PathsKeepTheirCaseAndOneTrailingSlashIsDropped) {
  engine.folders["/m/Music"].tracks = {"/m/Music/a.mp3"};
  const auto a = cache->getDirectory("/m/Music/");
  const auto b = cache->getDirectory("/m/Music");
  const auto c = cache->getDirectory("/m/music");
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(cache->getNbDirectories(), 2);
  EXPECT_EQ(a->getPath(), "/m/Music");
  EXPECT_TRUE(a->isEngineBacked());
  EXPECT_EQ(a->getTag(1)->getFrameText("TIT2"), "title of /m/Music/a.mp3");
  EXPECT_EQ(cache->getDirectoryFromCacheOnly("/m/Music/"), a);
  EXPECT_EQ(cache->getDirectoryFromCacheOnly("/m/MUSIC"), nullptr);
}

TEST_F(FolderList, ProgramPlaylistsAndUnloadedObjectsAreHeldEmpty) {
  const QString list = kPl + "/p/Sets/a.m3u";
  const auto first = cache->getDirectory(list);
  EXPECT_FALSE(first->isEngineBacked());
  EXPECT_EQ(first->getNbTags(), 0);
  // The added track is what tells the two cases below apart: the same object still holds it, a
  // replacement starts with none.
  first->addTag(track("/m/x.mp3"));
  // Asked again it is the same object; with refresh a new, empty one replaces it.
  EXPECT_EQ(cache->getDirectory(list), first);
  const auto again = cache->getDirectory(list, false, true);
  EXPECT_NE(again, first);
  EXPECT_EQ(again->getNbTags(), 0);
  // The replacement takes over the old object's slot rather than being appended, so the count
  // stays at 1 and index 1 answers the new object.
  EXPECT_EQ(cache->getNbDirectories(), 1);
  EXPECT_EQ(cache->getDirectoryByIndex(1), again);

  // With true as the second argument the object is made without any listing. The recorded calls
  // are not cleared in this test, so the last check covers the playlist look-ups above as well.
  const auto bare = cache->getDirectory("/m/new", true);
  EXPECT_EQ(bare->getNbTags(), 0);
  EXPECT_EQ(cache->getDirectoryFromCacheOnly("/m/new"), bare);
  EXPECT_TRUE(engine.calls.filter("tc_getFolder").isEmpty());  // nothing was listed
}

TEST_F(FolderList, RemovingADirectoryMovesTheLastIntoItsPlace) {
  for (const char* p : {"/a", "/b", "/c"}) cache->getDirectory(p, true);
  // The slots go from a, b, c to c, b: the last object fills the freed slot and the others stay
  // put. An index kept across a removal may therefore name another folder. The trailing slash is
  // dropped here too.
  cache->removeDir("/a/");
  ASSERT_EQ(cache->getNbDirectories(), 2);
  EXPECT_EQ(cache->getDirectoryByIndex(1)->getPath(), "/c");
  EXPECT_EQ(cache->getDirectoryByIndex(2)->getPath(), "/b");
  cache->removeDir("/nothing");
  EXPECT_EQ(cache->getNbDirectories(), 2);
  // A rename keeps the slot, and the new path loses its trailing slash just as a looked-up one
  // does.
  cache->renameDirectory("/b", "/B2/");
  EXPECT_EQ(cache->getDirectoryByIndex(2)->getPath(), "/B2");
}

TEST_F(FolderList, CdTrackNamesFindTheirEntryOrAnEmptyTagNamingThem) {
  const QString drive = "/dev/sr7";
  const auto cd = cache->getDirectory(drive, true);
  // The number in the file name counts from 0, the title and getTag from 1. So "cd::/dev/sr7:3"
  // belongs to "Track 4", which is getTag(4).
  for (int n = 0; n < 5; ++n) cd->addTag(track(QStringLiteral("cd::%1:%2").arg(drive).arg(n), "Track " + std::to_string(n + 1)));
  const auto fourth = cache->getTagByFilename("cd::/dev/sr7:3");
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(fourth, cd->getTag(4));
  EXPECT_EQ(cache->getTagByFilename("cd::/dev/sr7:3"), fourth);

  // No folder object is loaded for this drive. The caller still gets a tag that carries the file
  // name and no frames, not null.
  const auto absent = cache->getTagByFilename("cd::/dev/sr8:1");
  ASSERT_NE(absent, nullptr);
  EXPECT_EQ(absent->file, "cd::/dev/sr8:1");
  EXPECT_EQ(absent->getNbFrames(), 0);
  EXPECT_EQ(cache->getNbDirectories(), 1);  // no folder object made for the other drive

  // An ordinary file is the engine's record, whatever folder objects are loaded.
  const auto plain = cache->getTagByFilename("/m/song.mp3");
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(plain->isEngineMode());
  EXPECT_EQ(plain->file, "/m/song.mp3");
}

TEST_F(FolderList, ProgramPlaylistsUnderTheFolderAreWrittenBackAtomically) {
  write("lists/sets/a.m3u", "old\r\n");
  write("lists/s.spl", "smart");
  QDir().mkpath(path("other"));
  // Three loaded lists meet the write: a program playlist under the folder, one outside it and a
  // smart list under it. Only the first may change on disk.
  const auto a = cache->getDirectory(kPl + path("lists/sets/a.m3u"));
  a->addTag(track("/m/One.mp3"));
  a->addTag(track(QStringLiteral("/m/Zwölf.mp3")));
  cache->getDirectory(kPl + path("other/b.m3u"))->addTag(track("/m/b.mp3"));
  engine.folders[path("lists/s.spl")].tracks = {"/m/s.mp3"};
  cache->getDirectory(path("lists/s.spl"));

  cache->writeToM3uFiles(path("lists"), kPl);
  // The bytes are compared, not the text: UTF-8 without a byte order mark, one path to a line, and
  // CR LF after the last line too.
  EXPECT_EQ(read("lists/sets/a.m3u"), QString("/m/One.mp3\r\n/m/Zwölf.mp3\r\n").toUtf8());
  EXPECT_FALSE(QFileInfo::exists(path("other/b.m3u")));
  EXPECT_EQ(read("lists/s.spl"), "smart");
  // The object takes on the modification time of the file just written, so the two agree after a
  // write.
  EXPECT_EQ(a->getLastUpdateTime(), QFileInfo(path("lists/sets/a.m3u")).lastModified());
  // Hidden files are listed as well, so a temporary file left beside the playlist would show up.
  EXPECT_EQ(QDir(path("lists/sets")).entryList(QDir::Files | QDir::Hidden), QStringList{"a.m3u"});

  // A write that cannot complete leaves the old playlist as it was and says so in the log.
  a->addTag(track("/m/three.mp3"));
  const QByteArray before = read("lists/sets/a.m3u");
  // The object now holds three tracks and the file two. With the rename made to fail, the file
  // must keep its two lines, and no half-written file may stay in the folder.
  tnv::platform::tagWriteCounters().failNextRename = true;
  cache->writeToM3uFiles(path("lists/"), kPl);
  EXPECT_EQ(read("lists/sets/a.m3u"), before);
  EXPECT_TRUE(logText().contains("Error in writeToM3uFiles (" + path("lists/sets/a.m3u") + ") :"));
  EXPECT_EQ(QDir(path("lists/sets")).entryList(QDir::Files | QDir::Hidden), QStringList{"a.m3u"});
}

TEST_F(FolderList, CoverCacheNamesAreShortFormsAndTheUtf8Digest) {
  const auto md5 = [](const QString& s) {
    return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Md5).toHex());
  };
  // A folder name longer than five letters is cut to its first two and last three: "abcdef" gives
  // "abdef", while "music" and "abcde" stay whole. The digest is taken over the full path without
  // its trailing slash.
  EXPECT_EQ(CTagCache::generateNameFromDirectory("/music/abcdef/abcde/"),
            "music" "abdef" "abcde" + md5("/music/abcdef/abcde"));
  // The colon and the at sign are dropped before the digest is taken, so the digest is that of
  // "/m/abc" and not of the path as given.
  EXPECT_EQ(CTagCache::generateNameFromDirectory("/m/a:b@c"), "mabc" + md5("/m/abc"));
  // Two folders that differ only in non-Latin letters.
  const QString x = CTagCache::generateNameFromDirectory(QStringLiteral("/m/Жанр")),
                y = CTagCache::generateNameFromDirectory(QStringLiteral("/m/Жанс"));
  // The names differ in their last letter alone. The digest is made from UTF-8 bytes, where the
  // two letters remain distinct.
  EXPECT_NE(x, y);
  EXPECT_TRUE(x.endsWith(md5(QStringLiteral("/m/Жанр"))));
}

using Refresh = TagCacheTest;

TEST_F(Refresh, AnEngineListingIsAskedForAgainOnlyWhenOlderThanFiftyMinutes) {
  engine.folders["/m/a"].tracks = {"/m/a/1.mp3"};
  cache->getDirectory("/m/a");
  now = now.addSecs(2 * 60);
  cache->getDirectory("/m/c");
  now = now.addSecs(49 * 60);  // /m/a was listed 51 minutes ago, /m/c 49
  // The first listings of both folders are forgotten here, so the calls checked below come from
  // the two visits that follow.
  engine.calls.clear();
  cache->getDirectory("/m/c");
  cache->getDirectory("/m/a");
  EXPECT_EQ(engine.calls.filter("refresh"), QStringList{"tc_getFolder(/m/a,refresh)"});
  // The new listing counts from now: asked again, nothing is listed.
  engine.calls.clear();
  cache->getDirectory("/m/c");
  cache->getDirectory("/m/a");
  EXPECT_TRUE(engine.calls.filter("tc_getFolder").isEmpty());
}

// After an option that changes what a listing holds: each loaded folder is asked for again at
// its next visit, once.
TEST_F(Refresh, ExpiredListingsAreAskedForAgainAtTheirNextVisit) {
  engine.folders["/m/a"].tracks = {"/m/a/1.mp3"};
  cache->getDirectory("/m/a");
  cache->getDirectory("/m/c");
  // The injected clock does not move in this test, so age cannot be what causes the new listing.
  cache->expireListings();
  engine.calls.clear();
  cache->getDirectory("/m/a");
  cache->getDirectory("/m/a");
  // Both folders were expired, yet /m/c is missing here because it was not visited again. The
  // second visit to /m/a adds no call, since the first one used up the expiry.
  EXPECT_EQ(engine.calls.filter("refresh"), QStringList{"tc_getFolder(/m/a,refresh)"});
}

TEST_F(Refresh, AProgramHeldFolderFollowsTheDisk) {
  const QString folder = path("music");
  engine.unlisted.insert(folder);  // the engine lists nothing: the program scans the folder itself
  write("music/a.mp3");
  write("music/b.mp3");
  auto d = cache->getDirectory(folder);
  EXPECT_FALSE(d->isEngineBacked());
  d = cache->getDirectory(folder);
  EXPECT_EQ(d->getNbTags(), 2);
  QFile::remove(path("music/a.mp3"));
  write("music/c.mp3");
  // Just past the fifty-minute limit, the next visit looks at the disk again: a.mp3 must go and
  // c.mp3 must appear.
  now = now.addSecs(51 * 60);
  d = cache->getDirectory(folder);
  QStringList got = files(*d);
  // The order in which a folder's files are read is not fixed, so the names are sorted before they
  // are compared.
  got.sort();
  EXPECT_EQ(got, (QStringList{path("music/b.mp3"), path("music/c.mp3")}));
  // The first scan gave out the numbers 1 and 2. The new c.mp3 stands second in the list but gets
  // 3, not the number that a removal left free.
  EXPECT_EQ(d->getOrder(2), 3);  // order numbers never repeat after removals
}

// A folder's own time is coarse (a tick, or a FAT stick's two seconds): a file added while the
// folder was being listed can carry the very time the listing ended, and must still show.
TEST_F(Refresh, AFileAddedInTheTickTheListingEndedIsListedAtTheNextVisit) {
  const QString folder = path("music");
  engine.unlisted.insert(folder);
  // Sets the folder's access and modification times to t. utimensat wants whole seconds plus
  // nanoseconds, so the milliseconds are multiplied by 1,000,000.
  const auto folderTime = [&](const QDateTime& t) {
    const timespec at{static_cast<time_t>(t.toSecsSinceEpoch()), static_cast<long>(t.time().msec()) * 1000000L};
    const timespec times[2] = {at, at};
    return ::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0) == 0;
  };
  write("music/a.mp3");
  ASSERT_TRUE(folderTime(now.addSecs(-10)));
  cache->getDirectory(folder);  // the engine lists nothing: the next visit scans the folder
  EXPECT_EQ(cache->getDirectory(folder)->getNbTags(), 1);
  write("music/b.mp3");
  // Adding b.mp3 gave the folder the real clock's time, so it is set back to the injected time,
  // which is the moment of the last listing. A check for strictly later times would miss the file.
  ASSERT_TRUE(folderTime(now));
  // One minute is far below the fifty-minute limit, so the folder's own time has to trigger the
  // new scan.
  now = now.addSecs(60);
  EXPECT_EQ(cache->getDirectory(folder)->getNbTags(), 2);
}

TEST_F(Refresh, CueSheetsAndProgramPlaylistsKeepTheirEntries) {
  write("mix.wav", QByteArray(64, '\0'));
  write("mix.cue", "PERFORMER \"DJ\"\r\nTITLE \"Mix\"\r\nFILE \"mix.wav\" WAVE\r\n"
                   "  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    INDEX 01 00:00:00\r\n"
                   "  TRACK 02 AUDIO\r\n    TITLE \"Two\"\r\n    INDEX 01 01:00:00\r\n");
  auto cue = cache->getDirectory(path("mix.cue"), false, true);
  ASSERT_EQ(cue->getNbTags(), 2);
  const auto list = cache->getDirectory(kPl + path("p.m3u"));
  // No such file exists. The entry must survive all the same, because a playlist's content is not
  // compared with the disk the way a scanned folder's is.
  list->addTag(track("/gone/away.mp3"));
  now = now.addSecs(120 * 60);
  cache->getDirectory("/elsewhere", true);
  EXPECT_EQ(cache->getDirectory(path("mix.cue"))->getNbTags(), 2);
  EXPECT_EQ(cache->getDirectory(kPl + path("p.m3u"))->getNbTags(), 1);
}

TEST_F(Refresh, AnotherRequestedFolderEndsADatabaseWaitAtOnce) {
  // Progress stays at 0.5 for the first 200 polls, so at most two reads means the wait ended
  // because NextDir names another folder. The unfinished folder is still returned and kept.
  engine.folders["/m/slow"].progress = 0.5;
  frmPlaylist::NextDir = "/m/other";
  const auto d = cache->getDirectory("/m/slow");
  EXPECT_TRUE(d->isEngineBacked());
  EXPECT_LE(engine.folders["/m/slow"].progressReads, 2);
  EXPECT_EQ(cache->getNbDirectories(), 1);
}

TEST_F(FolderList, AnAudioCdIsListedTrackByTrackAndLookedUpOnce) {
  // A 12-track BIN/CUE image, opened by its .bin.
  const int sectors = 150;
  write("disc.bin", QByteArray(2352 * sectors * 12, '\0'));
  QByteArray sheet = "FILE \"disc.bin\" BINARY\r\n";
  for (int i = 0; i < 12; ++i)
    sheet += QStringLiteral("  TRACK %1 AUDIO\r\n    INDEX 01 00:%2:00\r\n").arg(i + 1, 2, 10, QChar('0')).arg(i * 2, 2, 10, QChar('0')).toUtf8();
  write("disc.cue", sheet);
  const QString drive = path("disc.bin");
  testing::FakeEngine deck;
  // Each length is different, from 2000 for track 1 to 2011 for track 12, so a length put on the
  // wrong track is noticed.
  for (int i = 0; i < 12; ++i) deck.cdTrackLengths.push_back(2000 + i);
  setDeckEngine(&deck);
  QStringList lookups;
  cdDatabaseServer = "http://127.0.0.1:9";
  setFreedbRequester([&](const QString& url, const QString& action, const QString&) { lookups << action + " " + url; });

  const auto cd = cache->getDirectory(drive);
  // The deck engine is a local object and is needed for the listing alone. The checks below read
  // what the folder object kept.
  setDeckEngine(nullptr);
  ASSERT_EQ(cd->getNbTags(), 12);
  EXPECT_FALSE(cd->isEngineBacked());
  for (int i = 1; i <= 12; ++i) {
    const auto t = cd->getTag(i);
    EXPECT_EQ(t->getFrameText("TIT2"), "Track " + std::to_string(i));
    EXPECT_EQ(QString::fromStdString(t->getFrameText("TPE1")), "CD " + drive);
    EXPECT_EQ(QString::fromStdString(t->getFrameText("TALB")), "CD " + drive);
    EXPECT_EQ(t->getFrameText("TLEN"), std::to_string(2000 + i - 1));
    EXPECT_EQ(t->file, QStringLiteral("cd::%1:%2").arg(drive).arg(i - 1));
  }
  // The requester holds a reference to the local lookups list, so it has to be taken out before
  // the test returns.
  setFreedbRequester({});
  cdDatabaseServer.clear();
  ASSERT_EQ(lookups.size(), 1);
  EXPECT_TRUE(lookups[0].startsWith("SearchCDID http://127.0.0.1:9/")) << lookups[0].toStdString();
  // The suffix 11 counts from 0 and so names the twelfth and last track.
  EXPECT_EQ(cache->getTagByFilename(QStringLiteral("cd::%1:11").arg(drive)), cd->getTag(12));
}

}  // namespace
}  // namespace turnova::tagcachetest
