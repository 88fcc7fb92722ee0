#pragma once
// The number rules every skin text shares: the leading number of a text, whole numbers rounded
// halves to even with checked 16- and 32-bit conversions, and display texts from digit patterns.
// Numbers in texts are always read with a "." point, whatever the locale.
#include <QLocale>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <stdexcept>

#include "skin/skin_errors.h"

namespace turnova {

// OverflowError (skin_errors.h) is raised when a whole number does not fit its field; a skin
// that overflows after the zoom stops loading with it.

// Blanks and tabs skipped, an optional sign, digits, an optional "." and fraction, an optional
// exponent; 0 when the text starts with no number.
double leadingNumber(QStringView text);
// The whole text (blanks around it aside) is one number.
bool isNumber(QStringView text);

// Nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
double roundHalfEven(double value);
// Rounded halves to even; OverflowError when outside the type's range or not a number.
std::int16_t toInt16(double value);
std::int32_t toInt32(double value);

// "0.0", "00", "000.00" ...: every 0 a digit always shown, as many decimals as the pattern
// has after its point, halves rounded away from zero, the locale's decimal separator.
QString formatDigitPattern(double value, QStringView pattern, const QLocale& locale = QLocale::system());

}  // namespace turnova
