// The browser's lists over the real tag cache on a temporary database: list boxes made for list
// objects (ready flag, tabs, loaded columns, formats, default widths), the controller device
// list over fake devices, the folder tree of a generated library, the texts, icons and colours
// of track rows, and the file lists filled on the refill thread (a refresh that cuts a fill
// short, the switch to a recursive listing).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

// Before the recording interface, whose namespace deckcore::testing would hide gtest's.
#include "utils/test_support.h"
// clang-format off
#include "devices/hid_device.h"
#include "devices/hid_object.h"
#include "devices/hid_tab.h"
#include "devices/skin_vocabulary.h"
#include "frontend/application.h"
#include "frontend/front_end_fakes.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "skin/skin.h"
#include "skin/skin_color.h"
#include "skin/skin_list_box.h"
#include "skin/skin_object.h"
#include "utils/imaging/picture.h"
// clang-format on

namespace deckcore {
namespace {

namespace fs = std::filesystem;

// Texts measure 7 units a character, so default widths do not depend on the machine's fonts.
class MeasuringSurface : public TurnovaSkinInterface {
 public:
  using TurnovaSkinInterface::TurnovaSkinInterface;
  // Either output may be null, so a caller can ask for one measure alone. Font and picture are
  // ignored: "xx" is 14 units wide and 14 high on every machine.
  void measureText(Picture*, const std::string& text, float* width, float* height, SkinFont*) override {
    if (width) *width = 7.0f * static_cast<float>(text.size());
    if (height) *height = 14;
  }
};

// The id doubles as the name, and the column is visible in both kinds of list in all four tabs, so
// a test hides one by clearing a single flag. The sample text becomes the default length, from
// which a list without widths of its own measures the column.
PlaylistColumn column(const std::string& id, bool load, const std::string& sample = "", int type = 0) {
  PlaylistColumn c;
  c.name = id;
  c.id = id;
  c.load = load;
  c.type = type;
  c.defaultLength = sample;
  for (int t = 0; t < 4; ++t) c.visibleInFileList[t] = c.visibleInPlaylistList[t] = true;
  return c;
}

// A tree row as compared: level, name, path (relative to the test's folder) and icon index.
std::string rowText(const SkinListBox& tree, int i, const std::string& root, const Turnova& app) {
  // The item is borrowed from the tree; a refill may replace it, so its texts are read into a
  // string at once. Sub-folder C of Music, one level down with a closed icon, reads "1 C
  // ~/Music/C/ #0".
  SkinListItem* row = tree.item(i);
  std::string path = row->getText(1);
  // A prefix test: rfind from position 0 matches at the start or not at all. Paths outside the
  // scratch folder, such as "/" or "itunes:", stay as they are.
  if (path.rfind(root, 0) == 0) path = "~" + path.substr(root.size());
  int icon = -1;
  // Icons are compared by address, not by content. Null entries are skipped, so a row without an
  // icon keeps -1 and gets no "#" part instead of matching an empty slot.
  for (std::size_t k = 0; k < tree.icons.size(); ++k)
    if (tree.icons[k] && tree.icons[k] == row->icon) icon = static_cast<int>(k);
  (void)app;
  return std::to_string(row->indent) + " " + row->getText(0) + " " + path + (icon >= 0 ? " #" + std::to_string(icon) : "");
}

// Each test gets a fresh Turnova whose home, cache and application folders lie in a scratch
// directory, with fakes for the devices, the operations and the clock. No list box exists until a
// test sets browserReady; after that make() creates boxes and settle() drives the frames that
// bring their rows in.
class BrowserLists : public ::testing::Test {
 protected:
  // The environment variables are set before the Turnova is built, so whatever it reads from them
  // while starting leads into the scratch folder and not into the user's own files. The surface
  // comes after it, because it is constructed from the application, and is then handed back as a
  // raw pointer.
  void SetUp() override {
    root = dir.path();
    fs::create_directories(root + "/home/Music");
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/home/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root + "/home/cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/home/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/home").c_str(), 1);
    unsetenv("XDG_MUSIC_DIR");
    fs::create_directories(root + "/app");
    FrontEndEnvironment env;
    env.applicationFolder = root + "/app";
    // Clock in whole seconds, fixed for the run. It holds the same moment as the fixture's now,
    // from which the tests count back to get ages and play times.
    env.now = [] { return int64_t{1710000000}; };
    env.operations = std::make_shared<test::RecordingFrontEndOperations>();
    env.controllerDevices = devices;
    env.runStartupScript = [](Skin&, const std::string&) {};
    app = std::make_unique<Turnova>(std::move(env));
    surface = std::make_unique<MeasuringSurface>(app.get());
    app->skinSurface = surface.get();
    // Reads the member at each call rather than copying it, so a test that changes now moves the
    // browser's clock as well.
    app->browserNow = [this] { return now; };
    // The drives of the fake mount table; the real one is never read.
    app->listTreeDrives = [] { return std::vector<Turnova::TreeDrive>{{"/", "fixed", ""}}; };
    // Icons to tell the rows apart: nine distinct pictures.
    for (auto& p : icons) p = std::make_unique<Picture>();
  }
  // The application keeps plain pointers to boxes which the skin objects own. Clearing the objects
  // first would leave those pointers dangling while the application shuts down.
  void TearDown() override {
    app.reset();  // before the objects that own its boxes
    objects.clear();
  }

