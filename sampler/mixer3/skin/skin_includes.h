#pragma once
// Include expansion of skin files. Each include element is replaced, tags and all, by the whole
// text of the named file, whose own includes are expanded in turn. Skins come from anywhere, so
// an include is only looked for inside the given folders (never by an absolute name or through
// ".."), nesting stops at a fixed depth and at a file already being expanded, and the expanded
// text has a size bound. Every refusal is a forced log line; the include then counts as empty.
#include <QString>
#include <QStringList>

namespace turnova {

constexpr int kMaxIncludeDepth = 16;
constexpr qsizetype kMaxExpandedSkinChars = qsizetype(64) << 20;

// Expands the includes of text in place, looking for each in folders in order. Returns the
// number of include elements met, found or not. skinFileName names the skin in log lines.
int expandIncludes(QString& text, const QStringList& folders, const QString& skinFileName);

// A skin or include file's text: UTF-8 when valid, else Windows-1252; empty when unreadable.
QString readSkinText(const QString& path);

}  // namespace turnova
