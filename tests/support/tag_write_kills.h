#pragma once
// Tag writes killed at random moments, as a power cut or a crash would end them: each write runs
// in a child process of its own (forked, so it starts at once), its copies and in-place writes
// slowed to 4 KB blocks with a short pause after each so that a kill lands inside them, and is
// killed with SIGKILL at a moment drawn evenly over the write's measured length. Shared by the
// engine's and the main program's tag checks. Not thread-safe: call from the test's thread with
// no other threads running (fork).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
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

#include "deckcore/utils/test_support.h"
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

// A file of one case of the kills: made by ffmpeg (a 3 s tone), with a 300 KB cover added by
// mutagen where `picture` is set, then given its old title and a new one that fits its room or
// grows past it.
struct TagKillCase {
  const char* what;
  const char* extension;
  const char* codec;  // ffmpeg's
  bool picture;
  bool grows;
};

// The MD5 of the file's decoded audio, as ffmpeg decodes it.
inline std::string decodedAudioMd5(const std::string& path) {
  std::string sum = deckcore::test::runCommand("ffmpeg -nostdin -v quiet -i '" + path +
                                               "' -map 0:a -f s16le - | md5sum | cut -c1-32");
  while (!sum.empty() && sum.back() == '\n') sum.pop_back();
  return sum;
}

// Every case through the writer under test: `titleOf` reads a file's title, `setTitle` writes
// it, `look` is what the folder's next listing does, `shape` (may be empty) gives a new file
// the layout its writer expects before its old title is set. Prints each case's tally.
inline void killTagWriteCases(const std::vector<TagKillCase>& cases,
                              const std::function<std::string(const std::string&)>& titleOf,
                              const std::function<bool(const std::string&, const std::string&)>& setTitle,
                              const std::function<void(const std::string& folder)>& look,
                              const std::function<void(const TagKillCase&, const std::string&)>& shape = {}) {
  using deckcore::test::runCommand;
  const int kills = tagWriteKills();
  const std::string oldTitle = "Old Title", sameSize = "New Title", grown = "New Title " + std::string(20000, 'g');
  deckcore::test::ScratchDir dir;
  for (const TagKillCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = dir / c.what;
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string extension = c.extension;
    const std::string original = folder + "/.original." + extension, track = folder + "/track." + extension;
    runCommand("ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:d=3 -ac 2 -c:a " + std::string(c.codec) + " -f " +
               (extension == "m4a" ? std::string("ipod -movflags +faststart") : extension) + " '" + original + "'");
    if (c.picture) {
      runCommand("/usr/bin/python3 - '" + original + "' <<'PY'\nimport os, sys\n" +
                 (extension == "mp3"
                      ? "from mutagen.id3 import ID3, APIC\nt = ID3()\nt.add(APIC(encoding=0, mime='image/jpeg', type=3, desc='', "
                        "data=os.urandom(300000)))\nt.save(sys.argv[1], v2_version=3)\n"
                      : "from mutagen.flac import FLAC, Picture\nf = FLAC(sys.argv[1])\np = Picture()\np.type = 3\n"
                        "p.mime = 'image/jpeg'\np.data = os.urandom(300000)\nf.add_picture(p)\nf.save()\n") +
                 "PY\n");
    }
    if (shape) shape(c, original);
    ASSERT_TRUE(setTitle(original, oldTitle));
    ASSERT_EQ(titleOf(original), oldTitle);
    const std::string audio = decodedAudioMd5(original);
    ASSERT_EQ(audio.size(), 32u);
    const std::string newTitle = c.grows ? grown : sameSize;
    const auto tally = killTagWrites(
        kills, [&] { ASSERT_EQ(runCommand("cp '" + original + "' '" + track + "' && echo ok"), "ok\n"); },
        [&] { return setTitle(track, newTitle); }, [&] { look(folder); },
        [&]() -> char {
          const std::string title = titleOf(track);
          if (decodedAudioMd5(track) != audio) return 'a';
          return title == oldTitle ? 'o' : title == newTitle ? 'n' : 't';
        },
        folder);
    std::printf("%s\n", tally.line(c.what).c_str());
    EXPECT_EQ(tally.damaged, 0) << tally.line(c.what);
    EXPECT_EQ(tally.leftovers, 0) << tally.line(c.what);
  }
}

}  // namespace tnv::testing
