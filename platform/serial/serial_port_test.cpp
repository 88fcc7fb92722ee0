/*
 * Checks the COM number lookup against a temporary folder that stands in for the device folder,
 * and the serial line against pseudo-terminals, so no hardware is needed. The lookup tests share a
 * fixture whose map file does not exist until a test writes it, which makes the default order the
 * starting state. In the line test the port holds the slave end and the test plays the device on
 * the master end.
 */
#include "platform/serial/serial_port.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>

namespace tnv::platform {
namespace {

class SerialFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into its argument, so this has to be a writable array.
    char pattern[] = "/tmp/tnv_serial_XXXXXX";
    dir_ = mkdtemp(pattern);
    std::filesystem::create_directories(dir_ + "/dev");
    map_.mapFile = dir_ + "/serialports.cfg";
    map_.devRoot = dir_ + "/dev";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
  SerialPortMap map_;
};

TEST_F(SerialFolder, ComNumbersComeFromTheMapFileElseTheDefaultOrder) {
  // Created out of order on purpose. The expected order is ttyUSB0, ttyUSB1, ttyACM0, ttyS0,
  // ttyS1, so COM5 is the last one and ttySX gets no number.
  for (const char* node : {"ttyS0", "ttyS1", "ttyACM0", "ttyUSB1", "ttyUSB0", "ttySX"})
    std::ofstream(dir_ + "/dev/" + node);
  EXPECT_EQ(serialPortPath(1, map_), dir_ + "/dev/ttyUSB0");
  EXPECT_EQ(serialPortPath(2, map_), dir_ + "/dev/ttyUSB1");
  EXPECT_EQ(serialPortPath(3, map_), dir_ + "/dev/ttyACM0");
  EXPECT_EQ(serialPortPath(5, map_), dir_ + "/dev/ttyS1");
  EXPECT_EQ(serialPortPath(6, map_), "");
  EXPECT_EQ(serialPortPath(0, map_), "");
  // One usable line among a comment and a key that is no number. The carriage returns must not end
  // up in the path, and once COM3 is mapped COM1 no longer falls back to ttyUSB0.
  std::ofstream(map_.mapFile) << "# comment\r\n3=/dev/null\r\nx=/nowhere\r\n";
  EXPECT_EQ(serialPortPath(3, map_), "/dev/null");
  EXPECT_EQ(serialPortPath(1, map_), "");
}

TEST_F(SerialFolder, AMapThatIsNoRegularFileOrTooLargeCountsAsNoneAndOverlongPathsAreSkipped) {
  std::ofstream(dir_ + "/dev/ttyS0");
  const auto pathOf = [&](int n) {
    std::string note;
    const std::string path = serialPortPath(n, map_, &note);
    return std::make_pair(path, note);
  };
  // A FIFO without a writer would hang a plain blocking open for reading, so this also shows that
  // the lookup does not wait on it.
  ASSERT_EQ(mkfifo(map_.mapFile.c_str(), 0600), 0);
  EXPECT_EQ(pathOf(1), std::make_pair(dir_ + "/dev/ttyS0", map_.mapFile + " not read: not a regular file"));
  std::filesystem::remove(map_.mapFile);
  // 2 << 20 is 2097152 characters, twice the limit of 1048576 bytes.
  std::ofstream(map_.mapFile) << "1=/dev/" << std::string(2 << 20, 's') << "\n";
  EXPECT_EQ(pathOf(1), std::make_pair(dir_ + "/dev/ttyS0", map_.mapFile + " not read: larger than 1048576 bytes"));
  // The first path is PATH_MAX + 1 characters long with its slash, so it is skipped while the
  // second line still counts.
  std::ofstream(map_.mapFile) << "1=/" << std::string(PATH_MAX, 'p') << "\r\n2=/dev/null\r\n";
  EXPECT_EQ(pathOf(2), std::make_pair(std::string("/dev/null"), map_.mapFile + ": 1 lines with a path of PATH_MAX or more skipped"));
  // COM2 keeps the map from being empty, so the skipped COM1 does not fall back to ttyS0.
  EXPECT_EQ(pathOf(1).first, "");
  std::filesystem::remove(map_.mapFile);
  EXPECT_EQ(pathOf(1), std::make_pair(dir_ + "/dev/ttyS0", std::string()));
}

TEST_F(SerialFolder, ListingOpensNoNode) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string slavePath = ttyname(slave);
  std::ofstream(map_.mapFile) << "1=" << slavePath << "\n2=" << dir_ << "/missing\n";
  // The watch starts after openpty has opened the slave, so only opens made by the listing can
  // show up.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(inotify_add_watch(watch, slavePath.c_str(), IN_OPEN), 0);
  EXPECT_EQ(listSerialPorts(20, map_), std::vector<int>{1});
  char events[4096];
  // With no event queued the non-blocking read fails with -1; an open would give a positive byte
  // count.
  EXPECT_LT(read(watch, events, sizeof events), 1) << "a node was opened";
  close(watch);
  close(slave);
  close(master);
}

TEST(SerialPort, RawLineOverAPseudoTerminal) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  SerialPort port;
  std::string error;
  ASSERT_TRUE(port.open(ttyname(slave), 57600, &error)) << error;
  // The port has its own descriptor for the slave, so the line stays up.
  close(slave);
  termios tio{};
  ASSERT_EQ(tcgetattr(port.fd(), &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), B57600);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS));
  EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF));
  EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO));

  const std::uint8_t five[] = {1, 2, 3, 4, 0x0A};
  // Starts as true to show that write() resets it.
  bool gone = true;
  EXPECT_EQ(port.write(five, 5, &gone), 5);
  EXPECT_FALSE(gone);
  std::uint8_t got[16];
  usleep(20000);
  // With output processing left on, the final 0x0A could arrive as two bytes and make this 6.
  EXPECT_EQ(read(master, got, sizeof got), 5);
  EXPECT_EQ(got[4], 0x0A);  // raw: no newline translation

  std::uint8_t out[8];
  EXPECT_EQ(port.read(out, 8), 0);  // nothing waits: at once
  // The values include 3, 4 and 10, which a line in cooked mode would treat as interrupt, end of
  // file and newline.
  const std::uint8_t twelve[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  ASSERT_EQ(write(master, twelve, 12), 12);
  usleep(20000);
  EXPECT_EQ(port.read(out, 8), 8);
  // The first read took 0 to 7, so 8 to 11 are left and out[3] is 11.
  EXPECT_EQ(port.read(out, 8), 4);
  EXPECT_EQ(out[3], 11);

  // Closing the master hangs up the slave, which stands for an unplugged device.
  close(master);
  EXPECT_EQ(port.write(five, 5, &gone), -1);
  EXPECT_TRUE(gone);
  // Needed before the next open(), which would otherwise return true for the port still held.
  port.close();
  EXPECT_FALSE(port.open("/nonexistent/tty", 57600, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace tnv::platform
