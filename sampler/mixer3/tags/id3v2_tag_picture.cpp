// The tag's cover: the APIC picture (or a picture file beside the track) fitted into a box,
// kept in memory per box size and, with a cache folder, as a JPEG per track and box size, so a
// cover is decoded and resampled once.
#include <QByteArray>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include "deckcore/picture.h"
#include "shell/deckcore_binding.h"
#include "shell/text_utils.h"
#include "skin/picture.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_cache.h"

TNV_DECKCORE_IMPORT(cpic_storeJPGW)

namespace turnova {

namespace {

// The picture bytes of an APIC frame: encoding, MIME type, zero, picture type, description and
// its terminator (two zero bytes on a 2-byte boundary for UTF-16), then the image.
QByteArray apicImage(const std::string& apic, QString& mime) {
  if (apic.size() < 2) return {};
  const int encoding = static_cast<std::uint8_t>(apic[0]);
  const size_t mimeEnd = apic.find('\0', 1);
  if (mimeEnd == std::string::npos) return {};
  mime = QString::fromLatin1(apic.data() + 1, static_cast<qsizetype>(mimeEnd - 1));
  const size_t description = mimeEnd + 2;
  size_t image = std::string::npos;
  if (encoding == 1 || encoding == 2) {
    for (size_t i = description; i + 1 < apic.size(); i += 2)
      if (apic[i] == '\0' && apic[i + 1] == '\0') {
        image = i + 2;
        break;
      }
  } else if (const size_t zero = apic.find('\0', description); zero != std::string::npos) {
    image = zero + 1;
  }
  if (image == std::string::npos || image + 2 > apic.size()) return {};
  return QByteArray(apic.data() + image, static_cast<qsizetype>(apic.size() - image));
}

}  // namespace

std::shared_ptr<CPicture> CID3v2Tag::getPicture(int maxHeight, int maxWidth, const QString& pictureCacheDir) {
  const auto result = [&]() -> std::shared_ptr<CPicture> {
    return cachedPicture_ && cachedPicture_->bottom > 0 ? cachedPicture_ : nullptr;
  };
  if (cachedPicture_ && maxHeight == cachedPictureHeight_ && maxWidth == cachedPictureWidth_) return result();
  cachedPictureHeight_ = maxHeight;
  cachedPictureWidth_ = maxWidth;

  QString cacheFile;
  if (!pictureCacheDir.isEmpty()) {
    const QString name = getFileNameOnly(file);
    cacheFile = pictureCacheDir + u'/' + CTagCache::generateNameFromDirectory(getPathOnly(file)) +
                name.left(std::max<qsizetype>(0, name.size() - 4)) + QStringLiteral("_%1_%2.jpg").arg(maxWidth).arg(maxHeight);
    if (QFileInfo(cacheFile).isFile()) {
      cachedPicture_ = std::make_shared<CPicture>();
      cachedPicture_->loadPic(cacheFile, 1.0, false);
      return result();
    }
  }

  CPicture loaded;
  if (const std::string apic = getFrameID3v2("APIC"); !apic.empty()) {
    QString mime;
    const QByteArray image = apicImage(apic, mime);
    if (image.size() >= 2) loaded.loadPicMem(image, mime, 1.0, false);
  } else if (file.size() > 3) {
    for (const char* ending : {"jpg", "jpeg", "gif"}) {
      const QString beside = file.left(file.size() - 3) + QLatin1String(ending);
      if (QFileInfo(beside).isFile()) {
        loaded.loadPic(beside, 1.0, false);
        break;
      }
    }
  }
  cachedPicture_ = std::make_shared<CPicture>();
  if (loaded.bottom > 0 && loaded.right > 0 && maxWidth > 0 && maxHeight > 0) {
    const double scale = std::min(static_cast<double>(maxWidth) / loaded.right, static_cast<double>(maxHeight) / loaded.bottom);
    cachedPicture_->createPicture(static_cast<int>(std::lround(loaded.right * scale)),
                                  static_cast<int>(std::lround(loaded.bottom * scale)));
    cachedPicture_->resamplePicBest(loaded, 2);
    if (!cacheFile.isEmpty() && cachedPicture_->pic) {
      const std::u16string path = cacheFile.toStdU16String();
      dc::cpic_storeJPGW(cachedPicture_->pic, path.c_str(), static_cast<int32_t>(path.size()), 88, nullptr, 0);
    }
  }
  return result();
}

}  // namespace turnova
