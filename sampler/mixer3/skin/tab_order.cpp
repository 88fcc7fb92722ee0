// The tab-order text: the current tabs and tab orders of the skin's windows, kept across runs
// as one settings item. Tags are written upper case and matched in any case on reading.
#include "skin/object_ids.h"
#include "skin/skin.h"
#include "skin/skin_actions.h"
#include "skin/skin_numbers.h"
#include "skin/tag_text.h"

namespace turnova {

namespace {

QString element(const QString& tag, const QString& value) {
  return u'<' + tag + u'>' + value + QStringLiteral("</") + tag + u'>';
}

// Tab-order numbers: leading number, rounded halves to even; what does not fit reads as 0.
int tabNumber(const QString& text) {
  const double n = roundHalfEven(leadingNumber(text));
  return n >= INT32_MIN && n <= INT32_MAX ? static_cast<int>(n) : 0;
}

// Extra windows are written under their own name followed by "TABORDER", as long as that
// cannot be confused with the named windows or break the text. Others go into an
// "EXTRAWINDOW" element with their name escaped.
bool nameFitsATag(const QString& name) {
  const QString lower = lowerCaseCopy(name);
  if (lower == u"main" || lower == u"player" || lower == u"fx") return false;
  for (const QChar c : name)
    if (c == u'<' || c == u'>' || c == u'/' || c == u'&' || c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
  return true;
}

QString escapeName(const QString& name) {
  QString escaped;
  for (const QChar c : name) {
    if (c == u'&')
      escaped += QStringLiteral("&amp;");
    else if (c == u'<')
      escaped += QStringLiteral("&lt;");
    else if (c == u'>')
      escaped += QStringLiteral("&gt;");
    else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
      escaped += QStringLiteral("&#%1;").arg(int(c.unicode()));
    else
      escaped += c;
  }
  return escaped;
}

const QString kExtraWindow = QStringLiteral("EXTRAWINDOW");

}  // namespace

QString CSkinTabGroup::getTabOrderXML() const {
  QString xml;
  for (int i = 1; i <= getNbTabs(); ++i)
    xml += element(QStringLiteral("TABORDER_%1").arg(i), QString::number(getTabOrder(i)));
  for (int i = 0; i < kInstances; ++i) xml += element(QStringLiteral("CURTAB_%1").arg(i), QString::number(getCurTab(i)));
  return xml;
}

void CSkinTabGroup::initTabOrderFromXML(QString& xml, CSkinWindow& window) {
  xml = lowerCaseCopy(xml);
  for (int i = 1; i <= getNbTabs(); ++i)
    if (const QString v = getXMLTag(xml, QStringLiteral("taborder_%1").arg(i)); !v.isEmpty()) setTabOrder(i, tabNumber(v));
  for (int i = 0; i < kInstances; ++i) {
    const QString v = getXMLTag(xml, QStringLiteral("curtab_%1").arg(i));
    if (v.isEmpty()) continue;
    setCurTab(i, tabNumber(v));
    const auto& tab = getCurrentTab(i);
    if (!tab) continue;
    for (int o = 1; o <= tab->getNbObjs(); ++o) {
      const auto& obj = tab->getObj(o);
      // Only instances with a state record of their own act: the main window has one.
      if (obj && obj->objtype == kTypeOnLoad && i < obj->getNbStateInfos())
        skinObjectAction(*obj, 0, 0, 1, 0, false, window, i);
    }
  }
}

QString CSkinWindow::getTabOrderXML() const {
  QString xml;
  for (int g = 1; g <= getNbTabGroups(); ++g)
    xml += element(QStringLiteral("TABGROUP_%1").arg(g), getTabGroup(g)->getTabOrderXML());
  return xml;
}

void CSkinWindow::initTabOrderFromXML(QString& xml) {
  xml = lowerCaseCopy(xml);
  for (int g = 1; g <= getNbTabGroups(); ++g) {
    QString groupText = getXMLTag(xml, QStringLiteral("tabgroup_%1").arg(g), true);
    if (!groupText.isEmpty()) getTabGroup(g)->initTabOrderFromXML(groupText, *this);
  }
}

QString CSkin::getTabOrderXML() const {
  QString xml = element(QStringLiteral("MAINTABORDER"), Main.getTabOrderXML()) +
                element(QStringLiteral("PLAYERTABORDER"), player.getTabOrderXML()) +
                element(QStringLiteral("FXTABORDER"), fx.getTabOrderXML());
  for (int i = 1; i <= getNbWindows(); ++i) {
    const CSkinWindow& w = *windows[static_cast<std::size_t>(i)];
    if (nameFitsATag(w.name))
      xml += element(w.name + QStringLiteral("TABORDER"), w.getTabOrderXML());
    else
      xml += element(kExtraWindow, element(QStringLiteral("NAME"), escapeName(w.name)) +
                                       element(QStringLiteral("TABS"), w.getTabOrderXML()));
  }
  return xml;
}

void CSkin::initTabOrderFromXML(QString& xml) {
  xml = lowerCaseCopy(xml);
  QString lower = xml;
  const auto first = [&](const QString& name) {
    int next = 0;
    return getNextXMLTag(xml, name, false, 1, next, lower);
  };
  QString text = first(QStringLiteral("maintaborder"));
  Main.initTabOrderFromXML(text);
  text = first(QStringLiteral("playertaborder"));
  player.initTabOrderFromXML(text);
  text = first(QStringLiteral("fxtaborder"));
  fx.initTabOrderFromXML(text);

  for (int i = 1; i <= getNbWindows(); ++i) {
    CSkinWindow& w = *windows[static_cast<std::size_t>(i)];
    if (nameFitsATag(w.name)) {
      text = first(lowerCaseCopy(w.name) + QStringLiteral("taborder"));
    } else {
      // The first escaped entry of this name.
      const QString wanted = lowerCaseCopy(escapeName(w.name));
      text.clear();
      int start = 1;
      for (;;) {
        int next = -1;
        QString entry = getNextXMLTag(xml, QStringLiteral("extrawindow"), false, start, next, lower);
        if (next < 0) break;
        if (getXMLTag(entry, QStringLiteral("name")) == wanted) {
          text = getXMLTag(entry, QStringLiteral("tabs"));
          break;
        }
        start = next;
      }
    }
    w.initTabOrderFromXML(text);
  }
}

}  // namespace turnova
