// The tag-text readers every skin text goes through.
#include <gtest/gtest.h>

#include <QStringList>

#include "skin/tag_text.h"

namespace turnova {
namespace {

TEST(TagText, GetXMLTagCases) {
  struct Case {
    QString text, name;
    bool cut;
    QString value, textAfter;
  } cases[] = {
      // tag names in any case, the value as written
      {"<Folder>My Skin</FOLDER>", "folder", false, "My Skin", "<Folder>My Skin</FOLDER>"},
      {"a<x>1</x>b", "X", true, "1", "ab"},
      // attributes and self-closing tags are not elements
      {"<x a=\"1\">v</x>", "x", false, "def", "<x a=\"1\">v</x>"},
      {"<x/>", "x", true, "def", "<x/>"},
      // nesting: the outer value runs to the first closing tag
      {"<g><g>in</g>rest</g>", "g", true, "<g>in", "rest</g>"},
      // no closing tag: the default, nothing cut
      {"<x>open", "x", true, "def", "<x>open"},
      {"no element here", "x", true, "def", "no element here"},
      // an empty element gives the default but is still cut
      {"[<x></x>]", "x", true, "def", "[]"},
  };
  for (Case& c : cases) {
    QString text = c.text;
    EXPECT_EQ(getXMLTag(text, c.name, c.cut, "def"), c.value) << c.text.toStdString();
    EXPECT_EQ(text, c.textAfter) << c.text.toStdString();
  }
}

TEST(TagText, GetNextXMLTagWalksAListAndCutsInStep) {
  QString text = "<list><i>One</i><i>Two</i><i></i><i>after</i></list>";
  QString lower;
  QStringList found;
  int next = 1;
  for (QString v; !(v = getNextXMLTag(text, "i", false, next, next, lower)).isEmpty();) found << v;
  EXPECT_EQ(found, QStringList({"One", "Two"}));  // an empty element ends the walk
  EXPECT_EQ(lower, lowerCaseCopy(text));

  // Cutting keeps the caller's copy aligned; next still names the old end.
  QString t2 = "x<a>1</a>y<a>2</a>z";
  QString l2 = lowerCaseCopy(t2);
  int n2 = 0;
  EXPECT_EQ(getNextXMLTag(t2, "a", true, 1, n2, l2), "1");
  EXPECT_EQ(n2, 10);
  EXPECT_EQ(t2, "xy<a>2</a>z");
  EXPECT_EQ(l2, t2);
  EXPECT_EQ(getNextXMLTag(t2, "a", false, 2, n2, l2), "2");
  EXPECT_EQ(n2, 11);

  // The name is not lower-cased; a start beyond the end finds nothing and leaves next alone.
  int n3 = 77;
  QString t3 = "<a>1</a>", l3;
  EXPECT_EQ(getNextXMLTag(t3, "A", false, 1, n3, l3), "");
  EXPECT_EQ(getNextXMLTag(t3, "a", false, 50, n3, l3), "");
  EXPECT_EQ(getNextXMLTag(t3, "a", false, 2, n3, l3), "");
  EXPECT_EQ(n3, 77);
  EXPECT_EQ(getNextXMLTag(t3, "a", false, -5, n3, l3), "1");
  EXPECT_EQ(n3, 9);
}

TEST(TagText, PositionsDoNotDriftPastCharactersWithLongCaseForms) {
  // "ß" upper-cases and "İ" lower-cases to two characters under full case mapping.
  QString text = QString::fromUtf8("<N>Straße İstanbul</N><b>İ</b><c>ẞ</c>");
  QString lower;
  ASSERT_EQ(lowerCaseCopy(text).size(), text.size());
  int next = 0;
  EXPECT_EQ(getNextXMLTag(text, "b", false, 1, next, lower), QString::fromUtf8("İ"));
  EXPECT_EQ(getNextXMLTag(text, "c", true, next, next, lower), QString::fromUtf8("ẞ"));
  EXPECT_EQ(text, QString::fromUtf8("<N>Straße İstanbul</N><b>İ</b>"));
  EXPECT_EQ(getXMLTag(text, "n"), QString::fromUtf8("Straße İstanbul"));
}

TEST(TagText, ParseYesNoWords) {
  struct Case {
    const char* text;
    bool def, result;
  } cases[] = {{" YES ", false, true}, {"Ja", false, true},   {"1", false, true},  {"True", false, true},
               {"NEE", true, false},   {"0", true, false},    {"no", true, false}, {"false", true, false},
               {"y", false, false},    {"", true, true},      {"2", true, true}};
  for (const Case& c : cases) EXPECT_EQ(parseYesNo(c.text, c.def), c.result) << c.text;
}

}  // namespace
}  // namespace turnova
