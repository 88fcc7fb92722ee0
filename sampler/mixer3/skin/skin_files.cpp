/*
 * Resolves relative names to existing files below a folder, and rewrites outside text for file
 * names and log lines. findSkinFile turns "\" into "/", splits the name and asks findEntry for the
 * real spelling of each part, moving its QDir one level down before the next. The finished path is
 * then compared with the folder in canonical form, so links count by where they lead. Failure is
 * an empty string, and no state outlives a call.
 */
#include "skin/skin_files.h"

#include <QDir>
#include <QFileInfo>

namespace turnova {

namespace {

// The entry of dir named part, exactly or else in any letter case; empty when none.
QString findEntry(const QDir& dir, const QString& part, bool wantFile) {
  const QFileInfo exact(dir.filePath(part));
  if (exact.exists() && (wantFile ? exact.isFile() : exact.isDir())) return part;
  // Hidden is needed for names that begin with a dot, which a listing otherwise leaves out.
  const QDir::Filters filter = (wantFile ? QDir::Files : QDir::Dirs) | QDir::Hidden | QDir::NoDotAndDotDot;
  for (const QString& entry : dir.entryList(filter))
    if (entry.compare(part, Qt::CaseInsensitive) == 0) return entry;
  return {};
}

}  // namespace

QString findSkinFile(const QString& folder, const QString& name) {
  if (folder.isEmpty() || name.isEmpty()) return {};
  QString relative = name;
  relative.replace(u'\\', u'/');
  if (relative.startsWith(u'/')) return {};
  const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
  if (parts.isEmpty()) return {};
  QDir dir(folder);
  QString path = dir.path();
  for (int i = 0; i < parts.size(); ++i) {
    const QString& part = parts[i];
    // Refused wherever it stands: "a/../b.png" fails although it would end up inside the folder.
    if (part == u"." || part == u"..") return {};
    const bool last = i == parts.size() - 1;
    const QString entry = findEntry(dir, part, last);
    if (entry.isEmpty()) return {};
    path = dir.filePath(entry);
    if (!last) dir.setPath(path);
  }
  // A link inside the folder may still point out of it.
  const QString root = QFileInfo(folder).canonicalFilePath();
  const QString real = QFileInfo(path).canonicalFilePath();
  // The added "/" keeps a neighbour such as "/skins/ab" from passing as part of "/skins/a".
  if (root.isEmpty() || !real.startsWith(root + u'/')) return {};
  return path;
}

QString cleanFileNamePart(const QString& text) {
  QString clean = text;
  for (QChar& c : clean) {
    const char16_t u = c.unicode();
    const bool kept = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                      u == u'.' || u == u'_' || u == u'-';
    if (!kept) c = u'_';
  }
  return clean;
}

QString escapeForLog(const QString& text) {
  QString safe;
  safe.reserve(text.size());
  for (const QChar c : text) {
    // Two hex digits are the minimum, not the limit: 0x1b becomes "\x1b", U+2028 becomes "\x2028".
    const char16_t u = c.unicode();
    if (u == u'\n')
      safe += QStringLiteral("\\n");
    else if (u == u'\r')
      safe += QStringLiteral("\\r");
    else if (u == u'\t')
      safe += QStringLiteral("\\t");
    else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
      safe += QStringLiteral("\\x%1").arg(int(u), 2, 16, QChar(u'0'));
    else
      safe += c;
  }
  return safe;
}

}  // namespace turnova
