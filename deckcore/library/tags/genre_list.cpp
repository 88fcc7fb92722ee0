// The ID3v1 genre names by number, shared by every thread that reads tags.
#include <mutex>

#include "library/tags/id3_tag.h"
#include "utils/files.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {

namespace {

// Guards the pointer, not the list: a list is not altered once it is published, so readers use
// theirs without the lock.
std::mutex genreMutex;
// Starts as an empty list, not null, for tags read before any list is loaded.
std::shared_ptr<const std::vector<std::string>> genres = std::make_shared<std::vector<std::string>>();

}  // namespace

void loadGenreList(const std::string& filePath) {
  std::string found = filePath;
  if (!fileOrFolderExists(found)) {
    const std::string folder = getFolderPath(filePath);
    found = findFileNoCase(folder.empty() ? "." : folder, getFileName(filePath));
  }
  const std::string text = found.empty() ? std::string() : readFileToString(found);
  auto list = std::make_shared<std::vector<std::string>>(split(text, "\r\n"));
  // "Blues\nRock" stays in one piece when split at "\r\n", so fewer than two names means that
  // another line ending is tried.
  if (list->size() < 2) *list = split(text, "\n");
  if (list->size() < 2) *list = split(text, "\r");
  std::lock_guard lock(genreMutex);
  genres = std::move(list);
}

std::shared_ptr<const std::vector<std::string>> id3GenreList() {
  std::lock_guard lock(genreMutex);
  return genres;
}

}  // namespace deckcore
