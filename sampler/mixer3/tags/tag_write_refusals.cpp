/*
 * Finds out before a save whether a tag can go into its file, and takes the edit back in memory
 * when it cannot. The check only returns a reason or an empty string. Giving up reports the file,
 * drops its queued tags, then reads the tag from the file again, so that the cached tag and the
 * rows of both playlist boxes match it.
 */
#include "tags/tag_write_refusals.h"

#include <QFile>
#include <QSet>

#include <algorithm>

#include "decks/deck_operations.h"
#include "controls/custom_list_box.h"
#include "library/playlist_window.h"
#include "platform/forms/prompter.h"
#include "platform/system/file_writer.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "tags/tag_cache.h"
#include "tags/tag_files.h"

namespace turnova {
namespace {

// Files already reported; none is taken out again, so later refusals of the same file are silent.
QSet<QString> told;

void showFileTag(const QString& file, const std::shared_ptr<CID3v2Tag>& tag) {
  for (int listNo : {1, 2}) {
    CustomListBox& list = listNo == 1 ? frmPlaylist::LB1() : frmPlaylist::LB2();
    bool changed = false;
    // Rows count from 1, and the search runs to the end because a file may be listed more than
    // once.
    for (int row = 1; row <= list.NumberOfItems; ++row) {
      if (list.GetItemByColumnName(row, QStringLiteral("FileName")) != file) continue;
      const frmPlaylist::TrackRow r = frmPlaylist::fillTagInfo(tag, listNo, false, IsLoadedSong(file), row);
      for (int c = 0; c < r.texts.size(); ++c) list.setItemByColumnNr(row, c, r.texts[c]);
      changed = true;
    }
    if (changed) list.RedrawListbox();
  }
}

}  // namespace

QString tagWriteRefusal(const QString& file) {
  // Without "Save ID3v2 Tags" no tag goes into a file: the library alone keeps the change.
  if (!settings.saveTags || file.isEmpty() || !QFile::exists(file)) return {};
  return QString::fromStdString(
      tnv::platform::whyNotWritable(QFile::encodeName(file).toStdString(), !settings.overwriteReadOnlyFiles));
}

void refuseTagWrite(const QString& file, const QString& why) {
  if (!told.contains(file)) {
    told.insert(file);
    const QString line = QStringLiteral("Tag not written: ") + file + QStringLiteral(": ") + why;
    writeLog(line, true);
    tnv::platform::prompter().notify(line.toStdString());
  }
  // Matching is by path, not by object, so several queued tags of one file all go; null entries
  // stay.
  std::erase_if(pendingTags, [&](const std::shared_ptr<CID3v2Tag>& t) { return t && t->file == file; });
  const std::shared_ptr<CID3v2Tag> own = getTagFromFile(file);
  // The browser's entry may be the very object the edit changed: it takes the file's values.
  if (const auto cached = appTagCache ? appTagCache->getTagByFilename(file) : nullptr) {
    *cached = *own;
    appTagCache->updateTagByFilename(file, cached);
    showFileTag(file, cached);
  } else {
    showFileTag(file, own);
  }
}

}  // namespace turnova
