/*
 * Reads and removes tagged elements by plain string search. Elements are found in a lower-cased
 * copy, and the resulting indexes are then applied to the original text, which works only because
 * lower-casing keeps every position. getXMLTag makes a fresh copy for each call, while
 * getNextXMLTag reuses the caller's, which must match the text between calls.
 */
#include "skin/tag_text.h"

#include <algorithm>

namespace turnova {

QString lowerCaseCopy(const QString& text) {
  QString lower = text;
  for (QChar& c : lower) c = c.toLower();
  return lower;
}

namespace {

struct Element {
  qsizetype open = -1;   // 0-based index of "<"
  qsizetype close = -1;  // 0-based index of "</"
};

// A missing closing tag also sets open to -1, so callers need to test only that field.
Element findElement(const QString& lower, const QString& name, qsizetype from) {
  Element e;
  const QString openTag = u'<' + name + u'>';
  e.open = lower.indexOf(openTag, from);
  if (e.open < 0) return e;
  e.close = lower.indexOf(QStringLiteral("</") + name + u'>', e.open);
  if (e.close <= e.open) e.open = -1;
  return e;
}

QString valueOf(const QString& text, const Element& e, qsizetype nameLength) {
  // The 2 counts "<" and ">": in "<x>ab</x>" the value starts at 3 and is 5 - 3 = 2 long.
  const qsizetype start = e.open + nameLength + 2;
  return text.mid(start, e.close - start);
}

void cutElement(QString& text, const Element& e, qsizetype nameLength) {
  // The 3 counts "</" and ">": in "a<x>1</x>b" this removes 5 + 1 + 3 - 1 = 8 units and leaves
  // "ab".
  text.remove(e.open, e.close + nameLength + 3 - e.open);
}

}  // namespace

QString getXMLTag(QString& text, const QString& name, bool cut, const QString& def) {
  const QString lowerName = lowerCaseCopy(name);
  const Element e = findElement(lowerCaseCopy(text), lowerName, 0);
  if (e.open < 0) return def;
  const QString value = valueOf(text, e, name.size());
  if (cut) cutElement(text, e, name.size());
  return value.isEmpty() ? def : value;
}

QString getNextXMLTag(QString& text, const QString& name, bool cut, int start, int& next, QString& lowerText) {
  if (lowerText.isEmpty()) lowerText = lowerCaseCopy(text);
  const qsizetype from = std::max(start, 1) - 1;
  if (from > lowerText.size()) return QString();
  const Element e = findElement(lowerText, name, from);
  if (e.open < 0) return QString();
  // The last 1 turns the index into a 1-based position: "<a>1</a>" gives 4 + 1 + 3 + 1 = 9.
  next = static_cast<int>(e.close + name.size() + 3) + 1;
  const QString value = valueOf(text, e, name.size());
  if (cut) {
    cutElement(text, e, name.size());
    // A copy filled here is cut too, so it never runs out of step with the text.
    cutElement(lowerText, e, name.size());
  }
  return value;
}

bool parseYesNo(const QString& text, bool def) {
  const QString t = lowerCaseCopy(text.trimmed());
  if (t == u"yes" || t == u"1" || t == u"true" || t == u"ja") return true;
  if (t == u"no" || t == u"0" || t == u"false" || t == u"nee") return false;
  return def;
}

}  // namespace turnova
