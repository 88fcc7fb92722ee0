// Object drawing into a back buffer: buttons, strips, bars and texts by their draw types,
// incremental passes with their screen copies counted, errors, and scrolling texts on an
// injected clock. Pictures are filled with distinct colours so each drawn pixel names its source.
#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <memory>
#include <vector>

#include "bindings/object_names.h"
#include "shell/folders.h"
#include "skin/object_lists.h"
#include "decks/deck_state.h"
#include "decks/fake_engine.h"
#include "platform/gdi/gdi.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/shell_test_support.h"
#include "tests/support/golden_image.h"
#include "skin/object_ids.h"
#include "skin/redraw_passes.h"
#include "skin/screen_surfaces.h"
#include "skin/scripting.h"
#include "skin/skin.h"
#include "skin/skin_draw.h"
#include "skin/skin_renderers.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

namespace gdi = tnv::gdi;

// Tests paint the buffer with this colour first, so a pixel that still has it afterwards was not
// drawn by the object.
constexpr std::uint32_t kBackground = 0x000000FF;  // 0x00BBGGRR: red

// Builds a w by h picture by filling its own device context. The right and bottom of a fill
// rectangle are exclusive, so {0, 0, w, h} covers it exactly.
std::shared_ptr<CPicture> solid(int w, int h, std::uint32_t colour) {
  auto p = std::make_shared<CPicture>();
  p->createPicture(w, h);
  const gdi::Rect all{0, 0, w, h};
  gdi::HBRUSH brush = gdi::CreateSolidBrush(colour);
  gdi::FillRect(static_cast<gdi::HDC>(p->hdc), &all, brush);
  gdi::DeleteObject(brush);
  return p;
}

// A picture made of equal frames side by side (or stacked), frame k in colours[k].
std::shared_ptr<CPicture> strip(int w, int h, const std::vector<std::uint32_t>& colours, bool vertical) {
  const int n = static_cast<int>(colours.size());
  // The picture grows along one axis by the number of colours: four colours of 21 by 12 laid
  // across give 84 by 12, with frame 2 covering x 42 to 62.
  auto p = solid(vertical ? w : w * n, vertical ? h * n : h, 0);
  for (int k = 0; k < n; ++k) {
    const gdi::Rect r = vertical ? gdi::Rect{0, k * h, w, (k + 1) * h} : gdi::Rect{k * w, 0, (k + 1) * w, h};
    gdi::HBRUSH brush = gdi::CreateSolidBrush(colours[static_cast<std::size_t>(k)]);
    gdi::FillRect(static_cast<gdi::HDC>(p->hdc), &r, brush);
    gdi::DeleteObject(brush);
  }
  return p;
}

// Wraps a picture as an image reference whose rectangle spans the whole picture. The size is read
// from the picture before the pointer is moved into the reference, so the move has to stay last.
std::shared_ptr<CSkinImageRef> ref(std::shared_ptr<CPicture> pic) {
  auto r = std::make_shared<CSkinImageRef>();
  r->position->Width = r->position->right = static_cast<std::int16_t>(pic->right);
  r->position->Height = r->position->bottom = static_cast<std::int16_t>(pic->bottom);
  r->pic = std::move(pic);
  return r;
}

// Sets all the redundant forms of the rectangle together, since drawing code may read the short,
// the float or the edge fields. Values are narrowed to 16 bits, so coordinates have to stay within
// that range.
void place(CSkinObject& o, int x, int y, int w, int h) {
  CExtendedRect& p = *o.position;
  p.left = static_cast<std::int16_t>(x);
  p.top = static_cast<std::int16_t>(y);
  p.Width = static_cast<std::int16_t>(w);
  p.Height = static_cast<std::int16_t>(h);
  p.WidthSng = static_cast<float>(w);
  p.HeightSng = static_cast<float>(h);
  p.right = static_cast<std::int16_t>(x + w);
  p.bottom = static_cast<std::int16_t>(y + h);
  // Upright is 1 and across is 0; a square counts as upright.
  p.direction = h >= w ? 1 : 0;
}

