#pragma once
// Time, size and key-name texts shown to the user.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace deckcore {

// [HH:]MM:SS[.d...] with `decimals` digits; the value is rounded first, so 59.96 with one
// decimal gives 01:00.0. Negative values get a leading "-" unless they would print as zero.
std::string formatSeconds(double seconds, int decimals);
// "N bytes" up to 1024, else KB, MB or GB with one decimal.
std::string formatFileSize(uint32_t bytes);
// strftime pattern (UTF-8) over the local time of `time` (now when absent).
std::string formatLocalTime(std::string_view pattern, std::optional<int64_t> time = std::nullopt);
// Seconds since 1970 now, as decimal text.
std::string currentUnixTimeString();
// Name of a Windows virtual-key code as stored in key files ("F1", "CTRL", "a", "5" ...).
std::string getVirtualKeyName(int code);

}  // namespace deckcore