  // Makes the skin object a list box is requested for. The vector holds owning pointers, so the
  // returned raw pointer stays valid when later calls make the vector grow; it ends in TearDown.
  // The right and bottom edges equal width and height, which puts the rectangle at the origin.
  SkinObject* listObject(int valueId, int player, float width = 330) {
    auto o = std::make_unique<SkinObject>();
    o->type = kTypeListBox;
    o->valueId = valueId;
    o->player = player;
    o->rect.width = o->rect.right = width;
    o->rect.height = o->rect.bottom = 200;
    objects.push_back(std::move(o));
    return objects.back().get();
  }
  // The object's player number serves as the tab. Returns null as long as browserReady is false,
  // so tests set that flag before they ask for a box.
  SkinListBox* make(SkinObject* o) { return app->createBrowserListBox(o, o->player, o->rect); }
  // Lends the nine pictures to the list, and the fixture keeps owning them. Rows take an icon when
  // they are filled, so a tree has to be filled again after this call before rowText can number
  // its icons.
  void giveIcons(SkinListBox* list) {
    list->icons.clear();
    for (auto& p : icons) list->icons.push_back(p.get());
  }
  // Creates missing parents too and returns the path with a trailing slash, the form in which the
  // tests set current folders. "Music" here lies directly under the scratch root, not in the home
  // folder.
  std::string folder(const std::string& relative) {
    fs::create_directories(root + "/" + relative);
    return root + "/" + relative + "/";
  }
  // Lets the tag cache and the refill thread finish and hands their rows to the lists.
  void settle(int looks = 2000) {
    // Each look plays one window frame, then asks whether anything is still under way: the refill
    // thread, the tag cache, rows not yet handed over, or a tab waiting for its listing. With 5 ms
    // between looks, the default 2000 looks allow about ten seconds.
    for (int i = 0; i < looks; ++i) {
      app->updateBrowserLists();
      bool waiting = app->browserRefillRunning() || app->application->tagCache->isBusy() || app->browserRowsPending();
      for (const BrowserTab& tab : app->browserTabs) waiting = waiting || tab.fileListWaiting;
      if (!waiting) {
        // One more frame once nothing is waiting, for work that finished between the update above
        // and the checks.
        app->updateBrowserLists();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A non-fatal failure: the test goes on, and its own checks then show what the lists held when
    // time ran out.
    ADD_FAILURE() << "the lists did not settle";
  }
  // Needs the tab's folder tree to exist already; it is not created here.
  std::vector<std::string> treeRows(int tab) {
    std::vector<std::string> rows;
    SkinListBox* tree = app->browserTabs[tab].folderTree;
    for (int i = 0; i < tree->itemCount(); ++i) rows.push_back(rowText(*tree, i, root, *app));
    return rows;
  }
  std::string selectedPath(int tab) {
    SkinListBox* tree = app->browserTabs[tab].folderTree;
    // With no selection or several, the count in brackets is returned, such as "(0)". That cannot
    // equal a path, so the comparison fails and its message says how many rows were selected.
    return tree->getNbSelected() == 1 ? tree->getSelected(0)->getText(1) : "(" + std::to_string(tree->getNbSelected()) + ")";
  }

  // Declared first and so destroyed last: the scratch folder outlives everything that may still
  // have files open in it.
  test::ScratchDir dir;
  std::string root;
  int64_t now = 1710000000;
  std::shared_ptr<test::FakeControllerDevices> devices = std::make_shared<test::FakeControllerDevices>();
  std::unique_ptr<Picture> icons[9];
  std::unique_ptr<MeasuringSurface> surface;
  std::vector<std::unique_ptr<SkinObject>> objects;
  // Declared last, so it would go before the surface and the objects even without TearDown, the
  // order its raw pointers need.
  std::unique_ptr<Turnova> app;
};

TEST_F(BrowserLists, BoxesWaitForTheLayoutBelongToTheirTabAndShowOnlyLoadedColumns) {
  PlaylistColumns& columns = app->application->columns;
  // B is not loaded, so its ten-character sample, 70 units wide, must not enter the widths. If it
  // were counted, the shares of A and C would be 14/112 and 28/112 before normalising.
  columns.columns = {column("A", true, "xx"), column("B", false, "xxxxxxxxxx"), column("C", true, "xxxx")};
  columns.playlistFormat = "%[1]///%[2]";
  columns.browserFormat = "%[2]";
  // Leaves tab 0 without widths of its own, so that those checked below can come from the samples.
  app->browserTabs[0].playlistColumnWidths.clear();

  // Leaves exactly 42 units for the columns after the 30 that are taken off, the sum of A's 14 and
  // C's 28.
  SkinObject* playlist = listObject(kValuePlaylist, 7, 30 + 42);
  EXPECT_EQ(make(playlist), nullptr) << "no box before the windows are laid out";
  app->browserReady = true;
  SkinListBox* list = make(playlist);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(make(playlist), list) << "the same object gets the same box";
  EXPECT_EQ(app->browserTabs[0].playlistList, list) << "player 7 counts as tab 0";
  EXPECT_EQ(playlist->states[0].listBox.get(), list) << "the object owns its box";

  EXPECT_EQ(list->columns, (std::vector<std::string>{"A", "C"}));
  ASSERT_EQ(list->columnWidths.size(), 2u);
  // Widths from the samples over the width less 30: 14/42 and 28/42, normalised.
  EXPECT_NEAR(list->columnWidths[0], 1.0 / 3, 1e-4);
  EXPECT_NEAR(list->columnWidths[1], 2.0 / 3, 1e-4);
  EXPECT_EQ(list->mainFormat, "%[1]");
  EXPECT_EQ(list->rightFormat, "%[2]");
  EXPECT_EQ(list->searchColumn, 2);
  EXPECT_TRUE(app->isBrowserListBox(list));

  // C hidden in tab 1's file list: the box's second column is the one hidden.
  columns.columns[2].visibleInFileList[1] = false;
  SkinListBox* files = make(listObject(kValueFiles, 1));
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->mainFormat, "%[2]");
  EXPECT_EQ(files->rightFormat, "") << "a format without /// sets the main one only";
  EXPECT_EQ(files->columnVisible, (std::vector<bool>{true, false}));
  EXPECT_EQ(app->getTabList(1, kValueFiles), files);

  SkinListBox* tree = make(listObject(kValueFolders, 2));
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->columns, (std::vector<std::string>{"Name", "Path"}));
  EXPECT_FALSE(app->isBrowserListBox(tree)) << "trees are not browser lists";
  EXPECT_FALSE(app->isBrowserListBox(nullptr));

  // A relayout forgets the boxes; the object's next request makes a new one in its place.
  app->forgetBrowserBoxes();
  EXPECT_EQ(app->browserTabs[0].playlistList, nullptr);
  // The last use of the old pointer: the request below puts another box into the object's slot,
  // and the old one may no longer exist after that.
  EXPECT_FALSE(app->isBrowserListBox(list));
  SkinListBox* again = make(playlist);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(playlist->states[0].listBox.get(), again);
}

