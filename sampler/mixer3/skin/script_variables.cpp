// Script variables and their persistence through one item of the settings file.
#include "skin/scripting.h"
#include "skin/tag_text.h"

namespace turnova {
namespace {

// A stored name or value longer than this is cut: the item sits in the positional settings
// file, which a runaway script should not bloat.
constexpr qsizetype kStoredTextCap = 4096;

QString escaped(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text.left(kStoredTextCap)) {
    switch (c.unicode()) {
      case u'&': out += QLatin1String("&amp;"); break;
      case u'<': out += QLatin1String("&lt;"); break;
      case u'>': out += QLatin1String("&gt;"); break;
      case u'\r': out += QLatin1String("&#13;"); break;
      case u'\n': out += QLatin1String("&#10;"); break;
      default: out += c;
    }
  }
  return out;
}

QString unescaped(QString text) {
  text.replace(QLatin1String("&lt;"), QLatin1String("<"));
  text.replace(QLatin1String("&gt;"), QLatin1String(">"));
  text.replace(QLatin1String("&#13;"), QLatin1String("\r"));
  text.replace(QLatin1String("&#10;"), QLatin1String("\n"));
  return text.replace(QLatin1String("&amp;"), QLatin1String("&"));  // last, so "&amp;lt;" stays "&lt;"
}

}  // namespace

void setScriptVar(const QString& name, const QString& value, bool fromSkin) {
  if (name.isEmpty()) return;
  bool found = false;
  for (ScriptVar& v : scriptVars)
    if (v.name.compare(name, Qt::CaseInsensitive) == 0) {
      v.value = value;
      found = true;
    }
  if (!found) scriptVars.push_back({name, value, 0, fromSkin, false});
}

QString getPersistentVarsXML() {
  QString xml;
  for (const ScriptVar& v : scriptVars)
    if (v.persistent && !v.name.isEmpty())
      xml += QLatin1String("<VAR><NAME>") + escaped(v.name) + QLatin1String("</NAME><VALUE>") + escaped(v.value) +
             QLatin1String("</VALUE><FROMSKIN>") + QLatin1String(v.fromSkin ? "True" : "False") +
             QLatin1String("</FROMSKIN></VAR>\r\n");
  return xml;
}

void loadScriptVars(const QString& xml) {
  QString text = xml;
  QString lower;
  int next = 0;
  for (int start = 1;; start = next) {
    next = -1;
    QString element = getNextXMLTag(text, QStringLiteral("var"), false, start, next, lower);
    if (next < 0) break;
    const QString name = unescaped(getXMLTag(element, QStringLiteral("NAME")));
    if (name.isEmpty()) continue;
    // A variable written as not from the skin stays the user's, so a skin change keeps it.
    const bool fromSkin = getXMLTag(element, QStringLiteral("FROMSKIN")).compare(u"False", Qt::CaseInsensitive) != 0;
    scriptVars.push_back({name, unescaped(getXMLTag(element, QStringLiteral("VALUE"))), 0, fromSkin, false});
  }
}

}  // namespace turnova
