// Directory listings of disk folders and audio-CD roots.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>

#include "deckcore/timebase.h"
#include "library/cache/tag_cache.h"
#include "library/cache/unicode_extension.h"
#include "library/folders/tag_cache_directory.h"
#include "platform/cd/cd_drive.h"
#include "platform/system/file_replacement.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {
namespace {

// Drops one slash at most: "/dev/sr0/" gives "/dev/sr0", and "/" gives an empty string, which
// isAudioCdRoot turns down.
std::string withoutTrailingSlash(const std::string& path) {
  return !path.empty() && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
}

bool isDiscImageName(const std::string& path) {
  return hasSuffixNoCase(path, ".cue") || hasSuffixNoCase(path, ".toc") || hasSuffixNoCase(path, ".nrg");
}

std::vector<std::string> listCdTracks(const std::string& root) {
  std::vector<std::string> names;
  tnv::platform::CdDrive drive;
  if (!drive.open(withoutTrailingSlash(root))) return names;
  // A first track below 1 skips the loop, so the result is empty.
  for (int track = drive.firstTrack(); track >= 1 && track <= drive.lastTrack(); ++track) {
    if (!drive.isAudioTrack(track)) continue;
    char name[32];
    // The name keeps the track's number on the disc, so a skipped data track leaves a gap: with
    // data on track 1 the list starts at Track02.cda.
    std::snprintf(name, sizeof name, "Track%02d.cda", track);
    names.emplace_back(name);
  }
  return names;
}

// An item is the address of the vector's slot, not a copy of the name. After a swap the same
// address shows the other name, and the vector must not grow while items are in use.
intptr_t subFolderItem(void* context, int index) {
  return reinterpret_cast<intptr_t>(&(*static_cast<std::vector<std::string>*>(context))[static_cast<size_t>(index)]);
}

int compareSubFolderItems(void*, intptr_t x, intptr_t y) {
  return compareFolded(*reinterpret_cast<const std::string*>(x), *reinterpret_cast<const std::string*>(y));
}

void swapSubFolders(void* context, int a, int b) {
  auto& names = *static_cast<std::vector<std::string>*>(context);
  std::swap(names[static_cast<size_t>(a)], names[static_cast<size_t>(b)]);
}

}  // namespace

// Appends to both lists without clearing them. `subFolders` must not be null, while a null `files`
// drops the file names. `path` must end in "/", since names are joined straight onto it. A folder
// that cannot be opened adds nothing, and files keep the order readdir gave.
void listDirectory(const std::string& path, std::vector<std::string>* subFolders, std::vector<std::string>* files) {
  bool leftovers = false;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      // What a tag write that was killed left is finished or removed, and never listed.
      if (tnv::platform::isLeftoverWriteName(name)) {
        leftovers = true;
        continue;
      }
      bool isFolder = entry->d_type == DT_DIR;
      // Some file systems report no type, and a link has to be followed to learn what it names. A
      // link to a folder is listed as a folder; a dangling one fails stat and lands among the
      // files.
      if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
        struct stat info {};
        isFolder = stat((path + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
      }
      if (isFolder) subFolders->push_back(name);
      else if (files != nullptr) files->push_back(name);
    }
    closedir(dir);
  }
  // Held back until the directory is closed, so it is not altered while it is being read.
  if (leftovers) tnv::platform::removeLeftoverWrites(path);
  sortRange(subFolders, subFolderItem, 0, static_cast<int>(subFolders->size()), swapSubFolders,
            compareSubFolderItems);
}

bool isAudioCdRoot(const std::string& path) {
  const std::string root = withoutTrailingSlash(path);
  struct stat info {};
  if (root.empty() || stat(root.c_str(), &info) != 0) return false;
  // Ordinary folders and files are turned down here, before any drive is opened.
  if (!S_ISBLK(info.st_mode) && !(S_ISREG(info.st_mode) && isDiscImageName(root))) return false;
  tnv::platform::CdDrive drive;
  return drive.open(root);
}

// Also true for an empty list, so a caller that cares must check for that itself.
bool isAudioCdListing(const std::vector<std::string>& files) {
  for (const std::string& name : files) {
    if (!hasSuffixNoCase(name, ".cda")) return false;
  }
  return true;
}

int readfilesAndFoldersFromDisk(TagCacheDirectory* folder) {
  if (folder->kind != kDiskFolder) return 0;
  const double start = timeGetExactTime();
  // Read once, so the start and finish lines are written as a pair even if logging is switched
  // meanwhile.
  const bool logging = folder->tagCache != nullptr && folder->tagCache->logEnabled;
  if (logging) folder->tagCache->writeLog("*** readfilesAndFoldersFromDisk: " + folder->path + " - ");
  // Read into lists of its own, handed over at once, so readers never see half a listing.
  std::vector<std::string> subFolders;
  std::vector<std::string> files;
  if (isAudioCdRoot(folder->path)) files = listCdTracks(folder->path);
  else listDirectory(folder->path, &subFolders, &files);
  int count = 0;
  {
    // The slow disk reading is already over, so the lock covers just the swaps and the count. The
    // old names move into the local vectors and are freed after the lock is released.
    std::lock_guard guard(folder->lock);
    folder->subFolders.swap(subFolders);
    folder->files.swap(files);
    folder->diskListingFresh = true;
    count = static_cast<int>(folder->subFolders.size() + folder->files.size());
  }
  if (logging) {
    folder->tagCache->writeLog("finished " + doubleToStringFixed(timeGetExactTime() - start, 2) + " ms\n");
  }
  return count;
}

}  // namespace deckcore
