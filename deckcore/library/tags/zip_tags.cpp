/*
 * Reads the tags of one audio file in a zip archive by way of a temporary copy on disk. readZip
 * takes the first member with an audio extension, tests its stated size against the cap, extracts
 * it into a new folder, reads it like an ordinary file, then deletes the copy and the folder. The
 * cap is one value for the whole process and limits the extraction as well.
 */
#include "library/tags/zip_tags.h"

#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <memory>

#include "library/tags/id3_tag.h"
#include "utils/files.h"
#include "utils/paths.h"
#include "utils/text.h"
#include "utils/zip_archive.h"

namespace deckcore {

namespace {

bool isAudioMember(const std::string& name) {
  if (name.size() < 4) return false;
  // Four characters are compared, so longer extensions stand in the list without their dot:
  // "song.FLAC" gives "flac". Shorter names are turned away first because size() - 4 would wrap
  // around.
  const std::string tail = toLower(std::string_view(name).substr(name.size() - 4));
  for (const char* ext : {".mp3", ".ogg", "flac", ".wma", ".mp4", ".m4a", ".ape", ".wav", "wave", ".aif", "aiff"})
    if (tail == ext) return true;
  return false;
}

// The member's uncompressed size as the archive states it; false when it cannot be told.
bool statedSize(const std::string& archive, const std::string& member, uint64_t& size) {
  int error = 0;
  std::unique_ptr<zip_t, void (*)(zip_t*)> za(zip_open(archive.c_str(), ZIP_RDONLY, &error), [](zip_t* z) {
    if (z) zip_discard(z);
  });
  zip_stat_t st;
  zip_stat_init(&st);
  if (!za || zip_stat(za.get(), member.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return false;
  size = st.size;
  return true;
}

// A fresh folder only this process can enter, in the system's temporary folder.
std::string makePrivateFolder() {
  std::error_code ec;
  std::string base = std::filesystem::temp_directory_path(ec).string();
  if (ec || base.empty()) base = "/tmp";
  return makePrivateExtractFolder(base, "turnova-tag-");
}

}  // namespace

std::atomic<uint64_t>& zipTagMemberCap() {
  static std::atomic<uint64_t> cap{uint64_t(1) << 30};
  return cap;
}

bool CID3v2Tag::readZip(const std::string& archive) {
  std::string member;
  for (const std::string& name : listZipEntries(archive)) {
    if (isAudioMember(name)) {
      member = name;
      break;
    }
  }
  const std::string fileName = safeMemberFileName(member);
  if (fileName.empty()) return false;
  uint64_t size = 0;
  // Read once, so that the size test and the extraction limit agree even if another thread changes
  // the cap meanwhile.
  const uint64_t cap = zipTagMemberCap().load();
  if (!statedSize(archive, member, size) || size > cap) return false;
  const std::string folder = makePrivateFolder();
  if (folder.empty()) return false;
  ZipLimits limits;
  limits.maxTotalBytes = cap;  // the stated size may lie
  const std::string extracted = joinPath(folder, fileName);
  bool found = extractZipEntries(archive, {member}, folder, limits) == kZipOk && fileOrFolderExists(extracted);
  if (found) {
    readFromFile(extracted);
    path = archive;
  }
  // Also runs when extraction failed, as a partial file may be left. rmdir removes only an empty
  // folder, so the file has to go first.
  deleteFile(extracted, false);
  ::rmdir(folder.c_str());
  return found;
}

}  // namespace deckcore
