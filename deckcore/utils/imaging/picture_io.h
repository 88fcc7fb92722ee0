#pragma once
// The picture readers' and writers' file handling: a stream closed on every path out.
#include <cstdio>
#include <memory>
#include <string>

namespace deckcore {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens by UTF-8 path with a C library mode ("rb", "w+b"); null when it cannot be opened.
FilePtr openPictureFile(const std::string& path, const char* mode);
// Flushes and closes; false when the data did not all reach the file.
bool closePictureFile(FilePtr& file);

}  // namespace deckcore
