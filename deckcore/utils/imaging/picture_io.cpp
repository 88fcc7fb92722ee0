/*
 * Opens picture files as owning handles and closes them with a success result.
 */
#include "utils/imaging/picture_io.h"

#include "utils/files.h"

namespace deckcore {

FilePtr openPictureFile(const std::string& path, const char* mode) {
  if (path.empty()) return nullptr;
  return FilePtr(openFile(path, mode));
}

bool closePictureFile(FilePtr& file) {
  std::FILE* f = file.release();
  if (!f) return false;
  // Read first: fclose ends the stream's life.
  const bool ok = std::ferror(f) == 0;
  return std::fclose(f) == 0 && ok;
}

}  // namespace deckcore
