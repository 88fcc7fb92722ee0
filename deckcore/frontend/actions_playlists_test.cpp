// The playlist, record-case, sorting and column actions over a playlists folder of the test's
// own, read back from the browser tab's state, the listings, the files and the column list.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "devices/skin_vocabulary.h"
#include "frontend/app_actions_test_support.h"
#include "frontend/front_end_operations.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/playlist_columns.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "utils/files.h"

namespace deckcore::test {
namespace {

namespace fs = std::filesystem;

class PlaylistActions : public AppActions {
 protected:
  PlaylistActions() {
    playlists = app->application->playlistsFolder;
    music = dir / "music";
    fs::create_directories(music);
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) std::ofstream(music + "/" + name) << name;
    fs::create_directories(playlists + "/Rock/Live");
    write(playlists + "/Rock/one.m3u", music + "/a.mp3\n" + music + "/b.mp3\n" + music + "/c.mp3\n");
    write(playlists + "/Rock/two.m3u", music + "/c.mp3\n");
    write(playlists + "/Rock/Live/gig.m3u", music + "/a.mp3\n");
  }
  static void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  TagCacheDirectory* listing(const std::string& path) {
    return app->application->tagCache->getFolder(path, false, false, false, 0);
  }
  std::string playlists, music;
};

TEST_F(PlaylistActions, RecordCasesListPlaylistsAndOpenTheirSubFolders) {
  app->browserTab(0).currentPlaylist = playlists + "/Rock/two.m3u";
  press(kValueCases, "Rock");
  std::vector<std::string> rows = popupRows();
  ASSERT_EQ(rows.size(), 4u);
  std::sort(rows.begin() + 1, rows.end() - 1);  // files in the folder's own order
  EXPECT_EQ(rows, (std::vector<std::string>{"Live|Cases|" + playlists + "/Rock/Live",
                                            "*two.m3u|LoadPlaylist|" + playlists + "/Rock/two.m3u",
                                            "one.m3u|LoadPlaylist|" + playlists + "/Rock/one.m3u",
                                            "Create playlist...|CreateCase|Rock/"}));
  // The sub-folder row runs "cases" with its folder, which lists that folder.
  press(kValueCases, playlists + "/Rock/Live");
  EXPECT_EQ(popupRows(), (std::vector<std::string>{"gig.m3u|LoadPlaylist|" + playlists + "/Rock/Live/gig.m3u",
                                                   "Create playlist...|CreateCase|" + playlists + "/Rock/Live/"}));
  // Choosing a playlist row makes it the tab's playlist; a name is taken in the playlists folder.
  press(fe::kLoadplaylist, playlists + "/Rock/Live/gig.m3u", 2);
  EXPECT_EQ(app->browserTab(2).currentPlaylist, playlists + "/Rock/Live/gig.m3u");
  press(fe::kLoadplaylist, "Rock/one.m3u", 2);
  EXPECT_EQ(app->browserTab(2).currentPlaylist, playlists + "/Rock/one.m3u");
  // The tab's listing follows it, and config.xml keeps it.
  press(kValueSortMenu, "pl::TIT2", 2);
  EXPECT_EQ(app->browserTab(2).playlistListing, listing(playlists + "/Rock/one.m3u"));
  ASSERT_TRUE(app->saveSettings());
  EXPECT_EQ(settings().tabs[2].currentPlaylist, playlists + "/Rock/one.m3u");
  EXPECT_NE(readFileToString(app->application->dataFolder + "/config.xml").find("/Rock/one.m3u</CURRENTPLAYLIST2>"),
            std::string::npos);
  // The playlist menu names the current file.
  press(kValuePlaylistMenu, "", 2);
  EXPECT_EQ(popupRows(), (std::vector<std::string>{"Current: one.m3u||", "Clear Playlist|Playlist|clear",
                                                   "Load Playlist|Playlist|load", "Save Playlist|Playlist|save",
                                                   "Sort|SortMenu|", "Shuffle|Playlist|shuffle"}));
}

// A playlist the command line opens (through the front end's own operations) is the tab's: the
// list's listing follows it and a save keeps it, not the playlist the tab showed before.
TEST_F(PlaylistActions, APlaylistOpenedFromTheCommandLineIsTheTabsAndIsSaved) {
  const std::string one = playlists + "/Rock/one.m3u";
  ASSERT_NE(app->browserTab(0).currentPlaylist, one);
  makeFrontEndOperations(*app)->openPlaylist(0, one);
  EXPECT_EQ(app->browserTab(0).currentPlaylist, one);
  press(kValuePlaylist, "shuffle", 0);
  EXPECT_EQ(app->browserTab(0).playlistListing, listing(one));
  ASSERT_TRUE(app->saveSettings());
  EXPECT_NE(readFileToString(app->application->dataFolder + "/config.xml").find("/Rock/one.m3u</CURRENTPLAYLIST0>"),
            std::string::npos);
}

TEST_F(PlaylistActions, ClearSaveLoadAndShuffleTheTabsPlaylist) {
  const std::string one = playlists + "/Rock/one.m3u";
  app->browserTab(1).currentPlaylist = one;
  ASSERT_EQ(listing(one)->getNbTags(), 3);
  // Save writes the listing to the chosen file.
  const std::string saved = dir / "saved.m3u";
  press(fe::kSaveplaylist, saved, 1);
  const std::string text = readFileToString(saved);
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) EXPECT_NE(text.find(name), std::string::npos) << text;
  // Shuffle goes through the sort menu's "pl::Shuffle" and keeps every entry.
  press(kValuePlaylist, "shuffle", 1);
  EXPECT_EQ(listing(one)->getNbTags(), 3);
  press(kValuePlaylist, "clear", 1);
  EXPECT_EQ(listing(one)->getNbTags(), 0);
  // Load and save ask through the file dialogs, save starting at the playlist's file.
  press(kValuePlaylist, "load", 1);
  press(kValuePlaylist, "save", 1);
  ASSERT_EQ(surface->fileDialogs.size(), 2u);
  EXPECT_EQ(surface->fileDialogs[0].valueId, fe::kLoadplaylist);
  EXPECT_EQ(surface->fileDialogs[0].filter, "Playlists (*.m3u)|*.m3u");
  EXPECT_TRUE(surface->fileDialogs[0].open);
  EXPECT_EQ(surface->fileDialogs[1].valueId, fe::kSaveplaylist);
  EXPECT_EQ(surface->fileDialogs[1].fileName, "one.m3u");
  EXPECT_EQ(surface->fileDialogs[1].folder, playlists + "/Rock/");
  EXPECT_FALSE(surface->fileDialogs[1].open);
  // Another word does nothing; a tab outside the four neither.
  press(kValuePlaylist, "explode", 1);
  press(kValuePlaylist, "clear", 9);
  EXPECT_EQ(surface->fileDialogs.size(), 2u);
}

