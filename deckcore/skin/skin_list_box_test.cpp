// The list widget drawn and driven: pixels of its modes, its selection, scrolling, mouse and
// keys, the repeats on the injected clock, and the picture loader's shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>

#include "deckcore/draw.h"
#include "skin/skin_font.h"
#include "skin/skin_keys.h"
#include "skin/skin_list_box.h"
#include "skin/skin_widget_test_support.h"
#include "utils/imaging/picture.h"

namespace deckcore {
namespace {

using testing::WidgetSurface;

// Packs three bytes so that the first in memory ends up highest: bytes 0xc0, 0, 0 come back as
// 0xc00000, which lets a pixel be compared directly with the colour constants given to the list.
unsigned pixel(const Picture& p, int x, int y) {
  const std::uint8_t* b = p.pixelAt(x, y);
  return static_cast<unsigned>(b[2]) | static_cast<unsigned>(b[1]) << 8 | static_cast<unsigned>(b[0]) << 16;
}

// Takes the size first and the position last, the reverse of SkinRect::set, so that most tests can
// leave the position at 0, 0.
SkinRect box(float w, float h, float x = 0, float y = 0) {
  SkinRect r;
  r.set(x, y, w, h);
  return r;
}

// A fresh box of rows "row 0".."row n-1" (17 px rows), drawn once so it knows its visible rows.
struct ListFixture {
  explicit ListFixture(int rows = 20, float w = 200, float h = 170) : list(&surface, nullptr, box(w, h)) {
    target.allocate(static_cast<int>(w), static_cast<int>(h));
    for (int i = 0; i < rows; ++i) list.addItem({"row " + std::to_string(i)});
    list.draw(&target);
  }
  // The middle of row i in box coordinates. Scroll is zero or negative, so it is added: row 7
  // unscrolled is at 7 * 17 + 8 = 127. It allows for no header, so it holds only outside column
  // mode.
  float rowY(int i) const { return static_cast<float>(i) * 17 + 8 + list.scroll; }
  // A press (last argument 0) and its release (1). rowY is worked out again for the release, so
  // the row is still hit if the press scrolled the list.
  void click(int row, int flags = 0) {
    list.onMouseButton(20, rowY(row), 1, flags, 0);
    list.onMouseButton(20, rowY(row), 1, flags, 1);
    list.draw(&target);
  }
  // Row numbers in the order the selection holds them, not sorted; the shift-click cases depend on
  // that order. The index is read from the row now, so after a removal it is the row's new place.
  std::vector<int> selected() const {
    std::vector<int> s;
    for (SkinListItem* r : list.selection) s.push_back(r->index);
    return s;
  }
  // Moves the injected clock, then calls needsRedraw for its effect and drops the result. The
  // repeat tests draw nothing between steps, so it is this call that carries a running repeat
  // forward.
  void advance(double ms) {
    surface.clock.time += ms;
    list.needsRedraw();
  }
  // Declared before the list because the list is built with its address; members are destroyed in
  // reverse, so the surface also outlives the list.
  WidgetSurface surface;
  SkinListBox list;
  Picture target;
};

TEST(SkinListBoxDrawing, PlainRowsAlternateSideColourAndRowColours) {
  ListFixture f(4, 200, 170);
  SkinListBox& l = f.list;
  l.alternateColor = 0x202020;
  l.selectItem(l.item(2), false);
  l.item(3)->textColor = 0x808080;
  // With true the row joins the selection instead of replacing it: row 2 must still show the
  // selection background below.
  l.selectItem(l.item(3), true);
  // The colours are written as plain fields, so the redraw is requested by hand before drawing.
  l.invalidate(false);
  l.draw(&f.target);
  EXPECT_EQ(pixel(f.target, 195, 17 + 8), 0x202020u);  // rows fit: over the scroll-bar column
  EXPECT_EQ(pixel(f.target, 195, 8), 0x000000u);
  EXPECT_EQ(pixel(f.target, 195, 34 + 8), 0xc00000u);  // selection background
  EXPECT_EQ(pixel(f.target, 100, 100), 0x000000u);     // below the rows: background

  // Overflowing rows stop short of the scroll bar, which shows its thumb.
  for (int i = 0; i < 20; ++i) l.addItem({"more"});
  // Now 24 rows need 24 * 17 = 408 px in a box of 170, so the scroll bar takes the right-hand
  // columns of pixels and x 180 is still row while x 192 is bar.
  l.draw(&f.target);
  EXPECT_EQ(pixel(f.target, 180, 17 + 8), 0x202020u);
  EXPECT_EQ(pixel(f.target, 192, 30), 0xe1d4cdu);  // thumb near the top
  EXPECT_EQ(pixel(f.target, 192, 150), 0x000000u);

  l.sideColor = 0x00ff00;
  l.invalidate(false);
  l.draw(&f.target);
  EXPECT_EQ(pixel(f.target, 8, 76), 0x00ff00u);  // row 4: neither selected nor alternate
  // The side strip is the pure colour at x 8 but is mixed with black at the box's outer edge.
  EXPECT_EQ(pixel(f.target, 0, 76), getColorMix(0x00ff00, 0, 0.25f));
  EXPECT_EQ(l.firstVisible, 0);
  // 170 / 17 = 10 whole rows, so the last visible index is 9.
  EXPECT_EQ(l.lastVisible, 9);
}

TEST(SkinListBoxDrawing, ColumnModeHeaderAndHighlightedColumn) {
  // Of the 315 px, 300 are shared by the columns, 100 each here. Column 1 therefore starts at x
  // 100, and x 150 is its middle.
  ListFixture f(3, 315, 170);
  SkinListBox& l = f.list;
  l.columnMode = true;
  l.setColumns({"Title", "Artist", "Album"});
  l.highlightedColumn = 1;
  l.draw(&f.target);
  // The separators and the highlight are derived from the header colour by mixing in black or
  // white, so the expected values are computed the same way.
  const unsigned line = getColorMix(0xc00000, 0, 0.4f), lit = getColorMix(0xc00000, 0xffffff, 0.15f);
  EXPECT_EQ(pixel(f.target, 50, 5), 0xc00000u);     // header background
  EXPECT_EQ(pixel(f.target, 50, 17), line);         // line under the header
  EXPECT_EQ(pixel(f.target, 150, 5), lit);          // the highlighted column
  EXPECT_EQ(pixel(f.target, 100 - 2, 5), line);     // separator before column 1
  EXPECT_EQ(l.getItemAt(50, 10), nullptr);          // the header is no row
  EXPECT_EQ(l.getItemAt(50, 17 + 8), l.item(0));    // rows start under it
}

TEST(SkinListBoxDrawing, ProgressBarSizes) {
  struct Case {
    float width;
    // The bar is 40 % of a wide box (280 of 700), yet 200 px in a 300 px box, where 40 % would be
    // just 120, and 160 px in a 200 px box. The height drops from 12 to 10 with the narrower
    // boxes.
    int barWidth, barHeight;
  } cases[] = {{700, 280, 12}, {300, 200, 10}, {200, 160, 10}};
  for (const Case& c : cases) {
    WidgetSurface surface;
    // The box sits 5 px in from the picture's corner, so its vertical middle is y 55, the line on
    // which the width is counted.
    SkinListBox l(&surface, nullptr, box(c.width, 100, 5, 5));
    Picture target;
    target.allocate(static_cast<int>(c.width) + 10, 110);
    l.setProgress(1.0, true);
    l.draw(&target);
    // At full progress the whole bar has this one colour, so counting equal pixels along one row
    // and one column of the picture measures its size.
    const unsigned bar = getColorMix(0xf03232, 0xffdcdc, 1.0f);
    int w = 0, h = 0;
    for (int x = 0; x < target.width; ++x) w += pixel(target, x, 55) == bar;
    for (int y = 0; y < target.height; ++y) h += pixel(target, static_cast<int>(c.width / 2), y) == bar;
    EXPECT_EQ(w, c.barWidth) << c.width;
    EXPECT_EQ(h, c.barHeight) << c.width;
  }
}

TEST(SkinListBoxInput, WheelScrollsAndControlWheelStepsTheFont) {
  {
    ListFixture f;
    f.list.setScroll(-100);
    f.list.scrollWheel(2);
    // Two notches moved the list by 36 px, 18 a notch. From -20 the same turn would reach 16, and
    // the next check shows it stopped at 0.
    EXPECT_EQ(f.list.getScroll(), -64);
    f.list.setScroll(-20);
    f.list.scrollWheel(2);
    EXPECT_EQ(f.list.getScroll(), 0);
    f.list.scrollWheel(-1000);
    // The lower limit: 20 rows of 17 px are 340, less the 170 px visible.
    EXPECT_EQ(f.list.getScroll(), -(340 - 170));
  }
  struct Case {
    std::vector<std::pair<double, float>> events;  // time, notches
    int steps;
    // What stays in the accumulator. Two halves 300 ms apart make one step; 1500 ms apart the
    // first half is forgotten and only the second is owed; three notches in a single event give
    // one step and leave 2.
    double owed;
  } cases[] = {{{{0, 0.5f}, {300, 0.5f}}, 1, 0}, {{{0, 0.5f}, {1500, 0.5f}}, 0, 0.5}, {{{0, 3.0f}}, 1, 2}};
  for (const Case& c : cases) {
    ListFixture f;
    // Control counts as held from this key press on, since no release follows; each case has its
    // own fixture, so it does not carry over.
    f.list.onKey(kSkinKeyControl, 0, false);
    const float before = f.list.font->height;
    const double start = f.surface.clock.time;
    for (const auto& [t, n] : c.events) {
      f.surface.clock.time = start + t;
      f.list.scrollWheel(n);
    }
    // Absolute values are compared, so the check holds whichever sign the font height is stored
    // with.
    EXPECT_EQ(std::fabs(f.list.font->height) - std::fabs(before), static_cast<float>(c.steps));
    EXPECT_DOUBLE_EQ(f.list.wheelAccumulator, c.owed);
    EXPECT_EQ(f.list.getScroll(), 0);
  }
}

TEST(SkinListBoxInput, ClicksSelectAndNotify) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> clicks;  // row, modifiers
    // Expected order matters: shift selects from the earlier row towards the clicked one, so 9
    // then 7 gives 9, 8, 7. Control toggles a row, but the last selected row cannot be toggled
    // off.
    std::vector<int> selection;
  } cases[] = {
      {"shift after 2", {{2, 0}, {7, kSkinFlagShift}}, {2, 3, 4, 5, 6, 7}},
      {"shift after 9", {{9, 0}, {7, kSkinFlagShift}}, {9, 8, 7}},
      {"ctrl removes one of two", {{2, 0}, {5, kSkinFlagControl}, {2, kSkinFlagControl}}, {5}},
      {"ctrl on the only one", {{2, 0}, {2, kSkinFlagControl}}, {2}},
  };
  for (const Case& c : cases) {
    ListFixture f;
    for (const auto& [row, flags] : c.clicks) f.click(row, flags);
    EXPECT_EQ(f.selected(), c.selection) << c.name;
  }
  ListFixture f;
  f.click(4);
  // Press and release together report a single click.
  EXPECT_EQ(f.surface.events, (std::vector<std::string>{"click 1 x 20: 4"}));
}

