// The list's keys and pointer on the simulated clock, through synthetic Qt events offscreen:
// cursor keys and their held repeats, pages, select-all, delete, type-ahead, range and toggle
// selection, scroll arrows and track, column borders, header sorting and file drops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include <cstdlib>
#include <vector>

#include "controls/custom_list_box.h"
#include "shell/exact_time.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

const bool kFontsPinned = setenv("FONTCONFIG_FILE", TNV_SOURCE_PATH("/tests/fixtures/fonts.conf"), 1) == 0;

class ListInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kFontsPinned);
    list.setFontByName("DejaVu Sans", 9);
    list.resizeTo(360, 240);
  }
  void rows(int n) {
    list.SetNumberOfColumns(2);
    list.SetColumnName(0, "Name");
    list.SetColumnName(1, "Artist");
    list.SetColumnName(2, "Length", 1);
    for (int i = 1; i <= n; ++i) list.AddItem({QString("r%1").arg(i), QString("a%1").arg(i), QString::number(i)});
    list.RedrawListbox(true);
  }
  void names(const QStringList& texts) {
    list.SetNumberOfColumns(1);
    list.SetColumnName(0, "Name");
    list.SetColumnName(1, "Artist");
    for (const QString& t : texts) list.AddItem({t, "x" + t});
    list.RedrawListbox(true);
  }
  void key(QEvent::Type type, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(type, k, mods);
    QApplication::sendEvent(&list, &e);
  }
  void tap(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    key(QEvent::KeyPress, k, mods);
    key(QEvent::KeyRelease, k, mods);
  }
  void mouse(QEvent::Type type, int x, int y, Qt::KeyboardModifiers mods = Qt::NoModifier,
             Qt::MouseButton button = Qt::LeftButton) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton
                                  : type == QEvent::MouseMove       ? Qt::MouseButtons(Qt::LeftButton)
                                                                    : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(x, y), QPointF(x, y), type == QEvent::MouseMove ? Qt::NoButton : button, held, mods);
    QApplication::sendEvent(&list, &e);
  }
  void click(int x, int y, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    mouse(QEvent::MouseButtonPress, x, y, mods);
    mouse(QEvent::MouseButtonRelease, x, y, mods);
  }
  // The vertical middle of a row on screen.
  int yOf(int item) const { return static_cast<int>((list.row(item).top + list.row(item).bottom) / 2 - list.TopY); }
  // Moves the clock a millisecond at a time, running the due steps, until the steps end.
  int run(int maxMs, const std::function<void()>& each = {}) {
    int ms = 0;
    for (; ms < maxMs && list.stepsRunning(); ++ms) {
      clock.advanceMs(1);
      list.advanceSteps();
      if (each) each();
    }
    return ms;
  }
  // Three shown columns under a header; their widths.
  std::vector<std::int32_t> columns() {
    list.ColumnMode = true;
    list.PrintString = "%[Name]%[Artist]%[Length]";
    list.RefreshColumnWidth();
    list.RedrawListbox(true);
    std::vector<std::int32_t> w;
    std::vector<bool> shown;
    list.getColumnWidth(w, shown);
    return w;
  }
  std::vector<int> selection() const {
    std::vector<int> s;
    for (int i = 1; i <= list.getNbSelectedItems(); ++i) s.push_back(list.getSelectedItem(i));
    return s;
  }

  SimulatedExactClock clock{10000.0};
  ScopedExactClock useClock{clock};
  CustomListBox list;
};

