/*
 * Converts numbers to text and back independently of the locale. Writing goes through Decimal:
 * std::to_chars supplies the shortest digits that identify the value, and the two writers lay them
 * out, one by a pattern, the other plainly or with an exponent. Reading comes in two strengths
 * that share the "&h" and "&o" reader: valOf takes whatever number the text begins with and falls
 * back to 0, while readItemNumber wants the whole text to be a number and otherwise returns
 * nothing.
 */
#include "shell/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace turnova {
namespace {

// Decimal digits and exponent of a value: value = 0.d1d2d3... x 10^pointPos.
struct Decimal {
  std::string digits;  // no leading or trailing zeros; empty for 0
  int pointPos = 0;
  bool negative = false;
};

// The value must be finite, as the parsing relies on an "e" in the text. 1234.5 is written
// "1.2345e+03" and gives digits "12345" with pointPos 4. Single narrows to float first, so the
// float nearest 0.1 yields the digit 1 and not the longer expansion it has as a double.
Decimal toDecimal(double value, NumberWidth width) {
  char buf[64];
  std::to_chars_result r;
  if (width == NumberWidth::Single)
    r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(value), std::chars_format::scientific);
  else
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string s(buf, r.ptr);
  Decimal d;
  std::size_t i = 0;
  if (s[i] == '-') {
    d.negative = true;
    ++i;
  }
  const std::size_t e = s.find('e');
  for (; i < e; ++i)
    if (s[i] != '.') d.digits += s[i];
  const int exponent = std::stoi(s.substr(e + 1));
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) {
    // Zero drops its sign here, so a negative zero is not written as "-0".
    d.negative = false;
    return d;
  }
  d.pointPos = exponent + 1;
  return d;
}

// Rounds the decimal to the given number of fraction digits, halves away from zero.
void roundDecimal(Decimal& d, int fractionDigits) {
  // The number of leading digits that survive. Rounding works on these decimal digits and not on
  // the binary value: 2.675 at two places keeps 3 of "2675" and becomes 2.68, though the double
  // lies slightly below 2.675.
  const int keep = d.pointPos + fractionDigits;
  if (keep < 0 || static_cast<int>(d.digits.size()) <= keep) {
    if (keep < 0) d.digits.clear();
    return;
  }
  const bool up = d.digits[keep] >= '5';
  d.digits.resize(keep);
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i >= 0) {
      ++d.digits[i];
    } else {
      // The carry ran past the first digit: 9.96 at one place turns "99" into "00", then "100"
      // with pointPos 2, which is 10.
      d.digits.insert(d.digits.begin(), '1');
      ++d.pointPos;
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.pointPos = 0;
}

bool isPatternChar(QChar c) { return c == u'0' || c == u'#' || c == u'.' || c == u','; }

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

}  // namespace

