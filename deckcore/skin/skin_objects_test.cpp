// Objects, tabs and windows read from their definitions, and their part of the skin state.
#include <gtest/gtest.h>

#include "skin/skin_test_support.h"

namespace deckcore {
namespace {

using testing::ScratchFolder;
using testing::SkinFixture;
using testing::writePng;

// Feeds short definition and state texts to objects, tabs and windows and compares the resulting
// fields, links, redraw marks, tab choices and saved text. The tests work on the skin of a
// SkinFixture, whose surface records the events that tab selection causes, so they can count
// actions by kind. Tests that need pictures write PNG files to a scratch folder and point the
// skin's folder there before building windows. New objects start marked for redraw, so redraw
// checks first mark them drawn.
struct ObjectRow {
  const char* definition;
  std::string specifier;
  float typeVariable;
  int player;
  std::array<int, 4> actions;
};

TEST(SkinObjects, DefinitionTable) {
  SkinFixture f;
  // A real window is needed here, because default actions and the font are set only for an object
  // that has one.
  SkinWindow* window = f.skin.addWindow(std::make_unique<SkinWindow>(&f.skin, "", "w"));
  // The second row shows a knob ignoring its typevariable key, while the slider in the third keeps
  // it. A text box defaults to {1, 0, 1, 1}: the default action everywhere but on the centre
  // button.
  ObjectRow rows[] = {
      {"<type>knob</type><valuespecifier>word|2.5</valuespecifier>", "word", 2.5f, -1, {}},
      {"<type>knob</type><valuespecifier>word</valuespecifier><typevariable>3</typevariable>", "word", 1.0f, -1, {}},
      {"<type>slider</type><typevariable>3</typevariable><player>ACTIVE</player>", "", 3.0f, -2, {}},
      {"<player>2</player>", "", 0, 2, {}},
      {"<player>x</player>", "", 0, 0, {}},
      {"<player>auto</player>", "", 0, -1, {}},
      {"<type>textbox</type>", "", 0, -1, {1, 0, 1, 1}},
      {"<type>textbox</type><left-action>reset</left-action><center-action>kill</center-action>", "", 0, -1, {2, 1, 1, 1}},
  };
  for (const ObjectRow& row : rows) {
    SkinObject o(window, row.definition, nullptr);
    EXPECT_EQ(o.valueSpecifier, row.specifier) << row.definition;
    EXPECT_FLOAT_EQ(o.typeVariable, row.typeVariable) << row.definition;
    EXPECT_EQ(o.player, row.player) << row.definition;
    EXPECT_EQ(o.actions, row.actions) << row.definition;
    // No row names a font, so each object ends up with the skin's default one.
    EXPECT_EQ(o.font, f.skin.getFont("default")) << row.definition;
  }
  // Without a window: the defaults, no text-box actions, no font.
  SkinObject loose(nullptr, "<type>textbox</type>", nullptr);
  EXPECT_EQ(loose.actions, (std::array<int, 4>{}));
  EXPECT_EQ(loose.font, nullptr);
  EXPECT_EQ(loose.player, -1);
  EXPECT_EQ(loose.states.size(), 4u);
  EXPECT_FLOAT_EQ(loose.rect.width, 0);
}

TEST(SkinObjects, PresetsLinksGrowthAndOpacity) {
  ScratchFolder root;
  // Larger than the 10 by 10 button that uses it as its third picture, so growth shows.
  ASSERT_TRUE(writePng(root / "skins/dark/wide.png", 60, 30));
  // The same definition runs under both names, because buttons do not grow in a window called
  // "playlist".
  for (const char* windowName : {"w", "playlist"}) {
    SkinFixture f;
    f.skin.folder = root / "skins/dark/";
    std::string definition =
        "<presets><preset><name>base</name><type>button</type><value>play</value><color>#0000FF</color>"
        "<position><x>3</x><width>9</width></position><loadpreset>base</loadpreset></preset></presets>"
        "<object><name>first</name><loadpreset>BASE</loadpreset><valuespecifier>x</valuespecifier>"
        "<position><x>1</x><width>4</width><linkleft>previous</linkleft></position></object>"
        "<object><name>Side</name><position><x>2</x></position></object>"
        "<object><name>third</name><position><linkleft>Side</linkleft><linkright>rightside</linkright></position></object>"
        "<object><name>fourth</name><position><linkleft>previous</linkleft></position></object>"
        "<object><name>grow</name><type>button</type><position><width>10</width><height>10</height></position>"
        "<additionalpic_3><file>wide</file></additionalpic_3></object>"
        "<object><name>solid</name><type>button</type><drawtype>101</drawtype></object>";
    SkinWindow window(&f.skin, definition, windowName);
    // The preset names itself in its own loadpreset key, and still exactly one preset comes out.
    ASSERT_EQ(window.presets.size(), 1u);
    SkinObject* first = window.findObject("first");
    ASSERT_NE(first, nullptr);
    // Type and value come from the preset, found although "BASE" and "base" differ in case; the
    // specifier and the left side of 1 are the object's own.
    EXPECT_EQ(first->type, 2);
    EXPECT_EQ(first->valueId, 101);
    EXPECT_EQ(first->valueSpecifier, "x");
    EXPECT_TRUE(first->colorSet[0]);
    EXPECT_FLOAT_EQ(first->rect.left, 1);
    EXPECT_EQ(first->leftLinkKind, kLinkNone);  // "previous" on a tab's first object
    SkinObject* side = window.findObject("Side");
    SkinObject* third = window.findObject("third");
    EXPECT_EQ(third->leftLinkKind, kLinkObject);  // "Side" is a name, not the word "side"
    EXPECT_EQ(third->leftLink, side);
    EXPECT_EQ(third->rightLinkKind, kLinkNone);  // "rightside" is a word for linkleft only
    // "previous" is the object defined just before, whatever that object links to itself.
    EXPECT_EQ(window.findObject("fourth")->leftLink, third);
    SkinObject* grow = window.findObject("grow");
    EXPECT_FLOAT_EQ(grow->rect.width, std::string(windowName) == "playlist" ? 10 : 60) << windowName;
    // Draw type 101 makes a button opaque without any picture, while the growing button has draw
    // type 0 and stays see-through.
    EXPECT_TRUE(window.findObject("solid")->opaque);
    EXPECT_FALSE(grow->opaque);
  }
}

// Two tab groups; in the default tab A overlaps B, B touches C and holds D inside it.
struct OverlapFixture : SkinFixture {
  OverlapFixture() {
    // The skin owns the window; the fixture keeps only the pointer. E and F lie in two tabs of a
    // second group, so they are tested against the objects of the default tab across groups. F
    // covers all the others but has no value.
    window = skin.addWindow(std::make_unique<SkinWindow>(
        &skin,
        "<object><name>A</name><value>play</value><position><x>0</x><y>0</y><width>20</width><height>20</height></position></object>"
        "<object><name>B</name><value>play</value><position><x>10</x><y>10</y><width>30</width><height>30</height></position></object>"
        "<object><name>C</name><value>play</value><position><x>40</x><y>10</y><width>10</width><height>10</height></position></object>"
        "<object><name>D</name><value>play</value><position><x>15</x><y>15</y><width>5</width><height>5</height></position></object>"
        "<tabs><tab><name>t0</name><object><name>E</name><value>volume</value><position><x>30</x><y>30</y><width>5</width><height>5</height></position></object></tab>"
        "<tab><name>t1</name><object><name>F</name><position><x>0</x><width>100</width><height>100</height></position></object></tab></tabs>",
        "w"));
    for (const char* n : {"A", "B", "C", "D", "E", "F"}) {
      SkinObject* o = window->findObject(n);
      // Without this, invalidate would return at once, since every object starts marked for all
      // four players.
      for (int p = 0; p < 4; ++p) o->markDrawn(p);
    }
  }
  // Lists the marked objects in the fixed order A to F, not in the order in which they were
  // marked.
  std::string marked(int player) {
    std::string out;
    for (const char* n : {"A", "B", "C", "D", "E", "F"})
      if (window->findObject(n)->states[static_cast<std::size_t>(player)].needsRedraw) out += n;
    return out;
  }
  SkinWindow* window;
};

TEST(SkinObjects, InvalidationFollowsOverlapsOnce) {
  OverlapFixture f;
  SkinObject* b = f.window->findObject("B");
  SkinObject* d = f.window->findObject("D");
  // B spans 10 to 40 on both axes, so A (0 to 20), D (15 to 20) and E (30 to 35) overlap it. C
  // begins at 40, exactly where B ends.
  b->invalidate(1);
  EXPECT_EQ(f.marked(1), "ABDE");  // C only touches B; F is no action object
  EXPECT_EQ(f.marked(0), "");
  // A passes the mark back to B, which is already marked and stops there, so its list is built
  // only once.
  EXPECT_EQ(b->overlapBuilds, 1);
  EXPECT_TRUE(d->opaque);  // lies inside B
  EXPECT_TRUE(d->containment);
  // Still marked, so this call does nothing. After markDrawn the next call goes all the way
  // through, but uses the list it already has.
  b->invalidate(1);
  b->markDrawn(1);
  b->invalidate(1);
  EXPECT_EQ(b->overlapBuilds, 1);
  // Once D has moved, its old list and its opacity no longer fit; resetOverlaps makes the next
  // invalidation decide both again, hence the second build.
  d->rect.set(60, 60, 5, 5);
  d->resetOverlaps();
  d->markDrawn(2);
  d->invalidate(2);
  EXPECT_FALSE(d->opaque);
  EXPECT_EQ(d->overlapBuilds, 2);
  // Neither 5 nor -1 is one of the four state indexes. There is nothing to compare: the calls only
  // have to return without touching a state.
  f.window->findObject("C")->invalidate(5);
  f.window->findObject("C")->invalidate(-1);
}

TEST(SkinTabs, DefaultTabsSelectionOrderAndNames) {
  SkinFixture f;
  SkinWindow* window = f.skin.addWindow(std::make_unique<SkinWindow>(
      &f.skin,
      "<tabs><tab><default>yes</default><object><name>play</name></object></tab>"
      "<tab><default>yes</default><name>second</name><object><type>onload</type><value>showtab</value><valuespecifier>s</valuespecifier></object>"
      "<object><name>x</name><value>play</value></object></tab></tabs>",
      "w"));
  // Group 0 holds the objects outside any tabs element, so the group from the definition is number
  // 1.
  SkinTabGroup* group = window->tabGroups[1].get();
  // Both tabs claim to be the default, and the later one wins for all four slots.
  for (int p = 0; p < 4; ++p) EXPECT_EQ(group->getCurrentTabIndex(p), 1);
  // Choosing the default tab while the window is built runs no onload object; that waits for
  // applyDefaultTabs.
  EXPECT_TRUE(f.surface.eventsOf("action").empty());
  group->applyDefaultTabs(true);
  // The first default tab has no onload object; the second runs its own once per slot.
  EXPECT_EQ(f.surface.eventsOf("action").size(), 4u);
  // The slots run in order, so the fourth event belongs to player 3.
  EXPECT_EQ(f.surface.eventsOf("action")[3], "action value 104 s player 3 released 0 button 1");
  // The first tab has no name of its own and is found by the name of its object.
  EXPECT_EQ(window->findTab("play"), group->tabs[0].get());
  EXPECT_EQ(window->findTab("second"), group->tabs[1].get());
  // Emptied so that the counts below cover only the selections that follow.
  f.surface.events.clear();
  // With two tabs, -1 and 2 lie just outside the valid indexes 0 and 1; both leave the tab
  // unchanged and run nothing.
  group->selectTab(0, -1);
  group->selectTab(0, 2);
  EXPECT_EQ(group->getCurrentTabIndex(0), 1);
  EXPECT_TRUE(f.surface.eventsOf("action").empty());
  SkinObject* x = window->findObject("x");
  // Clears the initial mark, so that a redraw caused by selecting the tab can be told apart from
  // it.
  x->markDrawn(0);
  group->selectTab(0, 1);
  // Selecting the tab already shown runs its onload object again but does not mark its objects;
  // only leaving it and coming back does.
  EXPECT_EQ(f.surface.eventsOf("action").size(), 1u);
  EXPECT_FALSE(x->states[0].needsRedraw);
  group->selectTab(0, 0);
  group->selectTab(0, 1);
  EXPECT_TRUE(x->states[0].needsRedraw);

  // A tab can be filled without a group or a window around it.
  SkinTab tab;
  tab.addObject("<object><name>A</name></object>");
  tab.addObject("<object><name>B</name></object>");
  tab.addObject("<object><name>new</name><movetobottom>yes</movetobottom></object>");
  tab.addObject("<object><name>last</name><movetobottom>no</movetobottom></object>");
  std::string order;
  for (const auto& o : tab.objects) order += o->name + " ";
  // An object with movetobottom set to yes goes to the front of the list; with "no" it is appended
  // like any other.
  EXPECT_EQ(order, "new A B last ");
  EXPECT_EQ(tab.findObject("a"), nullptr);
}

TEST(SkinTabs, ShowingATabRedrawsItsListsAsTheyAreNow) {
  SkinFixture f;
  SkinWindow* window = f.skin.addWindow(std::make_unique<SkinWindow>(
      &f.skin,
      "<tabs><tab><name>one</name></tab>"
      "<tab><name>files</name><object><name>list</name><type>listbox</type></object></tab></tabs>",
      "w"));
  SkinTabGroup* group = window->tabGroups[1].get();
  SkinObject* list = window->findObject("list");
  ASSERT_NE(list, nullptr);
  // Building the window makes no list widget yet.
  EXPECT_EQ(list->states[0].listBox, nullptr);
  group->selectTab(2, 1);  // made on first use, whatever slot shows it
  ASSERT_NE(list->states[0].listBox, nullptr);
  SkinListBox* widget = list->states[0].listBox.get();
  // Both flags are cleared to see which of them the next selection sets.
  widget->redrawNeeded = widget->layoutNeeded = false;
  group->selectTab(0, 1);
  // The widget is kept rather than made anew, and showing the tab asks only for a redraw, not for
  // a new layout.
  EXPECT_EQ(list->states[0].listBox.get(), widget);
  EXPECT_TRUE(widget->redrawNeeded);
  EXPECT_FALSE(widget->layoutNeeded);
  // Counted over both selections, the one for slot 2 and the one for slot 0.
  EXPECT_EQ(f.surface.eventsOf("list").size(), 1u);
}

TEST(SkinState, TabGroupsMoveablesAndWindowSizes) {
  SkinFixture f;
  SkinTabGroup group;
  for (int t = 0; t < 3; ++t) group.addTab(std::make_unique<SkinTab>());
  group.currentTab = {1, 0, 0, 0};
  // The whole text is compared, so the order of the elements counts too: first the tab order, then
  // one current tab for each of the four slots.
  EXPECT_EQ(group.saveState(),
            "<TABORDER_0>0</TABORDER_0><TABORDER_1>1</TABORDER_1><TABORDER_2>2</TABORDER_2><CURTAB_0>1</CURTAB_0>"
            "<CURTAB_1>0</CURTAB_1><CURTAB_2>0</CURTAB_2><CURTAB_3>0</CURTAB_3>");

  // The two plain objects come first so that the saved numbers show what they count: places among
  // all objects of the tab, not just among the moveable ones.
  SkinWindow* window = f.skin.addWindow(std::make_unique<SkinWindow>(
      &f.skin,
      "<object><name>m0</name></object><object><name>m1</name></object>"
      "<object><name>quarter</name><type>moveable</type><position><xprcnt>25</xprcnt><width>10</width></position></object>"
      "<object><name>fixed</name><type>moveable</type><position><x>120</x><y>8</y><width>10</width></position></object>",
      "w"));
  window->setScale(2.0);
  const std::string moveables = window->tabGroups[0]->tabs[0]->saveMoveables();
  // A side given in percent is saved as a fraction, 25 as 0.25, with no fixed left beside it.
  EXPECT_EQ(moveables,
            "<MOVEABLE><NR>2</NR><LEFTPRCNT>0.25</LEFTPRCNT><TOP>0</TOP></MOVEABLE>"
            "<MOVEABLE><NR>3</NR><LEFT>120</LEFT><TOP>8</TOP></MOVEABLE>");
  window->findObject("fixed")->rect.left = 240;  // as laid out at scale 2
  // Positions are saved without the scale: 240 at scale 2 is written as 120.
  EXPECT_NE(window->saveState().find("<LEFT>120</LEFT>"), std::string::npos);
  window->setSize(600, 400);
  const std::string state = window->saveState();
  // Sizes are divided by the scale as well, 600 by 400 giving 300 by 200.
  EXPECT_NE(state.find("<WINDOW_WIDTH_0>300</WINDOW_WIDTH_0><WINDOW_HEIGHT_0>200</WINDOW_HEIGHT_0>"), std::string::npos);
  EXPECT_EQ(state.find("WINDOW_WIDTH_1"), std::string::npos);

  SkinWindow* other = f.skin.addWindow(std::make_unique<SkinWindow>(
      &f.skin, "<object><name>q</name><type>moveable</type><position><xprcnt>10</xprcnt><width>10</width></position></object>", "v"));
  other->setSize(1000, 100);
  // The size stands under slot 2 and still becomes the size of the window. The saved fraction
  // replaces the 10 percent of the definition, so the left side is 0.25 * 800 = 200.
  other->loadState("<TABGROUP_0><MOVEABLES_0><MOVEABLE><NR>0</NR><LEFTPRCNT>0.25</LEFTPRCNT></MOVEABLE></MOVEABLES_0></TABGROUP_0>"
                   "<WINDOW_WIDTH_2>800</WINDOW_WIDTH_2><WINDOW_HEIGHT_2>50</WINDOW_HEIGHT_2>");
  EXPECT_FLOAT_EQ(other->width, 800);
  EXPECT_FLOAT_EQ(other->findObject("q")->rect.left, 200);  // a quarter of any width
  other->setSize(400, 50);
  // The fraction outlives the load and is applied again at each new width: 0.25 * 400 = 100.
  EXPECT_FLOAT_EQ(other->findObject("q")->rect.left, 100);
}

TEST(SkinState, TheSkinsStateTextAndItsName) {
  SkinFixture f;
  f.skin.name = "dark";
  // Group and tabs are added by hand, so the expected text below contains nothing from a
  // definition.
  SkinWindow* main = f.skin.addWindow(std::make_unique<SkinWindow>());
  main->name = "main";
  SkinTabGroup* group = main->addTabGroup(std::make_unique<SkinTabGroup>());
  group->addTab(std::make_unique<SkinTab>());
  group->addTab(std::make_unique<SkinTab>());
  main->setSize(800, 600);
  main->states[0].shown = true;
  const std::string saved = f.skin.saveState();
  EXPECT_EQ(saved,
            "<SKINNAME>dark</SKINNAME><mainTABORDER><TABGROUP_0><TABORDER_0>0</TABORDER_0><TABORDER_1>1</TABORDER_1>"
            "<CURTAB_0>0</CURTAB_0><CURTAB_1>0</CURTAB_1><CURTAB_2>0</CURTAB_2><CURTAB_3>0</CURTAB_3></TABGROUP_0>"
            "<WINDOW_WIDTH_0>800</WINDOW_WIDTH_0><WINDOW_HEIGHT_0>600</WINDOW_HEIGHT_0></mainTABORDER>");
  const std::string other = "<SKINNAME>dark</SKINNAME><mainTABORDER><TABGROUP_0><CURTAB_1>1</CURTAB_1></TABGROUP_0>"
                            "<WINDOW_WIDTH_0>300</WINDOW_WIDTH_0><WINDOW_HEIGHT_0>200</WINDOW_HEIGHT_0></mainTABORDER>";
  // Skin names are compared in exact case: a state saved for "dark" leaves the skin "Dark" with
  // its width of 800 and its first tab.
  f.skin.name = "Dark";
  f.skin.loadState(other);
  EXPECT_FLOAT_EQ(main->width, 800);
  EXPECT_EQ(group->getCurrentTabIndex(1), 0);
  f.skin.name = "dark";
  main->name = "Main";  // written MainTABORDER, found ignoring case
  f.skin.loadState(other);
  EXPECT_FLOAT_EQ(main->width, 300);
  EXPECT_EQ(group->getCurrentTabIndex(1), 1);
  // With three tabs the valid indexes are 0 to 2, so 5 and -1 fall outside on either side and the
  // slot stays at tab 0.
  group->addTab(std::make_unique<SkinTab>());
  for (const char* bad : {"5", "-1"}) {
    f.skin.loadState(std::string("<SKINNAME>dark</SKINNAME><MainTABORDER><TABGROUP_0><CURTAB_2>") + bad +
                     "</CURTAB_2></TABGROUP_0></MainTABORDER>");
    EXPECT_EQ(group->getCurrentTabIndex(2), 0) << bad;
  }
  f.skin.name = "a<b>&c";
  // Markup characters in the name are escaped when written. Finding the text at position 0 checks
  // only how the state begins.
  EXPECT_EQ(f.skin.saveState().rfind("<SKINNAME>a&lt;b&gt;&amp;c</SKINNAME>", 0), 0u);
  f.skin.loadState("<SKINNAME>a&lt;b&gt;&amp;c</SKINNAME><MainTABORDER><WINDOW_WIDTH_0>640</WINDOW_WIDTH_0>"
                   "<WINDOW_HEIGHT_0>480</WINDOW_HEIGHT_0></MainTABORDER>");
  // The escaped name matches the plain one again on loading, otherwise the width would still be
  // 300.
  EXPECT_FLOAT_EQ(main->width, 640);
}

TEST(SkinWindows, ConstructionKeys) {
  ScratchFolder root;
  ASSERT_TRUE(writePng(root / "skins/dark/bg.png", 320, 240));
  ASSERT_TRUE(writePng(root / "skins/dark/pl.png", 120, 40));
  ASSERT_TRUE(writePng(root / "skins/dark/icon-file.png", 16, 16));
  ASSERT_TRUE(writePng(root / "skins/dark/closed.png", 16, 16));
  SkinFixture f;
  f.skin.folder = root / "skins/dark/";

  SkinWindow plain(&f.skin, "", "w");
  // With no size and no background an empty definition gives 100 by 100 and the colour 0 named
  // "empty".
  EXPECT_FLOAT_EQ(plain.width, 100);
  EXPECT_FLOAT_EQ(plain.height, 100);
  ASSERT_TRUE(plain.backgroundColor);
  EXPECT_EQ(plain.backgroundColor->color, 0u);
  EXPECT_EQ(plain.backgroundColor->name, "empty");

  SkinWindow starts(&f.skin,
                    "<startposition_2><width>800</width><x>5</x></startposition_2>"
                    "<startposition_3><width>600</width><minwidth>50</minwidth></startposition_3>",
                    "w");
  // Both start positions give a width and the later one is kept, while x is stored per slot:
  // startposition_2 fills states[1], as the keys count from 1.
  EXPECT_FLOAT_EQ(starts.width, 600);
  EXPECT_FLOAT_EQ(starts.states[1].x, 5);
  EXPECT_FLOAT_EQ(starts.minWidth, 50);

  SkinWindow inner(&f.skin, "<object><background>bg</background></object>", "w");
  // A background key inside an object still serves the window, which takes its width from the
  // picture and then has no background colour.
  ASSERT_NE(inner.background, nullptr);
  EXPECT_FLOAT_EQ(inner.width, 320);
  EXPECT_FALSE(inner.backgroundColor);

  f.skin.getFont("pl");
  SkinWindow playlist(&f.skin, "<object><name>own</name></object><playlist-font>pl</playlist-font><playlist-side-color><r>1</r></playlist-side-color>", "playlist");
  // Writes the size of each object's first picture, followed by "o" if the object is opaque. The
  // frame pieces come before the window's own object, which has no picture and reads 0x0.
  std::string order;
  for (const auto& o : playlist.tabGroups[0]->tabs[0]->objects) order += std::to_string(static_cast<int>(o->pictures[0].rect.width)) + "x" + std::to_string(static_cast<int>(o->pictures[0].rect.height)) + (o->opaque ? "o " : " ");
  // bottom, right, left, top, leftbottom corner (none), rightbottom, lefttop; then its own
  EXPECT_EQ(order, "33x4o 5x20o 5x20o 33x17o 20x20o 79x17o 0x0 ");
  EXPECT_EQ(playlist.listFont, f.skin.getFont("pl"));
  ASSERT_TRUE(playlist.listColors[kListSide]);
  // Only red is given: it sits in the lowest byte, and the parts left out count as 0.
  EXPECT_EQ(playlist.listColors[kListSide]->color, 1u);
  SkinWindow notPlaylist(&f.skin, "<object><name>own</name></object>", "w");
  // The frame pieces belong to the name "playlist"; under any other name only the object from the
  // definition is there.
  EXPECT_EQ(notPlaylist.tabGroups[0]->tabs[0]->objects.size(), 1u);

  SkinWindow noIcons(&f.skin, "<object><name>x</name></object>", "w");
  for (SkinImageRef* icon : noIcons.icons) EXPECT_EQ(icon, nullptr);
  SkinWindow icons(&f.skin, "<icon-folder-closed><file>closed</file></icon-folder-closed><icon-file><file>icon-file</file></icon-file>", "w");
  ASSERT_NE(icons.icons[kIconFolderClosed], nullptr);
  // Autoplay icons fall back to the closed folder and the video icon to the file icon, sharing the
  // pointer. The open folder has no such fallback here and stays empty.
  EXPECT_EQ(icons.icons[kIconFolderAutoplay], icons.icons[kIconFolderClosed]);
  EXPECT_EQ(icons.icons[kIconSmartlistAutoplay], icons.icons[kIconFolderClosed]);
  EXPECT_EQ(icons.icons[kIconFileVideo], icons.icons[kIconFile]);
  EXPECT_EQ(icons.icons[kIconFolderOpen], nullptr);
  EXPECT_EQ(icons.iconRefs.size(), 2u);  // shared slots are one reference, freed once

  SkinWindow scaled(&f.skin, "<startposition_1><x>10</x><y>20</y><width>300</width><height>200</height><minwidth>100</minwidth><minheight>50</minheight></startposition_1>", "w");
  scaled.setScale(2.0);
  // The second call must change nothing, as the scale is absolute and not multiplied onto the last
  // one: the width is 300 * 2 = 600, not 1200.
  scaled.setScale(2.0);
  EXPECT_FLOAT_EQ(scaled.width, 600);
  EXPECT_FLOAT_EQ(scaled.height, 400);
  EXPECT_FLOAT_EQ(scaled.minWidth, 200);
  EXPECT_FLOAT_EQ(scaled.minHeight, 100);
  EXPECT_FLOAT_EQ(scaled.states[0].x, 20);
  EXPECT_FLOAT_EQ(scaled.states[0].y, 40);
}

}  // namespace
}  // namespace deckcore
