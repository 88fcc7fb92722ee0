// The move menus' commands: a file of the file list or a folder of the folder tree moved to a
// favourite, a recent or another folder. A move asks first and never replaces what is there
// without a Yes. A folder moved on one file system is renamed while the decks play on from it
// under the new paths; across file systems it is copied, checked and only then removed, with
// the decks holding its files stopped first. Whatever fails is reported and leaves the source
// whole. User-interface thread only.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "controls/custom_list_box.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "library/file_moves.h"
#include "library/playlist_window.h"
#include "menus/menu_categories.h"
#include "menus/menu_commands.h"
#include "menus/popup_menus.h"
#include "menus/record_case_path.h"
#include "platform/forms/prompter.h"
#include "platform/system/trash.h"
#include "shell/app_globals.h"
#include "shell/file_utils.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/text_utils.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_cache.h"

namespace turnova {

namespace {

namespace pf = tnv::platform;
namespace fs = std::filesystem;

// The folder "Other directory..." of the file-move menu chose last, for this run only.
QString lastMoveFolder;

void report(const QString& text, const char* caption) {
  writeLog(QString::fromLatin1(caption) + QStringLiteral(": ") + text);
  pf::prompter().message(text.toStdString(), caption, pf::PromptButtons::Ok, pf::PromptIcon::Warning);
}

bool yes(const QString& text, const char* caption, pf::PromptIcon icon = pf::PromptIcon::Question) {
  return pf::prompter().message(text.toStdString(), caption, pf::PromptButtons::YesNo, icon) == pf::PromptAnswer::Yes;
}

QString withoutSeparator(QString path) {
  while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  return path;
}

// The favourite slot or recent entry a caption names ("DIRn - ...", "RECENTj - ...", the empty
// slot's "Select Favorite Directory n..."); empty when it names none. chooseSlot asks for the
// folder of an empty slot and stores it.
QString targetOf(const QString& caption, const QString& extra, bool chooseSlot) {
  const auto slot = [](const QString& digit) {
    bool ok = false;
    const int n = digit.toInt(&ok);
    return ok && n >= 0 && n < static_cast<int>(settings.favouriteFolders.size()) ? n : -1;
  };
  if (caption.startsWith(QLatin1String("Select Favorite Directory"))) {
    const int n = slot(extra.startsWith(QLatin1String("selectfav")) ? extra.mid(9) : caption.mid(26, 1));
    if (n < 0) return {};
    const QString folder = browseForFolder(QStringLiteral("Select favorite directory nr.%1").arg(n));
    if (!folder.isEmpty()) settings.favouriteFolders[static_cast<std::size_t>(n)] = folder;
    return chooseSlot ? folder : QString();
  }
  if (caption.startsWith(QLatin1String("DIR"))) {
    const int n = slot(caption.mid(3, 1));
    return n < 0 ? QString() : settings.favouriteFolders[static_cast<std::size_t>(n)];
  }
  if (caption.startsWith(QLatin1String("RECENT"))) {
    bool ok = false;
    const int j = caption.mid(6, 1).toInt(&ok) - 1;
    return ok && j >= 0 && j < static_cast<int>(settings.recentFolders.size()) ? settings.recentFolders[static_cast<std::size_t>(j)]
                                                                             : QString();
  }
  return {};
}

QString firstSelected(CustomListBox& list, const QString& column) {
  if (list.getNbSelectedItems() < 1) return {};
  return list.GetItemByColumnName(list.getSelectedItem(1), column);
}

// Copies a folder tree into a new folder and checks every file's size; false (with the reason)
// on the first failure.
bool copyTree(const fs::path& from, const fs::path& to, QString& why) {
  std::error_code error;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
  if (error) {
    why = QString::fromStdString(error.message());
    return false;
  }
  for (auto it = fs::recursive_directory_iterator(from, error); !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    const fs::path copy = to / fs::relative(it->path(), from, error);
    if (error || fs::file_size(copy, error) != it->file_size() || error) {
      why = QStringLiteral("%1 was not copied whole").arg(QString::fromStdString(it->path().filename().string()));
      return false;
    }
  }
  if (error) why = QString::fromStdString(error.message());
  return !error;
}

// Decks holding a file inside the folder (the folder plus a separator), 0 to 3.
std::vector<int> decksInside(const QString& folder) {
  std::vector<int> decks;
  for (int d = 0; d < 4; ++d)
    if (players[static_cast<std::size_t>(d)].fileName.startsWith(folder + u'/')) decks.push_back(d);
  return decks;
}

void moveFolder(const QString& sourceGiven, const QString& targetGiven) {
  const QString source = withoutSeparator(QDir::cleanPath(sourceGiven));
  const QString target = withoutSeparator(QDir::cleanPath(targetGiven));
  const QString name = getFileNameOnly(source);
  const QString dest = target + u'/' + name;
  if (!QFileInfo(source).isDir() || !QFileInfo(target).isDir()) {
    report(QStringLiteral("%1 cannot be moved to %2: one of them is not a folder.").arg(source, target), "Move folder");
    return;
  }
  if (target == source || dest == source || target.startsWith(source + u'/')) {
    report(QStringLiteral("%1 cannot be moved into itself.").arg(source), "Move folder");
    return;
  }
  if (QFileInfo::exists(dest)) {
    report(QStringLiteral("%1 already exists in %2; nothing was moved.").arg(name, target), "Move folder");
    return;
  }
  if (!yes(QStringLiteral("Move the folder %1 to\r\n%2?").arg(source, target), "Move folder?")) return;
  const std::vector<int> decks = decksInside(source);
  const QByteArray from = QFile::encodeName(source), to = QFile::encodeName(dest);
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
    // One file system: open files stay readable, so the decks play on and take the new paths.
    for (const int d : decks) {
      DeckState& deck = players[static_cast<std::size_t>(d)];
      deck.fileName = dest + deck.fileName.mid(source.size());
      if (deck.tag && deck.tag->file.startsWith(source + u'/')) deck.tag->file = dest + deck.tag->file.mid(source.size());
    }
  } else if (errno == EXDEV) {
    for (const int d : decks) {
      StopSong(d, true);
      if (!players[static_cast<std::size_t>(d)].fileName.isEmpty()) Player_Close(d, false);
    }
    QString why;
    std::error_code error;
    if (!copyTree(from.toStdString(), to.toStdString(), why)) {
      fs::remove_all(to.toStdString(), error);  // the target did not exist before: all of it is ours
      report(QStringLiteral("Moving %1 to %2 failed (%3); nothing was moved.").arg(source, target, why), "Move folder");
      return;
    }
    fs::remove_all(from.toStdString(), error);
    if (error)
      report(QStringLiteral("%1 was copied to %2, but the original could not be removed whole (%3).")
                 .arg(source, target, QString::fromStdString(error.message())),
             "Move folder");
  } else {
    report(QStringLiteral("Moving %1 to %2 failed: %3; nothing was moved.").arg(source, target, QString::fromLocal8Bit(std::strerror(errno))),
           "Move folder");
    return;
  }
  for (const auto& tag : pendingTags) {
    if (!tag || !tag->file.startsWith(source + u'/')) continue;
    const QString moved = dest + tag->file.mid(source.size());
    if (fileExists(moved)) tag->file = moved;
  }
  if (!QFileInfo::exists(source)) {
    tagCache().renameDirectory(source, dest);
    CustomListBox& tree = frmPlaylist::LB3();
    for (int row = 1; row <= tree.NumberOfItems; ++row) {
      if (withoutSeparator(tree.GetItemByColumnName(row, QStringLiteral("PathName"))) != source) continue;
      tree.RemoveItem(row);
      break;
    }
    QString& current = frmPlaylist::CurrentPath;
    if (withoutSeparator(current) == source) current = dest;
    else if (current.startsWith(source + u'/')) current = dest + current.mid(source.size());
  }
  frmPlaylist::ChangeDirectory(frmPlaylist::CurrentPath, 1);
}

void moveFile(const QString& caption, const QString& extra) {
  const QString source = firstSelected(frmPlaylist::LB2(), QStringLiteral("FileName"));
  if (source.isEmpty()) return;
  QString folder, dest;
  if (caption.startsWith(QLatin1String("Other"), Qt::CaseInsensitive)) {
    pf::FileDialogRequest request;
    request.title = "Move file to";
    request.folder = (lastMoveFolder.isEmpty() ? getPathOnly(source) : lastMoveFolder).toStdString();
    request.fileName = getFileNameOnly(source).toStdString();
    request.filters = {"All Files (*)"};
    const auto chosen = pf::prompter().saveFile(request);
    if (!chosen || chosen->empty()) return;
    dest = QString::fromStdString(*chosen);
    lastMoveFolder = getPathOnly(dest);
    folder = lastMoveFolder;
    if (dest != source && QFileInfo::exists(dest)) {
      // The file there goes to the trash, so even a Yes loses nothing for good.
      if (!yes(getFileNameOnly(dest) + QStringLiteral(" already exists.\r\nDo you want to replace it?"), "Move file?",
               pf::PromptIcon::Warning))
        return;
      if (!pf::moveToTrash(dest.toStdString())) {
        report(QStringLiteral("%1 could not be moved to the trash; nothing was moved.").arg(dest), "Move file");
        return;
      }
    }
  } else {
    folder = targetOf(caption, extra, false);
    if (folder.isEmpty()) return;
    if (!yes(QStringLiteral("Move %1 to \r\n%2?").arg(source, folder), "Move file?")) return;
  }
  if (!folder.endsWith(u'/')) folder += u'/';
  if (folder == u"/" && dest.isEmpty()) return;
  if (dest.isEmpty()) dest = folder + getFileNameOnly(source);
  frmPlaylist::PL_MoveFile(source, dest);
}

}  // namespace

void moveFileMenuClick(const MenuChoice& c) {
  frmMenus::Hide();
  moveFile(c.caption, c.extra);
}

void moveFolderMenuClick(const MenuChoice& c) {
  frmMenus::Hide();
  const QString source = firstSelected(frmPlaylist::LB3(), QStringLiteral("PathName"));
  if (source.isEmpty() || RecordCasePath::inCaseBranch(source)) return;
  const QString target = c.caption.startsWith(QLatin1String("Other"), Qt::CaseInsensitive)
                             ? browseForFolder(QStringLiteral("Select destination directory"))
                             : targetOf(c.caption, c.extra, true);
  if (!target.isEmpty()) moveFolder(source, target);
}

}  // namespace turnova
