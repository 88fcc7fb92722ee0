// Build step: writes the front end's three vocabulary list files into the given folder, from
// the same tables the front end answers with, so the files never drift from the code.
#include <cstdio>
#include <string>

#include "frontend/turnova_skin_interface.h"
#include "utils/files.h"
#include "utils/paths.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::pair<const char*, std::string> files[] = {
      {"objectvalues.lst", deckcore::frontEndValueList()},
      {"objecttypes.lst", deckcore::frontEndTypeList()},
      {"objectspecifiers.lst", deckcore::frontEndSpecifierList()},
  };
  for (const auto& [name, text] : files)
    if (!deckcore::writeFileAtomically(deckcore::joinPath(folder, name), text)) {
      std::fprintf(stderr, "cannot write %s in %s\n", name, folder.c_str());
      return 1;
    }
  return 0;
}
