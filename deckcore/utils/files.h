#pragma once
// The engine's file access. Paths are UTF-8; a legacy path in Windows-1252 bytes that does not
// exist as given is tried once more as UTF-8. Times are seconds since 1970 (UTC); sizes are
// 64-bit. No function says why it failed: the result is false, 0, null or empty.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system/file_replacement.h"

namespace deckcore {

bool fileOrFolderExists(std::string_view path);
bool pathExists(std::string_view path);
// Any output may be null; nothing is written when the file cannot be queried. The creation time
// is the birth time where the file system keeps one, else the modification time.
bool getFileInfo(std::string_view path, int64_t* modified, int64_t* created, int64_t* size);
int64_t getFileModifiedTime(std::string_view path);
int64_t getFileCreatedTime(std::string_view path);
// Linux keeps the birth time read-only: this sets the modification time, which is what a
// rewritten file gives back to sorting by date.
bool setFileCreatedTime(std::string_view path, int64_t seconds);

// Opens a C stream (mode as fopen's, e.g. "rb", "wb+", "ab"); with `size`, stores the file's
// size and leaves the stream at the start, except for "ab", which stays at the end. A folder
// is refused (EISDIR). A mode that writes opens only a regular file, through links that end
// at one (platform/system/file_writer.h): a device, FIFO, socket or folder is refused and logged.
FILE* openFile(std::string_view path, const char* mode, int64_t* size = nullptr);
// The file's bytes from `offset` to its end; empty when unreadable or offset >= size.
std::string readFileToString(std::string_view path, uint64_t offset = 0);
// The whole file when it is a regular file of at most maxBytes (platform/system/regular_file.h):
// a FIFO or a device never blocks, a larger file is refused before anything is read.
std::optional<std::string> readRegularFileToString(std::string_view path, int64_t maxBytes);

// Removes a file; with `toTrash`, moves it to the user's trash instead.
bool deleteFile(std::string_view path, bool toTrash);
// Copies, replacing an existing target only once the copy is complete.
bool copyFile(std::string_view from, std::string_view to);
// Renames or moves; fails when the target exists.
bool moveFile(std::string_view from, std::string_view to);
// Creates one folder; false when it exists or its parent is missing.
bool createFolder(std::string_view path);

using tnv::platform::writeAllToDescriptor;

// Writes the bytes to a temporary file beside `path`'s real target, then renames it over that
// target, so a failed write never loses the file that was there (file_writer.h's rules). The new file gets `mode`; below 0 it keeps the
// old file's mode (0644 for a new one).
bool writeFileAtomically(std::string_view path, std::string_view bytes, int mode = -1);

}  // namespace deckcore
