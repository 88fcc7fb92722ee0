// The tab-order text of a skin: writing, restoring, and extra windows kept apart from the
// named ones.
#include <gtest/gtest.h>

#include "skin/skin.h"
#include "skin/skin_action_spy.h"
#include "skin/skin_test_support.h"

namespace turnova {
namespace {

using testing::actionCalls;

// Builds a block of n tabs named t1 to tn and puts extra into the first tab only. For example,
// tabs(2, "X") gives t1 with X after its name and t2 with a name alone.
QString tabs(int n, const QString& extra = QString()) {
  QString text = "<tabs>";
  for (int i = 1; i <= n; ++i) text += QString("<tab><name>t%1</name>%2</tab>").arg(i).arg(i == 1 ? extra : QString());
  return text + "</tabs>";
}

class TabOrderTest : public ::testing::Test {
 protected:
  // The list of recorded actions outlives a single test, so presses left by an earlier test would
  // otherwise spoil the size checks.
  void SetUp() override { actionCalls().clear(); }
  testing::SkinFixtureFolder folder;
};

TEST_F(TabOrderTest, WritesTheExampleTextAndRestoresIt) {
  CSkin skin;
  QString mainXml = tabs(2);
  skin.Main.LoadWindow(mainXml, skin, 1);
  skin.Main.getTabGroup(1)->setCurTab(0, 2);
  // One loaded group gives two order entries and five instances. Only instance 0 was moved, so the
  // others read 1. The player and fx windows were not loaded, so their elements are empty.
  const QString expected =
      "<MAINTABORDER><TABGROUP_1><TABORDER_1>1</TABORDER_1><TABORDER_2>2</TABORDER_2><CURTAB_0>2</CURTAB_0>"
      "<CURTAB_1>1</CURTAB_1><CURTAB_2>1</CURTAB_2><CURTAB_3>1</CURTAB_3><CURTAB_4>1</CURTAB_4></TABGROUP_1>"
      "</MAINTABORDER><PLAYERTABORDER></PLAYERTABORDER><FXTABORDER></FXTABORDER>";
  EXPECT_EQ(skin.getTabOrderXML(), expected);

  CSkin restored;
  QString again = tabs(2);
  restored.Main.LoadWindow(again, restored, 1);
  QString text = expected;
  // The changed order of tab 1 differs from what loading gives, so a 2 read back can only come
  // from the text.
  text.replace("<TABORDER_1>1<", "<TABORDER_1>2<");
  restored.initTabOrderFromXML(text);
  // The argument is changed in place: restoring leaves it lower-cased, with no element cut out.
  EXPECT_EQ(text, expected.toLower().replace("<taborder_1>1<", "<taborder_1>2<"));
  const CSkinTabGroup& g = *restored.Main.getTabGroup(1);
  EXPECT_EQ(g.getCurTab(0), 2);
  EXPECT_EQ(g.getCurTab(1), 1);
  EXPECT_EQ(g.getTabOrder(1), 2);
}

TEST_F(TabOrderTest, CurrentTabOutsideTheGroupIsIgnoredButOnloadObjectsStillRun) {
  CSkin skin;
  // The onload object sits on tab 1 alone, so an instance that ends on another tab presses
  // nothing.
  QString deckXml = tabs(3, "<object><name>go</name><type>onload</type></object>");
  skin.player.LoadWindow(deckXml, skin, 4);
  // Drops anything recorded while loading, so the count below belongs to the restore alone.
  actionCalls().clear();
  QString text = "<PlayerTabOrder><TABGROUP_1><CURTAB_0>7</CURTAB_0><CURTAB_3>1.5</CURTAB_3>"
                 "<TABORDER_2>x</TABORDER_2></TABGROUP_1></PlayerTabOrder>";
  skin.initTabOrderFromXML(text);
  const CSkinTabGroup& g = *skin.player.getTabGroup(1);
  // Tab 7 of 3 is refused, and the instance stays on tab 1.
  EXPECT_EQ(g.getCurTab(0), 1);
  EXPECT_EQ(g.getCurTab(3), 2);  // 1.5 rounds to the even 2
  // Text without a leading number reads as 0, and that 0 is stored, because only an empty value is
  // skipped.
  EXPECT_EQ(g.getTabOrder(2), 0);
  // Instance 0 keeps tab 1 and presses its onload object once; instance 3 now shows tab 2.
  ASSERT_EQ(actionCalls().size(), 1u);
  EXPECT_EQ(actionCalls()[0].object, "go");
  EXPECT_EQ(actionCalls()[0].player, 0);
  EXPECT_FALSE(actionCalls()[0].released);
}

TEST_F(TabOrderTest, MainWindowOnloadObjectsActForInstanceZeroOnly) {
  CSkin skin;
  QString mainXml = tabs(2, "<object><name>go</name><type>onload</type></object>");
  skin.Main.LoadWindow(mainXml, skin, 1);
  actionCalls().clear();
  // All three instances named here show tab 1 with its onload object, but only instance 0 has a
  // state record in the main window.
  QString text = "<maintaborder><tabgroup_1><curtab_0>1</curtab_0><curtab_1>1</curtab_1><curtab_4>1</curtab_4>"
                 "</tabgroup_1></maintaborder>";
  skin.initTabOrderFromXML(text);
  ASSERT_EQ(actionCalls().size(), 1u);
  EXPECT_EQ(actionCalls()[0].player, 0);
}

TEST_F(TabOrderTest, ExtraWindowsRoundTripApartFromTheNamedWindows) {
  // The three names take different routes. "Mixer" becomes a tag of its own, "main" would collide
  // with the main window's element once the text is lower-cased, and "a<b" would break a tag.
  const QString skinText = "<skin><main>" + tabs(2) + "</main>" +
                           "<window><name>Mixer</name>" + tabs(3) + "</window>"
                           "<window><name>main</name>" + tabs(3) + "</window>"
                           "<window><name>a<b</name>" + tabs(3) + "</window></skin>";
  auto skin = folder.load("extras", skinText);
  ASSERT_EQ(skin->getNbWindows(), 3);
  skin->getWindow(1)->getTabGroup(1)->setCurTab(0, 2);
  skin->getWindow(2)->getTabGroup(1)->setCurTab(0, 3);
  // Instance 1 is moved and instance 0 left alone, so the last two checks on this window show that
  // instances are restored separately.
  skin->getWindow(3)->getTabGroup(1)->setCurTab(1, 3);
  QString text = skin->getTabOrderXML();
  EXPECT_TRUE(text.contains("<MixerTABORDER><TABGROUP_1>")) << text.toStdString();
  EXPECT_TRUE(text.contains("</MixerTABORDER>"));
  EXPECT_EQ(text.count("<MAINTABORDER>"), 1);
  EXPECT_TRUE(text.contains("<NAME>a&lt;b</NAME>")) << text.toStdString();

  auto fresh = folder.load("extras", skinText);
  fresh->initTabOrderFromXML(text);
  // The extra window "main" was saved on tab 3, and that must not reach the skin's own main
  // window.
  EXPECT_EQ(fresh->Main.getTabGroup(1)->getCurTab(0), 1);
  EXPECT_EQ(fresh->getWindow(1)->getTabGroup(1)->getCurTab(0), 2);
  EXPECT_EQ(fresh->getWindow(2)->getTabGroup(1)->getCurTab(0), 3);
  // The entry for "main" comes first among the escaped ones, so the search has to step past it to
  // find this window.
  EXPECT_EQ(fresh->getWindow(3)->getTabGroup(1)->getCurTab(1), 3);
  EXPECT_EQ(fresh->getWindow(3)->getTabGroup(1)->getCurTab(0), 1);

  // Text written before extra windows had their own element still reads.
  auto old = folder.load("extras", skinText);
  // The tag starts with "mixer" while the window is called "Mixer"; they meet because both are
  // lower-cased before the search.
  QString oldText = "<MAINTABORDER></MAINTABORDER><mixerTABORDER><TABGROUP_1><CURTAB_2>3</CURTAB_2></TABGROUP_1>"
                    "</mixerTABORDER>";
  old->initTabOrderFromXML(oldText);
  EXPECT_EQ(old->getWindow(1)->getTabGroup(1)->getCurTab(2), 3);
}

}  // namespace
}  // namespace turnova