TEST(SkinListBoxInput, PressOnAMultipleSelectionKeepsItForADrag) {
  // A plain press on one of several selected rows cannot yet tell a click from a drag, so the
  // choice waits: a release without movement narrows the selection to row 3, while a drag keeps
  // all three.
  for (bool move : {false, true}) {
    ListFixture f;
    f.click(2);
    f.click(3, kSkinFlagControl);
    f.click(4, kSkinFlagControl);
    f.surface.events.clear();
    f.list.onMouseButton(20, f.rowY(3), 1, 0, 0);
    EXPECT_EQ(f.selected().size(), 3u);
    if (move) {
      f.list.onMouseMove(20, f.rowY(3) + 3, 1, 0);
      f.list.onMouseMove(20, f.rowY(5), 1, 0);
    }
    f.list.onMouseButton(20, f.rowY(3), 1, 0, 1);
    if (move) {
      EXPECT_EQ(f.selected(), (std::vector<int>{2, 3, 4}));
      // Two moves were sent, but the drag is announced once, and for the pressed row 3 rather than
      // row 5 under the pointer.
      EXPECT_EQ(std::count(f.surface.events.begin(), f.surface.events.end(), "drag 3"), 1);
    } else {
      EXPECT_EQ(f.selected(), (std::vector<int>{3}));
    }
  }
}

