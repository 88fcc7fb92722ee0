// The tab, menu, touch-pad, keyboard and script buttons and the window buttons, pressed and
// released through the object-action dispatcher on a fixture skin in offscreen host windows.
#include <gtest/gtest.h>

#include <QApplication>

#include "bindings/key_bindings.h"
#include "menus/popup_menus.h"
#include "platform/forms/prompter.h"
#include "shell/app_globals.h"
#include "shell/log.h"
#include "tests/support/neighbour_calls.h"
#include "shell/settings.h"
#include "shell/shell_test_support.h"
#include "shell/shell_windows.h"
#include "shell/switches.h"
#include "shell/skin_hosts.h"
#include "shell/switches.h"
#include "decks/deck_state.h"
#include "skin/object_ids.h"
#include "skin/scripting.h"
#include "skin/skin.h"
#include "skin/skin_actions.h"
#include "skin/skin_object.h"
#include "skin/skin_tab.h"
#include "skin/skin_test_support.h"

namespace turnova {
namespace {

class WindowButtonsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testApp();
    neighbourCalls().clear();
    testing::makeDeckHosts();
    clearScriptTables();
    logAll = true;
    // Main: two tab groups; tab 2 of group 1 runs an onload script. Deck window: a group with
    // a tab "Effects". Extra windows 1-3, the third named browser with start positions.
    folder.picture("t/bg.png", 40, 30);
    folder.write("t.xml",
                 QStringLiteral("<skin><playerwindow><background>bg</background>"
                 "<tabs><tab><name>a</name></tab><tab><name>Effects</name></tab></tabs></playerwindow>"
                 "<main><background>bg</background><tabs><tab><name>one</name></tab><tab><name>two</name>"
                 "<object><name>hello</name><type>onload</type><value>executescript</value>"
                 "<valuespecifier>script:setvar shown %player%</valuespecifier>"
                 "<left-action>default</left-action></object></tab></tabs>"
                 "<tabs><tab><name>x</name></tab></tabs></main>"
                 "<fxwindow><background>bg</background></fxwindow>"
                 "<window><name>first</name><background>bg</background></window>"
                 "<window><name>second</name><background>bg</background></window>"
                 "<window><name>browser</name><background>bg</background>"
                 "<startposition_3><x>70</x><y>80</y></startposition_3></window></skin>"));
    LoadSkin("t");
    ASSERT_TRUE(appSkin);
  }
  void TearDown() override {
    testing::closeSkinWindows();
    fourDecks = false;
    settings.lockWindows = false;
    clearScriptTables();
    logAll = false;
  }

  // A left click on a temporary button of the window: its press, then its release.
  void click(int value, const QString& spec, CSkinWindow& window, int player, int buttons = 1) {
    CSkinObject button;
    button.objtype = kTypeButton;
    button.value = value;
    button.valueSpecifier = spec;
    button.player = player;
    button.leftButtonAction = button.rightButtonAction = QStringLiteral("default");
    skinObjectAction(button, 0, 0, buttons, 0, false, window, player);
    skinObjectAction(button, 0, 0, buttons, 0, true, window, player);
  }
  QStringList logLines() const {
    QFile f(logFilePath());
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll()).split("\r\n");
  }
  QString var(const QString& name) const {
    for (const ScriptVar& v : scriptVars)
      if (v.name == name) return v.value;
    return "<none>";
  }

  testing::SkinFixtureFolder folder;
};

TEST_F(WindowButtonsTest, APrefixedTabSwitchesTheNamedWindowsTabAndRunsItsOnloadObjects) {
  click(kValueTabselect, "main:2", appSkin->player, 1);
  EXPECT_EQ(appSkin->Main.getTabGroup(1)->getCurTab(1), 2);
  EXPECT_EQ(appSkin->Main.getTabGroup(1)->getCurTab(0), 1);
  EXPECT_EQ(var("shown"), "1");
  // The named window stays the press's own: the deck window the button sits in keeps its tab,
  // and a numeric press that follows from the deck window switches the deck window's tab.
  EXPECT_EQ(appSkin->player.getTabGroup(1)->getCurTab(1), 1);
  click(kValueTabselect, "2", appSkin->player, 1);
  EXPECT_EQ(appSkin->player.getTabGroup(1)->getCurTab(1), 2);
  EXPECT_EQ(appSkin->Main.getTabGroup(1)->getCurTab(1), 2);
  // Position 0 is not found; a position beyond the group's tab order, or a group the window
  // lacks, is ignored (said in debug mode) and switches nothing.
  debugMode = true;
  for (const char* spec : {"main:3", "0", "main:1|3"}) click(kValueTabselect, spec, appSkin->Main, 0);
  debugMode = false;
  const QStringList lines = logLines();
  EXPECT_TRUE(lines.contains("Tab 0 was not found."));
  EXPECT_TRUE(lines.contains("Button ignored: tab 3 does not exist"));
  EXPECT_TRUE(lines.contains("Button ignored: tab group 3 does not exist"));
  EXPECT_EQ(appSkin->Main.getTabGroup(1)->getCurTab(0), 1);
}

TEST_F(WindowButtonsTest, ABareTabNameIsPressedInEveryWindow) {
  click(kValueTabselect, "effects", appSkin->Main, 0);
  EXPECT_EQ(appSkin->player.getTabGroup(1)->getCurTab(0), 2);
  const QStringList lines = logLines();
  for (const char* missing : {"main", "fx", "first", "second", "browser"})
    EXPECT_TRUE(lines.contains(QString("Tab %1:effects was not found.").arg(missing))) << missing;
  EXPECT_FALSE(lines.contains("Tab player:effects was not found."));
}

