// Sorting on a column: order by the column's type, stability, the progress shown between
// passes, the guard against a second sort and the view afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "controls/custom_list_box.h"
#include "controls/list_engine.h"
#include "shell/exact_time.h"

namespace turnova {
namespace {

// Packs red into the lowest byte, the layout in which pixels read from the device context are
// compared: rgb(87, 142, 225) is 0xE18E57.
constexpr std::uint32_t rgb(int r, int g, int b) { return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16; }

class ListSortingTest : public ::testing::Test {
 protected:
  // Columns run from 0 to 4. The tests sort column 2 as numbers and columns 1 and 4, named without
  // a third argument, as text. The counter in SortCompleted lets a test tell a finished sort from
  // one that returned early.
  void SetUp() override {
    list.resizeTo(300, 200);
    list.SetNumberOfColumns(4);
    list.SetColumnName(0, "Id");
    list.SetColumnName(1, "Title");
    list.SetColumnName(2, "Bpm", 3);
    list.SetColumnName(3, "Length", 1);
    list.SetColumnName(4, "Album");
    list.SortCompleted = [this](int) { ++completed; };
  }
  // Rows count from 1. Column 0 carries a number given on insertion, so a row can be recognised
  // after it has moved.
  int id(int row) const { return list.GetItemByColumnNr(row, 0).toInt(); }

