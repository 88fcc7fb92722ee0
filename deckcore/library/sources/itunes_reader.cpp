// The iTunes library reader. The file is not parsed as XML: it is scanned line by line for a
// few key texts, as iTunes writes one key and its value on one line.
//
// Threads: one reader thread at a time appends; the exports and the "itunes:" folders read
// from other threads. A playlist is published whole, under `lock`, when the next one begins
// or the reading ends, and is never changed after, so the texts handed out never move.
#include "library/sources/itunes_reader.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "deckcore/itunes.h"
#include "platform/system/special_folders.h"
#include "utils/encoding.h"
#include "utils/files.h"
#include "utils/numbers.h"
#include "utils/thread_start.h"

namespace deckcore {
namespace {

constexpr int kMusicFolder = 13;

struct ITunesPlaylist {
  std::string name;
  std::vector<std::string> files;
};

struct ReaderState {
  std::mutex lock;  // playlists, libraryPath, thread
  std::vector<std::unique_ptr<ITunesPlaylist>> playlists;
  std::string libraryPath;
  ThreadHandle thread = nullptr;
  // The reader thread's own: the tracks of the current reading, in reading order. A new reading
  // starts them afresh, so a library file read again (or another one) never resolves its
  // playlist entries to the locations of an earlier reading under the same ids.
  std::vector<int32_t> trackIds;
  std::vector<std::string> locations;
  std::atomic<bool> stopRequest{false};
  std::atomic<bool> running{false};
  std::atomic<bool> done{false};
  std::atomic<double> progress{0};
  std::atomic<ITunesLineHook> lineHook{nullptr};
};

// Kept to the end of the process: handed-out texts stay valid, and a reader stopped at exit
// never meets a destroyed state.
ReaderState& state() {
  static ReaderState* s = new ReaderState;
  return *s;
}

// The text between `open` and `close` after `from` in the line; false when either is missing.
bool valueAfter(std::string_view line, size_t from, std::string_view open, std::string_view close, std::string* value) {
  const size_t start = line.find(open, from);
  if (start == std::string_view::npos) return false;
  const size_t end = line.find(close, start + open.size());
  if (end == std::string_view::npos) return false;
  *value = std::string(line.substr(start + open.size(), end - start - open.size()));
  return true;
}

// Track ids normally ascend, so a binary search comes first; a linear scan catches the rest.
int findTrack(const std::vector<int32_t>& ids, int32_t id) {
  const int n = static_cast<int>(ids.size());
  int index = n / 2;
  for (int step = (n / 2) / 2; step >= 1 && index >= 0 && index < n; step /= 2) {
    if (ids[size_t(index)] == id) return index;
    index += ids[size_t(index)] > id ? -step : step;
  }
  if (index >= 0 && index < n && ids[size_t(index)] == id) return index;
  for (int i = 0; i < n; ++i) {
    if (ids[size_t(i)] == id) return i;
  }
  return -1;
}

void publish(ReaderState& s, std::unique_ptr<ITunesPlaylist>& playlist) {
  if (!playlist) return;
  std::lock_guard guard(s.lock);
  s.playlists.push_back(std::move(playlist));
}

void readLibrary(void*) {
  ReaderState& s = state();
  std::string path;
  {
    std::lock_guard guard(s.lock);
    path = s.libraryPath;
  }
  int64_t size = 0;
  FILE* file = openFile(path, "rb", &size);
  if (!file) {
    s.running = false;
    s.done = true;
    return;
  }
  s.trackIds.clear();
  s.locations.clear();
  int mode = 0;
  int begun = 0;
  std::unique_ptr<ITunesPlaylist> current;
  int32_t trackId = -1;
  char buffer[4096];
  while (!std::feof(file) && !s.stopRequest.load()) {
    buffer[0] = '\0';
    if (!std::fgets(buffer, sizeof buffer, file)) break;
    const std::string_view line(buffer);
    std::string value;
    if (line.find("<key>Tracks</key>") != std::string_view::npos) {
      mode = 1;
    } else if (line.find("<key>Playlists</key>") != std::string_view::npos) {
      mode = 2;
    } else if (const size_t key = line.find("<key>Track ID</key>"); key != std::string_view::npos) {
      if (valueAfter(line, key, "<integer>", "</integer>", &value)) {
        trackId = toInt(value);
        if (mode == 2 && current) {
          const int index = findTrack(s.trackIds, trackId);
          if (index >= 0) current->files.push_back(s.locations[size_t(index)]);
        }
      }
    } else if (mode == 1) {
      const size_t location = line.find("<key>Location</key>");
      if (location != std::string_view::npos && valueAfter(line, location, "<string>", "</string>", &value)) {
        s.locations.push_back(value);
        s.trackIds.push_back(trackId);
      }
    } else if (mode == 2) {
      const size_t name = line.find("<key>Name</key>");
      if (name != std::string_view::npos && valueAfter(line, name, "<string>", "</string>", &value)) {
        publish(s, current);
        current = std::make_unique<ITunesPlaylist>();
        current->name = value;
        ++begun;
      }
    }
    if (size > 0) s.progress = double(std::ftell(file)) / double(size);
    if (ITunesLineHook hook = s.lineHook.load()) hook(begun);
  }
  std::fclose(file);
  publish(s, current);
  s.running = false;
  s.done = true;
}

void stopReader(void*) { stopinitItunesPlaylists(); }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool isITunesReadDone() { return state().done.load(); }
bool isITunesReaderRunning() { return state().running.load(); }
double getITunesReadProgress() { return state().progress.load(); }
void setITunesLineHook(ITunesLineHook hook) { state().lineHook = hook; }

std::string iTunesLocationToPath(std::string_view location) {
  std::string_view rest;
  if (location.substr(0, 17) == "file://localhost/") rest = location.substr(16);
  else if (location.substr(0, 8) == "file:///") rest = location.substr(7);
  else return std::string(location);
  // The XML layer first: "&#38;" is how the file writes "&"; then the URL's escapes.
  std::string text;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest.compare(i, 2, "&#") == 0) {
      const size_t end = rest.find(';', i + 2);
      const std::string_view number = end == std::string_view::npos ? std::string_view() : rest.substr(i + 2, end - i - 2);
      const bool hex = !number.empty() && (number[0] == 'x' || number[0] == 'X');
      const unsigned long value = number.empty() ? 0 : std::strtoul(std::string(number.substr(hex)).c_str(), nullptr, hex ? 16 : 10);
      if (value > 0 && value <= 0x10ffff && !(value >= 0xd800 && value <= 0xdfff)) {
        appendUtf8(text, char32_t(value));
        i = end;
        continue;
      }
    }
    text.push_back(rest[i]);
  }
  std::string path;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
      path.push_back(char(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2])));
      i += 2;
    } else {
      path.push_back(text[i]);
    }
  }
  return path;
}

}  // namespace deckcore