TEST_F(PlaylistActions, CreatingAsksForNamesAndOpensNewSmartLists) {
  struct Case {
    int valueId;
    std::string spec, expectedTemplate, prompt;
  };
  const std::string smart = "Enter the name for the new smart playlist", plain = "Enter the name for the new playlist";
  const Case cases[] = {
      {fe::kCreatecase, ".spl", "%value%.spl", smart},
      {fe::kCreatecase, "br:" + playlists + "/.spl", "br:" + playlists + "/%value%.spl", smart},
      {fe::kCreatesmartlist, "", "%value%.spl", smart},
      {fe::kCreatecase, "", "%value%", plain},
      {fe::kCreatecase, "BR:Rock/", "BR:Rock/%value%", plain},
  };
  for (const Case& c : cases) {
    surface->inputBoxes.clear();
    press(c.valueId, c.spec);
    ASSERT_EQ(surface->inputBoxes.size(), 1u) << c.spec;
    EXPECT_EQ(surface->inputBoxes[0], std::make_tuple(int(fe::kCreatecase), c.expectedTemplate, c.prompt)) << c.spec;
  }
  // A named smart list is made and opened in the desktop's editor.
  surface->inputBoxes.clear();
  press(fe::kCreatecase, "br:" + playlists + "/party.spl");
  EXPECT_TRUE(surface->inputBoxes.empty());
  ASSERT_EQ(system.openedFiles.size(), 1u);
  EXPECT_EQ(system.openedFiles[0], playlists + "/party.spl");
}

