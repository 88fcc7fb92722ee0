#pragma once
// How the skin finds its files: skin-relative names take "/" between folders (the loader turns
// "\" into "/") and are found by exact name, then part by part without regard to case.
#include <string>

namespace deckcore {

// The folder part of a folder path: "/a/b/" gives "/a/".
std::string parentFolder(const std::string& folder);
// A relative name resolved inside the folder; empty when nothing matches.
std::string resolveInside(const std::string& folder, const std::string& relative);

}  // namespace deckcore
