// The browser's folder changes, search, playlist editing, keyboard list, list events and folder
// actions, over the real application object and its tag cache on a temporary data folder. The
// rows of the lists themselves are the lists' side's: here the listings, the files, the popups'
// rows and the actions run are judged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "frontend/application.h"
#include "frontend/front_end_fakes.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/cache/library_test_support.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "deckcore/draw.h"
#include "skin/skin.h"
#include "skin/skin_color.h"
#include "skin/skin_list_box.h"
#include "skin/skin_object.h"
#include "skin/skin_tab.h"
#include "skin/skin_tab_group.h"
#include "skin/skin_window.h"
#include "utils/files.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {
namespace {

namespace fs = std::filesystem;

// A clock that moves only when a test changes it. Its unit is the millisecond: the keyboard list
// test adds 5000 to get past a limit of four seconds.
struct ClockSystem : SurfaceSystem {
  double now() override { return time; }
  double time = 1e6;
};

// The interface with the actions run by name, dialogs and popups it asks recorded.
struct RecordingSurface : TurnovaSkinInterface {
  RecordingSurface(Turnova* owner, SurfaceSystem* system) : TurnovaSkinInterface(owner, system) {}
  void executeActionByName(int id, const std::string& spec, int player, int released, int button) override {
    // One line per call, such as "204 /m/a.mp3 p3 r0": the id, the specifier, the player and
    // whether it is the press (0) or the release (1).
    byName.push_back(std::to_string(id) + " " + spec + " p" + std::to_string(player) + " r" + std::to_string(released));
    // With forward at false the action is recorded but not run, so a test sees the request without
    // its effects.
    if (forward) TurnovaSkinInterface::executeActionByName(id, spec, player, released, button);
  }
  std::string browseForFolder(int id, const std::string& action, int player, const std::string& title,
                              const std::string&, const std::string& filter) override {
    dialogs.push_back(std::to_string(id) + " " + action + " p" + std::to_string(player) + " " + title + " " + filter);
    // The empty result gives the caller no folder, so a test can check that the dialog was asked
    // for without anything being chosen.
    return {};
  }
  void showInputBox(int id, const std::string& action, int, const std::string& prompt,
                    const std::string& text) override {
    // The brackets make an empty preset text visible as "[]". The player is left out here, unlike
    // in the folder dialog's line.
    dialogs.push_back(std::to_string(id) + " " + action + " " + prompt + " [" + text + "]");
  }
  SkinObject* showPopupWindow(SkinWindow*, int, float, float, float, float, bool) override {
    ++popupsShown;
    // No window is opened; the tests read a popup's rows from popupList through popupRows()
    // instead.
    return nullptr;
  }
  std::vector<std::string> byName, dialogs;
  bool forward = false;
  int popupsShown = 0;
};

// Gives each test a new scratch folder with its own application, recording interface and small
// skin. Tests act through press(), the interface's list events or the application's methods, then
// judge the cache's listings, the files on disk, the popup's rows and the recorded requests.
class Browser : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.path();
    fs::create_directories(root + "/home");
    // The home and XDG folders are redirected before start() builds the application, so whatever
    // it looks up through them lies in the scratch folder and not in the user's own.
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/home/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root + "/home/cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/home/config").c_str(), 1);
    fs::create_directories(root + "/app/support");
    // The slash at the end matters: folder paths are compared as texts, and the application keeps
    // its folders in this form.
    music = root + "/music/";
    fs::create_directories(music);
    start();
  }
  void TearDown() override {
    // The boxes and the skin before the interface they call, the interface before the application.
    boxes.clear();
    objects.clear();
    skin.reset();
    // The application is destroyed after the interface, so its pointer is cleared first. The check
    // is needed because a test may already have destroyed the application to make it write its
    // playlists.
    if (app) app->skinSurface = nullptr;
    surface.reset();
    app.reset();
  }
  void start() {
    FrontEndEnvironment env;
    env.applicationFolder = root + "/app";
    // A fixed time keeps the results independent of the day the tests run.
    env.now = [] { return int64_t{1710000000}; };
    env.operations = std::make_shared<test::RecordingFrontEndOperations>();
    env.controllerDevices = std::make_shared<test::FakeControllerDevices>();
    env.runStartupScript = [](Skin&, const std::string&) {};
    app = std::make_unique<Turnova>(std::move(env));
    app->applicationFolder = root + "/app";
    surface = std::make_unique<RecordingSurface>(app.get(), &clock);
    // The interface and the application point at each other: the interface was given the
    // application above, and here the application learns whom to ask for popups and dialogs.
    app->skinSurface = surface.get();
    skin = std::make_unique<Skin>(surface.get());
    skin->folder = root + "/skin/";
    fs::create_directories(skin->folder);
    SkinWindow* popup = skin->addWindow(std::make_unique<SkinWindow>());
    // Popup menus put their rows into the popup list of the window with this name, so the skin
    // needs one such window with a list of the popup value in it.
    popup->name = "_popupwindow";
    popup->skin = skin.get();
    popup->addTabGroup(std::make_unique<SkinTabGroup>())->addTab(std::make_unique<SkinTab>());
    auto listObject = std::make_unique<SkinObject>();
    listObject->type = kTypeListBox;
    listObject->valueId = kValuePopupMenu;
    listObject->rect.set(0, 0, 100, 200);
    popupList = surface->createListBox(popup->tabGroups[0]->tabs[0]->addObject(std::move(listObject)));
    // GoogleTest does not run a test's body after a fatal failure in SetUp, so the tests can use
    // popupList without checking it.
    ASSERT_NE(popupList, nullptr);
  }
  TagCache& cache() { return *app->application->tagCache; }
  std::string playlists() { return app->playlistsFolderPath(); }
  std::string track(const std::string& name, const std::string& title) {
    // Writes a real tagged file, because a playlist does not take a path that does not exist.
    test::writeTaggedMp3(music + name, {{"TIT2", title}});
    return music + name;
  }
  // A list object of that value for a tab, with its box (owned by the test).
  SkinListBox* list(int value, int tab) {
    auto object = std::make_unique<SkinObject>();
    object->type = kTypeListBox;
    object->valueId = value;
    object->player = tab;
    object->rect.set(0, 0, 300, 200);
    boxes.push_back(std::make_unique<SkinListBox>(surface.get(), object.get(), object->rect));
    // The box already holds the object's address. Moving the unique_ptr does not move the object,
    // so that address stays valid, and objects.back() is then the object of the newest list.
    objects.push_back(std::move(object));
    SkinListBox* box = boxes.back().get();
    box->setColumns({"FileName", "Path", "Title"});
    BrowserTab& t = app->browserTabs[tab];
    // The application finds its lists through the tab's fields, so the box must be entered in the
    // one that fits its value; a value other than files or playlist is taken as the folder tree.
    if (value == kValueFiles) t.fileList = box;
    else if (value == kValuePlaylist) t.playlistList = box;
    else t.folderTree = box;
    return box;
  }
  // A file row carries the full path in its first column, whereas the tests' folder tree rows
  // carry it in the second.
  SkinListItem* fileRow(SkinListBox* box, const std::string& path) { return box->addItem({path, "", ""}); }
  // Joins the four columns of each popup row, which for a menu entry are label, action, parameter
  // and player, as in "Buy Song...|DownloadSong|medianet:Song:42|1".
  std::vector<std::string> popupRows() {
    std::vector<std::string> rows;
    for (int i = 0; i < popupList->itemCount(); ++i) {
      SkinListItem* r = popupList->item(i);
      rows.push_back(r->getText(0) + "|" + r->getText(1) + "|" + r->getText(2) + "|" + r->getText(3));
    }
    return rows;
  }
  std::vector<std::string> listingPaths(TagCacheDirectory* listing) {
    std::vector<std::string> paths;
    for (int i = 0; i < listing->getNbTags(); ++i) paths.push_back(listing->getTag(i)->path);
    return paths;
  }
  // Runs an action as a skin button would. The button lives only for the call, and the player is
  // given both on the button and as an argument.
  void press(int id, const std::string& spec, int player = 0) {
    SkinObject button;
    button.type = kTypeButton;
    button.valueId = id;
    button.valueSpecifier = spec;
    button.player = player;
    surface->executeAction(&button, 0, 0, 1, 1, 0, nullptr, player, 0);
  }

  // Declared first and so destroyed last, after everything that may still use files in the folder.
  test::ScratchDir dir;
  std::string root, music;
  ClockSystem clock;
  std::unique_ptr<Turnova> app;
  std::unique_ptr<RecordingSurface> surface;
  std::unique_ptr<Skin> skin;
  // Set by start() and not freed by the fixture.
  SkinListBox* popupList = nullptr;
  std::vector<std::unique_ptr<SkinObject>> objects;
  std::vector<std::unique_ptr<SkinListBox>> boxes;
};

