#pragma once
// The one table of the settings that go by more than one name: the `option` specifier a skin
// button carries, the config.xml key the settings file keeps it under, and how a press changes
// it (a switch inverts, a cycle steps). The settings actions change a setting only through this
// table, and its test reads each change back from the written file by the key given here.
//
// Threads: constant data; any thread.
#include <string_view>
#include <vector>

#include "frontend/front_end_settings.h"

namespace deckcore {

struct SettingName {
  enum class Kind { Switch, Cycle, Number };
  const char* option;  // the `option` specifier (exact, case-sensitive)
  const char* key;     // the config.xml key
  Kind kind;
  bool FrontEndSettings::*flag = nullptr;  // a switch
  int FrontEndSettings::*number = nullptr;  // a cycle or a number
  // A cycle: from each value of `from` to the one of `to` at the same place; any other value to
  // `otherwise`, or left as it is when `otherStays`.
  int from[3] = {-1, -1, -1};
  int to[3] = {-1, -1, -1};
  int otherwise = 0;
  bool otherStays = false;

  // The value after one press of a cycle.
  int step(int value) const;
};

// Every switch and cycle of the options pages, and the number settings set by a colon form.
const std::vector<SettingName>& settingNames();
// The entry of an `option` specifier, or none.
const SettingName* findSettingName(std::string_view option);

// After config.xml's text was read into the settings: the options pages' keys whose text no
// page could have written (BUFFERSIZE not a frame count, SKIN not a plain skin name or holding a
// control character such as NUL, CUEMODE none of the four modes) go back to their defaults;
// one line for each such key says why.
std::vector<std::string> repairOptionSettings(const std::string& configText, FrontEndSettings& settings);

}  // namespace deckcore
