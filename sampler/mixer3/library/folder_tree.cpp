// The folder tree (LB3): the disk folders around the file list's path, the record cases, the
// favourite folders and the iTunes playlists, rebuilt from nothing for one target path, with
// the target's entry selected and bold. Items are PathName, PathDepth, PrintName and Icon; the
// icon numbers say what an item is (folder on the way to the target, record case, smart list,
// auto-play folder). Sub-folder names are sorted without regard to case, since the file system
// gives them in its own order. User-interface thread only.
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "library/browsing.h"
#include "library/playlist_window.h"
#include "shell/defaults.h"
#include "shell/exact_time.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "shell/number_text.h"
#include "shell/settings.h"
#include "shell/text_utils.h"
#include "tags/tag_cache.h"

namespace turnova::frmPlaylist {

namespace {

const QString kCasesRoot = QStringLiteral("\\\\playlists");
const QString kCaseKey = QStringLiteral("\\\\Playlists\\");  // 12 characters, then the list file's path
const QString kItunes = QStringLiteral("itunes:");

QString nameOf(const QString& path) {
  const QString name = getFileNameOnly(path);
  return name.isEmpty() ? path : name;
}

// The sub-folder names of a folder object, in name order.
QStringList subfolderNames(CTagCacheDirectory& dir) {
  QStringList names;
  for (int i = 1; i <= dir.getNbSubdirs(); ++i) names << dir.getSubDir(i);
  std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  return names;
}

class TreeBuilder {
 public:
  explicit TreeBuilder(CustomListBox& list) : lb(list) {}

  int selected = 0;

  void add(const QString& path, int depth, const QString& name, int icon, bool picture) {
    lb.AddItem({path, QString::number(depth), name, QString::number(icon)});
    if (picture) attachPicture(path);
  }

  void attachPicture(const QString& path) {
    if (!lb.GraphicalMode) return;
    const auto dir = tagCache().getDirectoryFromCacheOnly(path, true);
    if (!dir) return;
    if (auto pic = dir->getPicture(lb.GraphicsSize, static_cast<int>(std::lround(lb.GraphicsSize * 1.5)), pictureCacheDir))
      lb.setItemPicture(lb.NumberOfItems, pic);
  }

  int autoPlayIcon(const QString& path, int icon) const { return path == autoPlayFolder ? 3 : icon; }

  void listFolders(QString target) {
    if (startsWith(target, QStringLiteral("recurse:"))) target = target.mid(8);
    const auto t = tagCache().getDirectory(target, false, false, 0, 100, &lb, false);
    lb.Working = true;
    std::shared_ptr<CTagCacheDirectory> root, expanded;
    QString rootPath;
    if (t->getNbSubdirs() > 0) {
      const QString parent = parentFolder(target);
      if (!parent.isEmpty()) {
        root = tagCache().getDirectory(parent, false, false, 0, 100, &lb, false);
        rootPath = parent;
        expanded = t;
      } else {
        root = t;
        rootPath = target;
      }
    } else {
      const QString parent = parentFolder(target);
      const QString grand = parentFolder(parent);
      if (!grand.isEmpty()) {
        root = tagCache().getDirectory(grand, false, false, 0, 100, &lb, false);
        rootPath = grand;
        expanded = tagCache().getDirectory(parent, false, false, 0, 100, &lb, false);
      } else if (!parent.isEmpty()) {
        root = tagCache().getDirectory(parent, false, false, 0, 100, &lb, false);
        rootPath = parent;
      } else {
        root = t;
        rootPath = target;
      }
    }
    if (root->getNbSubdirs() == 0 && expanded) {
      root = expanded;
      rootPath = expanded->getPath();
      expanded.reset();
    }
    const QStringList rootNames = subfolderNames(*root);
    const QStringList expandedNames = expanded ? subfolderNames(*expanded) : QStringList();
    lb.Preparelist(static_cast<int>(rootNames.size() + expandedNames.size()) + 1);
    int icon = 1;
    if (rootPath == target) {
      icon = 2;
      selected = lb.NumberOfItems + 1;
    }
    add(rootPath, -1, rootPath, autoPlayIcon(rootPath, icon), true);
    const bool compact = lb.GraphicalMode && expanded && expanded->getNbTags() > 4;
    const QString expandedPath = expanded ? expanded->getPath() : QString();
    const QString wayPath = expanded ? expandedPath : root->getPath();
    total = static_cast<int>(rootNames.size() + expandedNames.size());
    counter = 0;
    lastUpdate = exactTimeMs() + 30;
    lb.Working_SimpleTxt = QStringLiteral("Filling list...");
    lb.Working = true;
    for (const QString& name : rootNames) {
      const QString item = childPath(rootPath, name);
      const int itemIcon = wayPath == item ? 2 : 1;
      if (!compact || item == target || itemIcon == 2) {
        add(item, 0, name, autoPlayIcon(item, itemIcon), true);
        if (target == item) selected = lb.NumberOfItems;
      }
      if (expanded && expandedPath == item)
        for (const QString& sub : expandedNames) {
          const QString subPath = childPath(expandedPath, sub);
          int subIcon = 1;
          if (target == subPath) {
            subIcon = 2;
            selected = lb.NumberOfItems + 1;
          }
          add(subPath, 1, sub, autoPlayIcon(subPath, subIcon), true);
          progressStep(sub);
        }
      progressStep(name);
    }
  }

