/*
 * Splits and joins paths as plain text; only findFileNoCase touches the file system. The splitting
 * helpers share one search for the last separator of either kind, so a folder part and a file name
 * put together give back the input path.
 */
#include "utils/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "utils/text.h"

namespace deckcore {

namespace {
size_t lastSeparator(std::string_view path) { return path.find_last_of("/\\"); }
}  // namespace

std::string getFileName(std::string_view path) {
  const size_t p = lastSeparator(path);
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string getFolderPath(std::string_view path) {
  const size_t p = lastSeparator(path);
  return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

std::string getPathRoot(std::string_view path) {
  if (hasPrefix(path, "/")) return "/";
  // At least three characters are needed, so "D:\x" gives "D:" but a bare "C:" gives an empty
  // root.
  if (path.size() >= 3 && path[1] == ':') return std::string(path.substr(0, 2));
  if (hasPrefix(path, "\\\\")) {
    const size_t first = path.find('\\', 2);
    if (first == std::string_view::npos) return {};
    // The share root ends before the second separator: for a server "nas" and share "share" these
    // are found at 5 and 11, and the first 11 characters are returned.
    const size_t second = path.find('\\', first + 1);
    if (second == std::string_view::npos) return {};
    return std::string(path.substr(0, second));
  }
  return {};
}

std::string joinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (name.empty()) return std::string(folder);
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  std::string out(folder);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string fromWindowsPath(std::string_view path) {
  if (path.find('\\') == std::string_view::npos) return std::string(path);
  return replaceAll(path, "\\", "/");
}

std::string findFileNoCase(std::string_view folder, std::string_view name) {
  if (name.empty()) return {};
  const std::string exact = joinPath(folder, name);
  struct stat st;
  if (::stat(exact.c_str(), &st) == 0) return exact;
  // opendir fails on an empty name, so an empty folder is searched as the current directory.
  const std::string dir = folder.empty() ? std::string(".") : std::string(folder);
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return {};
  // Entries come in directory order, so which of several names differing only in case is found is
  // not defined.
  while (const dirent* e = ::readdir(d.get())) {
    if (equalsNoCase(e->d_name, name)) return joinPath(folder, e->d_name);
  }
  return {};
}

}  // namespace deckcore
