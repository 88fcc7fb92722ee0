/*
 * Splices include files into a skin's text and reads such files from disk. One expander object
 * serves the whole run: its scan finds each element and asks for the replacement, and that lookup
 * calls the scan again on the text it has read, so nested includes are finished before their
 * parent continues. The count, the running size and the chain of open files are shared by all
 * levels.
 */
#include "skin/skin_includes.h"

#include <QFile>
#include <QFileInfo>

#include "shell/log.h"
#include "skin/legacy_text.h"
#include "skin/skin_files.h"
#include "skin/tag_text.h"

namespace turnova {

namespace {

const QString kOpen = QStringLiteral("<include>");
const QString kClose = QStringLiteral("</include>");

// A name that would leave the folder it is looked up in.
bool leavesFolder(const QString& value) {
  QString v = value;
  v.replace(u'\\', u'/');
  // The second test catches drive names, so "C:x.xml" is refused even without a slash.
  if (v.startsWith(u'/') || (v.size() >= 2 && v[1] == u':' && v[0].isLetter())) return true;
  for (const QString& part : v.split(u'/'))
    if (part.trimmed() == u"..") return true;
  return false;
}

class Expander {
 public:
  Expander(const QStringList& folders, const QString& skinFileName) : folders(folders), skinFileName(skinFileName) {}

  int met = 0;
  qsizetype total = 0;

  void expand(QString& text, int depth) {
    // Tags are searched in this lower-case copy but cut from text, so both must get the same
    // replacements or the positions drift apart.
    QString lower = lowerCaseCopy(text);
    qsizetype from = 0;
    for (;;) {
      const qsizetype open = lower.indexOf(kOpen, from);
      if (open < 0) return;
      const qsizetype close = lower.indexOf(kClose, open);
      if (close < 0) return;
      ++met;
      const QString value = text.mid(open + kOpen.size(), close - open - kOpen.size());
      // For "<include>b.xml</include>" at 0, close is 14, the value has 5 characters and the
      // element 24.
      const qsizetype elementLength = close + kClose.size() - open;
      const QString content = contentOf(value, depth, elementLength);
      text.replace(open, elementLength, content);
      lower.replace(open, elementLength, lowerCaseCopy(content));
      // The inserted content is already expanded, so the scan resumes after it.
      from = open + content.size();
    }
  }

 private:
  const QStringList& folders;
  const QString& skinFileName;
  QStringList chain;  // canonical paths of the files being expanded

  void warn(const QString& value, const QString& what) {
    writeLog(QStringLiteral("WARNING Loading Skin ") + escapeForLog(skinFileName) + QStringLiteral(": Include file ") +
                 escapeForLog(value) + what,
             true);
  }

  QString contentOf(const QString& value, int depth, qsizetype elementLength) {
    if (leavesFolder(value)) {
      warn(value, QStringLiteral(" refused: it names a file outside the skin folders"));
      return {};
    }
    QString path;
    for (const QString& folder : folders)
      if (path.isEmpty()) path = findSkinFile(folder, value);
    if (path.isEmpty()) {
      warn(value, QStringLiteral(" not found!"));
      return {};
    }
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (chain.contains(canonical)) {
      warn(value, QStringLiteral(" includes itself: not expanded again"));
      return {};
    }
    // The skin's own includes have depth 0, so 16 levels are expanded and an include inside the
    // sixteenth is refused.
    if (depth >= kMaxIncludeDepth) {
      warn(value, QStringLiteral(" nested deeper than %1 includes: not expanded").arg(kMaxIncludeDepth));
      return {};
    }
    if (QFileInfo(path).size() > kMaxExpandedSkinChars) {
      warn(value, QStringLiteral(" too large: not expanded"));
      return {};
    }
    QString content = readSkinText(path);
    // The element's own length goes away with the replacement: 1000 characters, a 24-character
    // element and 300 of content give 1276.
    if (total - elementLength + content.size() > kMaxExpandedSkinChars) {
      warn(value, QStringLiteral(" makes the skin text too large: not expanded"));
      return {};
    }
    total += content.size() - elementLength;
    chain.push_back(canonical);
    expand(content, depth + 1);
    // Only enclosing files stay on the chain, so a file may be included twice side by side.
    chain.pop_back();
    return content;
  }
};

}  // namespace

int expandIncludes(QString& text, const QStringList& folders, const QString& skinFileName) {
  Expander expander(folders, skinFileName);
  expander.total = text.size();
  expander.expand(text, 0);
  return expander.met;
}

QString readSkinText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return decodeLegacyText(file.readAll());
}

}  // namespace turnova
