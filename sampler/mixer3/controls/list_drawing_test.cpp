// The list's views drawn offscreen and compared with reviewed pictures, and the flash of new
// rows and the held views on the simulated clock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <cstdlib>

#include "controls/custom_list_box.h"
#include "controls/list_engine.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "tests/support/golden_image.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

// Text tests see only the pinned faces, whatever the machine has installed.
const bool kFontsPinned = setenv("FONTCONFIG_FILE", TNV_SOURCE_PATH("/tests/fixtures/fonts.conf"), 1) == 0;
const QString kGoldenFolder = QStringLiteral("sampler/mixer3/controls/golden");

// Has the same byte order as the list's colours, red lowest, so its results can be compared
// directly with what visGetPixel returns.
constexpr std::uint32_t rgb(int r, int g, int b) { return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16; }

class ListDrawingTest : public ::testing::Test {
 protected:
  // The size of 360 by 240 is the base of the positions worked out by hand in the tests below;
  // changing it means changing those as well.
  void SetUp() override {
    ASSERT_TRUE(kFontsPinned);
    list.setFontByName("DejaVu Sans", 9);
    list.BackColor = rgb(16, 20, 32);
    list.ForeColor = rgb(220, 220, 220);
    list.SelectBackColor = rgb(40, 90, 170);
    list.resizeTo(360, 240);
  }
  // Reads the back buffer, not the control's own surface, so border offsets play no part.
  std::uint32_t pixel(int x, int y) {
    return dc::visGetPixel(static_cast<tnv::gdi::HDC>(list.backBuffer().hdc), x, y);
  }
  QImage image() { return testing::imageOfDc(list.backBuffer().hdc, list.width(), list.height()); }
  void expectGolden(const QString& name) {
    // Text may lie anywhere left of the scroll bar.
    testing::expectMatchesGolden(image(), name, {QRect(0, 0, list.width() - 15, list.height())}, kGoldenFolder);
  }
  // A column count of 3 gives columns 0 to 3. Lengths are 67, 74, 81 and so on, and the Icon cell
  // gets no value.
  void tracks(int rows) {
    list.SetNumberOfColumns(3);
    list.SetColumnName(0, "Artist");
    list.SetColumnName(1, "Title");
    list.SetColumnName(2, "Length", 1);
    list.SetColumnName(3, "Icon");
    for (int i = 1; i <= rows; ++i)
      list.AddItem({QString("Artist %1").arg(i), QString("Title %1").arg(i), QString::number(60 + i * 7)});
  }
  // Also sends releases. A release reports no button as still held, as Qt does after the last
  // button goes up. The event is handled before the call returns, so pixels can be checked
  // straight after.
  void press(Qt::MouseButton button, int x, int y, QEvent::Type type = QEvent::MouseButtonPress) {
    QMouseEvent e(type, QPointF(x, y), QPointF(x, y), button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                  Qt::NoModifier);
    QApplication::sendEvent(&list, &e);
  }

  // Members are built in this order and destroyed in reverse: the clock exists before the scope
  // that installs it, and the list spends its whole life under simulated time.
  SimulatedExactClock clock{1000.0};
  ScopedExactClock useClock{clock};
  CustomListBox list;
};

TEST_F(ListDrawingTest, ColumnLayoutWithHeaderSelectionHoverAndThumb) {
  tracks(200);
  list.ColumnMode = true;
  // The six backslashes in the literal are the three of the separator. In column mode drawItem
  // hands over to drawColumnRow before reading this string, so the picture shows cells.
  list.PrintString = "%[Artist] - %[Title]\\\\\\%[Length]";
  list.RefreshColumnWidth();
  list.setSelectedItem(3);
  list.setSelectedItem(4, true);
  list.setSelectedItem(5, true);
  list.MouseOverItem = 7;
  list.RedrawListbox(true);
  // The thumb starts at 15, below the upper arrow, and is at least 6 pixels high, so y 20 is
  // within it however tall the rows are.
  EXPECT_EQ(pixel(list.width() - 8, 20), rgb(205, 212, 225));  // the thumb at the top of the track
  expectGolden("columns");
}

TEST_F(ListDrawingTest, LineLayoutsStripesAndPaths) {
  list.SetNumberOfColumns(2);
  for (int i = 1; i <= 12; ++i) list.AddItem({"", QString("Left %1").arg(i), QString("%1:00").arg(i)});
  list.PrintString = "%1 \\\\\\ %2";
  list.MouseOverItem = 2;
  list.setSelectedItem(4);
  list.RedrawListbox(true);
  expectGolden("line_layout");

  // Stripes fall on the odd rows, and the hovered row 2 loses its gradient, because drawItem
  // leaves that out when a second background colour is set.
  list.BackColor2 = rgb(32, 36, 52);
  list.RedrawListbox(true);
  expectGolden("striped");

  list.ClearList();
  // A negative value switches the stripes off; 0 would be black stripes.
  list.BackColor2 = -1;
  // Type 5 marks the column as a path, which makes the long text lose its middle and keep the file
  // name.
  list.SetColumnName(1, "FileName", 5);
  list.AddItem({"", "C:\\Music\\Albums\\A Very Long Folder Name\\Another Folder\\the file name.mp3"});
  list.PrintString = "%1";
  list.RedrawListbox(true);
  expectGolden("path_ellipsis");
}

