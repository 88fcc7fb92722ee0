// The file exports of the engine for the main program.
#include <sys/stat.h>

#include <cstdint>

#include "audio/analysis/measure_file_length.h"
#include "deckcore/files.h"
#include "platform/window/xdnd_drop.h"
#include "utils/modules/AudioDecoder/AudioDecoder.h"
#include "utils/text.h"
#include "utils/encoding.h"

using namespace deckcore;

namespace {

// The path to use: as given, or the UTF-8 form of a legacy Windows-1252 path that does not
// exist as given.
std::string exportPath(const char* path) {
  std::string p = path;
  struct stat st;
  // A path in valid UTF-8 is returned without asking the file system, whether or not it exists.
  if (isValidUtf8(p) || ::stat(p.c_str(), &st) == 0) return p;
  return ansiToUtf8(path);
}

}  // namespace

// Like the other exports here, it catches every exception so that none reaches the caller; 0 then
// means failure.
DECKCORE_API int getLengthMsFromFile(const char* path, int* trackLengths, int* trackCount) {
  try {
    if (!path) return 0;
    return measureFileLength(exportPath(path), trackLengths, trackCount);
  } catch (...) {
    return 0;
  }
}

DECKCORE_API int canDecodeFileType(const char* extension) {
  try {
    if (!extension) return 0;
    std::string ext = toLower(std::string_view(extension));
    // Only one leading dot is removed: ".MP3" is looked up as "mp3", and "." becomes empty and
    // gives 0.
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    return !ext.empty() && canDecodeExtension(ext) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

DECKCORE_API int getFileAttrib_ReadOnly(const char* path) {
  try {
    struct stat st;
    if (!path || ::stat(exportPath(path).c_str(), &st) != 0) return 0;
    // Only the owner's write bit counts. A result of 0 can also mean that the path is null or
    // cannot be queried.
    return (st.st_mode & S_IWUSR) ? 0 : 1;
  } catch (...) {
    return 0;
  }
}

DECKCORE_API int setFileAttrib_ReadOnly(const char* path, int readOnly) {
  try {
    if (!path) return 0;
    const std::string p = exportPath(path);
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return 0;
    const bool isReadOnly = !(st.st_mode & S_IWUSR);
    // A file already in the wanted state counts as success without a chmod, which could fail for a
    // file of another owner.
    if (isReadOnly == (readOnly != 0)) return 1;
    // Setting clears all three write bits, but clearing the state gives back only the owner's:
    // 0664 becomes 0444 and then 0644.
    const mode_t mode = readOnly ? (st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH))
                                 : (st.st_mode | S_IWUSR);
    // The mask drops the file type bits that stat puts into st_mode and keeps the permission and
    // set-id bits.
    return ::chmod(p.c_str(), mode & 07777) == 0 ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

DECKCORE_API int dragFileToWindows(void* window, const char* path) {
  try {
    if (!window || !path || !*path) return 0;
    // The window handle arrives in a pointer but is a number; it is converted and never
    // dereferenced.
    return tnv::platform::dropFileOnWindow(static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(window)),
                                           exportPath(path))
               ? 1
               : 0;
  } catch (...) {
    return 0;
  }
}
