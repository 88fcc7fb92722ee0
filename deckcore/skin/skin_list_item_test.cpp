// List rows: column texts, the display texts built from the box's formats in one pass, exact
// column names, and the picture asked for once.
#include <gtest/gtest.h>

#include "skin/skin_list_box.h"
#include "skin/skin_test_support.h"
#include "utils/imaging/picture.h"

namespace deckcore {
namespace {

TEST(SkinListItems, ColumnTextsAndTheirNames) {
  SkinRect r;
  r.set(0, 0, 200, 100);
  SkinListBox list(nullptr, nullptr, r);
  list.setColumns({"Title", "Artist"});
  SkinListItem fresh(&list);
  EXPECT_EQ(fresh.getNbColumns(), 0);
  EXPECT_EQ(fresh.getPicture(56), nullptr);
  EXPECT_EQ(fresh.measuredWidth, -1);
  EXPECT_EQ(fresh.measuredHeight, -1);

  SkinListItem* row = list.addItem({"a"});
  row->mainText = "cached";
  row->setText(3, "x");
  EXPECT_EQ(row->texts, (std::vector<std::string>{"a", "", "", "x"}));
  EXPECT_EQ(row->mainText, "");  // built again
  EXPECT_EQ(row->getText(7), "");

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
    SkinListItem* row = list.addItem(c.texts);
    EXPECT_EQ(row->getMainText(), c.shown) << c.format;
    EXPECT_EQ(row->getRightText(), "");  // no right format: no right text
  }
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
  list.onGetPicture = [](SkinListItem*, int size, void* context) {
    auto* a = static_cast<Asked*>(context);
    ++a->calls;
    EXPECT_EQ(size, 56);
    return a->answer;
  };
  SkinListItem* none = list.addItem({"a"});
  EXPECT_EQ(none->getPicture(56), nullptr);
  EXPECT_EQ(none->getPicture(56), nullptr);
  EXPECT_EQ(asked.calls, 1);
  Picture cover;
  asked.answer = &cover;
  SkinListItem* row = list.addItem({"b"});
  EXPECT_EQ(row->getPicture(56), &cover);
  EXPECT_EQ(row->getPicture(56), &cover);
  EXPECT_EQ(asked.calls, 2);
}

}  // namespace
}  // namespace deckcore