// Stands in for the real renderers and notes each call as "kind:player". The call is noted before
// the optional throw, so a failing call is recorded too.
struct RendererSpy : SkinRenderers {
  QStringList calls;
  bool throwing = false;
  void render(const RenderCall& c) override {
    calls << QStringLiteral("%1:%2").arg(static_cast<int>(c.kind)).arg(c.player);
    if (throwing) throw std::runtime_error("renderer failed");
  }
};

// The rectangles one instance's screen surface was told about, in the order they were copied.
struct CopyCount {
  std::vector<QRect> rects;
};

// Gives each test one window with four instances, a 200 by 100 back buffer, a renderer spy and a
// clock that moves only when told. The renderers, clock, settings, script variables and program
// folder are process-wide, so whatever SetUp installs has to be undone in TearDown.
class SkinDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testApp();  // text is measured with the application's fonts
    // The shipped word lists name the types and values in the error lines.
    savedProgramFolder = programFolder;
    programFolder = QString::fromUtf8(TNV_SOURCE_PATH("/data"));
    readObjectLists(objectValueList, objectTypeList, objectSpecifierList);
    setSkinRenderers(&renderers);
    setExactClock(&clock);
    scriptVars.clear();
    // Same size as the window background and the instance surfaces, so one blit at 0, 0 repaints
    // all of it.
    buffer.createPicture(200, 100);
  }
  // The installed renderers, clock and surface callbacks point into this fixture, so they are
  // detached before its members go away.
  void TearDown() override {
    setSkinRenderers(nullptr);
    setExactClock(nullptr);
    for (auto& s : surfaces) unregisterScreenSurface(s->hdc);
    scriptVars.clear();
    settings = Settings{};
    programFolder = savedProgramFolder;
  }

  // A window of n objects on a red background, with instances 0..3.
  CSkinWindow& window(int n) {
    // Call this once per test: surfaces are appended to the list, and onSurface uses the instance
    // number directly as an index into it.
    QString xml;
    for (int i = 0; i < n; ++i) xml += QStringLiteral("<object><name>o%1</name></object>").arg(i);
    win.LoadWindow(xml, skin, 4);
    win.background = solid(200, 100, kBackground);
    for (int i = 0; i < 4; ++i) {
      // The surfaces start white, unlike the red background, so a pixel copied from the buffer can
      // be told from one that was never touched.
      auto s = solid(200, 100, 0x00FFFFFF);
      // The instance number is captured by value, so a copy onto a surface lands in that
      // instance's own list. The callback also captures the fixture, which is why TearDown
      // unregisters it.
      registerScreenSurface(s->hdc, [this, i](int x, int y, int w, int h) { copies[i].rects.push_back({x, y, w, h}); });
      win.getStateInfo(i).hdc = s->hdc;
      surfaces.push_back(s);
    }
    return win;
  }
  // Takes an index from 0, while tabs and objects count from 1: obj(0) is object 1 of tab 1 in
  // group 0.
  CSkinObject& obj(int i) { return *win.getTabGroup(0)->getTab(1)->getObj(i + 1); }
  std::uint32_t at(int x, int y) { return gdi::GetPixel(static_cast<gdi::HDC>(buffer.hdc), x, y); }
  std::uint32_t onSurface(int instance, int x, int y) {
    return gdi::GetPixel(static_cast<gdi::HDC>(surfaces[static_cast<std::size_t>(instance)]->hdc), x, y);
  }
  void drawAll(bool incremental, int instance = 0) { skinDrawAll(buffer, win, instance, incremental, nullptr); }
  // Makes the object a button and puts pics[i] in picture slot i. A null entry is skipped and does
  // not clear its slot, so a picture from an earlier call stays until it is removed explicitly.
  void button(CSkinObject& o, int drawType, std::vector<std::shared_ptr<CPicture>> pics) {
    o.objtype = kTypeButton;
    o.drawType = drawType;
    for (int i = 0; i < static_cast<int>(pics.size()); ++i)
      if (pics[static_cast<std::size_t>(i)]) o.setAdditionalPic(i, ref(pics[static_cast<std::size_t>(i)]));
  }
  // Sets the mouse state in the record of instance 0, so it shows in draws that use instance 0 as
  // the mouse instance.
  static void stateOf(CSkinObject& o, bool pressed, bool hovered) {
    o.getStateInfo(0).mouseDown = pressed;
    o.getStateInfo(0).mouseover = hovered;
  }

  QString savedProgramFolder;
  // Starts at 1000 ms, not 0, so the first measured interval in the scroll and frame rate tests is
  // a whole second.
  SimulatedExactClock clock{1000};
  RendererSpy renderers;
  CSkin skin;
  CSkinWindow win;
  CPicture buffer;
  std::vector<std::shared_ptr<CPicture>> surfaces;
  CopyCount copies[4];
};

