// A skin window's drawing and the mouse, key and drop events of its showings, over the fake
// control surface.
#include <gtest/gtest.h>

#include "skin/skin_test_support.h"

namespace deckcore {
namespace {

using testing::ScratchFolder;
using testing::SkinFixture;

// Two overlapping buttons and a third apart, bound to a value so they are action objects.
constexpr const char* kButtons =
    "<object><name>low</name><type>button</type><value>play</value><left-action>default</left-action><position><x>0</x><y>0</y><width>50</width>"
    "<height>20</height></position><tooltip>lower</tooltip></object>"
    "<object><name>up</name><type>button</type><value>play</value><left-action>default</left-action><position><x>20</x><y>0</y><width>50</width>"
    "<height>20</height></position></object>"
    "<object><name>apart</name><type>button</type><value>volume</value><left-action>default</left-action><position><x>100</x><y>50</y>"
    "<width>20</width><height>20</height></position></object>";

TEST(SkinWindowInput, PressesMovesReleasesKeysAndFocus) {
  SkinFixture f;
  SkinWindow* a = f.skin.addWindow(std::make_unique<SkinWindow>(&f.skin, kButtons, "a"));
  SkinWindow* b = f.skin.addWindow(std::make_unique<SkinWindow>(&f.skin, kButtons, "b"));
  a->mouseDown(0, 30, 10, 1, 0);
  ASSERT_EQ(f.surface.eventsOf("action").size(), 2u);
  EXPECT_EQ(f.surface.eventsOf("action")[0], "action low at 30,10 kind 1 button 1 player 0 released 0");
  EXPECT_EQ(f.surface.eventsOf("action")[1], "action up at 30,10 kind 1 button 1 player 0 released 0");
  EXPECT_EQ(a->focusedObject[0], a->findObject("up"));
  EXPECT_EQ(a->states[0].capturedObject, a->findObject("up"));
  f.surface.events.clear();
  a->mouseUp(0, 300, 300, 1, 0);  // outside every object
  EXPECT_EQ(f.surface.eventsOf("action"),
            (std::vector<std::string>{"action low at 300,300 kind 1 button 1 player 0 released 1",
                                      "action up at 300,300 kind 1 button 1 player 0 released 1"}));
  EXPECT_EQ(a->states[0].capturedObject, nullptr);

  f.surface.events.clear();
  a->mouseMove(0, 110, 60, 0, 0);
  EXPECT_TRUE(a->findObject("apart")->states[0].mouseOver);
  EXPECT_EQ(f.surface.eventsOf("drag"), (std::vector<std::string>{"drag apart 30,10 to 110,60 kind 0 buttons 0 player 0"}));
  a->mouseMove(0, 150, 90, 0, 0);
  EXPECT_FALSE(a->findObject("apart")->states[0].mouseOver);
  EXPECT_EQ(a->getTooltip(10, 10, 0), "lower");
  EXPECT_EQ(a->getTooltip(110, 60, 0), "");

  // A press in b takes the focus from a: a keeps it as its saved focus, marked for redraw.
  a->findObject("up")->markDrawn(0);
  b->mouseDown(0, 110, 60, 1, 0);
  EXPECT_EQ(a->focusedObject[0], nullptr);
  EXPECT_EQ(a->savedFocusedObject[0], a->findObject("up"));
  EXPECT_TRUE(a->findObject("up")->states[0].needsRedraw);
  f.surface.events.clear();
  a->keyInput(false, 0, 0, "a");  // keys go to the active window's focus
  a->keyInput(false, 0, 0, "\xF0\x9F\x98\x80");
  a->keyInput(false, 17, 0, "");
  EXPECT_EQ(f.surface.eventsOf("key"), (std::vector<std::string>{"key 0 data 97 down on apart player 0",
                                                                 "key 0 data 128512 down on apart player 0",
                                                                 "key 17 data 0 down on apart player 0"}));
  EXPECT_TRUE(f.skin.controlDown);

  f.surface.events.clear();
  b->zoom = 2;  // window pixels are divided by the display scale
  b->mouseWheel(220, 120, 0, 3, 0);
  EXPECT_EQ(f.surface.eventsOf("wheel"), (std::vector<std::string>{"wheel apart at 110,60 notches 3"}));
}

TEST(SkinWindowInput, ChangesOnlyDrawing) {
  ScratchFolder root;
  ASSERT_TRUE(testing::writePng(root / "skins/dark/bg.png", 200, 100));
  SkinFixture f;
  f.skin.folder = root / "skins/dark/";
  SkinWindow* w = f.skin.addWindow(std::make_unique<SkinWindow>(&f.skin, std::string("<background>bg</background>") + kButtons, "w"));
  Picture target;
  ASSERT_TRUE(target.allocate(200, 100));
  EXPECT_TRUE(w->draw(&target, 0));  // first: whole
  EXPECT_EQ(f.surface.blits, 1);
  EXPECT_EQ(f.surface.drawn, 3);
  EXPECT_FALSE(w->draw(&target, 0));  // nothing changed: nothing drawn
  EXPECT_EQ(f.surface.blits, 1);
  EXPECT_EQ(f.surface.drawn, 3);
  w->findObject("apart")->invalidate(0);
  EXPECT_TRUE(w->draw(&target, 0));
  EXPECT_EQ(f.surface.blits, 2);  // the background restored under the changed object only
  w->setSize(150, 80);
  w->draw(&target, 0);
  EXPECT_EQ(f.surface.blits, 3);
  EXPECT_EQ(f.surface.drawn, 3 + 3 + 3);

  SkinWindow* bare = f.skin.addWindow(std::make_unique<SkinWindow>(&f.skin, kButtons, "bare"));
  bare->backgroundColor.reset();
  const int fills = f.surface.fills, blits = f.surface.blits;
  bare->draw(&target, 0);
  bare->findObject("low")->invalidate(0);
  bare->draw(&target, 0);
  EXPECT_EQ(f.surface.fills, fills);
  EXPECT_EQ(f.surface.blits, blits);
}

TEST(SkinWindowInput, DropsAndTheDropBox) {
  SkinFixture f;
  SkinWindow* player = f.skin.addWindow(std::make_unique<SkinWindow>(&f.skin, kButtons, "player"));
  player->setSize(300, 200);
  const std::vector<std::string> files{"/music/a.mp3", "/music/b b.flac"};
  player->dropFiles(files, 200, 150, 1);
  auto& objects = player->tabGroups[0]->tabs[0]->objects;
  ASSERT_EQ(objects.size(), 4u);
  EXPECT_FLOAT_EQ(objects[3]->rect.width, 300);
  EXPECT_EQ(f.surface.eventsOf("drop"), (std::vector<std::string>{"drop on (unnamed) player 1 at 200,150: /music/a.mp3 /music/b b.flac"}));
  player->dropFiles(files, 10, 10, 1);
  EXPECT_EQ(objects.size(), 4u);
  EXPECT_EQ(f.surface.eventsOf("drop").size(), 3u);  // low, and the drop box, both under the point

  SkinWindow* capital = f.skin.addWindow(std::make_unique<SkinWindow>(&f.skin, kButtons, "Player"));
  capital->dropFiles(files, 200, 150, 0);
  EXPECT_EQ(capital->tabGroups[0]->tabs[0]->objects.size(), 3u);

  // With another tab current, drops still find the one box made before.
  SkinWindow* fx = f.skin.addWindow(std::make_unique<SkinWindow>(&f.skin, kButtons, "fx"));
  fx->tabGroups[0]->addTab(std::make_unique<SkinTab>());
  fx->tabGroups[0]->selectTab(0, 1);
  for (int k = 0; k < 3; ++k) fx->dropFiles(files, 5, 5, 0);
  EXPECT_EQ(fx->tabGroups[0]->tabs[0]->objects.size(), 4u);
}

// A list that files are dragged over scrolls by itself near its top and bottom edges, and stops
// when the drop ends the drag; without a drag a move scrolls nothing.
TEST(SkinWindowInput, AListDraggedOverScrollsNearItsEdgesUntilTheDrop) {
  SkinFixture f;
  SkinWindow* w = f.skin.addWindow(std::make_unique<SkinWindow>(
      &f.skin,
      "<object><name>tracks</name><type>listbox</type><value>files</value><position><x>10</x><y>20</y>"
      "<width>200</width><height>100</height></position></object>",
      "browser"));
  w->setSize(300, 200);
  SkinObject* object = w->findObject("tracks");
  ASSERT_NE(object, nullptr);
  SkinListBox* list = f.surface.createListBox(object);
  ASSERT_NE(list, nullptr);
  w->mouseMove(0, 50, 110, 0, 0);
  EXPECT_EQ(list->autoScrollSpeed, 0) << "no drag: no scroll";

  f.surface.beginDrag(nullptr, 0, {"/music/a.mp3"});
  struct Case { float y; double speed; const char* where; };
  for (const Case& c : {Case{110, -1.0, "near the bottom"}, Case{70, 0.0, "in the middle"},
                        Case{30, 1.0, "near the top"}}) {
    w->mouseMove(0, 50, c.y, 1, 0);
    EXPECT_EQ(list->autoScrollSpeed, c.speed) << c.where;
  }
  EXPECT_EQ(f.surface.dragOverList, object);
  w->mouseUp(0, 50, 30, 1, 0);
  EXPECT_EQ(list->autoScrollSpeed, 0) << "the drop ends the scroll";
  EXPECT_EQ(f.surface.dragOverList, nullptr);
}

}  // namespace
}  // namespace deckcore
