// The status client's input cut into elements: which elements, in what order, and what stays
// for the next bytes.
#include "console/status_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace turnova {
namespace {

// Elements written "a:text" (auth) or "c:text" (cmd); `rest` is what stays uncut.
struct CutCase {
  const char* input;
  std::vector<std::string> elements;
  const char* rest;
};

TEST(StatusInput, CutsCompleteElementsInOrderAndKeepsTheOneWaitingForItsEnd) {
  const CutCase cases[] = {
      {"", {}, ""},
      {"no elements here", {}, "no elements here"},
      {"<auth>tok</auth><cmd>send glimvo a</cmd>", {"a:tok", "c:send glimvo a"}, ""},
      {"<AUTH>tok</Auth><CmD>x</cMd>", {"a:tok", "c:x"}, ""},
      {"junk<cmd>x</cmd>more", {"c:x"}, "more"},
      {"<cmd></cmd><cmd>y</cmd>", {"c:", "c:y"}, ""},
      {"<cmd>x</cmd><cmd>send glimvo c</c", {"c:x"}, "<cmd>send glimvo c</c"},
      {"<cmd>x</cmd><cm", {"c:x"}, "<cm"},
      // The other kind's tags inside an element are its text.
      {"<cmd>a<auth>t</auth></cmd>", {"c:a<auth>t</auth>"}, ""},
      {"<auth>t<cmd>x</cmd></auth>", {"a:t<cmd>x</cmd>"}, ""},
      // An element waiting for its end holds back a complete one of the other kind after it.
      {"<auth>t<cmd>x</cmd>", {}, "<auth>t<cmd>x</cmd>"},
      {"<<<cmd>>x</cmd>", {"c:>x"}, ""},
      {"<cmd>a</cmd</cmd>", {"c:a</cmd"}, ""},
      {"</cmd><cmd>z</cmd>", {"c:z"}, ""},
  };
  for (const CutCase& c : cases) {
    const QByteArray input(c.input);
    const StatusInputCut cut = cutStatusInput(input);
    std::vector<std::string> got;
    for (const StatusElement& e : cut.elements) got.push_back((e.isAuth ? "a:" : "c:") + e.text.toStdString());
    EXPECT_EQ(got, c.elements) << c.input;
    EXPECT_EQ(input.mid(cut.consumed).toStdString(), c.rest) << c.input;
  }
}

// The server's way with pieces: cut, drop what was consumed, append the next piece. Any split
// finds what the whole finds.
TEST(StatusInput, PiecesCutAsTheWholeAtEverySplit) {
  const QByteArray whole = "x<AUTH>tok</auth>y<cmd>send glimvo a</CMD><cmd></cmd><cmd>b</cmd>tail<cmd>c";
  const StatusInputCut all = cutStatusInput(whole);
  ASSERT_EQ(all.elements.size(), 4u);
  for (qsizetype split = 0; split <= whole.size(); ++split) {
    QByteArray pending = whole.left(split);
    StatusInputCut first = cutStatusInput(pending);
    pending.remove(0, first.consumed);
    pending += whole.mid(split);
    const StatusInputCut second = cutStatusInput(pending);
    std::vector<StatusElement> got = std::move(first.elements);
    got.insert(got.end(), second.elements.begin(), second.elements.end());
    ASSERT_EQ(got.size(), all.elements.size()) << split;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].isAuth, all.elements[i].isAuth) << split;
      EXPECT_EQ(got[i].text, all.elements[i].text) << split;
    }
    EXPECT_EQ(pending.mid(second.consumed), QByteArray("tail<cmd>c")) << split;
  }
}

}  // namespace
}  // namespace turnova