TEST_F(SkinDrawTest, ButtonsPickTheirPictureByStateAndDrawType) {
  window(1);
  CSkinObject& o = obj(0);
  place(o, 10, 10, 10, 10);
  o.value = kValueConstant;  // on while its specifier's number is above 0
  const auto p0 = solid(8, 8, 0x000001), p1 = solid(8, 8, 0x000002), p2 = solid(8, 8, 0x000003),
             p3 = solid(8, 8, 0x000004);
  // One row gives a state and the colour expected from it. The picture colours are one above their
  // slot, so 0x000003 means slot 2. The row for draw type 3 pressed and on without picture 3
  // expects 0x000003: the on picture replaces the missing one. Draw type 1 neither on nor hovered
  // expects the bare background.
  struct Case {
    int drawType;
    bool pressed, on, hovered;
    bool withPicture3;
    std::uint32_t expected;
  } cases[] = {
      {0, true, false, true, true, 0x000002},   {0, false, false, true, true, 0x000001},
      {0, false, true, false, true, 0x000003},  {1, false, true, false, true, 0x000003},
      {1, false, false, true, true, 0x000001},  {1, false, false, false, true, kBackground},
      {2, false, true, false, true, 0x00FF00},  {2, false, false, false, true, 0x0000FF},
      {3, true, false, false, true, 0x000004},  {3, true, true, false, false, 0x000003},
      {3, false, false, true, true, 0x000001},  {3, false, false, false, true, 0x000002},
  };
  for (const Case& c : cases) {
    // Buffer and background are made anew for each case, so a case that draws nothing cannot pass
    // on pixels left by the one before.
    buffer.createPicture(200, 100);
    win.background = solid(200, 100, kBackground);
    pictureExports().bitblt(buffer.pic, 0, 0, 200, 100, win.background->pic, 0, 0);
    button(o, c.drawType, {p0, p1, p2, c.withPicture3 ? p3 : nullptr});
    // Needed because button() skips null entries and slot 3 still holds the picture of an earlier
    // case.
    if (!c.withPicture3) o.setAdditionalPic(3, nullptr);
    o.valueSpecifier = c.on ? "1" : "0";
    stateOf(o, c.pressed, c.hovered);
    skinDrawObject(buffer, o, win, 0, 0, false);
    // drawType 2 fills the rectangle inset by 4 pixels.
    EXPECT_EQ(at(14, 14), c.expected) << c.drawType << c.pressed << c.on << c.hovered;
  }
}

