/*
 * Turns item text into values and back. ItemReader walks the text once from front to back and
 * hands out raw items, which the read functions convert; the written functions make the output
 * forms. writtenText escapes, but ItemReader returns quoted text as it stands, so unescaping is a
 * separate step for the caller. A failed conversion gives an empty result and sets the error;
 * success leaves the error untouched.
 */
#include "shell/settings_text.h"

#include <cmath>
#include <limits>

#include "shell/number_text.h"

namespace turnova {
namespace {

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }
bool isLineEnd(QChar c) { return c == u'\r' || c == u'\n'; }

const QString kQuoteEscape = QStringLiteral("\\\\'");
const QString kCrEscape = QStringLiteral("\\\\r'");
const QString kLfEscape = QStringLiteral("\\\\n'");

}  // namespace

QString itemErrorDescription(ItemError error) {
  switch (error) {
    case ItemError::Overflow: return QStringLiteral("Overflow");
    case ItemError::TypeMismatch: return QStringLiteral("Type mismatch");
    case ItemError::PastEnd: return QStringLiteral("Input past end of file");
    case ItemError::None: break;
  }
  return {};
}

// Looks ahead without moving pos_. Trailing line breaks count as the end here, while next would
// still return an empty item for them.
bool ItemReader::atEnd() const {
  for (qsizetype i = pos_; i < text_.size(); ++i)
    if (!isBlank(text_[i]) && !isLineEnd(text_[i])) return false;
  return true;
}

std::optional<QString> ItemReader::next() {
  while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
  if (pos_ >= text_.size()) return std::nullopt;
  QString item;
  if (text_[pos_] == u'"') {
    // The search runs across commas and line breaks, so both can be part of a quoted item. Without
    // a closing quote the item takes the rest of the text.
    const qsizetype close = text_.indexOf(u'"', pos_ + 1);
    const qsizetype end = close < 0 ? text_.size() : close;
    item = text_.mid(pos_ + 1, end - pos_ - 1);
    pos_ = close < 0 ? text_.size() : close + 1;
    // Anything between the closing quote and the delimiter is not part of the item.
    while (pos_ < text_.size() && text_[pos_] != u',' && !isLineEnd(text_[pos_])) ++pos_;
  } else {
    const qsizetype start = pos_;
    while (pos_ < text_.size() && text_[pos_] != u',' && !isLineEnd(text_[pos_])) ++pos_;
    item = text_.mid(start, pos_ - start).trimmed();
  }
  // Consumes a single delimiter, with CR LF counting as one: 5,,7 gives 5, an empty item and 7,
  // and an empty line gives an empty item too.
  if (pos_ < text_.size()) {
    if (text_[pos_] == u',') {
      ++pos_;
    } else if (text_[pos_] == u'\r') {
      ++pos_;
      if (pos_ < text_.size() && text_[pos_] == u'\n') ++pos_;
    } else {
      ++pos_;
    }
  }
  return item;
}

QString escapeItemText(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    if (c == u'"') out += kQuoteEscape;
    else if (c == u'\r') out += kCrEscape;
    else if (c == u'\n') out += kLfEscape;
    else out += c;
  }
  return out;
}

QString unescapeItemText(const QString& text) {
  if (!text.contains(QStringLiteral("\\\\"))) return text;
  QString out;
  out.reserve(text.size());
  // Each escape is three characters long and becomes one. Backslashes that begin none of the three
  // are copied unchanged.
  for (qsizetype i = 0; i < text.size();) {
    if (QStringView(text).mid(i).startsWith(kQuoteEscape)) {
      out += u'"';
      i += kQuoteEscape.size();
    } else if (QStringView(text).mid(i).startsWith(kCrEscape)) {
      out += u'\r';
      i += kCrEscape.size();
    } else if (QStringView(text).mid(i).startsWith(kLfEscape)) {
      out += u'\n';
      i += kLfEscape.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

QString writtenText(const QString& text) { return u'"' + escapeItemText(text) + u'"'; }
QString writtenFlag(bool on) { return on ? QStringLiteral("#TRUE#") : QStringLiteral("#FALSE#"); }
QString writtenInt(int value) { return QString::number(value); }
QString writtenSingle(float value) { return shortestNumberText(value, NumberWidth::Single); }
QString writtenDouble(double value) { return shortestNumberText(value, NumberWidth::Double); }

std::optional<int> readIntItem(const QString& item, ItemError& error) {
  const auto v = readItemNumber(item);
  if (!v) {
    error = ItemError::TypeMismatch;
    return std::nullopt;
  }
  const double rounded = std::nearbyint(*v);  // halves to the even neighbour
  // Written as a negation so that NaN, which fails both comparisons, also ends here. The test must
  // precede the cast, since converting an out-of-range double to int is undefined. By default
  // rounding 2.5 gives 2 and 3.5 gives 4.
  if (!(rounded >= std::numeric_limits<int>::min() && rounded <= std::numeric_limits<int>::max())) {
    error = ItemError::Overflow;
    return std::nullopt;
  }
  return static_cast<int>(rounded);
}

std::optional<float> readSingleItem(const QString& item, ItemError& error) {
  const auto v = readItemNumber(item);
  if (!v) {
    error = ItemError::TypeMismatch;
    return std::nullopt;
  }
  // Compared as a double before narrowing: 1e39 overflows, as the largest float is about 3.4e38.
  if (std::abs(*v) > std::numeric_limits<float>::max()) {
    error = ItemError::Overflow;
    return std::nullopt;
  }
  return static_cast<float>(*v);
}

std::optional<double> readDoubleItem(const QString& item, ItemError& error) {
  const auto v = readItemNumber(item);
  if (!v) error = ItemError::TypeMismatch;
  return v;
}

std::optional<bool> readFlagItem(const QString& item, ItemError& error) {
  const QString t = item.trimmed();
  if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
  if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
  // The written forms with hash marks match neither word above, so they too are left to
  // readItemNumber.
  const auto v = readItemNumber(t);
  if (!v) {
    error = ItemError::TypeMismatch;
    return std::nullopt;
  }
  return *v != 0.0;
}

}  // namespace turnova
