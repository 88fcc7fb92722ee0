// The popup menu window and the dispatcher: placement, size, choice by mouse and keys, the
// 50 ms hide and the error trap.
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

#include "controls/custom_list_box.h"
#include "menus/menu_categories.h"
#include "menus/menu_placement.h"
#include "menus/popup_menus.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "shell/shell_test_support.h"
#include "skin/playlist_controls.h"

namespace turnova {
namespace {

// 1920 x 1080 at 15 twips a pixel with a 40-pixel panel at the bottom.
MenuPlacementRequest screen(int left, int top, int width, int height, bool upward = false) {
  MenuPlacementRequest r;
  r.screenWidth = 28800;
  r.screenHeight = 16200;
  r.workTop = 0;
  // The panel takes 40 * 15 = 600 twips, which leaves 15600 as the lowest edge for a menu.
  r.workBottom = 16200 - 40 * 15;
  // The place expected when left and top are both negative; one negative coordinate alone is used
  // as it stands.
  r.cursorX = 3000;
  r.cursorY = 4000;
  r.width = width;
  r.height = height;
  r.left = left;
  r.top = top;
  r.upward = upward;
  return r;
}

TEST(MenuPlacement, CursorFlipUpwardMoveAndCut) {
  struct Case {
    const char* name;
    MenuPlacementRequest r;
    int left, top, height;
  };
  // Opened at 28000, a menu 1500 wide would end at 29500, past 28800, so it flips to 28000 - 1500
  // = 26500. With a width of 29000 the same flip gives -1000, which is kept. A top of 14000 plus
  // 3000 would pass 15600, so the menu rises to 12600.
  const Case cases[] = {
      {"at the cursor", screen(-1, -1, 1500, 1000), 3000, 4000, 1000},
      {"one negative coordinate used as given", screen(-1, 500, 1500, 1000), -1, 500, 1000},
      {"flips left at the right edge", screen(28000, 500, 1500, 1000), 26500, 500, 1000},
      {"upward: bottom at the point", screen(100, 5000, 1500, 1000, true), 100, 4000, 1000},
      {"taller than the room below moves up", screen(100, 14000, 1500, 3000), 100, 15600 - 3000, 3000},
      {"taller than the work area is cut", screen(100, 2000, 1500, 20000), 100, 0, 15600},
      {"flipped near the left edge is not clamped", screen(28000, 100, 29000, 1000), -1000, 100, 1000},
  };
  for (const Case& c : cases) {
    const MenuPlacement p = placeMenu(c.r);
    EXPECT_EQ(p.left, c.left) << c.name;
    EXPECT_EQ(p.top, c.top) << c.name;
    EXPECT_EQ(p.height, c.height) << c.name;
  }
}

// The menu state is shared by the whole process, so each test starts with a hidden, empty menu and
// takes its handlers out again.
class MenuWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the menu calls, because they make no window without a QApplication.
    testing::testApp();
    frmMenus::Hide();
    frmMenus::ClearList();
  }
  void TearDown() override {
    // Most handlers capture locals of the test body by reference, so they must not stay registered
    // after it ends.
    setMenuHandler(menu_category::kPlFxBeatsPrefix, nullptr);
    setMenuHandler(menu_category::kTabPrefix, nullptr);
    setMenuHandler(menu_category::kPlSong, nullptr);
    frmMenus::Hide();
  }
  static CustomListBox& list() { return frmMenus::LB1(); }

  SimulatedExactClock clock{1000.0, 0.25};
  // Declared after clock and therefore destroyed before it, so the clock in use does not go away
  // underneath.
  ScopedExactClock useClock{clock};
};