  CustomListBox list;
  int completed = 0;
};

TEST_F(ListSortingTest, NumbersWithCommasStayStableWhileTheProgramKeepsRunning) {
  // Time moves on with every reading, so the sort shows its progress between passes.
  SimulatedExactClock clock(0.0, 60.0);
  ScopedExactClock useClock(clock);
  std::mt19937 random(5);
  const int n = 10000;
  std::vector<double> values;
  // 10,000 rows share at most 100 values, 0 to 49.5, so ties are plentiful and stability is put to
  // the test. A half is written with a comma: 12.5 goes in as "12,5" and must sort between 12 and
  // 13.
  for (int i = 1; i <= n; ++i) {
    const int whole = static_cast<int>(random() % 50), half = static_cast<int>(random() % 2);
    values.push_back(whole + half * 0.5);
    list.AddItem({QString::number(i), "t", half ? QString("%1,5").arg(whole) : QString::number(whole)});
  }
  list.setSelectedItem(3);
  list.setSelectedItem(9, true);
  int pumps = 0;
  bool sawProgress = false;
  list.onDoEvents = [&] {
    ++pumps;
    list.SortItems(2);  // a second sort from inside returns at once
    const auto hdcOf = static_cast<tnv::gdi::HDC>(list.backBuffer().hdc);
    // For the 300 by 200 list these come to 102 + 2 = 104 and 95 + 5 = 100, so the pixel read
    // below is (105, 100).
    const int barLeft = static_cast<int>(std::lround(0.34 * 300)) + 2;
    const int barY = static_cast<int>(std::lround(0.5 * 200 - 5)) + 5;
    // One pump that shows text and bar together is enough; later pumps cannot reset the flag.
    sawProgress = sawProgress || (list.Working && list.Working_Txt.startsWith("Sorting... ") &&
                                  list.Working_Txt.endsWith(" Seconds left") &&
                                  dc::visGetPixel(hdcOf, barLeft + 1, barY) == rgb(87, 142, 225));
  };
  list.SortItems(2);
  EXPECT_GT(pumps, 0);
  EXPECT_TRUE(sawProgress);
  // A nested sort that ran to its end would have raised this above 1.
  EXPECT_EQ(completed, 1);
  EXPECT_FALSE(list.Working);
  for (int row = 2; row <= n; ++row) {
    // Ids start at 1 and values at index 0, hence the - 1.
    const double a = values[static_cast<std::size_t>(id(row - 1) - 1)], b = values[static_cast<std::size_t>(id(row) - 1)];
    ASSERT_LE(a, b) << row;
    if (a == b) {
      ASSERT_LT(id(row - 1), id(row)) << row;  // equal rows keep their order
    }
  }
  // The current row moved: the selection collapsed to it.
  EXPECT_EQ(list.getNbSelectedItems(), 1);
  EXPECT_EQ(id(list.currentItem()), 9);
}

TEST_F(ListSortingTest, TextTiesOnColumnFourFallBackToColumnOneAndInverseSortsDown) {
  const char* rows[][3] = {{"1", "b", "X"}, {"2", "a", "x"}, {"3", "c", "W"}, {"4", "a", "w"}};
  for (const auto& r : rows) list.AddItem({r[0], r[1], "", "", r[2]});
  list.SortItems(4);
  // Ignoring case, w comes before x. Within w, title a (id 4) precedes c (id 3); within x, a (id
  // 2) precedes b (id 1).
  EXPECT_EQ((std::vector<int>{id(1), id(2), id(3), id(4)}), (std::vector<int>{4, 3, 2, 1}));
  list.SortInverse = true;
  list.SortItems(4);
  // The tie-break turns round too: with only column 4 reversed the result would be 2, 1, 4, 3.
  EXPECT_EQ((std::vector<int>{id(1), id(2), id(3), id(4)}), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(completed, 2);
}

TEST_F(ListSortingTest, TheViewStartsThreeRowsAboveTheCurrentRow) {
  for (int i = 1; i <= 100; ++i) list.AddItem({QString::number(i), "", QString::number(101 - i)});
  list.setSelectedItem(100);  // comes to row 1
  list.SortItems(2);
  EXPECT_EQ(list.currentItem(), 1);
  // There are no three rows above row 1, so the view stops at 0.
  EXPECT_EQ(list.TopY, 0.0f);
  // After the first sort row r holds Bpm r, so sorting downwards takes row 40 to 101 - 40 = 61,
  // and the view has to start at row 58.
  list.setSelectedItem(40);
  list.TopY = 0;
  list.SortInverse = true;  // row 40 goes to 61
  list.SortItems(2);
  EXPECT_EQ(list.currentItem(), 61);
  EXPECT_EQ(static_cast<int>(list.TopY), list.row(58).top);
}

TEST_F(ListSortingTest, NothingToSortOn) {
  for (int i = 1; i <= 3; ++i) list.AddItem({QString::number(4 - i)});
  list.SortItems(-1);  // no sort column yet
  EXPECT_EQ(id(1), 3);
  EXPECT_EQ(completed, 0);
  list.ClearList();
  list.AddItem({"1"});
  // Set by hand to show that a sort of a single row still clears the flag and repaints once, yet
  // reports no completion.
  list.Working = true;
  const int before = list.repaintCount();
  list.SortItems(0);
  EXPECT_EQ(completed, 0);
  EXPECT_FALSE(list.Working);
  EXPECT_EQ(list.repaintCount(), before + 1);
}

// Text sorts fold each text once; the order must stay the engine comparison's, accents,
// sharp s, other scripts and lone surrogates included.
TEST_F(ListSortingTest, TextOrderIsTheEngineComparisons) {
  const QStringList titles = {"b", "\u00C4rger", "B", "a", "\u00E4rger", "Stra\u00DFe", "STRASSE", "",
                              "\u0410\u0411", "\u0430\u0431", QString(QChar(0xD83D)) + QChar(0xDE00), "ab", "Ab",
                              QString(QChar(0xDC00)), "\u03A3", "\u03C3", "\u03C2", "zz", "ZZ", "a b"};
  for (int i = 0; i < titles.size(); ++i) list.AddItem({QString::number(i + 1), titles[i]});
  std::vector<int> expected(static_cast<std::size_t>(titles.size()));
  std::iota(expected.begin(), expected.end(), 1);
  // A stable sort with a strict comparison leaves titles that compare equal, such as "b" and "B",
  // in insertion order, which the list must do as well.
  std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
    const QString &x = titles[a - 1], &y = titles[b - 1];
    return dc::vbStrCmp_CI(reinterpret_cast<const char16_t*>(x.utf16()), static_cast<int>(x.size()),
                           reinterpret_cast<const char16_t*>(y.utf16()), static_cast<int>(y.size())) < 0;
  });
  list.SortItems(1);
  std::vector<int> got;
  for (int r = 1; r <= list.NumberOfItems; ++r) got.push_back(id(r));
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace turnova