// A full pass of texts, buttons and a bar slider against the reviewed picture.
TEST_F(SkinDrawTest, AFullPassMatchesTheReviewedPicture) {
  // Objects 0 to 2 are texts, 3 to 6 are buttons and 7 is the bar slider.
  window(8);
  const char* texts[] = {"Left", "Centre", "Right"};
  // Paired by position with the texts above: type 0 goes with "Left", 1 with "Centre" and 4 with
  // "Right".
  const int textTypes[] = {0, 1, 4};
  std::vector<QRect> textBoxes;
  for (int i = 0; i < 3; ++i) {
    CSkinObject& t = obj(i);
    t.objtype = kTypeText;
    t.drawType = textTypes[i];
    t.value = kValueCustomtext;
    t.valueSpecifier = texts[i];
    t.color = 0x00FFFFFF;
    place(t, 4, 4 + 24 * i, 90, 18);
    // The text areas are collected with the same numbers as the objects (tops at 4, 28 and 52) and
    // handed to the comparison beside the picture, so the two have to be changed together.
    textBoxes.emplace_back(4, 4 + 24 * i, 90, 18);
  }
  const auto p0 = solid(18, 18, 0x00C08040), p1 = solid(18, 18, 0x004080C0), p2 = solid(18, 18, 0x0080C040),
             p3 = solid(18, 18, 0x00404040);
  const struct {
    int drawType;
    bool pressed, on, hovered;
  } buttons[] = {{0, true, false, true}, {1, false, true, false}, {2, false, true, false}, {3, false, false, false}};
  for (int i = 0; i < 4; ++i) {
    CSkinObject& b = obj(3 + i);
    button(b, buttons[i].drawType, {p0, p1, p2, p3});
    b.value = kValueConstant;
    b.valueSpecifier = buttons[i].on ? "1" : "0";
    stateOf(b, buttons[i].pressed, buttons[i].hovered);
    // A step of 22 leaves 4 pixels between the 18 pixel buttons, which start at x 106, 128, 150
    // and 172.
    place(b, 106 + 22 * i, 4, 18, 18);
  }
  setScriptVar("level", "0.25");
  CSkinObject& bar = obj(7);
  bar.objtype = kTypeSlider;
  bar.drawType = 6;
  bar.value = kValueVariable;
  bar.valueSpecifier = "level";
  place(bar, 106, 40, 84, 12);
  // The four bands of 21 pixels fill the bar's width of 84. A level of 0.25 uncovers 84 * 0.25 =
  // 21 pixels, exactly the first band, so a wrong length would bring in a second green.
  bar.setAdditionalPic(0, ref(strip(21, 12, {0x0000FF00, 0x0000C000, 0x00008000, 0x00004000}, false)));
  pictureExports().bitblt(buffer.pic, 0, 0, 200, 100, win.background->pic, 0, 0);
  drawAll(false);
  testing::expectMatchesGolden(testing::imageOfDc(buffer.hdc, 200, 100), QStringLiteral("full_pass"), textBoxes);
}

TEST_F(SkinDrawTest, StripFramesFallThroughToTheStatesTheyHaveFramesFor) {
  window(1);
  CSkinObject& o = obj(0);
  place(o, 0, 0, 10, 10);
  o.value = kValueConstant;
  const std::vector<std::uint32_t> colours{0x000010, 0x000011, 0x000012, 0x000013};
  // The order matches the rows of the table below, which is indexed by these values.
  enum { Pressed, On, Hovered, Idle };
  // Frame shown for each state with 1..4 frames (-1: nothing).
  const int expected[4][4] = {
      /* Pressed (and hovered) */ {0, 0, 2, 2},
      /* On */ {-1, 1, 1, 1},
      /* Hovered */ {0, 0, 0, 0},
      /* Idle */ {-1, -1, -1, 3},
  };
  for (int frames = 1; frames <= 4; ++frames)
    for (int s = Pressed; s <= Idle; ++s)
      for (bool vertical : {true, false}) {
        pictureExports().bitblt(buffer.pic, 0, 0, 200, 100, win.background->pic, 0, 0);
        // The strip holds just the first colours, so its length tells the drawing how many frames
        // there are.
        button(o, 4, {strip(10, 10, std::vector(colours.begin(), colours.begin() + frames), vertical)});
        o.valueSpecifier = s == On ? "1" : "0";
        // Pressed sets hovered too, as a mouse button held over the object would; the fallback to
        // the hover frame depends on it.
        stateOf(o, s == Pressed, s == Pressed || s == Hovered);
        skinDrawObject(buffer, o, win, 0, 0, false);
        const int f = expected[s][frames - 1];
        EXPECT_EQ(at(5, 5), f < 0 ? kBackground : colours[static_cast<std::size_t>(f)])
            << frames << " frames, state " << s << (vertical ? " vertical" : " across");
      }
  // An object without height has no frames.
  place(o, 0, 0, 10, 0);
  pictureExports().bitblt(buffer.pic, 0, 0, 200, 100, win.background->pic, 0, 0);
  // Hovered shows frame 0 for every frame count above, so finding the background here comes from
  // the missing height and not from the state.
  stateOf(o, false, true);
  skinDrawObject(buffer, o, win, 0, 0, false);
  EXPECT_EQ(at(5, 0), kBackground);
}

