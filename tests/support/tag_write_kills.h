#pragma once
// Tag writes killed at random moments, as a power cut or a crash would end them: each write runs
// in a child process of its own (forked, so it starts at once), its copies and in-place writes
// slowed to 4 KB blocks with a short pause after each so that a kill lands inside them, and is
// killed with SIGKILL at a moment drawn evenly over the write's measured length. Shared by the
// engine's and the main program's tag checks. Not thread-safe: call from the test's thread with
// no other threads running (fork).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/system/file_replacement.h"

namespace tnv::testing {

// Kills a case: TNV_TAG_WRITE_KILLS (100 for the figures), else a few, which keep CI short.
inline int tagWriteKills() {
  const char* set = std::getenv("TNV_TAG_WRITE_KILLS");
  const int n = set != nullptr ? std::atoi(set) : 0;
  return n > 0 ? n : 4;
}

struct ChildWrite {
  bool ended = false;   // by itself, before the kill
  bool wrote = false;   // and its write said it succeeded
  int64_t micros = 0;   // from the fork to its end
};

// Runs `write` in a child; kills it after `killAfterMicros` (none when negative).
inline ChildWrite writeInChild(const std::function<bool()>& write, int64_t killAfterMicros) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    tnv::platform::tagWriteCounters().afterCopyBlock = [](uint64_t) { ::usleep(150); };
    ::_exit(write() ? 0 : 1);
  }
  ChildWrite result;
  if (pid < 0) return result;
  if (killAfterMicros >= 0) {
    ::usleep(static_cast<useconds_t>(killAfterMicros));
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  result.ended = WIFEXITED(status);
  result.wrote = result.ended && WEXITSTATUS(status) == 0;
  return result;
}

// The names in a folder that a write of ours left beside its file (".NAME.tnv-...").
inline std::vector<std::string> leftoverWriteFiles(const std::string& folder) {
  std::vector<std::string> found;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name.size() > 1 && name[0] == '.' && name.find(".tnv-") != std::string::npos) found.push_back(name);
    }
    ::closedir(dir);
  }
  return found;
}

// What the kills of one case came to.
struct KillTally {
  int kills = 0, oldTag = 0, newTag = 0, damaged = 0, leftovers = 0, endedFirst = 0;
  std::string line(const std::string& what) const {
    return what + ": " + std::to_string(kills) + " kills, old tag " + std::to_string(oldTag) + ", new tag " +
           std::to_string(newTag) + ", damaged " + std::to_string(damaged) + ", leftovers after listing " +
           std::to_string(leftovers) + " (write ended before the kill " + std::to_string(endedFirst) + ")";
  }
};

// One case: `prepare` puts a fresh copy of the file in place; `write` changes its tag to the
// new one; then `kills` times the write is killed at random and `look` is run (the listing
// that follows) before `judge` says 'o' (old tag, same audio), 'n' (new tag, same audio) or
// anything else for a damaged file.
inline KillTally killTagWrites(int kills, const std::function<void()>& prepare, const std::function<bool()>& write,
                               const std::function<void()>& look, const std::function<char()>& judge,
                               const std::string& folder) {
  KillTally tally;
  prepare();
  const ChildWrite whole = writeInChild(write, -1);
  EXPECT_TRUE(whole.wrote) << "the write itself fails";
  std::mt19937_64 random(0x7e57 + static_cast<uint64_t>(kills));
  std::uniform_int_distribution<int64_t> moment(0, std::max<int64_t>(whole.micros * 12 / 10, 2000));
  for (int k = 0; k < kills; ++k) {
    prepare();
    const ChildWrite end = writeInChild(write, moment(random));
    ++tally.kills;
    tally.endedFirst += end.ended;
    look();
    const char verdict = judge();
    tally.oldTag += verdict == 'o';
    tally.newTag += verdict == 'n';
    tally.damaged += verdict != 'o' && verdict != 'n';
    const auto left = leftoverWriteFiles(folder);
    tally.leftovers += !left.empty();
    // Each kill is counted on its own: what one left is not counted again.
    for (const std::string& name : left) ::unlink((folder + "/" + name).c_str());
  }
  return tally;
}

}  // namespace tnv::testing
