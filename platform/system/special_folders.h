#pragma once
// The shell's special folders by their classic numbers (CSIDL values), answered with the XDG
// folders of the user (user-dirs.dirs and the XDG base directories). Relied on by the main
// program's folder helper and the default music folder.
#include <string>

namespace tnv::platform {

// The folder of a special-folder number, without a trailing "/"; empty for a number that has
// no counterpart here. 5 and 12 documents, 0 and 16 desktop, 13 music, 14 videos, 39
// pictures, 40 home, 26 configuration (roaming application data), 28 local application data,
// 32 cache, 7 autostart, 20 fonts.
std::string specialFolderPath(int csidl);

}  // namespace tnv::platform