TEST_F(SkinDrawTest, BarSlidersGrowFromTheirPicture) {
  window(2);
  setScriptVar("level", "0.5");
  for (int i = 0; i < 2; ++i) {
    CSkinObject& o = obj(i);
    o.objtype = kTypeSlider;
    o.drawType = 6;
    o.value = kValueVariable;
    o.valueSpecifier = "level";
  }
  place(obj(0), 0, 0, 40, 10);   // across: 20 of its 40 pixels
  place(obj(1), 50, 0, 10, 40);  // upright: the lower 20 pixels
  obj(0).setAdditionalPic(0, ref(solid(40, 10, 0x000020)));
  obj(1).setAdditionalPic(0, ref(solid(10, 40, 0x000021)));
  pictureExports().bitblt(buffer.pic, 0, 0, 200, 100, win.background->pic, 0, 0);
  drawAll(false);
  // Both sides of the edge are checked: half of 40 is 20, so x 0 to 19 are drawn and x 20 is the
  // first left alone. The upright bar fills from the bottom, so y 20 to 39 are drawn and y 19 is
  // not.
  EXPECT_EQ(at(19, 5), 0x000020u);
  EXPECT_EQ(at(20, 5), kBackground);
  EXPECT_EQ(at(55, 19), kBackground);
  EXPECT_EQ(at(55, 20), 0x000021u);
  EXPECT_EQ(at(55, 39), 0x000021u);
}

TEST_F(SkinDrawTest, IncrementalPassesDrawAndCopyOnlyWhatChanged) {
  window(3);
  setScriptVar("a", "1");
  setScriptVar("b", "2");
  const char* vars[] = {"a", "b"};
  for (int i = 0; i < 2; ++i) {
    CSkinObject& o = obj(i);
    o.objtype = kTypeSpecial;  // a renderer's object, so each draw is counted
    o.value = kValueVariable;
    o.valueSpecifier = vars[i];
    place(o, 20 * i, 0, 10, 10);
  }
  // A drop box takes no part in the counts: the first pass below draws two of the three objects.
  obj(2).objtype = kTypeButton;
  obj(2).value = kValueDropbox;
  place(obj(2), 60, 0, 10, 10);
  // Objects drawn by a pass; the screen is told only what the copies changed on it.
  const auto drawn = [&] {
    // The counter runs on for the whole process, so a pass is measured by the difference.
    const unsigned long before = incrementalDraws;
    drawAll(true);
    return incrementalDraws - before;
  };
  EXPECT_EQ(drawn(), 2u);  // the first incremental pass sees both values as new
  // The copies of the first pass are dropped, so the check that follows sees those of the
  // unchanged pass alone.
  copies[0].rects.clear();
  EXPECT_EQ(drawn(), 0u);
  EXPECT_TRUE(copies[0].rects.empty());
  setScriptVar("b", "3");
  EXPECT_EQ(drawn(), 1u);
  for (const QRect& r : copies[0].rects) EXPECT_TRUE(QRect(20, 0, 10, 10).contains(r)) << "a copy beyond the changed object";
  // Marked dirty, the object is drawn once more whatever its value does.
  obj(0).getStateInfo(0).dirty = true;
  // The flag is used up by the first of the two passes, which draws one object while the second
  // draws none. The sum is the same whichever call is evaluated first.
  EXPECT_EQ(drawn() + drawn(), 1u);
}

TEST_F(SkinDrawTest, ObjectsDrawnInAnInstanceCopyOntoThatInstancesSurface) {
  window(1);
  CSkinObject& o = obj(0);
  o.objtype = kTypeButton;
  o.drawType = 2;
  o.value = kValueConstant;
  o.valueSpecifier = "1";
  // The player differs from the instance drawn below, which shows that the surface is chosen by
  // the instance and not by the object's player.
  o.player = 1;  // a fixed player
  place(o, 0, 0, 20, 20);
  drawAll(true, 2);
  EXPECT_TRUE(copies[0].rects.empty());
  ASSERT_EQ(copies[2].rects.size(), 1u);
  // The pixel lies inside the fill, which is inset by 4 and so covers 4 to 15 of the 20 pixel
  // object.
  EXPECT_EQ(onSurface(2, 10, 10), 0x00FF00u);
  EXPECT_EQ(onSurface(0, 10, 10), 0x00FFFFFFu);
}

