// The shared resources of a skin: the picture cache and the resized-picture files a scale change
// uses, element areas, colours and fonts, and the scale change itself.
//
// Threads: loadPicture and getFont run on load threads too; the cache and the font list change
// only under skinLoadLock(). Everything else runs on the skin's owning thread.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <utility>

#include "devices/skin_interface.h"
#include "platform/system/file_writer.h"
#include "skin/skin.h"
#include "skin/skin_load_jobs.h"
#include "utils/files.h"
#include "utils/imaging/picture.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "skin/skin_files.h"
#include "utils/tag_reader.h"
#include "utils/text.h"

namespace deckcore {
namespace {

// Also the search order: with knob.png and knob.jpg in one folder, the name knob finds the .png.
constexpr const char* kPictureExtensions[] = {".png", ".jpg", ".gif", ".bmp"};

bool hasPictureExtension(const std::string& name) {
  return std::any_of(std::begin(kPictureExtensions), std::end(kPictureExtensions),
                     [&](const char* e) { return hasSuffixNoCase(name, e); });
}

// A part of a cache file name: every separator, ':' and '.' becomes '_', so the name can never
// leave the cache folder.
std::string cleanPart(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == '/' || c == '\\' || c == ':' || c == '.' || c == '\0') c = '_';
  return out;
}

// The new picture's pixels and fields move into the held picture object, which every holder sees.
void takePlace(Picture& held, Picture& fresh) {
  // Swapping keeps the address of held, so pointers to it stay valid; the old pixels end up in
  // fresh and go when its owner drops it.
  std::swap(held.path, fresh.path);
  std::swap(held.deviceContext, fresh.deviceContext);
  std::swap(held.bitmap, fresh.bitmap);
  std::swap(held.pixels, fresh.pixels);
  std::swap(held.width, fresh.width);
  std::swap(held.height, fresh.height);
  std::swap(held.transparencyMode, fresh.transparencyMode);
  std::swap(held.app1Block, fresh.app1Block);
}

// Written under a temporary name and renamed, so no reader ever sees half a file.
void saveCacheFile(Picture& picture, const std::string& path) {
  // Process id and counter together keep two load threads, or two running programs, from writing
  // to the same temporary file.
  static std::atomic<unsigned> serial{0};
  const std::string temporary = path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(serial++);
  if (picture.saveBmp(temporary)) {
    // A failed write or rename only removes the temporary file. Nothing is reported, since the
    // resized picture is still in memory and can be resampled next time.
    if (!tnv::platform::renameIntoPlace(temporary, path)) std::remove(temporary.c_str());
  } else {
    std::remove(temporary.c_str());
  }
}

}  // namespace

std::string parentFolder(const std::string& folder) {
  // A skin folder may end in '/', as in "skins/dark/"; once that is dropped, the last name is what
  // gets cut off.
  std::string f = folder;
  while (!f.empty() && f.back() == '/') f.pop_back();
  return getFolderPath(f);
}

std::string resolveInside(const std::string& folder, const std::string& relative) {
  if (folder.empty() || relative.empty()) return std::string();
  // The exact spelling is tried first. Otherwise the path is walked part by part without regard to
  // case, so "knobs/Big.PNG" finds knobs/big.png; the first part with no match ends the walk with
  // an empty result.
  const std::string exact = joinPath(folder, relative);
  if (fileOrFolderExists(exact)) return exact;
  std::string at = folder;
  for (const std::string& part : split(relative, "/")) {
    if (part.empty()) continue;
    at = findFileNoCase(at, part);
    if (at.empty()) return std::string();
  }
  return at;
}

SkinColor::SkinColor(const std::string& definition) {
  if (definition.empty()) {
    name = "empty";
    return;
  }
  std::string lower = toLower(definition);
  int end = 0;
  name = getXmlValue(definition, lower, "name", 0, end);
  const auto channel = [&](const char* key) {
    // Only the low byte counts, so 300 becomes 44 and -1 becomes 255. Red is the lowest byte of
    // the colour, blue the third.
    return static_cast<unsigned>(toInt(getXmlValue(definition, lower, key, 0, end))) & 0xFFu;
  };
  color = channel("r") + 256 * channel("g") + 65536 * channel("b");
}

