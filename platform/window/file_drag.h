#pragma once
// Dragging files out of the program: Qt drag and drop of a file URL list, the one form other
// programs on X11 and Wayland take. A drag needs a pointer press of this process (the system
// hands the drag the held button); a drag asked without one ends at once.
//
// GUI thread only.
#include <QString>
#include <string>
#include <vector>

class QMimeData;
class QObject;

namespace tnv::platform {

// The data of a drag of those files (UTF-8 paths): one percent-encoded file:// URL each, in
// order; empty paths are left out.
QMimeData* makeFileDragData(const std::vector<std::string>& paths);

// Runs one drag of the files with copy as the only action and returns when it ends.
// source: the object the drag starts from (none: the application's).
enum class DragOutcome { NotStarted, NotTaken, Copied };
DragOutcome dragFilesOut(const std::vector<std::string>& paths, QObject* source = nullptr);

}  // namespace tnv::platform
