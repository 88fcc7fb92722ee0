// Writes of files the user owns: through links that end at regular files, never onto a device,
// FIFO, socket or folder or a link to one (refused with the reason logged, the target as it
// was); leftovers of writes that were killed are finished or removed at the next look, those of
// a write still going on are kept.
#include "platform/system/file_writer.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/system/file_replacement.h"

namespace tnv::platform {
namespace {

std::vector<std::string> logged;
void keepLine(const std::string& line) { logged.push_back(line); }

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

char kindOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return '-';
  return S_ISCHR(st.st_mode) ? 'c' : S_ISFIFO(st.st_mode) ? 'p' : S_ISSOCK(st.st_mode) ? 's' : S_ISDIR(st.st_mode) ? 'd'
         : S_ISLNK(st.st_mode) ? 'l' : 'f';
}

class FileWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/file_writer_test_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    dir = folder;
    logged.clear();
    setFileWriteLog(&keepLine);
  }
  void TearDown() override {
    setFileWriteLog(nullptr);
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  std::string dir;
};

TEST_F(FileWriter, SpecialFilesAndLinksToThemAreRefusedAndLeftAsTheyWere) {
  // A device node of the test's own where it may make one (root), else a FIFO in its place.
  const bool device = ::mknod((dir + "/node").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  if (!device) {
    ASSERT_EQ(::mkfifo((dir + "/node").c_str(), 0600), 0);
  }
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir + "/folder").c_str(), 0700), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir + "/socket";
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  for (const char* name : {"node", "fifo", "folder", "socket"})
    ASSERT_EQ(::symlink((dir + "/" + name).c_str(), (dir + "/to-" + name).c_str()), 0);
  ASSERT_EQ(::symlink((dir + "/to-fifo").c_str(), (dir + "/to-to-fifo").c_str()), 0);
  ASSERT_EQ(::symlink((dir + "/loop-b").c_str(), (dir + "/loop-a").c_str()), 0);
  ASSERT_EQ(::symlink((dir + "/loop-a").c_str(), (dir + "/loop-b").c_str()), 0);
  const std::string nodeKind = device ? "a character device" : "a FIFO";

  struct Case {
    std::string name, reason;
  };
  const Case cases[] = {{"node", "is " + nodeKind},
                        {"fifo", "is a FIFO"},
                        {"folder", "is a folder"},
                        {"socket", "is a socket"},
                        {"to-node", "is a link to " + dir + "/node, which is " + nodeKind},
                        {"to-fifo", "is a link to " + dir + "/fifo, which is a FIFO"},
                        {"to-to-fifo", "is a link to " + dir + "/fifo, which is a FIFO"},
                        {"to-folder", "is a link to " + dir + "/folder, which is a folder"},
                        {"to-socket", "is a link to " + dir + "/socket, which is a socket"},
                        {"loop-a", "too many links"},
                        {"missing-folder/x", "No such file or directory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name;
    const char before = kindOf(path);
    logged.clear();
    std::string why;
    EXPECT_FALSE(replaceFileContents(path, "new", &why));
    EXPECT_EQ(why, c.reason);
    EXPECT_EQ(logged, std::vector<std::string>{"Not written: " + path + ": " + c.reason});
    EXPECT_LT(openFileForWriting(path, WriteOpen::Append, 0644, &why), 0);
    EXPECT_LT(openFileForWriting(path, WriteOpen::Truncate, 0644, &why), 0);
    EXPECT_FALSE(writeInPlace(path, "x", 1, 0));
    EXPECT_FALSE(FileReplacement(path).ok());
    EXPECT_EQ(kindOf(path), before);
  }
  for (const char* name : {"node", "fifo", "folder", "socket"}) EXPECT_EQ(kindOf(dir + "/to-" + std::string(name)), 'l');
  EXPECT_EQ(kindOf(dir + "/node"), device ? 'c' : 'p');
  EXPECT_EQ(kindOf(dir + "/fifo"), 'p');
  EXPECT_EQ(kindOf(dir + "/socket"), 's');
  ::close(sock);
}

