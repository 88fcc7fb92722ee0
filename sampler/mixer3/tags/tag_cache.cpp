#include "tags/tag_cache.h"

#include <QFile>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "shell/folders.h"

namespace turnova {

std::string CID3v2Tag::getFrameText(const std::string& id) const {
  for (const auto& [frameId, text] : frames_)
    if (frameId == id) return text;
  return {};
}

void CID3v2Tag::setFrame(const std::string& id, const std::string& value, int) {
  if (id.empty()) return;
  for (auto it = frames_.begin(); it != frames_.end(); ++it)
    if (it->first == id) {
      if (it->second == value) return;
      if (value.empty()) frames_.erase(it);
      else it->second = value;
      changed = true;
      return;
    }
  if (value.empty()) return;
  frames_.emplace_back(id, value);
  changed = true;
}

// User text frames are kept under "TXXX:" + description.
void CID3v2Tag::setFrameTXXX(const std::string& description, const std::string& value) {
  setFrame("TXXX:" + description, value);
}

std::string CID3v2Tag::getFrameTXXX(const std::string& description) const {
  return getFrameText("TXXX:" + description);
}

double CID3v2Tag::getBPM() const {
  const std::string text = getFrameText("TBPM");
  double bpm = 0.0;
  const char* begin = text.data();
  while (begin < text.data() + text.size() && *begin == ' ') ++begin;
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), bpm);
  (void)end;
  return ec == std::errc() && bpm > 0.0 ? bpm : 0.0;
}

void CID3v2Tag::setBPM(double bpm) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::round(bpm * 100) / 100);
  setFrame("TBPM", std::string(buf, r.ptr));
}

namespace {
std::function<std::shared_ptr<CID3v2Tag>(const QString&)>& tagFileReader() {
  static std::function<std::shared_ptr<CID3v2Tag>(const QString&)> reader;
  return reader;
}
}  // namespace

std::shared_ptr<CID3v2Tag> getTagFromFile(const QString& path) {
  if (const auto& reader = tagFileReader()) {
    if (auto tag = reader(path)) return tag;
  }
  auto tag = std::make_shared<CID3v2Tag>();
  tag->file = path;
  return tag;
}

void setTagFileReader(std::function<std::shared_ptr<CID3v2Tag>(const QString&)> reader) {
  tagFileReader() = std::move(reader);
}

void decodeRGAD(const std::string& data, double& peak, double& trackGain, double& albumGain) {
  peak = trackGain = albumGain = 0.0;
  if (data.size() < 8) return;
  const auto byte = [&](size_t i) { return static_cast<std::uint8_t>(data[i]); };
  // The peak float was stored by memory copy on little-endian machines.
  const std::uint32_t bits = (std::uint32_t{byte(3)} << 24) | (std::uint32_t{byte(2)} << 16) |
                             (std::uint32_t{byte(1)} << 8) | byte(0);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  peak = f;
  const auto gain = [&](size_t i) {
    const int field = (byte(i) << 8) | byte(i + 1);
    if (((field >> 13) & 7) == 0) return 0.0;  // no gain of this kind stored
    const double tenths = field & 0x1FF;
    return (field & 0x200 ? -tenths : tenths) / 10.0;
  };
  trackGain = gain(4);
  albumGain = gain(6);
}

const std::vector<QString>& genreNames() {
  static const std::vector<QString> names = [] {
    std::vector<QString> list;
    QFile f(findShippedFile(programFolder, QStringLiteral("ID3genre.txt")));
    if (f.open(QIODevice::ReadOnly)) {
      while (!f.atEnd()) {
        QString line = QString::fromUtf8(f.readLine());
        while (line.endsWith(u'\n') || line.endsWith(u'\r')) line.chop(1);
        list.push_back(line);
      }
    }
    return list;
  }();
  return names;
}

std::shared_ptr<CID3v2Tag> CTagCacheDirectory::getTag(int i) const {
  return i >= 1 && i <= getNbTags() ? tags_[static_cast<size_t>(i - 1)] : nullptr;
}

std::shared_ptr<CID3v2Tag> CTagCacheDirectory::getTagByFilename(const QString& file) const {
  for (const auto& t : tags_)
    if (t && t->file == file) return t;
  return nullptr;
}

void CTagCacheDirectory::addTag(const std::shared_ptr<CID3v2Tag>& tag) {
  if (tag) tags_.push_back(tag);
}

void CTagCacheDirectory::removeTag(const QString& file) {
  std::erase_if(tags_, [&](const auto& t) { return t && t->file == file; });
}

bool CTagCacheDirectory::replaceTag(const QString& file, const std::shared_ptr<CID3v2Tag>& tag) {
  bool found = false;
  for (auto& t : tags_)
    if (t && t->file == file) {
      t = tag;
      found = true;
    }
  return found;
}

void CTagCache::Init() {}

std::shared_ptr<CID3v2Tag> CTagCache::getTagByFilename(const QString& path, int, int) {
  for (const auto& d : dirs_)
    if (auto t = d->getTagByFilename(path)) return t;
  return nullptr;
}

std::shared_ptr<CTagCacheDirectory> CTagCache::getDirectory(const QString& path) {
  if (auto d = getDirectoryFromCacheOnly(path)) return d;
  dirs_.push_back(std::make_shared<CTagCacheDirectory>(path));
  return dirs_.back();
}

std::shared_ptr<CTagCacheDirectory> CTagCache::getDirectoryFromCacheOnly(const QString& path) const {
  for (const auto& d : dirs_)
    if (d->getPath() == path) return d;
  return nullptr;
}

void CTagCache::addTag(const std::shared_ptr<CID3v2Tag>& tag, const QString& folderKey, int) {
  getDirectory(folderKey)->addTag(tag);
}

void CTagCache::removeTag(const QString& file, const QString& folderKey) {
  if (auto d = getDirectoryFromCacheOnly(folderKey)) d->removeTag(file);
}

void CTagCache::updateTagByFilename(const QString& file, const std::shared_ptr<CID3v2Tag>& tag) {
  for (const auto& d : dirs_) d->replaceTag(file, tag);
}

CTagCache& tagCache() {
  if (!appTagCache) appTagCache = std::make_unique<CTagCache>();
  return *appTagCache;
}

std::shared_ptr<CID3v2Tag> findPendingTag(const QString& file) {
  for (const auto& t : pendingTags)
    if (t && t->file == file) return t;
  return nullptr;
}

void queuePendingTag(const std::shared_ptr<CID3v2Tag>& tag) {
  if (!tag) return;
  for (auto& t : pendingTags)
    if (t && t->file == tag->file) {
      t = tag;
      return;
    }
  pendingTags.push_back(tag);
}

}  // namespace turnova