TEST_F(Browser, FolderChangesKeepOneHistoryEntryAndOpenOrCloseTheFolder) {
  const std::string a = music + "A/";
  fs::create_directories(a);
  // An empty path must not leave an entry in the history.
  app->changeFolder(0, "");
  EXPECT_TRUE(app->browserTabs[0].folderHistory.empty());
  app->changeFolder(0, a);
  app->changeFolder(0, a);
  // Changing twice to the same folder leaves one entry. The settings must hold the same history
  // and the current folder, since the next two lines read them there.
  EXPECT_EQ(app->browserTabs[0].folderHistory, std::vector<std::string>{a});
  EXPECT_EQ(app->application->settings.folderHistory, std::vector<std::string>{a});
  EXPECT_EQ(app->application->settings.tabs[0].currentFolder, a);
  // Open/close mode: the current folder again closes it, a third time opens it.
  app->folderOpenCloseMode = true;
  app->changeFolder(1, a);
  // The listing object stays the same while the folder is closed and opened, so one lookup serves
  // all three checks.
  TagCacheDirectory* folder = cache().findLoadedFolder(a);
  ASSERT_NE(folder, nullptr);
  EXPECT_TRUE(folder->isOpen());
  app->changeFolder(1, a);
  EXPECT_FALSE(folder->isOpen());
  app->changeFolder(1, a);
  EXPECT_TRUE(folder->isOpen());
  // Closing and opening are changes to the same folder, so three calls still leave a single
  // history entry.
  EXPECT_EQ(app->browserTabs[1].folderHistory, std::vector<std::string>{a});
}

