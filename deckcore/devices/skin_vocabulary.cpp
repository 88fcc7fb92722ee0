/*
 * Matches the words of a control surface description against constant tables to get numeric ids,
 * and parses the two list formats into entries. The lookups lower-case the word and scan a table
 * from its front, with 0 for a word it lacks. The parsers cut the text at line feeds and drop
 * unfit lines without reporting them, so a damaged file gives a shorter list and no error. No
 * state is kept between calls, and the entries hold strings of their own, so the source text may
 * go away afterwards.
 */
#include "devices/skin_vocabulary.h"

#include <utility>

#include "utils/encoding.h"
#include "utils/text.h"

namespace deckcore {
namespace {

struct WordId {
  const char* word;
  int id;
};

// Two words may share an id, as "movewindow" and "titlebar" share 11. The same word can have
// another id in the value table, where "titlebar" is 38.
constexpr WordId kTypeWords[] = {
    {"text", 1},           {"button", 2},     {"slider", 3},        {"sliderrelative", 4}, {"jogwheel", 5},
    {"knob", 6},           {"rotary", 7},     {"listbox", 8},       {"moveable", 9},       {"resizewindow", 10},
    {"movewindow", 11},    {"titlebar", 11},  {"textbox", 12},      {"onload", 13},        {"textpercentage", 14},
    {"playlist", 15},      {"slider2", 16},   {"jogwheel2", 17},    {"special", 18},       {"onunload", 19},
};

// The ids repeat SkinValueId as plain numbers, so a change in one must be made in the other.
// Neither uses 25 or 40.
constexpr WordId kValueWords[] = {
    {"constant", 1},          {"customtext", 1},
    {"tabselect", 2},         {"button_tabselect", 2},  {"fx_tabname", 2},
    {"showwindow", 3},        {"windowposleft", 4},     {"windowpostop", 5},
    {"windowheight", 6},      {"windowwidth", 7},       {"currentdeck", 8},
    {"executescript", 9},     {"variable", 10},         {"currenttime", 11},
    {"timeused", 12},         {"batterystatus", 13},
    {"popupmenu", 14},        {"custommenu", 14},       {"button_custommenu", 14},
    {"openurl", 15},
    {"quit", 16},             {"button_exit", 16},      {"exit", 16},
    {"minimize", 17},         {"button_minimize", 17},
    {"deviceconnect", 18},    {"deviceplayermap", 19},  {"moveable", 20},
    {"option", 21},           {"showinexplorer", 21},
    {"mainmenu", 22},         {"button_mainmenu", 22},
    {"tabselecttemporary", 23}, {"taborderselect", 24}, {"playlist", 26},
    {"foldersandcases", 27},  {"folders", 28},          {"files", 29},
    {"addtoplaylistmenu", 30}, {"playlistmenu", 31},    {"cases", 32},
    {"autoadvance", 33},      {"modemenu", 34},         {"selectdrive", 35},
    {"favouritedirectories", 36}, {"sortmenu", 37},     {"titlebar", 38},
    {"productname", 39},      {"activedeck", 41},       {"lockwindows", 42},
    {"haswindow", 43},        {"hasfeature", 44},       {"fps", 45},
};

// Longer lines are not vocabulary, and lines that are not UTF-8 would reach menus and
// descriptions as garbage: both are skipped.
constexpr std::size_t kLongestLine = 64 * 1024;

bool usableLine(std::string_view line) { return line.size() <= kLongestLine && isValidUtf8(line); }

template <std::size_t N>
int lookUp(const WordId (&table)[N], std::string_view word) {
  // The table words are lower case, so only the asked word needs lowering. Spaces count: " button"
  // matches nothing and gives 0.
  const std::string lower = toLower(word);
  for (const WordId& w : table)
    if (lower == w.word) return w.id;
  return 0;
}

}  // namespace

int skinObjectTypeIdOf(std::string_view word) { return lookUp(kTypeWords, word); }

std::vector<std::pair<std::string_view, int>> skinBaseTypeWords() {
  std::vector<std::pair<std::string_view, int>> words;
  // The views point at string literals, so they stay valid after the vector is gone.
  for (const WordId& w : kTypeWords) words.emplace_back(w.word, w.id);
  return words;
}

std::vector<std::pair<std::string_view, int>> skinBaseValueWords() {
  std::vector<std::pair<std::string_view, int>> words;
  for (const WordId& w : kValueWords) words.emplace_back(w.word, w.id);
  return words;
}
int skinValueIdOf(std::string_view word) { return lookUp(kValueWords, word); }

int skinValueSpecifierIdOf(std::string_view word) {
  const std::string lower = toLower(word);
  if (lower == "default" || lower == "kill") return kSpecifierDefault;
  if (lower == "reset") return kSpecifierReset;
  // An empty word and an unknown one both end here, so the caller cannot tell them apart.
  return kSpecifierNone;
}

std::vector<VocabularyEntry> parseVocabularyList(std::string_view text) {
  std::vector<VocabularyEntry> entries;
  for (const std::string& line : split(text, "\n")) {
    if (!usableLine(line)) continue;
    // The separator includes the inner quotes, so "quit","button","ends" leaves one quote before
    // quit and one after ends. The loop below removes them, and it must run before the apostrophe
    // check, which looks at the first character.
    std::vector<std::string> fields = split(line, "\",\"");
    if (fields.size() != 3) continue;
    for (std::string& f : fields) f = replaceAll(f, "\"", "");
    if (hasPrefix(fields[0], "'")) continue;
    entries.push_back({std::move(fields[0]), 0, " " + toLower(fields[1]) + " ", std::move(fields[2])});
  }
  return entries;
}

std::vector<DictionaryEntry> parseDictionary(std::string_view text) {
  std::vector<DictionaryEntry> entries;
  for (const std::string& raw : split(text, "\n")) {
    if (!usableLine(raw)) continue;
    // Carriage returns go before the split, so the last field of a CRLF line ends without one.
    const std::vector<std::string> fields = splitQuoted(replaceAll(raw, "\r", ""), ",", "\"", true);
    if (fields.size() < 2) continue;
    // A missing third field becomes an empty specifier, and fields after the third are ignored.
    entries.push_back({trim(fields[0]), trim(fields[1]), fields.size() > 2 ? trim(fields[2]) : std::string()});
  }
  return entries;
}

}  // namespace deckcore