TEST(SkinListBoxInput, ColumnEdgesResizeAndKeepTheSum) {
  ListFixture f(5, 315, 170);  // columns share 300 px
  SkinListBox& l = f.list;
  l.columnMode = true;
  l.setColumns({"A", "B", "C"});
  l.draw(&f.target);
  l.onMouseButton(3, 5, 1, 0, 0);  // the first column's own left edge: a header click
  EXPECT_EQ(l.mousePart, -1);
  EXPECT_EQ(f.surface.events.back(), "column 0 button 1");
  f.surface.events.clear();
  l.onMouseButton(102, 5, 1, 0, 0);  // within 5 px of the second column's left edge
  // The press has taken hold of the edge between columns 0 and 1; pressedColumn names the one on
  // its right. No header click is reported for it.
  EXPECT_EQ(l.mousePart, -5);
  EXPECT_EQ(l.pressedColumn, 1);
  EXPECT_TRUE(f.surface.events.empty());
  l.lastMouseX = 102;
  for (float x = 100; x >= -200; x -= 7) l.onMouseMove(x, 5, 1, 0);  // far past the left
  // Widths are fractions of the 300 px, so multiplying gives pixels: neither neighbour may shrink
  // to 10 px or less, however far the edge is pulled.
  EXPECT_GT(l.columnWidths[0] * 300, 10);
  for (float x = -200; x <= 600; x += 7) l.onMouseMove(x, 5, 1, 0);  // far past the right
  EXPECT_GT(l.columnWidths[1] * 300, 10);
  // The dragged edge only trades width between its two neighbours. Their sum may drift by rounding
  // over the many moves, hence the tolerance, while column 2 keeps its third.
  EXPECT_NEAR(l.columnWidths[0] + l.columnWidths[1] + l.columnWidths[2], 1.0f, 1e-5);
  EXPECT_FLOAT_EQ(l.columnWidths[2], 1.0f / 3);
}