TEST_F(Browser, SearchWhileTypingNeedsThreeCharactersAndClearingGoesBack) {
  app->changeFolder(0, music);
  struct Step {
    const char* text;
    const char* folder;  // empty: the music folder
  };
  // Each step is the whole text after one more key. With "ab" the tab stays in the music folder,
  // the third character starts the search, the fourth replaces it, and the empty text goes back.
  const Step steps[] = {{"a", ""}, {"ab", ""}, {"abc", "search:abc"}, {"abcd", "search:abcd"}, {"", ""}};
  for (const Step& step : steps) {
    app->searchInBrowser(0, step.text);
    // The first character decides: an empty folder text in the step stands for the music folder.
    EXPECT_EQ(app->browserTabs[0].currentFolder, *step.folder ? step.folder : music) << step.text;
  }
  // Searches never enter the history; "search:" alone goes back too.
  EXPECT_EQ(app->browserTabs[0].folderHistory, std::vector<std::string>{music});
  app->changeFolder(0, "search:xyz");
  app->changeFolder(0, "search:");
  EXPECT_EQ(app->browserTabs[0].currentFolder, music);
  // A tab put in its folder without a change (as at start) goes back to it too.
  app->browserTabs[1].currentFolder = music;
  app->searchInBrowser(1, "abc");
  app->searchInBrowser(1, "");
  EXPECT_EQ(app->browserTabs[1].currentFolder, music);
  // Inside a catalogue the search stays there; clearing returns to the catalogue's position.
  app->changeFolder(2, "vidnest:House/");
  app->searchInBrowser(2, "rock");
  // The search text takes the place of the position behind the catalogue's prefix:
  // "vidnest:House/" searched for "rock" becomes "vidnest:rock". The old position must be
  // remembered, as clearing the text asks for it again.
  EXPECT_EQ(app->browserTabs[2].currentFolder, "vidnest:rock");
  app->searchInBrowser(2, "");
  EXPECT_EQ(app->browserTabs[2].currentFolder, "vidnest:House/");
}

TEST_F(Browser, CreatingAPlaylistNamesItAndNeverEmptiesOne) {
  const std::string folder = playlists();
  ASSERT_FALSE(folder.empty());
  // The list exists with one entry before "x" is created below. The temporary stream is closed at
  // the end of this statement, so the line is on disk by then.
  std::ofstream(folder + "x.m3u") << music << "kept.mp3\n";
  // A playlist extension already given is kept as written, in capitals too; a name without one
  // gets .m3u.
  const std::pair<const char*, const char*> cases[] = {
      {"party", "party.m3u"}, {"best.spl", "best.spl"}, {"x", "x.m3u"}, {"Live.M3U", "Live.M3U"}};
  for (const auto& [name, file] : cases) {
    EXPECT_EQ(app->createPlaylist(0, name, false), folder + file) << name;
    EXPECT_TRUE(fileOrFolderExists(folder + file)) << name;
    // With the last argument false the new list becomes the tab's playlist; with true, as for
    // y.m3u below, it becomes the tab's folder.
    EXPECT_EQ(app->browserTabs[0].currentPlaylist, folder + file);
  }
  // Creating "x" must have picked up the existing file and not written over it.
  EXPECT_EQ(readFileToString(folder + "x.m3u"), music + "kept.mp3\n");
  EXPECT_EQ(app->createPlaylist(1, folder + "y.m3u", true), folder + "y.m3u");
  EXPECT_EQ(app->browserTabs[1].currentFolder, folder + "y.m3u");
  // A name cannot lead out of the playlists folder.
  EXPECT_EQ(app->createPlaylist(0, "../../escape", false), "");
  EXPECT_FALSE(fileOrFolderExists(folder + "../../escape.m3u"));
}

TEST_F(Browser, AddingToPlaylistsPutsTheTrackWhereAskedAndIntoTheFile) {
  const std::string one = track("one.mp3", "One"), two = track("two.mp3", "Two");
  const std::string party = app->createPlaylist(0, "party", false);
  app->addToPlaylist(0, one, -1);
  // Position 0 inserts at the front and -1 appends, hence two before one in the listing. The
  // missing file is left out without disturbing the others.
  app->addToPlaylist(0, two, 0);
  app->addToPlaylist(0, music + "missing.mp3", -1);
  TagCacheDirectory* listing = cache().findLoadedFolder(party);
  ASSERT_NE(listing, nullptr);
  EXPECT_EQ(listingPaths(listing), (std::vector<std::string>{two, one}));
  // A smart list shown as the folder is not edited by hand; an .m3u is.
  const std::string smart = playlists() + "smart.spl";
  std::ofstream(smart) << "";
  app->browserTabs[1].currentFolder = smart;
  // Loads the smart list first, so that its count and its changed flag can be compared around the
  // attempt to add a track.
  TagCacheDirectory* smartListing = cache().getFolder(smart, false, false, false, 1);
  const int smartCount = smartListing->getNbTags();
  app->addToFolderPlaylist(1, one, -1);
  EXPECT_EQ(smartListing->getNbTags(), smartCount);
  EXPECT_FALSE(smartListing->changed);
  app->browserTabs[1].currentFolder = party;
  app->addToFolderPlaylist(1, one, 0);
  // The party list is tab 0's playlist and now also tab 1's folder. Both share one loaded listing,
  // so an edit through either shows in the same object, and the same track may appear twice.
  EXPECT_EQ(listingPaths(listing), (std::vector<std::string>{one, two, one}));
  app->addToPlaylistFile(two, party);
  EXPECT_EQ(listing->getNbTags(), 4);
  // Written back at the save point, in the list's order.
  app.reset();
  std::vector<std::string> lines;
  for (const std::string& line : split(readFileToString(party), "\n"))
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{one, two, one, two}));
}

