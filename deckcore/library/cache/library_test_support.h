#pragma once
// Shared by the tag-cache tests: tagged MP3 files made by the test, the sqlite3 tool on the
// database file, and waiting for the worker without judging how long it took.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/tag_test_support.h"

namespace deckcore::test {

using TextFrames = std::vector<std::pair<std::string, std::string>>;

// An ID3v2.3 tag of UTF-8 text frames (and any raw frames) in front of a second of MP3 audio.
inline void writeTaggedMp3(const std::string& path, const TextFrames& texts, const std::string& rawFrames = "") {
  std::string body;
  for (const auto& [id, text] : texts) body += frame3(id, "\x03" + text);
  body += rawFrames;
  writeFile(path, id3Tag(3, 0, body) + readFile(plainMp3()));
}

// Column text of every row, rows ending in "\n" (the sqlite3 tool's list mode).
inline std::string sqlite(const std::string& db, const std::string& sql) {
  return runCommand("sqlite3 '" + db + "' \"" + sql + "\" 2>&1");
}

// Sets a file's modification time (seconds since 1970).
inline void setModifiedTime(const std::string& path, int64_t seconds) {
  timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  utimes(path.c_str(), times);
}

}  // namespace deckcore::test
