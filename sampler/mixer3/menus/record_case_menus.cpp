// The record-case menus (a case's or smart list's options, the case list's items and its creation
// items) and the folder tree's menu. Every file call takes the list's own path, never the
// tree's key; names typed by the user are cleaned first, and a rename never replaces a file.
// User-interface thread only.
#include "menus/record_case_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "controls/custom_list_box.h"
#include "library/browsing.h"
#include "library/playlist_window.h"
#include "library/smart_list_editor.h"
#include "menus/menu_categories.h"
#include "menus/menu_commands.h"
#include "menus/popup_menus.h"
#include "platform/forms/prompter.h"
#include "shell/app_globals.h"
#include "shell/file_utils.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/text_utils.h"
#include "tags/tag_cache.h"

namespace turnova {

namespace {

namespace pf = tnv::platform;
using namespace menu_category;

const QString kPathColumn = QStringLiteral("PathName");
// Counted in UTF-8 bytes with the extension included, the usual limit for one file name on Linux
// file systems.
constexpr int kMaxNameBytes = 255;

// An empty caption falls back to the program's name.
void tell(const QString& text, const QString& caption, pf::PromptIcon icon = pf::PromptIcon::Warning) {
  pf::prompter().message(text.toStdString(), (caption.isEmpty() ? appName : caption).toStdString(), pf::PromptButtons::Ok, icon);
}

// Compares the cleaned text only, so "/m/pl/" equals "/m/x/../pl", but symbolic links are not
// followed and case counts.
bool sameFolder(const QString& a, const QString& b) { return QDir::cleanPath(a) == QDir::cleanPath(b); }

// Whether path lies strictly below folder (compared with a separator, so "A" never holds "AB").
bool liesBelow(const QString& path, const QString& folder) {
  // Cleaning resolves ".." before the comparison: for the folder "/m/pl", the path "/m/pl/../x"
  // becomes "/m/x" and is not below it.
  return QDir::cleanPath(path).startsWith(QDir::cleanPath(folder) + u'/');
}

// Gives an empty string when no row is selected, which the callers must test for. With several
// rows selected the first one counts.
QString selectedTreePath() {
  CustomListBox& tree = frmPlaylist::LB3();
  if (tree.getNbSelectedItems() < 1) return {};
  return tree.GetItemByColumnName(tree.getSelectedItem(1), kPathColumn);
}

// Refills the tree for the current path, keeping its selected row in view.
void refillTree() {
  CustomListBox& tree = frmPlaylist::LB3();
  // Read before the refill, which may drop the selection; 0 means none. The row is restored by its
  // number, not its path, and only if the new list is still long enough.
  const int selected = tree.getNbSelectedItems() > 0 ? tree.getSelectedItem(1) : 0;
  frmPlaylist::ChangeDirList(frmPlaylist::CurrentPath, 1);
  if (selected > 0 && selected <= tree.NumberOfItems) {
    tree.setSelectedItem(selected);
    tree.SetTopItem(selected);
    tree.RedrawListbox(true);
  }
}

// Asks first, then removes the file, and only after that succeeded drops the cached list, empties
// the file list and moves the tree to the containing folder. A refusal or a failed removal leaves
// all of these as they were.
void deleteList(const RecordCasePath& list) {
  const QString file = list.file();
  const QString name = getFileNameOnly(file);
  if (pf::prompter().message("Are you sure you want to delete " + name.toStdString() + "?", appName.toStdString(),
                             pf::PromptButtons::YesNo, pf::PromptIcon::Question) != pf::PromptAnswer::Yes)
    return;
  // A list that has gone since the menu was opened, or a path that is a folder, ends here without
  // a message.
  if (!QFileInfo(file).isFile()) return;
  QFile f(file);
  if (!f.remove()) {
    tell(QStringLiteral("%1 could not be deleted: %2").arg(name, f.errorString()), QString());
    return;
  }
  tagCache().removeDir(list.key(), true);
  frmPlaylist::LB2().ClearList();
  QString folder = getPathOnly(file);
  // Cuts the closing separator but keeps a lone "/".
  if (folder.size() > 1) folder.chop(1);
  // The playlists folder itself is opened by the root key, a folder below it by prefix and path:
  // deleting "/m/pl/Jazz/a.m3u" leads to the key of "/m/pl/Jazz".
  if (sameFolder(folder, playlistsDir))
    frmPlaylist::ChangeDirList(RecordCasePath::root(), 1);
  else
    frmPlaylist::ChangeDirList(RecordCasePath::prefix() + folder, 0);
}

// Renames within the same folder and keeps the extension, then carries the new name to everything
// that refers to the list: the current path, the current playlist, the tag cache and the tree.
void renameList(const RecordCasePath& list) {
  frmMenus::Hide();
  const QString file = list.file();
  const QString name = getFileNameOnly(file);
  // The last four characters, dot included: "House.m3u" splits into "House" and ".m3u". Only the
  // first part is offered for editing, and the second is put back on the target.
  const QString extension = file.right(4);
  // The minimum keeps chopped() within its range for a name shorter than four characters.
  const QString bare = name.chopped(std::min<qsizetype>(4, name.size()));
  const auto answer = pf::prompter().input(("Rename " + name).toStdString(), ("Enter new name for " + bare).toStdString(),
                                           bare.toStdString());
  if (!answer.accepted) return;
  const CleanedName cleaned = cleanListName(QString::fromStdString(answer.text), SeparatorRule::Replace, extension);
  if (!cleaned.refusal.isEmpty()) {
    tell(cleaned.refusal, "Rename " + name);
    return;
  }
  const QString target = getPathOnly(file) + cleaned.name + extension;
  // An unchanged name is also reported here, since the target is then the file itself. The check
  // gives a clear message; the rename below still refuses a target that appears after it.
  if (QFileInfo::exists(target)) {
    tell(getFileNameOnly(target) + QStringLiteral(" already exists."), QStringLiteral("File already exists"));
    return;
  }
  // RENAME_NOREPLACE: a file made there meanwhile is never replaced.
  if (::renameat2(AT_FDCWD, QFile::encodeName(file).constData(), AT_FDCWD, QFile::encodeName(target).constData(),
                  RENAME_NOREPLACE) != 0) {
    tell(QStringLiteral("%1 could not be renamed: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno))), "Rename " + name);
    return;
  }
  const RecordCasePath renamed = RecordCasePath::fromKeyOrFile(target);
  // The current path is held as a key and the current playlist as a file path, so each is compared
  // in its own form. Both must be updated before refillTree, which reads CurrentPath.
  if (frmPlaylist::CurrentPath.compare(list.key(), Qt::CaseInsensitive) == 0) frmPlaylist::CurrentPath = renamed.key();
  if (frmPlaylist::CurrentPlaylist.compare(file, Qt::CaseInsensitive) == 0) frmPlaylist::CurrentPlaylist = target;
  tagCache().renameDirectory(list.key(), renamed.key());
  refillTree();
}

// Makes one folder in the playlists folder, or in subFolder, which is taken relative to it. An
// empty subFolder means the playlists folder itself.
void createFolder(const QString& subFolder) {
  frmMenus::Hide();
  const auto answer = pf::prompter().input("Create new folder", "Enter name for new folder", {});
  if (!answer.accepted) return;
  // Separators are removed here, so "a/b" makes the single folder "ab" and not two levels.
  const CleanedName cleaned = cleanListName(QString::fromStdString(answer.text), SeparatorRule::Remove);
  if (!cleaned.refusal.isEmpty()) {
    tell(cleaned.refusal, QStringLiteral("Create new folder"));
    return;
  }
  const QString parent = subFolder.isEmpty() ? playlistsDir : playlistsDir + u'/' + subFolder;
  const QString folder = parent + u'/' + cleaned.name;
  if (!sameFolder(parent, playlistsDir) && !liesBelow(parent, playlistsDir)) return;  // a sub-folder climbing out
  // mkpath also reports success for a folder that already exists, so this has to be asked first.
  if (QFileInfo::exists(folder)) {
    tell(cleaned.name + QStringLiteral(" already exists."), QStringLiteral("Create new folder"));
    return;
  }
  if (!QDir().mkpath(folder)) {
    tell(QStringLiteral("The folder %1 could not be created.").arg(cleaned.name), QStringLiteral("Create new folder"));
    return;
  }
  frmPlaylist::ChangeDirectory(frmPlaylist::CurrentPath, 0);
}

}  // namespace

// Twelve characters once the escapes are read: two backslashes, "Playlists" and one backslash. A
// list's key is this prefix followed by the full path of its file.
const QString& RecordCasePath::prefix() {
  static const QString p = QStringLiteral("\\\\Playlists\\");
  return p;
}

const QString& RecordCasePath::root() {
  static const QString r = QStringLiteral("\\\\playlists");
  return r;
}

// Case is ignored because prefix() and root() spell the word with different capitals.
bool RecordCasePath::inCaseBranch(const QString& text) { return text.startsWith(root(), Qt::CaseInsensitive); }

// Accepts a plain path, a key in any capitals or the root, and gives one list the same key each
// time. "/m/a.m3u" gets the prefix put before it; a key has its first twelve characters replaced
// by prefix(), so converting a key again changes nothing but its capitals.
RecordCasePath RecordCasePath::fromKeyOrFile(const QString& text) {
  if (!inCaseBranch(text)) return RecordCasePath(prefix() + text);
  // The text is known to start with the root, so being no longer than it means it is the root,
  // which stays as it was given.
  if (text.size() <= root().size()) return RecordCasePath(text);
  return RecordCasePath(prefix() + text.mid(prefix().size()));
}

// Empty for the root and for a bare prefix, as neither names a file; callers test for that before
// touching the disk.
QString RecordCasePath::file() const { return key_.size() > prefix().size() ? key_.mid(prefix().size()) : QString(); }

QString RecordCasePath::fileName() const { return getFileNameOnly(file()); }

// The last three characters without the dot, in lower case, so "A.M3U" gives "m3u". The root is
// left out because its own last letters would pass for an extension.
QString RecordCasePath::extension() const { return isRoot() ? QString() : key_.right(3).toLower(); }

// Returns either a usable name or a refusal to show, never both, so callers must test the refusal
// first. With Replace, "AC/DC*" becomes "AC-DC"; with Remove it becomes "ACDC".
CleanedName cleanListName(const QString& typed, SeparatorRule rule, const QString& extension) {
  QString name;
  for (const QChar c : typed) {
    if (c == u'/' || c == u'\\') {
      if (rule == SeparatorRule::Replace) name += u'-';
    } else if (c == u'*' || c == u':') {
      // Other control characters, such as a tab or line break from pasted text, are dropped
      // without a space in their place.
      name += u' ';
    } else if (c.category() != QChar::Other_Control) {
      name += c;
    }
  }
  // Trimmed only after the replacements, so that a name like "**", by now two spaces, counts as
  // empty.
  name = name.trimmed();
  if (name.isEmpty()) return {{}, QStringLiteral("No name was given, so nothing was made.")};
  // These name the folder itself and its parent, not a new entry.
  if (name == QLatin1String(".") || name == QLatin1String(".."))
    return {{}, QStringLiteral("\"%1\" cannot be used as a name.").arg(name)};
  // Bytes, not characters: 126 times "é" is 252 bytes, and ".m3u" makes 256, which is refused.
  if ((name + extension).toUtf8().size() > kMaxNameBytes)
    return {{}, QStringLiteral("The name is too long (at most %1 bytes).").arg(kMaxNameBytes)};
  return {name, {}};
}

// Each item carries the list's key as its extra text, from which recordCaseOptionsClick finds the
// list again. That function picks the action by the first word of the caption, so the captions
// must keep starting with Delete, Rename or Edit.
void SysMenPopup_PLS_Options(const QString& path) {
  const RecordCasePath list = RecordCasePath::fromKeyOrFile(path);
  frmMenus::ClearList();
  if (list.isSmartList()) {
    frmMenus::AddItem(QStringLiteral("Delete Smart Playlist ") + list.fileName(), kPlsOptions, list.key());
    frmMenus::AddItem(QStringLiteral("Rename Smart Playlist..."), kPlsOptions, list.key());
    frmMenus::AddItem(QStringLiteral("Edit Smart Playlist..."), kPlsOptions, list.key());
  } else {
    frmMenus::AddItem(QStringLiteral("Delete case ") + list.fileName(), kPlsOptions, list.key());
    frmMenus::AddItem(QStringLiteral("Rename case ") + list.fileName(), kPlsOptions, list.key());
  }
  SysMenPopup_Show(-1, -1, false, 0);
}

// Button 2 opens the options menu of an item and any other button opens the item itself: in the
// file list while the playlist is hidden, otherwise through playlistsOpen.
void recordCaseListClick(const MenuChoice& c) {
  if (c.button != 2) {
    if (frmPlaylist::LB1().isHidden()) {
      frmPlaylist::ChangeDirectory(RecordCasePath::prefix() + c.extra, 0);
      frmPlaylist::LB2().setFocus(Qt::OtherFocusReason);
    } else {
      frmPlaylist::playlistsOpen(c.extra, -1, 0);
      // An item ending in a separator is a folder, so the playlist does not take the focus.
      if (!c.extra.endsWith(u'/') && !c.extra.endsWith(u'\\')) frmPlaylist::LB1().setFocus(Qt::OtherFocusReason);
    }
    return;
  }
  const QString name = getFileNameOnly(c.extra);
  // These two lists get no options menu, so they cannot be deleted or renamed from here. Only the
  // bare name is compared, whatever folder the file is in.
  if (name == u"current.m3u" || name == u"loadedsongs.m3u") return;
  // A folder item has nothing to delete or rename as a list: no options menu.
  if (c.extra.isEmpty() || c.extra.endsWith(u'/') || c.extra.endsWith(u'\\')) return;
  SysMenPopup_PLS_Options(RecordCasePath::fromKeyOrFile(c.extra).key());
}

void recordCaseOptionsClick(const MenuChoice& c) {
  const RecordCasePath list = RecordCasePath::fromKeyOrFile(c.extra);
  // Without a file there is nothing to act on, and the functions below rely on a path that is not
  // empty.
  if (list.isRoot() || list.file().isEmpty()) return;
  // Matched by the start because the captions can end with the list's name.
  if (startsWith(c.caption, QStringLiteral("Delete"))) {
    deleteList(list);
  } else if (startsWith(c.caption, QStringLiteral("Rename"))) {
    renameList(list);
  } else if (startsWith(c.caption, QStringLiteral("Edit"))) {
    // The list's own file also when it is gone: the editor starts empty and its Save makes the
    // list again where it was. The key names no file, so it is never handed to the editor.
    frmSmartPlaylist::loadSPL(list.file());
    frmSmartPlaylist::Show();
  }
}

void recordCaseActionClick(const MenuChoice& c) {
  if (c.caption == u"Create New Case...") {
    frmMenus::Hide();
    // kPlPlsAction2 is the category given to the creation items of the folder tree's menu, so the
    // second argument tells that menu's requests from others.
    frmPlaylist::playlistsCreateNew(c.extra, c.category == kPlPlsAction2 ? 3 : -1);
  } else if (c.caption == u"Create New Smart Playlist...") {
    frmMenus::Hide();
    frmPlaylist::playlistsCreateNewSmartList(c.extra, -1);
  } else if (c.caption == u"Create New Folder...") {
    createFolder(c.extra);
  }
}

// Builds the menu from the tree's selected row: an ordinary folder, the playlists root, a list or
// a sub-folder of the playlists. With no row selected, only "Browse other directory..." is
// offered.
void SysMenPopup_PL_Dir(int xTwips, int yTwips, bool upward, int player) {
  const QString p = selectedTreePath();
  const bool inCases = !p.isEmpty() && RecordCasePath::inCaseBranch(p);
  const bool isRoot = p == RecordCasePath::root();
  frmMenus::ClearList();
  // The test for an empty path matters because a removed favourite leaves an empty slot, which
  // would otherwise match.
  if (!p.isEmpty() && std::find(settings.favouriteFolders.begin(), settings.favouriteFolders.end(), p) != settings.favouriteFolders.end())
    frmMenus::AddItem(QStringLiteral("Remove from favorites"), kPlDir, QString());
  if (!p.isEmpty() && !inCases) {
    frmMenus::AddItem(QStringLiteral("Open including subfolders"), kPlDir, QString());
    frmMenus::AddItem(QStringLiteral("Search directory (recursive)..."), kPlDir, QString());
  }
  frmMenus::AddItem(QStringLiteral("Browse other directory..."), kPlDir, QString());
  if (!p.isEmpty() && !inCases) frmMenus::AddItem(QStringLiteral("Move Directory..."), kPlDir, QString());
  if (inCases) {
    const RecordCasePath row = RecordCasePath::fromKeyOrFile(p);
    const QString name = row.fileName();
    // What is neither root, case nor smart list must be a folder of lists. Its name goes along
    // with the creation items; for other rows that text stays empty, which createFolder takes as
    // the playlists folder itself.
    const bool subFolder = !isRoot && !row.isCase() && !row.isSmartList();
    if (!isRoot && row.isCase()) {
      frmMenus::AddItem(QStringLiteral("Delete case ") + name, kPlsOptions, p);
      frmMenus::AddItem(QStringLiteral("Rename case ") + name, kPlsOptions, p);
    } else if (!isRoot && row.isSmartList()) {
      frmMenus::AddItem(QStringLiteral("Delete Smart playlist ") + name, kPlsOptions, p);
      frmMenus::AddItem(QStringLiteral("Rename Smart playlist ") + name, kPlsOptions, p);
      frmMenus::AddItem(QStringLiteral("Edit Smart Playlist..."), kPlsOptions, p);
    }
    const QString extra = subFolder ? name : QString();
    frmMenus::AddItem(QStringLiteral("Create New Case..."), kPlPlsAction2, extra);
    frmMenus::AddItem(QStringLiteral("Create New Smart Playlist..."), kPlPlsAction2, extra);
    frmMenus::AddItem(QStringLiteral("Create New Folder..."), kPlPlsAction2, extra);
  }
  if (!p.isEmpty() && !isRoot) {
    // Only one autoplay folder is held, so setting it on another row replaces the former one. The
    // extra text, not the caption, tells the click handler which way to go.
    if (frmPlaylist::autoPlayFolder != p)
      frmMenus::AddItem(QStringLiteral("Set Autoplay folder"), kPlDir, QStringLiteral("setautoplay"));
    else
      frmMenus::AddItem(QStringLiteral("Unset Autoplay folder"), kPlDir, QStringLiteral("unsetautoplay"));
  }
  SysMenPopup_Show(xTwips, yTwips, upward, player);
}

// Acts on the row selected at the time of the click, since the items do not carry its path. The
// path can be empty, so the branches that need a folder test for it.
void folderTreeMenuClick(const MenuChoice& c) {
  const QString s = selectedTreePath();
  if (c.extra == u"setautoplay" || c.extra == u"unsetautoplay") {
    frmPlaylist::autoPlayFolder = c.extra == u"setautoplay" ? s : QString();
    frmPlaylist::ChangeDirList(frmPlaylist::CurrentPath, 1);
  } else if (c.caption == u"Open including subfolders") {
    frmMenus::Hide();
    if (!s.isEmpty()) frmPlaylist::ChangeDirectory(QStringLiteral("recurse:") + s, 0);
  } else if (c.caption == u"Search directory (recursive)...") {
    frmMenus::Hide();
    const auto answer = pf::prompter().input(appName.toStdString(), "Enter Search String...", {});
    // Accepting the prompt with an empty text starts no search.
    if (answer.accepted && !answer.text.empty())
      frmPlaylist::SearchDirectory(QString::fromStdString(answer.text), false, false);
  } else if (c.caption == u"Browse other directory...") {
    const QString folder = browseForFolder(QStringLiteral("Please select the directory you want to open in the library view"));
    if (!folder.isEmpty()) frmPlaylist::ChangeDirectory(folder, 0);
  } else if (c.caption == u"Move Directory...") {
    // Opens a second menu at the pointer, whose items carry kPlMoveDir; nothing is moved until one
    // of them is chosen.
    SysMenPopup_PL_FavDirs(-1, -1, true, kPlMoveDir);
  } else if (c.caption == u"Remove from favorites") {
    // The matching slot is emptied rather than taken out, so the other favourites keep their
    // places. Only the first match is cleared, and the current folder is then opened again.
    for (QString& slot : settings.favouriteFolders) {
      if (s.isEmpty() || slot != s) continue;
      slot.clear();
      frmPlaylist::ChangeDirectory(frmPlaylist::CurrentPath, 0);
      return;
    }
  }
}

}  // namespace turnova