TEST_F(ListDrawingTest, EmptyWorkingMenuAndExtendedViews) {
  list.ListBoxName = "Playlist";
  list.RedrawListbox(true);
  // The repaint wrote this text itself on finding no items.
  EXPECT_EQ(list.Working_Txt, "Empty");
  EXPECT_EQ(pixel(list.width() - 8, 20), rgb(16, 20, 32));  // no scroll bar
  expectGolden("empty");

  list.Working = true;
  list.Working_Prcnt = 50;
  list.Working_Txt = "Loading tags...";
  list.RedrawListbox(true);
  EXPECT_EQ(list.Working_SimpleTxt, "Loading...");
  // These give 124 and 236, the ends of the inner bar, and barY is 120. Half of the 112 pixels is
  // filled, up to 180, so x 178 must be blue and x 183 background.
  const int barLeft = static_cast<int>(std::lround(0.34 * 360)) + 2, barRight = static_cast<int>(std::lround(0.66 * 360)) - 2;
  const int barY = static_cast<int>(std::lround(0.5 * 240 - 5)) + 5;
  EXPECT_EQ(pixel(barLeft + 2, barY), rgb(87, 142, 225));
  EXPECT_EQ(pixel((barLeft + barRight) / 2 - 2, barY), rgb(87, 142, 225));
  EXPECT_EQ(pixel((barLeft + barRight) / 2 + 3, barY), rgb(16, 20, 32));
  expectGolden("working");
  list.Working = false;

  list.SystemMenuMode = true;
  list.SetNumberOfColumns(1);
  list.PrintString = "%0";
  for (const char* item : {"Open", "Save as...", "Close"}) list.AddItem({item});
  list.setSelectedItem(2);
  // Items count from 1, so 0 means no row is hovered.
  list.MouseOverItem = 0;
  list.RedrawListbox(true);
  // Three short rows fit, so the menu has no scroll bar and the rows take the 15 pixels it would
  // have used.
  EXPECT_EQ(list.row(2).right, list.width());  // rows across the full width
  expectGolden("menu");
  list.SystemMenuMode = false;
  list.PrintString = "%1";

  list.ClearList();
  tracks(3);
  // With these names the box leaves out column 0 as an icon and treats column 3 as a path by its
  // name alone, without type 5.
  list.SetColumnName(3, "FileName");
  list.SetColumnName(0, "Icon");
  list.setItemByColumnNr(2, 3, "C:\\Music\\x.mp3");
  list.setSelectedItem(2);
  list.MouseOverItem = 0;
  // The box is shown while the middle button is held and goes on release. The point (20, 20)
  // checked afterwards lies inside it, just past its two-pixel outline that starts at x 18.
  press(Qt::MiddleButton, 50, 10);
  expectGolden("extended");
  press(Qt::MiddleButton, 50, 10, QEvent::MouseButtonRelease);
  EXPECT_NE(pixel(20, 20), rgb(0, 32, 99));
}

TEST_F(ListDrawingTest, NewRowsFlashAndFadeOnTheClock) {
  list.AnimateItems = true;
  // A count of 0 still leaves one column, number 0.
  list.SetNumberOfColumns(0);
  for (int i = 1; i <= 40; ++i) list.AddItem({QString("row %1").arg(i)});
  list.RedrawListbox(true);
  const int th = list.textHeight();
  // That is x 340, just left of the scroll bar, which begins at 345.
  const int x = list.width() - 20, y = th / 2;  // right of the short texts
  EXPECT_EQ(pixel(x, y), rgb(180, 185, 160));  // pale at first
  const int before = list.repaintCount();
  for (int t = 0; t < 800; t += 10) {
    clock.advanceMs(10);
    list.UpdateAnimation();
  }
  const int repaints = list.repaintCount() - before;
  EXPECT_GE(repaints, 15);  // about every 40 ms while a row is new
  EXPECT_LE(repaints, 20);
  // drawFlash clears the flag when more than 800 ms have passed, so at exactly 800 the row would
  // still count as new.
  clock.advanceMs(5);
  list.RedrawListbox(true);
  EXPECT_EQ(pixel(x, y), rgb(16, 20, 32));  // the background 800 ms later
  EXPECT_FALSE(list.row(1).isNew);
  // A row out of view is never drawn: only the animation clears its flag, after 1000 ms.
  EXPECT_TRUE(list.row(40).isNew);
  // Brings the rows' age from 805 to 1055 ms, past the limit for rows that are not drawn.
  for (int t = 0; t < 250; t += 10) {
    clock.advanceMs(10);
    list.UpdateAnimation();
  }
  EXPECT_FALSE(list.row(40).isNew);
  const int settled = list.repaintCount();
  clock.advanceMs(100);
  list.UpdateAnimation();
  EXPECT_EQ(list.repaintCount(), settled);  // nothing new: no more repaints
}

