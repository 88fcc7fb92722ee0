// A folder's cover: the picture among its other files that names itself a cover (folder.jpg,
// a name holding "front", or the folder's own name), else the last other picture, fitted into
// a box and kept per height in memory and, with a cache folder, as a JPEG per folder, picture
// and box size for later runs.
#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include "deckcore/picture.h"
#include "shell/deckcore_binding.h"
#include "shell/text_utils.h"
#include "skin/picture.h"
#include "tags/tag_cache.h"
#include "tags/tag_cache_directory.h"

TNV_DECKCORE_IMPORT(cpic_storeJPGW)

namespace turnova {

namespace {

QString withoutExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? name : name.left(dot);
}

bool isCoverPicture(const QString& name) {
  for (const char* e : {"jpg", "jpeg", "gif", "bmp"})
    if (name.endsWith(QLatin1String(e), Qt::CaseInsensitive)) return true;
  return false;
}

}  // namespace

std::shared_ptr<CPicture> CTagCacheDirectory::getPicture(int maxHeight, int maxWidth, const QString& pictureCacheDir) {
  const auto result = [&]() -> std::shared_ptr<CPicture> { return cover_ && cover_->bottom > 0 ? cover_ : nullptr; };
  if (cover_ && coverHeight_ == maxHeight) return result();
  if (getNbFiles() == 0) return result();
  coverHeight_ = maxHeight;
  cover_ = std::make_shared<CPicture>();

  const QString folderName = getFileNameOnly(normalizeFolderPath(path_));
  QString chosen, fallback;
  for (int i = 1; i <= getNbFiles() && chosen.isEmpty(); ++i) {
    const QString file = getFile(i);
    const QString name = getFileNameOnly(file);
    const QString lower = name.toLower();
    const bool named = lower == QLatin1String("folder.jpg") || lower.contains(QLatin1String("front")) ||
                       withoutExtension(name).compare(folderName, Qt::CaseInsensitive) == 0;
    if (!isCoverPicture(name)) continue;
    if (named) chosen = file;
    else fallback = file;
  }
  if (chosen.isEmpty()) chosen = fallback;
  if (chosen.isEmpty()) return nullptr;

  QString cacheFile;
  if (!pictureCacheDir.isEmpty()) {
    cacheFile = pictureCacheDir + u'/' + CTagCache::generateNameFromDirectory(getPathOnly(chosen)) +
                withoutExtension(getFileNameOnly(chosen)) + QStringLiteral("_%1_%2.jpg").arg(maxWidth).arg(maxHeight);
    if (QFileInfo(cacheFile).isFile()) {
      cover_->loadPic(cacheFile, 1.0, false);
      return result();
    }
  }
  auto loaded = std::make_shared<CPicture>();
  loaded->loadPic(chosen, 1.0, false);
  if (loaded->bottom <= 0 || loaded->right <= 0) return result();
  const double scale = std::min(static_cast<double>(maxHeight) / loaded->bottom, static_cast<double>(maxWidth) / loaded->right);
  if (scale == 1.0) {
    cover_ = loaded;
  } else {
    cover_->createPicture(static_cast<int>(std::lround(loaded->right * scale)),
                          static_cast<int>(std::lround(loaded->bottom * scale)));
    cover_->resamplePicBest(*loaded, 2);
  }
  if (!cacheFile.isEmpty() && cover_->pic) {
    const std::u16string p = cacheFile.toStdU16String();
    dc::cpic_storeJPGW(cover_->pic, p.c_str(), static_cast<int32_t>(p.size()), 88, nullptr, 0);
  }
  return result();
}

}  // namespace turnova
