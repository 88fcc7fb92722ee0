// The application object in a process of its own: a normal end, a killed run and the crash log
// of the next start, a damaged settings file, and a start with no home at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "utils/files.h"
#include "utils/formatting.h"
#include "utils/test_support.h"

namespace {

namespace fs = std::filesystem;

// The driver with its own standard input and output, run under a scratch home.
class Driver {
 public:
  Driver(const std::vector<std::string>& environment, const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      clearenv();
      for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> argv;
      const std::string program = std::string(TNV_BIN_DIR) + "/deckcore_front_end_app_driver";
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = fdopen(out[0], "r");
  }
  ~Driver() {
    if (input_ >= 0) close(input_);
    if (output_) fclose(output_);
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The first line it prints ("ready ..."), or empty when it ended first.
  std::string firstLine() {
    char buffer[4096];
    return output_ && fgets(buffer, sizeof buffer, output_) ? std::string(buffer) : std::string();
  }
  int quit() {
    (void)!write(input_, "quit\n", 5);
    return wait();
  }
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  void killHard() {
    kill(pid_, SIGKILL);
    wait();
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  FILE* output_ = nullptr;
  bool waited_ = false;
};

int mode(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

TEST(FrontEndAppProcess, ANormalEndAKilledRunAndTheNextStartsCrashLog) {
  deckcore::test::ScratchDir dir;
  const std::string home = dir / "home";
  fs::create_directories(home);
  const std::vector<std::string> env = {"HOME=" + home, "XDG_DATA_HOME=" + home + "/data",
                                        "XDG_CACHE_HOME=" + home + "/cache", "PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
  const std::string data = home + "/data/Turnova/frontend";
  {
    Driver first(env, {"-logall"});
    EXPECT_EQ(first.firstLine(), "ready " + data + "\n");
    EXPECT_EQ(first.quit(), 0);
  }
  EXPECT_EQ(mode(data + "/config.xml"), 0600);
  EXPECT_EQ(mode(data + "/log_dx.txt"), 0600);
  EXPECT_EQ(std::system(("xmllint --noout '" + data + "/config.xml'").c_str()), 0);
  EXPECT_FALSE(deckcore::fileOrFolderExists(data + "/crashlog.txt"));
  const std::string config = deckcore::readFileToString(data + "/config.xml");

  const auto logBefore = fs::file_size(data + "/log_dx.txt");
  {
    Driver killed(env, {"killed-run-marker"});
    ASSERT_EQ(killed.firstLine().rfind("ready ", 0), 0u);
    killed.killHard();
  }
  EXPECT_TRUE(deckcore::fileOrFolderExists(data + "/crashlog.txt"));
  EXPECT_EQ(deckcore::readFileToString(data + "/config.xml"), config);  // nothing written by the killed run

  // A damaged settings file beside the crash mark.
  std::string random(4096, '\0');
  for (std::size_t k = 0; k < random.size(); ++k) random[k] = static_cast<char>((k * 40503 + 11) % 256);
  { std::ofstream(data + "/config.xml", std::ios::binary) << random; }
  {
    Driver next(env, {});
    ASSERT_EQ(next.firstLine().rfind("ready ", 0), 0u);
    EXPECT_EQ(next.quit(), 0);
  }
  const std::string crash = deckcore::readFileToString(data + "/crashlog_" + deckcore::formatLocalTime("%y-%m-%d") + ".txt");
  EXPECT_NE(crash.find("killed-run-marker"), std::string::npos) << crash;
  EXPECT_EQ(crash.find("--- Log Start"), crash.rfind("--- Log Start"));  // the killed run's part only
  EXPECT_EQ(deckcore::readFileToString(data + "/config.xml.bad"), random);
  EXPECT_EQ(std::system(("xmllint --noout '" + data + "/config.xml'").c_str()), 0);
  const std::string log = deckcore::readFileToString(data + "/log_dx.txt").substr(logBefore);
  EXPECT_NE(log.find("config.xml could not be read"), std::string::npos) << log;
}

TEST(FrontEndAppProcess, WithNoHomeTheStartStopsWithItsMessageAndMakesNothing) {
  deckcore::test::ScratchDir dir;
  fs::create_directories(dir / "cwd");
  const std::string cwd = fs::current_path();
  fs::current_path(dir / "cwd");
  {
    Driver driver({"PATH=/usr/bin:/bin", "XDG_CACHE_HOME=" + (dir / "cache")}, {});
    EXPECT_EQ(driver.firstLine(), "");
    EXPECT_EQ(driver.wait(), 2);
  }
  fs::current_path(cwd);
  EXPECT_TRUE(fs::is_empty(dir / "cwd"));
  EXPECT_FALSE(fs::exists(dir / "cache"));
}

}  // namespace