// The first unbroken run of pattern characters is replaced by the number, and the text around it
// is kept. "0" demands a digit and "#" permits one in the fraction: 3 gives "3.00" with "0.00" but
// "3" with "0.##". A comma in the run is consumed without producing a separator.
QString formatNumber(double value, const QString& pattern) {
  qsizetype start = 0;
  while (start < pattern.size() && !isPatternChar(pattern[start])) ++start;
  qsizetype end = start;
  while (end < pattern.size() && isPatternChar(pattern[end])) ++end;
  const QString section = pattern.mid(start, end - start);
  const qsizetype point = section.indexOf(u'.');
  const QString intPart = point < 0 ? section : section.left(point);
  const QString fracPart = point < 0 ? QString() : section.mid(point + 1);
  const int minInt = static_cast<int>(intPart.count(u'0'));
  const int minFrac = static_cast<int>(fracPart.count(u'0'));
  const int maxFrac = static_cast<int>(fracPart.count(u'0') + fracPart.count(u'#'));

  // NaN and the infinities are formatted as zero.
  Decimal d = std::isfinite(value) ? toDecimal(value, NumberWidth::Double) : Decimal{};
  roundDecimal(d, maxFrac);
  const int n = static_cast<int>(d.digits.size());
  std::string integer, fraction;
  // Digits that ran out are filled up with zeros: 1200 is held as "12" with pointPos 4.
  for (int i = 0; i < d.pointPos; ++i) integer += i < n ? d.digits[i] : '0';
  if (d.pointPos < 0) fraction = std::string(-d.pointPos, '0');
  if (d.pointPos < n) fraction += d.digits.substr(std::max(d.pointPos, 0));
  while (static_cast<int>(integer.size()) < minInt) integer.insert(integer.begin(), '0');
  while (static_cast<int>(fraction.size()) < minFrac) fraction += '0';
  std::string number = integer;
  if (!fraction.empty() || (point >= 0 && minFrac > 0)) number += '.' + fraction;
  // A negative value rounded away to nothing gets no minus: -0.04 with "0.0" is "0.0".
  if (d.negative && !d.digits.empty()) number.insert(number.begin(), '-');
  return pattern.left(start) + QString::fromLatin1(number.c_str()) + pattern.mid(end);
}

QString shortestNumberText(double value, NumberWidth width) {
  if (std::isnan(value)) return QStringLiteral("0");
  // The file has no word for infinity: the largest finite value reads back closest.
  if (std::isinf(value))
    value = std::copysign(width == NumberWidth::Single ? double(std::numeric_limits<float>::max())
                                                       : std::numeric_limits<double>::max(), value);
  // This decides only when the exponent form starts; it cuts no digits. In single width 1234567
  // stays plain and 10000000 becomes "1E+07".
  const int precision = width == NumberWidth::Single ? 7 : 15;
  const Decimal d = toDecimal(value, width);
  if (d.digits.empty()) return QStringLiteral("0");
  std::string out = d.negative ? "-" : "";
  const int exponent = d.pointPos - 1;
  const int n = static_cast<int>(d.digits.size());
  if (exponent >= precision || exponent < -4) {
    out += d.digits[0];
    if (n > 1) out += '.' + d.digits.substr(1);
    const int a = std::abs(exponent);
    out += exponent < 0 ? "E-" : "E+";
    if (a < 10) out += '0';
    out += std::to_string(a);
  } else if (d.pointPos <= 0) {
    // Values below 1 have no zero before the point: 0.5 is ".5" and 0.0001 is ".0001", while
    // 0.00001 has already gone to "1E-05".
    out += '.' + std::string(-d.pointPos, '0') + d.digits;
  } else if (d.pointPos >= n) {
    out += d.digits + std::string(d.pointPos - n, '0');
  } else {
    out += d.digits.substr(0, d.pointPos) + '.' + d.digits.substr(d.pointPos);
  }
  return QString::fromLatin1(out.c_str());
}

