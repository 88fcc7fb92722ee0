// Reads of files that outside input names: a FIFO, a device, a folder or a file past the bound
// is refused at once, with its reason; a regular file within the bound is read whole.
#include "platform/system/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tnv::platform {
namespace {

TEST(RegularFile, RefusesSpecialFilesAndFilesPastTheBoundWithoutBlocking) {
  char folder[] = "/tmp/regular_file_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  std::ofstream(dir + "/small") << "twelve bytes";
  std::ofstream(dir + "/large") << std::string(4097, 'x');
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);  // no writer: a blocking open would wait for good
  ASSERT_EQ(symlink("/dev/urandom", (dir + "/random.ini").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir + "/zero").c_str()), 0);

  struct Case {
    std::string name;
    bool read;
    std::string reason;
  };
  const Case cases[] = {{"small", true, ""},
                        {"large", false, "larger than 4096 bytes"},
                        {"fifo", false, "not a regular file"},
                        {"random.ini", false, "not a regular file"},
                        {"zero", false, "not a regular file"},
                        {"", false, "not a regular file"},  // the folder itself
                        {"missing", false, "No such file or directory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    const auto bytes = readRegularFile(dir + "/" + c.name, 4096, &why);
    EXPECT_EQ(bytes.has_value(), c.read);
    EXPECT_EQ(why, c.reason);
    QString qWhy;
    EXPECT_EQ(readRegularFile(QString::fromStdString(dir + "/" + c.name), 4096, &qWhy).has_value(), c.read);
    EXPECT_EQ(qWhy.toStdString(), c.reason);
  }
  EXPECT_EQ(*readRegularFile(dir + "/small", 12), "twelve bytes");
  EXPECT_EQ(*readRegularFile(QString::fromStdString(dir + "/small"), 12), QByteArray("twelve bytes"));
  int64_t size = -1;
  const int fd = openRegularFile(dir + "/large", 1 << 20, &size);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(size, 4097);
  ::close(fd);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tnv::platform