TEST_F(SkinDrawTest, AFailingObjectIsLoggedAndTheOthersAreStillDrawn) {
  window(2);
  CSkinObject& broken = obj(0);
  broken.objtype = kTypeButton;
  broken.drawType = 1;  // pressed without its pressed picture
  broken.value = kValuePlay;
  // No fixed player, so the object follows the instance; the log line therefore names deck 0.
  broken.player = -1;
  place(broken, 0, 0, 10, 10);
  stateOf(broken, true, true);
  CSkinObject& fine = obj(1);
  fine.objtype = kTypeButton;
  fine.drawType = 2;
  fine.value = kValueConstant;
  fine.valueSpecifier = "1";
  place(fine, 20, 0, 10, 10);
  drawAll(false);
  // The failing object is drawn first and the other one logs nothing, so the last log line is
  // still the failure.
  EXPECT_EQ(lastLogLine.toStdString(),
            "Error in skinDrawObject (Deck: 0 - Type:button - Value:button_play - ValSpec: ): Object variable not set");
  // Inset by 4 from a 10 pixel box at x 20, the fill is just x 24 to 25 and y 4 to 5.
  EXPECT_EQ(at(25, 5), 0x00FF00u);

  // The first object fails again in this pass, but the second is drawn after it, so the renderer's
  // message is the last line.
  renderers.throwing = true;
  fine.objtype = kTypeKnob;
  drawAll(false);
  EXPECT_TRUE(lastLogLine.endsWith("Type:knob - Value:constant - ValSpec: 1): renderer failed")) << lastLogLine.toStdString();
}

TEST_F(SkinDrawTest, UnrenderedTypesEraseButCopyNothing) {
  window(1);
  CSkinObject& o = obj(0);
  o.objtype = kTypeRotary;
  o.value = kValueConstant;
  o.valueSpecifier = "1";
  place(o, 0, 0, 10, 10);
  const auto dirt = solid(200, 100, 0x000099);
  // The buffer is filled with a foreign colour, so finding the background afterwards proves that
  // the incremental pass erased the object although nothing draws its type.
  pictureExports().bitblt(buffer.pic, 0, 0, 200, 100, dirt->pic, 0, 0);
  drawAll(true);
  EXPECT_EQ(at(5, 5), kBackground);
  EXPECT_TRUE(copies[0].rects.empty());
  EXPECT_TRUE(renderers.calls.isEmpty());
}

class ScrollingTextTest : public SkinDrawTest {
 protected:
  // A scrolling text object that the text overflows by `over` pixels.
  CSkinObject& scroller(const QString& text, int over, int drawType = 3) {
    window(1);
    setScriptVar("t", text);
    CSkinObject& o = obj(0);
    o.objtype = kTypeText;
    o.drawType = drawType;
    o.value = kValueCustomtext;
    o.valueSpecifier = text;
    gdi::Rect r{0, 0, 0, 0};
    const auto dc = static_cast<gdi::HDC>(buffer.hdc);
    // The width has to be measured in the font the object is drawn with, or the overflow would not
    // be the requested number of pixels. The previous font is put back afterwards.
    gdi::HGDIOBJ previous = o.Font ? gdi::SelectObject(dc, o.Font) : nullptr;  // measured in the object's font
    gdi::DrawTextW(dc, reinterpret_cast<const char16_t*>(text.utf16()), -1, &r,
                   gdi::DT_CALCRECT | gdi::DT_NOPREFIX | gdi::DT_VCENTER);
    if (previous) gdi::SelectObject(dc, previous);
    // The box is narrower than the text by `over`: 20 leaves 20 pixels to scroll, while a negative
    // value leaves spare room.
    place(o, 0, 0, r.right - over, 20);
    return o;
  }
  // The record keeps the scroll position in units of 1.5 pixels, so a param of 8 is an offset of
  // 12.
  double offsetPx() { return obj(0).getStateInfo(0).param * 1.5; }
};