TEST_F(PlaylistActions, TheSortMenuOffersEveryColumnAndSortsTheFileList) {
  app->browserTab(0).currentFolder = music + "/";
  app->browserTab(0).sortOrder = "TIT2";
  for (const auto& [id, name] : {std::pair{"Artist", "TPE1"}, std::pair{"Title", "TIT2"}}) {
    PlaylistColumn c;
    c.id = id;
    c.name = name;
    app->application->columns.columns.push_back(c);
  }
  press(kValueSortMenu, "");
  std::vector<std::string> expected;
  for (const PlaylistColumn& c : app->application->columns.columns)
    expected.push_back((c.name == "TIT2" ? "*" : "") + c.id + "|SortMenu|br::" + c.name);
  ASSERT_GT(expected.size(), 1u);
  EXPECT_EQ(popupRows(), expected);
  press(kValueSortMenu, "br::TPE1");
  EXPECT_EQ(app->browserTab(0).sortOrder, "TPE1");
  // The playlist's sort leaves the file list's key alone.
  app->browserTab(0).currentPlaylist = playlists + "/Rock/one.m3u";
  press(kValueSortMenu, "pl::TIT2");
  EXPECT_EQ(app->browserTab(0).sortOrder, "TPE1");
}

TEST_F(PlaylistActions, ColumnsNeverAllHideAndMoveLeftSwapsWithTheLastShownBefore) {
  std::vector<PlaylistColumn>& columns = app->application->columns.columns;
  columns.resize(1);  // the built-in file name column
  for (const char* id : {"Artist", "Title", "Album"}) {
    PlaylistColumn c;
    c.id = id;
    c.name = id;
    columns.push_back(c);
  }
  for (PlaylistColumn& c : columns) c.visibleInPlaylistList[0] = false;
  columns[2].visibleInPlaylistList[0] = true;  // Title alone is shown
  press(fe::kToggleplaylistcolumn, "Title");
  EXPECT_TRUE(columns[2].visibleInPlaylistList[0]);
  // Showing another: both shown, and it is loaded.
  press(fe::kToggleplaylistcolumn, "Album");
  EXPECT_TRUE(columns[3].visibleInPlaylistList[0]);
  EXPECT_TRUE(columns[3].load);
  // Moving the first shown column left swaps it with the list's first.
  press(fe::kToggleplaylistcolumn, "Move Left: Title");
  EXPECT_EQ(columns[0].id, "Title");
  EXPECT_EQ(columns[2].id, builtInFileNameColumn().id);
  // Moving Title right swaps it with the next shown one (Album).
  press(fe::kToggleplaylistcolumn, "Move Right: Title");
  EXPECT_EQ(columns[0].id, "Album");
  EXPECT_EQ(columns[3].id, "Title");
  // Saved, playlistcolumns.xml holds the new order.
  ASSERT_TRUE(app->saveSettings());
  const std::string text = readFileToString(app->application->dataFolder + "/playlistcolumns.xml");
  ASSERT_NE(text.find("Album"), std::string::npos) << text;
  EXPECT_LT(text.find("Album"), text.find("Artist"));
  EXPECT_LT(text.find("Artist"), text.find("Title"));
  // The file-list flags are apart from the playlist's.
  press(fe::kTogglebrowsercolumn, "Artist", 1);
  EXPECT_TRUE(columns[2].id == "Artist" ? columns[2].visibleInFileList[1] : columns[1].visibleInFileList[1]);
}

}  // namespace
}  // namespace deckcore::test