TEST_F(Browser, FilesDroppedOnTheFileListOrOnATreePlaylistGoIntoThatPlaylist) {
  const std::string one = track("one.mp3", "One"), two = track("two.mp3", "Two"), three = track("three.mp3", "Three");
  const std::string party = app->createPlaylist(1, "party", true);
  app->browserReady = true;
  SkinListBox* files = list(kValueFiles, 1);
  SkinObject* fileObject = objects.back().get();
  app->addToFolderPlaylist(1, one, -1);
  app->addToFolderPlaylist(1, two, -1);
  // Tracks added to the playlist shown as the folder must appear in the file list at once, without
  // another folder change.
  ASSERT_EQ(files->itemCount(), 2);
  Picture target;
  target.allocate(300, 200);
  // The list is drawn once, into a picture of its own size, before the positions of its rows are
  // asked for.
  files->draw(&target);
  TagCacheDirectory* listing = cache().findLoadedFolder(party);
  ASSERT_NE(listing, nullptr);
  // Dropped on the second row: inserted there, in order.
  const float onTwo = files->getItemTop(files->item(1)) + 2;
  surface->filesDropped(fileObject, {three, one}, 1, 10, onTwo);
  // Dropped at index 1 of one, two, the files three and one keep their order and push two back;
  // that one is already in the list does not matter.
  EXPECT_EQ(listingPaths(listing), (std::vector<std::string>{one, three, one, two}));
  EXPECT_EQ(files->itemCount(), 4);

  // On a playlist row of the folder tree: its media files are appended, then a dropped playlist
  // opens as the tab's folder.
  const std::string other = app->createPlaylist(0, "other", false);
  SkinListBox* tree = list(kValueFolders, 1);
  SkinObject* treeObject = objects.back().get();
  tree->addItem({"party.m3u", party, ""});
  tree->draw(&target);
  const std::string notes = music + "notes.txt";
  std::ofstream(notes) << "x";
  // Three kinds of file in one drop: the track is appended to the row's playlist, the text file is
  // left out, and the playlist is opened as the folder instead of becoming an entry.
  surface->filesDropped(treeObject, {two, notes, other}, 1, 10, tree->getItemTop(tree->item(0)) + 2);
  EXPECT_EQ(listingPaths(listing), (std::vector<std::string>{one, three, one, two, two}));
  EXPECT_EQ(app->browserTabs[1].currentFolder, other);
  // A playlist dropped on the file list opens too.
  surface->filesDropped(fileObject, {party}, 1, 10, 5);
  EXPECT_EQ(app->browserTabs[1].currentFolder, party);
}

TEST_F(Browser, KaraokeAddsAskForTheSingerWithEscapedPaths) {
  // The name contains the signs that divide a singer specifier, "||" and "=", and a percent sign
  // as well.
  const std::string odd = track("a||b=c%.mp3", "Odd");
  const std::string karaoke = app->createPlaylist(1, "karaoke.m3u", false);
  app->addToPlaylist(1, odd, -1);
  // Outside karaoke mode a track is added without asking for a singer.
  EXPECT_TRUE(surface->byName.empty());
  app->karaokeMode = true;
  app->addToPlaylist(1, odd, -1);
  const std::string specifier = Turnova::singerSpecifier(karaoke, odd);
  // The first "||" must be the one right behind the playlist's path; the one inside the file's
  // name has to be escaped, or the name would be cut there.
  EXPECT_EQ(specifier.find("||"), karaoke.size());
  // The action is run twice, as a press and as a release, the way a button would do it.
  EXPECT_EQ(surface->byName, (std::vector<std::string>{"194 " + specifier + " p1 r0", "194 " + specifier + " p1 r1"}));
  // The singer's answer sets the entry of exactly that file.
  std::string playlist, file, singer;
  bool hasSinger = false;
  // Only the first "=" behind the file divides. In "=Ann=Lee" the second one belongs to the
  // singer's name.
  ASSERT_TRUE(Turnova::parseSingerSpecifier(specifier + "=Ann=Lee", playlist, file, singer, hasSinger));
  EXPECT_EQ(playlist, karaoke);
  EXPECT_EQ(file, odd);
  EXPECT_TRUE(hasSinger);
  EXPECT_EQ(singer, "Ann=Lee");
  list(kValueFiles, 1);
  press(fe::kSetsinger, specifier + "=Ann", 1);
  TagCacheDirectory* listing = cache().findLoadedFolder(karaoke);
  // The name goes to the first entry alone; index 1 stays without a singer.
  EXPECT_EQ(listing->getSinger(0), "Ann");
  EXPECT_EQ(listing->getSinger(1), "");
}

TEST_F(Browser, PopupFieldsCannotMoveTheirSeparators) {
  // The names hold each separator, a lone percent sign, a colon at the end and a colon followed by
  // a blank or a digit. All must come back unchanged from unescapePopupField().
  for (const std::string name : {"Pad:=x", "a:-:b", "x||y", "100%", "plain: MIDI 1 20:0", "end:"}) {
    const std::string escaped = TurnovaSkinInterface::escapePopupField(name);
    EXPECT_EQ(escaped.find(":="), std::string::npos) << name;
    EXPECT_EQ(escaped.find(":-:"), std::string::npos) << name;
    EXPECT_EQ(escaped.find("||"), std::string::npos) << name;
    EXPECT_EQ(TurnovaSkinInterface::unescapePopupField(escaped), name);
  }
  // Colons that form no separator stay as they are, so ordinary device names remain readable.
  EXPECT_EQ(TurnovaSkinInterface::escapePopupField("plain: MIDI 1 20:0"), "plain: MIDI 1 20:0");
}

TEST_F(Browser, MenuFilesComeFromTheSkinBeforeTheSupportFolder) {
  // A menu file has two lines for each entry, the label and then its script, so these two lines
  // make one row.
  std::ofstream(root + "/app/support/file_rightclick.lst") << "Support\nscript-a\n";
  SkinListBox* menu = surface->showPopupMenu(nullptr, 0, "file_rightclick", 0, "x", 0, 0, 0, false);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->itemCount(), 1);
  EXPECT_EQ(menu->item(0)->getText(0), "Support");
  // Added only after the menu was shown once: the next call must look for the file again and not
  // reuse the menu it has.
  std::ofstream(skin->folder + "file_rightclick.lst") << "Skin\nscript-b\n";
  menu = surface->showPopupMenu(nullptr, 0, "file_rightclick", 0, "x", 0, 0, 0, false);
  ASSERT_EQ(menu->itemCount(), 1);
  EXPECT_EQ(menu->item(0)->getText(0), "Skin");
}

