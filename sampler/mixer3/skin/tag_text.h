#pragma once
// Readers of the tag-structured texts of skins and other stored texts: an element is
// "<name>value</name>", nested elements allowed, no attributes, comments or entities. A value
// runs to the first closing tag of its name, and keeps the case it is written in.
// Positions are 1-based UTF-16 positions.
#include <QString>

namespace turnova {

// Lower-cases one UTF-16 unit at a time (simple mapping), so a position found in the copy is
// the same position in the text ("ß" and "İ" stay one unit each).
QString lowerCaseCopy(const QString& text);

// Value of the first element `name` (matched in any case), or def when it is missing, has no
// closing tag, or is empty. With cut, the found element, tags included, is removed from text.
QString getXMLTag(QString& text, const QString& name, bool cut = false, const QString& def = QString());

// Value of the first element `name` at or after position start (below 1 counts as 1), searched
// in lowerText, the caller's lower-case copy of text (filled when empty), so `name` must be
// lower case. next receives the position just after the closing tag; it is left unchanged,
// and the empty text returned, when nothing is found. With cut, the element is removed from
// text and, when the caller handed one in, from lowerText too.
QString getNextXMLTag(QString& text, const QString& name, bool cut, int start, int& next, QString& lowerText);

// "yes", "1", "true", "ja" -> true; "no", "0", "false", "nee" -> false (blanks around and
// letter case ignored); anything else -> def.
bool parseYesNo(const QString& text, bool def);

}  // namespace turnova