using namespace deckcore;

DECKCORE_API intptr_t initItunesPlaylists(const char* path) {
  try {
    ReaderState& s = state();
    stopinitItunesPlaylists();
    std::lock_guard guard(s.lock);
    if (path) s.libraryPath = path;
    if (s.libraryPath.empty()) {
      const std::string music = tnv::platform::specialFolderPath(kMusicFolder);
      if (!music.empty()) s.libraryPath = music + "/iTunes/iTunes Music Library.xml";
    }
    s.stopRequest = false;
    s.running = true;
    s.progress = 0;
    stopAtUnload(&s, stopReader);
    if (!startThread(readLibrary, nullptr, kNormal, &s.thread)) {
      s.running = false;
      s.done = true;
      return 0;
    }
    return reinterpret_cast<intptr_t>(s.thread);
  } catch (...) {
    return 0;
  }
}

DECKCORE_API void stopinitItunesPlaylists() {
  try {
    ReaderState& s = state();
    while (s.running.load()) {
      s.stopRequest = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ThreadHandle thread = nullptr;
    {
      std::lock_guard guard(s.lock);
      std::swap(thread, s.thread);
    }
    if (thread) joinEngineThread(thread);
    forgetAtUnload(&s);
  } catch (...) {
  }
}

DECKCORE_API int32_t iTunesGetNbPlaylists() {
  std::lock_guard guard(state().lock);
  return static_cast<int32_t>(state().playlists.size());
}

DECKCORE_API int32_t iTunesGetNbFilesInPlaylist(int32_t i) {
  ReaderState& s = state();
  std::lock_guard guard(s.lock);
  if (i < 0 || size_t(i) >= s.playlists.size()) return 0;
  return static_cast<int32_t>(s.playlists[size_t(i)]->files.size());
}

DECKCORE_API const char* iTunesGetPlaylistName(int32_t i, int32_t* length) {
  ReaderState& s = state();
  std::lock_guard guard(s.lock);
  const bool valid = i >= 0 && size_t(i) < s.playlists.size();
  const std::string* text = valid ? &s.playlists[size_t(i)]->name : nullptr;
  if (length) *length = text ? static_cast<int32_t>(text->size()) : 0;
  return text ? text->c_str() : nullptr;
}

DECKCORE_API const char* iTunesGetFilename(int32_t i, int32_t j, int32_t* length) {
  ReaderState& s = state();
  std::lock_guard guard(s.lock);
  const bool valid = i >= 0 && size_t(i) < s.playlists.size() && j >= 0 && size_t(j) < s.playlists[size_t(i)]->files.size();
  const std::string* text = valid ? &s.playlists[size_t(i)]->files[size_t(j)] : nullptr;
  if (length) *length = text ? static_cast<int32_t>(text->size()) : 0;
  return text ? text->c_str() : nullptr;
}