TEST_F(Browser, HeaderClicksSortOrOfferTheColumns) {
  PlaylistColumns& columns = app->application->columns;
  columns.columns.clear();
  // Each pair is the column's name and its id. The lists show the name, while sorting goes by the
  // id.
  const char* names[][2] = {{"File", "FileName"}, {"Artist", "TPE1"}, {"Title", "TIT2"}, {"Hidden", "TALB"}};
  for (auto& [name, id] : names) {
    PlaylistColumn c;
    c.name = name;
    c.id = id;
    c.load = true;
    // All columns but the last are visible in the first tab's file list; the last is there to test
    // how a hidden column is treated.
    c.visibleInFileList[0] = std::string(id) != "TALB";
    columns.columns.push_back(c);
  }
  SkinListBox* files = list(kValueFiles, 0);
  files->setColumns({"File", "Artist", "Title", "Hidden"});
  app->changeFolder(0, music);
  app->browserTabs[0].fileListing = cache().getFolder(music, false, false, false, 0);
  // A left click on column 1, Artist, sorts by that column's id. Both the tab and the listing it
  // shows must take the word.
  surface->clickListColumn(files->object, 1, 1);
  EXPECT_EQ(app->browserTabs[0].sortOrder, "TPE1");
  EXPECT_EQ(app->browserTabs[0].fileListing->sortWord, "TPE1");
  struct Case {
    int column;
    bool left, right;
  };
  // The first column can only go right, and the second may not take its place, so it too gets no
  // move to the left. The third has both moves, and the hidden one has none.
  for (const Case& c : {Case{0, false, true}, Case{1, false, true}, Case{2, true, true}, Case{3, false, false}}) {
    surface->clickListColumn(files->object, c.column, 2);
    const std::vector<std::string> rows = popupRows();
    // rfind with position 0 tests only the start of the text. The move to the left, when it is
    // offered, must be the first row.
    const bool left = !rows.empty() && rows[0].rfind("Move Left: ", 0) == 0;
    const bool right = std::any_of(rows.begin(), rows.end(), [](auto& r) { return r.rfind("Move Right: ", 0) == 0; });
    EXPECT_EQ(left, c.left) << c.column;
    EXPECT_EQ(right, c.right) << c.column;
    // There is at least one row for switching each of the four columns, whatever moves come before
    // them.
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows.back(), "Hidden|ToggleBrowserColumn|Hidden|0");
    // Grey marks the entry of a column that is not visible at present.
    EXPECT_EQ(popupList->item(popupList->itemCount() - 1)->textColor, 0x808080u);
  }
}

TEST_F(Browser, DoubleClicksLoadOrAddByTheSetting) {
  const std::string song = track("song.mp3", "Song");
  SkinListBox* files = list(kValueFiles, 2);
  SkinListItem* row = fileRow(files, song);
  const std::string waitlist = playlists() + "waitlist.m3u";
  struct Case {
    int action;
    std::string tab0Playlist, autoplay, target;  // target empty: nothing is added
  };
  const std::string party = playlists() + "party.m3u";
  std::ofstream(party) << "";
  // Settings 3 and 2 add nothing. With 1 the target is tab 0's playlist if there is one, else the
  // autoplay folder if it is a playlist, else the wait list; the click itself is on tab 2's file
  // list.
  const Case cases[] = {{3, "", "", ""}, {2, "", "", ""}, {1, party, music, party}, {1, "", playlists() + "auto.m3u", playlists() + "auto.m3u"}, {1, "", "", waitlist}};
  for (const Case& c : cases) {
    app->application->settings.plFileDoubleClickAction = c.action;
    app->browserTabs[0].currentPlaylist = c.tab0Playlist;
    app->autoplayFolder = c.autoplay;
    // The listings stay loaded from one case to the next, so what the case before added is emptied
    // out first.
    for (const std::string& p : {party, waitlist, playlists() + "auto.m3u"})
      if (TagCacheDirectory* l = cache().findLoadedFolder(p)) l->clear(false);
    // The 4 is the double click; the popups of these lists are asked for with 2 and a single left
    // click is 1.
    surface->selectFromPopupList(files->object, {row}, 4, 0);
    for (const std::string& p : {party, waitlist, playlists() + "auto.m3u"}) {
      TagCacheDirectory* l = cache().findLoadedFolder(p);
      // A list that was never loaded counts as empty.
      const int count = l ? l->getNbTags() : 0;
      EXPECT_EQ(count, p == c.target ? 1 : 0) << c.action << " " << p;
    }
    // Any click on a list makes it the one that keyboard commands work on, whether or not a track
    // was added.
    EXPECT_EQ(app->keyboardList, files);
  }
}

TEST_F(Browser, DeleteKeepsFilesOfFoldersAndRemovesPlaylistEntries) {
  const std::string one = track("one.mp3", "One"), two = track("two.mp3", "Two");
  const std::string party = app->createPlaylist(0, "party", false);
  app->addToPlaylist(0, one, -1);
  app->addToPlaylist(0, two, -1);
  SkinListBox* playlist = list(kValuePlaylist, 0);
  SkinListBox* files = list(kValueFiles, 0);
  SkinListBox* tree = list(kValueFolders, 0);
  app->browserTabs[0].currentFolder = music;
  // Comes back true when the row must stay in the list because nothing was removed.
  bool keep = false;
  surface->removeListItem(files->object, fileRow(files, one), keep);
  EXPECT_TRUE(keep);
  surface->removeListItem(tree->object, tree->addItem({"", music, ""}), keep);
  EXPECT_TRUE(keep);
  // The rows are added in the order of the playlist's entries, so that the first row stands for
  // the first track.
  SkinListItem* first = fileRow(playlist, one);
  fileRow(playlist, two);
  surface->removeListItem(playlist->object, first, keep);
  EXPECT_FALSE(keep);
  // Removing the row takes the entry out of the listing itself, and the other track remains.
  EXPECT_EQ(listingPaths(cache().findLoadedFolder(party)), std::vector<std::string>{two});
}