TEST_F(BrowserLists, TheDeviceListShowsEachDeviceWithItsNumberConfigurationAndConnection) {
  // Stands in for the device enumeration: called with rising indices, it fills in name and number
  // and returns false past the last device. The two Pads differ only in their number, so a
  // configuration matched by name alone would show up on both rows.
  app->inputDevice = [](int n, std::string& name, std::string& number) {
    static const char* const kDevices[][2] = {{"Keyboard", "0"}, {"Pad", "0"}, {"Pad", "1"}};
    if (n >= 3) return false;
    name = kDevices[n][0];
    number = kDevices[n][1];
    return true;
  };
  devices->present = {"Pad"};
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // controllers connect. Its name without folder and extension, "pad-mk2", is what the ConfigName
  // column shows.
  std::ofstream(root + "/app/pad-mk2.xml") << "<device></device>";
  // Number "1" together with the name "Pad" picks the third device. Pad number 0 stays without a
  // configuration and so is not connected, although a Pad is present.
  app->application->setControllerConfig("1", root + "/app/pad-mk2.xml", "Pad");
  app->application->connectControllers();
  app->browserReady = true;
  SkinListBox* list = make(listObject(fe::kMididevices, 0));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->columns, (std::vector<std::string>{"DeviceName", "ConfigName", "Connected", "DeviceNumber"}));
  EXPECT_EQ(list->rightFormat, "%[2]-[%[3]]");
  ASSERT_EQ(list->itemCount(), 3);
  const std::vector<std::string> expected[] = {{"Keyboard", "", "Not Connected", "0"},
                                               {"Pad", "", "Not Connected", "0"},
                                               {"Pad", "pad-mk2", "Connected", "1"}};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list->item(i)->texts, expected[i]) << i;
  // An enumeration that ends at once has to empty the list, not leave the three earlier rows
  // standing.
  app->inputDevice = [](int, std::string&, std::string&) { return false; };
  EXPECT_EQ(app->fillControllerList(), 0);
  EXPECT_EQ(list->itemCount(), 0);
}

TEST_F(BrowserLists, TheObjectListShowsTheTabsAndControlsOfTheDescriptionBeingEdited) {
  const std::string path = root + "/pad.xml";
  // The button has separate patterns for down and up, the slider a single one. The second tab has
  // an empty name and the slider no player, which come out below as the fallback texts "Tab" and
  // "0".
  std::ofstream(path) << "<DEVICE><NAME>Pad</NAME><TYPE>midi</TYPE><tabs><tab><name>Deck</name>"
                         "<input><type>button</type><value>play</value><bytes_down>90 01 7F</bytes_down>"
                         "<bytes_up>90 01 00</bytes_up><player>1</player></input></tab><tab><name></name>"
                         "<input><type>slider</type><value>volume</value><valuespecifier>x</valuespecifier>"
                         "<bytes>B0 07 40</bytes></input></tab></tabs></DEVICE>";
  HIDDevice description(surface.get());
  description.load(path);
  app->browserReady = true;
  SkinListBox* list = make(listObject(fe::kHidobjects, 0));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->itemCount(), 0) << "nothing is being edited";
  ASSERT_GE(description.tabGroups.size(), 1u);
  HIDTabGroup& group = *description.tabGroups.back();
  ASSERT_EQ(group.tabs.size(), 2u);
  // Both pointers are borrowed: the device decides which description is listed, the object which
  // row gets selected. Setting them changes nothing on screen until the list is filled again.
  app->learningDevice = &description;
  app->learningObject = group.tabs[1]->inputs.at(0).get();
  app->fillHidObjectList();
  std::vector<std::string> rows;
  for (int i = 0; i < list->itemCount(); ++i) {
    // Each row is flattened to its indent and its texts, split by "|". Indents fall with depth
    // here: 2 for the group's "Tabs" row, 1 for a tab, 0 for a control.
    std::string row = std::to_string(list->item(i)->indent);
    for (const std::string& text : list->item(i)->texts) row += "|" + text;
    rows.push_back(row);
  }
  // The last group's rows: its "Tabs" row, each tab and its controls with their byte patterns.
  ASSERT_GE(rows.size(), 5u);
  // Five rows make up the group: its own, then two tabs with one control each. The size check
  // above has to be fatal, since with fewer rows the iterator would start before the beginning.
  const std::vector<std::string> last(rows.end() - 5, rows.end());
  EXPECT_EQ(last, (std::vector<std::string>{"2|Tabs||||", "1|Deck", "0| 90 01 7F 90 01 00|button|play||1", "1|Tab",
                                            "0| B0 07 40|slider|volume|x|0"}));
  ASSERT_EQ(list->getNbSelected(), 1);
  EXPECT_EQ(list->getSelected(0), list->item(list->itemCount() - 1)) << "the selected control's row";
}

