#pragma once
// The main program's number texts, all with the classic "C" rules (never the locale):
//  - formatNumber: the form runtime's digit patterns ("0", "00", "0.00", "0 bytes"), halves
//    rounded away from zero, "." as the decimal point;
//  - shortestNumberText: the settings file's numbers, the fewest digits that read back to
//    the same value, no "0" before the point (".5", "-.25"), E notation with a signed
//    exponent of at least two digits for very large and very small magnitudes ("1E-05");
//  - valOf: the lenient reading of the form runtime's Val (leading number, "&h" hex);
//  - readItemNumber: the strict reading of one settings item.
// Other subsystems that format or read numbers the same way use these.
#include <QString>

#include <optional>

namespace turnova {

QString formatNumber(double value, const QString& pattern);

enum class NumberWidth { Single, Double };
QString shortestNumberText(double value, NumberWidth width);

// The number at the start of the text, blanks ignored; "&h" and "&o" read hexadecimal and
// octal (up to four hex digits as a 16-bit value, up to eight as a 32-bit one); 0 when the
// text starts with no number.
double valOf(const QString& text);
// valOf's number cut to a whole one toward zero, held at an int's bounds: names and files can
// carry any digits.
int intValOf(const QString& text);

// The whole text (blanks around it dropped) as a number: decimal with optional sign, point
// and exponent (E or D), "&h" hexadecimal, "#TRUE#" (-1) and "#FALSE#" (0); an empty text
// is 0. Nothing when anything else is in the text.
std::optional<double> readItemNumber(const QString& text);

}  // namespace turnova
