// log_dx.txt from many threads, its rotation and redaction, and the crash log of a killed run.
#include "frontend/front_end_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "utils/files.h"
#include "utils/test_support.h"

namespace deckcore {
namespace {

using test::ScratchDir;

// Runs the log in scratch folders and compares the files it leaves with exact texts and counts.
// One test writes from several threads, one checks masking and rotation with a small limit, and
// one plants a mark by hand to stand for a run that was killed. The files are read back from disk,
// so the checks cover what a later run would find.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(FrontEndLog, EightThreadsWriteWholeLinesIntoAPrivateFile) {
  ScratchDir dir;
  {
    FrontEndLog log(dir.path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&log, t] {
        for (int k = 0; k < 1000; ++k) log.writeLog("thread " + std::to_string(t) + " line " + std::to_string(k) + " end");
      });
    for (std::thread& t : threads) t.join();
  }
  const std::vector<std::string> all = lines(readFileToString(dir / "log_dx.txt"));
  // 8 threads times 1000 lines, plus the header.
  ASSERT_EQ(all.size(), 8001u);
  EXPECT_EQ(all[0].rfind("--- Log Start ", 0), 0u);
  EXPECT_NE(all[0].find(" - Build C: "), std::string::npos);
  int perThread[8] = {};
  for (std::size_t k = 1; k < all.size(); ++k) {
    int t = -1, n = -1;
    char tail[8] = {};
    // All three fields must parse and the last must be "end", so a line cut or mixed with another
    // thread's fails here.
    ASSERT_EQ(std::sscanf(all[k].c_str(), "thread %d line %d %3s", &t, &n, tail), 3) << all[k];
    ASSERT_STREQ(tail, "end");
    ++perThread[t];
  }
  for (int count : perThread) EXPECT_EQ(count, 1000);
  struct stat st;
  ASSERT_EQ(::stat((dir / "log_dx.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FrontEndLog, SecretsAreCutAndTheFileRotatesPastItsLimit) {
  EXPECT_EQ(redactLogLine("GET https://store.example/dl?id=5&sig=abc done"), "GET https://store.example/dl?... done");
  EXPECT_EQ(redactLogLine("login password=hunter2 user=me"), "login password=*** user=me");
  EXPECT_EQ(redactLogLine("token: abc123, next"), "token: ***, next");
  // The scan back from '=' stops at the slash, so the key is "a" and the path stays whole.
  EXPECT_EQ(redactLogLine("Loading /music/a=b.mp3"), "Loading /music/a=b.mp3");

  ScratchDir dir;
  FrontEndLog log(dir.path(), 400);
  // Makes the mark first, since rotation rewrites a mark only where one exists.
  log.checkCrashLog("24-03-07");
  for (int k = 0; k < 20; ++k) log.writeLog("line " + std::to_string(k) + std::string(20, 'x'));
  log.close();
  EXPECT_TRUE(fileOrFolderExists(dir / "log_dx.old.txt"));
  EXPECT_LE(readFileToString(dir / "log_dx.txt").size(), 400u);
  EXPECT_NE(readFileToString(dir / "log_dx.txt").find("line 19"), std::string::npos);
  EXPECT_EQ(readFileToString(dir / "crashlog.txt"), "<logsize>0</logsize><logdbsize>0</logdbsize>");
}

TEST(FrontEndLog, ACrashMarkSavesTheKilledRunsTailsAndANormalEndRemovesIt) {
  ScratchDir dir;
  std::string fifty;
  for (int k = 0; k < 50; ++k) fifty += static_cast<char>('a' + k % 26);
  { std::ofstream(dir / "log_dx.txt", std::ios::binary) << fifty; }
  { std::ofstream(dir / "dblogfile.txt", std::ios::binary) << "db lines"; }
  { std::ofstream(dir / "crashlog.txt", std::ios::binary) << "<logsize>10</logsize><logdbsize>0</logdbsize>"; }
  {
    FrontEndLog log(dir.path());
    EXPECT_TRUE(log.checkCrashLog("24-03-07"));
    // The mark says 10, so the first 10 of the 50 bytes are left out, while the other log is
    // copied from 0.
    EXPECT_EQ(readFileToString(dir / "crashlog_24-03-07.txt"), fifty.substr(10) + "\n\ndb lines\n\n");
    // This log has written nothing yet, so the new mark takes the 50 bytes from the file itself.
    EXPECT_EQ(readFileToString(dir / "crashlog.txt"), "<logsize>50</logsize><logdbsize>0</logdbsize>");
    log.endRun();
    EXPECT_FALSE(fileOrFolderExists(dir / "crashlog.txt"));
    // No mark is left after endRun, so the answer is false; the call still writes a new mark,
    // which the next step overwrites.
    EXPECT_FALSE(log.checkCrashLog("24-03-08"));
  }
  // An empty logsize copies the whole log.
  { std::ofstream(dir / "crashlog.txt", std::ios::binary) << "<logsize></logsize>"; }
  FrontEndLog again(dir.path());
  EXPECT_TRUE(again.checkCrashLog("24-03-09"));
  EXPECT_EQ(readFileToString(dir / "crashlog_24-03-09.txt"), fifty + "\n\ndb lines\n\n");
}

}  // namespace
}  // namespace deckcore
