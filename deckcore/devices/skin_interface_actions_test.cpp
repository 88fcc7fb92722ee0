// What presses, drags and keys on skin objects do: slider and knob geometry, divider bars and
// window resizes with their cursors, the button actions by value id, and the desktop requests
// of "openurl" and "showinexplorer".
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "devices/skin_interface.h"
#include "devices/testing/recording_skin_interface.h"
#include "skin/skin.h"
#include "skin/skin_list_box.h"
#include "utils/imaging/picture.h"

namespace deckcore {
namespace {

namespace fs = std::filesystem;
using testing::FakeSurfaceSystem;
using testing::RecordingSkinInterface;

// A folder of the test's own, removed at the end.
struct ScratchFolder {
  ScratchFolder() {
    // mkdtemp overwrites the XXXXXX in the buffer it is given, so the pattern has to be a writable
    // string. On failure path stays empty.
    std::string pattern = (fs::temp_directory_path() / "surface_actions_XXXXXX").string();
    path = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~ScratchFolder() {
    // The error_code overload reports a failed removal through e instead of throwing out of the
    // destructor.
    std::error_code e;
    fs::remove_all(path, e);
  }
  std::string path;
};

// Buttons and drags go into surface as a host would send them, and the tests read the outcome from
// surface, skin and system. The three are built in the order of their declaration and destroyed in
// reverse, so each pointer handed on at construction stays valid for its holder's whole life.
class SurfaceActions : public ::testing::Test {
 protected:
  SurfaceActions() : surface(&system), skin(&surface) { surface.runBaseActions = true; }

  // The skin owns the window and the caller gets a plain pointer. Tabs are named by the window
  // name plus a letter, so "fx" with 4 tabs gives fxa to fxd, and the names repeat in every group.
  SkinWindow* addWindow(const std::string& name, int tabs = 1, int groups = 1) {
    SkinWindow* w = skin.addWindow(std::make_unique<SkinWindow>());
    w->name = name;
    w->skin = &skin;
    for (int g = 0; g < groups; ++g) {
      SkinTabGroup* group = w->addTabGroup(std::make_unique<SkinTabGroup>());
      for (int t = 0; t < tabs; ++t) group->addTab(std::make_unique<SkinTab>())->name = name + char('a' + t);
    }
    return w;
  }
  // Puts the object on the first tab of the first group, so the window needs at least one of both.
  // An empty value leaves the value id at 0, as for bars and resize corners that act without a
  // value.
  SkinObject* addObject(SkinWindow* w, int type, const std::string& value = "", const std::string& specifier = "") {
    auto o = std::make_unique<SkinObject>();
    o->type = type;
    o->valueId = value.empty() ? 0 : surface.getValueId(value);
    o->valueSpecifier = specifier;
    return w->tabGroups[0]->tabs[0]->addObject(std::move(o));
  }
  // A full click is two calls that differ in the last argument: 0 for the press, 1 for the
  // release. Actions that run on both are therefore recorded twice.
  void press(SkinObject* o, int playerIndex = 0, float x = 0, float y = 0) {
    surface.executeAction(o, x, y, 1, 1, 0, o->window, playerIndex, 0);
    surface.executeAction(o, x, y, 1, 1, 0, o->window, playerIndex, 1);
  }
  // The object lives on the stack and belongs to no window, so it suits actions whose target is
  // named by the specifier or the player. The player is set on the object and passed in the call
  // as well.
  void button(const std::string& value, const std::string& specifier, int player = 0) {
    SkinObject b;
    b.type = kTypeButton;
    b.valueId = surface.getValueId(value);
    b.valueSpecifier = specifier;
    b.player = player;
    surface.executeAction(&b, 0, 0, 1, 1, 0, nullptr, player, 0);
    surface.executeAction(&b, 0, 0, 1, 1, 0, nullptr, player, 1);
  }
  // The popup is found by the window name "_popupwindow", and its list is taken as object 0 of the
  // first tab. Call this before anything that opens the popup, and add no other object to that tab
  // first.
  SkinListBox* popupList() {
    SkinWindow* popup = addWindow("_popupwindow");
    SkinObject* list = addObject(popup, kTypeListBox, "popupmenu");
    list->rect.set(0, 0, 100, 200);
    return surface.createListBox(list);
  }
  double volume(int player = 0) { return surface.tableValue("volume", player); }

