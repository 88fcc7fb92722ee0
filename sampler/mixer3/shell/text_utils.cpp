/*
 * Formats times and sizes for display, splits paths, converts between text and UTF-8 bytes held
 * one per character, and sorts string lists. The functions keep no state and, apart from the sort,
 * which reorders the caller's list in place, return new values.
 */
#include "shell/text_utils.h"

#include <QDateTime>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <utility>

#include "shell/number_text.h"

namespace turnova {

QString formatTime(double seconds, bool longForm, const QString& secondsFormat) {
  long long hours = 0, minutes = 0;
  // Minutes are taken from the seconds as they will be displayed. If the format rounds 59.7 to 60,
  // this gives one minute, and the max() below turns the remaining -0.3 into 0, so the result is
  // 01:00 and not 00:60.
  const double shown = valOf(formatNumber(seconds, secondsFormat));
  if (shown >= 60.0) {
    minutes = static_cast<long long>(std::floor(shown / 60.0));
    seconds = std::max(0.0, seconds - static_cast<double>(minutes) * 60.0);
  }
  if (minutes >= 60) {
    hours = minutes / 60;
    minutes -= hours * 60;
  }
  QString text;
  if (longForm) {
    // Only the long form splits off days: 90000 seconds give 1 Days, 1 Hours, while the short form
    // starts with 25.
    if (hours >= 24) {
      text = QString::number(hours / 24) + QStringLiteral(" Days, ");
      hours %= 24;
    }
    if (hours > 0) text += QString::number(hours) + QStringLiteral(" Hours, ");
    if (minutes > 0) text += QString::number(minutes) + QStringLiteral(" Minutes, ");
    return text + formatNumber(seconds, secondsFormat) + QStringLiteral(" Seconds");
  }
  if (hours > 0) text = formatNumber(static_cast<double>(hours), QStringLiteral("00")) + u':';
  return text + formatNumber(static_cast<double>(minutes), QStringLiteral("00")) + u':' +
         formatNumber(seconds, secondsFormat);
}

// Limits are inclusive, so 1024 still shows as bytes. A 32-bit count stays below 2 GB.
QString formatSize(std::int32_t bytes, const QString& numberFormat) {
  constexpr double kKB = 1024.0;
  const double b = bytes;
  if (b <= kKB) return formatNumber(b, QStringLiteral("0 bytes"));
  if (b <= kKB * kKB) return formatNumber(b / kKB, numberFormat) + QStringLiteral(" KB");
  if (b <= kKB * kKB * kKB) return formatNumber(b / kKB / kKB, numberFormat) + QStringLiteral(" MB");
  return formatNumber(b / kKB / kKB / kKB, numberFormat) + QStringLiteral(" GB");
}

namespace {

qsizetype lastSeparator(const QString& path) {
  return std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
}

}  // namespace

QString getFileNameOnly(const QString& path) {
  const qsizetype i = lastSeparator(path);
  return i < 0 ? path : path.mid(i + 1);
}

QString getPathOnly(const QString& path) {
  const qsizetype i = lastSeparator(path);
  return i < 0 ? QString() : path.left(i + 1);
}

bool startsWith(const QString& text, const QString& prefix) {
  if (text.size() < prefix.size()) return false;
  return text.left(prefix.size()).toLower() == prefix.toLower();
}

QString utf8Encode(const QString& text, bool removeLineBreaks) {
  // Each UTF-8 byte becomes one character from 0 to 255, so "é" turns into two. utf8Decode
  // reverses this.
  QString bytes = QString::fromLatin1(text.toUtf8());
  if (removeLineBreaks) bytes.remove(QStringLiteral("\r\n"));
  return bytes;
}

QString utf8Decode(const QString& bytes) {
  if (bytes.isEmpty()) return {};
  QByteArray raw;
  raw.reserve(bytes.size());
  for (QChar c : bytes) raw.append(static_cast<char>(c.unicode() & 0xFF));
  // Stateless makes a sequence cut off at the end an error instead of being kept for a next call.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The conversion runs on assignment to QString, so hasError() must come after it.
  QString text = decoder.decode(raw);
  return decoder.hasError() ? QString() : text;
}

void sortStrings(QStringList& list, int first, int last) {
  if (list.size() - 1 < 2) return;
  // A gap-halving sort over indexes 1 to n; element 0 is never moved. Capping n at size - 1 keeps
  // list[k] in range.
  const int n = std::min<int>(last - first, static_cast<int>(list.size()) - 1);
  if (n < 2) return;
  int gap = n;
  do {
    gap = std::max(gap / 2, 1);
    for (int i = 1; i <= n - gap; ++i) {
      int j = i, k = i + gap;
      while (j >= 1 && list[j].compare(list[k], Qt::CaseInsensitive) > 0) {
        std::swap(list[j], list[k]);
        k = j;
        j -= gap;
      }
    }
  } while (gap > 1);
}

QString getUnixTime() {
  const QDateTime now = QDateTime::currentDateTime();
  // Adds the local UTC offset, so at UTC+2 the result is 7200 above the true epoch seconds.
  return QString::number(now.toSecsSinceEpoch() + now.offsetFromUtc());
}

}  // namespace turnova