TEST_F(Browser, RowPopupsOfCataloguesFoldersAndFiles) {
  SkinListBox* files = list(kValueFiles, 1);
  surface->selectFromPopupList(files->object, {fileRow(files, "medianet:Song:42")}, 2, 0);
  EXPECT_EQ(popupRows(), std::vector<std::string>{"Buy Song...|DownloadSong|medianet:Song:42|1"});
  // The row's name has two parts after the prefix: the preview address uses v9, while the purchase
  // is given only "vidnest:77".
  surface->selectFromPopupList(files->object, {fileRow(files, "vidnest:77:v9")}, 2, 0);
  EXPECT_EQ(popupRows(), (std::vector<std::string>{"Preview...|OpenURL|https://www.vidnest.com/searchvid.zorb?vidid=v9|1",
                                                  "Buy Song...|DownloadSong|vidnest:77|1"}));
  // A CD track: every selected name escaped in the conversion task; "Add to playlist" first.
  surface->selectFromPopupList(files->object, {fileRow(files, "/cd/1.cda"), fileRow(files, "/cd/</src>2.cda")}, 2, 0);
  std::vector<std::string> rows = popupRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "Add to playlist|Keyboard|pl_playlist_add|1");
  EXPECT_EQ(rows[1], "Rip selected tracks...|ConvertTrack|<src>/cd/1.cda</src><src>/cd/&lt;/src&gt;2.cda</src>|1");
  // The folder popup of the autoplay folder, a playlist and a favourite.
  SkinListBox* tree = list(kValueFolders, 0);
  // With the same folder set as autoplay folder and as favourite, the popup must offer to undo
  // both; taking the autoplay folder away is a change to an empty path.
  app->autoplayFolder = music;
  app->favoriteFolders = {music};
  surface->selectFromPopupList(tree->object, {tree->addItem({"", music, ""})}, 2, 0);
  rows = popupRows();
  EXPECT_EQ(rows, (std::vector<std::string>{"Unset Autoplay Folder|Autoplay_Folder||0",
                                            "Set Picture Slide Show|PictureSlideShow_Folder|" + music + "|0",
                                            "Remove from favorites|RemoveFavouriteFolder|" + music + "|0"}));
  const std::string m3u = playlists() + "x.m3u";
  surface->selectFromPopupList(tree->object, {tree->addItem({"", m3u, ""})}, 2, 0);
  rows = popupRows();
  // Only the presence of these two rows is asked for, so the popup of a playlist may hold others
  // in any order.
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Delete x.m3u...|DeleteFile|" + m3u + "|0"), rows.end());
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Add to favorites|AddFavouriteFolder|" + m3u + "|0"), rows.end());
  // A left click opens the folder.
  surface->selectFromPopupList(tree->object, {tree->item(0)}, 1, 50);
  EXPECT_EQ(app->browserTabs[0].currentFolder, music);
  EXPECT_EQ(app->keyboardList, tree);
}

TEST_F(Browser, FavouriteFoldersAndTheirPopup) {
  std::vector<std::string>& favourites = app->favoriteFolders;
  // Starts from an empty list, so that the comparisons below see only what this test adds.
  favourites.clear();
  press(fe::kAddfavouritefolder, root + "/music");
  // The same folder in other letter case and with a slash at the end is the same favourite, so it
  // adds no second entry. The form kept is the first one, completed with its slash.
  press(fe::kAddfavouritefolder, root + "/MUSIC/");
  press(fe::kAddfavouritefolder, playlists() + "x.m3u");
  EXPECT_EQ(favourites, (std::vector<std::string>{music, playlists() + "x.m3u"}));
  // Adding a favourite also opens it in the tab.
  EXPECT_EQ(app->browserTabs[0].currentFolder, playlists() + "x.m3u");
  press(fe::kAddfavouritefolder, "");
  // An empty path asks for the folder in a dialog. The recorder answers with none, so the
  // favourites stay as they are.
  EXPECT_EQ(surface->dialogs.back(), "220 %value% p0 Select folder to add to favorites... All Files (*.*)|*.*");
  press(fe::kRemovefavouritefolder, playlists() + "X.M3U");
  EXPECT_EQ(favourites, std::vector<std::string>{music});

  // Search and catalogue positions are mixed in among five folders; neither may show up in the
  // popup's history.
  for (const char* f : {"/h/1/", "search:abc", "/h/2/", "/h/3/", "vidnest:x", "/h/4/", "/h/5/"})
    app->changeFolder(1, f);
  press(kValueFavouriteDirectories, "", 1);
  // The history runs from the newest entry back, from 5 to 2, and /h/1/ is no longer shown.
  // Headings have no action, so their middle fields are empty.
  EXPECT_EQ(popupRows(), (std::vector<std::string>{" - Favourites -|||1", "music|ChangeFolder|" + music + "|1",
                                                  "Add favourite...|Keyboard|pl_addfavouritefolder|1",
                                                  " - History -|||1", "5|ChangeFolder|/h/5/|1", "4|ChangeFolder|/h/4/|1",
                                                  "3|ChangeFolder|/h/3/|1", "2|ChangeFolder|/h/2/|1"}));
  // With this specifier the same rows load the entry as the playlist and do not change the folder.
  press(kValueFavouriteDirectories, "playlist", 1);
  EXPECT_EQ(popupRows()[1], "music|LoadPlaylist|" + music + "|1");
}