TEST_F(BrowserLists, TheFolderTreeFollowsTheCurrentFolderFavouritesDrivesAndPlaylists) {
  // Sub-folders are listed by name whatever the order of their making; files (the playlists
  // below) in the order the file system lists them.
  const std::string music = folder("Music");
  folder("Music/C");
  folder("Music/A/B");
  const std::string lists = app->playlistsFolder;
  std::ofstream(lists + "x.m3u") << "";
  std::ofstream(lists + "y.spl") << "";
  // Takes away a folder and a playlist the application may have put there, so that x.m3u and y.spl
  // are the playlists left to be listed.
  fs::remove_all(lists + "logs");
  fs::remove(lists + "waitlist.m3u");
  app->browserReady = true;
  for (int t = 0; t < 4; ++t) app->browserTabs[t].currentFolder = music + "A/";
  SkinListBox* tree = make(listObject(kValueFolders, 0));
  ASSERT_NE(tree, nullptr);
  SkinListBox* tree2 = make(listObject(kValueFolders, 2));
  ASSERT_NE(tree2, nullptr);
  // The trees were filled once when they were made, before they had these pictures. The fills in
  // the loop below give the rows the icons that are compared.
  giveIcons(tree);
  giveIcons(tree2);
  const std::string pl = "~" + lists.substr(root.size());
  std::vector<std::string> tail = {"0 Playlists " + pl + " #1"};
  // The expected rows are gathered with the same kind of directory walk, because the order of
  // files in a directory is not defined and may differ between machines. An .m3u file gets icon 6,
  // an .spl file icon 3.
  for (const auto& entry : fs::directory_iterator(lists)) {
    const std::string name = entry.path().filename().string();
    if (name == "x.m3u" || name == "y.spl") tail.push_back("1 " + name + " " + pl + name + (name == "x.m3u" ? " #6" : " #3"));
  }
  ASSERT_EQ(tail.size(), 3u);
  tail.insert(tail.end(), {"0 iTunes itunes: #0", "0 Singbox vidnest: #0"});
  // Puts the rows every case shares, playlists and the two service roots, after the folder rows of
  // one case. The head is taken by value, so the caller's list is not altered.
  const auto with = [&](std::vector<std::string> head) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // Folders on the way to the current one are open (icon 1), the others closed (icon 0): A is open
  // and shows B, while C stays closed.
  const std::vector<std::string> aroundA = with(
      {"0 Music ~/Music/ #1", "1 A ~/Music/A/ #1", "2 B ~/Music/A/B/ #0", "1 C ~/Music/C/ #0"});

  std::vector<std::string> itunesOpen = aroundA;
  std::replace(itunesOpen.begin(), itunesOpen.end(), std::string("0 iTunes itunes: #0"), std::string("0 iTunes itunes: #1"));
  // The history runs from oldest to newest, so {C, A} leads to A. historyTab0 counts only when the
  // case uses another tab, and an empty selected means the selection is not compared.
  struct Case {
    const char* name;
    std::string current;
    std::vector<std::string> history, historyTab0;
    int tab;
    std::vector<std::string> rows;
    std::string selected;
  } cases[] = {
      {"the current folder", music + "A/", {}, {}, 0, aroundA, music + "A/"},
      {"a search shows the newest folder of the history", "search:abc", {music + "C/", music + "A/"}, {}, 0, aroundA,
       music + "A/"},
      {"a search with only searches in its tab takes tab 0's history", "search:abc", {"search:x"}, {music + "A/"}, 2,
       aroundA, music + "A/"},
      {"a recursive listing shows its folder", "recurse:" + music + "A/", {}, {}, 0, aroundA, ""},
      {"an iTunes playlist opens only the iTunes root, the rest follows the history", "itunes:Party",
       {music + "A/"}, {}, 0, itunesOpen, ""},
      {"a folder without sub-folders shows its grandparent level", music + "A/B/", {}, {}, 0,
       with({"0 Music ~/Music/ #1", "1 A ~/Music/A/ #1", "2 B ~/Music/A/B/ #1", "1 C ~/Music/C/ #0"}),
       music + "A/B/"},
  };
  for (Case& c : cases) {
    app->browserTabs[c.tab].currentFolder = c.current;
    app->browserTabs[c.tab].folderHistory = c.history;
    // Comes after the line above on purpose: for a case in tab 0 it writes the same history again,
    // while for tab 2 it gives tab 0 the history that the fallback reads.
    app->browserTabs[0].folderHistory = c.tab == 0 ? c.history : c.historyTab0;
    app->fillFolderTree(c.tab);
    EXPECT_EQ(treeRows(c.tab), c.rows) << c.name;
    if (startsWithText(c.current, "itunes:")) {
      SkinListItem* cursor = app->browserTabs[0].folderTree->item(app->browserTabs[0].folderTree->getCurrentIndex());
      ASSERT_NE(cursor, nullptr);
      EXPECT_EQ(cursor->getText(1), "itunes:") << "the cursor is on the iTunes root";
    }
    if (!c.selected.empty()) {
      EXPECT_EQ(selectedPath(c.tab), c.selected) << c.name;
    }
  }

  // Favourites: Music/ holds the current folder; with open/close mode off only the first of two
  // nested favourites is expanded.
  app->favoriteFolders = {music, music + "A/"};
  app->browserTabs[0].currentFolder = music + "A/B/";
  app->fillFolderTree(0);
  // A is a favourite too, yet its second appearance at level 0 stays closed. The current folder is
  // therefore in the tree once, and exactly one row is selected.
  EXPECT_EQ(treeRows(0), with({"0 Music ~/Music/ #1", "1 A ~/Music/A/ #1", "2 B ~/Music/A/B/ #1",
                               "1 C ~/Music/C/ #0", "0 A ~/Music/A/ #0"}));
  EXPECT_EQ(selectedPath(0), music + "A/B/");

  // Open/close mode lists the drives of the mount table: a fixed root without a label.
  app->folderOpenCloseMode = true;
  app->favoriteFolders.clear();
  app->fillFolderTree(0);
  const std::vector<std::string> rows = treeRows(0);
  ASSERT_FALSE(rows.empty());
  // Two spaces surround the missing label, and "/" is the path. Only this row is compared, because
  // what follows could depend on the folders of the machine.
  EXPECT_EQ(rows[0], "0 /  [HARDDISK] / #1");
}