  void listSubfolders(const QString& target, const QString& folder, int depth) {
    const auto d = tagCache().getDirectory(folder, false, false, 0, 100, &lb, false);
    const QString base = d->getPath().isEmpty() ? folder : d->getPath();
    for (const QString& name : subfolderNames(*d)) {
      const QString item = childPath(base, name);
      const bool onWay = onTheWayTo(target, item);
      // iTunes playlists are named as the library file holds them, references and all.
      add(item, depth, startsWith(item, kItunes) ? itunesText(name) : name, autoPlayIcon(item, onWay ? 2 : 1), true);
      if (target == item) selected = lb.NumberOfItems;
      if (onWay) listSubfolders(target, item, depth + 1);
    }
  }

  void listFavouriteFolders(const QString& target) {
    add(QString(), -1, QStringLiteral("Favorites"), 1, false);
    bool listed = false;
    for (const QString& f : settings.favouriteFolders) {
      if (f.isEmpty() || !QFileInfo(f).isDir()) continue;
      listed = true;
      const bool onWay = onTheWayTo(target, f);
      add(f, 0, nameOf(f), autoPlayIcon(f, onWay ? 2 : 1), true);
      if (target == f) selected = lb.NumberOfItems;
      if (onWay) listSubfolders(target, f, 1);
    }
    if (!listed) {
      const QString f = getDefaultMusicFolder();
      settings.favouriteFolders[0] = f;
      add(f, 0, nameOf(f), 1, false);
      if (target == f) selected = lb.NumberOfItems;
      if (onTheWayTo(target, f)) listSubfolders(target, f, 1);
    }
    add(QStringLiteral("\\\\addfavourite"), 0, QStringLiteral("Add favorite..."), 1, false);
  }

  void listCases(QString folder, int depth, const QString& selectedPath, bool open) {
    if (folder.isEmpty()) folder = playlistsDir;
    if (folder == playlistsDir) {
      add(kCasesRoot, depth - 1, QStringLiteral("Cases"), ShowCasesInBrowser || open ? 4 : 5, false);
      if (selectedPath == kCasesRoot) selected = lb.NumberOfItems;
    }
    if (!ShowCasesInBrowser && !open) return;
    if (folder == playlistsDir) {
      const QString path = kCaseKey + playlistsDir + QStringLiteral("/current.m3u");
      int icon = 5;
      if (selectedPath.compare(path, Qt::CaseInsensitive) == 0) icon = 4;
      if (autoPlayFolder.compare(path, Qt::CaseInsensitive) == 0) icon = 6;
      add(path, depth, QStringLiteral("current"), icon, false);
      if (selectedPath.compare(path, Qt::CaseInsensitive) == 0) selected = lb.NumberOfItems;
    }
    QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase | QDir::DirsLast);
    for (const QFileInfo& entry : entries) {
      const QString full = folder + u'/' + entry.fileName();
      const QString item = kCaseKey + full;
      const bool isSelected = selectedPath.compare(item, Qt::CaseInsensitive) == 0;
      if (entry.isDir()) {
        const bool onWay = onTheWayTo(selectedPath.toLower(), item.toLower());
        add(item, depth, entry.fileName(), onWay ? 2 : 1, false);
        if (isSelected) selected = lb.NumberOfItems;
        if (onWay) listCases(full, depth + 1, selectedPath, open);
        continue;
      }
      const QString extension = entry.fileName().right(4).toLower();
      if ((extension != QLatin1String(".m3u") && extension != QLatin1String(".spl")) ||
          full == playlistsDir + QStringLiteral("/current.m3u"))
        continue;
      const bool smart = extension == QLatin1String(".spl");
      int icon = smart ? 8 : 5;
      if (isSelected) icon = smart ? 7 : 4;
      if (autoPlayFolder.compare(item, Qt::CaseInsensitive) == 0) icon = smart ? 9 : 6;
      add(item, depth, entry.fileName().chopped(4), icon, false);
      if (isSelected) selected = lb.NumberOfItems;
      if (!onTheWayTo(selectedPath.toLower(), item.toLower())) continue;
      if (const auto list = tagCache().getDirectoryFromCacheOnly(item.mid(12), false))
        for (const QString& sub : subfolderNames(*list)) {
          const QString subPath = item + u'\\' + sub;
          const bool subSelected = selectedPath.compare(subPath, Qt::CaseInsensitive) == 0;
          add(subPath, depth + 1, sub, subSelected ? 7 : 8, false);
          if (subSelected) selected = lb.NumberOfItems;
        }
    }
  }