TEST(SkinListBoxInput, KeysTypeAheadDeleteJogAndPages) {
  {
    ListFixture f;
    // Only rows 4 and 9 start with a B. Each typed b goes on to the next match whatever its case
    // and wraps after the last, giving 4, 9, 4.
    for (int i : {4, 9}) f.list.item(i)->setText(0, "Bass " + std::to_string(i));
    std::vector<int> got;
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(f.list.onKey('B', 0, false));  // the letter key itself, then its text
      EXPECT_TRUE(f.list.onKey(0, 'b', false));
      got.push_back(f.selected().at(0));
    }
    EXPECT_EQ(got, (std::vector<int>{4, 9, 4}));
  }
  {
    ListFixture f;
    f.list.item(1)->setText(0, "keep");
    f.click(1);
    f.click(2, kSkinFlagControl);
    // Rows 1 and 2 are selected but only row 2 is removed: the one named keep stays in place and
    // selected, and row 3 moves up to index 2.
    EXPECT_TRUE(f.list.onKey(kSkinKeyDelete, 0, false));
    EXPECT_EQ(f.list.itemCount(), 19);
    EXPECT_EQ(f.list.item(1)->getText(0), "keep");
    EXPECT_EQ(f.list.item(2)->getText(0), "row 3");
    EXPECT_EQ(f.selected(), (std::vector<int>{1}));
  }
  {
    ListFixture f;
    for (int i : {3, 5, 7}) f.click(i, kSkinFlagControl);
    f.list.onKey(kSkinKeyBackspace, 0, false);
    EXPECT_EQ(f.list.itemCount(), 17);
    EXPECT_EQ(std::count_if(f.surface.events.begin(), f.surface.events.end(),
                            [](const std::string& e) { return e.rfind("remove", 0) == 0; }),
              3);
    EXPECT_EQ(f.selected(), (std::vector<int>{3}));  // the first place, now holding the next row
    EXPECT_EQ(f.list.item(3)->getText(0), "row 4");
  }
  {
    ListFixture f;
    f.click(3);
    // Fractions of a step add up. The first half only scrolls by half a row, 8.5 px; the second
    // completes the step and moves the selection to row 4 without scrolling again.
    f.list.stepSelection(0.5);
    EXPECT_EQ(f.selected(), (std::vector<int>{3}));
    EXPECT_FLOAT_EQ(f.list.getScroll(), -8.5f);
    f.list.stepSelection(0.5);
    EXPECT_EQ(f.selected(), (std::vector<int>{4}));
    EXPECT_FLOAT_EQ(f.list.getScroll(), -8.5f);
  }
  {
    ListFixture f;  // 170 px high, 17 px rows
    f.click(0);
    f.list.onKey(kSkinKeyPageDown, 0, false);
    EXPECT_EQ(f.selected(), (std::vector<int>{10}));
    // From row 0 a page was 170 / 17 = 10 rows. From 15 a full page would pass the last row, 19,
    // and the key then moves a single row, to 16.
    f.list.selectItem(f.list.item(15), false);
    f.list.onKey(kSkinKeyPageDown, 0, false);
    EXPECT_EQ(f.selected(), (std::vector<int>{16}));
    f.list.onKey(kSkinKeyEnd, 0, false);
    EXPECT_EQ(f.selected(), (std::vector<int>{19}));
    f.list.onKey(kSkinKeyControl, 0, false);
    f.list.onKey(kSkinKeyA, 0, false);
    EXPECT_EQ(f.list.getNbSelected(), 20);
  }
}

