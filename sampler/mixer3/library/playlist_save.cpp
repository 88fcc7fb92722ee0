// Saving the playlist (LB1) through the save dialog: an M3U file in UTF-8 with paths relative to
// the list's folder where they lie under it, or an HTML page with every text escaped. The
// extension decides, in any case; any other is reported and nothing is written. The file is
// written beside its place and renamed over it once complete, so a failed save leaves the old
// file as it was. The saved file's listing in the tag cache then holds the rows saved, so the
// exit, which writes every listed playlist back, writes what was saved. User-interface thread
// only.
#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <QFileInfo>

#include "library/playlist_window.h"
#include "platform/forms/prompter.h"
#include "platform/system/file_replacement.h"
#include "shell/app_globals.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"
#include "decks/deck_operations.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_cache.h"
#include "tags/tag_cache_directory.h"

namespace turnova::frmPlaylist {

namespace {

namespace pf = tnv::platform;

QString escapedHtml(const QString& text) { return text.toHtmlEscaped().replace(u'\'', QLatin1String("&#39;")); }

// One main-loop frame when more than intervalMs have passed since the last.
struct FramePacer {
  double intervalMs;
  double last = exactTimeMs();
  void step() {
    if (exactTimeMs() - last <= intervalMs) return;
    ProgEvents(false);
    last = exactTimeMs();
  }
};

QString cell(int row, const char* column) { return LB1().GetItemByColumnName(row, QString::fromLatin1(column)); }

QByteArray m3uText(const QString& file) {
  const QString folder = QFileInfo(file).absolutePath() + u'/';
  QByteArray text;
  FramePacer pacer{12.0};
  for (int row = 1; row <= LB1().NumberOfItems; ++row) {
    const QString path = cell(row, "FileName");
    text += (path.startsWith(folder) && path.size() > folder.size() ? path.mid(folder.size()) : path).toUtf8() + "\r\n";
    pacer.step();
  }
  return text;
}

QByteArray htmlText() {
  QStringList lines{QStringLiteral("<html><head><title>") + escapedHtml(appName) + QStringLiteral(" Playlist</title></head>"),
                    QStringLiteral("<body bgcolor=#FFFFFF text=#000000 link=#66CCFF vlink=#3399FF alink=#800000>"),
                    QStringLiteral("<p>"), QStringLiteral("<font face='Arial' color='#000000'><small>")};
  const bool byFolder = LB1().SortHeader == 4;
  QString heading;
  double total = 0;
  FramePacer pacer{30.0};
  for (int row = 1; row <= LB1().NumberOfItems; ++row) {
    const QString folder = getPathOnly(cell(row, "FileName"));
    if (byFolder && (row == 1 || folder != heading)) {
      heading = folder;
      lines << QStringLiteral("</small></font>")
            << QStringLiteral("<font face='Arial' color='#052391'><small><b>") + escapedHtml(folder) +
                   QStringLiteral("</b></small></font><br>")
            << QStringLiteral("<font face='Arial' color='#000000'><small>");
    }
    const double seconds = valOf(cell(row, "Length"));
    total += seconds;
    lines << QStringLiteral("<font color='#6F6F6F'>[") + formatTime(seconds, false, QStringLiteral("00")) + QStringLiteral("] [") +
                 formatNumber(valOf(cell(row, "BPM")), QStringLiteral("000")) + QStringLiteral("] </font>") +
                 escapedHtml(cell(row, "Artist")) + QStringLiteral(" - ") + escapedHtml(cell(row, "Title")) + QStringLiteral("<br>");
    pacer.step();
  }
  lines << QStringLiteral("</small></font>")
        << QStringLiteral("</p><p><font face='Arial'>Number of Files : ") + QString::number(LB1().NumberOfItems) +
               QStringLiteral("<br>Playing Time : ") + formatTime(total, false, QStringLiteral("00")) + QStringLiteral("</font>")
        << QStringLiteral("</p></body></html>");
  return (lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n")).toUtf8();
}

// The saved file's listing holds the rows written, missing files included: rows added to the
// list from now on come after them, and the exit writes the file back whole.
void keepSavedListing(const QString& file) {
  const QString key = playlistKey(file);
  tagCache().removeDir(key, false);
  const auto listing = tagCache().getDirectory(key, true, false, 0, 100, nullptr, false);
  for (int row = 1; row <= LB1().NumberOfItems; ++row) {
    const QString path = cell(row, "FileName");
    auto tag = tagCache().getTagByFilename(path);
    if (!tag) {
      tag = std::make_shared<CID3v2Tag>();
      tag->file = path;
    }
    listing->addTag(std::move(tag));
  }
  if (const QFileInfo info(file); info.exists()) listing->setLastUpdateTime(info.lastModified());
}

// The whole text replaces the file at once; false leaves any old file untouched.
bool replaceFile(const QString& file, const QByteArray& text) {
  const std::string target = file.toStdString();
  struct stat st {};
  const mode_t mode = ::stat(target.c_str(), &st) == 0 ? st.st_mode & 07777 : 0644;
  pf::FileReplacement copy(target);
  return copy.ok() && copy.write(text.constData(), static_cast<size_t>(text.size())) && copy.commit(mode, ::getuid(), ::getgid());
}

}  // namespace

void SavePlaylist() {
  pf::FileDialogRequest request;
  request.title = "Save";
  request.filters = {"Winamp Playlist (*.m3u)", "HTML File (*.html)"};
  request.fileName = CurrentPlaylist.toStdString();
  const auto chosen = pf::prompter().saveFile(request);
  if (!chosen || chosen->empty()) return;
  const QString file = QString::fromStdString(*chosen);
  const QString suffix = QFileInfo(file).suffix().toLower();
  const bool m3u = suffix == QLatin1String("m3u");
  if (!m3u && suffix != QLatin1String("html") && suffix != QLatin1String("htm")) {
    pf::prompter().message("Playlists are saved as .m3u or .html files; nothing was saved as\r\n" + file.toStdString(),
                           appName.toStdString(), pf::PromptButtons::Ok, pf::PromptIcon::Warning);
    return;
  }
  if (QFileInfo::exists(file) &&
      pf::prompter().message("The selected file already exists,\r\nDo you want to overwrite this file?\r\n\r\n" + file.toStdString(),
                             "File already exists", pf::PromptButtons::YesNo, pf::PromptIcon::Warning) != pf::PromptAnswer::Yes)
    return;
  errno = 0;
  if (!replaceFile(file, m3u ? m3uText(file) : htmlText())) {
    const QString reason = errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("the file could not be written");
    writeLog(QStringLiteral("ERROR (Saveplaylist) : ") + reason + QStringLiteral("\r\nWhile saving ") + file, true);
    pf::prompter().message("Error while saving playlist (" + reason.toStdString() + ")", appName.toStdString(),
                           pf::PromptButtons::Ok, pf::PromptIcon::Critical);
    return;
  }
  if (m3u) {
    keepSavedListing(file);
    writeLog(QStringLiteral("Done saving M3U playlist - ") + file);
    CurrentPlaylist = file;
  } else {
    writeLog(QStringLiteral("Done saving HTML playlist - ") + file);
  }
}

}  // namespace turnova::frmPlaylist
