// The skin root's pictures: the depot, the cache of zoomed copies, the element sheet and
// image keys.
#include <QDir>
#include <QFileInfo>

#include <climits>
#include <filesystem>

#include "shell/app_globals.h"
#include "shell/error_report.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "skin/skin.h"
#include "skin/skin_files.h"
#include "skin/skin_numbers.h"
#include "skin/tag_text.h"

namespace turnova {

namespace {

// The order is the order of preference: in one folder a .png hides a .bmp of the same name.
const QString kExtensions[] = {QStringLiteral(".png"), QStringLiteral(".jpg"), QStringLiteral(".gif"),
                               QStringLiteral(".bmp")};

// Tries every extension in this folder before the caller moves on, so an earlier folder wins
// whatever the picture's format. Empty when nothing is found.
QString findWithExtensions(const QString& folder, const QString& picName) {
  for (const QString& ext : kExtensions) {
    const QString path = findSkinFile(folder, picName + ext);
    if (!path.isEmpty()) return path;
  }
  return {};
}

// The zoomed copy's file in the cache folder: skin, picture, zoom and the size the copy has,
// each part cleaned so the name stays one file inside the folder.
QString cachedCopyPath(const QString& found, const QString& picName) {
  // An empty path tells LoadPic3 and loadIntoDepot to work without a cached copy.
  if (skinCacheDir.isEmpty()) return {};
  int w = 0, h = 0;
  if (!pictureFileSize(found, w, h)) return {};
  // For example "sub\knob" of skin "mini", 40 x 20 at zoom 1.25, becomes
  // mini_resized_sub_knob_1280_50x25.bmp: the zoom is counted in 1/1024 steps, and the size is
  // rounded as toInt32 does, which can raise OverflowError.
  const QString name = cleanFileNamePart(currentSkin) + QStringLiteral("_resized_") + cleanFileNamePart(picName) +
                       u'_' + QString::number(static_cast<long long>(skinZoom * 1024)) + u'_' +
                       QString::number(toInt32(w * skinZoom)) + u'x' + QString::number(toInt32(h * skinZoom)) +
                       QStringLiteral(".bmp");
  const QString path = QDir(skinCacheDir).filePath(name);
  // The folder is compared once more after the name is put together; a result elsewhere means no
  // cached copy.
  if (QFileInfo(path).absolutePath() != QFileInfo(skinCacheDir).absoluteFilePath()) return {};
  return path;
}

// A copy is good while it is at least as new as its source.
bool cachedCopyIsCurrent(const QString& cachePath, const QString& source) {
  // With an error code a missing file does not throw; it just counts as not current. Equal times
  // count as current.
  std::error_code ec;
  const auto cached = std::filesystem::last_write_time(QFile::encodeName(cachePath).toStdString(), ec);
  if (ec) return false;
  const auto original = std::filesystem::last_write_time(QFile::encodeName(source).toStdString(), ec);
  return !ec && cached >= original;
}

}  // namespace

// The source size is the whole picture, whose right and bottom serve as width and height; the
// target comes from position. There is no result without a device context, so callers need only
// one test.
std::optional<CImageReference> CSkinImageRef::getCImgRef() const {
  CImageReference r;
  if (pic) {
    r.hdc = pic->hdc;
    r.srcHeight = pic->bottom;
    r.srcWidth = pic->right;
  }
  if (position) {
    r.Height = position->Height;
    r.Width = position->Width;
    r.left = position->left;
    r.top = position->top;
  }
  if (!r.hdc) return std::nullopt;
  return r;
}

// Entry 0 is not a picture: indices run from 1 to getNbPicturesInDepot, and others give null.
std::shared_ptr<CPicture> CSkin::getPictureFromDepot(int i) const {
  return i >= 1 && i < int(depotPictures.size()) ? depotPictures[i] : nullptr;
}

int CSkin::getNbPicturesInDepot() const { return int(depotPictures.size()) - 1; }

// Loads a picture once per path. The path alone is the key, so the first request's factor and
// frame size decide what later ones get. With a frame size and a zoom the picture is scaled as a
// strip, frame by frame.
std::shared_ptr<CPicture> CSkin::loadIntoDepot(const QString& path, double factor, int srcWidth, int srcHeight,
                                               const QString& cachePath) {
  for (std::size_t i = 1; i < depotPaths.size(); ++i)
    if (depotPaths[i] == path) return depotPictures[i];
  auto picture = std::make_shared<CPicture>();
  try {
    if (factor == 1.0 || srcWidth < 1 || srcHeight < 1)
      picture->loadPic(path, factor, true);
    else
      picture->loadImageStrip(path, srcWidth, srcHeight, factor);
  } catch (...) {
    writeLog(QStringLiteral("Skin Error: An error occured trying to load ") + path + QStringLiteral(": ") +
                 currentErrorDescription(),
             true);
    // A failed load gives an empty picture, not null, and is not put in the depot, so the next
    // request tries again.
    return picture;
  }
  // Both lists grow together, because an index found in depotPaths is used in depotPictures.
  depotPictures.push_back(picture);
  depotPaths.push_back(path);
  // Four bytes a pixel; widening before the multiplication keeps large pictures from overflowing
  // int.
  pictureMemSize += std::int64_t(picture->right) * picture->bottom * 4;
  if (factor != 1.0 && !cachePath.isEmpty() && picture->pic) {
    QDir().mkpath(skinCacheDir);
    picture->WriteBMP(cachePath);
  }
  return picture;
}

// Searches the skin's folder, the second folder, the common skins folder and then baseDir, and
// stops at the first hit. With skipResize the cache folder is tried before them under the cleaned
// name. Null means no file was found; a file that fails to load gives an empty picture instead.
std::shared_ptr<CPicture> CSkin::LoadPic3(const QString& picName, const QString& secondSearchDir, bool skipResize,
                                          int srcWidth, int srcHeight) {
  // A name longer than the system's longest path names no file; the log keeps its start.
  if (picName.size() >= PATH_MAX) {
    writeLog(QStringLiteral("Warning: File not found : ") + escapeForLog(picName.left(64)) +
             QStringLiteral("... (a name of %1 characters)").arg(picName.size()));
    return nullptr;
  }
  const double factor = skipResize ? 1.0 : skinZoom;
  const QString skins = programFolder + QStringLiteral("/skins");
  QString found;
  if (skipResize && !skinCacheDir.isEmpty())
    found = findSkinFile(skinCacheDir, cleanFileNamePart(currentSkin) + u'_' + cleanFileNamePart(picName) +
                                           QStringLiteral(".bmp"));
  if (found.isEmpty()) found = findWithExtensions(skins + u'/' + currentSkin, picName);
  if (found.isEmpty() && !secondSearchDir.isEmpty()) found = findWithExtensions(secondSearchDir, picName);
  if (found.isEmpty()) found = findWithExtensions(skins, picName);
  // baseDir is left out when the second folder is already the application skin's baseDir.
  if (found.isEmpty() && !(appSkin && appSkin->baseDir == secondSearchDir)) found = findWithExtensions(baseDir, picName);
  if (found.isEmpty()) {
    writeLog(QStringLiteral("Warning: File not found : ") + escapeForLog(picName) + QStringLiteral(".png"));
    return nullptr;
  }

  // A picture already loaded this run is taken before its zoomed copy, so asking twice never
  // loads twice.
  for (std::size_t i = 1; i < depotPaths.size(); ++i)
    if (depotPaths[i] == found) return depotPictures[i];
  QString cachePath;
  if (factor != 1.0) {
    try {
      cachePath = cachedCopyPath(found, picName);
      if (!cachePath.isEmpty() && cachedCopyIsCurrent(cachePath, found))
        return loadIntoDepot(cachePath, 1.0, 0, 0, QString());
    } catch (...) {
      // A copy that cannot be tried is made again from its source.
    }
  }
  return loadIntoDepot(found, factor, srcWidth, srcHeight, cachePath);
}

// Ignores case and returns the first match; the search starts at 1, as in the depot.
std::shared_ptr<CSkinElement> CSkin::findElement(const QString& name) const {
  const QString key = lowerCaseCopy(name);
  for (std::size_t i = 1; i < elements.size(); ++i)
    if (lowerCaseCopy(elements[i]->name) == key) return elements[i];
  return nullptr;
}

// Takes a name key, a file key or bare text as an element name, in that order. Null comes back
// only for empty text; an unknown picture gives a record whose pic is null. Element results share
// the element's rectangle, so changing it would move the element for all its users.
std::shared_ptr<CSkinImageRef> CSkin::getImage(QString& imageText, int srcWidth, int srcHeight) {
  if (imageText.isEmpty()) return nullptr;
  auto ref = std::make_shared<CSkinImageRef>();
  const QString name = getXMLTag(imageText, QStringLiteral("name"));
  if (!name.isEmpty()) {
    if (auto element = findElement(name)) {
      ref->pic = elementsPic;
      ref->position = element->position;
    }
    return ref;
  }
  const QString file = getXMLTag(imageText, QStringLiteral("file"));
  if (!file.isEmpty()) {
    ref->pic = LoadPic3(file, baseDir, false, srcWidth, srcHeight);
    if (ref->pic) {
      CExtendedRect& r = *ref->position;
      r.left = r.top = 0;
      // A picture side above 32767 raises OverflowError here.
      r.right = r.Width = toInt16(ref->pic->right);
      r.bottom = r.Height = toInt16(ref->pic->bottom);
    }
    return ref;
  }
  // This changes the caller's string, so callers that still need the original case must pass a
  // copy.
  imageText = lowerCaseCopy(imageText);
  if (auto element = findElement(imageText)) {
    ref->pic = elementsPic;
    ref->position = element->position;
  }
  return ref;
}

// Unlike an object's rectangle, the edges are rounded first and a missing size is their
// difference, so right - left always equals Width. At zoom 1.5, x 2 and x2 12 give 3 and 18, a
// Width of 15.
void CSkin::addElementFromXML(const QString& elementText) {
  auto element = std::make_shared<CSkinElement>();
  elements.push_back(element);
  QString text = elementText;
  QString position = getXMLTag(text, QStringLiteral("position"));
  const auto zoomed = [&](const char* key) {
    return toInt16(leadingNumber(getXMLTag(position, QString::fromLatin1(key))) * skinZoom);
  };
  CExtendedRect& r = *element->position;
  r.left = zoomed("x");
  r.top = zoomed("y");
  r.Width = zoomed("width");
  r.Height = zoomed("height");
  if (r.Width != 0) {
    r.right = toInt16(double(r.left) + r.Width);
  } else {
    r.right = zoomed("x2");
    r.Width = toInt16(double(r.right) - r.left);
  }
  if (r.Height != 0) {
    r.bottom = toInt16(double(r.top) + r.Height);
  } else {
    r.bottom = zoomed("y2");
    r.Height = toInt16(double(r.bottom) - r.top);
  }
  r.direction = r.Height >= r.Width ? 1 : 0;
  element->name = getXMLTag(text, QStringLiteral("name"));
}

}  // namespace turnova