TEST(SkinListBoxInput, ThumbOfATinyBoxAndTrackJumps) {
  ListFixture tiny(20, 200, 20);
  // Puts the list in the state a press on the thumb leaves (-4, as checked further down). In a 20
  // px box there is hardly any track to drag along, and the move must leave the scroll at 0.
  tiny.list.mousePart = -4;
  tiny.list.onMouseMove(195, 15, 1, 0);
  EXPECT_EQ(tiny.list.getScroll(), 0);
  int t = 0, b = 0, l = 0;
  tiny.list.thumbGeometry(t, b, l);
  // In proportion the thumb would be about 20 * 20 / 340, or 1 px; a minimum length keeps it
  // usable.
  EXPECT_GE(l, 5);

  ListFixture f;
  int top = 0, bottom = 0, length = 0;
  ASSERT_TRUE(f.list.thumbGeometry(top, bottom, length));
  f.list.onMouseButton(195, static_cast<float>(top + 2), 1, 0, 0);  // on the thumb: no jump
  EXPECT_EQ(f.list.getScroll(), 0);
  EXPECT_EQ(f.list.mousePart, -4);
  f.list.onMouseButton(195, 100, 1, 0, 0);  // below it: the thumb centres on the press
  f.list.draw(&f.target);
  ASSERT_TRUE(f.list.thumbGeometry(top, bottom, length));
  EXPECT_NEAR((top + bottom) / 2.0, 100, 3);
}

TEST(SkinListBoxRepeat, HeldDownKeyOnTheClock) {
  ListFixture f;
  f.click(0);
  f.list.onKey(kSkinKeyDown, 0, false);
  EXPECT_EQ(f.selected(), (std::vector<int>{1}));  // at once
  std::vector<std::pair<int, int>> moves;  // time, row
  float firstScroll = -1;
  for (int t = 20; t <= 420; t += 20) {
    f.advance(20);
    if (firstScroll < 0 && f.list.getScroll() < 0) firstScroll = static_cast<float>(t);
    // Notes a row only when it differs from the last one noted, starting from row 1, which the key
    // press itself selected.
    if (f.selected().back() != (moves.empty() ? 1 : moves.back().second)) moves.push_back({t, f.selected().back()});
  }
  EXPECT_EQ(firstScroll, 120);  // scrolling from 100 ms
  EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{220, 2}, {320, 3}, {420, 4}}));
  // The third argument true is the key's release; the repeat is over by the next clock step.
  f.list.onKey(kSkinKeyDown, 0, true);
  f.advance(20);
  EXPECT_FALSE(f.list.isRepeating());
}