SkinImageRef::SkinImageRef(const std::string& definition, Picture* s) : sheet(s) {
  std::string lower = toLower(definition);
  int end = 0;
  name = getXmlValueOr(definition, lower, "name", "");
  const std::string position = getXmlValue(definition, lower, "position", 0, end);
  if (!position.empty()) rect = SkinRect::fromPosition(position);
}

std::unique_ptr<Picture> SkinImageRef::extractPicture() const {
  auto picture = std::make_unique<Picture>();
  const int w = static_cast<int>(rect.width), h = static_cast<int>(rect.height);
  // The result is never null: a size below one pixel, or a missing sheet, gives a picture into
  // which nothing was copied.
  if (w > 0 && h > 0 && picture->allocate(w, h) && sheet) {
    const int32_t mode = sheet->transparencyMode;
    // Copy mode makes the blit take every pixel as it is, transparent ones included. The sheet is
    // shared, so its mode is put back afterwards, and the cut picture inherits it.
    sheet->transparencyMode = kModeCopy;
    sheet->blitTo(picture.get(), 0, 0, w, h, static_cast<int>(rect.left), static_cast<int>(rect.top));
    sheet->transparencyMode = mode;
    picture->transparencyMode = mode;
  }
  return picture;
}

// Finds the file in the skin's folder, then in its parent, then in the support folders, and hands
// out a pointer that the cache owns. The entry holds the picture by pointer, so the result stays
// valid when the list grows. Null means no file was found; a file that cannot be read gives an
// empty picture instead.
Picture* Skin::loadPicture(const std::string& pictureName) {
  if (pictureName.empty()) return nullptr;
  const std::string relative = fromWindowsPath(replaceAll(pictureName, "\\", "/"));
  const std::string skinsFolder = parentFolder(folder);
  std::vector<std::pair<std::string, bool>> places;  // folder, every extension (else .png only)
  places.emplace_back(folder, true);
  places.emplace_back(skinsFolder, true);
  if (!skinsFolder.empty()) places.emplace_back(joinPath(parentFolder(skinsFolder), "support"), false);
  if (owner && !owner->applicationFolder.empty()) places.emplace_back(joinPath(owner->applicationFolder, "support"), false);
  std::string found;
  for (const auto& [place, anyExtension] : places) {
    if (place.empty()) continue;
    // A name that already has an extension is tried as written before the known ones are appended.
    if (anyExtension && hasPictureExtension(relative)) found = resolveInside(place, relative);
    for (const char* extension : kPictureExtensions) {
      if (!found.empty()) break;
      if (!anyExtension && std::string(extension) != ".png") continue;
      found = resolveInside(place, relative + extension);
    }
    if (!found.empty()) break;
  }
  if (found.empty()) return nullptr;
  {
    // Held for the lookup only and released before the file is decoded, so one slow picture does
    // not block the other load threads. The price is that two threads may decode the same file,
    // which the second lookup below settles.
    std::lock_guard<std::mutex> hold(skinLoadLock());
    for (const CachedPicture& c : cachedPictures)
      if (c.path == found) return c.picture.get();
  }
  auto picture = std::make_unique<Picture>();
  picture->loadFile(found);
  if (picture->empty() && owner) owner->logOnce("Skin picture cannot be read (kept empty): " + found);
  std::lock_guard<std::mutex> hold(skinLoadLock());
  for (const CachedPicture& c : cachedPictures)
    if (c.path == found) return c.picture.get();  // another load thread was first
  CachedPicture entry;
  // The size in the file, kept because a later scale change starts from it and not from the
  // current size.
  entry.originalWidth = picture->width;
  entry.originalHeight = picture->height;
  entry.picture = std::move(picture);
  entry.path = found;
  cachedPictures.push_back(std::move(entry));
  return cachedPictures.back().picture.get();
}

