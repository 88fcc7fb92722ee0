#pragma once
// Serial controllers over POSIX termios, and the map from the classic COM numbers to device
// nodes. Relied on by the engine's raw serial exports.
//
// The map: a file of "n=path" lines (COM n is that node) in the settings folder, else the
// existing ttyUSB, ttyACM and ttyS nodes in that order, each family by number, as COM1, COM2
// and so on.
//
// Threads: a port is used from one thread at a time; the map is read afresh at each lookup or
// listing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tnv::platform {

struct SerialPortMap {
  std::string mapFile;  // empty: serialports.cfg in the settings folder
  std::string devRoot = "/dev";
};

// The node of COM n; empty when none. A map file that is refused (not a regular file, over
// 1 MiB) counts as none, and lines whose path is PATH_MAX or longer are skipped; either way
// *note gets a line for the log.
std::string serialPortPath(int comNumber, const SerialPortMap& map = {}, std::string* note = nullptr);
// The COM numbers from 1 to last whose node exists, found by stat alone (no node is opened);
// the map is read once for all of them.
std::vector<int> listSerialPorts(int last, const SerialPortMap& map = {}, std::string* note = nullptr);
std::string defaultSerialPortMapFile();

class SerialPort {
 public:
  SerialPort() = default;
  ~SerialPort() { close(); }
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Raw 8N1 at the rate, no flow control, DTR and RTS cleared, non-blocking, close-on-exec,
  // exclusive. False with *error set when the node cannot be opened or set up.
  bool open(const std::string& path, int baudRate, std::string* error);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Writes the bytes, waiting at most 1000 ms for room for each one: the count actually
  // written, or -1 when the device failed before any byte went out. *gone is set when the
  // device went away (unplugged).
  int write(const std::uint8_t* bytes, int count, bool* gone);
  // What is waiting, at most capacity bytes; 0 at once when nothing is.
  int read(std::uint8_t* out, int capacity);

 private:
  int fd_ = -1;
};

}  // namespace tnv::platform