TEST(SkinListBoxRepeat, DragOverTheTopScrollsFasterAndClearIsSafe) {
  ListFixture f(4000);
  // 4000 rows are 68000 px. Starting this far down leaves room for 600 steps of up to 25 px
  // without reaching the top, which would stop the scrolling early.
  f.list.setScroll(-60000);
  f.list.dragOver(10, 10);
  std::vector<float> steps;
  float last = f.list.getScroll();
  for (int t = 20; t <= 12000; t += 20) {
    f.advance(20);
    steps.push_back(f.list.getScroll() - last);
    last = f.list.getScroll();
  }
  // steps[k] belongs to time 20 * (k + 1) ms, so index 3 is 80 ms and index 100 is 2020 ms. The
  // step grows with time and levels off near 25 px.
  EXPECT_EQ(steps[3], 0);  // at 80 ms nothing yet
  EXPECT_FLOAT_EQ(steps[4], 1);  // at 100 ms: 1 px a step
  EXPECT_GT(steps[100], 5);
  EXPECT_NEAR(steps.back(), 25, 0.06);
  f.list.dragLeave();

  // Clearing while a key repeat runs leaves it nothing to touch.
  f.list.onKey(kSkinKeyDown, 0, false);
  f.list.clear();
  // 400 ms in all, well past the 100 ms after which a held key starts to act.
  for (int k = 0; k < 20; ++k) f.advance(20);
  EXPECT_EQ(f.list.getNbSelected(), 0);
}

// The picture loader: a callback that records its calls and can be held up.
struct Loader {
  // Runs on the loader's thread. inside is set before the pause, so a test can wait until a call
  // is under way; ended is set last, so seeing it true proves the call finished.
  static Picture* get(SkinListItem* row, int, void* context) {
    auto* self = static_cast<Loader*>(context);
    self->inside = true;
    ++self->calls[static_cast<std::size_t>(row->index)];
    if (self->holdMs) std::this_thread::sleep_for(std::chrono::milliseconds(self->holdMs));
    self->ended = true;
    return nullptr;
  }
  // Atomics cannot be copied or moved, so the vector is built at its full size, enough for the 50
  // rows used here, with each count at 0.
  std::vector<std::atomic<int>> calls = std::vector<std::atomic<int>>(100);
  std::atomic<bool> inside{false}, ended{false};
  // A plain int, so it must be set before the draw that starts the loader.
  int holdMs = 0;
};

// Polls every 5 ms for at most 2000 rounds, about 10 s, then asks once more, so a condition that
// is never met fails the test instead of hanging it.
template <typename Done>
bool waitFor(Done done) {
  for (int k = 0; k < 2000 && !done(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

TEST(SkinListBoxPictures, EachVisibleRowAskedOnceAndClearWaitsForTheCallback) {
  {
    ListFixture f(50);
    Loader loader;
    f.list.pictureMode = true;
    f.list.onGetPicture = &Loader::get;
    f.list.pictureContext = &loader;
    f.list.invalidate(false);
    f.list.draw(&f.target);
    // Row 9 is the last visible one. The five redraws after it must not ask for any picture again.
    ASSERT_TRUE(waitFor([&] { return loader.calls[9] == 1; }));
    for (int k = 0; k < 5; ++k) {
      f.list.invalidate(false);
      f.list.draw(&f.target);
    }
    // loader is declared after f and so is destroyed first; the thread has to be finished before
    // this block ends. It also makes the counts below final.
    f.list.clear();  // joins the loader
    for (int i = 0; i < 50; ++i) EXPECT_EQ(loader.calls[static_cast<std::size_t>(i)], i < 10 ? 1 : 0) << i;
  }
  {
    ListFixture f(50);
    Loader loader;
    loader.holdMs = 300;
    f.list.pictureMode = true;
    f.list.onGetPicture = &Loader::get;
    f.list.pictureContext = &loader;
    f.list.invalidate(false);
    f.list.draw(&f.target);
    ASSERT_TRUE(waitFor([&] { return loader.inside.load(); }));
    f.list.clear();
    EXPECT_TRUE(loader.ended);  // returned once that callback ended, and it asked no further
    int total = 0;
    for (auto& c : loader.calls) total += c;
    // Only the call already under way was made; the other nine visible rows were dropped.
    EXPECT_EQ(total, 1);
    EXPECT_EQ(f.list.itemCount(), 0);
  }
  {
    // Declared before the fixture, so it is still there while the list's destructor deals with the
    // running callback.
    Loader loader;
    loader.holdMs = 50;
    auto f = std::make_unique<ListFixture>(50);
    f->list.pictureMode = true;
    f->list.onGetPicture = &Loader::get;
    f->list.pictureContext = &loader;
    f->list.invalidate(false);
    f->list.draw(&f->target);
    ASSERT_TRUE(waitFor([&] { return loader.inside.load(); }));
    f.reset();  // destroyed while its loader runs
  }
}

}  // namespace
}  // namespace deckcore