TEST_F(FileWriter, LinksToRegularFilesAreWrittenThroughAndStayLinks) {
  ASSERT_EQ(::mkdir((dir + "/elsewhere").c_str(), 0700), 0);
  std::ofstream(dir + "/elsewhere/dj.ini") << "old";
  ::chmod((dir + "/elsewhere/dj.ini").c_str(), 0640);
  ASSERT_EQ(::symlink("elsewhere/dj.ini", (dir + "/dj.ini").c_str()), 0);       // relative
  ASSERT_EQ(::symlink((dir + "/dj.ini").c_str(), (dir + "/chain.ini").c_str()), 0);  // a link to a link
  ASSERT_EQ(::symlink((dir + "/elsewhere/new.cfg").c_str(), (dir + "/dangling.cfg").c_str()), 0);

  std::string why;
  ASSERT_TRUE(replaceFileContents(dir + "/chain.ini", "new", &why)) << why;
  EXPECT_EQ(kindOf(dir + "/chain.ini"), 'l');
  EXPECT_EQ(kindOf(dir + "/dj.ini"), 'l');
  EXPECT_EQ(contents(dir + "/elsewhere/dj.ini"), "new");
  struct stat st;
  ASSERT_EQ(::stat((dir + "/elsewhere/dj.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the old file's mode is kept";
  // A link to a name not yet taken makes the file there.
  ASSERT_TRUE(replaceFileContents(dir + "/dangling.cfg", "made", &why)) << why;
  EXPECT_EQ(kindOf(dir + "/dangling.cfg"), 'l');
  EXPECT_EQ(contents(dir + "/elsewhere/new.cfg"), "made");
  // Appends through the link.
  const int fd = openFileForWriting(dir + "/dj.ini", WriteOpen::Append, 0644, &why);
  ASSERT_GE(fd, 0) << why;
  ASSERT_TRUE(writeAllToDescriptor(fd, "+", 1));
  ::close(fd);
  EXPECT_EQ(contents(dir + "/elsewhere/dj.ini"), "new+");
  EXPECT_EQ(kindOf(dir + "/dj.ini"), 'l');
  EXPECT_TRUE(logged.empty());
  EXPECT_TRUE(removeLeftoverWrites(dir) == 0 && removeLeftoverWrites(dir + "/elsewhere") == 0);
}

TEST_F(FileWriter, LeftoversOfKilledWritesAreFinishedOrRemovedAndThoseOfLiveWritesKept) {
  std::ofstream(dir + "/song.mp3") << "0123456789";
  // A copy nobody holds (its write was killed), and one a write still holds.
  std::ofstream(dir + "/.song.mp3.tnv-Ab12Cd") << "half a copy";
  const int live = ::open((dir + "/.song.mp3.tnv-Zz99Yy").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  // Names of ours and not.
  EXPECT_TRUE(isLeftoverWriteName(".song.mp3.tnv-Ab12Cd"));
  EXPECT_TRUE(isLeftoverWriteName(".song.mp3.tnv-redo-Ab12Cd"));
  EXPECT_FALSE(isLeftoverWriteName(".song.mp3.tnv-backup-Ab12Cd"));
  EXPECT_FALSE(isLeftoverWriteName("song.mp3.tnv-Ab12Cd"));
  EXPECT_FALSE(isLeftoverWriteName(".song.mp3.tnv-Ab12C"));
  EXPECT_FALSE(isLeftoverWriteName(".hidden"));

  // An in-place write killed half way: its redo is there, the file holds part of the new bytes.
  struct stat st;
  ASSERT_EQ(::stat((dir + "/song.mp3").c_str(), &st), 0);
  tagWriteCounters().afterCopyBlock = nullptr;
  ASSERT_TRUE(writeInPlace(dir + "/song.mp3", "abcd", 4, 3));
  EXPECT_EQ(contents(dir + "/song.mp3"), "012abcd789");
  // Made by hand as a kill would leave it: the redo of a write of "WXYZ" at 5, one byte done.
  {
    std::string redo("TNVREDO1", 8);
    const auto put = [&](uint64_t v) { redo.append(reinterpret_cast<const char*>(&v), 8); };
    put(st.st_dev), put(st.st_ino), put(static_cast<uint64_t>(st.st_size)), put(5), put(4);
    redo += "WXYZ";
    uint64_t sum = 1469598103934665603ull;
    for (unsigned char c : redo) sum = (sum ^ c) * 1099511628211ull;
    put(sum);
    std::ofstream(dir + "/.song.mp3.tnv-redo-Qq11Rr", std::ios::binary) << redo;
    // A redo cut short by the kill before its sum: the file was not touched yet.
    std::ofstream(dir + "/.song.mp3.tnv-redo-Cut000", std::ios::binary) << redo.substr(0, redo.size() - 3);
    const int fd = ::open((dir + "/song.mp3").c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(fd, "W", 1, 5), 1);
    ::close(fd);
  }
  EXPECT_EQ(removeLeftoverWritesOf(dir + "/song.mp3"), 3);
  EXPECT_EQ(contents(dir + "/song.mp3"), "012abWXYZ9");
  EXPECT_EQ(kindOf(dir + "/.song.mp3.tnv-Ab12Cd"), '-');
  EXPECT_EQ(kindOf(dir + "/.song.mp3.tnv-redo-Qq11Rr"), '-');
  EXPECT_EQ(kindOf(dir + "/.song.mp3.tnv-redo-Cut000"), '-');
  EXPECT_EQ(kindOf(dir + "/.song.mp3.tnv-Zz99Yy"), 'f') << "a live write's copy was removed";
  ::close(live);
  EXPECT_EQ(removeLeftoverWrites(dir), 1);
  EXPECT_EQ(kindOf(dir + "/.song.mp3.tnv-Zz99Yy"), '-');
}

TEST_F(FileWriter, WhyAFileCannotBeWritten) {
  std::ofstream(dir + "/marked") << "x";
  ::chmod((dir + "/marked").c_str(), 0444);
  std::ofstream(dir + "/plain") << "x";
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  EXPECT_EQ(whyNotWritable(dir + "/plain", true), "");
  EXPECT_EQ(whyNotWritable(dir + "/marked", true), "the file is marked read-only");
  // Unmarked first by its owner when the settings allow.
  EXPECT_EQ(whyNotWritable(dir + "/marked", false), "");
  EXPECT_EQ(whyNotWritable(dir + "/fifo", true), "is a FIFO");
}

}  // namespace
}  // namespace tnv::platform