// Takes ownership of a picture made in memory, which must not be null. Its path stays empty, and
// this is how rescalePicture knows that there is no file to reload.
Picture* Skin::keepPicture(std::unique_ptr<Picture> picture) {
  CachedPicture entry;
  entry.originalWidth = picture->width;
  entry.originalHeight = picture->height;
  entry.picture = std::move(picture);
  std::lock_guard<std::mutex> hold(skinLoadLock());
  cachedPictures.push_back(std::move(entry));
  return cachedPictures.back().picture.get();
}

// Replaces the contents of the picture for requestedScale while its address stays the same. Where
// no resized picture can be made, the old pixels remain.
void Skin::rescalePicture(Picture* picture) {
  std::string source;
  int originalWidth = 0, originalHeight = 0;
  {
    std::lock_guard<std::mutex> hold(skinLoadLock());
    for (const CachedPicture& c : cachedPictures)
      if (c.picture.get() == picture) {
        source = c.path;
        originalWidth = c.originalWidth;
        originalHeight = c.originalHeight;
      }
  }
  const double scale = requestedScale;
  // The current pixels already carry appliedScale, so it is divided out: 100 wide at scale 2
  // becomes 75 at 1.5. Here rounding and blur add up over repeated changes.
  if (source.empty()) {
    // Made in memory: only its current pixels are there to start from.
    const int w = static_cast<int>(picture->width * scale / appliedScale + 0.5);
    const int h = static_cast<int>(picture->height * scale / appliedScale + 0.5);
    if (picture->empty() || w <= 0 || h <= 0) return;
    if (std::unique_ptr<Picture> fresh = picture->resizedBest(w, h, kFilterSpline36)) takePlace(*picture, *fresh);
    return;
  }
  // Computed from the file's size, so errors do not add up: 37 by 21 gives 74 by 42 at scale 2,
  // and 56 by 32 at 1.5.
  const int w = static_cast<int>(originalWidth * scale + 0.5);
  const int h = static_cast<int>(originalHeight * scale + 0.5);
  Picture original;
  // At the original size the file itself is read again, which brings back its exact pixels without
  // a filter.
  if (w == originalWidth && h == originalHeight) {
    original.loadFile(source);
    takePlace(*picture, original);
    return;
  }
  const std::string cacheFolder = skinPictureCacheFolder();
  std::string cacheFile;
  if (!cacheFolder.empty()) {
    // The scale enters the name in steps of 1/1024, so 2.0 ends in 2048 and 1.5 in 1536. Two very
    // close scales can share a name; the size test after loading tells them apart when it matters.
    cacheFile = joinPath(cacheFolder, cleanPart(name) + "_resized_" + cleanPart(source) +
                                          std::to_string(static_cast<long long>(scale * 1024)) + ".bmp");
    // A cache file older than its source is stale. One that is stale, unreadable or of another
    // size falls through to the resampling and is written anew.
    if (fileOrFolderExists(cacheFile) && getFileModifiedTime(cacheFile) >= getFileModifiedTime(source)) {
      Picture cached;
      if (cached.loadBmp(cacheFile) && cached.width == w && cached.height == h) {
        takePlace(*picture, cached);
        ++cacheLoadCount;
        return;
      }
    }
  }
  original.loadFile(source);
  if (original.empty() || w <= 0 || h <= 0) return;
  std::unique_ptr<Picture> fresh = original.resizedBest(w, h, kFilterSpline36);
  if (!fresh) return;
  ++resampleCount;
  // Saved before takePlace, because the swap leaves the old pixels in fresh.
  if (!cacheFile.empty() && fresh->width > 0) saveCacheFile(*fresh, cacheFile);
  takePlace(*picture, *fresh);
}

