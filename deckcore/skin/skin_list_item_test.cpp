// List rows and columns: column texts, the display texts built from the box's formats in one pass, exact
// column names, and the picture asked for once.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "skin/skin_list_box.h"
#include "skin/skin_test_support.h"
#include "utils/imaging/picture.h"

namespace deckcore {
namespace {

TEST(SkinListItems, ColumnTextsAndTheirNames) {
  SkinRect r;
  r.set(0, 0, 200, 100);
  // No surface and no parent: rows, columns and texts work without a window.
  SkinListBox list(nullptr, nullptr, r);
  list.setColumns({"Title", "Artist"});
  // Built for the list but not added to it. It has no texts, so it counts 0 columns although the
  // list has two; without a callback its picture is null, and -1 stands for sizes not measured
  // yet.
  SkinListItem fresh(&list);
  EXPECT_EQ(fresh.getNbColumns(), 0);
  EXPECT_EQ(fresh.getPicture(56), nullptr);
  EXPECT_EQ(fresh.measuredWidth, -1);
  EXPECT_EQ(fresh.measuredHeight, -1);

  SkinListItem* row = list.addItem({"a"});
  row->mainText = "cached";
  // Writing past the end fills the gap with empty texts. It also drops the stored main text,
  // planted on the line above to show that.
  row->setText(3, "x");
  EXPECT_EQ(row->texts, (std::vector<std::string>{"a", "", "", "x"}));
  EXPECT_EQ(row->mainText, "");  // built again
  EXPECT_EQ(row->getText(7), "");

  // An unknown name is refused with false and changes nothing; reading by such a name gives an
  // empty text.
  EXPECT_FALSE(row->setColumnText("title", "no"));  // names match exactly
  EXPECT_EQ(row->findColumnText("title"), "");
  EXPECT_TRUE(row->setColumnText("Title", "yes"));
  EXPECT_EQ(row->findColumnText("Title"), "yes");
}

TEST(SkinListItems, DisplayTextsExpandInOnePass) {
  SkinRect r;
  r.set(0, 0, 200, 100);
  SkinListBox list(nullptr, nullptr, r);
  list.setColumns({"Title", "Artist", "Album"});
  struct Case {
    // Column numbers in a format start at 1, so %[2] is the second text. A number such as 9 with
    // no text behind it gives nothing, while one too large for an int is left as written.
    std::string format;
    std::vector<std::string> texts;
    std::string shown;
  } cases[] = {
      {"%[2]-%[1]", {"a", "b"}, "b-a"},
      {"%[Title] by %[Artist]", {"Song", "Band"}, "Song by Band"},
      {"%[1]|%[3]|%[9]", {"only"}, "only||"},            // columns the row lacks are empty
      {"%[1]", {"%[2]", "hidden"}, "%[2]"},              // an inserted text is not expanded again
      {"%[Genre] %[title] %[1", {"t"}, "%[Genre] %[title] %[1"},  // not placeholders: as they are
      {"%[99999999999]", {"t"}, "%[99999999999]"},
  };
  for (const Case& c : cases) {
    list.mainFormat = c.format;
    // A new row for each format, since a row keeps its built text and would go on showing the
    // earlier one.
    SkinListItem* row = list.addItem(c.texts);
    EXPECT_EQ(row->getMainText(), c.shown) << c.format;
    EXPECT_EQ(row->getRightText(), "");  // no right format: no right text
  }
  // A name resolves to its column's place: Album is the third, so the third text is shown.
  list.rightFormat = "%[Album]";
  EXPECT_EQ(list.addItem({"t", "a", "al"})->getRightText(), "al");
}

TEST(SkinListItems, PictureAskedOnce) {
  SkinRect r;
  r.set(0, 0, 200, 100);
  SkinListBox list(nullptr, nullptr, r);
  struct Asked {
    int calls = 0;
    Picture* answer = nullptr;
  } asked;
  list.pictureContext = &asked;
  // A lambda without captures can serve as a plain function pointer, so the counter travels
  // through the context pointer.
  list.onGetPicture = [](SkinListItem*, int size, void* context) {
    auto* a = static_cast<Asked*>(context);
    ++a->calls;
    EXPECT_EQ(size, 56);
    return a->answer;
  };
  SkinListItem* none = list.addItem({"a"});
  EXPECT_EQ(none->getPicture(56), nullptr);
  // A null answer is remembered too; otherwise a row without a picture would ask at each draw.
  EXPECT_EQ(none->getPicture(56), nullptr);
  EXPECT_EQ(asked.calls, 1);
  Picture cover;
  asked.answer = &cover;
  SkinListItem* row = list.addItem({"b"});
  // The row hands back the callback's own pointer, not a copy.
  EXPECT_EQ(row->getPicture(56), &cover);
  EXPECT_EQ(row->getPicture(56), &cover);
  EXPECT_EQ(asked.calls, 2);
}

}  // namespace
}  // namespace deckcore

