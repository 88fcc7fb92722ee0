#pragma once
// Plug-in libraries (effect slots and broadcast outputs) are loaded only from a file checked on
// its own descriptor, and from that descriptor: a file swapped for another between the check
// and the load is never what gets loaded.
//
// Threads: any; the functions keep no state but a load counter.
#include <string>

namespace deckcore {

// Opens the plug-in file by its absolute path and checks it on its descriptor: a regular file
// that neither it nor its folder lets anyone but root or us change. A link is followed only
// from a folder so kept, and what it leads to gets the same checks. -1 with the reason when it
// may not be loaded.
int openPluginFile(const std::string& path, std::string& reason);

// The name to hand the loader for a descriptor. The loader knows a library by the name it was
// opened by, and descriptor numbers come back: each load gets a name of its own, so a later
// plug-in opened through a reused number is never taken for one loaded before it.
std::string descriptorName(int fd);

}  // namespace deckcore