TEST_F(BrowserLists, TrackRowsShowTheirColumnsIconsAndColours) {
  // The order of the columns is the order of a row's texts. TBPM appears twice with different
  // types: type 1 gives whole beats padded to three digits, type 2 two decimals, so 95 reads "095"
  // and "095.00", and 128.456 reads "128" and "128.46".
  app->application->columns.columns = {column("FileName", true),  column("TIT2", true),     column("TLEN", true),
                                       column("TBPM", true, "", 1), column("TBPM", true, "", 2), column("POPM", true),
                                       column("Extension", true),    column("TimePlayed", true), column("TYER", true),
                                       column("PathOnly", true),     column("FileNameOnly", true), column("Order", true)};
  app->browserReady = true;
  SkinListBox* list = make(listObject(kValuePlaylist, 0));
  ASSERT_NE(list, nullptr);

  // Builds a tag in memory only; no file is created at its path, so the row has to come from the
  // tag alone. The length is in milliseconds: 185400 is 185.4 seconds, shown as "03:05".
  const auto tag = [&](const std::string& name, double bpm, int rating, int64_t played, int64_t created) {
    auto t = std::make_shared<CID3v2Tag>();
    t->path = root + "/home/Music/" + name;
    t->setFrame("TIT2", name, 0);
    t->setFrame("TLEN", std::string("185400"), 0);
    t->setBpmNumber(bpm);
    t->setRatingByte(rating);
    t->setFrame("TYER", std::string("1999"), 0);
    t->lastPlayed = played;
    t->createdTime = created;
    return t;
  };
  const std::string folderText = root + "/home/Music/";
  struct Case {
    std::shared_ptr<CID3v2Tag> tag;
    std::vector<std::string> texts;
    int icon;
  } cases[] = {
      {tag("one.mp3", 95, 255, now - 2 * 3600, now - 10 * 86400),
       {folderText + "one.mp3", "one.mp3", "03:05", "095", "095.00", "*****", "mp3", "", "1999", folderText,
        "one.mp3", ""},
       1},
      {tag("two.flac", 128.456, 128, now - 23 * 3600, now - 3 * 86400),
       {folderText + "two.flac", "two.flac", "03:05", "128", "128.46", "**", "flac", "", "1999", folderText,
        "two.flac", ""},
       2},
  };
  // Play times in local time, as the row shows them.
  const auto local = [](int64_t t, bool withDate) {
    // The row shows local time, so the expected text is worked out in the zone of the machine
    // running the test; a fixed string would hold in one zone only.
    const std::time_t when = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&when, &tm);
    char text[32];
    if (withDate)
      std::strftime(text, sizeof text, "%m/%d %H:%M", &tm);
    else
      std::strftime(text, sizeof text, "%H:%M", &tm);
    return std::string(text);
  };
  // Index 7 is the TimePlayed column, left empty in the table above. A play two hours ago shows
  // the time alone, one 23 hours ago the date as well.
  cases[0].texts[7] = local(now - 2 * 3600, false);
  cases[1].texts[7] = local(now - 23 * 3600, true);
  for (const Case& c : cases) {
    // No playlist entry is passed, which leaves the Order text empty. The true asks for a file
    // list row, where filters apply; a filtered track gives a null row, hence the fatal check
    // before its texts are read.
    BuiltRow row = app->buildTrackRow(nullptr, list, c.tag, true, now);
    ASSERT_TRUE(row.row);
    EXPECT_EQ(row.row->texts, c.texts) << c.tag->path;
    EXPECT_EQ(row.icon, c.icon) << c.tag->path;
  }

  // Played in this run: the played icon; a video: the video icons; an entry's order.
  app->playedList = {cases[0].tag->path};
  // The played list is matched by path, and its icon replaces the 1 that the same tag got in the
  // table above.
  EXPECT_EQ(app->buildTrackRow(nullptr, list, cases[0].tag, true, now).icon, 4);
  auto video = tag("clip.mkv", 0, 0, 0, now - 100 * 86400);
  EXPECT_EQ(app->buildTrackRow(nullptr, list, video, true, now).icon, 7);
  app->playedList.push_back(video->path);
  EXPECT_EQ(app->buildTrackRow(nullptr, list, video, true, now).icon, 8);
  PlaylistEntry entry;
  // The order comes from the playlist entry, not from the tag, and lands in the last column.
  entry.order = 12;
  EXPECT_EQ(app->buildTrackRow(&entry, list, video, false, now).row->texts.back(), "12");

  // With the video filter off, videos leave file lists (filtered) but stay in playlist lists.
  app->videoFilter = false;
  EXPECT_FALSE(app->buildTrackRow(nullptr, list, video, true, now).row);
  EXPECT_TRUE(app->buildTrackRow(nullptr, list, video, false, now).row);
  EXPECT_TRUE(app->buildTrackRow(nullptr, list, cases[0].tag, true, now).row);
  app->videoFilter = true;

  // Song colours by the tag's Color text, genre colours by TCON, ignoring case.
  auto skin = std::make_unique<Skin>(surface.get());
  skin->songColors = {SkinColor("red", 0x0000ff)};
  skin->genreColors = {SkinColor("house", 0x00ff00)};
  app->skin = skin.get();
  auto coloured = tag("three.mp3", 120, 0, 0, 0);
  // The tag has both a colour text and a genre with a colour. The song colour wins; only when the
  // text is emptied below does the genre's colour show.
  coloured->setUserText("Color", "RED");
  coloured->setFrame("TCON", std::string("House"), 0);
  EXPECT_EQ(app->buildTrackRow(nullptr, list, coloured, true, now).row->textColor, 0x0000ffu);
  coloured->setUserText("Color", "");
  EXPECT_EQ(app->buildTrackRow(nullptr, list, coloured, true, now).row->textColor, 0x00ff00u);
  // The skin is local to this test while the application lives until TearDown, so its pointer has
  // to be cleared before the skin is destroyed.
  app->skin = nullptr;
}

// Short wav files, copied from one made by sox.
void makeTracks(const std::string& folderPath, int count, const std::string& prefix) {
  // Writes count files named prefix0.wav, prefix1.wav and so on. A fatal check in a helper ends
  // only the helper, so after a failed sox call the test carries on and fails at its row counts.
  fs::create_directories(folderPath);
  const std::string first = folderPath + "/" + prefix + "0.wav";
  // One tone of 0.05 seconds at 8000 samples a second: 400 samples of two bytes, so hundreds of
  // copies stay small.
  ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 -b 16 '" + first + "' synth 0.05 sine 440 >/dev/null 2>&1").c_str()), 0);
  // Copying onto an existing file throws, so a folder and prefix pair can be used once per test.
  for (int i = 1; i < count; ++i) fs::copy_file(first, folderPath + "/" + prefix + std::to_string(i) + ".wav");
}

