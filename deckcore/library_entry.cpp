// libdeckcore.so is built from deckcore_core; this unit gives the shared library a source of
// its own and names the library's version for diagnostics.
#include "deckcore/export.h"

DECKCORE_API const char* deckcoreVersion() { return "0.1"; }
