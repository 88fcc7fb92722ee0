#pragma once
// Small stateless text helpers every subsystem of the main program calls: durations and byte
// counts for display, path splitting, the prefix test, byte-per-character UTF-8 texts, the
// case-insensitive name sort and the local Unix time. None reports an error: a failure gives
// an empty or false result. User-interface thread only.
#include <QString>
#include <QStringList>

#include <cstdint>

namespace turnova {

// "mm:ss" or "h:mm:ss" (hours never folded into days), or the long form
// "d Days, h Hours, m Minutes, ss Seconds" that leaves out empty leading parts. The seconds
// are rounded by their format first, so 59.6 s with "00" is a whole minute.
QString formatTime(double seconds, bool longForm, const QString& secondsFormat);
// "1024 bytes", else KB, MB or GB in the number format ("1.50 KB").
QString formatSize(std::int32_t bytes, const QString& numberFormat);

// The name after the last "/" (or "\" in legacy text); the whole text when there is none.
QString getFileNameOnly(const QString& path);
// The part up to and including the last "/" (or "\"); empty when there is none.
QString getPathOnly(const QString& path);

// The text begins with the prefix, letter case ignored; an empty prefix always does.
bool startsWith(const QString& text, const QString& prefix);

// Texts that hold one byte a character (as read byte by byte from a file), turned into and
// out of UTF-8: utf8Encode gives the UTF-8 bytes of a text, utf8Decode reads such bytes back
// (empty text when they are not valid UTF-8).
QString utf8Encode(const QString& text, bool removeLineBreaks);
QString utf8Decode(const QString& bytes);

// Sorts elements 1 to last - first of the list in place, letter case ignored; element 0 and
// those past that range stay. Does nothing when the list's upper bound is below 2.
void sortStrings(QStringList& list, int first, int last);

// Seconds since 1970 counted in local time (the scrobbler log's stamps), as decimal text.
QString getUnixTime();

}  // namespace turnova
