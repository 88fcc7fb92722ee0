// Drawing skin objects on pictures made here: the dispatch, the primitives, text, and the
// looks of buttons, sliders and knobs, read back pixel by pixel.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdlib>

#include "deckcore/draw.h"
#include "devices/skin_interface.h"
#include "devices/testing/recording_skin_interface.h"
#include "skin/skin.h"
#include "skin/skin_list_box.h"
#include "utils/imaging/picture.h"

namespace deckcore {
namespace {

using testing::FakeSurfaceSystem;
using testing::RecordingSkinInterface;

// Puts byte 2 of the pixel lowest and byte 0 third, the order of the colour numbers given to the
// fill calls, so the two compare directly.
unsigned colourAt(const Picture& p, int x, int y) {
  const uint8_t* px = p.pixelAt(x, y);
  return static_cast<unsigned>(px[2]) | static_cast<unsigned>(px[1]) << 8 | static_cast<unsigned>(px[0]) << 16;
}

// Starts inside out, so the first pixel found sets all four sides. Since right is exclusive, one
// pixel makes it at least 1, and -1 can only mean that nothing was drawn.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right and bottom exclusive
  bool empty() const { return right < 0; }
};

// Bounding box of the pixels that are not the background colour.
Box drawnBox(const Picture& p, unsigned background = 0) {
  Box b;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (colourAt(p, x, y) != background) {
        b.left = std::min(b.left, x);
        b.top = std::min(b.top, y);
        b.right = std::max(b.right, x + 1);
        b.bottom = std::max(b.bottom, y + 1);
      }
  return b;
}

// Records the texts, lamps and redraws that reach the overridable operations.
class DrawRecorder : public RecordingSkinInterface {
 public:
  using RecordingSkinInterface::RecordingSkinInterface;
  // Records the text before passing it on, so a test can check the wording without reading glyphs
  // back from pixels.
  void drawObjectText(Picture* target, const std::string& text, SkinObject* object, int index, unsigned color,
                      SkinFont* font) override {
    texts.push_back(text);
    RecordingSkinInterface::drawObjectText(target, text, object, index, color, font);
  }
  // Keeps the lit flags in drawing order, which for a horizontal lamp row runs from left to right.
  void drawImageRef(Picture* target, SkinImageRef* image, float x, float y, bool lit, int unused) override {
    lamps.push_back(lit);
    RecordingSkinInterface::drawImageRef(target, image, x, y, lit, unused);
  }
  std::vector<std::string> texts;
  std::vector<bool> lamps;
};

class SurfaceDrawing : public ::testing::Test {
 protected:
  SurfaceDrawing() : surface(&system), skin(&surface) {
    target.allocate(200, 100);
    window = skin.addWindow(std::make_unique<SkinWindow>());
    window->name = "deck";
    window->skin = &skin;
    // One tab group with one tab is the least that add() needs, as it puts its objects into the
    // first tab of the first group.
    window->addTabGroup(std::make_unique<SkinTabGroup>())->addTab(std::make_unique<SkinTab>());
  }
  // The tab takes the object over and the returned pointer is for use within the test. An empty
  // value name gives value id 0 instead of a lookup. A square object counts as vertical, because h
  // >= w includes equality.
  SkinObject* add(int type, int drawType, float x, float y, float w, float h, const std::string& value = "volume") {
    auto o = std::make_unique<SkinObject>();
    o->type = type;
    o->drawType = drawType;
    o->valueId = value.empty() ? 0 : surface.getValueId(value);
    o->rect.set(x, y, w, h);
    o->rect.vertical = h >= w;
    return window->tabGroups[0]->tabs[0]->addObject(std::move(o));
  }
  // Colours are numbered from 1 here, while the arrays start at 0. The matching colorSet flag has
  // to go up too, since several looks choose by the flag and not by the colour.
  void setColour(SkinObject* o, int n, unsigned c) {
    o->colors[static_cast<std::size_t>(n - 1)] = c;
    o->colorSet[static_cast<std::size_t>(n - 1)] = true;
  }
  void setPicture(SkinObject* o, int n, Picture& sheet, float x, float y, float w, float h) {
    // Only the address of the sheet is kept, so the sheet must outlive the draws that use it.
    o->pictures[static_cast<std::size_t>(n - 1)].sheet = &sheet;
    o->pictures[static_cast<std::size_t>(n - 1)].rect.set(x, y, w, h);
  }
  void draw(SkinObject* o, int index = 0) {
    // Raised before each draw because partialRedraw is on in these tests until one switches it
    // off, and drawObject lowers the flag again at its end.
    o->states[static_cast<std::size_t>(index)].needsRedraw = true;
    surface.drawObject(&target, o, index, window);
  }
  void clear() { target.fillRectangle(0, 0, target.width, target.height, 0); }
  // A sheet of cells side by side, cell k filled with colour 0x10 * (k + 1).
  static void makeStrip(Picture& sheet, int cells, int w, int h) {
    sheet.allocate(cells * w, h);
    // Cell 0 gets 0x10, cell 1 gets 0x20 and cell 9 gets 0xA0, so a single pixel tells which cell
    // was copied.
    for (int k = 0; k < cells; ++k) sheet.fillRectangle(k * w, 0, (k + 1) * w, h, 0x10u * (k + 1));
  }

