/*
 * Turns durations, sizes, times and key codes into display text. The functions keep no state of
 * their own and build on the shared number and padding helpers; only the local time text depends
 * on the system's time zone and locale. Input without a sensible text gives a zero duration or an
 * empty string, not an error.
 */
#include "utils/formatting.h"

#include <cmath>
#include <ctime>
#include <vector>

#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {

std::string formatSeconds(double x, int decimals) {
  // The cap of 9 keeps unit at 10^9 or less; negative decimals count as 0.
  const int n = decimals > 0 ? std::min(decimals, 9) : 0;
  const double unit = std::pow(10.0, n);
  // NaN and infinities are shown as zero, since they cannot be converted to an integer.
  if (!std::isfinite(x)) x = 0.0;
  if (x < 0) {
    // A negative value smaller than one shown unit loses its sign: with one decimal, -0.05 gives
    // 00:00.0 and not -00:00.0.
    if (x > -1.0 / unit) {
      x = 0.0;
    } else {
      return "-" + formatSeconds(-x, decimals);
    }
  }
  // Round to the shown precision before splitting, so a rounded-up second carries into the
  // minutes and hours.
  const double scaled = std::min(std::round(x * unit), 9.0e18);
  // The cap of 9.0e18 stays below the int64 limit of about 9.22e18, so the cast is defined for
  // huge x. With one decimal, 59.96 becomes 600 units, which split into 60 seconds and fraction 0:
  // 01:00.0.
  const int64_t units = static_cast<int64_t>(scaled);
  const int64_t perSecond = static_cast<int64_t>(unit);
  const int64_t whole = units / perSecond;
  const int64_t fraction = units % perSecond;
  const int64_t h = whole / 3600;
  const int64_t m = (whole % 3600) / 60;
  const int64_t s = whole % 60;
  std::string out;
  if (h > 0) out = padLeft(int64ToString(h), "0", 2) + ":";
  out += padLeft(int64ToString(m), "0", 2) + ":" + padLeft(int64ToString(s), "0", 2);
  if (n > 0) out += "." + padLeft(int64ToString(fraction), "0", n);
  return out;
}

std::string formatFileSize(uint32_t b) {
  // The limits are inclusive: 1024 stays "1024 bytes", and 1048576 is still shown in KB, as
  // 1024.0.
  if (b <= 1024) return int64ToString(b) + " bytes";
  if (b <= 1048576) return doubleToStringFixed(b / 1024.0, 1) + " KB";
  if (b <= 1073741824) return doubleToStringFixed(b / 1048576.0, 1) + " MB";
  return doubleToStringFixed(b / 1073741824.0, 1) + " GB";
}

std::string formatLocalTime(std::string_view pattern, std::optional<int64_t> time) {
  const std::time_t t = time ? static_cast<std::time_t>(*time) : std::time(nullptr);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  const std::string fmt(pattern);
  if (fmt.empty()) return {};
  // strftime gives 0 both for "too small" and for an empty result; grow a few times, then stop.
  for (size_t size = 128; size <= 16384; size *= 4) {
    std::vector<char> buf(size);
    const size_t len = std::strftime(buf.data(), buf.size(), fmt.c_str(), &tm);
    if (len > 0) return std::string(buf.data(), len);
  }
  return {};
}

std::string currentUnixTimeString() {
  return int64ToString(static_cast<int64_t>(std::time(nullptr)));
}

std::string getVirtualKeyName(int code) {
  // The function keys and number pad share codes with the ASCII lowercase letters, so these two
  // tests must come first: 0x70 is F1 here, not p.
  if (code >= 0x70 && code <= 0x7B) return "F" + intToString(code - 0x6F);
  if (code >= 0x60 && code <= 0x69) return "NUM" + intToString(code - 0x60);
  switch (code) {
    case 0x11: return "CTRL";
    case 0x0D: return "ENTER";
    case 0x10: return "SHIFT";
    case 0x20: return "SPACE";
    case 0x1B: return "ESCAPE";
    case 0x25: return "LEFT";
    case 0x27: return "RIGHT";
    case 0x26: return "UP";
    case 0x28: return "DOWN";
    case 0x24: return "HOME";
    case 0x2E: return "DEL";
    case 0x08: return "BACK";
    case 0x22: return "PGDN";
    case 0x21: return "PGUP";
    case 0x23: return "END";
    case 0x12: return "ALT";
    case 0x09: return "TAB";
    case 0x2D: return "INSERT";
    case 0x13: return "PAUSE";
    case 0x6D: return "NUM-";
    case 0x6A: return "NUM*";
    case 0x6F: return "NUM/";
    case 0x6B: return "NUM+";
    case 0x6E: return "NUM.";
    default: break;
  }
  if (code >= 0x61 && code <= 0x7A) return std::string(1, static_cast<char>(code));
  // Letter keys carry the uppercase ASCII code; adding 32 gives the lowercase letter, 0x41 to "a".
  if (code >= 0x41 && code <= 0x5A) return std::string(1, static_cast<char>(code + 32));
  if (code >= 0x30 && code <= 0x39) return std::string(1, static_cast<char>(code));
  // The character of the remaining keys on the US layout, which key files were written for.
  switch (code) {
    case 0xBA: return ";";
    case 0xBB: return "=";
    case 0xBC: return ",";
    case 0xBD: return "-";
    case 0xBE: return ".";
    case 0xBF: return "/";
    case 0xC0: return "`";
    case 0xDB: return "[";
    case 0xDC: return "\\";
    case 0xDD: return "]";
    case 0xDE: return "'";
    // An unknown code gives an empty name, which callers must expect.
    default: return {};
  }
}

}  // namespace deckcore
