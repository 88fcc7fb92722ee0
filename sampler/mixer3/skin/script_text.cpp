// The text rules of the script language: splitting outside quotes and the arithmetic of
// expressions with its historic precedence (see scripting.h).
#include <QChar>
#include <QRegularExpression>

#include <charconv>
#include <cmath>

#include "skin/script_run.h"
#include "skin/scripting.h"

namespace turnova {

// Splits script text into pieces and works out its arithmetic. splitOutsideQuotes makes lines from
// inline texts and tokens from lines, dropping the quote marks; evalExpression breaks an
// expression at its operators until readScriptNumber gets a bare operand. Reading is lenient and
// yields 0 for text without a number, while the two "Written" tests are strict and tell a real 0
// from that. Results out of range are thrown as ScriptError.
QStringList splitOutsideQuotes(const QString& text, const QString& sep) {
  // Inside quotes the separator is parked as a marker that no script writes, so the plain
  // split below leaves quoted parts whole.
  const QString marker = sep == QLatin1String("\\n") ? QStringLiteral("/._n") : QStringLiteral("\\_*");
  QString joined;
  joined.reserve(text.size());
  bool quoted = false;
  bool protectedAny = false;
  for (qsizetype i = 0; i < text.size();) {
    const QChar c = text[i];
    if (c == u'"') {
      // An unclosed quote protects everything up to the end of the text.
      quoted = !quoted;
      ++i;
    } else if (quoted && QStringView(text).mid(i).startsWith(sep)) {
      joined += marker;
      protectedAny = true;
      i += sep.size();
    } else {
      joined += c;
      ++i;
    }
  }
  // Empty pieces are kept: two blanks in a row produce an empty token between them.
  QStringList pieces = joined.split(sep);
  if (protectedAny)
    for (QString& p : pieces) p = p.replace(marker, sep).trimmed();
  return pieces;
}

// Reads only the leading number and ignores what follows: "500ms" gives 500, and "1 000" gives
// 1000 because blanks are removed first.
double readScriptNumber(QStringView text) {
  QString digits;
  for (QChar c : text)
    if (c != u' ') digits += c;
  qsizetype i = 0;
  if (i < digits.size() && (digits[i] == u'-' || digits[i] == u'+')) ++i;
  const qsizetype begin = i;
  while (i < digits.size() && digits[i].isDigit() && digits[i].unicode() < 128) ++i;
  if (i < digits.size() && digits[i] == u'.') {
    ++i;
    while (i < digits.size() && digits[i].isDigit() && digits[i].unicode() < 128) ++i;
  }
  if (i == begin || (i == begin + 1 && digits[begin] == u'.')) return 0.0;
  bool ok = false;
  const double v = digits.left(i).toDouble(&ok);  // QString::toDouble reads the "C" form
  return ok ? v : 0.0;
}

bool scriptNumberWritten(QStringView text) {
  static const QRegularExpression number(QStringLiteral("^[-+]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)$"));
  return number.match(text.toString()).hasMatch();
}

bool scriptExpressionWritten(QStringView text) {
  static const QRegularExpression expression(
      QStringLiteral("^[-+]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([-+*/][-+]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+))*$"));
  return expression.match(text.toString()).hasMatch();
}

int readScriptPlayer(QStringView text) {
  const double n = std::nearbyint(readScriptNumber(text));  // halves to even
  // Keeps the cast within the range of int; the negated test would also catch a NaN.
  if (!(std::fabs(n) < 1e9)) throw ScriptError("Overflow");
  return static_cast<int>(n);
}

QString roundedNumberText(int decimals, double v) {
  const double scale = std::pow(10.0, decimals);
  const double rounded = std::round(v * scale) / scale + 0.0;  // + 0.0: no "-0"
  char buffer[400];
  // Fixed notation avoids exponents, and the buffer holds even the largest double, which has 309
  // digits.
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed);
  return QString::fromLatin1(buffer, static_cast<qsizetype>(r.ptr - buffer));
}

// The operator split first binds loosest, so "*" comes last in the calculation: "2+3*4" is (2+3)*4
// = 20, and "10-4/2" is 3. A leading minus works because the empty left part reads as 0: "-3" is
// 0-3.
double evalExpression(const QString& text) {
  for (const QChar op : {u'*', u'/', u'+', u'-'}) {
    if (!text.contains(op)) continue;
    const QStringList parts = text.split(op);
    double v = evalExpression(parts[0]);
    for (qsizetype i = 1; i < parts.size(); ++i) {
      const double p = evalExpression(parts[i]);
      switch (op.unicode()) {
        case u'*': v *= p; break;
        case u'/':
          if (p == 0) throw ScriptError("Division by zero");
          v /= p;
          break;
        case u'+': v += p; break;
        default: v -= p; break;
      }
    }
    if (!std::isfinite(v)) throw ScriptError("Overflow");
    return v;
  }
  return readScriptNumber(text);
}

}  // namespace turnova
