// The favourite folders as the settings file keeps them: one <FAVOURITEFOLDER> element a slot
// with its number and path. Paths are escaped, so a path holding markup reads back as it was,
// and a slot number beyond the settings' slots is ignored. User-interface thread only.
#include <algorithm>
#include <cmath>

#include "library/playlist_window.h"
#include "shell/settings.h"

namespace turnova::frmPlaylist {

namespace {

QString escaped(QString text) {
  return text.replace(u'&', QLatin1String("&amp;")).replace(u'<', QLatin1String("&lt;")).replace(u'>', QLatin1String("&gt;"));
}

QString unescaped(QString text) {
  return text.replace(QLatin1String("&lt;"), QLatin1String("<"))
      .replace(QLatin1String("&gt;"), QLatin1String(">"))
      .replace(QLatin1String("&amp;"), QLatin1String("&"));
}

// The text of the first element of that name within text (names without regard to case).
QString element(const QString& text, const QString& name, qsizetype from, qsizetype* end = nullptr) {
  const QString open = u'<' + name + u'>', close = QStringLiteral("</") + name + u'>';
  const qsizetype start = text.indexOf(open, from, Qt::CaseInsensitive);
  if (start < 0) return {};
  const qsizetype stop = text.indexOf(close, start + open.size(), Qt::CaseInsensitive);
  if (stop < 0) return {};
  if (end) *end = stop + close.size();
  return text.mid(start + open.size(), stop - start - open.size());
}

}  // namespace

QString getFavouriteDirectoriesXML() {
  QString out;
  const auto& folders = settings.favouriteFolders;
  // No favourites at all: nothing to keep (and nothing for a slot to be read back into).
  if (std::all_of(folders.begin(), folders.end(), [](const QString& f) { return f.isEmpty(); })) return out;
  for (size_t i = 0; i < folders.size(); ++i)
    out += QStringLiteral("<FAVOURITEFOLDER><NB>%1</NB><PATH>").arg(i) + escaped(folders[i]) +
           QStringLiteral("</PATH></FAVOURITEFOLDER>");
  return out;
}

void setFavoriteDirectoriesFromXML(const QString& xml) {
  qsizetype at = 0;
  for (;;) {
    qsizetype end = -1;
    const QString item = element(xml, QStringLiteral("favouritefolder"), at, &end);
    if (item.isEmpty()) return;
    at = end;
    const double nb = std::round(element(item, QStringLiteral("nb"), 0).trimmed().toDouble());
    if (nb < 0 || nb >= static_cast<double>(settings.favouriteFolders.size())) continue;
    settings.favouriteFolders[static_cast<size_t>(nb)] = unescaped(element(item, QStringLiteral("path"), 0));
  }
}

}  // namespace turnova::frmPlaylist