TEST_F(BrowserLists, FileListsFillOnTheRefillThreadAndAFillCutShortIsFilledAgain) {
  // Without the tool the test is skipped on a developer's machine but fails where CI is set, so
  // that a build machine lacking it cannot pass unnoticed. FAIL returns from the test, so the skip
  // is not reached in that case.
  if (std::system("command -v sox >/dev/null 2>&1") != 0) {
    if (std::getenv("CI")) FAIL() << "missing sox";
    GTEST_SKIP() << "missing sox";
  }
  const std::string big = folder("Music/big"), small = folder("Music/small");
  makeTracks(big, 400, "t");
  makeTracks(small, 3, "s");
  app->application->columns.columns = {column("FileName", true), column("TIT2", true)};
  app->browserReady = true;
  app->browserTabs[0].currentFolder = big;
  app->browserTabs[1].currentFolder = small;
  SkinListBox* first = make(listObject(kValueFiles, 0));
  SkinListBox* second = make(listObject(kValueFiles, 1));
  ASSERT_TRUE(first && second);
  settle();
  EXPECT_EQ(first->itemCount(), 400);
  EXPECT_EQ(second->itemCount(), 3);

  // Tab 0 refilled, tab 1 refreshed while tab 0 fills: tab 0 still ends with every row.
  for (int round = 0; round < 5; ++round) {
    app->refreshFileList(0);
    // Delays of 0, 200, 400, 600 and 800 microseconds let the second refresh arrive at different
    // stages of the first fill: before it has begun, in its midst or near its end.
    std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
    app->refreshFileList(1);
    settle();
    EXPECT_EQ(first->itemCount(), 400) << round;
    EXPECT_EQ(second->itemCount(), 3) << round;
    EXPECT_FALSE(first->isShowingProgress());
  }

  // A folder of two sub-folders and no tracks lists its sub-tree; one of five stays empty.
  const std::string two = folder("two"), five = folder("five");
  // The folder itself holds no track, only a with two and b with one, so the three rows expected
  // below can come from a recursive listing alone.
  makeTracks(two + "a", 2, "a");
  makeTracks(two + "b", 1, "b");
  for (const char* sub : {"a", "b", "c", "d", "e"}) makeTracks(five + sub, 1, sub);
  app->browserTabs[0].currentFolder = two;
  app->refreshFileList(0);
  settle();
  // The switch is written back into the tab: its current folder now carries the "recurse:" prefix.
  // The folder with five sub-folders below keeps its plain path and stays at no rows.
  EXPECT_EQ(app->browserTabs[0].currentFolder, "recurse:" + two);
  EXPECT_EQ(first->itemCount(), 3);
  app->browserTabs[0].currentFolder = five;
  app->refreshFileList(0);
  settle();
  EXPECT_EQ(app->browserTabs[0].currentFolder, five);
  EXPECT_EQ(first->itemCount(), 0);
  // A search without results never switches.
  app->browserTabs[0].currentFolder = "search:nothingmatchesthis";
  app->refreshFileList(0);
  settle();
  EXPECT_EQ(app->browserTabs[0].currentFolder, "search:nothingmatchesthis");
  EXPECT_EQ(first->itemCount(), 0);
}

}  // namespace
}  // namespace deckcore

namespace deckcore {
namespace {

// A large fill reaches its list a slice a frame: no frame adds more than the budget, every frame
// shows the first rows of the sorted listing with the progress bar until the last one, a row
// selected meanwhile stays selected, and a folder change halfway leaves only the new folder.
TEST_F(BrowserLists, EachFrameGivesTheListAtMostItsBudgetOfRowsInTheListingsOrder) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) {
    if (std::getenv("CI")) FAIL() << "missing sox";
    GTEST_SKIP() << "missing sox";
  }
  // Row count and budget do not divide evenly: 42 full frames bring 294 rows and a 43rd the last
  // six, so a partly filled final slice is covered too.
  constexpr int kTracks = 300, kBudget = 7;
  const std::string many = folder("Music/many"), small = folder("Music/small");
  makeTracks(many, kTracks, "t");
  makeTracks(small, 3, "s");
  app->application->columns.columns = {column("FileName", true), column("TIT2", true)};
  app->browserReady = true;
  app->browserTabs[0].currentFolder = many;
  app->browserTabs[0].sortOrder = "FileName";
  SkinListBox* files = make(listObject(kValueFiles, 0));
  ASSERT_TRUE(files);
  settle();
  ASSERT_EQ(files->itemCount(), kTracks);
  // The sorted listing is recorded from a complete fill under the default budget and then serves
  // as the reference, so the test need not know how names such as t10 and t2 are ordered.
  std::vector<std::string> whole;
  for (int i = 0; i < kTracks; ++i) whole.push_back(files->item(i)->getText(0));

