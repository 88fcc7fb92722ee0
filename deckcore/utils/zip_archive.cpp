/*
 * Lists a ZIP archive through libzip and extracts chosen members flat into one folder. Extraction
 * walks the archive in stored order, matches each full stored name against the wanted ones,
 * reduces it to a bare file name, turns away links and special files, and writes the rest relative
 * to an open folder descriptor. One byte budget is shared by the members of a call, and a problem
 * with one member is merged into the result while the walk goes on.
 */
#include "utils/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "utils/files.h"
#include "utils/paths.h"

namespace deckcore {

namespace {

using Archive = std::unique_ptr<zip_t, void (*)(zip_t*)>;

// Null for an empty path or when libzip cannot open the file. The deleter discards rather than
// closes, so nothing is ever written back to the archive.
Archive openArchive(std::string_view path) {
  int error = 0;
  zip_t* za = path.empty() ? nullptr : zip_open(std::string(path).c_str(), ZIP_RDONLY, &error);
  return Archive(za, [](zip_t* z) {
    if (z) zip_discard(z);
  });
}

bool isLinkOrSpecial(zip_t* za, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  // Attributes that cannot be read count as special, so the member is refused.
  if (zip_file_get_external_attributes(za, index, 0, &system, &attributes) != 0) return true;
  if (system != ZIP_OPSYS_UNIX) return false;
  // Writers that store only permission bits (no file type) mean a plain file.
  const mode_t mode = attributes >> 16;
  // 0120777 has the link type and gives true; 0100644 is a regular file and 0644 has no type bits,
  // so both give false.
  return (mode & S_IFMT) != 0 && !S_ISREG(mode);
}

// Extracts one member into dirFd as `fileName`, through a temporary name and a rename, so a
// link planted under that name is replaced, never followed. Returns a ZipResult.
int extractMember(zip_t* za, zip_uint64_t index, int dirFd, const std::string& fileName,
                  unsigned long long& budget) {
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> in(zip_fopen_index(za, index, 0), zip_fclose);
  if (!in) return kZipMemberRefused;  // damaged, encrypted or unsupported
  const std::string part = fileName + ".tnvpart";
  ::unlinkat(dirFd, part.c_str(), 0);
  // O_EXCL fails on any existing entry, links included, which is why a leftover temporary file is
  // unlinked first.
  const int out = ::openat(dirFd, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           0644);
  if (out < 0) return kZipWriteFailed;
  int result = kZipOk;
  char buf[1 << 16];
  for (;;) {
    const zip_int64_t r = zip_fread(in.get(), buf, sizeof buf);
    if (r < 0) {
      result = kZipMemberRefused;
      break;
    }
    if (r == 0) break;
    // Counts the bytes really unpacked, not the size the archive declares, and checks before
    // writing. With 100000 left, a full read of 65536 leaves 34464, and a second full read is
    // refused.
    if (static_cast<unsigned long long>(r) > budget) {
      result = kZipMemberRefused;
      break;
    }
    budget -= static_cast<unsigned long long>(r);
    if (!writeAllToDescriptor(out, buf, static_cast<size_t>(r))) {
      result = kZipWriteFailed;
      break;
    }
  }
  // A delayed write error may surface only at close, so it must be checked before the rename puts
  // the file in place; an earlier failure keeps its own code.
  if (::close(out) != 0 && result == kZipOk) result = kZipWriteFailed;
  if (result == kZipOk && ::renameat(dirFd, part.c_str(), dirFd, fileName.c_str()) != 0) {
    result = kZipWriteFailed;
  }
  if (result != kZipOk) ::unlinkat(dirFd, part.c_str(), 0);
  return result;
}

// Merges two results: kZipOk gives way to any problem, otherwise the larger code wins, so 2 and 11
// give 11.
int worse(int a, int b) {
  if (a == kZipOk) return b;
  if (b == kZipOk) return a;
  return std::max(a, b);
}

}  // namespace

std::string safeMemberFileName(std::string_view memberName) {
  const std::string name = getFileName(memberName);
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return {};
  // Unsigned, so UTF-8 bytes from 0x80 up do not compare as negative and pass for control
  // characters.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return {};
  }
  return name;
}

std::string makePrivateExtractFolder(std::string_view parent, std::string_view prefix) {
  const std::string base(parent.empty() ? std::string_view("/tmp") : parent);
  // Missing folders on the way are made one by one with 0700 (no umask change: other threads
  // may be creating files).
  for (std::size_t slash = base.find('/', 1);; slash = base.find('/', slash + 1)) {
    // For "/tmp/a" this gives "/tmp", then the whole path once no slash is left. The search starts
    // at 1, so the leading slash never yields an empty path.
    const std::string part = base.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return {};
    if (slash == std::string::npos) break;
  }
  std::string pattern = joinPath(base, std::string(prefix) + "XXXXXX");
  // mkdtemp replaces the X's inside pattern itself, so pattern then holds the real folder name.
  return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

std::vector<std::string> listZipEntries(std::string_view archivePath) {
  std::vector<std::string> names;
  Archive za = openArchive(archivePath);
  if (!za) return names;
  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), 0);
    if (name) names.emplace_back(name);
  }
  return names;
}

int extractZipEntries(std::string_view archivePath, const std::vector<std::string>& names,
                      std::string_view targetFolder, const ZipLimits& limits) {
  Archive za = openArchive(archivePath);
  if (!za) return kZipArchiveUnreadable;
  const int dirFd = ::open(std::string(targetFolder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return kZipWriteFailed;
  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  unsigned long long budget = limits.maxTotalBytes;
  int result = kZipOk;
  std::vector<bool> found(names.size(), false);
  // Checked before the walk, so an archive with too many members writes nothing.
  if (count < 0 || static_cast<unsigned long long>(count) > limits.maxMembers) {
    ::close(dirFd);
    return kZipMemberRefused;
  }
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* stored = zip_get_name(za.get(), index, 0);
    if (!stored) continue;
    // Compares the whole stored name, folders included: "b.mp3" does not select "a/b.mp3".
    const auto wanted = std::find(names.begin(), names.end(), stored);
    if (wanted == names.end()) continue;
    // Marked before the checks below, so a refused member is not reported as missing too.
    found[static_cast<size_t>(wanted - names.begin())] = true;
    const std::string fileName = safeMemberFileName(stored);
    if (fileName.empty()) {
      // A folder entry ("a/") has nothing to write; any other unusable name is refused.
      const std::string_view s(stored);
      if (s.empty() || (s.back() != '/' && s.back() != '\\')) result = worse(result, kZipMemberRefused);
      continue;
    }
    if (isLinkOrSpecial(za.get(), index)) {
      result = worse(result, kZipMemberRefused);
      continue;
    }
    result = worse(result, extractMember(za.get(), index, dirFd, fileName, budget));
  }
  ::close(dirFd);
  if (std::find(found.begin(), found.end(), false) != found.end()) {
    result = worse(result, kZipMemberMissing);
  }
  return result;
}

}  // namespace deckcore
