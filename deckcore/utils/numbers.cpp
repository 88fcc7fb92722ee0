/*
 * Converts numbers to and from text through std::to_chars and std::from_chars, which ignore the
 * locale. The formatters share one stack-buffer helper, and the integer parsers share one template
 * that clamps to the type's range. Leading whitespace and a plus sign are stripped here first,
 * because from_chars accepts neither.
 */
#include "utils/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace deckcore {

namespace {

std::string_view skipSpace(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || (t[i] >= '\t' && t[i] <= '\r'))) ++i;
  return t.substr(i);
}

template <typename T>
T parseInteger(std::string_view text) {
  std::string_view t = skipSpace(text);
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  // Parse the magnitude unsigned so the most negative value reads too.
  using U = std::make_unsigned_t<T>;
  U magnitude = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), magnitude);
  // An unsigned from_chars takes no sign, so a lone "-" or a second sign as in "--5" consumes
  // nothing and gives 0.
  if (r.ptr == t.data()) return 0;
  // For int the limit is 2147483647, or 2147483648 after a minus sign, so "-2147483648" is read
  // exactly and "-2147483649" saturates.
  const U limit = negative ? U(std::numeric_limits<T>::max()) + 1 : U(std::numeric_limits<T>::max());
  if (r.ec == std::errc::result_out_of_range || magnitude > limit) {
    return negative ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
  }
  // Negating in unsigned arithmetic wraps instead of overflowing: magnitude 2147483648 turns into
  // the bit pattern of the minimum int.
  return negative ? static_cast<T>(U(0) - magnitude) : static_cast<T>(magnitude);
}

template <typename... F>
std::string toChars(F... args) {
  // No terminator is written to the buffer; the string is built from the end pointer that to_chars
  // returns.
  char buf[512];
  const auto r = std::to_chars(buf, buf + sizeof buf, args...);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

}  // namespace

std::string intToString(int value) { return toChars(value); }
std::string int64ToString(int64_t value) { return toChars(value); }

std::string doubleToString(double value) {
  return toChars(value, std::chars_format::general, 6);
}

std::string doubleToStringFixed(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 100) decimals = 100;
  std::string s = toChars(value, std::chars_format::fixed, decimals);
  if (s.empty()) s = doubleToString(value);  // beyond the buffer: very large values
  return s;
}

int toInt(std::string_view text) { return parseInteger<int>(text); }
int64_t toInt64(std::string_view text) { return parseInteger<int64_t>(text); }

double toDouble(std::string_view text) {
  std::string_view t = skipSpace(text);
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  // Only decimal forms (no "inf", "nan" or hexadecimal), as stream extraction reads them.
  const size_t digitAt = (!t.empty() && t[0] == '-') ? 1 : 0;
  if (digitAt >= t.size() || !((t[digitAt] >= '0' && t[digitAt] <= '9') || t[digitAt] == '.')) {
    return 0.0;
  }
  double v = 0.0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  if (r.ptr == t.data()) return 0.0;
  if (r.ec == std::errc::result_out_of_range) {
    // Underflow has a negative exponent; anything else overflowed.
    const std::string_view read(t.data(), static_cast<size_t>(r.ptr - t.data()));
    // "1e-999" has a minus after the exponent letter and gives 0, while "-1e999" has none and
    // gives the lowest finite double.
    const size_t e = read.find_first_of("eE");
    if (e != std::string_view::npos && e + 1 < read.size() && read[e + 1] == '-') return 0.0;
    return (digitAt ? -1.0 : 1.0) * std::numeric_limits<double>::max();
  }
  return v;
}

}  // namespace deckcore