  FakeSurfaceSystem system;
  RecordingSkinInterface surface;
  Skin skin;
};

// The handle's centre follows the mouse. A 20 wide handle on a 120 wide track has 100 of travel
// starting at 10, so x 60 gives (60 - 10) / 100 = 0.5, and points beyond either end are held to 0
// and 1.
TEST_F(SurfaceActions, SliderClicksFollowTheHandleAndTheDirection) {
  SkinWindow* w = addWindow("deck");
  Picture sheet;
  sheet.allocate(40, 40);
  SkinObject* slider = addObject(w, kTypeSlider, "volume");
  slider->drawType = 1;
  slider->rect.set(0, 0, 120, 10);
  slider->rect.vertical = false;
  slider->pictures[0].sheet = &sheet;
  slider->pictures[0].rect.set(0, 0, 20, 10);
  for (auto [x, expected] : {std::pair{10.f, 0.0}, {60.f, 0.5}, {110.f, 1.0}, {-50.f, 0.0}, {500.f, 1.0}}) {
    surface.executeAction(slider, x, 5, 1, 1, 0, w, 0, 0);
    EXPECT_DOUBLE_EQ(volume(), expected) << x;
  }
  SkinObject* inverted = addObject(w, kTypeSlider, "volume");
  inverted->drawType = 0;
  // The object's own player decides whose value changes: the calls below pass player index 0, yet
  // volume 1 moves.
  inverted->player = 1;
  inverted->invert = true;
  inverted->rect.set(0, 20, 10, 100);
  // The track runs from y 20 to y 120, so this is its bottom end, which is 1.0 when inverted.
  surface.executeAction(inverted, 5, 120, 1, 1, 0, w, 0, 0);
  EXPECT_DOUBLE_EQ(volume(1), 1.0);
  // The reset kind resets on press only.
  surface.set("volume", 1, 0.7);
  surface.executeAction(inverted, 5, 50, 2, 2, 0, w, 0, 1);
  EXPECT_DOUBLE_EQ(volume(1), 0.7);
  // The press lands 30 of 100 down the track, but the result is 0 and not a value taken from that
  // position.
  surface.executeAction(inverted, 5, 50, 2, 2, 0, w, 0, 0);
  EXPECT_DOUBLE_EQ(volume(1), 0.0);
}

TEST_F(SurfaceActions, KnobTurnsUpWithTheMouseByItsTypeVariable) {
  SkinWindow* w = addWindow("deck");
  SkinObject* knob = addObject(w, kTypeKnob, "volume");
  knob->typeVariable = 1;
  surface.set("volume", 0, 0.25);
  // The first pair of numbers is where the mouse is and the second where the drag began. Moving
  // from y 100 to 70 is 30 up, which adds 0.5 to the 0.25 set above.
  surface.handleDrag(knob, 0, 70, 0, 100, 1, 1, 0, w, 0);
  EXPECT_DOUBLE_EQ(volume(), 0.75);
  // The longer way up would pass the end of the range, so the value stops at 1.0.
  surface.handleDrag(knob, 0, 0, 0, 100, 1, 1, 0, w, 0);
  EXPECT_DOUBLE_EQ(volume(), 1.0);
  surface.handleDrag(knob, 0, 0, 0, 100, 2, 1, 0, w, 0);  // another kind does nothing
  EXPECT_DOUBLE_EQ(volume(), 1.0);
}

TEST_F(SurfaceActions, DividerBarSnapsBackBeforeALinkedObjectGetsTooSmall) {
  SkinWindow* w = addWindow("browser");
  w->setSize(200, 300);
  SkinObject* bar = addObject(w, kTypeMoveable);
  bar->rect.set(0, 100, 200, 4);
  SkinObject* below = addObject(w, kTypeText);
  below->rect.set(0, 104, 200, 10);
  // The link ties the top edge of the text to the bar. Its bottom edge stays at 114 while the bar
  // moves, so its height changes with the bar.
  below->topLink = bar;
  surface.handleDrag(bar, 0, 57, 0, 50, 0, 1, 0, w, 0);  // 7 down: the text would be 3 high
  EXPECT_EQ(bar->rect.top, 100);
  EXPECT_EQ(below->rect.top, 104);
  // The drag starts at y 50 again because the refused move left the bar at 100. The text now runs
  // from 108 to 114.
  surface.handleDrag(bar, 0, 54, 0, 50, 0, 1, 0, w, 0);  // 4 down: 6 high is enough
  EXPECT_EQ(bar->rect.top, 104);
  EXPECT_EQ(below->rect.top, 108);
  // The relative position is kept in step with the absolute one, as a share of the window height
  // of 300.
  EXPECT_FLOAT_EQ(bar->rect.relativeTop, 104.f / 300);
  surface.handleDrag(bar, 0, 0, 0, 500, 0, 1, 0, w, 0);  // far up: stops 8 from the edge, the text grows
  EXPECT_EQ(bar->rect.top, 8);
  // The text starts right under the bar, at 8 plus the bar's height of 4.
  EXPECT_EQ(below->rect.top, 12);
}

TEST_F(SurfaceActions, DragsShowTheResizeCursors) {
  SkinWindow* w = addWindow("main");
  w->setSize(300, 200);
  w->minWidth = 100;
  w->minHeight = 150;
  SkinObject* tall = addObject(w, kTypeMoveable);
  // Without a specifier this tall, thin bar gets the left-right cursor.
  tall->rect.set(50, 0, 4, 200);
  // The specifier outweighs the shape: the rectangle is 4 wide and 40 high, yet "horizontal" gives
  // the up-down cursor.
  SkinObject* wide = addObject(w, kTypeMoveable, "", "horizontal");
  wide->rect.set(0, 50, 4, 40);
  SkinObject* corner = addObject(w, kTypeResizeWindow);
  surface.handleDrag(tall, 0, 0, 0, 0, 0, 0, 0, w, 0);
  surface.handleDrag(wide, 0, 0, 0, 0, 0, 0, 0, w, 0);
  w->states[0].capturedObject = tall;
  surface.handleDrag(wide, 0, 0, 0, 0, 0, 0, 0, w, 0);  // another object holds the mouse: no cursor
  // The two axes are judged apart. The width grows by 10 to 310, while the height would drop by
  // 100 to 100, under the minimum of 150, and is left alone. The corner sets its cursor although
  // the tall bar still holds the mouse.
  surface.handleDrag(corner, 310, 100, 300, 200, 0, 1, 0, w, 0);
  EXPECT_EQ(system.cursorShapes, (std::vector<CursorShape>{CursorShape::SizeHorizontal, CursorShape::SizeVertical,
                                                           CursorShape::SizeDiagonal}));
  EXPECT_EQ(w->width, 310);
  EXPECT_EQ(w->height, 200);  // would fall below the minimum height
  EXPECT_TRUE(surface.windowResized);
}

TEST_F(SurfaceActions, TabOrderListsTheGroupAndSetsTheChosenEntry) {
  SkinListBox* list = popupList();
  ASSERT_NE(list, nullptr);
  SkinWindow* fx = addWindow("fx", 4, 2);
  // The specifiers below count groups from one, so their "2" is this group at index 1.
  SkinTabGroup& group = *fx->tabGroups[1];
  // Slot 1 of the order starts on tab index 3, which is why the list opens with entry 3 as the
  // current one.
  group.setTabOrder(1, 3);
  SkinObject* choose = addObject(fx, kTypeButton, "taborderselect", "2|1");
  press(choose);
  ASSERT_EQ(list->itemCount(), 4);
  EXPECT_EQ(list->item(0)->findColumnText("Text"), "fxa");
  // An entry extends the button's "2|1" with the window name and the tab counted from one, so
  // index 2 becomes 3. That makes it a complete command when it is picked from the popup, which is
  // another window.
  EXPECT_EQ(list->item(2)->findColumnText("ValueSpecifier"), "2|1|fx|3");
  EXPECT_EQ(list->getCurrentIndex(), 3);
  EXPECT_TRUE(skin.getWindow("_popupwindow")->states[0].shown);

  SkinObject* popupObject = skin.getWindow("_popupwindow")->tabGroups[0]->tabs[0]->getObject(0);
  surface.selectFromPopupList(popupObject, {list->item(2)}, 1, 0);
  EXPECT_EQ(group.tabOrder[1], 2);
  // The choice reaches the visible tab as well as the stored order.
  EXPECT_EQ(group.getCurrentTabIndex(0), 2);
  EXPECT_FALSE(skin.getWindow("_popupwindow")->states[0].shown);

  // A group or player the window does not have changes nothing.
  for (const char* bad : {"2|7|fx|1", "9|1|fx|1", "2|-1|fx|1"}) button("taborderselect", bad);
  button("taborderselect", "2|1|fx|1", 9);
  // The refused commands all asked for tab 1, which is index 0, so a 2 here shows that none of
  // them took effect.
  EXPECT_EQ(group.tabOrder[1], 2);
}

TEST_F(SurfaceActions, ShowWindowTogglesAndRunsLoadOrUnloadObjects) {
  SkinWindow* panel = addWindow("panel");
  addObject(panel, kTypeOnLoad, "play", "loaded");
  addObject(panel, kTypeOnUnload, "stop", "unloaded");
  button("showwindow", "panel");
  // The button sent both a press and a release and the window is still shown, so just one of the
  // two toggles it.
  EXPECT_TRUE(panel->states[0].shown);
  EXPECT_TRUE(surface.windowChanged);
  // The load object gets a press and a release of its own, hence two records for one showing.
  EXPECT_EQ(surface.actionsOn("play").size(), 2u);
  surface.windowChanged = false;
  button("showwindow", "panel");
  EXPECT_FALSE(panel->states[0].shown);
  // Showing the window raised windowChanged, hiding it this way does not.
  EXPECT_FALSE(surface.windowChanged);
  ASSERT_EQ(surface.actionsOn("stop").size(), 2u);
  EXPECT_EQ(surface.actionsOn("stop")[0].released, 0);
  EXPECT_EQ(surface.actionsOn("stop")[1].released, 1);
  // The number after the bar picks the showing, in place of the player who pressed.
  button("showwindow", "panel|2");
  EXPECT_TRUE(panel->states[2].shown);
  button("showwindow", "panel|7");  // no such player
  button("showwindow", "panel", -2);
  // The two refused commands must not fall back to showing 0, which is hidden at this point and
  // would appear.
  EXPECT_FALSE(panel->states[0].shown);
}

// Each showing of a window is judged by its own keepOpen flag, so window b loses showing 0 and
// keeps showing 1. The minimized mark is set on what was hidden and not on what stayed.
TEST_F(SurfaceActions, MinimizeLeavesKeepOpenWindowsShown) {
  SkinWindow* a = addWindow("a");
  SkinWindow* b = addWindow("b");
  a->states[0].shown = b->states[0].shown = b->states[1].shown = true;
  b->states[1].keepOpen = true;
  button("minimize", "");
  EXPECT_FALSE(a->states[0].shown);
  EXPECT_TRUE(a->states[0].minimized);
  EXPECT_FALSE(b->states[0].shown);
  EXPECT_TRUE(b->states[1].shown);
  EXPECT_FALSE(b->states[1].minimized);
  EXPECT_TRUE(surface.windowChanged);
}

TEST_F(SurfaceActions, WindowHeightCommands) {
  SkinWindow* w = addWindow("deck");
  w->setSize(300, 200);
  w->states[0].y = 100;
  // A height this small is refused outright and not raised to some smallest value.
  button("windowheight", "deck=5");
  EXPECT_EQ(w->height, 200);
  // The keyword is matched by case, so capitals change nothing.
  button("windowheight", "deck=MAX");
  EXPECT_EQ(w->height, 200);
  button("windowheight", "deck=max");
  // With the window's top at 100 the height that reaches the end is 680 - 100 = 580.
  EXPECT_EQ(w->height, 580);  // the work area ends at 680
  button("windowheight", "deck=250");
  EXPECT_EQ(w->height, 250);
}

TEST_F(SurfaceActions, SmallButtonsQuitLockAndActivate) {
  button("quit", "");
  EXPECT_TRUE(surface.quitRequested);
  button("lockwindows", "");
  EXPECT_TRUE(surface.windowsLocked);
  button("activedeck", "", 2);
  EXPECT_EQ(surface.activeDeck, 2);
  // A negative player is ignored and the deck chosen before stays active.
  button("activedeck", "", -2);
  EXPECT_EQ(surface.activeDeck, 2);
}

TEST_F(SurfaceActions, EnterInTheInputBoxRunsThePendingActionAndHidesTheBox) {
  SkinWindow* box = addWindow("_inputbox");
  box->states[0].shown = true;
  SkinObject* field = addObject(box, kTypeTextBox, "option", "inputbox");
  // The pending fields are what showInputBox stores before it opens its box. Filling them by hand
  // tests the skin's own input window without the platform's dialog.
  surface.pendingValueId = surface.getValueId("play");
  surface.pendingAction = "name %value%";
  surface.pendingPlayer = 1;
  surface.inputText = "abc";
  // 13 is Enter. The typed text replaces %value%, and the action runs for pendingPlayer 1 although
  // the key arrives with 0 as its last argument.
  EXPECT_FALSE(surface.handleKeyInput(field, 13, 0, false, 0));
  const auto runs = surface.actionsOn("play");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].specifier, "name abc");
  EXPECT_EQ(runs[0].released, 0);
  EXPECT_EQ(runs[1].released, 1);
  EXPECT_EQ(runs[1].player, 1);
  EXPECT_FALSE(box->states[0].shown);
  // Esc drops the key focus.
  box->focusedObject[0] = field;
  EXPECT_TRUE(surface.handleKeyInput(field, 27, 0, false, 0));
  EXPECT_EQ(box->focusedObject[0], nullptr);
  // Modifier keys are tracked whatever has the focus.
  surface.handleKeyInput(nullptr, 17, 0, false, 0);
  EXPECT_TRUE(surface.ctrlHeld);
  surface.handleKeyInput(nullptr, 17, 0, true, 0);
  EXPECT_FALSE(surface.ctrlHeld);
}

TEST_F(SurfaceActions, EscapeHidesThePopupButOnlyUnfocusesOtherLists) {
  popupList();
  SkinWindow* popup = skin.getWindow("_popupwindow");
  SkinObject* popupObject = popup->tabGroups[0]->tabs[0]->getObject(0);
  popup->states[0].shown = true;
  EXPECT_TRUE(surface.handleKeyInput(popupObject, 27, 0, false, 0));
  EXPECT_FALSE(popup->states[0].shown);

  SkinWindow* browser = addWindow("browser");
  browser->states[0].shown = true;
  // This list has the same value as the popup's, so the window it sits in has to decide what
  // Escape does: close the popup, or just take the focus from an ordinary list.
  SkinObject* files = addObject(browser, kTypeListBox, "popupmenu");
  files->states[0].listBox = std::make_unique<SkinListBox>(&surface, files, files->rect);
  browser->focusedObject[0] = files;
  EXPECT_TRUE(surface.handleKeyInput(files, 27, 0, false, 0));
  EXPECT_EQ(browser->focusedObject[0], nullptr);
  EXPECT_TRUE(browser->states[0].shown);
}

// Keeps the items whose first column says so.
class KeepingSurface : public RecordingSkinInterface {
 public:
  // keep is read after the call: true leaves the item in the list. The item must have at least one
  // column.
  void removeListItem(SkinObject*, SkinListItem* item, bool& keep) override { keep = item->texts[0] == "keep"; }
};

TEST_F(SurfaceActions, DeleteRemovesTheSelectedItemsTheInterfaceDoesNotKeep) {
  SkinObject owner;
  SkinListBox list(&surface, &owner, owner.rect);
  list.setColumns({"Text"});
  for (const char* t : {"a", "b", "keep", "c"}) list.addItem({t});
  // The text "keep" means nothing to the fixture's surface, so both selected rows go.
  list.item(1)->selected = list.item(2)->selected = true;
  list.setCurrentIndex(3);
  list.removeSelectedItems();
  ASSERT_EQ(list.itemCount(), 2);
  EXPECT_EQ(list.item(1)->texts[0], "c");
  // The current row stays on "c": two rows before it vanish, so index 3 becomes 1.
  EXPECT_EQ(list.getCurrentIndex(), 1);

  KeepingSurface keeping;
  // The list holds a pointer to its interface, so keeping is declared first and outlives it.
  SkinListBox kept(&keeping, &owner, owner.rect);
  for (const char* t : {"a", "keep"}) kept.addItem({t})->selected = true;
  kept.removeSelectedItems();
  ASSERT_EQ(kept.itemCount(), 1);
  EXPECT_EQ(kept.item(0)->texts[0], "keep");
}

TEST_F(SurfaceActions, OpenUrlOpensOnlyWebAddressesAndPagesInsideTheSkin) {
  ScratchFolder root;
  const std::string skinFolder = root.path + "/skin";
  fs::create_directories(skinFolder + "/docs");
  std::ofstream(skinFolder + "/help.html") << "<p>help</p>";
  std::ofstream(skinFolder + "/docs/a b.htm") << "<p>a</p>";
  std::ofstream(root.path + "/help.html") << "<p>outside</p>";
  // The link lies inside the skin folder but leads out of it, so a check of the name alone would
  // accept it. The target has to be resolved first.
  fs::create_symlink(root.path + "/help.html", skinFolder + "/out.html");
  skin.folder = skinFolder;
  // The temporary folder may itself be reached through a link, and the opened address carries the
  // resolved path.
  const std::string canonicalSkin = fs::canonical(skinFolder).string();
  // Starting with "http" is not enough to count as a web address, as "httpx.exe" shows. Local
  // pages are given relative to the skin folder; a backslash counts as a folder separator, and a
  // space in the name becomes %20.
  struct Case {
    const char* specifier;
    std::string opened;  // empty: nothing opened
  } cases[] = {
      {"https://example.org/a", "https://example.org/a"},
      {"javascript:alert(1)", ""},
      {"httpx.exe", ""},
      {"http\\..\\x.exe", ""},
      {"file:///etc/passwd", ""},
      {"readme.txt", ""},
      {"help.html", "file://" + canonicalSkin + "/help.html"},
      {"docs\\a b.htm", "file://" + canonicalSkin + "/docs/a%20b.htm"},
      {"../help.html", ""},
      {"out.html", ""},
      {"missing.html", ""},
  };
  for (const Case& c : cases) {
    system.openedUrls.clear();
    button("openurl", c.specifier);
    // Comparing the whole list also proves that a press and a release together open the address
    // once.
    EXPECT_EQ(system.openedUrls, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened})
        << c.specifier;
  }
}