  // Declaration order matters: the surface is built on the system and the skin on the surface, and
  // they are destroyed in reverse.
  FakeSurfaceSystem system;
  DrawRecorder surface;
  Skin skin;
  SkinWindow* window;
  Picture target;
};

// Draw type -1 hides all four types, although colours and a full value are set so that a visible
// look would leave pixels. The second half follows the redraw flag through a skipped draw, a real
// draw that lowers it, and a draw with partialRedraw off, which ignores it.
TEST_F(SurfaceDrawing, DispatchSkipsHiddenAndCleanObjects) {
  for (int type : {kTypeText, kTypeButton, kTypeSlider, kTypeKnob}) {
    SkinObject* o = add(type, -1, 0, 0, 50, 50);
    setColour(o, 1, 0xFFFFFF);
    setColour(o, 2, 0xFFFFFF);
    surface.set("volume", 0, 1);
    draw(o);
    EXPECT_TRUE(drawnBox(target).empty()) << type;
  }
  SkinObject* fill = add(kTypeButton, 101, 10, 10, 5, 5);
  setColour(fill, 1, 0x00FF00);
  // Calls drawObject directly, because the draw() helper would raise the flag whose absence is
  // under test.
  surface.drawObject(&target, fill, 0, window);
  EXPECT_EQ(colourAt(target, 12, 12), 0u);
  fill->states[0].needsRedraw = true;
  surface.drawObject(&target, fill, 0, window);
  EXPECT_EQ(colourAt(target, 12, 12), 0x00FF00u);
  EXPECT_FALSE(fill->states[0].needsRedraw);
  // The flag is down after the last draw and the picture is wiped, so the colour can return only
  // if the flag is ignored.
  surface.partialRedraw = false;
  clear();
  surface.drawObject(&target, fill, 0, window);
  EXPECT_EQ(colourAt(target, 12, 12), 0x00FF00u);
}

TEST_F(SurfaceDrawing, FirstDrawOfAListOnlyMakesItsWidget) {
  SkinWindow* popup = skin.addWindow(std::make_unique<SkinWindow>());
  popup->name = "_popupwindow";
  popup->addTabGroup(std::make_unique<SkinTabGroup>())->addTab(std::make_unique<SkinTab>());
  auto o = std::make_unique<SkinObject>();
  o->type = kTypeListBox;
  o->valueId = kValuePopupMenu;
  o->rect.set(0, 0, 80, 40);
  SkinObject* list = popup->tabGroups[0]->tabs[0]->addObject(std::move(o));
  list->states[0].needsRedraw = true;
  surface.drawObject(&target, list, 0, popup);
  // An assertion that stops the test, since the last check reads through this pointer.
  ASSERT_NE(list->states[0].listBox, nullptr);
  EXPECT_TRUE(drawnBox(target).empty());
  list->rect.set(5, 5, 60, 30);
  // The first draw lowered the flag although it only made the widget, so it is raised again here.
  list->states[0].needsRedraw = true;
  surface.drawObject(&target, list, 0, popup);
  EXPECT_EQ(list->states[0].listBox->rect.left, 5);
}

TEST_F(SurfaceDrawing, GradientAndTransparentFills) {
  surface.fillGradient(&target, 0, 0, 4, 2, 0x000000, 0xFFFFFF, true);
  // Four columns mix at 0, 0.25, 0.5 and 0.75. Column 4 stays black because the right edge is
  // exclusive.
  for (int j = 0; j < 4; ++j) EXPECT_EQ(colourAt(target, j, 1), getColorMix(0, 0xFFFFFF, j / 4.0f)) << j;
  EXPECT_EQ(colourAt(target, 4, 0), 0u);
  // No width, then no height: both return early, so the drawn area still ends at column 4.
  surface.fillGradient(&target, 10, 0, 10, 5, 0xFFFFFF, 0xFFFFFF, true);
  surface.fillGradient(&target, 10, 5, 20, 5, 0xFFFFFF, 0xFFFFFF, false);
  EXPECT_TRUE(drawnBox(target).right <= 4);
  EXPECT_FALSE(surface.fillBatch);

  clear();
  target.fillRectangle(0, 0, 10, 10, 0x204060);
  surface.fillRectTransparent(&target, 0, 0, 10, 10, 0xFFFFFF, 255);
  // 999 is clamped to 255, so like the fill before it this one has opacity 0 and leaves the
  // background alone.
  surface.fillRectTransparent(&target, 0, 0, 10, 10, 0xFFFFFF, 999);
  EXPECT_EQ(colourAt(target, 5, 5), 0x204060u);
  surface.fillRectTransparent(&target, 0, 0, 10, 10, 0x00FF00, 0);
  // Opacity 255 should replace the colour; the tolerance of 1 leaves room for rounding in the
  // blend.
  EXPECT_NEAR(static_cast<int>(colourAt(target, 5, 5) >> 8 & 0xFF), 255, 1);
  EXPECT_EQ(colourAt(target, 5, 5) & 0xFF00FF, 0u);
}

TEST_F(SurfaceDrawing, UnlitImageStandsTwoWidthsRight) {
  Picture sheet;
  makeStrip(sheet, 3, 8, 8);
  SkinImageRef lamp;
  lamp.sheet = &sheet;
  lamp.rect.set(0, 0, 8, 8);
  surface.drawImageRef(&target, &lamp, 0, 0, true, 0);
  surface.drawImageRef(&target, &lamp, 20, 0, false, 0);
  EXPECT_EQ(colourAt(target, 4, 4), 0x10u);
  // The second lamp starts at x = 20, so pixel 24 is its column 4, read from 16 + 4 = 20 in the
  // sheet. That lies in the third cell, 0x30; the middle cell, 0x20, appears in neither lamp.
  EXPECT_EQ(colourAt(target, 24, 4), 0x30u);
}

TEST_F(SurfaceDrawing, TextPercentageAndStateColours) {
  SkinObject* percent = add(kTypeTextPercentage, 0, 0, 0, 60, 20);
  // Covers the padding of a single digit, the plain two digits and a full value that needs three.
  for (double v : {0.0, 0.5, 1.0}) {
    surface.set("volume", 0, v);
    draw(percent);
  }
  EXPECT_EQ(surface.texts, (std::vector<std::string>{"00%", "50%", "100%"}));
}

TEST_F(SurfaceDrawing, AlignedTextLandsWhereMeasured) {
  SkinFont* font = skin.getFont("default");
  float w = 0, h = 0;
  surface.measureText(&target, "Wide text", &w, &h, font);
  // Guards the positions below: with a width or height near 0 the tolerances would let nearly any
  // result pass.
  ASSERT_GT(w, 20);
  ASSERT_GT(h, 5);
  const float left = 20, top = 30, right = 180, bottom = 60;
  // In the span from 20 to 180, text of width w starts at 20, (200 - w) / 2 or 180 - w. With w =
  // 60 that is 20, 70 and 120.
  const float expectedLeft[] = {left, (left + right - w) / 2, right - w};
  for (int alignment = 0; alignment < 3; ++alignment) {
    clear();
    surface.drawTextInRect(&target, "Wide text", left, top, right, bottom, 0xFFFFFF, font, alignment, nullptr, false);
    const Box b = drawnBox(target);
    ASSERT_FALSE(b.empty()) << alignment;
    EXPECT_GE(b.left, expectedLeft[alignment] - 2) << alignment;
    EXPECT_LE(b.right, expectedLeft[alignment] + w + 2) << alignment;
    // As the drawing layer's DrawTextW: without a single-line request the text stands at the top.
    EXPECT_GE(b.top, top) << alignment;
    EXPECT_LE(b.bottom, top + h + 1) << alignment;
  }
  clear();
  surface.drawText(&target, "", 0, 0, 100, 100, 0xFFFFFF, font, 0, 0, 0);
  EXPECT_TRUE(drawnBox(target).empty());
}

TEST_F(SurfaceDrawing, FarOffShapesAreClipped) {
  Picture sheet;
  makeStrip(sheet, 1, 30, 30);
  // The sign flip also reverses corners. With 10000 fillRect gets its right corner first and sorts
  // it, while the gradient runs from -10000 to 10000; with -10000 the gradient's start lies past
  // its end and it returns at once. The closing check asks only that something was drawn, as the
  // main demand is that these calls return.
  for (int far : {10000, -10000}) {
    surface.fillRect(&target, far, far, -far, -far, 0x0000FF);
    surface.drawLine(&target, far, 50, -far, 50, 1, 0x00FF00, 0);
    surface.blit(&target, far, far, 30, 30, &sheet, 0, 0);
    surface.blit(&target, 0, 0, 300, 300, &sheet, far, far);
    surface.fillGradient(&target, -far, 0, far, 100, 0, 0xFFFFFF, true);
    surface.fillRectTransparent(&target, -1e9f, -1e9f, 1e9f, 1e9f, 0x123456, 100);
  }
  EXPECT_FALSE(drawnBox(target).empty());
}

TEST_F(SurfaceDrawing, BarsAndLamps) {
  SkinObject* hbar = add(kTypeSlider, 0, 10, 10, 100, 10);
  setColour(hbar, 1, 0xFFFFFF);
  surface.set("volume", 0, 0);
  draw(hbar);
  // At value 0 a horizontal bar is widened to one column, from x = 10 to 11. The vertical bar
  // below has no such minimum and leaves nothing.
  EXPECT_EQ(drawnBox(target).right - drawnBox(target).left, 1);
  clear();
  SkinObject* vbar = add(kTypeSlider, 0, 10, 10, 10, 80);
  setColour(vbar, 1, 0xFFFFFF);
  draw(vbar);
  EXPECT_TRUE(drawnBox(target).empty());

  Picture sheet;
  makeStrip(sheet, 3, 10, 10);
  struct Case {
    int drawType;
    double value;
    std::vector<bool> lit;
  } cases[] = {{10, 0.5, {true, true, false, false}},
               {11, 0.5, {false, true, true, false}},
               {10, 0.0, {false, false, false, false}},
               {11, 0.0, {true, false, false, false}}};
  for (const Case& c : cases) {
    SkinObject* lamps = add(kTypeSlider, c.drawType, 0, 0, 40, 10);
    setPicture(lamps, 1, sheet, 0, 0, 10, 10);
    surface.set("volume", 0, c.value);
    surface.lamps.clear();
    draw(lamps);
    EXPECT_EQ(surface.lamps, c.lit) << c.drawType << " " << c.value;
  }
}

TEST_F(SurfaceDrawing, PointerKnobPointsAlongItsSweep) {
  SkinObject* knob = add(kTypeKnob, 0, 0, 0, 41, 41);
  setColour(knob, 1, 0xFFFFFF);
  struct Case {
    double value;
    // With y growing downwards the sweep starts at the lower left, passes straight up at 0.5 and
    // ends at the lower right.
    int dx, dy;  // the end pixel's side of the centre
  } cases[] = {{0, -1, 1}, {0.5, 0, -1}, {1, 1, 1}};
  for (const Case& c : cases) {
    clear();
    surface.set("volume", 0, c.value);
    draw(knob);
    // The angle formula of drawKnob, in radians: 135 degrees at value 0, 270 at 0.5 and 405 at 1.
    // A knob 41 wide gives a pointer 41 * 0.5 - 0.5 = 20 long.
    const double a = 2.3561925 + 4.712385 * c.value;
    const int ex = static_cast<int>(20 + std::cos(a) * 20), ey = static_cast<int>(20 + std::sin(a) * 20);
    EXPECT_EQ(colourAt(target, ex, ey), 0xFFFFFFu) << c.value;
    EXPECT_EQ((ex > 21) - (ex < 19), c.dx) << c.value;
    EXPECT_EQ((ey > 21) - (ey < 19), c.dy) << c.value;
  }
}

TEST_F(SurfaceDrawing, RotatedKnobRendersOncePerTenDegrees) {
  Picture face;
  face.allocate(30, 30);
  face.fillRectangle(14, 0, 16, 15, 0xFFFFFF);
  SkinObject* knob = add(kTypeKnob, 1, 0, 0, 30, 30);
  setPicture(knob, 1, face, 0, 0, 30, 30);
  long renders = surface.knobRenders;
  // From value 0 the picture turns by 0.027 * 6.28318 = 0.170 radians, under the step of 0.1745,
  // so only the first draw renders. At 0.05 the turn is 0.314 and a second render follows.
  for (double v : {0.0, 0.02, 0.027}) {
    surface.set("volume", 0, v);
    draw(knob);
  }
  EXPECT_EQ(surface.knobRenders - renders, 1);
  surface.set("volume", 0, 0.05);
  draw(knob);
  EXPECT_EQ(surface.knobRenders - renders, 2);
  EXPECT_FALSE(drawnBox(target).empty());
}

TEST_F(SurfaceDrawing, FrameStripsOfKnobsAndButtons) {
  Picture strip;
  makeStrip(strip, 10, 20, 20);
  SkinObject* knob = add(kTypeKnob, 3, 0, 0, 20, 20);
  setPicture(knob, 1, strip, 0, 0, 200, 20);
  // Ten frames: value 1 gives frame 10, capped at 9 (0xA0), value 0 gives frame 0 (0x10), and 0.55
  // gives 5.5, cut to 5 (0x60).
  for (auto [v, colour] : {std::pair{1.0, 0xA0u}, {0.0, 0x10u}, {0.55, 0x60u}}) {
    surface.set("volume", 0, v);
    draw(knob);
    EXPECT_EQ(colourAt(target, 10, 10), colour) << v;
  }

  clear();
  Picture two;
  makeStrip(two, 2, 20, 20);
  SkinObject* b = add(kTypeButton, 4, 50, 0, 20, 20, "play");
  // An area of 40 by 20 on a button of 20 by 20 counts as two frames side by side. Without a
  // fourth frame an idle button draws nothing. With no third frame for pressed, the pressed button
  // shows the second one, 0x20, because its value is on.
  setPicture(b, 1, two, 0, 0, 40, 20);
  draw(b);
  EXPECT_TRUE(drawnBox(target).empty());
  surface.set("play", 0, 1);
  b->states[0].pressed = true;
  draw(b);
  EXPECT_EQ(colourAt(target, 60, 10), 0x20u);
}

TEST_F(SurfaceDrawing, BuiltInCheckBoxAndDropDownGeometry) {
  SkinObject* check = add(kTypeButton, 6, 0, 10, 80, 20, "play");
  draw(check);
  // The frame is 12 high in a button 20 high, so it starts (20 - 12) / 2 = 4 rows down and ends
  // before row 16. Column 2 is its left border, which the lighter inside does not cover.
  EXPECT_EQ(colourAt(target, 2, 10 + 3), 0u);
  EXPECT_EQ(colourAt(target, 2, 10 + 4), 0x808080u);
  EXPECT_EQ(colourAt(target, 2, 10 + 15), 0x808080u);
  EXPECT_EQ(colourAt(target, 2, 10 + 16), 0u);

  clear();
  SkinObject* drop = add(kTypeButton, 7, 100, 0, 80, 20, "");
  draw(drop);
  // The arrow box is 0x606060; the arrow's rows are 0xC0C0C0.
  int rows = 0, topWidth = 0;
  for (int y = 0; y < 20; ++y) {
    int n = 0;
    // Columns 160 to 179 are the square arrow box, as wide as the button is high. The arrow has 20
    // * 0.3 = 6 rows, 11, 9, 7, 5, 3 and 1 pixels wide.
    for (int x = 160; x < 180; ++x) n += colourAt(target, x, y) == 0xC0C0C0u;
    if (n > 0 && rows++ == 0) topWidth = n;
  }
  EXPECT_EQ(rows, 6);
  EXPECT_EQ(topWidth, 11);
}

// Every look on one panel, saved as a PNG where SURFACE_PANEL_PNG names a file.
TEST_F(SurfaceDrawing, PanelOfEveryLook) {
  Picture panel;
  panel.allocate(520, 140);
  panel.fillRectangle(0, 0, 520, 140, 0x302820);
  Picture strip, lamps, handle, face;
  makeStrip(strip, 4, 30, 30);
  lamps.allocate(24, 8);
  // Only the first and third cells are painted, because drawImageRef reads the lit lamp from the
  // first and the unlit one from two widths further on.
  lamps.fillRectangle(0, 0, 8, 8, 0x00FF40);
  lamps.fillRectangle(16, 0, 24, 8, 0x004010);
  handle.allocate(12, 20);
  handle.fillRectangle(0, 0, 12, 20, 0xD0D0D0);
  face.allocate(40, 40);
  face.fillRectangle(0, 0, 40, 40, 0x505050);
  face.fillRectangle(18, 2, 22, 20, 0xFFFFFF);
  surface.set("volume", 0, 0.6);
  surface.set("play", 0, 1);
  // The settings below address these entries by position, so a new one belongs at the end.
  SkinObject* objects[] = {
      add(kTypeButton, 5, 10, 10, 90, 26, "play"),     add(kTypeButton, 6, 110, 10, 90, 20, "play"),
      add(kTypeButton, 7, 210, 10, 100, 20, ""),       add(kTypeButton, 8, 320, 10, 100, 20, ""),
      add(kTypeButton, 2, 430, 10, 30, 30, "play"),    add(kTypeSlider, 0, 10, 50, 120, 12),
      add(kTypeSlider, 1, 140, 50, 120, 20),           add(kTypeSlider, 10, 270, 50, 96, 8),
      add(kTypeKnob, 0, 380, 50, 40, 40),              add(kTypeKnob, 1, 430, 50, 40, 40),
      add(kTypeKnob, 3, 480, 50, 30, 30),              add(kTypeText, 0, 10, 100, 200, 20),
      add(kTypeTextPercentage, 1, 220, 100, 80, 20),   add(kTypeButton, 100, 310, 100, 100, 30, ""),
  };
  objects[0]->name = "Push";
  objects[1]->name = "Check";
  objects[2]->name = "Drop-down";
  objects[3]->name = "Arrow";
  // A constant value shows its specifier as the text.
  objects[11]->valueId = kValueConstant;
  objects[11]->valueSpecifier = "Text object";
  setColour(objects[1], 1, 0xFFFFFF);
  setColour(objects[5], 1, 0x40C0FF);
  setColour(objects[5], 2, 0x404040);
  setPicture(objects[6], 1, handle, 0, 0, 12, 20);
  setPicture(objects[7], 1, lamps, 0, 0, 8, 8);
  setColour(objects[8], 1, 0xFFFFFF);
  setPicture(objects[9], 1, face, 0, 0, 40, 40);
  setPicture(objects[10], 1, strip, 0, 0, 120, 30);
  setColour(objects[11], 1, 0xFFFFFF);
  setColour(objects[12], 1, 0x80FFFF);
  setPicture(objects[13], 1, strip, 30, 0, 30, 30);
  for (SkinObject* o : objects) {
    o->states[0].needsRedraw = true;
    // Not the draw() helper, which draws on the fixture's smaller target.
    surface.drawObject(&panel, o, 0, window);
  }
  EXPECT_EQ(colourAt(panel, 445, 25), 0x00FF00u);  // the on lamp of draw type 2
  if (const char* path = std::getenv("SURFACE_PANEL_PNG")) {
    // QImage uses the panel's pixels in place without copying, so the panel must stay alive while
    // the view is in use.
    QImage view(panel.pixels, panel.width, panel.height, QImage::Format_RGB32);
    EXPECT_TRUE(view.save(QString::fromLocal8Bit(path)));
  }
}

}  // namespace
}  // namespace deckcore
