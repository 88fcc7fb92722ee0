#include "options/option_values.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "skin/skin_numbers.h"

namespace turnova::options {

std::optional<double> numberIn(const QString& text) {
  static const QRegularExpression number(QStringLiteral("^[ \\t]*[+-]?(\\d|\\.\\d)"));
  if (!number.match(text).hasMatch()) return std::nullopt;
  return leadingNumber(text);
}

std::optional<MemoryChoice> memoryPerStreamFrom(const QString& text) {
  double mb = leadingNumber(text);
  if (!(mb > 0)) return std::nullopt;
  const bool capped = mb > 1024;
  if (capped) mb = 1024;
  return MemoryChoice{static_cast<std::int64_t>(std::llround(mb * 1048576.0)), capped};
}

QString megabytesText(std::int64_t bytes) {
  return QString::number(static_cast<std::int64_t>(roundHalfEven(static_cast<double>(bytes) / 1048576.0)));
}

std::optional<float> cpuLoadFrom(const QString& text) {
  const auto percent = numberIn(text);
  if (!percent) return std::nullopt;
  return std::clamp(static_cast<float>(*percent), 0.01f, 100.0f);
}

std::optional<float> preAmpFrom(const QString& text) {
  const auto db = numberIn(text);
  if (!db) return std::nullopt;
  return static_cast<float>(*db);
}

int eqTypeFrom(const QString& text) {
  static const QString names[] = {QStringLiteral("Shelving"), QStringLiteral("Passing"), QStringLiteral("Full Spectrum"),
                                  QStringLiteral("4-Band")};
  for (int type = 0; type < 4; ++type)
    if (text == names[type]) return type;
  return static_cast<int>(std::clamp(roundHalfEven(leadingNumber(text)), 0.0, 3.0));
}

QString eqTypeText(int type) {
  static const char* const names[] = {"Shelving", "Passing", "Full Spectrum", "4-Band"};
  return type >= 0 && type < 4 ? QString::fromLatin1(names[type]) : QString::number(type);
}

bool monoFrom(const QString& text) { return text.compare(QStringLiteral("mono"), Qt::CaseInsensitive) == 0; }

std::optional<int> mp3QualityFrom(const QString& text) {
  const double kbps = leadingNumber(text);
  if (kbps < 32 || kbps > 320) return std::nullopt;
  return static_cast<int>(roundHalfEven(kbps));
}

std::optional<float> oggQualityFrom(const QString& text) {
  const auto q = numberIn(text);
  if (!q || *q < -1 || *q > 10) return std::nullopt;
  return static_cast<float>(*q);
}

std::optional<int> automixModeFrom(const QString& text) {
  const double n = leadingNumber(text);
  if (!(n > 0)) return std::nullopt;
  return static_cast<int>(std::clamp(roundHalfEven(n - 1), 0.0, 2.0));
}

float fadeTimeFrom(const QString& text) {
  const double seconds = leadingNumber(text);
  return seconds < 0.1 ? 0.1f : static_cast<float>(seconds);
}

double fadeStartFrom(const QString& text) { return std::clamp(leadingNumber(text) / 100.0, 0.0, 1.0); }

std::optional<int> cueModeFrom(const QString& text) {
  if (text == u"Turnova") return 0;
  if (text == u"CDJ") return 1;
  if (text == u"Zorb" || text == u"Zorb A") return 2;
  if (text == u"Zorb B") return 3;
  return std::nullopt;
}

QString cueModeText(int mode) {
  static const char* const names[] = {"Turnova", "CDJ", "Zorb A", "Zorb B"};
  return mode >= 0 && mode < 4 ? QString::fromLatin1(names[mode]) : QString();
}

std::optional<QString> daylightSkinChoice(const SkinNames& names, const QString& current, bool daylight) {
  if (current.isEmpty()) return std::nullopt;
  if (daylight && current == names.normal) return names.daylight;
  if (daylight && current == names.wide) return names.wideDaylight;
  if (!daylight && current == names.daylight) return names.normal;
  if (!daylight && current == names.wideDaylight) return names.wide;
  return std::nullopt;
}

std::optional<QString> cdDatabaseServerFrom(const QString& text) {
  const QString typed = text.trimmed();
  if (typed.isEmpty()) return QString();
  const QUrl url(typed, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty() || !url.userInfo().isEmpty())
    return std::nullopt;
  return typed;
}

std::optional<int> sampleRateFrom(const QString& text) {
  const double rate = leadingNumber(text);
  if (!(rate > 1000 && rate < 193000)) return std::nullopt;
  return static_cast<int>(roundHalfEven(rate));
}

std::optional<int> bufferSizeFrom(const QString& text) {
  const double units = leadingNumber(text);
  if (!(units >= 5) || units > 1000) return std::nullopt;
  return static_cast<int>(roundHalfEven(units));
}

std::optional<int> soundCardFrom(const QString& text) {
  const double n = leadingNumber(text);
  if (!(n >= 0 && n < 10)) return std::nullopt;
  return static_cast<int>(roundHalfEven(n));
}

}  // namespace turnova::options
