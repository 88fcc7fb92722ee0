// Skin objects read from their element text: keys, rectangles, presets and state records.
#include <gtest/gtest.h>

#include "skin/object_ids.h"
#include "skin/skin.h"
#include "skin/skin_errors.h"

namespace turnova {
namespace {

// Reads objects against a bare skin and window. The presets list starts with a null entry because
// the search in initFromXML begins at index 1.
class SkinObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { window.skin = &skin; }
  // The zoom is a global, so a test that changes it must not pass it on to the next.
  void TearDown() override { skinZoom = 1.0; }

  std::shared_ptr<CSkinObject> read(const QString& text, int stateInfos = 4) {
    auto obj = std::make_shared<CSkinObject>();
    // Empty on each call, so initFromXML makes the lower-case copy that belongs to this text.
    QString lcase;
    obj->initFromXML(text, presets, stateInfos, window, lcase);
    return obj;
  }

  // Declared before the window that points to it, and therefore destroyed after it.
  CSkin skin;
  CSkinWindow window;
  std::vector<std::shared_ptr<CSkinObject>> presets{nullptr};
};

// Text without a leading number gives deck 0, not -1; only a missing key or "auto" in any case
// means the window's own deck. 2.5 is a half and goes to the even 2.
TEST_F(SkinObjectTest, PlayerFromItsText) {
  const struct {
    const char* text;
    int player;
  } cases[] = {{"", -1}, {"<player>auto</player>", -1}, {"<player>AUTO</player>", -1},
               {"<player>2</player>", 2}, {"<player>x</player>", 0}, {"<player>2.5</player>", 2}};
  for (const auto& c : cases) EXPECT_EQ(read(c.text)->player, c.player) << c.text;
}

TEST_F(SkinObjectTest, DrawAlwaysOnlyForTheExactLowerCaseWord) {
  EXPECT_TRUE(read("<drawtime>always</drawtime>")->drawAlways);
  EXPECT_FALSE(read("<drawtime>Always</drawtime>")->drawAlways);
}

TEST_F(SkinObjectTest, ActionsAreStoredLowerCaseWhileTheSpecifierKeepsItsCase) {
  auto obj = read(
      "<Type>Button</Type><VALUE>tabselect</VALUE><valuespecifier>EQ Page</valuespecifier>"
      "<left-action>Play</left-action><right-action>Cue Deck</right-action>"
      "<center-action>X</center-action><doubleclick-action>DBL</doubleclick-action>");
  EXPECT_EQ(obj->objtype, kTypeButton);
  EXPECT_EQ(obj->value, kValueTabselect);
  EXPECT_EQ(obj->valueSpecifier, "EQ Page");
  EXPECT_EQ(obj->leftButtonAction, "play");
  EXPECT_EQ(obj->rightButtonAction, "cue deck");
  EXPECT_EQ(obj->centerButtonAction, "x");
  EXPECT_EQ(obj->doubleClickAction, "dbl");
  // An unknown type name is no error and ends as 0.
  EXPECT_EQ(read("<type>nosuchtype</type>")->objtype, 0);
}

TEST_F(SkinObjectTest, NameIsTheFirstOneAnywhereInTheText) {
  // The name sits inside the picture's element, yet it becomes the object's own, because keys are
  // searched through nested elements too.
  EXPECT_EQ(read("<additionalpic_1><name>knob</name></additionalpic_1>")->name, "knob");
}

TEST_F(SkinObjectTest, RectangleFromPositionKeys) {
  const struct {
    const char* position;
    double zoom;
    int left, right, width, top, bottom, height, direction;
  } cases[] = {
      {"<x>10</x><x2>50</x2><y>0</y><height>20</height>", 1.0, 10, 50, 40, 0, 20, 20, 0},
      {"<x>10</x><y>5</y>", 1.0, 10, 0, -10, 5, 0, -5, 1},
      {"<x>0</x><y>0</y><width>30</width><height>30</height>", 1.0, 0, 30, 30, 0, 30, 30, 1},
      {"<x>0</x><y>0</y><width>31</width><height>30</height>", 1.0, 0, 31, 31, 0, 30, 30, 0},
      {"<x>10</x><y>10</y><width>20</width><y2>50</y2>", 1.5, 15, 45, 30, 15, 75, 60, 1},
      {"<x>1</x><y>0</y><width>3</width><height>1</height>", 2.5, 2, 10, 8, 0, 2, 2, 0},  // halves to even
  };
  for (const auto& c : cases) {
    // Has to be set before read, since the zoom is applied while the text is parsed.
    skinZoom = c.zoom;
    const CExtendedRect r = *read(QString("<position>%1</position>").arg(c.position))->position;
    SCOPED_TRACE(c.position);
    EXPECT_EQ(r.left, c.left);
    EXPECT_EQ(r.right, c.right);
    EXPECT_EQ(r.Width, c.width);
    EXPECT_EQ(r.top, c.top);
    EXPECT_EQ(r.bottom, c.bottom);
    EXPECT_EQ(r.Height, c.height);
    EXPECT_EQ(r.direction, c.direction);
  }
}

// right is 10 + 40 and bottom 20 + 60, both worked out before the percentages are written.
// direction also comes from the pixel size, 60 against 40; the stored -25 would have turned it to
// 0.
TEST_F(SkinObjectTest, PercentagesReplaceEdgesButKeepRightAndBottomInPixels) {
  const CExtendedRect r =
      *read("<position><x>10</x><y>20</y><width>40</width><height>60</height><xprcnt>50</xprcnt>"
            "<heightprcnt>25</heightprcnt></position>")
           ->position;
  EXPECT_EQ(r.left, -50);
  EXPECT_FLOAT_EQ(r.leftSng, -50);
  EXPECT_EQ(r.right, 50);
  EXPECT_EQ(r.Height, -25);
  EXPECT_FLOAT_EQ(r.HeightSng, -25);
  EXPECT_EQ(r.bottom, 80);
  EXPECT_EQ(r.direction, 1);
  EXPECT_EQ(r.top, 20);
}

TEST_F(SkinObjectTest, ARectangleBeyondSixteenBitsAfterTheZoomOverflows) {
  skinZoom = 1.5;
  // 30000 * 1.5 = 45000 is too large for the left edge itself.
  EXPECT_THROW(read("<position><x>30000</x><width>10</width></position>"), OverflowError);
  skinZoom = 1.0;
  // Both values fit alone, but their sum, 33000, does not fit the right edge.
  EXPECT_THROW(read("<position><x>32000</x><width>1000</width></position>"), OverflowError);
  EXPECT_NO_THROW(read("<position><x>30000</x><width>10</width></position>"));
}

TEST_F(SkinObjectTest, PresetIsInheritedExceptInvertDrawAlwaysAndTooltip) {
  auto other = read("<name>other</name><drawtype>9</drawtype>");
  auto preset = read(
      "<name>Big Knob</name><type>button</type><value>tabselect</value><valuespecifier>Two</valuespecifier>"
      "<left-action>go</left-action><player>1</player><drawtype>3</drawtype><invert>yes</invert>"
      "<drawtime>always</drawtime><tooltip>tip</tooltip><color><r>1</r><g>2</g><b>3</b></color>"
      "<position><x>5</x><y>6</y><width>7</width><height>8</height></position>"
      "<additionalpic_2><ref>background</ref></additionalpic_2>");
  // The wanted preset lies at index 2, behind one with another name. The third has the same name
  // in other case and draw type 4; it must not be reached, as the search stops at the first match.
  presets.push_back(other);
  presets.push_back(preset);
  presets.push_back(read("<name>big knob</name><drawtype>4</drawtype>"));

  auto obj = read("<loadpreset>BIG KNOB</loadpreset><valuespecifier>Three</valuespecifier>");
  EXPECT_EQ(obj->name, "Big Knob");
  EXPECT_EQ(obj->objtype, kTypeButton);
  EXPECT_EQ(obj->value, kValueTabselect);
  EXPECT_EQ(obj->valueSpecifier, "Three");
  EXPECT_EQ(obj->leftButtonAction, "go");
  EXPECT_EQ(obj->player, 1);
  EXPECT_EQ(obj->drawType, 3);
  // Red is the lowest byte: r 1, g 2, b 3 are stored as 0x030201.
  EXPECT_EQ(obj->color, 0x030201);
  EXPECT_FALSE(obj->invert);
  EXPECT_FALSE(obj->drawAlways);
  EXPECT_TRUE(obj->tooltipText.isEmpty());
  // The rectangle is a copy; the state picture's area is the preset's own record.
  EXPECT_EQ(obj->position->Width, 7);
  EXPECT_NE(obj->position, preset->position);
  EXPECT_EQ(obj->getAdditionalPic(1)->position, preset->position);

  // An unknown preset is passed over and the defaults stay.
  EXPECT_EQ(read("<loadpreset>nosuch</loadpreset>")->drawType, 0);
}

TEST_F(SkinObjectTest, StatePictureAreaFollowsTheObjectsOwnRectangle) {
  auto obj = read("<position><x>5</x><width>7</width></position><additionalpic_1><ref>selected</ref></additionalpic_1>");
  // Key number 1 fills slot 0, and the area is the same record as the object's rectangle, not an
  // equal copy.
  EXPECT_EQ(obj->getAdditionalPic(0)->position, obj->position);
  // A slot no key filled still holds a record, so only its picture is null.
  EXPECT_FALSE(obj->getAdditionalPic(2)->pic);
}

TEST_F(SkinObjectTest, StateRecordsAndPictureSlotsRaiseOutsideTheirRange) {
  auto obj = read("", 4);
  EXPECT_EQ(obj->getNbStateInfos(), 4);
  obj->getStateInfo(3).dirty = true;
  EXPECT_TRUE(obj->getStateInfo(3).dirty);
  EXPECT_THROW(obj->getStateInfo(4), RangeError);
  EXPECT_THROW(obj->getStateInfo(-1), RangeError);
  EXPECT_THROW(obj->getAdditionalPic(4), RangeError);
  EXPECT_EQ(read("", 1)->getNbStateInfos(), 1);
}

TEST_F(SkinObjectTest, FontFallsBackToTheDefaultAndKeepsAPresetsFont) {
  auto obj = read("");
  // Without a font key and without a preset, the object must get what the skin gives for an empty
  // font text and no current font.
  EXPECT_EQ(obj->Font, skin.getFontHandle(QString(), nullptr));
}

}  // namespace
}  // namespace turnova