// A name element decides first, then a file element, and a text with neither is taken as a bare
// element name. The caller owns the returned reference, but its sheet still belongs to the skin.
std::unique_ptr<SkinImageRef> Skin::findImageRef(const std::string& definition) {
  if (definition.empty()) return nullptr;
  std::string lower = toLower(definition);
  int end = 0;
  const auto byName = [&](const std::string& elementName) -> std::unique_ptr<SkinImageRef> {
    for (const auto& e : elements)
      if (equalsNoCase(e->name, elementName)) return std::make_unique<SkinImageRef>(e->sheet, e->rect);
    return nullptr;
  };
  const std::string elementName = getXmlValue(definition, lower, "name", 0, end);
  // A name that matches no element gives null, even when the definition also has a file.
  if (!elementName.empty()) return byName(elementName);
  const std::string file = getXmlValue(definition, lower, "file", 0, end);
  if (!file.empty()) {
    Picture* picture = loadPicture(file);
    if (!picture) return nullptr;
    auto ref = std::make_unique<SkinImageRef>();
    ref->sheet = picture;
    ref->rect.set(0, 0, static_cast<float>(picture->width), static_cast<float>(picture->height));
    return ref;
  }
  return byName(definition);
}

void Skin::loadGenreColors(const std::string& path) {
  std::string text = readFileToString(path);
  std::string lower = toLower(text);
  // Each call takes one entry out of both strings, so the loop moves on and ends when no genre is
  // left. A missing file gives no entries.
  for (std::string genre = takeXmlValue(text, lower, "genre"); !genre.empty(); genre = takeXmlValue(text, lower, "genre"))
    genreColors.emplace_back(genre);
}

SkinFont* Skin::addFont(const std::string& definition) {
  auto font = std::make_unique<SkinFont>(definition);
  std::lock_guard<std::mutex> hold(skinLoadLock());
  fonts.push_back(std::move(font));
  return fonts.back().get();
}

// The caller must hold skinLoadLock(); locking it again here would hang, as std::mutex is not
// recursive. The list is searched once more because getFont comes here for "default" after looking
// for some other name.
SkinFont* Skin::fontOrMade(const std::string& fontName, const char* definition) {
  for (const auto& f : fonts)
    if (equalsNoCase(f->name, fontName)) return f.get();
  fonts.push_back(std::make_unique<SkinFont>(definition));
  return fonts.back().get();
}

SkinFont* Skin::getFont(const std::string& fontName) {
  std::string lower = toLower(fontName);
  if (lower.empty()) lower = "default";
  // Load threads ask too: the first caller makes a missing "default" or "defaultbold".
  std::lock_guard<std::mutex> hold(skinLoadLock());
  // An unknown name is no error: it falls through to the default font, so the caller gets a usable
  // pointer.
  for (const auto& f : fonts)
    if (equalsNoCase(f->name, lower)) return f.get();
  if (fontName == "defaultbold") return fontOrMade("defaultbold", "<name>defaultbold</name><bold>yes</bold>");
  return fontOrMade("default", "<name>default</name>");
}

void Skin::setScale(double scale) {
  // The negated comparisons also turn away a NaN, for which each of them is false. A change below
  // 0.01 is ignored, so 1.005 after 1.0 does nothing.
  if (!(std::abs(scale - appliedScale) >= 0.01) || !(scale > 0) || scale > 64) return;
  // Set before queueing, since the jobs read it. appliedScale must keep the old value until the
  // wait is over, because pictures made in memory divide by it.
  requestedScale = scale;
  for (const auto& window : windows) queueLoadJob(std::string(), kRescaleWindow, std::string(), window.get(), nullptr, this);
  for (const CachedPicture& c : cachedPictures)
    queueLoadJob(std::string(), kRescalePicture, std::string(), nullptr, c.picture.get(), this);
  for (const auto& font : fonts) font->scaleFromOriginal(scale);
  waitForLoadJobs();
  appliedScale = scale;
}

}  // namespace deckcore
