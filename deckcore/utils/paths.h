#pragma once
// Path parts. Paths are native POSIX with '/'; the splitting helpers also accept '\' so that
// Windows paths in legacy data split the same way. A path is never case-folded to open a file.
#include <string>
#include <string_view>

namespace deckcore {

// The part after the last '/' or '\'; the whole path when it has none.
std::string getFileName(std::string_view path);
// The part up to and including the last '/' or '\'; empty when it has none.
std::string getFolderPath(std::string_view path);
// "/" for an absolute path; for legacy Windows paths the drive ("C:") or share
// ("\\server\share"); empty otherwise.
std::string getPathRoot(std::string_view path);
// Joins two parts with exactly one '/' between them; an empty part gives the other.
std::string joinPath(std::string_view folder, std::string_view name);
// Converts a stored Windows path ("C:\music\a.mp3") to '/' separators; other paths unchanged.
std::string fromWindowsPath(std::string_view path);
// The path of `name` inside `folder`: the exact name when it exists, else the first entry whose
// name matches without regard to case; empty when neither exists. For shipped files only.
std::string findFileNoCase(std::string_view folder, std::string_view name);

}  // namespace deckcore