TEST_F(WindowButtonsTest, TouchPadKeyboardAndMenuButtons) {
  click(kValueTouchpadx, "crossfader | main", appSkin->player, 2);
  EXPECT_EQ(appSkin->player.getStateInfo(2).touchPadX_Value, kValueCrossfader);
  EXPECT_EQ(appSkin->player.getStateInfo(2).touchPadX_ValueSpecifier, "main");
  click(kValueTouchpady, "a|b|c", appSkin->player, 2);
  EXPECT_EQ(appSkin->player.getStateInfo(2).touchPadY_Value, 0);
  neighbourCalls().clear();
  click(kValueKeyboard, "pitch_up 0.5", appSkin->player, 1);
  click(kValueEffectvstmenu, "1|2", appSkin->fx, 0);
  ASSERT_FALSE(lastShownPopupMenu().items.empty());
  EXPECT_EQ(lastShownPopupMenu().items.back().extra, "selectpreset 1 2");
  click(kValueEffectvstmenu, "", appSkin->fx, 0);
  EXPECT_FLOAT_EQ(players[1].pitch, 0.5f);  // the command word ran for the window's deck
  // The slot menus of deck 1's slot 2 and of the master chain's slot 0 opened, in that order.
  ASSERT_FALSE(lastShownPopupMenu().items.empty());
  EXPECT_EQ(lastShownPopupMenu().items.back().extra, "selectpreset -1 0");
}

TEST_F(WindowButtonsTest, AnExtraWindowOpensAtItsStartPositionAndIsReused) {
  click(kValueShowwindow, " Browser |2", appSkin->Main, 0);
  ASSERT_EQ(deckForms.size(), 5);
  QWidget* host = deckForms[4];
  EXPECT_EQ(host->property("tag").toString(), "03|2");
  EXPECT_TRUE(host->isVisible());
  EXPECT_EQ(host->geometry(), QRect(70, 80, 40, 30));
  click(kValueShowwindow, " Browser |2", appSkin->Main, 0);
  EXPECT_FALSE(host->isVisible());
  click(kValueShowwindow, " Browser |2", appSkin->Main, 0);
  EXPECT_TRUE(host->isVisible());
  EXPECT_EQ(host->pos(), QPoint(70, 80));
  EXPECT_EQ(deckForms.size(), 5);
  // Another instance gets a host of its own; an unknown name or an instance no window has
  // opens nothing.
  for (const char* spec : {"browser", "nothing", "browser|9", "browser|-1"}) click(kValueShowwindow, spec, appSkin->player, 1);
  ASSERT_EQ(deckForms.size(), 6);
  EXPECT_EQ(deckForms[5]->property("tag").toString(), "03|1");
}

TEST_F(WindowButtonsTest, ShowdeckShowsDeckWindowsOnlyAndTurnsFourDecksOn) {
  click(kValueShowdeck, "2", appSkin->Main, 0);
  EXPECT_TRUE(deckForms[2]->isVisible());
  EXPECT_TRUE(fourDecks);
  click(kValueShowdeck, "2", appSkin->Main, 0);
  EXPECT_FALSE(deckForms[2]->isVisible());
  EXPECT_TRUE(fourDecks);
  click(kValueShowwindow, "first|0", appSkin->Main, 0);
  click(kValueShowdeck, "4", appSkin->Main, 0);
  EXPECT_EQ(deckForms[4]->property("tag").toString(), "01|0");
}

TEST_F(WindowButtonsTest, TheEffectWindowOfOneDeckOpensBelowItsDeck) {
  deckForms[1]->setGeometry(100, 200, 40, 30);
  deckForms[1]->show();
  click(kValueButtonShowfxonedeck, "", appSkin->player, 1);
  EXPECT_TRUE(fxForm(1)->isVisible());
  EXPECT_EQ(fxForm(1)->pos(), QPoint(100, 230));
  click(kValueButtonShowfxonedeck, "", appSkin->player, 1);
  EXPECT_FALSE(fxForm(1)->isVisible());
}

TEST_F(WindowButtonsTest, LockMenuAndPlaylistButtons) {
  click(kValueLockwindows, "", appSkin->Main, 0);
  EXPECT_TRUE(settings.lockWindows);
  neighbourCalls().clear();
  click(kValuePlayermenu, "", appSkin->player, 3);
  click(kValueButtonShowfx, "", appSkin->Main, 0);
  // Deck 4's options menu: its own deck, "Hide Player", then the tag editor and the timing editor.
  ASSERT_GE(lastShownPopupMenu().items.size(), 3u);
  EXPECT_EQ(lastShownPopupMenu().player, 3);
  const auto& items = lastShownPopupMenu().items;
  EXPECT_EQ(items.back().caption, "TimeTags");
  EXPECT_EQ(items[items.size() - 2].caption, "Show Tag Editor");
  EXPECT_EQ(items[items.size() - 3].caption, "Hide Player");
  EXPECT_TRUE(showEffectWindows);  // the main menu's "Show/Hide Effect Panels" ran
  ASSERT_NE(fxForm(0), nullptr);
  EXPECT_TRUE(fxForm(0)->isVisible());
  for (int i = 0; i < 4; ++i) fxForm(i)->hide();
  click(kValueButtonShowpl, "", appSkin->Main, 0, 2);
  EXPECT_TRUE(frmPlaylistWindow()->isVisible());
  click(kValueButtonShowpl, "", appSkin->Main, 0, 2);
  EXPECT_TRUE(frmPlaylistWindow()->isVisible());
  click(kValueButtonShowpl, "", appSkin->Main, 0);
  EXPECT_FALSE(frmPlaylistWindow()->isVisible());
}

}  // namespace
}  // namespace turnova
