// The drives menu, the favourite and recent folders menu (also the move menus' list of targets) and the commands
// of the favourite folders and of the folder tree's typed-search menu. User-interface thread only.
#include "controls/custom_list_box.h"
#include "platform/system/drives.h"
#include "library/playlist_window.h"
#include "menus/menu_categories.h"
#include "menus/menu_commands.h"
#include "menus/popup_menus.h"
#include "shell/file_utils.h"
#include "shell/settings.h"

namespace turnova {

namespace {

using namespace menu_category;

// The same value fills all three bytes, so the grey comes out alike whichever end red and blue are
// stored at.
constexpr int kGrey = 128 | (128 << 8) | (128 << 16);

// The folder's last component (without a closing separator), cut to 30 characters.
QString displayName(QString path) {
  while (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(u'\\'))) path.chop(1);
  // With no separator cut is -1, so mid(0) keeps the whole text. "/music/House/" has lost its
  // closing slash by here and gives "House".
  const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  return path.mid(cut + 1).left(30);
}

void openInFileList(const QString& path) {
  frmPlaylist::ChangeDirectory(path, 0);
  frmPlaylist::LB2().setFocus(Qt::OtherFocusReason);
}

}  // namespace

// The captions double as data: favouriteFoldersClick() reads the slot number back out of "DIR2 -
// ..." or "RECENT3 - ...", so a change of wording here needs the same change there. The category
// goes onto the items unchanged and lets one builder serve both the favourites menu and the move
// menus.
void SysMenPopup_PL_FavDirs(int xTwips, int yTwips, bool upward, const QString& category) {
  frmMenus::ClearList();
  for (int n = 0; n < static_cast<int>(settings.favouriteFolders.size()); ++n) {
    const QString& folder = settings.favouriteFolders[static_cast<std::size_t>(n)];
    if (folder.isEmpty()) {
      frmMenus::AddItem(QStringLiteral("Select Favorite Directory %1...").arg(n), category, QStringLiteral("selectfav%1").arg(n));
      continue;
    }
    frmMenus::AddItem(QStringLiteral("DIR%1 - ").arg(n) + displayName(folder), category, QString());
    // The folder is only greyed when it is gone. The item stays in the menu, so a right click can
    // still give the slot a new folder.
    if (!folderExists(folder)) frmMenus::setItemColor(frmMenus::NumberOfItems(), kGrey);
  }
  for (int j = 0; j < static_cast<int>(settings.recentFolders.size()); ++j) {
    const QString& folder = settings.recentFolders[static_cast<std::size_t>(j)];
    // The number is the position in settings.recentFolders, not a count of the items shown. With
    // the first two entries empty, the third still reads RECENT3.
    if (!folder.isEmpty()) frmMenus::AddItem(QStringLiteral("RECENT%1 - ").arg(j + 1) + displayName(folder), category, QString());
  }
  if (category == kPlMoveDir || category == kPlMoveDirs) frmMenus::AddItem(QStringLiteral("Other directory..."), category, QString());
  SysMenPopup_Show(xTwips, yTwips, upward, 0);
}

void favouriteFoldersClick(const MenuChoice& c) {
  frmMenus::Hide();
  const bool dirItem = c.caption.startsWith(QLatin1String("DIR"), Qt::CaseInsensitive);
  // A slot is chosen anew in two cases: a right click on a filled slot, or a click with either
  // button on an empty one, known by its "selectfav" extra.
  const bool chooseSlot = (dirItem && c.button == 2) || c.extra.startsWith(QLatin1String("selectfav"), Qt::CaseInsensitive);
  // Gives -1 for text that is no number or for a slot outside the array, so the callers need one
  // test before they index.
  auto slot = [](const QString& digit) {
    bool ok = false;
    const int n = digit.toInt(&ok);
    return ok && n >= 0 && n < static_cast<int>(settings.favouriteFolders.size()) ? n : -1;
  };
  if (chooseSlot) {
    // "DIR2 - music" holds its digit at position 3; "selectfav2" holds it from position 9, just
    // past the nine letters.
    const int n = slot(dirItem ? c.caption.mid(3, 1) : c.extra.mid(9));
    if (n < 0) return;
    const QString folder = browseForFolder(QStringLiteral("Select favorite directory %1").arg(n));
    if (!folder.isEmpty()) settings.favouriteFolders[static_cast<std::size_t>(n)] = folder;
  } else if (c.caption.left(3) == u"DIR") {
    if (const int n = slot(c.caption.mid(3, 1)); n >= 0) openInFileList(settings.favouriteFolders[static_cast<std::size_t>(n)]);
  } else if (c.caption.left(6) == u"RECENT") {
    bool ok = false;
    // Captions count from 1 and the array from 0. Failed parsing leaves 0 and so j = -1, which the
    // next test turns away.
    const int j = c.caption.mid(6, 1).toInt(&ok) - 1;
    if (ok && j >= 0 && j < static_cast<int>(settings.recentFolders.size()))
      openInFileList(settings.recentFolders[static_cast<std::size_t>(j)]);
  }
}

void customFolderClick(const MenuChoice& c) { openInFileList(c.extra); }

std::function<std::vector<tnv::platform::Drive>()>& driveSource() {
  static std::function<std::vector<tnv::platform::Drive>()> source;
  return source;
}

void setDriveSource(std::function<std::vector<tnv::platform::Drive>()> source) { driveSource() = std::move(source); }

void SysMenPopup_PL_Drives(int xTwips, int yTwips, int placement, int player) {
  using tnv::platform::DriveKind;
  frmMenus::ClearList();
  // An empty source means the platform's own list, so setDriveSource({}) brings the real drives
  // back.
  const auto drives = driveSource() ? driveSource()() : tnv::platform::listDrives();
  for (const tnv::platform::Drive& d : drives) {
    const QString root = QString::fromStdString(d.root);
    QString caption = root;
    switch (d.kind) {
      case DriveKind::Fixed: caption += QStringLiteral(" [") + QString::fromStdString(d.label) + u']'; break;
      case DriveKind::CdRom: caption += QStringLiteral(" [CD-ROM]"); break;
      case DriveKind::Removable: caption += QStringLiteral(" [REMOVABLE]"); break;
      case DriveKind::Network: break;
    }
    frmMenus::AddItem(caption, kPlDrives, root);
  }
  // The empty extra is what sends drivesClick() to the folder dialog, as the drive items carry
  // their root there.
  frmMenus::AddItem(QStringLiteral("Browse other directory..."), kPlDrives, QString());
  SysMenPopup_Show(xTwips, yTwips, placement != 0, player);
}

void drivesClick(const MenuChoice& c) {
  if (!c.extra.isEmpty()) {
    // The item does not carry the drive's kind, so the caption's suffix decides the second
    // argument.
    frmPlaylist::ChangeDirectory(c.extra, c.caption.contains(QLatin1String("CD-ROM")) ? 1 : 0);
  } else if (c.caption == u"Browse other directory...") {
    const QString folder = browseForFolder(QStringLiteral("Please select the directory you want to open in the library view"));
    if (!folder.isEmpty()) frmPlaylist::ChangeDirectory(folder, 0);
  }
}

}  // namespace turnova
