// Skin windows, tab groups and tabs read from a window element.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "skin/object_ids.h"
#include "skin/skin.h"
#include "skin/skin_action_spy.h"
#include "skin/skin_errors.h"

namespace turnova {

using testing::actionCalls;

namespace {

// The recorded action calls and skinZoom are globals that outlive a test, so the fixture clears
// the calls before each test and resets the zoom after it.
class SkinWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { actionCalls().clear(); }
  void TearDown() override { skinZoom = 1.0; }

  // xml is taken by value because LoadWindow cuts the tabs elements out of the string it is given.
  // stateInfos is the highest record number, so the default 4 yields five window records, 0 to 4.
  CSkinWindow& load(QString xml, int stateInfos = 4) {
    window.LoadWindow(xml, skin, stateInfos);
    return window;
  }
  static QStringList objectNames(const CSkinTab& tab) {
    QStringList names;
    for (int i = 1; i <= tab.getNbObjs(); ++i) names << tab.getObj(i)->name;
    return names;
  }
  // Builds one tab group with tabs named t1, t2 and so on; the count restarts with each call, so
  // groups joined into one text share tab names.
  static QString tabs(std::initializer_list<const char*> defaults) {
    QString text = "<tabs>";
    int n = 0;
    for (const char* d : defaults) text += QString("<tab><name>t%1</name><default>%2</default></tab>").arg(++n).arg(d);
    return text + "</tabs>";
  }

