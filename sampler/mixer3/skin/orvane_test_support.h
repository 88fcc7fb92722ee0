#pragma once
// The default skin "orvane" as the tests read it: its objects by window with their words and
// places (skin coordinates, zoom 1.0), and the pictures it names.
#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <map>
#include <set>
#include <vector>
#include "tests/support/build_paths.h"

namespace turnova::testing {

// The skin as the program folder beside this test program holds it (a copy of the checkout's,
// which a test run as an ordinary user may not reach), or the checkout's own.
inline const QString kOrvaneSkin = [] {
  const QString copy = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/skins/orvane.xml");
  return QFileInfo::exists(copy) ? copy : QString::fromUtf8(TNV_SOURCE_PATH("/data/skins/orvane.xml"));
}();

struct SkinObject {
  QString window, name, type, value, specifier, action, player;
  QRect place;
  QStringList pictures, elements;
};

struct SkinFile {
  std::vector<SkinObject> objects;
  std::map<QString, QString> backgrounds;  // window -> picture
  std::set<QString> elements;               // element names of the element sheet
  QStringList sheets;                       // element sheet pictures
  QString error;
};

inline SkinFile readOrvane() {
  SkinFile skin;
  QFile file(kOrvaneSkin);
  if (!file.open(QIODevice::ReadOnly)) {
    skin.error = QStringLiteral("cannot read ") + kOrvaneSkin;
    return skin;
  }
  QXmlStreamReader xml(&file);
  QStringList path;
  SkinObject current;
  QString elementName;
  QRect position;
  const auto inside = [&](const char* tag) { return path.contains(QLatin1String(tag)); };
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      path << xml.name().toString();
      if (xml.name() == u"object") current = SkinObject{path[1], {}, {}, {}, {}, {}, {}, {}, {}, {}};
      continue;
    }
    if (xml.isCharacters() && !xml.isWhitespace() && !path.isEmpty()) {
      const QString tag = path.back(), text = xml.text().toString().trimmed();
      if (inside("object")) {
        if (tag == u"name" && path[path.size() - 2] == u"object") current.name = text;
        else if (tag == u"type") current.type = text;
        else if (tag == u"value") current.value = text;
        else if (tag == u"valuespecifier") current.specifier = text;
        else if (tag == u"left-action") current.action = text;
        else if (tag == u"player") current.player = text;
        else if (tag == u"file") current.pictures << text;
        else if (tag == u"name") current.elements << text;
        else if (tag == u"x") current.place.moveLeft(text.toInt());
        else if (tag == u"y") current.place.moveTop(text.toInt());
        else if (tag == u"width") current.place.setWidth(text.toInt());
        else if (tag == u"height") current.place.setHeight(text.toInt());
      } else if (tag == u"background") {
        skin.backgrounds[path[1]] = text;
      } else if (inside("elements") && tag == u"picture") {
        skin.sheets << text;
      } else if (inside("element") && tag == u"name") {
        skin.elements.insert(text);
      }
      continue;
    }
    if (xml.isEndElement()) {
      if (xml.name() == u"object") skin.objects.push_back(current);
      path.removeLast();
    }
  }
  if (xml.hasError()) skin.error = xml.errorString();
  return skin;
}

// The place of a window's object by its name ("playerwindow", "main", "fxwindow"); empty when
// the skin has none.
inline QRect orvanePlace(const QString& window, const QString& name) {
  for (const SkinObject& o : readOrvane().objects)
    if (o.window == window && o.name == name) return o.place;
  return {};
}

}  // namespace turnova::testing