TEST_F(ListInputTest, SelectAllOnlyWithCtrlAloneAndShiftArrowsDoNothing) {
  rows(10);
  list.setSelectedItem(3);
  tap(Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier);
  tap(Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(selection(), std::vector<int>{3});
  EXPECT_FALSE(list.stepsRunning());
  tap(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(selection(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(list.currentItem(), 10);
}

TEST_F(ListInputTest, TypeAheadRepeatsAppendsStartsAnewAndFollowsTheSortColumn) {
  names({"Moby", "Abba", "Beck", "Air", "Abc", "Adele"});
  list.Column_Select = 0;
  tap(Qt::Key_A);
  EXPECT_EQ(list.currentItem(), 2);
  EXPECT_TRUE(list.SearchMode);
  clock.advanceMs(1500);
  tap(Qt::Key_A);  // the same letter again: the text stays "A", the next A row
  EXPECT_EQ(list.searchString, "A");
  EXPECT_EQ(list.currentItem(), 4);
  clock.advanceMs(1500);
  tap(Qt::Key_B);
  EXPECT_EQ(list.searchString, "AB");
  EXPECT_EQ(list.currentItem(), 2);  // "Air" does not match: the first AB row
  tap(Qt::Key_B);
  EXPECT_EQ(list.currentItem(), 5);  // "AB" again from the current match: "Abc"
  clock.advanceMs(2000);
  tap(Qt::Key_B);
  EXPECT_EQ(list.searchString, "B");
  EXPECT_EQ(list.currentItem(), 3);

  // Sorted on a text column, the search runs in that column.
  clock.advanceMs(2000);
  list.setItemByColumnNr(6, 1, "Zed");
  list.SortHeader = 1;
  tap(Qt::Key_Z);
  EXPECT_EQ(list.currentItem(), 6);
}

TEST_F(ListInputTest, TypeAheadMatchOnTheFirstRowsComesIntoViewAndTheBarCloses) {
  rows(200);
  list.setItemByColumnNr(2, 0, "Quiet");
  list.SetTopItem(120);
  list.RedrawListbox(true);
  ASSERT_GT(list.TopY, 0.0f);
  tap(Qt::Key_Q);
  EXPECT_EQ(list.currentItem(), 2);
  EXPECT_EQ(list.TopY, 0.0f);
  EXPECT_TRUE(list.isVisible(2));
  clock.advanceMs(1999);
  list.UpdateAnimation();
  EXPECT_TRUE(list.SearchMode);
  clock.advanceMs(2);
  list.UpdateAnimation();
  EXPECT_FALSE(list.SearchMode);
}

TEST_F(ListInputTest, DeleteAsksTheHostForEachRow) {
  rows(10);
  std::vector<int> asked;
  int cancelRow = -1;
  list.ItemDelete = [&](int item, bool& cancel) {
    asked.push_back(item);
    cancel = item == cancelRow;
  };
  list.setSelectedItem(2);
  list.setSelectedItem(4, true);
  tap(Qt::Key_Delete);
  EXPECT_EQ(asked, (std::vector<int>{2, 3}));  // the row that was 4 is 3 by then
  EXPECT_EQ(list.NumberOfItems, 8);
  EXPECT_EQ(list.GetItemByColumnNr(2, 0), "r3");
  EXPECT_EQ(list.GetItemByColumnNr(3, 0), "r5");

  asked.clear();
  cancelRow = 5;
  tap(Qt::Key_A, Qt::ControlModifier);
  tap(Qt::Key_Delete);
  EXPECT_EQ(asked.size(), 8u);
  EXPECT_EQ(list.NumberOfItems, 8);  // one refusal keeps every row
  cancelRow = -1;
  tap(Qt::Key_A, Qt::ControlModifier);
  tap(Qt::Key_Delete);
  EXPECT_EQ(list.NumberOfItems, 0);
}

TEST_F(ListInputTest, EnterRaisesDoubleClickWithTheCurrentRowEvenZero) {
  rows(5);
  std::vector<int> raised;
  list.DoubleClick = [&](int item) { raised.push_back(item); };
  tap(Qt::Key_Return);
  list.setSelectedItem(3);
  tap(Qt::Key_Enter);
  EXPECT_EQ(raised, (std::vector<int>{0, 3}));
}

// A key pressed in another window (the Return that confirmed a dialog, which closed on the
// press) lets go over the list: the release still reaches the host's KeyUp, for the keyboard
// bindings, but neither the list nor the host acts on it. The same after the list lost the
// keyboard between the press and the release.
TEST_F(ListInputTest, AReleaseWhosePressWentElsewhereDoesNothing) {
  struct Case {
    const char* name;
    int key;
    bool focusLostInBetween;
  };
  const Case cases[] = {{"Return", Qt::Key_Return, false}, {"Enter", Qt::Key_Enter, false}, {"Delete", Qt::Key_Delete, false},
                        {"Escape", Qt::Key_Escape, false}, {"Return held", Qt::Key_Return, true},
                        {"Delete held", Qt::Key_Delete, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list.ClearList();
    rows(5);
    list.setSelectedItem(3);
    int doubleClicks = 0, deletes = 0, presses = 0, ups = 0, upsWithPress = 0;
    list.DoubleClick = [&](int) { ++doubleClicks; };
    list.ItemDelete = [&](int, bool&) { ++deletes; };
    list.KeyPress = [&](short&) { ++presses; };
    list.KeyUp = [&](short&, short&) {
      ++ups;
      upsWithPress += list.releaseHadPress() ? 1 : 0;
    };
    if (c.focusLostInBetween) {
      key(QEvent::KeyPress, c.key);
      list.handleExitFocus();
    }
    key(QEvent::KeyRelease, c.key);
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(upsWithPress, 0);
    EXPECT_EQ(doubleClicks + deletes + presses, 0);
    EXPECT_EQ(list.NumberOfItems, 5);
    // The next press and release of the key are the list's own.
    tap(c.key);
    EXPECT_EQ(upsWithPress, 1);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(doubleClicks + deletes, c.key == Qt::Key_Escape ? 0 : 1);
    // A second release without a new press is again not the list's.
    key(QEvent::KeyRelease, c.key);
    EXPECT_EQ(presses, 1);
  }
}

TEST_F(ListInputTest, KeysOnAnEmptyListChangeNothing) {
  names({});
  int deletes = 0, events = 0;
  list.ItemDelete = [&](int, bool&) { ++deletes; };
  list.KeyDown = [&](short&, short&) { ++events; };
  for (int k : {Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Home, Qt::Key_End, Qt::Key_Delete,
                Qt::Key_A, Qt::Key_Backspace})
    tap(k);
  tap(Qt::Key_A, Qt::ControlModifier);
  run(1000);
  EXPECT_EQ(events, 10);  // the host still hears the keys
  EXPECT_EQ(deletes, 0);
  EXPECT_EQ(list.getNbSelectedItems(), 0);
  EXPECT_EQ(list.currentItem(), 0);
  EXPECT_FALSE(list.SearchMode);
  EXPECT_FALSE(list.stepsRunning());
}

TEST_F(ListInputTest, HeldDownStopsAtTheLastRowHeldUpRunsToTheTop) {
  rows(40);
  list.setSelectedItem(1);
  key(QEvent::KeyPress, Qt::Key_Down);
  const int ms = run(20000);
  EXPECT_LT(ms, 20000);  // it stopped with the key still held
  EXPECT_EQ(list.currentItem(), 40);
  EXPECT_TRUE(list.isVisible(40));
  key(QEvent::KeyRelease, Qt::Key_Down);

  // Held Up: row after row until the view reaches the top.
  list.SetTopItem(20);
  list.setSelectedItem(24);
  list.RedrawListbox(true);
  int events = 0;
  list.onDoEvents = [&] { ++events; };
  key(QEvent::KeyPress, Qt::Key_Up);
  key(QEvent::KeyPress, Qt::Key_Up);  // the platform's repeat while the steps run: dropped
  EXPECT_LT(run(20000), 20000);
  EXPECT_EQ(list.TopY, 0.0f);
  EXPECT_LE(list.currentItem(), 2);
  EXPECT_GT(events, 0);
}

TEST_F(ListInputTest, HeldDownRepeatsAfter160ThenEvery30Ms) {
  rows(40);
  list.setSelectedItem(1);
  key(QEvent::KeyPress, Qt::Key_Down);
  EXPECT_EQ(list.currentItem(), 2);
  for (int i = 0; i < 159; ++i) clock.advanceMs(1), list.advanceSteps();
  EXPECT_EQ(list.currentItem(), 2);
  for (int i = 0; i < 40; ++i) clock.advanceMs(1), list.advanceSteps();
  EXPECT_EQ(list.currentItem(), 3);  // at 191 ms: 160 + the 30 ms wait
  key(QEvent::KeyRelease, Qt::Key_Down);
  run(100);
  EXPECT_FALSE(list.stepsRunning());
  EXPECT_EQ(list.currentItem(), 3);
}

TEST_F(ListInputTest, HeldPageDownPagesEverFaster) {
  rows(5000);
  key(QEvent::KeyPress, Qt::Key_PageDown);
  std::vector<int> pages;
  double last = list.pageStepMs();
  int since = 0;
  for (int ms = 0; ms < 9000; ++ms) {
    clock.advanceMs(1);
    list.advanceSteps();
    ++since;
    if (list.pageStepMs() != last) {
      pages.push_back(since);
      since = 0;
      last = list.pageStepMs();
    }
  }
  std::vector<int> expected;
  for (int d = 350; d >= 70; d -= 20) expected.push_back(d);
  for (int d = 50; d >= 21; --d) expected.push_back(d);
  ASSERT_GE(pages.size(), expected.size());
  pages.resize(expected.size());
  EXPECT_EQ(pages, expected);
  EXPECT_EQ(list.pageStepMs(), 20.0);
  key(QEvent::KeyRelease, Qt::Key_PageDown);
  run(100);
  EXPECT_FALSE(list.stepsRunning());
  EXPECT_EQ(list.currentItem(), list.firstVisible() + 3);
}

TEST_F(ListInputTest, ShiftClickSelectsARangeCtrlClickTogglesAndAPressKeepsASelection) {
  rows(20);
  click(50, yOf(3));
  click(50, yOf(6), Qt::ShiftModifier);
  EXPECT_EQ(selection(), (std::vector<int>{3, 4, 5, 6}));
  EXPECT_EQ(list.currentItem(), 3);  // the anchor
  click(50, yOf(4), Qt::ControlModifier);
  EXPECT_EQ(selection(), (std::vector<int>{3, 6, 5}));
  click(50, yOf(9), Qt::ControlModifier);
  EXPECT_EQ(list.currentItem(), 9);

  int downs = 0;
  list.mouseDown = [&](int item, short& button) { downs += item == 5 && button == 1; };
  mouse(QEvent::MouseButtonPress, 50, yOf(5));
  EXPECT_EQ(selection(), (std::vector<int>{3, 6, 5, 9}));  // a drag can take all of it
  EXPECT_EQ(downs, 1);
  mouse(QEvent::MouseButtonRelease, 50, yOf(5));
  EXPECT_EQ(selection(), std::vector<int>{5});
}

// A host that drags rows out hears of it once the pointer has gone the platform's drag
// distance from a press on a row; the selection goes whole and the release is the drag's.
TEST_F(ListInputTest, RowsDragOutFromAPressOnARowOnly) {
  rows(8);  // the rows end well above the bottom
  click(50, yOf(3));
  click(50, yOf(5), Qt::ControlModifier);
  std::vector<int> started;
  bool draggingDuring = false;
  list.RowDragStart = [&](int item) {
    started.push_back(item);
    draggingDuring = list.Dragging;
  };
  const int far = QApplication::startDragDistance();
  mouse(QEvent::MouseButtonPress, 50, yOf(3));
  mouse(QEvent::MouseMove, 50 + far - 1, yOf(3));  // not yet
  EXPECT_TRUE(started.empty());
  mouse(QEvent::MouseMove, 50 + far, yOf(3));
  mouse(QEvent::MouseMove, 50 + far + 20, yOf(3));  // one drag only
  EXPECT_EQ(started, std::vector<int>{3});
  EXPECT_TRUE(draggingDuring);
  EXPECT_FALSE(list.Dragging);
  EXPECT_EQ(selection(), (std::vector<int>{3, 5}));
  mouse(QEvent::MouseButtonRelease, 50 + far + 20, yOf(3));
  EXPECT_EQ(selection(), (std::vector<int>{3, 5}));  // no click on row 3 after the drag

  // Presses that are not on a row start nothing (the scroll bar, below the last row), nor does
  // a move after the release.
  started.clear();
  for (const QPoint at : {QPoint(355, 120), QPoint(50, 235)}) {
    mouse(QEvent::MouseButtonPress, at.x(), at.y());
    mouse(QEvent::MouseMove, at.x() - 40, at.y() - 40);
    mouse(QEvent::MouseButtonRelease, at.x() - 40, at.y() - 40);
  }
  click(50, yOf(7));
  mouse(QEvent::MouseMove, 150, yOf(9));
  EXPECT_TRUE(started.empty());
}

TEST_F(ListInputTest, RowAtPositionOnEdgesBetweenRowsAndBelow) {
  rows(3);
  const ListRow& r1 = list.row(1);
  EXPECT_EQ(list.getItemNrAtPosition(10, r1.bottom), 1);  // the shared edge belongs to the first
  EXPECT_EQ(list.getItemNrAtPosition(10, r1.bottom + 1), 2);
  EXPECT_EQ(list.getItemNrAtPosition(10, list.row(3).bottom + 1), -1);
}

TEST_F(ListInputTest, ColumnBordersKeepBothColumnsWiderThan20) {
  rows(20);
  std::vector<bool> shown;
  const std::vector<std::int32_t> w = columns();
  const int border = w[0];
  mouse(QEvent::MouseButtonPress, border - 5, 4);
  mouse(QEvent::MouseMove, border - 400, 4);  // far left: would leave the column 20 px or less
  std::vector<std::int32_t> after;
  list.getColumnWidth(after, shown);
  EXPECT_EQ(after, w);
  mouse(QEvent::MouseMove, border - 400 + 30, 4);
  list.getColumnWidth(after, shown);
  EXPECT_EQ(after[0], w[0] + 30);
  EXPECT_EQ(after[1], w[1] - 30);
  mouse(QEvent::MouseMove, border - 400 + 30 + after[1] - 20, 4);  // the neighbour would be 20
  std::vector<std::int32_t> last;
  list.getColumnWidth(last, shown);
  EXPECT_EQ(last, after);
  mouse(QEvent::MouseButtonRelease, border, 4);
}

// Rows added unmade are made when the list first reads them: drawing makes the rows in view
// only; a read, a type-ahead search, a sort, a swap or a changed cell makes what it reads; a
// made row then acts as the same row added whole, through sorts, moves and removals.
TEST_F(ListInputTest, RowsMadeOnDemandActAsRowsAddedWhole) {
  constexpr int kRows = 500;
  // Row k's cells: a name from a shuffled order starting with a letter, an artist, a length.
  const auto cells = [](int k) {
    const int shuffled = k * 7919 % kRows;
    return QStringList{QChar(u'a' + shuffled % 26) + QString::number(shuffled), QStringLiteral("a%1").arg(k),
                       QString::number(k * 31 % 97)};
  };
  const auto columns = [](CustomListBox& l) {
    l.SetNumberOfColumns(2);
    l.SetColumnName(0, "Name");
    l.SetColumnName(1, "Artist");
    l.SetColumnName(2, "Length", 1);
  };
  std::vector<int> made;
  const auto addUnmade = [&](CustomListBox& l) {
    columns(l);
    l.AddItem(cells(-1));  // a row added whole before them
    l.AddUnmadeItems(kRows, [&](int k, int, ListRow& row) {
      made.push_back(k);
      const QStringList c = cells(k);
      for (int i = 0; i < c.size(); ++i) row.texts[static_cast<std::size_t>(i)] = c[i];
    });
  };
  const auto contents = [](CustomListBox& l) {
    QStringList out;
    for (int i = 1; i <= l.NumberOfItems; ++i) {
      QStringList it;
      l.GetItem(i, it);
      out << it.join(u'|');
    }
    return out;
  };

  addUnmade(list);
  EXPECT_EQ(list.NumberOfItems, kRows + 1);
  EXPECT_TRUE(made.empty());
  list.RedrawListbox(true);
  ASSERT_GT(list.lastVisible(), 1);
  EXPECT_EQ(static_cast<int>(made.size()), list.lastVisible() - 1);  // row 1 was added whole
  EXPECT_EQ(list.unmadeCount(), kRows - static_cast<int>(made.size()));
  made.clear();
  EXPECT_EQ(list.GetItemByColumnNr(301, 1), "a299");
  EXPECT_EQ(made, std::vector<int>{299});
  // Type-ahead reads the rows down to the first name starting with 'q'.
  list.Column_Select = 0;
  tap(Qt::Key_Q);
  ASSERT_GE(list.currentItem(), 2);
  EXPECT_TRUE(list.GetItemByColumnNr(list.currentItem(), 0).startsWith(u'q'));
  for (int r = 2; r < list.currentItem(); ++r) EXPECT_FALSE(list.GetItemByColumnNr(r, 0).startsWith(u'q')) << r;
  list.ClearList();
  EXPECT_EQ(list.unmadeCount(), 0);
  list.AddItem({"whole"});
  EXPECT_EQ(list.GetItemByColumnNr(1, 0), "whole");

  // Each change on a fresh list of unmade rows and on the same rows added whole.
  struct Change {
    const char* name;
    std::function<void(CustomListBox&)> apply;
  };
  const Change changes[] = {
      {"sorted by name", [](CustomListBox& l) { l.SortItems(0); }},
      {"sorted by length downwards, the current row followed",
       [](CustomListBox& l) {
         l.setSelectedItem(40);
         l.SortInverse = true;
         l.SortItems(2);
       }},
      {"a row removed and one moved",
       [](CustomListBox& l) {
         l.setSelectedItem(12);
         l.RemoveItem(3);
         l.MoveItem(200, 2);
       }},
      {"rows swapped and a cell changed",
       [](CustomListBox& l) {
         l.SwapItems(2, 450);
         l.setItemByColumnNr(250, 1, "changed");
       }},
      {"found by a cell", [](CustomListBox& l) { l.setSelectedItem(l.GetItemNr("Artist", "a321")); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    CustomListBox lazy, whole;
    lazy.resizeTo(360, 240);
    whole.resizeTo(360, 240);
    addUnmade(lazy);
    columns(whole);
    whole.AddItem(cells(-1));
    for (int k = 0; k < kRows; ++k) whole.AddItem(cells(k));
    change.apply(lazy);
    change.apply(whole);
    EXPECT_EQ(lazy.currentItem(), whole.currentItem());
    EXPECT_EQ(contents(lazy), contents(whole));
  }
}

TEST_F(ListInputTest, HeaderClicksSortReverseAndCanBeCancelled) {
  rows(5);
  std::vector<bool> shown;
  const std::vector<std::int32_t> w = columns();
  bool refuse = false;
  list.HeaderClick = [&](int, short&, bool& cancel) { cancel = refuse; };
  const int lengthX = w[0] + w[1] + w[2] / 2;
  click(lengthX, 4);
  EXPECT_EQ(list.SortHeader, 2);
  EXPECT_FALSE(list.SortInverse);
  EXPECT_EQ(list.GetItemByColumnNr(1, 2), "1");
  click(lengthX, 4);
  EXPECT_TRUE(list.SortInverse);
  EXPECT_EQ(list.GetItemByColumnNr(1, 2), "5");
  refuse = true;
  click(lengthX, 4);
  EXPECT_TRUE(list.SortInverse);
  EXPECT_EQ(list.GetItemByColumnNr(1, 2), "5");
}

TEST_F(ListInputTest, TrackClickCentresTheThumbAndHeldArrowsStepEvery20Ms) {
  rows(300);
  const int x = list.width() - 5, y = 180;
  click(x, y);
  const float lastBottom = static_cast<float>(list.row(300).bottom);
  const float H = static_cast<float>(list.height());
  const float thumbHeight = H / lastBottom * (H - 30);
  const float thumbCentre = list.TopY / lastBottom * (H - 30) + 15 + thumbHeight / 2;
  EXPECT_NEAR(thumbCentre, y, 1.0);

  list.TopY = 100.0f;
  list.RedrawListbox(true);
  mouse(QEvent::MouseButtonPress, x, list.height() - 5);  // the down arrow
  EXPECT_FLOAT_EQ(list.TopY, 104.5f);
  for (int i = 0; i < 100; ++i) clock.advanceMs(1), list.advanceSteps();
  EXPECT_FLOAT_EQ(list.TopY, 100.0f + 6 * 4.5f);
  mouse(QEvent::MouseButtonRelease, x, list.height() - 5);
  run(100);
  EXPECT_FALSE(list.stepsRunning());
  EXPECT_FLOAT_EQ(list.TopY, 127.0f);
}

TEST_F(ListInputTest, DoubleClicksOpenTheCurrentRowAndPressTheArrowsAgain) {
  rows(300);
  std::vector<int> opened;
  list.DoubleClick = [&](int item) { opened.push_back(item); };
  const auto doubleClick = [&](int x, int y) {
    mouse(QEvent::MouseButtonPress, x, y);
    mouse(QEvent::MouseButtonRelease, x, y);
    mouse(QEvent::MouseButtonDblClick, x, y);
    mouse(QEvent::MouseButtonRelease, x, y);
  };
  doubleClick(50, yOf(4));
  EXPECT_EQ(opened, std::vector<int>{4});
  const int x = list.width() - 5, y = list.height() - 5;  // the down arrow
  mouse(QEvent::MouseMove, x, y);
  doubleClick(x, y);
  EXPECT_FLOAT_EQ(list.TopY, 9.0f);  // two presses of 4.5 px
  EXPECT_EQ(opened.size(), 1u);
}

// Every drop reaches the host: the local files of a file list in order, and no files at all
// for data that is no file list (a text, a web link), which the host answers itself.
TEST_F(ListInputTest, EveryDropIsRaisedWithTheLocalFilesItCarries) {
  rows(3);
  std::vector<QStringList> got;
  QMimeData files, web, text;
  files.setUrls({QUrl::fromLocalFile("/music/a b.mp3"), QUrl::fromLocalFile("/music/c.flac")});
  web.setUrls({QUrl("http://example.org/x.mp3")});
  text.setText("just words");
  EXPECT_FALSE(list.handleDrop(text, 1, 0, 10, 10)) << "raised with no host listening";
  list.OLEDragDrop = [&](const QStringList& dropped, int&, short&, short&, float&, float&) { got.push_back(dropped); };
  for (const QMimeData* data : {&files, &web, &text}) {
    // The drag is taken in, whatever it carries.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&list, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&list, &drop);
  }
  EXPECT_EQ(got, (std::vector<QStringList>{{"/music/a b.mp3", "/music/c.flac"}, {}, {}}));
}

TEST_F(ListInputTest, ScrollUp2RepeatsAfter260ThenEvery70OverTheMultiplier) {
  rows(100);
  list.setSelectedItem(50);
  list.scrollUp2(false, 1.0f);
  EXPECT_EQ(list.currentItem(), 49);
  list.scrollUp2(false, 1.0f);  // repeated press: ignored
  EXPECT_EQ(list.currentItem(), 49);
  for (int i = 0; i < 259; ++i) clock.advanceMs(1), list.advanceSteps();
  EXPECT_EQ(list.currentItem(), 49);
  clock.advanceMs(1), list.advanceSteps();
  EXPECT_EQ(list.currentItem(), 48);
  for (int i = 0; i < 140; ++i) clock.advanceMs(1), list.advanceSteps();
  EXPECT_EQ(list.currentItem(), 46);
  list.scrollUp2(true, 1.0f);
  run(500);
  EXPECT_EQ(list.currentItem(), 46);
}

}  // namespace
}  // namespace turnova
