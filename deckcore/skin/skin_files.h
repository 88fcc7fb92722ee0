#pragma once
// How the skin finds its files: skin-relative names take "/" between folders (the loader turns
// "\" into "/") and are found by exact name, then part by part without regard to case.
#include <cstddef>
#include <string>

namespace deckcore {

// The folder part of a folder path: "/a/b/" gives "/a/".
std::string parentFolder(const std::string& folder);
// A relative name resolved inside the folder; empty when nothing matches.
std::string resolveInside(const std::string& folder, const std::string& relative);

// A skin's whole text is bounded (as the main program's loader bounds it).
constexpr std::size_t kMaxSkinText = std::size_t{64} << 20;
// At most `budget` bytes of a file; `cut` tells that there was more. Only regular files and
// character devices are read, without waiting.
std::string readBounded(const std::string& path, std::size_t budget, bool& cut);

}  // namespace deckcore
