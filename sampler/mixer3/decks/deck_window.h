#pragma once
// The deck windows as the rest of the program calls them. Stand-ins until they are built
// (pending.cpp). User-interface thread only.
namespace turnova {

// The deck window's own mouse move, press and release at (0, 0), then its resize handler.
void primeDeckWindow(int deck);

}  // namespace turnova