TEST_F(SurfaceActions, ShowInExplorerHandsTheFolderOverAsOneArgument) {
  ScratchFolder root;
  // The space and the quote would split or end an argument if the path were pasted into a command
  // line.
  const std::string folder = root.path + "/dir \"x";
  fs::create_directories(folder);
  std::ofstream(folder + "/track.mp3") << "x";
  button("option", folder + "/");
  button("option", folder + "/track.mp3");
  button("option", root.path + "/missing/");
  button("option", "");
  // A folder with its closing slash and a file inside it both lead to the bare folder path. The
  // missing folder and the empty text add nothing.
  EXPECT_EQ(system.shownFolders, (std::vector<std::string>{folder, folder}));
}

TEST_F(SurfaceActions, NumbersStepWithinTheRange) {
  surface.set("volume", 0, 0.9);
  surface.addScaled(surface.getValueId("volume"), "", 0, 0.1, 2, 0, 0);
  EXPECT_DOUBLE_EQ(volume(), 1.0);
  // The step starts from the 1.0 that was stored. Had the value before it been kept beyond the
  // range, the result would lie above 0.75.
  surface.addRelative(surface.getValueId("volume"), "", 0, -0.25);
  EXPECT_DOUBLE_EQ(volume(), 0.75);
}

}  // namespace
}  // namespace deckcore
