// The SQL text functions through real statements on an in-memory connection.
#include "library/cache/unicode_extension.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "library/cache/sql_database.h"
#include "utils/test_support.h"
#include "tests/support/build_paths.h"

namespace deckcore {
namespace {

// `ok` means a row arrived. `error` is filled only when it is false, and `isNull` separates a NULL
// from an empty text.
struct Outcome {
  bool ok;
  bool isNull;
  std::string text;
  std::string error;
};

// Runs one single-value query, telling NULL and errors apart from texts.
Outcome evaluate(SQLDatabase& db, const std::string& sql, const SqlArgs& args = {}) {
  sqlite3_stmt* st = db.prepare(sql, args);
  // A statement that does not compile ends here, with the message taken from the connection before
  // anything else runs on it.
  if (st == nullptr) return {false, false, {}, sqlite3_errmsg(db.connection())};
  const int rc = sqlite3_step(st);
  Outcome out{rc == SQLITE_ROW, false, {}, {}};
  if (rc == SQLITE_ROW) {
    // The type is asked before the text, because SQLite leaves it undefined once a column has been
    // converted.
    out.isNull = sqlite3_column_type(st, 0) == SQLITE_NULL;
    const auto* t = sqlite3_column_text(st, 0);
    if (t) out.text = reinterpret_cast<const char*>(t);
  } else {
    // Copied before the statement is finalized, since later calls on the connection may replace
    // the message.
    out.error = sqlite3_errmsg(db.connection());
  }
  db.finalize(st);
  return out;
}

// Each row is a whole statement. In the escape pair, 'a*%' asks for a literal '%' and then the
// end, so the 'b' of "a%b" is left over; in 'a*%%' the second '%' takes it. 'x%__' fails on "xa"
// because the first '_' uses up the 'a'. The case functions map one unit to one unit, which is why
// 'ß' survives upper().
TEST(UnicodeFunctions, TellingRowsGiveTheirResults) {
  SQLDatabase db(":memory:");
  ASSERT_TRUE(db.isOpen());
  struct Case {
    const char* sql;
    // Numbers are compared as text as well, because evaluate reads every result through
    // sqlite3_column_text.
    const char* expected;
  } cases[] = {
      {"SELECT like('%creme%', 'Crème Brûlée')", "1"},
      {"SELECT like('e', 'É')", "1"},
      {"SELECT like('ae', 'Æ')", "0"},
      {"SELECT like('a*%', 'a%b', '*')", "0"},
      {"SELECT like('a*%%', 'a%b', '*')", "1"},
      {"SELECT like('_', '')", "0"},
      {"SELECT like('%', '')", "1"},
      {"SELECT like('abc', 'abcd')", "0"},
      {"SELECT 'Crème Brûlée' LIKE '%CREME%'", "1"},
      {"SELECT 'a_b.mp3' LIKE 'a*_b.mp3' ESCAPE '*'", "1"},
      {"SELECT 'axb.mp3' LIKE 'a*_b.mp3' ESCAPE '*'", "0"},
      {"SELECT like('%a%a%a%a%a%b', 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab')", "1"},
      {"SELECT like('x%_%_', 'xab')", "1"},
      {"SELECT like('x%__', 'xa')", "0"},
      {"SELECT upper('straße')", "STRAßE"},
      {"SELECT lower('İ')", "i"},
      {"SELECT title('ǆemal')", "ǅEMAL"},
      {"SELECT fold('ΣΑΣ')", "σασ"},
      {"SELECT fold('ς') || lower('ς')", "σς"},
      {"SELECT fold('µſẞK') || lower('ẞ')", "μsßkß"},
      {"SELECT upper('ÿı') || upper('ͅ') || fold('ͅ')", "ŸIΙι"},
      {"SELECT fold('ß') || lower('ß') || upper('ß')", "ßßß"},
      {"SELECT unaccent('Crème Brûlée')", "Creme Brulee"},
      {"SELECT unaccent('Łódź')", "Lodz"},
      {"SELECT unaccent('ﬁ')", "fi"},
      {"SELECT unaccent('ØłđǢǆ½™²')", "OldAEdz1⁄2TM2"},
      {"SELECT unaccent(char(0xFF21, 0x24B6, 0x2160, 0x2126, 0x21A3, 0xA0, 0x3000)) || '|'", "AAIΩ→  |"},
      {"SELECT unaccent('ßıÆœ')", "ßıAEoe"},
      {"SELECT length(unaccent('ﷺ'))", "18"},
      {"SELECT unaccent(char(769)) = char(769)", "1"},
      {"SELECT upper(12)", "12"},
      {"SELECT unicode_version()", "5.2.0.15"},
      {"SELECT 'Ärger' = 'ärger' COLLATE NOCASE", "1"},
      {"SELECT 'Ärger' = 'Arger' COLLATE NOCASE", "0"},
      {"SELECT 'abc' < 'ABD' COLLATE NOCASE", "1"},
      {"SELECT lower('Ꭰ') = 'Ꭰ' AND fold('Ꭰ') = 'Ꭰ' AND upper('ა') = 'ა'", "1"},
      {"SELECT upper('ⴀ') || lower('Ⴀ')", "Ⴀⴀ"},
  };
  for (const Case& c : cases) {
    const Outcome out = evaluate(db, c.sql);
    // A statement that fails ends the test with its SQL and message, while a wrong value below is
    // reported and the loop goes on.
    ASSERT_TRUE(out.ok) << c.sql << ": " << out.error;
    EXPECT_EQ(out.text, c.expected) << c.sql;
  }
}

TEST(UnicodeFunctions, NullsAndErrorsFollowSqliteRules) {
  SQLDatabase db(":memory:");
  // A NULL escape makes the result NULL even though pattern and text would match.
  EXPECT_TRUE(evaluate(db, "SELECT like('a', 'a', NULL)").isNull);
  EXPECT_TRUE(evaluate(db, "SELECT fold(NULL)").isNull);
  EXPECT_TRUE(evaluate(db, "SELECT like(NULL, 'a')").isNull);
  const Outcome twoCharacterEscape = evaluate(db, "SELECT like('a', 'a', 'xy')");
  EXPECT_FALSE(twoCharacterEscape.ok);
  EXPECT_EQ(twoCharacterEscape.error, "ESCAPE expression must be a single character");
  // 'é' is two bytes but one character, so it is accepted where 'xy' is refused.
  EXPECT_EQ(evaluate(db, "SELECT like('a', 'a', 'é')").text, "1");

  // Exactly the longest pattern likeFunction accepts; one more byte below crosses the limit. The
  // text keeps its length, so the error can only come from the pattern.
  const std::string longest(50000, 'a');
  const Outcome fits = evaluate(db, "SELECT like(?, ?)", {longest, longest});
  ASSERT_TRUE(fits.ok) << fits.error;
  EXPECT_EQ(fits.text, "1");
  const Outcome tooLong = evaluate(db, "SELECT like(?, ?)", {longest + "a", longest});
  EXPECT_FALSE(tooLong.ok);
  EXPECT_EQ(tooLong.error, "LIKE or GLOB pattern too complex");
}

TEST(UnicodeFunctions, NocaseCollationOrdersWithoutCaseOrAccents) {
  SQLDatabase db(":memory:");
  ASSERT_TRUE(db.exec("CREATE TABLE t (w TEXT); INSERT INTO t VALUES ('b'), ('Éa'), ('A'), ('c'), ('éa')"));
  std::string order;
  // The second sort key settles ties: 'Éa' and 'éa' are equal under NOCASE, and the plain byte
  // order then puts 'Éa' first.
  for (const auto& row : db.allRows("SELECT w FROM t ORDER BY w COLLATE NOCASE, w")) order += row[0] + ",";
  // In this UTF-8 database 'É' takes two bytes, more than the whole of 'b' or 'c'. The byte
  // lengths decide there, 1 against 3, so the one-letter words come first.
  EXPECT_EQ(order, "A,b,c,Éa,éa,");
  // In UTF-16, É and E take one unit each and compare equal.
  SQLDatabase wide(":memory:");
  ASSERT_TRUE(wide.exec("PRAGMA encoding = 'UTF-16'; CREATE TABLE t (w TEXT)"));
  EXPECT_EQ(wide.getValue("SELECT 'Éa' = 'ea' COLLATE NOCASE"), "1");
  // The first keys are both 'e', so the second pair decides: 'a' is less than 'b'.
  EXPECT_EQ(wide.getValue("SELECT 'Éa' < 'EB' COLLATE NOCASE"), "1");
}

// The recursive matcher the iterative one replaces, written out step by step as a reference.
bool recursiveLike(const unsigned char* p, const unsigned char* t, uint32_t escape) {
  // Set by the escape character and cleared by the literal that follows, so it lasts for exactly
  // one pattern character.
  bool escaped = false;
  for (;;) {
    uint32_t c = readUtf8Char(&p);
    // This also covers an escape that ends the pattern after a literal, where likeMatch likewise
    // asks only that the text has ended.
    if (c == 0) return *t == 0;
    if (c == '%' && !escaped) {
      for (;;) {
        const unsigned char* q = p;
        const uint32_t n = readUtf8Char(&q);
        if (n == '%') p = q;
        else if (n == '_') {
          if (readUtf8Char(&t) == 0) return false;
          p = q;
        } else break;
      }
      if (*p == 0) return true;
      c = readUtf8Char(&p);
      if (escape != 0 && c == escape) {
        c = readUtf8Char(&p);
        // An escape right after '%' with nothing behind it never matches, the same rule likeMatch
        // applies.
        if (c == 0) return false;
      }
      for (;;) {
        uint32_t x;
        do {
          x = readUtf8Char(&t);
          if (x == 0) return false;
        } while (characterKey(x) != characterKey(c));
        // `t` already stands after the matched literal. If the rest fails, the loop looks for the
        // next occurrence from there.
        if (recursiveLike(p, t, escape)) return true;
      }
    }
    if (c == '_' && !escaped) {
      if (readUtf8Char(&t) == 0) return false;
    } else if (escape != 0 && c == escape && !escaped) {
      escaped = true;
    } else {
      const uint32_t x = readUtf8Char(&t);
      if (characterKey(x) != characterKey(c)) return false;
      escaped = false;
    }
  }
}

TEST(UnicodeFunctions, IterativeLikeAgreesWithTheRecursiveMatcher) {
  // So few letters make matches and near misses frequent. 'a' and 'A' share a key, and '*' serves
  // as the escape in half of the comparisons.
  const char pieces[] = {'a', 'b', 'A', '%', '_', '*'};
  // The fixed seed makes every run try the same pairs, so a failure can be repeated.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // Uses the upper bits, because the low bits of such a generator repeat after short periods.
    return (seed >> 16) % n;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string pattern, text;
    for (uint32_t k = next(7); k > 0; --k) pattern += pieces[next(6)];
    // Texts have 0 to 7 characters drawn from the first four pieces, so a literal '%' occurs in
    // them but '_' and '*' do not.
    for (uint32_t k = next(8); k > 0; --k) text += pieces[next(4)];
    const auto* p = reinterpret_cast<const unsigned char*>(pattern.c_str());
    const auto* t = reinterpret_cast<const unsigned char*>(text.c_str());
    // With 0 there is no escape and '*' is an ordinary literal; with '*' the same pattern is read
    // with escapes.
    for (uint32_t escape : {0u, uint32_t{'*'}}) {
      ASSERT_EQ(likeMatch(p, t, escape), recursiveLike(p, t, escape))
          << "pattern '" << pattern << "' text '" << text << "' escape " << escape;
    }
  }
}

TEST(UnicodeFunctions, ReadUtf8CharReplacesInvalidForms) {
  struct Case {
    const char* bytes;
    uint32_t expected;
    // Bytes consumed: an invalid sequence is swallowed whole and gives one replacement character.
    // ED A0 80, for example, decodes to the surrogate 0xD800 and is replaced after three bytes.
    int length;
  } cases[] = {
      {"A", 'A', 1},          {"\xC3\xA9", 0xE9, 2},  {"\xE2\x82\xAC", 0x20AC, 3},
      {"\x80", 0x80, 1},      {"\xC0\x80", 0xFFFD, 2}, {"\xED\xA0\x80", 0xFFFD, 3},
      {"\xEF\xBF\xBF", 0xFFFD, 3}, {"\xF0\x9F\x8E\xB5", 0x1F3B5, 4},
  };
  for (const Case& c : cases) {
    const auto* p = reinterpret_cast<const unsigned char*>(c.bytes);
    const unsigned char* start = p;
    EXPECT_EQ(readUtf8Char(&p), c.expected) << c.bytes;
    EXPECT_EQ(p - start, c.length) << c.bytes;
  }
  // Above the BMP a character is looked up by its low 16 bits.
  EXPECT_EQ(foldChar(0x10041), foldChar(0x0041));
}

TEST(UnicodeFunctions, CompareFoldedIgnoresCaseOnly) {
  EXPECT_EQ(compareFolded("ABC", "abc"), 0);
  EXPECT_LT(compareFolded("A", "b"), 0);
  EXPECT_GT(compareFolded("c", "B"), 0);
  // The final sigma 'ς' folds to 'σ', as the capital does.
  EXPECT_EQ(compareFolded("ΣΑΣ", "σας"), 0);
  // Accents count here, unlike in LIKE, where the two characters share a key.
  EXPECT_NE(compareFolded("é", "e"), 0);
  EXPECT_LT(compareFolded("ab", "abc"), 0);
}

// Runs the table generator again and compares its output with the tables of the build, so a change
// to the script or its data that alters the tables shows up. It needs python3 on the path.
TEST(UnicodeTables, GeneratorReproducesTheTablesByteForByte) {
  test::ScratchDir dir;
  const std::string again = dir / "tables.cpp";
  const std::string command = std::string("python3 ") + TNV_SOURCE_DIR +
                              "/deckcore/library/cache/make_unicode_tables.py " + TNV_UNICODE_DATA_DIR + " " +
                              again;
  // Without a successful run there is no complete file to compare, so the test stops here.
  ASSERT_EQ(std::system(command.c_str()), 0);
  // cmp prints nothing for identical files and the echo runs only when it succeeds, so "same"
  // alone proves equality; otherwise the output holds what cmp reported.
  const std::string diff = test::runCommand("cmp " + again + " " + TNV_UNICODE_TABLES_CPP + " && echo same");
  EXPECT_EQ(diff, "same\n");
}

}  // namespace
}  // namespace deckcore