 private:
  void progressStep(const QString& name) {
    ++counter;
    if (exactTimeMs() - lastUpdate <= progressInterval || total <= 0) return;
    lb.Working_Txt = formatNumber(static_cast<double>(counter) / total, QStringLiteral("00%")) +
                     QStringLiteral(" loading folders... (%1 of %2 folders)\r\n").arg(counter).arg(total) + name;
    lb.Working_Prcnt = static_cast<float>(counter * 100.0 / total);
    lb.RedrawListbox(true);
    ProgEvents(false);
    lastUpdate = exactTimeMs();
  }

  CustomListBox& lb;
  int total = 0, counter = 0;
  double lastUpdate = 0;
};

// The branches the skin asks for (the tree object's value specifier, which the layout gives the
// list as its "tag"), older single words rewritten.
QStringList treeMode(CustomListBox& lb) {
  QString mode = lb.property("tag").toString();
  if (mode == QLatin1String("foldersandcases")) mode = QStringLiteral("folders|cases");
  else if (mode == QLatin1String("cases")) mode = QStringLiteral("folders|casesopen");
  lb.setProperty("tag", mode);
  return mode.split(u'|', Qt::SkipEmptyParts);
}

}  // namespace

bool onTheWayTo(const QString& target, const QString& folder) {
  if (folder.isEmpty() || !target.startsWith(folder)) return false;
  if (target.size() == folder.size()) return true;
  const QChar next = target[folder.size()];
  return folder.endsWith(u'/') || folder.endsWith(u'\\') || folder.endsWith(u':') || next == u'/' || next == u'\\';
}

QString parentFolder(const QString& path) {
  if (path.isEmpty() || path == QLatin1String("/") || isDriveRoot(path)) return {};
  const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  if (cut < 0) return {};
  if (cut == 0) return QStringLiteral("/");
  return path.left(cut);
}

QString childPath(const QString& folder, const QString& name) {
  if (folder.endsWith(u'/')) return folder + name;
  if (folder.startsWith(kItunes, Qt::CaseInsensitive) || folder.startsWith(u'\\')) return folder + u'\\' + name;
  return folder + u'/' + name;
}

void ChangeDirList(const QString& directory, int dontSwitchCaseOpen) {
  CustomListBox& lb = LB3();
  TreeBuilder tree(lb);
  try {
    QString target = directory;
    if (startsWith(target, kCasesRoot)) {
      if (target == kCasesRoot) {
        if (!dontSwitchCaseOpen) ShowCasesInBrowser = !ShowCasesInBrowser;
      } else ShowCasesInBrowser = true;
    }
    if (startsWith(target, QStringLiteral("recurse:"))) target = target.mid(8);
    lb.ClearList();
    const bool caseTarget = startsWith(target, kCasesRoot);
    for (const QString& word : treeMode(lb)) {
      if (word == QLatin1String("folders"))
        tree.listFolders(startsWith(target, kItunes) || caseTarget ? PreviousPath : target);
      else if (word == QLatin1String("cases") || word == QLatin1String("casesopen"))
        tree.listCases(playlistsDir, 0, caseTarget ? target : QString(), word == QLatin1String("casesopen"));
      else if (word == QLatin1String("favouritefolders"))
        tree.listFavouriteFolders(caseTarget ? QString() : target);
    }
    if (settings.readItunesPlaylists) {
      tree.add(kItunes, -1, QStringLiteral("iTunes"), 1, false);
      if (startsWith(target, kItunes)) {
        tree.selected = lb.NumberOfItems;
        tree.listSubfolders(target, kItunes, 0);
      }
    }
    if (!caseTarget && tree.selected == 0 && !CurrentPath.isEmpty()) {
      tree.add(CurrentPath, -1, nameOf(CurrentPath), 1, true);
      tree.selected = lb.NumberOfItems;
      tree.listSubfolders(target, CurrentPath, 0);
    }
    lb.SetBold(tree.selected);
    lb.setSelectedItem(tree.selected);
    lb.SetTopItem(tree.selected - 2);
    lb.Working = false;
    lb.RedrawListbox(true);
  } catch (const std::exception& e) {
    writeLog(QStringLiteral("ERROR: ChangeDirList(") + directory + QStringLiteral(") (") + QString::fromUtf8(e.what()) +
                 u')',
             true);
  }
}

}  // namespace turnova::frmPlaylist
