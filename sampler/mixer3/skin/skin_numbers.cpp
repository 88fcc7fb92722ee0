/*
 * Turns skin text into numbers and numbers back into text or whole values. A scanner measures the
 * numeric prefix, and a separate parser converts just that slice, so text after the number is
 * ignored when reading a leading number but makes the whole-text test fail. The conversions to
 * integers share one rounding and range check. No state is kept between calls.
 */
#include "skin/skin_numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace turnova {

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Length of the number at the start of text (after blanks), 0 when there is none.
qsizetype numberLength(QStringView text, qsizetype& start) {
  qsizetype i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  start = i;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
  const qsizetype intStart = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  bool digits = i > intStart;
  if (i < text.size() && text[i] == u'.') {
    const qsizetype fracStart = ++i;
    while (i < text.size() && isDigit(text[i])) ++i;
    digits = digits || i > fracStart;
  }
  // One digit on either side of the point is enough: "5." and ".5" count, while "-" and "." give
  // 0.
  if (!digits) return 0;
  if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    qsizetype j = i + 1;
    if (j < text.size() && (text[j] == u'+' || text[j] == u'-')) ++j;
    const qsizetype expStart = j;
    while (j < text.size() && isDigit(text[j])) ++j;
    // An exponent is taken only with at least one digit: "2e3" has length 4, but "2e" and "2e+"
    // stop after the 2.
    if (j > expStart) i = j;
  }
  return i - start;
}

double parse(QStringView text) {
  std::string ascii = text.toLatin1().toStdString();
  if (!ascii.empty() && ascii[0] == '+') ascii.erase(0, 1);
  if (!ascii.empty() && ascii.back() == '.') ascii.pop_back();  // "5." is 5
  if (ascii.empty() || ascii == "-") return 0.0;
  // Stays 0 if from_chars fails, as for an exponent too large for a double.
  double value = 0.0;
  std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  return value;
}

template <typename T>
T checkedWhole(double value) {
  // Rounding comes before the range check, so for 16 bits 32766.5 gives 32766, while 32767.5
  // becomes 32768 and throws.
  const double r = roundHalfEven(value);
  if (!std::isfinite(r) || r < double(std::numeric_limits<T>::min()) || r > double(std::numeric_limits<T>::max()))
    throw OverflowError();
  return static_cast<T>(r);
}

}  // namespace

double leadingNumber(QStringView text) {
  qsizetype start = 0;
  const qsizetype n = numberLength(text, start);
  return n == 0 ? 0.0 : parse(text.mid(start, n));
}

bool isNumber(QStringView text) {
  const QStringView trimmed = text.trimmed();
  qsizetype start = 0;
  const qsizetype n = numberLength(trimmed, start);
  return n > 0 && start == 0 && n == trimmed.size();
}

double roundHalfEven(double value) {
  // nearbyint follows the rounding mode, which is round-to-nearest-even unless changed.
  return std::nearbyint(value);
}

std::int16_t toInt16(double value) { return checkedWhole<std::int16_t>(value); }
std::int32_t toInt32(double value) { return checkedWhole<std::int32_t>(value); }

// Only the pattern's length and its first point matter: 3.14159 with "0.00" scales to 314 and is
// split into "3" and "14". Integer digits are a minimum, so 5 with "000" gives "005".
QString formatDigitPattern(double value, QStringView pattern, const QLocale& locale) {
  const qsizetype point = pattern.indexOf(u'.');
  const int decimals = point < 0 ? 0 : int(pattern.size() - point - 1);
  const int intDigits = int(point < 0 ? pattern.size() : point);
  const double scale = std::pow(10.0, decimals);
  // Half away from zero; the small nudge keeps 0.05 (stored as 0.04999...) at 0.1.
  const double scaled = std::round(value * scale * (1.0 + 4 * std::numeric_limits<double>::epsilon()));
  // Tested after rounding, so -0.04 with one decimal shows no minus sign.
  const bool negative = scaled < 0;
  const double magnitude = std::fabs(scaled);
  QString digits = QString::number(magnitude, 'f', 0);
  while (digits.size() < decimals + std::max(intDigits, 1)) digits.prepend(u'0');
  QString whole = digits.left(digits.size() - decimals);
  while (whole.size() > intDigits && whole.size() > 1 && whole.startsWith(u'0')) whole.remove(0, 1);
  if (intDigits == 0 && whole == QStringLiteral("0")) whole.clear();
  QString text = whole;
  if (decimals > 0) text += locale.decimalPoint() + digits.right(decimals);
  if (negative && magnitude != 0) text.prepend(u'-');
  return text;
}

}  // namespace turnova