// Fixed single: a one-pixel black line around the control, the rows drawn and hit inside it;
// none again takes the border's pixels back.
TEST_F(ListDrawingTest, TheFixedSingleBorderIsDrawnAroundTheRows) {
  tracks(30);
  list.PrintString = "%[Artist]";
  list.RedrawListbox(true);
  // Reads the control's own surface, where the border is drawn; pixel() reads the back buffer,
  // which has none.
  const auto screen = [&](int x, int y) { return dc::visGetPixel(list.hdc(), x, y); };
  const int rowTop = list.row(3).top;
  EXPECT_EQ(screen(0, 0), rgb(16, 20, 32));
  list.setBorderStyle(1);
  // The buffer covers the inner area, so it loses one pixel on each side.
  EXPECT_EQ(list.backBuffer().right, list.width() - 2);
  EXPECT_EQ(list.backBuffer().bottom, list.height() - 2);
  for (const QPoint& edge : {QPoint(0, 0), QPoint(list.width() - 1, 0), QPoint(0, list.height() - 1),
                             QPoint(list.width() - 1, list.height() - 1), QPoint(list.width() / 2, 0),
                             QPoint(0, list.height() / 2)})
    EXPECT_EQ(screen(edge.x(), edge.y()), 0u) << edge.x() << "," << edge.y();
  // The rows are shown one pixel in: the back buffer's first pixel is the screen's (1, 1).
  EXPECT_EQ(screen(1, 1), pixel(0, 0));
  EXPECT_EQ(screen(list.width() - 9, 20), pixel(list.width() - 10, 19));
  // A press on the screen one pixel below a row's top picks that row.
  press(Qt::LeftButton, 20, rowTop + 1 + 1);
  press(Qt::LeftButton, 20, rowTop + 1 + 1, QEvent::MouseButtonRelease);
  EXPECT_EQ(list.currentItem(), 3);
  list.setBorderStyle(0);
  EXPECT_EQ(list.backBuffer().right, list.width());
  EXPECT_EQ(screen(0, 0), rgb(16, 20, 32));
}

TEST_F(ListDrawingTest, TimeCellsThatAreNotNumbersNeverEndTheRepaint) {
  list.ColumnMode = true;
  list.SetNumberOfColumns(1);
  list.SetColumnName(0, "Name");
  list.SetColumnName(1, "Length", 1);
  list.PrintString = "%[Name] %[Length]";
  list.RefreshColumnWidth();
  for (const char* length : {"", "abc", "12abc"}) list.AddItem({"n", length});
  // Only the leading digits count: "12abc" is 12 seconds, and text without any is zero.
  EXPECT_EQ(CustomListBox::displayValue("", 1), "00:00");
  EXPECT_EQ(CustomListBox::displayValue("abc", 1), "00:00");
  EXPECT_EQ(CustomListBox::displayValue("12abc", 1), "00:12");
  // The last log line outlives a single repaint, so it is emptied first; whatever it holds at the
  // end was written by the repaints below.
  lastLogLine.clear();
  const int before = list.repaintCount();
  for (int i = 0; i < 3; ++i) list.RedrawListbox(true);
  // The count goes up after the drawing and the copy, so a repaint ended by an exception would be
  // missing here as well as logged.
  EXPECT_EQ(list.repaintCount(), before + 3);
  EXPECT_EQ(lastLogLine, QString());
}

TEST_F(ListDrawingTest, RightButtonOnTheScrollBarHoldsTheAboutPanel) {
  tracks(5);
  list.RedrawListbox(true);
  // The point (39, 192) is inside the panel, past its two-pixel outline at x 36 and left of the
  // text that starts at 40.
  const int boxX = static_cast<int>(std::lround(0.1 * 360)) + 3, boxY = static_cast<int>(std::lround(0.8 * 240));
  press(Qt::RightButton, list.width() - 5, 100);
  EXPECT_EQ(pixel(boxX, boxY), rgb(0, 64, 98));
  // Three simulated seconds show that the panel depends on the button and does not time out as the
  // search bar does.
  clock.advanceMs(3000);
  list.RedrawListbox(true);
  EXPECT_EQ(pixel(boxX, boxY), rgb(0, 64, 98));  // still held
  press(Qt::RightButton, list.width() - 5, 100, QEvent::MouseButtonRelease);
  EXPECT_EQ(pixel(boxX, boxY), rgb(16, 20, 32));
}

}  // namespace
}  // namespace turnova
