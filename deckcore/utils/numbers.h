#pragma once
// Number <-> text with the classic "C" rules whatever the process locale.
#include <cstdint>
#include <string>
#include <string_view>

namespace deckcore {

std::string intToString(int value);
std::string int64ToString(int64_t value);
// Six significant digits, fixed or exponent form as printf's %g picks, no trailing zeros.
std::string doubleToString(double value);
// Fixed notation with exactly `decimals` digits after the point (none when decimals <= 0).
std::string doubleToStringFixed(double value, int decimals);

// Leading whitespace skipped, an optional sign, reading stops at the first byte that does not
// fit; 0 when nothing could be read. Out-of-range values saturate.
int toInt(std::string_view text);
int64_t toInt64(std::string_view text);
double toDouble(std::string_view text);

}  // namespace deckcore
