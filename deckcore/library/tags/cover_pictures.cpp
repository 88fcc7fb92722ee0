// A track's cover: from its APIC frames (picture bytes, or a link that is downloaded), else
// from a picture file of the same name beside it; scaled copies stay in the tag, so a list that
// draws the same cover at one size decodes and resamples it once.
#include "library/tags/cover_pictures.h"

#include <cmath>

#include "library/tags/id3_tag.h"
#include "library/tags/vorbis_comments.h"
#include "utils/files.h"
#include "utils/imaging/picture.h"

namespace deckcore {

namespace {

constexpr char kLinkMime[] = "-->";

struct ApicParts {
  std::string_view mime;
  std::string_view data;
};

// MIME type, then the picture data after the description's terminator (two zero bytes on a
// UTF-16 unit boundary in encodings 1 and 2, one zero byte otherwise).
ApicParts splitApic(std::string_view d) {
  ApicParts p;
  const size_t mimeEnd = d.find('\0', 1);
  if (mimeEnd == std::string_view::npos) return p;
  p.mime = d.substr(1, mimeEnd - 1);
  const size_t description = mimeEnd + 2;  // after the picture type
  if (description > d.size()) return p;
  const bool wide = d[0] == 1 || d[0] == 2;
  size_t end = std::string_view::npos;
  if (wide) {
    for (size_t i = description; i + 1 < d.size(); i += 2)
      if (d[i] == 0 && d[i + 1] == 0) {
        end = i + 2;
        break;
      }
  } else {
    const size_t zero = d.find('\0', description);
    if (zero != std::string_view::npos) end = zero + 1;
  }
  if (end != std::string_view::npos) p.data = d.substr(end);
  return p;
}

bool hasSize(const Picture& p) { return !p.empty() && p.width > 0 && p.height > 0; }

// The path with its extension replaced (song.mp3 and song.flac both give song.jpg ...).
std::string besideWith(const std::string& path, const char* extension) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + "." + extension;
  return path.substr(0, dot + 1) + extension;
}

}  // namespace

HttpLimits& coverDownloadLimits() {
  static HttpLimits limits{5000, 15000, size_t(10) << 20};
  return limits;
}

Picture* CID3v2Tag::getCoverPicture(int maxWidth, int maxHeight) {
  const bool ownSize = maxWidth < 1 || maxHeight < 1;
  for (const auto& p : pictures) {
    if ((p->width == maxWidth && p->height <= maxHeight) || (p->height == maxHeight && p->width <= maxWidth))
      return p.get();
    // The cover kept at its own size serves every box it fits in.
    const bool original = p->width == coverWidth && p->height == coverHeight;
    if (original && (ownSize || (p->width <= maxWidth && p->height <= maxHeight))) return p.get();
  }
  auto picture = std::make_unique<Picture>();
  for (int n = 0;; ++n) {
    const std::string* d = findFrame("APIC", true, n);
    if (!d || d->empty()) break;
    const ApicParts parts = splitApic(*d);
    if (parts.mime != kLinkMime) {
      picture->loadFromMemory(std::string(parts.mime), reinterpret_cast<const uint8_t*>(parts.data.data()),
                              static_cast<int64_t>(parts.data.size()));
    } else {
      const std::string_view url = parts.data.substr(0, parts.data.find('\0'));
      if (httpGetString(url, pictureBuffer, coverDownloadLimits())) {
        picture->loadFromMemory("image/jpeg", reinterpret_cast<const uint8_t*>(pictureBuffer.data()),
                                static_cast<int64_t>(pictureBuffer.size()));
      }
      pictureBuffer.clear();
    }
    if (hasSize(*picture)) break;
    picture->release();
  }
  if (!hasSize(*picture) && !path.empty()) {
    for (const char* ext : {"jpg", "JPG", "jpeg", "JPEG", "gif", "GIF", "png", "PNG", "bmp", "BMP"}) {
      const std::string candidate = besideWith(path, ext);
      if (fileOrFolderExists(candidate)) {
        picture->loadFile(candidate);
        break;
      }
    }
  }
  if (!hasSize(*picture)) return nullptr;
  coverWidth = picture->width;
  coverHeight = picture->height;
  if (!ownSize && (picture->width > maxWidth || picture->height > maxHeight)) {
    const double s = std::min(double(maxHeight) / picture->height, double(maxWidth) / picture->width);
    picture = picture->resizedBest(static_cast<int32_t>(picture->width * s), static_cast<int32_t>(picture->height * s),
                                   kFilterSpline36);
    if (!picture || !hasSize(*picture)) return nullptr;
  }
  pictures.push_back(std::move(picture));
  return pictures.back().get();
}

void CID3v2Tag::setPictureLink(std::string_view description, std::string_view url, uint8_t pictureType) {
  std::string link = apicData(kLinkMime, pictureType, description, url);
  link.push_back('\0');
  setFrame("APIC", link, 3);
}

}  // namespace deckcore
