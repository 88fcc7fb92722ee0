// The parts of the engine skin the control surface relies on: colours, fonts, variables and the
// tab and window records.
#include <gtest/gtest.h>

#include "devices/skin_interface.h"
#include "devices/testing/recording_skin_interface.h"
#include "skin/skin.h"

namespace deckcore {
namespace {

// Checks how the skin records treat odd input: colour text, font lookup, variable names and
// escaping, and indexes out of range. Each test builds its own Skin over a surface interface and a
// fake surface system, calls the records directly and compares their public fields. Steps inside a
// test build on the ones before, so counts of variables, fonts and log lines depend on the order
// of the calls.
TEST(SkinRecords, ColoursFromChannelsNamesOrHex) {
  testing::FakeSurfaceSystem system;
  SkinInterface surface(&system);
  Skin skin(&surface);
  skin.colors.push_back({"Accent", 0x123456});
  struct Case {
    const char* definition;
    unsigned color;
  } cases[] = {
      {"<r>300</r><g>128</g><b>-1</b>", 0xFF80FF},  // above 254 counts 255, others keep their low byte
      {"<r>1</r>", 0x000001},
      {" accent ", 0x123456},
      {"<name>ACCENT</name>", 0x123456},
      {"#0000FF", 0x0000FF},  // taken as 0x00BBGGRR: red
      {"#zz", 0},
      {"unknown", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(skin.parseColor(c.definition), c.color) << c.definition;
}

TEST(SkinRecords, FontsFallBackToDefault) {
  testing::FakeSurfaceSystem system;
  SkinInterface surface(&system);
  Skin skin(&surface);
  // An empty name yields the default font, created with a usable handle although no font was
  // defined.
  SkinFont* byDefault = skin.getFont("");
  ASSERT_NE(byDefault, nullptr);
  EXPECT_EQ(byDefault->name, "default");
  EXPECT_EQ(byDefault->face, "Arial");
  EXPECT_FLOAT_EQ(byDefault->height, 14);
  EXPECT_EQ(byDefault->quality, 5);
  EXPECT_NE(byDefault->handle, nullptr);
  // Comparing pointers shows that a lookup in other case, or of an absent name, returns the same
  // record and not an equal copy.
  EXPECT_EQ(skin.getFont("DEFAULT"), byDefault);
  EXPECT_EQ(skin.getFont("missing"), byDefault);
  SkinFont* bold = skin.getFont("defaultbold");
  EXPECT_FLOAT_EQ(bold->weight, 700);
  EXPECT_EQ(skin.getFont("defaultbold"), bold);
  // Only the default and the bold font are stored: the failed lookup and the repeated one added
  // nothing.
  EXPECT_EQ(skin.fonts.size(), 2u);
  SkinFont points("<name>t</name><pointsize>12</pointsize><cleartype>no</cleartype><angle>900</angle>");
  // 12 points become 12 * 96 / 72 = 16, stored with a minus sign.
  EXPECT_FLOAT_EQ(points.height, -16);
  EXPECT_EQ(points.quality, 4);
  EXPECT_EQ(points.angle, 900);
}

TEST(SkinRecords, VariablesReadIgnoringCaseAndWrittenByExactName) {
  testing::FakeSurfaceSystem system;
  SkinInterface surface(&system);
  Skin skin(&surface);
  EXPECT_EQ(surface.skin, &skin);
  EXPECT_EQ(skin.saveVariables(), "");
  skin.setVariable("a", "1");
  // Keeping a variable that already exists does not replace its value, so "a" still reads 1.
  skin.keepVariable("a", "2");
  EXPECT_EQ(skin.getVariable("A"), "1");
  skin.keepVariable("b", "2");
  EXPECT_EQ(skin.getVariable("b"), "2");
  skin.setVariable("Volume", "first");
  skin.setVariable("volume", "second");
  // The four are a, b, Volume and volume. Writing needs the exact name and so made two records,
  // while reading ignores case and returns the first.
  EXPECT_EQ(skin.variables.size(), 4u);
  EXPECT_EQ(skin.getVariable("volume"), "first");
  EXPECT_EQ(skin.getVariable("VOLUME"), "first");
  EXPECT_EQ(skin.getVariable("none"), "");

  Skin one(&surface);
  one.keepVariable("a", "1");
  EXPECT_EQ(one.saveVariables(), "<VARIABLE><NAME>a</NAME><VALUE>1</VALUE></VARIABLE>");
  // A value that holds the closing element or escapes comes back unchanged.
  const std::string hostile = "x</VALUE><VALUE>&amp; & <y>";
  // Both name and value carry markup characters, so the round trip fails if either is written
  // without escapes.
  one.keepVariable("h<&>", hostile);
  const std::string saved = one.saveVariables();
  Skin back(&surface);
  back.loadVariables(saved);
  EXPECT_EQ(back.getVariable("h<&>"), hostile);
  EXPECT_EQ(back.getVariable("a"), "1");
  // Variables that come from a load are not marked as kept.
  EXPECT_FALSE(back.variables[0].kept);
  back.loadVariables("<variable><name>low</name><value>7</value></variable><Variable><Name>mixed</Name></Variable>");
  EXPECT_EQ(back.getVariable("low"), "7");
  // An entry without a value still creates its variable.
  EXPECT_EQ(back.variables.back().name, "mixed");
  // Texts written before the escapes read the same.
  back.loadVariables("<VARIABLE><NAME>old</NAME><VALUE>R&B</VALUE></VARIABLE>");
  EXPECT_EQ(back.getVariable("old"), "R&B");
}

TEST(SkinRecords, TabsAndWindowsRefuseIndexesOutOfRange) {
  testing::FakeSurfaceSystem system;
  testing::RecordingSkinInterface surface(&system);
  Skin skin(&surface);
  SkinWindow& window = *skin.addWindow(std::make_unique<SkinWindow>());
  window.name = "fx";
  SkinTabGroup* group = window.addTabGroup(std::make_unique<SkinTabGroup>());
  SkinTab* tab = group->addTab(std::make_unique<SkinTab>());
  group->addTab(std::make_unique<SkinTab>());
  group->selectTab(1, 1);
  // The group has two tabs, so index 5 is refused and player 2 stays on tab 0.
  group->selectTab(2, 5);
  group->selectTab(7, 0);
  group->setTabOrder(9, 0);
  EXPECT_EQ(group->getCurrentTabIndex(1), 1);
  EXPECT_EQ(group->getCurrentTabIndex(2), 0);
  EXPECT_EQ(group->getCurrentTab(-1), nullptr);
  EXPECT_EQ(group->getCurrentTabIndex(4), -1);
  EXPECT_EQ(tab->getObject(0), nullptr);
  EXPECT_EQ(window.state(4), nullptr);
  // Sizes below 1 are raised to 1, which keeps later divisions by the window size defined.
  window.setSize(0, -5);
  EXPECT_FLOAT_EQ(window.width, 1);
  EXPECT_FLOAT_EQ(window.height, 1);
  SkinObject* object = tab->addObject(std::make_unique<SkinObject>());
  // Player 5 has no state; the call must return without touching the others.
  object->invalidate(5);
  object->invalidate(2);
  EXPECT_TRUE(object->states[2].needsRedraw);
  EXPECT_EQ(surface.logLines.size(), 2u);  // one line each for tab selections and order entries
}

}  // namespace
}  // namespace deckcore
