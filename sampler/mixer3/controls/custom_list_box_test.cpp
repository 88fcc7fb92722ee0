// The list's row, column, selection, icon and scrolling logic, as a table of cases on small
// lists.
#include "controls/custom_list_box.h"

#include <gtest/gtest.h>

#include <functional>

#include "controls/list_engine.h"

namespace turnova {
namespace {

// Rows "r1".."rN" in column 0, "a<i>" in column 1; columns Name, Artist, Icon, Length.
void fill(CustomListBox& l, int rows) {
  // The argument is the upper column number, not a count: 3 gives the four columns 0 to 3. Every
  // row then gets two texts only, so its Icon and Length cells start empty.
  l.SetNumberOfColumns(3);
  l.SetColumnName(0, "Name");
  l.SetColumnName(1, "Artist");
  l.SetColumnName(2, "Icon");
  l.SetColumnName(3, "Length", 1);
  for (int i = 1; i <= rows; ++i) l.AddItem({QString("r%1").arg(i), QString("a%1").arg(i)});
}

// Entries count from 1 and keep their own order, so comparing the returned vector checks the order
// of the selection as well as its rows.
std::vector<int> selection(const CustomListBox& l) {
  std::vector<int> s;
  for (int i = 1; i <= l.getNbSelectedItems(); ++i) s.push_back(l.getSelectedItem(i));
  return s;
}

struct RowCase {
  const char* name;
  std::function<void(CustomListBox&)> check;
};

TEST(CustomListBox, RowLogic) {
  const RowCase cases[] = {
      {"AddItem on an empty list makes row 1 and hovers it",
       [](CustomListBox& l) {
         l.AddItem({"x"});
         EXPECT_EQ(l.NumberOfItems, 1);
         EXPECT_EQ(l.MouseOverItem, 1);
         EXPECT_EQ(l.GetItemByColumnNr(1, 0), "x");
         EXPECT_TRUE(l.row(1).isNew);
       }},
      {"texts beyond the upper column are dropped, missing ones are empty",
       [](CustomListBox& l) {
         l.SetNumberOfColumns(1);
         l.AddItem({"a", "b", "c"});
         l.AddItem({"d"});
         // An upper column of 1 means columns 0 and 1, hence two texts although three were passed.
         EXPECT_EQ(l.row(1).texts.size(), 2u);
         EXPECT_EQ(l.GetItemByColumnNr(1, 1), "b");
         EXPECT_EQ(l.GetItemByColumnNr(1, 2), "");
         EXPECT_EQ(l.GetItemByColumnNr(2, 1), "");
       }},
      {"SetNumberOfColumns with the current value keeps widths and shown flags",
       [](CustomListBox& l) {
         fill(l, 2);
         std::vector<std::int32_t> w{10, 20, 30, 40};
         l.setColumnWidth(w, {true, false, true, false});
         l.SetNumberOfColumns(3);
         std::vector<std::int32_t> gotW;
         std::vector<bool> gotShown;
         l.getColumnWidth(gotW, gotShown);
         EXPECT_EQ(gotW, w);
         EXPECT_EQ(gotShown, (std::vector<bool>{true, false, true, false}));
         l.setColumnWidth({1, 2}, {});  // the wrong count: ignored
         l.getColumnWidth(gotW, gotShown);
         EXPECT_EQ(gotW, w);
       }},
      {"names match without case, except for GetItemNr, which falls back to column 0",
       [](CustomListBox& l) {
         fill(l, 3);
         l.setItemByColumnName(2, "icon", "7");
         EXPECT_EQ(l.GetItemByColumnName(2, "icon"), "7");
         EXPECT_EQ(l.GetItemByColumnName(2, "nope"), "");
         // GetItemNr compares column names with case, so "icon" matches no column and the search
         // runs in column 0, where no row holds "7"; 0 means not found.
         EXPECT_EQ(l.GetItemNr("icon", "7"), 0);     // searched in column 0
         EXPECT_EQ(l.GetItemNr("icon", "r3"), 3);
         EXPECT_EQ(l.GetItemNr("Icon", "7"), 2);
       }},
      {"selection: entry 1 by default; 0, -1 and N + 5",
       [](CustomListBox& l) {
         fill(l, 4);
         l.setSelectedItem(3);
         // With true the row is appended to the selection, so the entries read 3, 2 in the order
         // of selecting, not in row order.
         l.setSelectedItem(2, true);
         EXPECT_EQ(l.getSelectedItem(), 3);
         EXPECT_EQ(l.getSelectedItem(2), 2);
         EXPECT_EQ(l.getSelectedItem(3), 0);
         // A row below 1 other than -1 is no way to clear: 0 selects row 1 in place of the earlier
         // entries. Only -1 empties the selection, and it also becomes the current item.
         l.setSelectedItem(0);
         EXPECT_EQ(selection(l), std::vector<int>{1});
         l.setSelectedItem(-1);
         EXPECT_EQ(selection(l), std::vector<int>{});
         EXPECT_EQ(l.currentItem(), -1);
         l.setSelectedItem(4 + 5);
         EXPECT_EQ(selection(l), std::vector<int>{4});
         EXPECT_EQ(l.currentItem(), 4);
       }},
      {"removing the last row keeps the current row number",
       [](CustomListBox& l) {
         fill(l, 5);
         l.setSelectedItem(5);
         l.RemoveItem(5);
         EXPECT_EQ(l.NumberOfItems, 4);
         // The current item can thus lie past the last row, here 5 with four rows left, so compare
         // it with NumberOfItems before using it as a row number.
         EXPECT_EQ(l.currentItem(), 5);
       }},
      {"RemoveItem(3) with the selection 3, 5, 7 leaves 7, 4, 6",
       [](CustomListBox& l) {
         fill(l, 8);
         l.setSelectedItem(3);
         l.setSelectedItem(5, true);
         l.setSelectedItem(7, true);
         l.BoldItem = 6;
         l.RemoveItem(3);
         // The entries above the removed row follow their rows down by one, 5 to 4 and 7 to 6, as
         // does the bold row, 6 to 5. Entry 1, which held the removed row, now holds 7, the last
         // of the seven rows left.
         EXPECT_EQ(selection(l), (std::vector<int>{7, 4, 6}));
         EXPECT_EQ(l.BoldItem, 5);
         EXPECT_EQ(l.GetItemByColumnNr(3, 0), "r4");
       }},
      {"MoveItem(3, 7) with rows 3 and 9 selected leaves 7 and 9",
       [](CustomListBox& l) {
         fill(l, 10);
         l.setSelectedItem(3);
         l.setSelectedItem(9, true);
         // The second argument is the place where the row ends up, in both directions. Rows 4 to 7
         // close the gap by moving up one, row 9 lies outside the range and stays, and the
         // selection follows the moved row.
         l.MoveItem(3, 7);
         EXPECT_EQ(selection(l), (std::vector<int>{7, 9}));
         EXPECT_EQ(l.GetItemByColumnNr(7, 0), "r3");
         EXPECT_EQ(l.GetItemByColumnNr(3, 0), "r4");
         l.MoveItem(7, 3);
         EXPECT_EQ(l.GetItemByColumnNr(3, 0), "r3");
         EXPECT_EQ(selection(l), (std::vector<int>{3, 9}));
       }},
      {"LoadIcon makes the colour within the accuracy the back colour",
       [](CustomListBox& l) {
         // The back colour is set before loading because the matching pixels are replaced while
         // the icon is made.
         l.BackColor = 0x123456;
         CPicture src;
         src.createPicture(3, 1);
         auto* dcSrc = static_cast<tnv::gdi::HDC>(src.hdc);
         dc::vLineStraightSimple(dcSrc, 0, 0, 0, 0, 0xFF00FF);  // the key colour
         dc::vLineStraightSimple(dcSrc, 1, 0, 1, 0, 0xE619E6);  // 25 off in every channel
         // Red and blue are 26 off here and green only 24. A pixel must be within the accuracy in
         // all three channels, so this one keeps its colour.
         dc::vLineStraightSimple(dcSrc, 2, 0, 2, 0, 0xE518E5);  // 26 off
         l.LoadIcon(src.hdc, 0, 0, 3, 1, 1, 0xFF00FF, 25);
         l.LoadIcon(src.hdc, 0, 0, 3, 1, 2);  // no colour: a plain copy
         const auto pixel = [&](int icon, int x) {
           return dc::visGetPixel(static_cast<tnv::gdi::HDC>(l.icon(icon)->hdc), x, 0);
         };
         EXPECT_EQ(pixel(1, 0), 0x123456u);
         EXPECT_EQ(pixel(1, 1), 0x123456u);
         EXPECT_EQ(pixel(1, 2), 0xE518E5u);
         EXPECT_EQ(pixel(2, 0), 0xFF00FFu);
         CustomListBox other;
         l.copyPicIcon(2, 4, other);
         // A null icon would be dereferenced on the next line, so this check ends the case instead
         // of going on.
         ASSERT_NE(other.icon(4), nullptr);
         EXPECT_EQ(dc::visGetPixel(static_cast<tnv::gdi::HDC>(other.icon(4)->hdc), 1, 0), 0xE619E6u);
       }},
      {"TopY beyond the end is pulled back; SetTopItem of 0 or -1 shows row 1",
       [](CustomListBox& l) {
         fill(l, 100);
         l.RedrawListbox(true);
         const int th = l.textHeight();
         l.TopY = 1e6f;
         // TopY is a plain field; the redraw is what pulls it back, to the last row's bottom less
         // the control's height.
         l.RedrawListbox(true);
         EXPECT_EQ(static_cast<int>(l.TopY), l.row(100).bottom - l.height());
         EXPECT_EQ(l.lastVisible(), 100);
         l.SetTopItem(50);
         EXPECT_EQ(static_cast<int>(l.TopY), 49 * th);
         for (int top : {0, -1}) {
           // Scrolling away first makes the 0 below a result of the second call, not a leftover of
           // the previous pass.
           l.SetTopItem(50);
           l.SetTopItem(top);
           EXPECT_EQ(l.TopY, 0.0f) << top;
         }
       }},
      {"out-of-range rows and columns change nothing and read as empty",
       [](CustomListBox& l) {
         fill(l, 2);
         // With two rows these are below the range, just past its end and far beyond it. Row 0 is
         // left out because it is the header and can be read.
         for (int row : {-1, 3, 1000}) {
           l.setItemByColumnNr(row, 0, "x");
           l.setItemByColumnName(row, "Name", "x");
           l.setItemColor(row, 5);
           l.setItemPicture(row, std::make_shared<CPicture>());
           l.RemoveItem(row);
           l.MoveItem(row, 1);
           l.MoveItem(1, row);
           EXPECT_EQ(l.GetItemByColumnNr(row, 0), "");
           EXPECT_EQ(l.GetItemByColumnName(row, "Name"), "");
           // For a bad row GetItem leaves the caller's list untouched instead of emptying it, so
           // old contents remain.
           QStringList it{"kept"};
           l.GetItem(row, it);
           EXPECT_EQ(it, QStringList{"kept"});
         }
         for (int column : {-1, 4, 99}) {
           l.setItemByColumnNr(1, column, "x");
           EXPECT_EQ(l.GetItemByColumnNr(1, static_cast<short>(column)), "");
         }
         l.SetColumnName(9, "Nine");
         // These checks come after both loops to show that none of the rejected writes, moves or
         // removals reached the two real rows.
         EXPECT_EQ(l.NumberOfItems, 2);
         EXPECT_EQ(l.GetItemByColumnNr(1, 0), "r1");
         EXPECT_EQ(l.GetItemByColumnNr(2, 1), "a2");
         EXPECT_EQ(l.GetItemByColumnNr(0, 0), "Name");  // the header row
       }},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    CustomListBox list;
    // A fresh list per case keeps state from leaking between cases. The size is set by hand as no
    // window is shown, and the scrolling case depends on the height.
    list.resizeTo(300, 200);
    c.check(list);
  }
}

}  // namespace
}  // namespace turnova