  app->setBrowserRowsPerFrame(kBudget);
  for (const bool switchHalfway : {false, true}) {
    app->browserTabs[0].currentFolder = many;
    app->refreshFileList(0);
    while (app->browserRefillRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The refill thread was awaited without playing any frame, so all its rows are still pending
    // and only the frames counted here can bring them in. The counter starts at zero, so a list
    // still holding its old 300 rows would break the first budget check.
    int frames = 0, shown = 0;
    // The second condition ends the loop after 3000 frames, should rows stay pending for ever; the
    // checks after it then fail instead of the test hanging.
    while (app->browserRowsPending() && frames < 10 * kTracks) {
      app->updateBrowserLists();
      ++frames;
      const int count = files->itemCount();
      ASSERT_LE(count - shown, kBudget) << frames;
      // Only the rows added by this frame are compared, each with the same position in the
      // reference. Rows are thus appended in final order, and nothing has to be sorted in later.
      for (int i = shown; i < count; ++i) ASSERT_EQ(files->item(i)->getText(0), whole[i]) << i;
      shown = count;
      if (app->browserRowsPending()) {
        EXPECT_TRUE(files->isShowingProgress()) << frames;
      }
      // Row 1 is selected early, while most rows are still to come; the checks at the end want the
      // same item selected after all later slices.
      if (frames == 2) files->selectOnly(1);
      // With at most seven rows a frame, 150 is passed in frame 22 at the earliest (154 rows).
      // Rows of the old folder are then both in the list and still pending when the folder
      // changes.
      if (switchHalfway && shown >= kTracks / 2) {
        app->browserTabs[0].currentFolder = small;
        app->refreshFileList(0);
        break;
      }
    }
    if (switchHalfway) {
      settle();
      ASSERT_EQ(files->itemCount(), 3) << "nothing of the older fill is left";
      for (int i = 0; i < 3; ++i) EXPECT_EQ(files->item(i)->getText(0).rfind(small, 0), 0u) << i;
      continue;
    }
    EXPECT_EQ(shown, kTracks);
    // A lower bound only: 300 / 7 is 42 in whole numbers, and frames that bring few rows or none
    // are allowed.
    EXPECT_GE(frames, kTracks / kBudget);
    EXPECT_FALSE(files->isShowingProgress());
    ASSERT_EQ(files->getNbSelected(), 1);
    EXPECT_EQ(files->getSelected(0), files->item(1));
  }
}

// A playlist of 100,000 lines of byte garbage and missing files beside a few real tracks lists
// a row for every line, in the list's own order, with the window's frames still bounded.
TEST_F(BrowserLists, AHundredThousandLinePlaylistOfGarbageListsARowForEveryLine) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) {
    if (std::getenv("CI")) FAIL() << "missing sox";
    GTEST_SKIP() << "missing sox";
  }
  constexpr int kLines = 100000;
  const std::string tracks = folder("Music/real");
  makeTracks(tracks, 4, "r");
  const std::string list = app->playlistsFolder + "huge.m3u";
  {
    std::string text = "#EXTM3U\n";
    // A fixed seed gives the same garbage in every run, so a failure can be repeated.
    std::mt19937 random(65);
    for (int line = 0; line < kLines; ++line) {
      if (line % 25000 == 0) {
        text += tracks + "r" + std::to_string(line / 25000) + ".wav\n";
      } else if (line % 2) {
        // Forty bytes from 0x80 to 0xFF. None can be a line break or "#", so each garbage line
        // stays one line and is not read as a comment, and the row count can be exact.
        for (int k = 0; k < 40; ++k) text += static_cast<char>(0x80 + random() % 0x80);
        text += "\n";
      } else {
        text += tracks + "missing/" + std::to_string(line) + ".mp3\n";
      }
    }
    std::ofstream(list, std::ios::binary) << text;
  }
  const std::string broken = app->playlistsFolder + "bad.spl";
  // Tags left open, a control character, a stray quote and an end in the middle of a tag: opening
  // this list must not stop the huge playlist from loading afterwards.
  std::ofstream(broken) << "<SMARTLIST><RULE>(((<<<</RULE><RULE field=\"\x01\" operator=\"'; --\"></SMARTLIST";
  app->application->columns.columns = {column("FileName", true), column("TIT2", true)};
  app->favoriteFolders = {tracks, list, broken};
  app->browserReady = true;
  app->browserTabs[0].currentFolder = tracks;
  SkinListBox* files = make(listObject(kValueFiles, 0));
  SkinListBox* tree = make(listObject(kValueFolders, 0));
  ASSERT_TRUE(files && tree);
  settle();
  // As a DJ reaches it: the folder, the broken smart list, then the playlist, from the tree.
  app->changeFolder(0, broken);
  settle();
  app->changeFolder(0, list);
  // 24000 looks of 5 ms allow about two minutes for the hundred thousand rows, where the other
  // fills get ten seconds.
  settle(24000);
  ASSERT_EQ(files->itemCount(), kLines);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(files->item(i * 25000)->getText(0), tracks + "r" + std::to_string(i) + ".wav");
  EXPECT_EQ(files->item(2)->getText(0), tracks + "missing/2.mp3");
  EXPECT_FALSE(files->isShowingProgress());
}

TEST_F(BrowserLists, APlaylistKeepsItsOrderInBothListsAndGetsNoSortColumn) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) {
    if (std::getenv("CI")) FAIL() << "missing sox";
    GTEST_SKIP() << "missing sox";
  }
  const std::string tracks = folder("Music/set");
  makeTracks(tracks, 3, "t");
  const std::string list = app->playlistsFolder + "set.m3u";
  // The order 2, 0, 1 is neither rising nor falling, so sorting by name in either direction would
  // be noticed.
  std::ofstream(list) << tracks << "t2.wav\n" << tracks << "t0.wav\n" << tracks << "t1.wav\n";
  app->application->columns.columns = {column("FileName", true), column("TPE1", true)};
  app->browserReady = true;
  app->browserTabs[0].currentPlaylist = list;
  app->browserTabs[0].currentFolder = list;
  // Set although a playlist must ignore it: both lists are expected to keep the order of the file,
  // and the folder listing at the end then shows the same setting at work.
  app->browserTabs[0].sortOrder = "FileName";
  SkinListBox* playlist = make(listObject(kValuePlaylist, 0));
  SkinListBox* files = make(listObject(kValueFiles, 0));
  ASSERT_TRUE(playlist && files);
  settle();
  // settle() looks at the waiting flag of the file lists only, so the playlist list gets up to
  // another second (200 waits of 5 ms) to receive its rows and drop its progress bar.
  for (int i = 0; i < 200 && (playlist->itemCount() < 3 || playlist->isShowingProgress()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    app->updateBrowserLists();
  }
  for (SkinListBox* shown : {playlist, files}) {
    ASSERT_EQ(shown->itemCount(), 3);
    EXPECT_EQ(shown->item(0)->getText(0), tracks + "t2.wav");
    EXPECT_EQ(shown->item(1)->getText(0), tracks + "t0.wav");
    EXPECT_EQ(shown->item(2)->getText(0), tracks + "t1.wav");
    EXPECT_EQ(shown->highlightedColumn, -1) << "a playlist file is shown in its own order";
  }
  // A disk folder is sorted by the tab's sort order, whose column is highlighted.
  app->browserTabs[0].currentFolder = tracks;
  // Changing the current folder does nothing by itself; the refresh starts the new listing.
  app->refreshFileList(0);
  settle();
  ASSERT_EQ(files->itemCount(), 3);
  EXPECT_EQ(files->item(0)->getText(0), tracks + "t0.wav");
  EXPECT_EQ(files->highlightedColumn, 0);
}


// Draws nothing: the panels' texts are read, as a frame reads them, and thrown away.
class SilentSurface : public TurnovaSkinInterface {
 public:
  using TurnovaSkinInterface::TurnovaSkinInterface;
  void drawText(Picture*, const std::string& text, float, float, float, float, unsigned, SkinFont*, int, int,
                int) override {
    // Counts bytes, not letters, which is enough to show that texts really were fetched. A plain
    // counter will do, since all drawing happens on the test's own thread.
    drawnCharacters += text.size();
  }
  std::size_t drawnCharacters = 0;
};

