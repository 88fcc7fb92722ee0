// Importing the record cases of Zorb Amber 5.2: its group files (".ini") hold one record case a
// bracket line and one track a "track" line. Group G becomes the sub-folder G of the playlists
// folder with one case a bracket line; entries follow what a case already holds. Group and case
// names lose their separators, so every case lands under the playlists folder, and the cases are
// written at the end of an import, each to a new file that replaces the old one once complete.
// User-interface thread only.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "library/playlist_window.h"
#include "platform/forms/prompter.h"
#include "shell/engine_texts.h"
#include "shell/file_utils.h"
#include "shell/folders.h"
#include "shell/text_utils.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_cache.h"

namespace turnova::frmPlaylist {

namespace {

namespace pf = tnv::platform;

const QString kPlaylistPrefix = QStringLiteral("\\\\Playlists\\");

// A name as the older program wrote it, with its separators taken out; "." and ".." name nothing.
QString safeName(QString name) {
  name.remove(u'/').remove(u'\\').remove(QChar(0));
  name = name.trimmed();
  return name == QLatin1String(".") || name == QLatin1String("..") ? QString() : name;
}

// The path a track line names: its 7th field "|folder||file" (exactly 7 fields), else empty.
QString trackPath(const QString& line) {
  const QStringList fields = line.split(u';');
  if (fields.size() != 7) return {};
  const QStringList pieces = fields[6].split(QStringLiteral("||"));
  if (pieces.size() < 2 || !pieces[0].startsWith(u'|')) return {};
  QString path = pieces[0].mid(1) + u'\\' + pieces[1];
  // Written on Windows: a drive-letter path stays as it is; any other takes our separators.
  static const QRegularExpression driveLetter(QStringLiteral("^[A-Za-z]:[\\\\/]"));
  if (!driveLetter.match(path).hasMatch()) path = QDir::cleanPath(path.replace(u'\\', u'/'));
  return path;
}

QString groupFolder() { return getSpecialFolder(12) + QStringLiteral("Zorb Recordcase/Group"); }

}  // namespace

int importZorbAmberRecordCase_Single(const QString& file) {
  QString group = getFileNameOnly(file);
  group = safeName(group.left(group.size() - 4));
  if (group.isEmpty()) return 0;
  const QString folder = playlistsDir + u'/' + group;
  QDir().mkpath(folder);
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) return 0;
  int made = 0;
  QString key;
  for (const QByteArray& raw : in.readAll().replace("\r\n", "\n").replace('\r', '\n').split('\n')) {
    const QString line = decodeAnsiText(raw).trimmed();
    if (line.startsWith(u'[') && line.endsWith(u']') && line.size() >= 2) {
      const QString name = safeName(line.mid(1, line.size() - 2));
      key.clear();
      if (name.isEmpty()) continue;
      const QString casePath = folder + u'/' + name + QStringLiteral(".m3u");
      // Its entries so far first, so that imported ones follow them.
      playlistsOpen(casePath, -2, 0);
      key = kPlaylistPrefix + casePath;
      tagCache().getDirectory(key, true, false, 0, 100, nullptr, false);
      ++made;
    } else if (!key.isEmpty() && line.startsWith(QLatin1String("track"), Qt::CaseInsensitive)) {
      const QString path = trackPath(line);
      if (path.isEmpty() || !QFileInfo(path).isFile()) continue;
      auto tag = tagCache().getTagByFilename(path);
      if (!tag) {
        tag = std::make_shared<CID3v2Tag>();
        tag->file = path;
      }
      tagCache().addTag(tag, key, true);
    }
  }
  tagCache().writeToM3uFiles(folder, kPlaylistPrefix);
  return made;
}

void importZorbAmberRecordCase() {
  const QString groups = groupFolder();
  const QFileInfoList files = QDir(groups).entryInfoList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
  if (files.isEmpty()) return;
  int made = 0;
  for (const QFileInfo& f : files) made += importZorbAmberRecordCase_Single(f.absoluteFilePath());
  pf::prompter().message(QStringLiteral("%1 record cases imported.").arg(made).toStdString(), "Import record cases",
                         pf::PromptButtons::Ok, pf::PromptIcon::Information);
}

void offerZorbAmberImport() {
  if (!QFileInfo(groupFolder()).isDir()) return;
  if (pf::prompter().message("Do you want to import your record cases from Zorb 5.2?", "Import record cases",
                             pf::PromptButtons::YesNo, pf::PromptIcon::Question) == pf::PromptAnswer::Yes)
    importZorbAmberRecordCase();
}

}  // namespace turnova::frmPlaylist