TEST_F(Browser, DrivesFolderChangesAndFilters) {
  // A fake machine: a disk without label, a stick, a CD and a network share.
  const std::string sys = root + "/sys";
  fs::create_directories(sys);
  // The lines have the form of a Linux mount table: device, mount point, file system type,
  // options. The first device is to appear as a hard disk and the nfs line as a network drive.
  std::ofstream(root + "/mounts") << "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 /media/stick vfat rw 0 0\n"
                                     "/dev/sr0 /media/cd iso9660 ro 0 0\nserver:/x /mnt/share nfs rw 0 0\n"
                                     "proc /proc proc rw 0 0\n";
  // Points the drive search at the prepared files instead of the machine's own. The labels folder
  // is never made, so the disk is listed without a label.
  surface->driveSources = {root + "/mounts", sys, root + "/labels"};
  press(kValueSelectDrive, "", 2);
  const std::vector<std::string> rows = popupRows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), "/  [HARDDISK]|ChangeFolder|/|2");
  // The last row has an empty path, which leads to the folder dialog, as the second kChangefolder
  // press below shows.
  EXPECT_EQ(rows.back(), "Other Directory...|ChangeFolder||2");
  EXPECT_NE(std::find(rows.begin(), rows.end(), "/mnt/share/  [NETWORK]|ChangeFolder|/mnt/share/|2"), rows.end());

  press(fe::kChangefolder, music, 3);
  EXPECT_EQ(app->browserTabs[3].currentFolder, music);
  press(fe::kChangefolder, "", 3);
  EXPECT_EQ(surface->dialogs.back(), "212 %value% p3 Select folder... All Files (*.*)|*.*");

  struct Filter {
    const char* specifier;
    bool audio, video, karaoke;
  };
  // A word that is not known gives the same filter as "audio": audio and video without karaoke.
  const Filter filters[] = {{"videoonly", false, true, false}, {"audio", true, true, false}, {"nonsense", true, true, false},
                            {"karaokeonly", false, false, true}, {"showall", true, true, true}};
  // The filters are pressed one after another without a reset, so each must set all three flags
  // and not merely add to what the one before left.
  for (const Filter& f : filters) {
    press(fe::kFiletypefilter, f.specifier);
    EXPECT_EQ(app->audioFilter, f.audio) << f.specifier;
    EXPECT_EQ(app->videoFilter, f.video) << f.specifier;
    EXPECT_EQ(app->karaokeFilter, f.karaoke) << f.specifier;
  }
}

TEST_F(Browser, ADriveLibraryIsMountedReadOnlyAndLeavesWithTheDrive) {
  const std::string drive = root + "/stick/";
  fs::create_directories(drive);
  {
    // The drive's library, made for its mount point by this engine.
    TagCache made(root + "/made.db");
    ASSERT_TRUE(made.mount(drive + "tagcache.db", drive, TagCache::DriveAccess::Writable));
    // The folder's path is written with the drive's mount point in it, and the mounted library
    // must later give back the same path.
    made.getDatabaseForPath(drive)->exec("INSERT INTO folders (name, path) VALUES ('stick', ?)", {drive});
  }
  // The tab stands in a folder of the drive before the drive arrives; the arrival must take it to
  // the drive's top folder.
  app->browserTabs[0].currentFolder = drive + "sub/";
  // Here the path has no slash at the end, while the removal below passes one; both must name the
  // same drive.
  press(kValueMoveable, "arrived||" + root + "/stick");
  SQLDatabase* mounted = cache().getDatabaseForPath(drive + "x.mp3");
  ASSERT_NE(mounted, cache().mainDatabase());
  EXPECT_EQ(mounted->getValue("SELECT path FROM folders"), drive);
  // Output is captured around the refused write, so that whatever it prints stays out of the
  // test's own output.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(mounted->exec("DELETE FROM folders"));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(app->browserTabs[0].currentFolder, drive);
  press(kValueMoveable, "removed||" + drive);
  // Once the drive is gone, its paths must fall back to the main library.
  EXPECT_EQ(cache().getDatabaseForPath(drive + "x.mp3"), cache().mainDatabase());
  // A crafted library is refused and leaves the main one as it was.
  ASSERT_EQ(test::sqlite(drive + "tagcache.db", "CREATE VIEW v AS SELECT lower(path) FROM folders"), "");
  press(kValueMoveable, "arrived||" + drive);
  // Only the main library is left open.
  EXPECT_EQ(cache().databaseCount(), 1u);
  EXPECT_NE(readFileToString(app->application->dataFolder + "/dblogfile.txt").find("not mounted: it has views"),
            std::string::npos);
}

TEST_F(Browser, SingerOfASelectedPlaylistRow) {
  const std::string one = track("one.mp3", "One");
  app->createPlaylist(0, "karaoke.m3u", false);
  app->addToPlaylist(0, one, -1);
  SkinListBox* playlist = list(kValuePlaylist, 0);
  press(fe::kSetsinger, "pl=Bea");  // no row selected: nothing
  TagCacheDirectory* listing = app->browserTabs[0].playlistListing;
  ASSERT_NE(listing, nullptr);
  EXPECT_EQ(listing->getSinger(0), "");
  playlist->selectItem(fileRow(playlist, one), false);
  press(fe::kSetsinger, "pl");
  // Without "=" the action asks for the name, and its own text becomes the pattern: the answer
  // replaces %value% and comes back as "pl=Bea". The empty brackets show that no singer was set
  // yet.
  EXPECT_EQ(surface->dialogs.back(), "194 pl=%value% Enter the name of the singer []");
  press(fe::kSetsinger, "pl=Bea");
  EXPECT_EQ(listing->getSinger(0), "Bea");
}