namespace {

// Reads "&h..." or "&o..." at pos; nothing when it is not there.
std::optional<double> readRadix(const QString& t, qsizetype& pos) {
  if (pos + 1 >= t.size() || t[pos] != u'&') return std::nullopt;
  const QChar kind = t[pos + 1].toLower();
  const int base = kind == u'h' ? 16 : kind == u'o' ? 8 : 0;
  if (!base) return std::nullopt;
  qsizetype i = pos + 2;
  std::uint64_t v = 0;
  int digits = 0;
  while (i < t.size()) {
    const int c = t[i].toLower().unicode();
    const int digit = (c >= '0' && c <= '9') ? c - '0' : (base == 16 && c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (digit < 0 || digit >= base) break;
    v = v * base + digit;
    ++digits;
    ++i;
    // Checking after each digit keeps v far from overflowing its 64 bits, however long the
    // literal.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  // The position moves only on success, so callers can go on to read a decimal number from the
  // same place.
  pos = i;
  // Short literals are 16-bit values, longer ones 32-bit, both signed.
  if (v <= 0xFFFF && ((base == 16 && digits <= 4) || (base == 8 && digits <= 6)))
    return static_cast<double>(static_cast<std::int16_t>(v));
  // The digit count matters as well as the value: "&hFFFF" is -1, but "&h0FFFF" has five digits
  // and is 65535.
  return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
}

}  // namespace

// Blanks and line breaks are dropped even between digits, so "1 234" is 1234. Reading stops at the
// first character that does not fit: "12abc" is 12, and a text without leading digits is 0.
double valOf(const QString& text) {
  QString t;
  for (QChar c : text)
    if (!isBlank(c) && c != u'\n' && c != u'\r') t += c;
  qsizetype pos = 0;
  if (auto r = readRadix(t, pos)) return *r;
  std::string s;
  qsizetype i = 0;
  if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) s += static_cast<char>(t[i++].unicode());
  bool digits = false, seenPoint = false;
  for (; i < t.size(); ++i) {
    const QChar c = t[i];
    if (c.isDigit() && c.unicode() < 128) {
      s += static_cast<char>(c.unicode());
      digits = true;
    } else if (c == u'.' && !seenPoint) {
      s += '.';
      seenPoint = true;
    } else {
      break;
    }
  }
  if (!digits) return 0.0;
  if (i < t.size() && (t[i].toLower() == u'e' || t[i].toLower() == u'd')) {
    std::string e = "e";
    qsizetype j = i + 1;
    if (j < t.size() && (t[j] == u'-' || t[j] == u'+')) e += static_cast<char>(t[j++].unicode());
    bool expDigits = false;
    for (; j < t.size() && t[j].isDigit() && t[j].unicode() < 128; ++j) {
      e += static_cast<char>(t[j].unicode());
      expDigits = true;
    }
    // An exponent counts only when digits follow it, so "5e" and "5d+" both read as 5.
    if (expDigits) s += e;
  }
  // std::from_chars accepts no leading plus.
  if (s[0] == '+') s.erase(0, 1);
  double v = 0.0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

int intValOf(const QString& text) {
  const double v = valOf(text);
  if (std::isnan(v)) return 0;
  // The clamp comes before the cast because converting an out-of-range double to int is undefined.
  // The cast cuts toward zero: "-3.9" gives -3.
  return static_cast<int>(std::clamp(v, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

std::optional<double> readItemNumber(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return 0.0;
  if (t.compare(QLatin1String("#TRUE#"), Qt::CaseInsensitive) == 0) return -1.0;
  if (t.compare(QLatin1String("#FALSE#"), Qt::CaseInsensitive) == 0) return 0.0;
  qsizetype pos = 0;
  // A radix literal with anything after it is refused, where valOf would ignore the rest.
  if (auto r = readRadix(t, pos)) return pos == t.size() ? r : std::nullopt;
  std::string s;
  for (QChar c : t) {
    if (c.unicode() >= 128) return std::nullopt;
    char ch = static_cast<char>(c.unicode());
    // "d" is accepted as an exponent letter, so "1d3" is 1000.
    if (ch == 'd' || ch == 'D') ch = 'e';
    s += ch;
  }
  std::size_t start = 0;
  if (s[0] == '+' || s[0] == '-') start = 1;
  // from_chars takes no "+" and needs a digit before the point; the settings file has ".5".
  std::string body = s.substr(start);
  // Demanding a digit or a point also keeps out "inf" and "nan", which std::from_chars would
  // accept.
  if (body.empty() || !(std::isdigit(static_cast<unsigned char>(body[0])) || body[0] == '.')) return std::nullopt;
  if (body[0] == '.') body.insert(body.begin(), '0');
  double v = 0.0;
  const auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  // Stopping short of the end means trailing characters, so "12abc" is refused.
  if (r.ec != std::errc() || r.ptr != body.data() + body.size()) return std::nullopt;
  return s[0] == '-' ? -v : v;
}

}  // namespace turnova
