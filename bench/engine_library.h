// A library in the engine's own database for the main program's benches: folders of empty
// files on tmpfs whose times match their rows, 15 frames a track, the tables made by the
// engine and the rows written straight in. The folder goes when the process ends.
#pragma once

#include <sqlite3.h>
#include <sys/time.h>
#include <unistd.h>

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/folders.h"
#include "tags/tag_database.h"

namespace turnova::bench {

struct EngineLibrary {
  std::string root;                // ends in "/"; the user's settings folder, holding tagcache2.db
  std::vector<std::string> files;  // every track, folder by folder
};

inline const char* const kLibraryWords[] = {"deep", "house", "night", "love", "sun",   "club", "dance", "soul",
                                            "fire", "blue",  "moon",  "rain", "city", "dream", "gold", "wave"};
inline std::string libraryWord(int i) { return kLibraryWords[static_cast<size_t>(i) % std::size(kLibraryWords)]; }

// Makes the library under /dev/shm/<name>-<pid>/ (music/f<k>/<i>.mp3) and points the user's
// settings folder at it. The database is closed again; the caller opens it, which indexes it.
inline EngineLibrary makeEngineLibrary(const std::string& name, int folders, int filesPerFolder) {
  constexpr int64_t kModified = 1600000000;
  EngineLibrary lib;
  lib.root = "/dev/shm/" + name + "-" + std::to_string(::getpid()) + "/";
  std::filesystem::create_directories(lib.root);
  static std::vector<std::string> scratch;
  if (scratch.empty()) std::atexit([] {
      for (const auto& s : scratch) std::filesystem::remove_all(s);
    });
  scratch.push_back(lib.root);
  userSettingsDir = QString::fromStdString(lib.root);
  InitTagDatabase();
  CloseTagDatabase();
  sqlite3* db = nullptr;
  sqlite3_open((lib.root + "tagcache2.db").c_str(), &db);
  sqlite3_exec(db, "PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt *folder = nullptr, *file = nullptr, *frame = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO folders (name, path, parent) VALUES (?, ?, -1)", -1, &folder, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO files (name, folder, type, modifieddate, creationdate) VALUES (?, ?, 1, ?, ?)",
                     -1, &file, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO frames (file, name, value, incomplete) VALUES (?, ?, ?, 0)", -1, &frame, nullptr);
  const char* const kIds[] = {"TIT2", "TPE1", "TALB", "TCON", "TBPM", "TYER", "TKEY", "COMM",
                              "TIT3", "TPE2", "TCOM", "TPUB", "TLEN", "TRCK", "TSRC"};
  const timeval times[2] = {{kModified, 0}, {kModified, 0}};
  const std::string modified = std::to_string(kModified);
  int n = 0;
  for (int f = 0; f < folders; ++f) {
    const std::string dir = lib.root + "music/f" + std::to_string(f) + "/";
    std::filesystem::create_directories(dir);
    sqlite3_bind_text(folder, 1, ("f" + std::to_string(f)).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(folder, 2, dir.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(folder);
    sqlite3_reset(folder);
    const int64_t folderId = sqlite3_last_insert_rowid(db);
    for (int i = 0; i < filesPerFolder; ++i, ++n) {
      const std::string path = dir + std::to_string(i) + ".mp3";
      std::ofstream(path, std::ios::binary).close();
      utimes(path.c_str(), times);
      lib.files.push_back(path);
      sqlite3_bind_text(file, 1, path.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(file, 2, folderId);
      sqlite3_bind_text(file, 3, modified.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(file, 4, modified.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(file);
      sqlite3_reset(file);
      const int64_t fileId = sqlite3_last_insert_rowid(db);
      for (int k = 0; k < 15; ++k) {
        const std::string value = k == 4    ? std::to_string(100 + n % 40)
                                  : k == 12 ? std::to_string(180000 + n % 60000)
                                            : libraryWord(n + k) + " " + libraryWord(n * 7 + k * 3) + " " +
                                                  std::to_string(n % 997);
        sqlite3_bind_int64(frame, 1, fileId);
        sqlite3_bind_text(frame, 2, kIds[k], -1, SQLITE_STATIC);
        sqlite3_bind_text(frame, 3, value.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(frame);
        sqlite3_reset(frame);
      }
    }
  }
  sqlite3_finalize(folder);
  sqlite3_finalize(file);
  sqlite3_finalize(frame);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return lib;
}

}  // namespace turnova::bench
