// Rectangles from position texts and the layout of a window at any size.
#include <gtest/gtest.h>

#include "skin/skin_test_support.h"

namespace deckcore {
namespace {

using testing::SkinFixture;

// The expected values of a rectangle, with both horizontal edges first, then both vertical ones,
// then the size; a row is therefore not in left, top, right, bottom order.
struct Expect {
  float x, x2, y, y2, width, height;
};

// Checks the width and height apart from the edges, because a laid-out size need not be the
// distance between them: the row with width -15 ends at 385..400 with a width of 0.
void expectRect(const SkinRect& r, const Expect& e, const std::string& what) {
  EXPECT_FLOAT_EQ(r.left, e.x) << what;
  EXPECT_FLOAT_EQ(r.right, e.x2) << what;
  EXPECT_FLOAT_EQ(r.top, e.y) << what;
  EXPECT_FLOAT_EQ(r.bottom, e.y2) << what;
  EXPECT_FLOAT_EQ(r.width, e.width) << what;
  EXPECT_FLOAT_EQ(r.height, e.height) << what;
}

// One position text a row, read and then laid out in a window of the given size. A percent-placed
// object counts its positive defined width once: xprcnt 50 with width 40 in a window 200 wide
// lies at 100..140 (the far edge moves only for a negative defined width, the resize handle).
TEST(SkinLayout, PositionTable) {
  // The expected values in "read" hold straight after parsing and those in "laid" after the window
  // has been sized. Given edges may come in either order: x 30 with x2 10 reads as 10..30.
  struct Row {
    const char* position;
    float windowWidth, windowHeight;  // 0: not laid out
    Expect read, laid;
    float definedX, definedWidth;
    bool vertical;
  } rows[] = {
      {"<x>5</x><width>20</width>", 0, 0, {5, 25, 0, 0, 20, 0}, {}, 5, 20, false},
      {"<x>30</x><x2>10</x2><width>0</width>", 0, 0, {10, 30, 0, 0, 20, 0}, {}, 10, 20, false},
      {"<x>30</x>", 0, 0, {30, 30, 0, 0, 0, 0}, {}, 30, 0, true},
      {"<width>20</width><height>20</height><direction>HORIZONTAL</direction>", 0, 0, {0, 20, 0, 20, 20, 20}, {}, 0, 20, false},
      {"<width>100</width><height>20</height>", 0, 0, {0, 100, 0, 20, 100, 20}, {}, 0, 100, false},
      {"<width>20</width><height>20</height>", 0, 0, {0, 20, 0, 20, 20, 20}, {}, 0, 20, true},
      {"<xprcnt>100</xprcnt><yprcnt>100</yprcnt><width>-15</width><height>-15</height>", 400, 300,
       {0, -15, 0, -15, 0, 0}, {385, 400, 285, 300, 0, 0}, 0, -15, true},
      {"<xprcnt>50</xprcnt><width>40</width><height>10</height>", 200, 100, {0, 40, 0, 10, 40, 10},
       {100, 140, 0, 10, 40, 10}, 0, 40, false},
      {"<y>50</y><height>10</height><width>5</width><linkbottom>side</linkbottom>", 100, 55, {0, 5, 50, 60, 5, 10},
       {0, 5, 50, 50, 5, 0}, 0, 5, true},
      {"<x>50</x><width>30</width><height>5</height><linkright>side</linkright>", 60, 55, {50, 80, 0, 5, 30, 5},
       {50, 50, 0, 5, 0, 5}, 50, 30, false},
      {"<left>7</left><top>9</top>", 0, 0, {0, 0, 0, 0, 0, 0}, {}, 0, 0, true},
  };
  for (const Row& row : rows) {
    const SkinRect r = SkinRect::fromPosition(row.position);
    expectRect(r, row.read, row.position);
    EXPECT_FLOAT_EQ(r.definedX, row.definedX) << row.position;
    EXPECT_FLOAT_EQ(r.definedWidth, row.definedWidth) << row.position;
    EXPECT_EQ(r.vertical, row.vertical) << row.position;
    // Rows without a window size test the reader alone, so their empty "laid" values are not
    // compared.
    if (row.windowWidth == 0) continue;
    SkinFixture f;
    SkinWindow* window = f.skin.addWindow(std::make_unique<SkinWindow>(&f.skin, "", "w"));
    // The same text now goes in through an object of the window's first tab, so that the window's
    // own layout places it.
    window->tabGroups[0]->tabs[0]->addObject(std::string("<object><position>") + row.position + "</position></object>");
    window->setSize(row.windowWidth, row.windowHeight);
    expectRect(window->tabGroups[0]->tabs[0]->objects[0]->rect, row.laid, std::string("laid out: ") + row.position);
  }
}

// A percentage of 0 must count as given: the object with both x 30 and xprcnt 0 lies at 0, while
// its twin without the percentage stays at 30.
TEST(SkinLayout, PercentFormsFollowEveryResizeAndZeroIsInUse) {
  SkinFixture f;
  SkinWindow* window = f.skin.addWindow(std::make_unique<SkinWindow>(&f.skin, "", "w"));
  SkinTab* tab = window->tabGroups[0]->tabs[0].get();
  SkinObject* band = tab->addObject("<object><position><widthprcnt>100</widthprcnt><height>25</height></position></object>");
  SkinObject* zero = tab->addObject("<object><position><x>30</x><xprcnt>0</xprcnt><width>10</width></position></object>");
  SkinObject* fixed = tab->addObject("<object><position><x>30</x><width>10</width></position></object>");
  // The widths go down and then up again, so a position computed from the previous size instead of
  // the definition would show.
  for (float w : {640.0f, 77.0f, 1920.0f}) {
    window->setSize(w, 200);
    expectRect(band->rect, {0, w, 0, 25, w, 25}, "band");
    EXPECT_FLOAT_EQ(zero->rect.left, 0);
    EXPECT_FLOAT_EQ(fixed->rect.left, 30);
  }
  // An empty size is raised to one pixel each way.
  window->setSize(0, 0);
  EXPECT_FLOAT_EQ(window->width, 1);
  EXPECT_FLOAT_EQ(window->height, 1);
}

// The order of the addObject() calls matters: "bar" is named by a later object, and "previous"
// means the object added just before.
TEST(SkinLayout, LinksFollowSidesAndEarlierObjects) {
  SkinFixture f;
  SkinWindow* window = f.skin.addWindow(std::make_unique<SkinWindow>(&f.skin, "", "w"));
  SkinTab* tab = window->tabGroups[0]->tabs[0].get();
  SkinObject* bar = tab->addObject("<object><name>bar</name><position><xprcnt>50</xprcnt><width>4</width><heightprcnt>100</heightprcnt></position></object>");
  SkinObject* left = tab->addObject("<object><position><x>2</x><width>8</width><height>10</height><linkright>bar</linkright></position></object>");
  SkinObject* right = tab->addObject("<object><position><x>3</x><width>10</width><height>10</height><linkleft>previous</linkleft><linkright>side</linkright></position></object>");
  SkinObject* corner = tab->addObject("<object><position><x>0</x><y>0</y><width>10</width><height>5</height><linkleft>rightside</linkleft><linktop>bottomside</linktop></position></object>");
  window->setSize(200, 100);
  expectRect(bar->rect, {100, 104, 0, 100, 4, 100}, "bar");
  // width = bar x - x - defined width, and the far edge meets the bar
  expectRect(left->rect, {2, 100, 0, 10, 90, 10}, "left");
  // The left edge lies 3 past the previous object's far edge at 100, and the right edge stays the
  // defined width of 10 short of the window's 200: 103..190, which is 87 wide.
  expectRect(right->rect, {103, 190, 0, 10, 87, 10}, "right");
  // Linked to the window's far sides, the object is set back by its own size: 200 - 10 = 190 and
  // 100 - 5 = 95.
  expectRect(corner->rect, {190, 200, 95, 100, 10, 5}, "corner");
}

// Rectangle b starts at 10, exactly where a ends, so the two touch without sharing any area. A
// point on the left or the right edge counts as outside as well.
TEST(SkinLayout, SharedEdgesNeitherOverlapNorContain) {
  SkinRect a, b, inner;
  a.set(0, 0, 10, 10);
  b.set(10, 0, 10, 10);
  inner.set(2, 2, 6, 6);
  EXPECT_FALSE(a.overlaps(b));
  EXPECT_FALSE(b.overlaps(a));
  EXPECT_FALSE(a.contains(b));
  EXPECT_TRUE(a.overlaps(inner));
  EXPECT_TRUE(a.contains(inner));
  EXPECT_FALSE(inner.contains(a));
  EXPECT_FALSE(a.containsPoint(10, 5));
  EXPECT_FALSE(a.containsPoint(0, 5));
  EXPECT_TRUE(a.containsPoint(5, 5));
  SkinRect copy;
  // The flag is set before the copy and must still be set after it, while the edges take the
  // values of a.
  copy.vertical = true;
  a.copyTo(copy);
  EXPECT_TRUE(copy.vertical);
  EXPECT_FLOAT_EQ(copy.right, 10);
  a.scale(2);
  EXPECT_FLOAT_EQ(a.right, 20);
}

}  // namespace
}  // namespace deckcore
