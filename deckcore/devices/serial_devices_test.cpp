// The raw serial exports over pseudo-terminals, COM1 mapped to a link the test moves.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "deckcore/controller_io.h"
#include "devices/serial_devices.h"

namespace deckcore {
namespace {

// The test plays the device on the master end, while the engine opens the slave by its path.
// Destroying the object closes both ends, which is how the test unplugs the device.
struct Pty {
  int master = -1, slave = -1;
  Pty() { openpty(&master, &slave, nullptr, nullptr, nullptr); }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  std::string path() const { return ttyname(slave); }
  std::vector<std::uint8_t> received() {
    // Gives the bytes time to cross. The read below blocks when nothing has come, so call this
    // only after a successful write.
    usleep(20000);
    std::vector<std::uint8_t> bytes(256);
    const ssize_t n = read(master, bytes.data(), bytes.size());
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
  }
};

TEST(RawSerial, ALineOverAPseudoTerminalThatIsUnpluggedAndReturns) {
  char pattern[] = "/tmp/tnv_com_XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string link = dir + "/com1";
  // The map names a link, not the terminal, so the same COM number can later lead to another one.
  std::ofstream(dir + "/serialports.cfg") << "1=" << link << "\n";
  setSerialPortMap({dir + "/serialports.cfg", dir});
  auto first = std::make_unique<Pty>();
  std::filesystem::create_symlink(first->path(), link);

  ASSERT_EQ(cserial_Connect(1, 57600, nullptr), 0);
  EXPECT_EQ(cserial_Connect(2, 57600, nullptr), -1);  // COM2 is not mapped
  // The last two bytes are a carriage return and line feed, which a terminal in text mode may
  // translate; the comparison shows that they pass unchanged.
  const std::uint8_t five[] = {0xB0, 0x07, 0x7F, 0x0D, 0x0A};
  EXPECT_EQ(cserial_sendData(1, five, 5), 5);
  EXPECT_EQ(first->received(), std::vector<std::uint8_t>(five, five + 5));
  EXPECT_EQ(cserial_sendData(1, five, 0), 0);
  EXPECT_EQ(cserial_sendData(3, five, 5), -1);  // no slot

  std::uint8_t in[8];
  EXPECT_EQ(cserial_getCuedMessage(1, in, 8), 0);
  const std::uint8_t twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_EQ(write(first->master, twelve, 12), 12);
  usleep(20000);
  // Twelve bytes against a capacity of eight: the first read gives 8, the next the remaining 4,
  // ending in 12.
  EXPECT_EQ(cserial_getCuedMessage(1, in, 8), 8);
  EXPECT_EQ(cserial_getCuedMessage(1, in, 8), 4);
  EXPECT_EQ(in[3], 12);

  first.reset();  // unplugged
  // The failed write closes the line but keeps the slot, so later writes can reopen it.
  EXPECT_EQ(cserial_sendData(1, five, 5), -1);
  Pty second;
  std::filesystem::remove(link);
  std::filesystem::create_symlink(second.path(), link);
  // Zero means that this call only reopened the line; its bytes are not sent.
  EXPECT_EQ(cserial_sendData(1, five, 5), 0);  // reopened
  EXPECT_EQ(cserial_sendData(1, five, 5), 5);
  EXPECT_EQ(second.received(), std::vector<std::uint8_t>(five, five + 5));
  EXPECT_EQ(cserial_Close(1), 0);
  EXPECT_EQ(cserial_sendData(1, five, 5), -1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace deckcore