TEST_F(MenuWindowTest, SizeIconsLookAndTaskbarFlags) {
  frmMenus::AddItem("Short", "X", "/music/");
  frmMenus::AddItem("A much longer caption than the others", "X", "C:\\music\\");
  frmMenus::AddItem("Third", "X", "\\");
  QWidget* w = frmMenus::window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(&list(), w->findChild<CustomListBox*>());
  const int lineHeight = list().textHeight();
  ASSERT_GT(lineHeight, 5);
  // The same sum as in AddItem: one line height for each item and 4 pixels on top.
  EXPECT_EQ(w->height(), 3 * lineHeight + 4);
  EXPECT_GT(w->width(), 100);
  EXPECT_EQ(list().GetItemByColumnNr(1, 2), "");  // "/music/" does not end in a backslash
  EXPECT_EQ(list().GetItemByColumnNr(2, 2), "1");
  EXPECT_EQ(list().GetItemByColumnNr(3, 2), "");  // one backslash alone
  // Narrow captions keep the 100-pixel floor; ClearList resets the size.
  frmMenus::ClearList();
  frmMenus::AddItem("a", "X", "");
  // One letter and the 33-pixel margin stay below 100, so the floor decides the width.
  EXPECT_EQ(w->width(), 100);
  EXPECT_EQ(w->height(), lineHeight + 4);
  EXPECT_TRUE(w->windowFlags() & Qt::Popup);  // popups never reach the taskbar
  EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);

  // Five items, the second bold and the third red, shown and grabbed.
  frmMenus::ClearList();
  for (const char* c : {"Console", "Options", "Sampler", "Build Tag Cache...", "Quit"}) frmMenus::AddItem(c, "X", "");
  frmMenus::SetBold(2);
  // Set on the list itself and not through frmMenus::setItemColor, so this checks the drawing
  // alone.
  list().setItemColor(3, 0x000000FF);
  SysMenPopup_Show(150, 150, false, 0);
  QApplication::processEvents();
  list().RedrawListbox(true);
  const QImage shot = w->grab().toImage();
  if (const char* dir = std::getenv("TNV_SCREENSHOT_DIR")) shot.save(QString::fromLocal8Bit(dir) + "/popup_menu.png");
  int red = 0;
  // Each item is one lineHeight tall, so the third lies between 2 and 3 line heights from the top;
  // the end has 2 pixels of slack.
  for (int y = 2 * lineHeight; y < 3 * lineHeight + 2; ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (shot.pixelColor(x, y) .red() > 180 && shot.pixelColor(x, y).green() < 80) ++red;
  EXPECT_GT(red, 5) << "the third item is drawn red";
  EXPECT_TRUE(list().BoldItem == 2);
}

// The handlers are registered under prefixes and the clicks add numbers to them. The lower-case
// click must reach no handler, so three clicks leave two entries.
TEST_F(MenuWindowTest, DispatchTableMatchesByCaseAndPrefix) {
  QStringList seen;
  const auto note = [&](const MenuChoice& c) {
    seen << QString("%1|%2|%3|%4|%5").arg(c.caption, c.category).arg(c.player).arg(c.button).arg(c.extra);
  };
  setMenuHandler(menu_category::kPlFxBeatsPrefix, note);
  setMenuHandler(menu_category::kTabPrefix, note);
  SysMen_Click("1 beat", "PLFXBEATS_03_02", 2, 1, "e");
  SysMen_Click("1 beat", "plfxbeats_03_02", 2, 1, "e");
  SysMen_Click("Deck", "tab_01_01_Deck", 1, 2, "");
  EXPECT_EQ(seen, QStringList({"1 beat|PLFXBEATS_03_02|2|1|e", "Deck|tab_01_01_Deck|1|2|"}));
  // A category without a handler must be passed over without a new log line.
  const QString before = lastLogLine;
  SysMen_Click("x", "NO_SUCH_CATEGORY", 0, 1, "");
  EXPECT_EQ(lastLogLine, before);
}

TEST_F(MenuWindowTest, ChosenItemHidesFiftyMsLaterUnlessItOpenedAnotherMenu) {
  int calls = 0;
  double actionAt = 0;
  bool reopen = false;
  setMenuHandler(menu_category::kPlSong, [&](const MenuChoice& c) {
    ++calls;
    // Taken inside the action, so the time measured later covers the wait that follows it and not
    // the steps before.
    actionAt = exactTimeMs();
    EXPECT_EQ(c.player, 3);
    EXPECT_EQ(c.button, 2);
    if (reopen) {  // the same last category as the old menu: it still stays
      frmMenus::ClearList();
      frmMenus::AddItem("Next", menu_category::kPlSong, "");
      SysMenPopup_Show(10, 10, false, 3);
    }
  });
  frmMenus::AddItem("Play", menu_category::kPlSong, "");
  SysMenPopup_Show(10, 10, false, 3);
  EXPECT_TRUE(frmMenus::Visible());
  frmMenus::chooseItem(1, 2);
  EXPECT_EQ(calls, 1);
  // chooseItem runs the wait itself, so the menu is already hidden when it returns.
  EXPECT_FALSE(frmMenus::Visible());
  EXPECT_GE(exactTimeMs() - actionAt, 50.0);
  EXPECT_LT(exactTimeMs() - actionAt, 60.0);

  reopen = true;
  frmMenus::ClearList();
  frmMenus::AddItem("Play", menu_category::kPlSong, "");
  SysMenPopup_Show(10, 10, false, 3);
  frmMenus::chooseItem(1, 2);
  // The show inside the action raised the generation, so chooseItem skips both its wait and its
  // hiding.
  EXPECT_TRUE(frmMenus::Visible());
  EXPECT_EQ(frmMenus::items().front().caption, "Next");
}

