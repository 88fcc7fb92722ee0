// The -stability switch in the real front end (turnova-fe on Qt's offscreen screen) over a
// library of 200 tracks in its tag cache: the stress thread's random loads, plays and seeks run
// for a while (TNV_STRESS_SECONDS, 60 by default), every one of them on the window thread as the
// log says, and a quit handed over ends the program with the thread joined and exit code 0.
// In the race detector's build the program is instrumented too, and any report it writes on
// standard error fails the test.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/player/offline_render.h"
#include "library/cache/sql_database.h"
#include "utils/files.h"
#include "utils/test_support.h"
#include "tests/support/build_paths.h"

namespace {

namespace fs = std::filesystem;

// turnova-fe with the given environment, its standard error kept in a file.
class FrontEnd {
 public:
  FrontEnd(const std::vector<std::string>& environment, const std::vector<std::string>& args,
           const std::string& errorsPath = "/dev/null") {
    pid_ = fork();
    if (pid_ == 0) {
      if (FILE* f = std::fopen(errorsPath.c_str(), "a")) dup2(fileno(f), 2);
      clearenv();
      for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> argv;
      const std::string program = std::string(TNV_BIN_DIR) + "/turnova-fe";
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }
  ~FrontEnd() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  bool waited_ = false;
};

bool logShows(const std::string& log, const std::string& text, std::size_t from) {
  for (int k = 0; k < 1800; ++k) {
    const std::string written = deckcore::readFileToString(log);
    if (written.size() > from && written.find(text, from) != std::string::npos) return true;
    usleep(100 * 1000);
  }
  return false;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(FrontEndStability, RandomActionsOverALibraryRunOnTheWindowThreadAndTheThreadIsJoined) {
  deckcore::test::ScratchDir dir;
  const std::string home = dir / "home", run = dir / "run", media = dir / "media";
  fs::create_directories(home);
  fs::create_directories(media);
  fs::create_directories(run);
  fs::permissions(run, fs::perms::owner_all);
  std::vector<std::string> env = {"HOME=" + home,
                                  "XDG_DATA_HOME=" + home + "/data",
                                  "XDG_CACHE_HOME=" + home + "/cache",
                                  "XDG_RUNTIME_DIR=" + run,
                                  "QT_QPA_PLATFORM=offscreen",
                                  "PATH=/usr/bin:/bin",
                                  "LC_ALL=C.UTF-8"};
  for (const char* name : {"TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  const std::string data = home + "/data/Turnova/frontend";
  const std::string log = data + "/log_dx.txt", errors = dir / "stderr.txt";

  // A first run makes the data folder and the tag cache's database.
  {
    FrontEnd first(env, {"-logall"}, errors);
    ASSERT_TRUE(logShows(log, "Before launch", 0));
    EXPECT_EQ(FrontEnd(env, {"-quit"}).wait(), 0);
    ASSERT_EQ(first.wait(), 0) << deckcore::readFileToString(errors);
  }
  ASSERT_TRUE(fs::exists(data + "/tagcache.db"));

  // The library: 200 tracks of 4 s (links to one file), each with a title in the cache.
  std::vector<int16_t> tone(44100 * 4 * 2);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>((i / 2 % 100) * 200 - 10000);
  ASSERT_TRUE(deckcore::writeWav16(media + "/track000.wav", tone, 2, 44100));
  {
    deckcore::SQLDatabase db(data + "/tagcache.db");
    for (int n = 0; n < 200; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "/track%03d.wav", n);
      const std::string path = media + name;
      if (n > 0) fs::create_hard_link(media + "/track000.wav", path);
      ASSERT_TRUE(db.exec("INSERT INTO files (name, folder, type) VALUES (?, 0, 0)", {path}));
      const std::string id = db.getValue("SELECT ID FROM files WHERE name=?", {path});
      ASSERT_TRUE(db.exec("INSERT INTO frames (file, name, value) VALUES (?, 'TIT2', ?)",
                          {id, "Stress title " + std::to_string(n)}));
    }
    ASSERT_EQ(db.getValue("SELECT COUNT(*) FROM files"), "200");
  }

  const char* secondsText = std::getenv("TNV_STRESS_SECONDS");
  const int seconds = secondsText && std::atoi(secondsText) > 0 ? std::atoi(secondsText) : 60;
  const std::size_t before = deckcore::readFileToString(log).size();
  FrontEnd stressed(env, {"-logall", "-stability"}, errors);
  ASSERT_TRUE(logShows(log, "Stability test started", before));
  sleep(static_cast<unsigned>(seconds));
  EXPECT_EQ(FrontEnd(env, {"-quit"}).wait(), 0);
  EXPECT_EQ(stressed.wait(), 0) << deckcore::readFileToString(errors);

  const std::string stressLog = deckcore::readFileToString(log).substr(before);
  EXPECT_EQ(count(stressLog, "Stability test started"), 1u);
  // At a random pause of 10 to 160 ms, a play in ten draws and a load in twenty.
  EXPECT_GT(count(stressLog, "Stability action play deck"), static_cast<std::size_t>(seconds / 4)) << stressLog;
  EXPECT_GT(count(stressLog, "Stability action load deck"), 0u) << stressLog;
  EXPECT_EQ(count(stressLog, "Stability action"), count(stressLog, " on the window thread")) << stressLog;
  EXPECT_EQ(stressLog.find("OFF the window thread"), std::string::npos) << stressLog;
  const std::string stderrText = deckcore::readFileToString(errors);
  EXPECT_EQ(stderrText.find("ThreadSanitizer"), std::string::npos) << stderrText;
  EXPECT_EQ(stderrText.find("AddressSanitizer"), std::string::npos) << stderrText;
}

}  // namespace
