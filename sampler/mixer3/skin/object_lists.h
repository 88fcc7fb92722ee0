#pragma once
// The open vocabulary lists read from the program folder's settings/objectvalues.lst,
// objecttypes.lst and objectspecifiers.lst, plus one specifier entry for every script file of
// the settings folders. They say which object types a value suits, which specifiers a value
// takes, and carry help texts. Entry 0 of each list is always empty.
//
// The list files keep to the form the engine's own reader accepts as well: one entry a line,
// three fields, each in double quotes, separated by single commas. A first field beginning
// with an apostrophe marks a comment entry.
#include <QString>

#include <vector>

namespace turnova {

struct ObjectListEntry {
  QString name;       // value word, type word, or specifier (optionally a blank and a default)
  QString appliesTo;  // type words (values list) or value words (specifiers list), blank-separated
  QString helpText;
};

inline std::vector<ObjectListEntry> objectValueList;
inline std::vector<ObjectListEntry> objectTypeList;
inline std::vector<ObjectListEntry> objectSpecifierList;

// Refills the three lists from programFolder/settings and the script files of settingsDir and
// userSettingsDir. A missing list file leaves its list with entry 0 only. A file that cannot
// be read to its end keeps the entries before the fault and logs
// "Error while opening lists: <reason>"; the other files and the script entries still follow.
void readObjectLists(std::vector<ObjectListEntry>& values, std::vector<ObjectListEntry>& types,
                     std::vector<ObjectListEntry>& specifiers);

}  // namespace turnova
