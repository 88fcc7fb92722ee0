#pragma once
// The freedesktop trash, in place of the recycle bin. Relied on by the engine's file helpers
// (deleting to the recycle bin).
#include <string>

namespace tnv::platform {

// Moves a file or folder to the user's trash; false when it does not exist or cannot be moved.
bool moveToTrash(const std::string& path);

}  // namespace tnv::platform