// The system's python3, which has the distribution's python3-mutagen, before any other on the path.
std::string python3() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// Tracks whose text frames are stored as Latin-1 and UTF-16, which the tags decode on first
// read, from whichever thread reads them first.
void makeTaggedTracks(const std::string& folderPath, int count) {
  fs::create_directories(folderPath);
  const std::string first = folderPath + "/t0.mp3";
  ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 '" + first + "' synth 0.05 sine 440 >/dev/null 2>&1").c_str()), 0);
  for (int i = 1; i < count; ++i) fs::copy_file(first, folderPath + "/t" + std::to_string(i) + ".mp3");
  // Encoding 1 stores UTF-16 and encoding 0 Latin-1, so both decoders are used. The script numbers
  // files in text order (t0, t1, t10), so n is not the number in the name. Since 37 and 101 share
  // no factor, the first 101 titles differ and come scattered; from n = 101 they repeat. Seven
  // artists and five albums give the sorts many ties.
  const std::string tagger =
      "import sys, glob\n"
      "from mutagen.id3 import ID3, TIT2, TPE1, TALB, TCON, TBPM\n"
      "for n, p in enumerate(sorted(glob.glob(sys.argv[1] + '/*.mp3'))):\n"
      "  t = ID3()\n"
      "  t.add(TIT2(encoding=1, text='Titel %03d \\u00e9' % ((n * 37) % 101)))\n"
      "  t.add(TPE1(encoding=1, text='K\\u00fcnstler %d' % (n % 7)))\n"
      "  t.add(TALB(encoding=0, text='Caf\\u00e9 %d' % (n % 5)))\n"
      "  t.add(TCON(encoding=0, text='House'))\n"
      "  t.add(TBPM(encoding=1, text='%d' % (90 + n % 40)))\n"
      "  t.save(p, v2_version=3)\n";
  // Written beside the track folder, not in it, so the folder holds nothing but tracks.
  std::ofstream(folderPath + "/../tagger.py") << tagger;
  ASSERT_EQ(std::system((python3() + " '" + folderPath + "/../tagger.py' '" + folderPath + "'").c_str()), 0)
      << "python3-mutagen tags the tracks";
}

// The refill thread builds and sorts rows from the same tags the window thread reads for its
// playlist list and its information panels; fifty refreshes at random moments while the window
// thread draws must leave every list whole (and, in the race detector's build, report nothing).
TEST_F(BrowserLists, RandomRefreshesWhileTheListsAreDrawnLeaveEveryListWhole) {
  if (std::system(("command -v sox >/dev/null 2>&1 && " + python3() + " -c 'import mutagen' 2>/dev/null").c_str()) != 0) {
    if (std::getenv("CI")) FAIL() << "missing sox or python3-mutagen";
    GTEST_SKIP() << "missing sox or python3-mutagen";
  }
  constexpr int kTracks = 120;
  const std::string tracks = folder("Music/tagged");
  makeTaggedTracks(tracks, kTracks);
  const std::string list = app->playlistsFolder + "all.m3u";
  {
    std::ofstream m3u(list);
    // Listed from the highest number down, which is not the order a sort by file name would give.
    for (int i = kTracks - 1; i >= 0; --i) m3u << tracks << "t" << i << ".mp3\n";
  }
  app->application->columns.columns = {column("FileName", true), column("TIT2", true), column("TPE1", true),
                                       column("TALB", true), column("TBPM", true, "", 2), column("TCON", true)};
  app->browserReady = true;
  for (int t = 0; t < 3; ++t) app->browserTabs[t].currentFolder = tracks;
  app->browserTabs[2].currentPlaylist = list;
  SkinListBox* files[2] = {make(listObject(kValueFiles, 0)), make(listObject(kValueFiles, 1))};
  SkinListBox* playlist = make(listObject(kValuePlaylist, 2));
  ASSERT_TRUE(files[0] && files[1] && playlist);

  SilentSurface drawing(app.get());
  Picture target;
  target.allocate(400, 300);
  const int rect[4] = {0, 0, 400, 300};
  // One window frame: take over finished rows, then read the texts for the panels while the refill
  // thread may be at work on the same tags. Items are fetched anew each time, because a refresh
  // may have replaced the rows since the last frame.
  const auto drawFrame = [&] {
    app->updateBrowserLists();
    for (int t = 0; t < 3; ++t) {
      BrowserTab& tab = app->browserTabs[t];
      SkinListBox* shown = t < 2 ? tab.fileList : tab.playlistList;
      Turnova::drawListInfo(&target, &drawing, shown, rect, t < 2 ? tab.fileListing : tab.playlistListing);
      // A list just being refilled can be empty, and then there is no middle row to draw.
      if (shown->itemCount() > 0)
        Turnova::drawTrackInfo(&target, &drawing, shown->item(shown->itemCount() / 2), rect, nullptr);
    }
  };

  const char* const sortOrders[] = {"TIT2", "TPE1", "TALB", "TBPM", "FileName"};
  // The seed fixes the order of the actions and the length of the pauses, but not how the threads
  // interleave; that differs from run to run.
  std::mt19937 random(96);
  for (int refresh = 0; refresh < 50; ++refresh) {
    // Three kinds of disturbance: refill tab 0 or 1 as it stands, refill tab 0 under another sort
    // order, or fill the playlist list again on this thread.
    switch (random() % 3) {
      case 0: app->refreshFileList(static_cast<int>(random() % 2)); break;
      case 1:
        app->browserTabs[0].sortOrder = sortOrders[random() % 5];
        app->refreshFileList(0);
        break;
      default: app->fillPlaylistList(2); break;
    }
    // Between 0 and 19,999 microseconds of drawing before the next refresh. The loop tests its
    // condition at the end, so at least one frame is drawn even when the pause is zero.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 20000);
    do drawFrame();
    while (std::chrono::steady_clock::now() < until);
  }
  settle();
  // With everything settled, one more fill and a single frame have to bring all 120 rows of the
  // playlist.
  app->fillPlaylistList(2);
  drawFrame();
  EXPECT_EQ(files[0]->itemCount(), kTracks);
  EXPECT_EQ(files[1]->itemCount(), kTracks);
  EXPECT_EQ(playlist->itemCount(), kTracks);
  EXPECT_FALSE(files[0]->isShowingProgress());
  EXPECT_GT(drawing.drawnCharacters, 0u);
  // The rows' texts came from the decoded frames.
  bool decoded = false;
  // Text 2 is the artist column. The expected start is UTF-8, while the file stores UTF-16, so a
  // match is possible only after decoding; one such row is enough, and the search stops there.
  for (int i = 0; i < playlist->itemCount() && !decoded; ++i)
    decoded = playlist->item(i)->getText(2).find("K\xC3\xBCnstler") == 0;
  EXPECT_TRUE(decoded);
}

}  // namespace
}  // namespace deckcore