TEST_F(ScrollingTextTest, ATooWideTextScrollsInStepsAndTurnsAtBothEnds) {
  settings.autoScrollSongInfo = true;
  CSkinObject& o = scroller("A rather long title that does not fit", 20);
  drawAll(false);  // the first step takes the whole clock time: 1000 ms
  EXPECT_DOUBLE_EQ(offsetPx(), 12);
  clock.advanceMs(99);
  drawAll(false);
  EXPECT_DOUBLE_EQ(offsetPx(), 12);  // no step within 100 ms
  // 99 + 2 = 101 ms have passed since the last step. The draw that was refused must not restart
  // the interval, or this one would be refused too.
  clock.advanceMs(2);
  drawAll(false);
  EXPECT_NEAR(offsetPx(), 12 + 101 * 0.012, 1e-4);  // 0.012 px a ms
  // 2000 ms would add 24 pixels to about 13.2, well beyond the 20 available, so the offset is held
  // at the end and param2 turns negative.
  clock.advanceMs(2000);
  drawAll(false);  // past the end: held at 20 px and turned back
  EXPECT_NEAR(offsetPx(), 20, 1e-4);
  EXPECT_LT(o.getStateInfo(0).param2, 0);
  clock.advanceMs(101);
  drawAll(false);
  EXPECT_NEAR(offsetPx(), 20 - 101 * 0.012, 1e-4);
  clock.advanceMs(2000);
  drawAll(false);  // past the start: turned forward at 0
  EXPECT_DOUBLE_EQ(offsetPx(), 0);
  EXPECT_GT(o.getStateInfo(0).param2, 0);

  // With the setting off, 500 ms would otherwise have moved the text by 6 pixels.
  settings.autoScrollSongInfo = false;
  clock.advanceMs(500);
  drawAll(false);
  EXPECT_DOUBLE_EQ(offsetPx(), 0);
}

TEST_F(ScrollingTextTest, AFittingTextNeverMovesAndAnEmptiedOneIsClearedAtOnce) {
  settings.autoScrollSongInfo = true;
  CSkinObject& o = scroller("fits", -30);
  o.color = 0x00FFFFFF;
  drawAll(false);
  // Reads every pixel of the object's box, so a shift by a single pixel would show.
  const auto row = [&] {
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < o.position->Height; ++y)
      for (int x = 0; x < o.position->Width; ++x) pixels.push_back(at(x, y));
    return pixels;
  };
  const auto first = row();
  EXPECT_NE(std::count(first.begin(), first.end(), kBackground), std::ssize(first));  // the text is there
  // 300 ms is beyond the 100 ms limit between steps, so each pass would move the text if it were
  // able to scroll.
  for (int i = 0; i < 5; ++i) {
    clock.advanceMs(300);
    drawAll(false);
    EXPECT_EQ(row(), first) << i;
  }
  // This pass brings the record up to date with the text, so the single copy counted below belongs
  // to the emptied text.
  drawAll(true);
  copies[0].rects.clear();
  o.valueSpecifier.clear();
  drawAll(true);
  ASSERT_EQ(copies[0].rects.size(), 1u);
  for (int x = 0; x < o.position->Width; ++x) EXPECT_EQ(onSurface(0, x, 10), kBackground) << x;
}

TEST_F(SkinDrawTest, DeckPassesMeasureTheFrameRate) {
  testing::FakeEngine engine;
  frameRate = 0;
  RedrawDeck(0, false);
  clock.advanceMs(0.1);
  RedrawDeck(0, false);  // within 0.25 ms: counts as 20 ms
  // The average weighs the old rate 20 to 1. From 0, an interval of 1000 ms is 1 frame a second
  // and gives 1 / 21. The second pass counts as 20 ms, or 50 a second, giving (1 / 21 * 20 + 50) /
  // 21, about 2.43.
  const double first = 1000.0 / 1000 / 21;  // a second after the clock's start
  EXPECT_NEAR(frameRate, (first * 20 + 50) / 21, 1e-9);

  // Plug-in slots that are on get the tempo and a confidence of at least 50 for a known BPM.
  players[1].bpmFromTag = true;
  engine.effectStates[{1, 101}] = 1;
  engine.takeLog();
  RedrawDeck(1, false);
  const QStringList sent = engine.callsTo({"dsp_setParameter"});
  ASSERT_EQ(sent.size(), 2);
  // The value sent for -3 is left open; for -4 the whole call is compared, including the minimum
  // of 50.
  EXPECT_TRUE(sent[0].startsWith("dsp_setParameter(1, 101, -3, ")) << sent[0].toStdString();
  EXPECT_EQ(sent[1], "dsp_setParameter(1, 101, -4, 50, 0)");
  // The deck states are global and TearDown does not reset them.
  players[1] = DeckState{};
}

}  // namespace
}  // namespace turnova
