/*
 * Rebuilds three vocabulary lists from text files and adds script file names to the last one. The
 * text is consumed as one stream of fields, three to an entry, so field count and not line layout
 * decides where an entry ends. A read fault is thrown up to a per-file guard that logs it, which
 * lets the remaining files and the script scan go ahead.
 */
#include "skin/object_lists.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

#include "shell/folders.h"
#include "shell/log.h"
#include "skin/legacy_text.h"

namespace turnova {

namespace {

class ListReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads comma-separated fields as a stream, whatever the line breaks.
class FieldReader {
 public:
  explicit FieldReader(QString text) : text_(std::move(text)) {}

  // True when only blanks and line breaks are left.
  bool atEnd() {
    while (pos_ < text_.size() && (isBlank(text_[pos_]) || isLineBreak(text_[pos_]))) ++pos_;
    return pos_ >= text_.size();
  }

  // Skips leading blanks and line breaks, takes one field, then consumes at most one separator
  // after it. So a,,b yields "a", "" and "b", while blank lines yield nothing.
  QString next(const QString& fileName) {
    if (atEnd()) throw ListReadError("Input past end of file in " + fileName.toStdString());
    QString field;
    // Between quotes, commas, blanks and line breaks belong to the field; an unquoted field ends
    // at the first comma or line break and is trimmed.
    if (text_[pos_] == u'"') {
      const qsizetype close = text_.indexOf(u'"', pos_ + 1);
      if (close < 0) throw ListReadError("Input past end of file in " + fileName.toStdString());
      field = text_.mid(pos_ + 1, close - pos_ - 1);
      pos_ = close + 1;
      while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
    } else {
      const qsizetype start = pos_;
      while (pos_ < text_.size() && text_[pos_] != u',' && !isLineBreak(text_[pos_])) ++pos_;
      field = text_.mid(start, pos_ - start).trimmed();
    }
    if (pos_ < text_.size() && text_[pos_] == u',') {
      ++pos_;
    } else if (pos_ < text_.size() && text_[pos_] == u'\r') {
      // CR LF counts as one separator.
      ++pos_;
      if (pos_ < text_.size() && text_[pos_] == u'\n') ++pos_;
    } else if (pos_ < text_.size() && text_[pos_] == u'\n') {
      ++pos_;
    }
    return field;
  }

 private:
  static bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }
  static bool isLineBreak(QChar c) { return c == u'\r' || c == u'\n'; }

  QString text_;
  qsizetype pos_ = 0;
};

// Appends the file's entries; entries read before a fault stay. Throws ListReadError.
void readListFile(const QString& name, std::vector<ObjectListEntry>& list) {
  const QString path = findShippedFile(programFolder + QStringLiteral("/settings"), name);
  // A file that is not found is no fault: nothing is logged.
  if (path.isEmpty()) return;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw ListReadError(QStringLiteral("%1: %2").arg(name, file.errorString()).toStdString());
  FieldReader reader(decodeLegacyText(file.readAll()));
  // If the text ends after one or two fields of an entry, next() throws before the push, so no
  // partial entry is stored.
  while (!reader.atEnd()) {
    ObjectListEntry entry;
    entry.name = reader.next(name);
    entry.appliesTo = reader.next(name);
    entry.helpText = reader.next(name);
    // Tested only after all three fields are consumed, which keeps the stream aligned on the next
    // entry.
    if (!entry.name.startsWith(u'\'')) list.push_back(std::move(entry));
  }
}

void readGuarded(const QString& name, std::vector<ObjectListEntry>& list) {
  try {
    readListFile(name, list);
  } catch (const std::exception& e) {
    writeLog(QStringLiteral("Error while opening lists: ") + QString::fromStdString(e.what()));
  }
}

}  // namespace

void readObjectLists(std::vector<ObjectListEntry>& values, std::vector<ObjectListEntry>& types,
                     std::vector<ObjectListEntry>& specifiers) {
  // Replacing the contents keeps repeated calls from piling up entries.
  values.assign(1, ObjectListEntry{});
  types.assign(1, ObjectListEntry{});
  specifiers.assign(1, ObjectListEntry{});
  readGuarded(QStringLiteral("objectvalues.lst"), values);
  readGuarded(QStringLiteral("objecttypes.lst"), types);
  readGuarded(QStringLiteral("objectspecifiers.lst"), specifiers);

  for (const QString& folder : {settingsDir, userSettingsDir}) {
    // An empty path would make QDir list the current working directory.
    if (folder.isEmpty()) continue;
    const QDir dir(folder);
    const QStringList scripts =
        dir.entryList({QStringLiteral("*.djscript")}, QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QString& script : scripts)
      specifiers.push_back(ObjectListEntry{script, QStringLiteral("ExecuteScript"), QString()});
  }
}

}  // namespace turnova
