#pragma once
// The second front end's entry. The launcher turnova-fe opens libdeckcore.so and calls it on its
// main thread, which then owns every window of the front end until the entry returns.
#include "deckcore/export.h"

// instance: the launcher's opaque handle (kept for the skin interface); previous and show are
// not read. commandLine: the whole command line in UTF-8, program path first.
// Returns 0 after a normal run, after handing the start over to a running front end, when the
// user declines a second one, and for "-quit" with none running; -1 when the skin yields no
// window.
DECKCORE_API int WinMain_Turnova(void* instance, void* previous, const char* commandLine, int show);
// Drags one file out of the front end for a launcher: commandLine is the file's path (UTF-8); a
// Qt application is made when the process has none. Returns 0 after the drag has ended.
DECKCORE_API int WinMain_dragStart(void* window, void* instance, const char* commandLine, int show);
// The same entry under its plain name.
DECKCORE_API int WinMain(void* instance, void* previous, const char* commandLine, int show);
