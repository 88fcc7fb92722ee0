#pragma once
// The item table of dj.ini: its 309 items in file order, each with the line SaveIni writes it
// on, its written form and the setting it holds (nothing for the reserved items, written as
// 0 and skipped on reading). What an item does beyond storing its value is in
// settings_file.cpp.
#include <QString>

#include <array>
#include <span>
#include <variant>

namespace turnova {

enum class ItemForm { Zero, Int, Single, Double, Flag, Text };

using ItemRef = std::variant<std::monostate, int*, float*, double*, bool*, QString*>;

struct SettingsItem {
  int number;  // 1..309
  int line;    // 1..234
  ItemForm form;
  ItemRef (*ref)();  // null for a reserved item
};

std::span<const SettingsItem> settingsItems();

inline constexpr int kSettingsItemCount = 309;
inline constexpr int kSettingsLineCount = 234;

// Items 223 to 226 hold the value words of the controllers' free buttons and knobs; the
// settings keep their value ids (controllerValue), these the words as read or to be written.
inline std::array<QString, 4> controllerValueWords;

}  // namespace turnova