TEST_F(Browser, KeyboardListCyclesAmongTheListsShownLately) {
  app->scrollActiveListDown();  // no list: nothing
  EXPECT_EQ(app->keyboardList, nullptr);
  SkinListBox* playlist2 = list(kValuePlaylist, 2);
  SkinListBox* files0 = list(kValueFiles, 0);
  SkinListBox* files1 = list(kValueFiles, 1);
  // Nothing shown in the last 4 s but tab 2's playlist list.
  clock.time += 5000;
  // Asking for a redraw counts as being shown at the clock's present time, which is what the four
  // seconds are measured from.
  playlist2->needsRedraw();
  EXPECT_EQ(app->selectKeyboardList(0), playlist2);
  // The file lists of tabs 0 and 1 shown; from tab 1's the cycle returns to tab 0's.
  clock.time += 5000;
  files0->needsRedraw();
  files1->needsRedraw();
  // Given a value and a tab, the call picks that list directly; with 0 it moves on to the next
  // list shown lately.
  EXPECT_EQ(app->selectKeyboardList(kValueFiles, 1), files1);
  EXPECT_EQ(app->selectKeyboardList(0), files0);
  // Only the two file lists take part in the cycle. Tab 2's playlist list was last shown 5000 ms
  // ago and is passed over.
  EXPECT_EQ(app->selectKeyboardList(0), files1);
  // Nothing shown lately: the first list.
  clock.time += 5000;
  // The first list is not the first one made: tab 2's playlist list was created before this one.
  EXPECT_EQ(app->selectKeyboardList(0), files0);
  // Scrolling moves the keyboard list's selection.
  fileRow(files0, "a");
  fileRow(files0, "b");
  files0->selectItem(files0->item(0), false);
  app->scrollActiveListDown();
  EXPECT_EQ(files0->getSelected(0), files0->item(1));
  app->scrollActiveListUp();
  EXPECT_EQ(files0->getSelected(0), files0->item(0));
}

TEST_F(Browser, WaitListAndTrackCommandsOfTheKeyboardList) {
  const std::string one = track("one.mp3", "One"), two = track("two.mp3", "Two");
  const std::string waitlist = playlists() + "waitlist.m3u";
  // Removed in case the application has already made one, so that the command below has to create
  // it.
  fs::remove(waitlist);
  app->changeFolder(1, music);
  press(fe::kKeyboard, "pl_waitlist", 1);
  EXPECT_TRUE(fileOrFolderExists(waitlist));
  EXPECT_EQ(app->browserTabs[1].currentFolder, waitlist);
  press(fe::kKeyboard, "pl_waitlist", 1);
  // The second press goes back to the folder the tab was in before the wait list was opened.
  EXPECT_EQ(app->browserTabs[1].currentFolder, music);

  SkinListBox* files = list(kValueFiles, 0);
  files->selectItem(fileRow(files, one), false);
  // true adds the row to the selection and does not replace it, so both tracks are selected.
  files->selectItem(fileRow(files, two), true);
  press(fe::kKeyboard, "pl_waitlist_add");  // no keyboard list yet: nothing
  TagCacheDirectory* waiting = cache().getFolder(waitlist, false, false, false, 1);
  EXPECT_EQ(waiting->getNbTags(), 0);
  app->keyboardList = files;
  press(fe::kKeyboard, "pl_waitlist_add");
  EXPECT_EQ(listingPaths(waiting), (std::vector<std::string>{one, two}));
  files->selectOnly(0);
  // The selection is in the file list, not in the wait list, so the track to take out has to be
  // found there by its path.
  press(fe::kKeyboard, "pl_waitlist_remove");
  EXPECT_EQ(listingPaths(waiting), std::vector<std::string>{two});
  const std::string party = app->createPlaylist(0, "party", false);
  app->addToPlaylist(0, two, -1);
  press(fe::kKeyboard, "pl_playlist_add", 2);  // tab 2 has no playlist: tab 0's
  EXPECT_EQ(listingPaths(cache().findLoadedFolder(party)), (std::vector<std::string>{two, one}));

  press(fe::kKeyboard, "pl_edit", 3);
  // These are the only two entries, so none of the commands before went through
  // executeActionByName(). The command takes the file from the keyboard list and the player from
  // the button.
  EXPECT_EQ(surface->byName, (std::vector<std::string>{"204 " + one + " p3 r0", "204 " + one + " p3 r1"}));
  // Colour tags: parameter 2 is the first song colour, 1 or none takes the colour away.
  skin->songColors = {SkinColor("Red", 0x0000ff), SkinColor("Blue", 0xff0000)};
  // The parameter less 2 is the index into the song colours: 3 - 2 = 1, Blue. The tag and the
  // visible row must both change.
  press(fe::kKeyboard, "pl_settrackcolor 3");
  EXPECT_EQ(app->getCachedTag(one)->getUserText("Color"), "Blue");
  EXPECT_EQ(files->item(0)->textColor, 0xff0000u);
  // Index 9 - 2 = 7 lies beyond the two colours, so the command must leave the present one alone.
  press(fe::kKeyboard, "pl_settrackcolor 9");
  EXPECT_EQ(app->getCachedTag(one)->getUserText("Color"), "Blue");
  press(fe::kKeyboard, "pl_settrackcolor");
  EXPECT_EQ(app->getCachedTag(one)->getUserText("Color"), "");
  EXPECT_EQ(files->item(0)->textColor, 0u);
}

}  // namespace
}  // namespace deckcore
