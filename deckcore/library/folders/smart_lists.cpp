// Smart lists: rules compiled into bound statements, their group sub-folders, and the fill of a
// smart-list folder object.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

#include "library/cache/tag_cache.h"
#include "library/folders/smart_list_query.h"
#include "library/folders/tag_cache_directory.h"
#include "utils/files.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {
namespace {

// Accepts TPE1 or TBPM; TPE12 fails on its length and tpe1 on its case. frameClause turns a field
// that fails here into a term that never holds, instead of asking the frames table for it.
bool isFrameId(std::string_view id) {
  if (id.size() != 4) return false;
  for (char c : id) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// The whole text as a finite number; false for anything else (blanks, words, "5) OR (1=1").
bool readNumber(std::string_view text, double* out) {
  // std::from_chars takes a leading minus but no plus, so "+5" would fail without this step. A
  // lone "+" is empty afterwards and is turned down by the next check.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first character that is not part of the number, so "5) OR (1=1" yields 5
  // with text left over and is turned down here. The words "inf" and "nan" do parse, which is why
  // the value must also be finite. On failure *out keeps its old value.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return false;
  *out = value;
  return true;
}

// A number read from the rules, printed back in its shortest exact form.
std::string printNumber(double value) {
  // The shortest form of a double needs at most 24 characters, so 32 leave room. 5.0 comes out as
  // "5" and 0.5 as "0.5".
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : "0";
}

// The user's wildcards: ? one character, * any run.
std::string likeWildcards(std::string_view value) { return replaceAll(replaceAll(value, "?", "_"), "*", "%"); }

// LIKE-family operators: the pattern around the value; false for other words.
bool likePattern(const std::string& op, const std::string& value, std::string* negation, std::string* pattern) {
  // The operator is matched in its exact case, so "Contains" returns false. By then negation has
  // been cleared, while pattern is written only on success. "title is l?ve" gives the pattern l_ve
  // with no % around it, so the whole value has to match.
  const std::string v = likeWildcards(value);
  *negation = "";
  if (op == "contains" || op == "like") *pattern = "%" + v + "%";
  else if (op == "doesnotcontain") *negation = "NOT ", *pattern = "%" + v + "%";
  else if (op == "startswith" || op == "beginswith") *pattern = v + "%";
  else if (op == "endswith") *pattern = "%" + v;
  else if (op == "=" || op == "is" || op == "equals") *pattern = v;
  else return false;
  return true;
}

// Comparisons written into the statement as they are (after this check).
bool isComparison(const std::string& op) {
  // The operator is pasted into the statement, so an exact match with this fixed list is what
  // keeps other rule text out of the SQL.
  static const char* const kComparisons[] = {"<", ">", "<=", ">=", "=", "==", "<>", "!="};
  for (const char* known : kComparisons) {
    if (op == known) return true;
  }
  return false;
}

// A quoted phrase counts as one word: genre is "deep house" makes three words, and without the
// quotes four. Two blanks in a row also make an extra, empty word, so such a term no longer has
// the three words a rule needs.
std::vector<std::string> wordsOf(std::string_view term) { return splitQuoted(term, " ", "\"", true); }

// Compiles one rule text and is then used up, since run() moves the result out. Each line becomes
// a bracketed condition joined to the others with AND, and the terms within a line are joined with
// OR. The clause methods append SQL to condition_ and push their bound values in the same step, so
// the values stay in the order of the placeholders. finish() then builds both statements from the
// collected parts.
class Compiler {
 public:
  Compiler(const std::string& groupValue, int64_t now) : groupValue_(groupValue), now_(now) {}

  SmartListQuery run(std::string_view ruleText) {
    // compileTerm may append to this vector while the loop runs, so the loop goes by index and
    // works on a copy of the line; an iterator or reference into the vector could dangle once it
    // grows.
    std::vector<std::string> lines = split(ruleText, "\n");
    // Lines added by a range group are handled when their turn comes.
    for (size_t l = 0; l < lines.size(); ++l) {
      std::string line = trim(replaceAll(lines[l], "\r", ""));
      // Done before the split so that both spellings separate terms. It also changes the text kept
      // in refusedLines, which is why the log shows " or " where the file had " OR ".
      line = replaceAll(line, " OR ", " or ");
      lineOpen_ = false;
      lineRefused_ = false;
      for (const std::string& term : split(line, " or ")) compileTerm(term, &lines);
      if (lineOpen_) condition_ += ")";
      if (lineRefused_) query_.refusedLines.push_back(line);
    }
    finish();
    return std::move(query_);
  }

 private:
  void compileTerm(const std::string& term, std::vector<std::string>* lines) {
    // A term matching none of the branches below adds no condition and is not reported. "genre is
    // deep house" has four words, so a list with just that line shows the whole library.
    std::vector<std::string> words = wordsOf(term);
    if (words.empty()) return;
    std::string first = toLower(words[0]);
    // Inside a group folder the group clause turns into a filter on the folder's value. With the
    // value House, "group by genre" is compiled as "genre is House"; grouped_ stays false, so the
    // folder gets no groups statement of its own.
    if (!groupValue_.empty() && words.size() > 2 && first == "group") {
      if (words.size() > 4 && equalsNoCase(words[3], "range")) rangeWidth_ = toInt(words[4]);
      const std::string field = words[2];
      if (rangeWidth_ > 0) {
        // A band's folder name holds its two ends. "120.5-128" for bpm compiles "bpm >= 120.5" at
        // once and appends "bpm <= 128" as a new line, because a separate line is joined with AND.
        // The pair counts as two rules towards the limit.
        const std::vector<std::string> band = split(groupValue_, "-");
        if (band.size() >= 2) {
          lines->push_back(field + " <= \"" + band[1] + "\"");
          words = {field, ">=", band[0]};
        } else {
          // The third word is there to make up the three words a rule needs; frameClause does not
          // use it for isnull.
          words = {field, "isnull", groupValue_};
        }
      } else {
        words = {field, "is", groupValue_};
      }
      first = toLower(words[0]);
    }
    if (words.size() > 2 && first == "sort") {
      // Just the first key counts: in "sort by artist, title" the third word is "artist,", which
      // loses its comma, and "title" is ignored.
      sortClause(replaceAll(words[2], ",", ""));
    } else if (words.size() > 2 && first == "group") {
      groupField_ = fieldWordToFrameId(words[2]);
      grouped_ = true;
      if (words.size() > 4 && equalsNoCase(words[3], "range")) rangeWidth_ = toInt(words[4]);
    } else if (words.size() == 3 && fileAgeColumn(words[0]) != nullptr) {
      fileAgeClause(words);
      ++terms_;
    } else if (words.size() == 3 && (words[0] == "playcount" || words[0] == "path")) {
      fileColumnClause(words);
      ++terms_;
    } else if (words.size() == 3) {
      // The clause runs before terms_ goes up, so the first rule uses the alias fr0 and no two
      // rules share a number.
      frameClause(words);
      ++terms_;
    }
  }

  // Serves both as the test for an age field and as the source of the column name, so the
  // statement receives one of these literals and not the word from the rule.
  static const char* fileAgeColumn(const std::string& word) {
    if (word == "modifieddays") return "files.modifieddate";
    if (word == "createddays") return "files.creationdate";
    if (word == "lastplayeddays") return "files.lastplayeddate";
    return nullptr;
  }

  void sortClause(const std::string& key) {
    // Keys that are columns of files are ordered by SQLite. A frame's text lies in another table,
    // so such a key goes into sortKey and initFromSmartList sorts the tags after the fill.
    if (key == "modifieddays") order_ = " ORDER BY files.modifieddate DESC";
    else if (key == "createddays") order_ = " ORDER BY files.creationdate DESC";
    else if (key == "playcount") order_ = " ORDER BY files.playcount DESC";
    else if (key == "path") order_ = " ORDER BY files.name";
    else query_.sortKey = fieldWordToFrameId(key);
  }

  void openTerm() {
    // "a or b" on one line and "c" on the next give "(a OR b) AND (c)". run() adds the closing
    // bracket at the end of the line, provided a term opened it.
    if (lineOpen_) {
      condition_ += " OR ";
    } else {
      if (!condition_.empty()) condition_ += " AND ";
      condition_ += "(";
      lineOpen_ = true;
    }
  }

  // A rule that cannot be compiled: the whole list lists nothing, as a statement SQLite
  // refuses would.
  void refuse() {
    failed_ = true;
    lineRefused_ = true;
  }

  void fileAgeClause(const std::vector<std::string>& w) {
    double days = 0;
    const std::string& op = w[1];  // "is" is SQL's IS
    if ((!isComparison(op) && op != "is") || !readNumber(w[2], &days)) return refuse();
    openTerm();
    // With integer dates SQLite divides to whole days: a file 604799 seconds old gives 6 and still
    // passes "< 7", while one second more gives 7 and fails.
    condition_ += "(" + int64ToString(now_) + " - " + fileAgeColumn(w[0]) + ") / 86400 " + op + " " + printNumber(days);
  }

  void fileColumnClause(const std::vector<std::string>& w) {
    const std::string column = w[0] == "playcount" ? "files.playcount" : "files.name";
    std::string negation, pattern;
    double number = 0;
    // The LIKE operators are tried first, so "playcount = 5" becomes a LIKE with the bound value
    // "5". The number branch gets what is left, such as "playcount > 5".
    if (likePattern(w[1], w[2], &negation, &pattern)) {
      openTerm();
      condition_ += column + " " + negation + "LIKE ?";
      query_.values.push_back(pattern);
    } else if (isComparison(w[1]) && readNumber(w[2], &number)) {
      openTerm();
      condition_ += column + " " + w[1] + " " + printNumber(number);
    } else {
      refuse();
    }
  }

  void frameClause(const std::vector<std::string>& w) {
    const std::string frameId = fieldWordToFrameId(w[0]);
    const std::string& op = w[1];
    std::string negation, pattern;
    const bool like = likePattern(op, w[2], &negation, &pattern);
    // The remaining comparisons are refused for frames; "=" has already been taken as a LIKE
    // operator.
    const bool compare = op == ">" || op == "<" || op == ">=" || op == "<=";
    if (!like && !compare && op != "isnull") return refuse();
    if (!frameId.empty() && !isFrameId(frameId)) {
      // No frame has such a name, so the term never holds; it is noted as ignored.
      openTerm();
      condition_ += "0";
      lineRefused_ = true;
      return;
    }
    // One sub-query per rule: a file is tested against its own frames, rule by rule, never
    // against the product of its frames over every rule.
    const std::string alias = "fr" + intToString(terms_);
    openTerm();
    // The test runs frame by frame, so "artist doesnotcontain abba" needs an artist frame whose
    // value lacks the word; a file without an artist frame does not match.
    condition_ += "EXISTS (SELECT 1 FROM frames AS " + alias + " WHERE " + alias + ".file = files.ID AND ";
    // An empty id stands for any frame, as in "any contains mix", so the name condition and its
    // bound value are both left out.
    if (!frameId.empty()) {
      condition_ += alias + ".name=? AND ";
      query_.values.push_back(frameId);
    }
    if (like) {
      condition_ += alias + ".value " + negation + "LIKE ?";
      query_.values.push_back(pattern);
    } else if (compare) {
      double number = 0;
      // Unlike the rules on file columns, a value that is no number is compared as 0 and not
      // refused. CAST reads the leading number of the stored text, so "124 bpm" counts as 124.
      if (!readNumber(w[2], &number)) number = 0;
      condition_ += "CAST (" + alias + ".value AS REAL) " + op + " " + doubleToStringFixed(number, 2);
    } else {
      condition_ += "length(" + alias + ".value) == 0";
    }
    condition_ += ")";
  }

  void finish() {
    // Sixteen rules pass and the seventeenth refuses the list. Both statements stay empty after a
    // failure, though values and sortKey may already hold something from earlier lines.
    if (terms_ > kMostSmartListRules) {
      query_.refusedLines.push_back("more than " + intToString(kMostSmartListRules) + " rules: the list is refused");
      failed_ = true;
    }
    if (failed_) return;
    if (grouped_) {
      // The rules used the numbers 0 to terms_ - 1 at most, so this alias is free for the joined
      // group frame.
      const std::string g = "fr" + intToString(terms_);
      from_ += ", frames AS " + g;
      if (!join_.empty()) join_ += " AND ";
      join_ += "files.ID = " + g + ".file";
      condition_ = condition_.empty() ? g + ".name=?" : "(" + condition_ + ") AND " + g + ".name=?";
      // The name test stands last in the condition, so its value goes last too. Both statements
      // use this same condition, which lets one list of values serve them both.
      query_.values.push_back(groupField_);
      const std::string where = " WHERE " + join_ + " AND " + condition_;
      if (rangeWidth_ > 0) {
        // Subtracting 0.5 before rounding puts values into bands from one multiple of the width to
        // the next. At width 10, 122 and 124 both land in band 12 and 118 in band 11. The band is
        // named after its lowest and highest value, in the form compileTerm splits again.
        const std::string band = "(round(" + g + ".value/" + intToString(rangeWidth_) + "-0.5))";
        query_.groups = "SELECT min(" + g + ".value) || '-' || max(" + g + ".value) FROM " + from_ + where +
                        " GROUP BY " + band + " ORDER BY " + band;
      } else {
        // "House" and "house" share one folder. Opening it compares with LIKE, which also ignores
        // the case of ASCII letters, so files with either spelling are listed.
        query_.groups = "SELECT " + g + ".value FROM " + from_ + where + " GROUP BY lower(" + g + ".value) ORDER BY " +
                        g + ".value";
      }
    }
    query_.listing = "SELECT files.ID, files.name, files.modifieddate FROM " + from_;
    if (!join_.empty() && !condition_.empty()) query_.listing += " WHERE " + join_ + " AND " + condition_;
    else if (!condition_.empty()) query_.listing += " WHERE " + condition_;
    query_.listing += order_;
  }

  // Held by reference, so the string passed in must outlive the compiler; compileSmartList uses it
  // within a single expression.
  const std::string& groupValue_;
  const int64_t now_;
  SmartListQuery query_;
  std::string from_ = "files";
  std::string join_;
  std::string condition_;
  std::string order_;
  std::string groupField_;
  bool grouped_ = false;
  int rangeWidth_ = 0;
  int terms_ = 0;
  bool lineOpen_ = false;
  bool lineRefused_ = false;
  bool failed_ = false;
};

}  // namespace

SmartListQuery compileSmartList(std::string_view ruleText, const std::string& groupValue, int64_t now) {
  return Compiler(groupValue, now).run(ruleText);
}

bool smartListGroup(std::string_view path, std::string* ruleFile, std::string* groupValue) {
  if (path.size() < 2) return false;
  // Dropping the last character makes a trailing slash optional: "/l/party.spl/House/" and
  // "/l/party.spl/House" both lead to the folder "/l/party.spl/". The list's own path leads to
  // "/l/" and is therefore no group. The outputs are written only when the answer is true.
  const std::string folder = getFolderPath(path.substr(0, path.size() - 1));
  // The rule file's extension in any case: a list named X.SPL opens its groups too.
  if (folder.size() <= 5 || !hasSuffixNoCase(std::string_view(folder).substr(0, folder.size() - 1), ".spl")) {
    return false;
  }
  *ruleFile = folder.substr(0, folder.size() - 1);
  std::string_view name = path;
  if (name.back() == '/') name.remove_suffix(1);
  else if (hasSuffixNoCase(name, ".spl")) name.remove_suffix(4);
  *groupValue = getFileName(name);
  return true;
}

void TagCacheDirectory::initFoldersFromQuery(const std::string& query, const SqlArgs& args) {
  std::vector<std::string> names;
  {
    // Lets the statement be cut short by a stop request or by the time left, even while SQLite is
    // still searching for the next row.
    SQLDatabase::StopCheck check(*database, &stopRequested, queryBudgetLeft());
    sqlite3_stmt* statement = database->prepare(query, args);
    std::vector<std::string> row;
    while (!stopRequested && database->fetchRow(statement, row)) {
      // An empty value would make a sub-folder without a name, which no path could address.
      if (!row.empty() && !row[0].empty()) names.push_back(row[0]);
    }
    database->finalize(statement);
    if (check.budgetSpent()) queryBudgetSpent = true;
  }
  const bool complete = !stopRequested && !queryBudgetSpent;
  // The rows were collected in a local vector, so the lock is held just for the swap and not for
  // the length of the query. A fill that was cut short still hands over its names but is not
  // marked fresh.
  std::lock_guard guard(lock);
  subFolders.swap(names);
  if (complete) diskListingFresh = true;
}

double TagCacheDirectory::queryBudgetLeft() {
  // Zero means that no deadline is set, so a spent budget must not come out as zero. With a
  // deadline of 5000, a clock at 4200 leaves 800 and a clock at 5100 leaves 0.001.
  if (queryDeadline <= 0) return 0;
  // A budget already spent still stops the next statement at its first check.
  return std::max(queryDeadline - database->clock(), 1e-3);
}

void TagCacheDirectory::initFromSmartList() {
  std::string ruleFile, groupValue;
  if (!smartListGroup(path, &ruleFile, &groupValue)) ruleFile = path;
  // For a group folder the rules come from the list file above it; otherwise the path is the rule
  // file itself.
  const SmartListQuery query = compileSmartList(readFileToString(ruleFile), groupValue, std::time(nullptr));
  if (tagCache != nullptr) {
    for (const std::string& line : query.refusedLines) tagCache->writeLog("Error in query - " + path + " - " + line + "\n");
  }
  // Rule files come from anywhere: one that asks for too much work is refused, not waited on.
  queryDeadline = database->clock() + kSmartListBudgetMs;
  queryBudgetSpent = false;
  const SqlArgs args(query.values.begin(), query.values.end());
  // Groups and listing share one deadline: whatever the groups statement uses up is missing for
  // the listing, and the listing is skipped once nothing is left.
  if (!query.groups.empty()) initFoldersFromQuery(query.groups, args);
  if (!query.listing.empty() && !queryBudgetSpent) initFromDynamicList(query.listing, args);
  // Cleared so that later queries of this folder object run without a limit.
  queryDeadline = 0;
  if (queryBudgetSpent && !stopRequested) {
    // Drops the rows that arrived before the time ran out, so a refused list is empty and not
    // partly filled.
    clear(false);
    if (tagCache != nullptr) {
      tagCache->writeLog("Error in query - " + path + " - the rules take longer than " +
                         intToString(static_cast<int>(kSmartListBudgetMs / 1000)) + " s: the list is refused\n");
    }
    return;
  }
  if (!query.sortKey.empty() && !stopRequested) {
    progress = 0.9;
    sort(query.sortKey, false);
  }
}

}  // namespace deckcore