  // Declared before window so that it is destroyed after it; a window has a raw pointer to its
  // skin.
  CSkin skin;
  CSkinWindow window;
};

TEST_F(SkinWindowTest, EmptyElementGivesTheDefaultWindow) {
  CSkinWindow& w = load("");
  EXPECT_TRUE(w.initialized);
  EXPECT_TRUE(w.name.isEmpty());
  EXPECT_FALSE(w.background || w.selected || w.mouseover || w.active);
  EXPECT_EQ(w.drawMode, 0);
  // Stops at 3 because the fifth placement, when not given, holds 0 for its position and not -1.
  for (int i = 0; i <= 3; ++i) {
    int x, y, width, height;
    w.getStartPos(i, x, y);
    w.getStartSize(i, width, height);
    EXPECT_EQ(std::vector<int>({x, y, width, height}), std::vector<int>({-1, -1, 0, 0}));
  }
  // Group 0 exists even without a tabs element, but the count leaves it out.
  EXPECT_EQ(w.getNbTabGroups(), 0);
  const CSkinTabGroup& group0 = *w.getTabGroup(0);
  ASSERT_EQ(group0.getNbTabs(), 1);
  EXPECT_TRUE(group0.getTab(1)->isDefault);
  EXPECT_EQ(group0.getTab(1)->getNbObjs(), 0);
  EXPECT_EQ(w.getNbStateInfos(), 5);
  EXPECT_THROW(w.getStateInfo(5), RangeError);
  EXPECT_THROW(w.getTabGroup(1), RangeError);
}

TEST_F(SkinWindowTest, DrawModeWords) {
  const std::pair<const char*, int> cases[] = {
      {" MINIMAL ", 2}, {"fastergraphics", 3}, {"ForceNormal", 1}, {"other", 0}};
  for (const auto& [word, mode] : cases) {
    CSkinWindow w;
    QString xml = QString("<drawmode>%1</drawmode>").arg(word);
    w.LoadWindow(xml, skin, 4);
    EXPECT_EQ(w.drawMode, mode) << word;
  }
}

// Element numbers start at 1 and instances at 0, so startposition_2 fills instance 1. At zoom 1.5,
// 100 becomes 150 and 50 becomes 75; the missing sizes arrive as -2, so a reader must test for a
// negative value and not for -1.
TEST_F(SkinWindowTest, StartPlacementIsZoomedAndMissingValuesStayNegative) {
  skinZoom = 1.5;
  CSkinWindow& w = load("<startposition_2><x>100</x><y>50</y></startposition_2>");
  int x, y, width, height;
  w.getStartPos(1, x, y);
  w.getStartSize(1, width, height);
  EXPECT_EQ(std::vector<int>({x, y, width, height}), std::vector<int>({150, 75, -2, -2}));
  w.getStartPos(4, x, y);
  EXPECT_EQ(std::vector<int>({x, y}), std::vector<int>({0, 0}));
  EXPECT_THROW(w.getStartPos(5, x, y), RangeError);
}

TEST_F(SkinWindowTest, CurrentTabIsTheFirstUntilADefaultTabAndTheLastDefaultWins) {
  CSkinWindow& w = load(tabs({"no", "no", "no"}) + tabs({"no", "yes", "yes"}));
  ASSERT_EQ(w.getNbTabGroups(), 2);
  for (int instance = 0; instance <= 4; ++instance) {
    EXPECT_EQ(w.getTabGroup(1)->getCurTab(instance), 1);
    EXPECT_EQ(w.getTabGroup(2)->getCurTab(instance), 3);
  }
  CSkinTabGroup& g = *w.getTabGroup(1);
  // Tab numbers outside 1 to 3 are ignored without an error, so 4 and 0 leave tab 3 current. An
  // order value is stored unchecked, even 9 in a group of three, but asking for the order of a
  // fourth tab throws.
  g.setCurTab(2, 3);
  g.setCurTab(2, 4);
  g.setCurTab(2, 0);
  EXPECT_EQ(g.getCurTab(2), 3);
  EXPECT_EQ(g.getCurrentTab(2)->name, "t3");
  EXPECT_EQ(g.getTabOrder(2), 2);
  g.setTabOrder(2, 9);
  EXPECT_EQ(g.getTabOrder(2), 9);
  EXPECT_THROW(g.getTabOrder(4), RangeError);
  EXPECT_THROW(g.getCurTab(5), RangeError);
}

TEST_F(SkinWindowTest, ObjectsInsideTabsNeverReachGroupZero) {
  CSkinWindow& w = load(
      "<name>deck</name><object><name>a</name></object>"
      "<tabs><tab><name>p</name><object><name>inside</name></object></tab></tabs>"
      "<object><name>b</name></object>");
  EXPECT_EQ(objectNames(*w.getTabGroup(0)->getTab(1)), QStringList({"a", "b"}));
  EXPECT_EQ(w.getTabGroup(0)->getTab(1)->name, "deck");
  EXPECT_EQ(objectNames(*w.getTabGroup(1)->getTab(1)), QStringList({"inside"}));
}

TEST_F(SkinWindowTest, LayoutLinks) {
  CSkinWindow& w = load(
      "<object><name>one</name><position><linkleft>previous</linkleft><linktop>side</linktop></position></object>"
      "<object><name>two</name><position><linkleft>rightside</linkleft><linkright>two</linkright></position></object>"
      "<object><name>three</name><position><linkleft>previous</linkleft><linkbottom>one</linkbottom>"
      "<linktop>Side</linktop><linkright>nobody</linkright></position></object>");
  const CSkinTab& tab = *w.getTabGroup(0)->getTab(1);
  // A positive link is the one-based number of the linked object, -1 stands for "side", -2 for
  // "rightside" and 0 for an unknown name. "previous" gives 2 on the third object and falls back
  // to -1 on the first, which has none before it. An object may also name itself, as "two" does.
  EXPECT_EQ(tab.getObj(1)->linkLeft, -1);
  EXPECT_EQ(tab.getObj(1)->linkTop, -1);
  EXPECT_EQ(tab.getObj(2)->linkLeft, -2);
  EXPECT_EQ(tab.getObj(2)->linkRight, 2);
  EXPECT_EQ(tab.getObj(3)->linkLeft, 2);
  EXPECT_EQ(tab.getObj(3)->linkBottom, 1);
  EXPECT_EQ(tab.getObj(3)->linkTop, 0);  // "Side" is taken as a name
  EXPECT_EQ(tab.getObj(3)->linkRight, 0);
}

TEST_F(SkinWindowTest, MoveToBottomSwapsWithTheFirstObject) {
  CSkinWindow& w = load(
      "<object><name>1</name></object><object><name>2</name></object><object><name>3</name></object>"
      "<object><name>4</name><movetobottom>yes</movetobottom></object>");
  // The two objects trade places and the rest do not shift, so "1" ends up last and not second.
  EXPECT_EQ(objectNames(*w.getTabGroup(0)->getTab(1)), QStringList({"4", "2", "3", "1"}));
}

TEST_F(SkinWindowTest, PresetsMayLoadEarlierPresets) {
  CSkinWindow& w = load(
      "<presets><preset><name>base</name><drawtype>5</drawtype></preset>"
      "<preset><name>derived</name><loadpreset>base</loadpreset><color><r>9</r></color></preset></presets>"
      "<object><loadpreset>derived</loadpreset></object>");
  // Two presets give a size of 3 because slot 0 is an empty placeholder.
  ASSERT_EQ(w.getPresets().size(), 3u);
  const CSkinObject& obj = *w.getTabGroup(0)->getTab(1)->getObj(1);
  EXPECT_EQ(obj.drawType, 5);
  EXPECT_EQ(obj.color, 9);
  EXPECT_EQ(obj.name, "derived");
}

TEST_F(SkinWindowTest, TabSelectSpecifiersNamingATabBecomePositionAndGroup) {
  CSkinWindow& w = load(
      "<object><name>sel</name><value>tabselect</value><valuespecifier>EFFECTS</valuespecifier></object>"
      "<object><name>num</name><value>tabselect</value><valuespecifier>2</valuespecifier></object>"
      "<object><name>other</name><value>tabselect</value><valuespecifier>Nothing</valuespecifier></object>"
      "<tabs><tab><name>a</name></tab><tab><name>b</name></tab><tab><name>Effects</name></tab></tabs>"
      "<tabs><tab><name>effects</name></tab></tabs>");
  const CSkinTab& tab = *w.getTabGroup(0)->getTab(1);
  // "EFFECTS" matches, ignoring case, tab 3 of group 1 and tab 1 of group 2; the later match
  // stands, giving position 1 and group 2.
  EXPECT_EQ(tab.getObj(1)->valueSpecifier, "1 | 2");
  EXPECT_EQ(tab.getObj(2)->valueSpecifier, "2");
  EXPECT_EQ(tab.getObj(3)->valueSpecifier, "Nothing");
}

TEST_F(SkinWindowTest, OnloadObjectsRunOncePerInstanceThatHasAStateRecord) {
  const QString xml =
      "<object><name>start</name><type>onload</type></object><object><name>plain</name></object>"
      "<tabs><tab><name>x</name><object><name>hidden</name><type>onload</type></object></tab>"
      "<tab><name>y</name><default>yes</default><object><name>shown</name><type>onload</type></object></tab></tabs>";
  load(xml, 4);
  std::vector<std::pair<QString, int>> pressed;
  for (const auto& c : actionCalls()) {
    EXPECT_EQ(c.buttons, 1);
    if (!c.released) pressed.emplace_back(c.object, c.player);
  }
  EXPECT_EQ(actionCalls().size(), 2 * pressed.size());
  // Calls come object by object, with instances 0 to 3 inside each. The window has a fifth record,
  // but its objects have only four, so instance 4 is not run. "hidden" is skipped because its tab
  // is not the current one.
  const std::vector<std::pair<QString, int>> deck = {{"start", 0}, {"start", 1}, {"start", 2}, {"start", 3},
                                                     {"shown", 0}, {"shown", 1}, {"shown", 2}, {"shown", 3}};
  EXPECT_EQ(pressed, deck);
  ASSERT_FALSE(actionCalls().empty());
  EXPECT_FALSE(actionCalls()[0].released);
  EXPECT_TRUE(actionCalls()[1].released);

  actionCalls().clear();
  CSkinWindow mainWindow;
  QString mainXml = "<object><name>start</name><type>onload</type></object>";
  // A highest record of 1 leaves the objects a single record, hence one press and one release,
  // both for player 0.
  mainWindow.LoadWindow(mainXml, skin, 1);
  ASSERT_EQ(actionCalls().size(), 2u);
  EXPECT_EQ(actionCalls()[0].player, 0);
  EXPECT_EQ(actionCalls()[1].player, 0);
}

TEST_F(SkinWindowTest, OverflowInAnObjectEndsTheWindowLoad) {
  skinZoom = 2.0;
  // At zoom 2.0 the x of 20000 becomes 40000, beyond 32767, the largest signed 16-bit value.
  QString xml = "<object><position><x>20000</x><width>1</width></position></object>";
  EXPECT_THROW(window.LoadWindow(xml, skin, 4), OverflowError);
}

}  // namespace
}  // namespace turnova
