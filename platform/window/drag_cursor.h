#pragma once
// The mouse cursor shown while files are dragged out of a window: a picture file made into a
// cursor once, shown over the whole application until the mouse button is let go.
//
// Threads: the GUI thread only.
#include <string>

namespace tnv::platform {

// The cursor of a picture file (its hot spot at the top left); none when the file cannot be
// read or no GUI application runs. Kept until the process ends.
void* loadCursorPicture(const std::string& path);
// Shows the cursor over the application until the next mouse button release; none: nothing.
void showCursorUntilRelease(void* cursor);
// Whether a cursor shown that way is still up.
bool cursorShownUntilRelease();
// Takes such a cursor down now: a system drag took the release it waited for.
void takeDownCursorShownUntilRelease();

}  // namespace tnv::platform
