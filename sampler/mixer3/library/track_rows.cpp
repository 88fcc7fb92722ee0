// One track's row in the playlist or the file list: the text of every shown column in the
// column table's order, and the row's colour from the skin's song colours or the genre colours.
// A track whose file is gone shows as such, with its path, in a colour of its own.
// User-interface thread only.
#include <cmath>

#include <QFileInfo>

#include "library/playlist_window.h"
#include "shell/genre_colors.h"
#include "shell/musical_keys.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"
#include "skin/skin.h"
#include "tags/id3v2_tag.h"

namespace turnova::frmPlaylist {

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

// The column table, the built-in set while no column file was read.
const std::vector<ListColumn>& shownColumns() {
  ensureColumnTable();
  return columnTable;
}

int rowColour(const CID3v2Tag& tag) {
  QString colourName;
  if (appSkin && appSkin->getNbSongColors() > 0) colourName = text(tag.getFrameTXXX("Color"));
  if (!colourName.isEmpty()) return static_cast<int>(appSkin->getSongColorByName(colourName));
  if (genreColors.size() < 2) return -1;
  const QString genre = text(tag.getFrameID3v2("TCON"));
  for (size_t i = 1; i < genreColors.size(); ++i)
    if (genreColors[i].name.compare(genre, Qt::CaseInsensitive) == 0) return static_cast<int>(genreColors[i].col);
  return -1;
}

QString stateIcon(const CID3v2Tag& tag, bool isLink, bool played) {
  if (isLink) return QStringLiteral("4");
  if (played) return QStringLiteral("5");
  const int days = tag.getDaysSinceCreation();
  return days <= 7 ? QStringLiteral("3") : days <= 31 ? QStringLiteral("2") : QStringLiteral("1");
}

}  // namespace

bool isMissingTrack(const CID3v2Tag& tag) {
  return tag.file.startsWith(u'/') && tag.getFileSize() <= 0 && !QFileInfo::exists(tag.file);
}

TrackRow fillTagInfo(const std::shared_ptr<CID3v2Tag>& tag, int listNo, bool isLink, bool played, int order) {
  TrackRow row;
  if (!tag) throw std::runtime_error("no tag");
  const bool missing = isMissingTrack(*tag);
  row.colour = missing ? kMissingTrackColour : rowColour(*tag);
  const double seconds = valOf(text(tag->getFrameID3v2("TLEN"))) / 1000.0;
  // One allocation for the row's cells: a list grown cell by cell reallocates at every cell.
  row.texts.reserve(static_cast<qsizetype>(shownColumns().size()));
  for (const ListColumn& column : shownColumns()) {
    if (!column.shown) continue;
    const QString& id = column.frameId;
    QString cell;
    if (id == QLatin1String("FileName")) cell = tag->file;
    else if (id == QLatin1String("FileNameOnly")) cell = getFileNameOnly(tag->file);
    else if (id == QLatin1String("PathOnly")) cell = getPathOnly(tag->file);
    else if (id == QLatin1String("Icon")) cell = stateIcon(*tag, isLink, played);
    else if (id == QLatin1String("Color")) cell = text(tag->getFrameTXXX("Color"));
    else if (id == QLatin1String("Order"))
      cell = QString::number(order >= 0 ? order : (listNo == 1 ? LB1() : LB2()).NumberOfItems + 1);
    else if (id == QLatin1String("TBPM"))
      cell = formatNumber(std::nearbyint(tag->getBPM() * 100.0) / 100.0, QStringLiteral("000.00"));
    else if (id == QLatin1String("TLEN")) {
      cell = QString::number(seconds, 'g', 15);
      totalListSeconds += seconds;
    } else if (id == QLatin1String("kbps")) {
      // A file that cannot be read leaves the cell empty; the row goes on. An engine record
      // knows its file's size, so the row asks the file system nothing.
      const double kilobits = static_cast<double>(tag->getFileSize()) * 8.0 / 1000.0;
      if (kilobits > 0 && seconds > 0) cell = QString::number(static_cast<qint64>(std::nearbyint(kilobits / seconds)));
    } else if (id == QLatin1String("COMM")) cell = text(tag->getFrameID3v2("COMM")).left(200);
    else if (id == QLatin1String("POPM"))
      cell = QString(static_cast<int>(std::nearbyint(tag->getRating() * 5.0 / 255.0)), u'*');
    else if (id == QLatin1String("CamelotKey")) {
      const QString key = text(tag->getFrameID3v2("TKEY"));
      int minor = 0;
      if (!key.isEmpty()) {
        const int semitone = parseMusicalKey(key, minor);
        cell = getCamelotKey(semitone, minor);
      }
    } else if (id == QLatin1String("TYER")) cell = text(tag->getYear());
    else cell = text(tag->getFrameText(id.toStdString()));
    // A missing track that left no tag behind is named by its path.
    if (missing && cell.isEmpty()) {
      if (id == QLatin1String("TPE1")) cell = QStringLiteral("Missing file");
      else if (id == QLatin1String("TIT2")) cell = tag->file;
    }
    row.texts << cell;
  }
  return row;
}

}  // namespace turnova::frmPlaylist
