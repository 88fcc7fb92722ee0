#pragma once
// Smart lists: rule text (.spl) compiled into one listing statement over the tag cache's rows,
// plus the statement of its group sub-folders.
//
// Rule files are outside input (lists are shared and downloaded), so no word of them becomes
// SQL text: values are bound in `values` (in the order of their "?"), operators come from
// fixed lists, a frame id is four capitals or digits, and numbers are read and printed back.
// They can still ask for much work: each frame rule is one EXISTS sub-query over the file's own
// frames (no join of the frames table with itself per rule), the number of rules is limited,
// and a listing that outgrows its time budget is refused (see initFromSmartList).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace deckcore {

// More filter rules than this refuse the whole list.
constexpr int kMostSmartListRules = 16;
// A smart list's fill that takes longer than this (milliseconds) is stopped and lists nothing.
constexpr double kSmartListBudgetMs = 1000;

struct SmartListQuery {
  // "SELECT files.ID, files.name, files.modifieddate FROM ..."; empty when a rule could not be
  // compiled (the list then lists nothing).
  std::string listing;
  // Names of the group sub-folders in the first column; empty without a group clause.
  std::string groups;
  // Bound values of both statements, in the order of their placeholders.
  std::vector<std::string> values;
  // A frame id (or word) to sort the filled list by.
  std::string sortKey;
  // Lines holding a rule that was refused or that can never match, for the log.
  std::vector<std::string> refusedLines;
};

// Compiles rule text. `groupValue` is the group a sub-folder shows (empty for the list itself);
// `now` is the current time in seconds since 1970.
SmartListQuery compileSmartList(std::string_view ruleText, const std::string& groupValue, int64_t now);

// A folder path inside a smart list (/lists/party.spl/House/) is one of its groups: the rule
// file and the group's value. False for any other path.
bool smartListGroup(std::string_view path, std::string* ruleFile, std::string* groupValue);

}  // namespace deckcore