TEST_F(MenuWindowTest, CloseBeforeActionHidesFirstAndIsResetByTheNextMenu) {
  // Starts as true, so a handler that does not run cannot pass for one that saw the menu hidden.
  bool visibleInAction = true;
  setMenuHandler(menu_category::kPlSong, [&](const MenuChoice&) { visibleInAction = frmMenus::Visible(); });
  frmMenus::AddItem("Play", menu_category::kPlSong, "");
  frmMenus::setCloseBeforeAction(true);
  SysMenPopup_Show(10, 10, false, 0);
  const double before = exactTimeMs();
  frmMenus::chooseItem(1, 1);
  EXPECT_FALSE(visibleInAction);
  EXPECT_LT(exactTimeMs() - before, 50.0);  // no wait
  frmMenus::ClearList();
  EXPECT_FALSE(frmMenus::CloseBeforeAction());
  frmMenus::AddItem("Play", menu_category::kPlSong, "");
  SysMenPopup_Show(10, 10, false, 0);
  frmMenus::chooseItem(1, 1);
  // The first choice left this false, so true proves that the handler ran again and found the menu
  // still open.
  EXPECT_TRUE(visibleInAction);
  EXPECT_FALSE(frmMenus::Visible());
}

TEST_F(MenuWindowTest, EnterWithoutSelectionHandsOverTheHeaderAndEscapeHides) {
  MenuChoice got;
  setMenuHandler(menu_category::kPlSong, [&](const MenuChoice& c) { got = c; });
  frmMenus::AddItem("Play", menu_category::kPlSong, "");
  SysMenPopup_Show(10, 10, false, 0);
  // Showing the menu cleared the selection, so Enter has no item to choose.
  frmMenus::keyUp(13);
  EXPECT_TRUE(got.caption.isEmpty());  // "ShowName" / "Category" / "Extra" match no entry
  EXPECT_FALSE(frmMenus::Visible());
  SysMenPopup_Show(10, 10, false, 0);
  // Selected after the show, because SysMenPopup_Show sets the selection to -1. The item itself is
  // still the one added above.
  list().setSelectedItem(1);
  frmMenus::keyUp(13);
  EXPECT_EQ(got.caption, "Play");
  EXPECT_EQ(got.button, 1);
  SysMenPopup_Show(10, 10, false, 0);
  frmMenus::keyUp(27);
  EXPECT_FALSE(frmMenus::Visible());
}

TEST_F(MenuWindowTest, AThrowingActionIsLoggedAndTheMenuHidesLater) {
  QTemporaryDir dir;
  setLogFolder(dir.path());
  // The exception has to stop inside SysMen_Click: if it passed through chooseItem, the hiding
  // would be skipped and the choosing mark would stay set.
  setMenuHandler(menu_category::kPlSong, [](const MenuChoice&) { throw std::runtime_error("no deck window 9"); });
  frmMenus::AddItem("Show Player 9", menu_category::kPlSong, "");
  SysMenPopup_Show(10, 10, false, 0);
  const double before = exactTimeMs();
  frmMenus::chooseItem(1, 1);
  EXPECT_EQ(lastLogLine, "Error in SysMen_Click (Show Player 9, ): no deck window 9");
  // The wait still follows an action that failed, just as it follows one that worked.
  EXPECT_GE(exactTimeMs() - before, 50.0);
  EXPECT_FALSE(frmMenus::Visible());
  QFile log(logFilePath());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(log.readAll().contains("Error in SysMen_Click (Show Player 9, ): no deck window 9"));
  // The temporary folder is deleted when dir goes out of scope, so the log is pointed elsewhere
  // first.
  setLogFolder(QString());
}

}  // namespace
}  // namespace turnova
