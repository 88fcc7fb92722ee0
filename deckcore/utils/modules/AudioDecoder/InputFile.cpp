/*
 * Manages the C FILE behind InputFile: open accepts regular files only, and the positioning calls
 * fail, or report 0, when none is held.
 */
#include "InputFile.h"

#include <sys/stat.h>

#include "utils/files.h"

namespace deckcore {

bool InputFile::open(const std::string& path) {
  // Lets one object be opened repeatedly without leaking the earlier FILE.
  close();
  int64_t size = 0;
  std::FILE* f = openFile(path, "rb", &size);
  if (!f) return false;
  struct stat st {};
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || size < 0) {  // no folders, no devices
    std::fclose(f);
    return false;
  }
  file_ = f;
  size_ = uint64_t(size);
  return true;
}

void InputFile::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

std::FILE* InputFile::release() {
  std::FILE* f = file_;
  // Without this the destructor would close a FILE that now belongs to the caller.
  file_ = nullptr;
  return f;
}

bool InputFile::seekTo(uint64_t offset) {
  return file_ && fseeko(file_, off_t(offset), SEEK_SET) == 0;
}

bool InputFile::skip(uint64_t n) {
  return file_ && fseeko(file_, off_t(n), SEEK_CUR) == 0;
}

uint64_t InputFile::position() const {
  if (!file_) return 0;
  off_t p = ftello(file_);
  return p < 0 ? 0 : uint64_t(p);
}

}  // namespace deckcore
