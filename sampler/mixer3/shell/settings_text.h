#pragma once
// The written form of the items of the settings files (dj.ini, mididevices.cfg): items parted
// by commas and line ends, texts in double quotes, flags as #TRUE#/#FALSE#, numbers in the
// classic "C" form. Every text is written escaped, so that no double quote or line break in a
// value can end it early and shift the items after it: a double quote becomes \\' (backslash,
// backslash, apostrophe), a CR \\r' and a LF \\n'. Files written with raw line breaks inside
// quotes still read.
#include <QString>

#include <optional>

namespace turnova {

// The classic error numbers the settings reader logs.
enum class ItemError : int { None = 0, Overflow = 6, TypeMismatch = 13, PastEnd = 62 };
QString itemErrorDescription(ItemError error);

// Reads items one after the other; line ends carry no meaning beyond closing an item.
class ItemReader {
 public:
  explicit ItemReader(QString text) : text_(std::move(text)) {}
  // Nothing but blanks and line breaks is left.
  bool atEnd() const;
  // The next item: a quoted item is everything between its quotes; an unquoted one runs to
  // the next comma or line end, blanks around it dropped. Nothing once past the end.
  std::optional<QString> next();

 private:
  QString text_;
  qsizetype pos_ = 0;
};

QString escapeItemText(const QString& text);
QString unescapeItemText(const QString& text);

QString writtenText(const QString& text);  // quoted and escaped
QString writtenFlag(bool on);
QString writtenInt(int value);
QString writtenSingle(float value);
QString writtenDouble(double value);

// Conversions of one read item to its form; on failure the error says why.
std::optional<int> readIntItem(const QString& item, ItemError& error);
std::optional<float> readSingleItem(const QString& item, ItemError& error);
std::optional<double> readDoubleItem(const QString& item, ItemError& error);
// "#TRUE#"/"#FALSE#", "True"/"False" in any case, or a number (true when not 0).
std::optional<bool> readFlagItem(const QString& item, ItemError& error);

}  // namespace turnova
