// The iTunes library reader and the "itunes:" folders, over library files written by the test.
// The reader's playlists are kept for the whole process, so counts are taken relative to
// what earlier tests read.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "deckcore/itunes.h"
#include "library/cache/library_test_support.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/sources/itunes_reader.h"
#include "library/tags/id3_tag.h"

namespace deckcore {
namespace {

// A library in iTunes' layout: tracks with their locations (none for an empty text), then
// playlists of track ids.
std::string library(const std::vector<std::pair<int, std::string>>& tracks,
                    const std::vector<std::pair<std::string, std::vector<int>>>& playlists) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                  "\t<key>Tracks</key>\n\t<dict>\n";
  for (const auto& [id, location] : tracks) {
    x += "\t\t<key>" + std::to_string(id) + "</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>" +
         std::to_string(id) + "</integer>\n\t\t\t<key>Name</key><string>Song " + std::to_string(id) + "</string>\n";
    // A track without a Location line never enters the reader's id list, so playlist entries with
    // its id find nothing and are dropped.
    if (!location.empty()) x += "\t\t\t<key>Location</key><string>" + location + "</string>\n";
    x += "\t\t</dict>\n";
  }
  x += "\t</dict>\n\t<key>Playlists</key>\n\t<array>\n";
  for (const auto& [name, ids] : playlists) {
    x += "\t\t<dict>\n\t\t\t<key>Name</key><string>" + name + "</string>\n\t\t\t<key>Playlist ID</key><integer>77</integer>\n"
         "\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n";
    for (int id : ids) x += "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>" + std::to_string(id) + "</integer>\n\t\t\t\t</dict>\n";
    x += "\t\t\t</array>\n\t\t</dict>\n";
  }
  return x + "\t</array>\n</dict>\n</plist>\n";
}

// "(none)" marks a null answer, which an empty text could not tell apart from an empty name.
std::string nameOf(int i) {
  int32_t length = 0;
  const char* text = iTunesGetPlaylistName(i, &length);
  return text ? std::string(text, size_t(length)) : "(none)";
}

std::string fileOf(int i, int j) {
  int32_t length = 0;
  const char* text = iTunesGetFilename(i, j, &length);
  return text ? std::string(text, size_t(length)) : "(none)";
}

// Reads one library to its end. The closing stop call finds no running reader and just joins the
// ended thread. The function returns void because ASSERT_TRUE needs that, and a failure there
// leaves only this helper.
void readAll(const std::string& path) {
  initItunesPlaylists(path.c_str());
  ASSERT_TRUE(test::waitFor([] { return !isITunesReaderRunning(); }));
  stopinitItunesPlaylists();
}

TEST(ITunesReader, PlaylistsListTheTracksThatHaveLocations) {
  test::ScratchDir dir;
  // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
  // closed before the reader opens it.
  std::ofstream(dir / "lib.xml") << library({{5, "file://localhost/m/five.mp3"}, {7, ""}, {9, "file://localhost/m/A%20B&#38;C.mp3"}},
                                            {{"Party", {5, 7, 9}}, {"Empty", {}}});
  const int base = iTunesGetNbPlaylists();
  readAll(dir / "lib.xml");
  EXPECT_TRUE(isITunesReadDone());
  ASSERT_EQ(iTunesGetNbPlaylists(), base + 2);
  EXPECT_EQ(nameOf(base), "Party");
  // Of the ids 5, 7 and 9, track 7 has no location, so two files remain. Their texts come back as
  // the file holds them, with the escapes still in place.
  ASSERT_EQ(iTunesGetNbFilesInPlaylist(base), 2);
  EXPECT_EQ(fileOf(base, 0), "file://localhost/m/five.mp3");
  EXPECT_EQ(fileOf(base, 1), "file://localhost/m/A%20B&#38;C.mp3");
  EXPECT_EQ(iTunesGetNbFilesInPlaylist(base + 1), 0);
  EXPECT_EQ(fileOf(base, 2), "(none)");
  EXPECT_EQ(nameOf(base + 2), "(none)");

  // A later call without a path reads the same file again, appending.
  initItunesPlaylists(nullptr);
  // Waiting without a join is enough for the counts, since the reader publishes its last playlist
  // before it clears the running flag.
  ASSERT_TRUE(test::waitFor([] { return !isITunesReaderRunning(); }));
  EXPECT_EQ(iTunesGetNbPlaylists(), base + 4);
  EXPECT_EQ(nameOf(base + 2), "Party");

  // A missing file ends the reading at once with nothing added.
  readAll(dir / "missing.xml");
  EXPECT_TRUE(isITunesReadDone());
  EXPECT_EQ(iTunesGetNbPlaylists(), base + 4);
}

std::atomic<bool> holdThirdPlaylist{false};
std::atomic<bool> thirdPlaylistBegun{false};

// Runs on the reader thread after each line. The count reaches 3 at the Name line of "Three", so
// the reader is held there before any of that playlist's tracks are read.
void slowReader(int playlistsBegun) {
  if (playlistsBegun < 3) return;
  thirdPlaylistBegun = true;
  while (holdThirdPlaylist.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(ITunesReader, APlaylistCountsOnlyOnceItIsReadWhole) {
  test::ScratchDir dir;
  std::ofstream(dir / "lib.xml") << library({{1, "file:///a.mp3"}, {2, "file:///b.mp3"}},
                                            {{"One", {1}}, {"Two", {2, 1}}, {"Three", {1, 2}}});
  const int base = iTunesGetNbPlaylists();
  // Both flags and the hook must be set before the reading starts, or the reader could pass the
  // third playlist unheld.
  holdThirdPlaylist = true;
  thirdPlaylistBegun = false;
  setITunesLineHook(slowReader);
  initItunesPlaylists((dir / "lib.xml").c_str());
  // The main thread reads the exports all the while the reader appends.
  std::string seen;
  while (!thirdPlaylistBegun.load()) {
    for (int i = base; i < iTunesGetNbPlaylists(); ++i) seen = nameOf(i) + std::to_string(iTunesGetNbFilesInPlaylist(i));
  }
  EXPECT_TRUE(isITunesReaderRunning());
  // "One" was published when "Two" began, and "Two" when "Three" began. The held third playlist is
  // still the reader's own, so the count is two.
  EXPECT_EQ(iTunesGetNbPlaylists(), base + 2);
  // The files follow the playlist's order 2, 1 and not the order of the tracks. With two ids, the
  // search starts at index 1 and meets id 2 at once, while id 1 is found by the linear scan.
  EXPECT_EQ(nameOf(base + 1) + fileOf(base + 1, 0) + fileOf(base + 1, 1), "Twofile:///b.mp3file:///a.mp3");
  // The hold must end before the wait below, or the reader would stay in the hook and never
  // finish.
  holdThirdPlaylist = false;
  ASSERT_TRUE(test::waitFor([] { return !isITunesReaderRunning(); }));
  stopinitItunesPlaylists();
  // The hook belongs to the whole process, so it is removed lest it run in later readings.
  setITunesLineHook(nullptr);
  EXPECT_EQ(iTunesGetNbPlaylists(), base + 3);
  EXPECT_EQ(iTunesGetNbFilesInPlaylist(base + 2), 2);
  EXPECT_FALSE(isITunesReaderRunning());
}

// The cases cover both layers of decoding. "&#233;" becomes the two UTF-8 bytes c3 a9, the same as
// "%c3%a9" in either case of digits. "%25" gives a single "%", "%zz" stays because z is no
// hexadecimal digit, and a text without a file URL start comes back unchanged.
TEST(ITunesReader, LocationsDecodeToLocalPaths) {
  const struct {
    const char* location;
    const char* path;
  } cases[] = {
      {"file://localhost/My%20Music/AC%2FDC/Back%20&#38;%20Forth.mp3", "/My Music/AC/DC/Back & Forth.mp3"},
      {"file://localhost/m/Caf%c3%a9.mp3", "/m/Caf\xc3\xa9.mp3"},
      {"file://localhost/m/Caf%C3%A9.mp3", "/m/Caf\xc3\xa9.mp3"},
      {"file://localhost/m/Caf&#233;.mp3", "/m/Caf\xc3\xa9.mp3"},
      {"file:///m/100%25.mp3", "/m/100%.mp3"},
      {"file:///m/%zz.mp3", "/m/%zz.mp3"},
      {"http://host/a.mp3", "http://host/a.mp3"},
  };
  for (const auto& c : cases) EXPECT_EQ(iTunesLocationToPath(c.location), c.path) << c.location;
}

TEST(ITunesFolders, TheRootListsPlaylistsAndAPlaylistItsTracks) {
  test::ScratchDir dir;
  std::filesystem::create_directories(dir / "music");
  test::writeTaggedMp3(dir / "music/a b.mp3", {{"TIT2", "Alpha"}});
  test::writeTaggedMp3(dir / "music/caf\xc3\xa9.mp3", {{"TIT2", "Cafe"}});
  std::ofstream(dir / "lib.xml") << library(
      {{5, "file://localhost" + dir / "music/a%20b.mp3"}, {6, "file://localhost" + dir / "music/notes.txt"},
       {9, "file://localhost" + dir / "music/caf&#233;.mp3"}},
      {{"PartyMix", {9, 6, 5}}});
  readAll(dir / "lib.xml");
  // Anything the cache prints while it opens is captured and dropped, which keeps it out of the
  // test's output.
  testing::internal::CaptureStdout();
  TagCache cache(dir / "tagcache2.db");
  testing::internal::GetCapturedStdout();

  TagCacheDirectory root("ITUNES:/", cache.mainDatabase(), &cache, false, false, 0);
  EXPECT_EQ(root.getType(), kItunesFolder);
  EXPECT_TRUE(root.filled);
  ASSERT_GE(root.getNbFolders(), 1);
  // Playlists of earlier tests come first in the process-wide list, so only the last folder is
  // known to be this test's.
  EXPECT_EQ(root.getFolder(root.getNbFolders() - 1), "PartyMix");

  TagCacheDirectory party("itunes:/partymix/", cache.mainDatabase(), &cache, false, false, 0);
  EXPECT_TRUE(party.filled);
  ASSERT_EQ(party.getNbTags(), 2);
  // Entry 6 is a text file and is skipped as no media file. Tracks 9 and 5 remain, in that order.
  EXPECT_EQ(party.getTag(0)->getFrameText("TIT2"), "Cafe");
  EXPECT_EQ(party.getTag(1)->getFrameText("TIT2"), "Alpha");
  EXPECT_EQ(party.getTag(1)->path, dir / "music/a b.mp3");
}

}  // namespace
}  // namespace deckcore
