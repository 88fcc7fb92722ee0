#pragma once
// The genre colour list the library lists colour rows by: read once at start-up from
// genrecolors.xml (the user's copy in the settings folder, else the program's). Entry 0 is
// an empty place; the file's genres follow in file order. User-interface thread only.
#include <vector>

#include "skin/skin_font.h"

namespace turnova {

inline std::vector<CSkinColor> genreColors{CSkinColor{}};

void initGenreColors();

}  // namespace turnova
