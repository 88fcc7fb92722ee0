#pragma once
// The console's X11 window state that Qt has no call for. User-interface thread only.
namespace turnova {

// Adds _NET_WM_STATE_SKIP_TASKBAR to the window's states before it is mapped; nothing off X11.
void keepOutOfTaskBar(unsigned long long windowId);

}  // namespace turnova