namespace deckcore {
namespace {

// Runs the steps on a new list and returns a copy of its widths, as the list is gone when this
// returns.
std::vector<float> widthsAfter(const std::function<void(SkinListBox&)>& steps) {
  SkinRect r;
  r.set(0, 0, 200, 100);
  SkinListBox list(nullptr, nullptr, r);
  steps(list);
  return list.columnWidths;
}

TEST(SkinListColumns, WidthsAndTheirText) {
  struct Case {
    const char* what;
    std::function<void(SkinListBox&)> steps;
    // Shown widths are scaled to a sum of 1. A fourth column joins three of 1/3 with 1/4, making
    // 1.25, so they become 0.26667 and 0.2.
    std::vector<float> widths;
  } cases[] = {
      {"three names", [](SkinListBox& l) { l.setColumns({"a", "b", "c"}); }, {1 / 3.f, 1 / 3.f, 1 / 3.f}},
      {"then four", [](SkinListBox& l) { l.setColumns({"a", "b", "c"}); l.setColumns({"a", "b", "c", "d"}); },
       {0.26667f, 0.26667f, 0.26667f, 0.2f}},
      {"lower-case nb 3 into two shown",
       [](SkinListBox& l) {
         l.setColumns({"a", "b"});
         // Number 3 is beyond the two columns, so the widths grow to four: the skipped one gets 0,
         // and the loaded 0.5 belongs to a column not shown, so it leaves the first two alone.
         l.loadColumnWidths("<columnwidths><col><nb>3</nb><width>0.5</width></col></columnwidths>");
       },
       {0.5f, 0.5f, 0, 0.5f}},
      {"tiny widths raised", [](SkinListBox& l) {
         l.setColumns({"a", "b"});
         // Scaling alone would turn 0.01 and 0.02 into 1/3 and 2/3. Both are first raised to the
         // same minimum, so they come out equal.
         l.loadColumnWidths("<COLUMNWIDTHS><COL><NB>0</NB><WIDTH>0.01</WIDTH></COL><COL><NB>1</NB><WIDTH>0.02</WIDTH></COL></COLUMNWIDTHS>");
       }, {0.5f, 0.5f}},
      {"NB out of range ignored", [](SkinListBox& l) {
         l.setColumns({"a", "b"});
         l.loadColumnWidths("<COLUMNWIDTHS><COL><NB>-1</NB><WIDTH>0.3</WIDTH></COL><COL><NB>2000000000</NB><WIDTH>0.3</WIDTH></COL></COLUMNWIDTHS>");
       }, {0.5f, 0.5f}},
      {"last shown column hidden", [](SkinListBox& l) {
         l.setColumns({"a"});
         // The only shown column cannot be hidden; it keeps the full width.
         l.setColumnVisible(0, false);
       }, {1}},
      {"hidden column shown again", [](SkinListBox& l) {
         l.setColumns({"a", "b"});
         l.setColumnVisible(1, false);
         l.setColumnVisible(1, true);  // a 1 after the hiding, b 1/2 of two shown: a 2/3, b 1/3
       }, {2 / 3.f, 1 / 3.f}},
  };
  for (const Case& c : cases) {
    const std::vector<float> got = widthsAfter(c.steps);
    // Stops here on a size mismatch, because the loop below indexes both vectors by the same i.
    ASSERT_EQ(got.size(), c.widths.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_FALSE(std::isnan(got[i])) << c.what;
      EXPECT_NEAR(got[i], c.widths[i], 1e-4) << c.what << " column " << i;
    }
  }

  SkinRect r;
  r.set(0, 0, 200, 100);
  SkinListBox list(nullptr, nullptr, r);
  EXPECT_EQ(list.saveColumnWidths(), "<COLUMNWIDTHS></COLUMNWIDTHS>");
  list.setColumns({"Title", "Artist", "Album"});
  list.setColumns({"T"});  // fewer names keep the further columns and their names
  EXPECT_EQ(list.columns, (std::vector<std::string>{"T", "Artist", "Album"}));
  EXPECT_EQ(list.getColumnName(2), "Album");
  EXPECT_EQ(list.getColumnName(3), "");
  SkinListBox two(nullptr, nullptr, r);
  two.setColumns({"a", "b"});
  two.setColumnWidth(0, 0.25f);
  two.setColumnWidth(1, 0.75f);
  // Widths are written with five decimals and numbered from 0, in the same form loadColumnWidths
  // reads above.
  EXPECT_EQ(two.saveColumnWidths(),
            "<COLUMNWIDTHS><COL><NB>0</NB><WIDTH>0.25000</WIDTH></COL><COL><NB>1</NB><WIDTH>0.75000</WIDTH></COL>"
            "</COLUMNWIDTHS>");
}

}  // namespace
}  // namespace deckcore
