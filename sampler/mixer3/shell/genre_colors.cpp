#include "shell/genre_colors.h"

#include <QFile>
#include <QFileInfo>

#include "shell/engine_texts.h"
#include "shell/folders.h"
#include "skin/tag_text.h"

namespace turnova {

void initGenreColors() {
  genreColors.assign(1, CSkinColor{});
  QString path = settingsDir + QStringLiteral("/genrecolors.xml");
  if (!QFileInfo(path).isFile()) path = findShippedFile(programFolder + QStringLiteral("/settings"), QStringLiteral("genrecolors.xml"));
  if (path.isEmpty()) return;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  // Lines are joined without a separator, so an entry split over lines reads as one line.
  QString text;
  while (!file.atEnd()) text += decodeAnsiText(file.readLine()).trimmed();
  for (;;) {
    const QString genre = getXMLTag(text, QStringLiteral("genre"), true);
    if (genre.isEmpty()) break;
    genreColors.push_back(readSkinColor(genre));
  }
}

}  // namespace turnova
