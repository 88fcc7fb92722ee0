/*
 * Finds the device node behind a COM number and drives an opened node as a raw serial line.
 * Lookups and listings read the map file first and scan the device folder only when the map gives
 * no entries; both go through pathIn(), so they agree on the numbering. An open SerialPort owns
 * one descriptor, which carries the exclusive lock and is given up in close(). Reads return at
 * once, while writes may wait for room.
 */
#include "platform/serial/serial_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>

#include "platform/system/regular_file.h"
#include "platform/system/special_folders.h"

namespace tnv::platform {
namespace {

constexpr int kLocalAppData = 28;

// The map names at most 255 nodes, each a path under PATH_MAX.
constexpr int64_t kMaxMapFileBytes = int64_t(1) << 20;

// The map's entries; a file that is not there is no map, one refused or with lines skipped
// leaves a line for the caller's log in *note.
std::map<int, std::string> readMapFile(const std::string& path, std::string* note) {
  std::map<int, std::string> map;
  struct stat st {};
  // Only a missing file is silent; other stat failures go on to the read, whose reason then
  // reaches the note.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return map;
  std::string why;
  const auto text = readRegularFile(path, kMaxMapFileBytes, &why);
  if (!text) {
    if (note) *note = path + " not read: " + why;
    return map;
  }
  int skipped = 0;
  for (std::size_t start = 0; start < text->size();) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string_view line(text->data() + start, end - start);
    // Steps past the newline; for a last line without one this is size + 1, which ends the loop.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto eq = line.find('=');
    // The number has one to three characters before the '='; comments and blank lines usually fall
    // out here too.
    if (eq == std::string_view::npos || eq == 0 || eq > 3) continue;
    int n = 0;
    // A character that is no digit makes n so negative that later digits cannot bring it back:
    // "x12" gives -1000, -9999, -99988, which the range check rejects.
    for (char c : line.substr(0, eq)) n = c >= '0' && c <= '9' ? n * 10 + (c - '0') : -1000;
    if (n < 1 || n > 255) continue;
    // PATH_MAX counts the terminating null, so a path of exactly that length is already too long.
    if (line.size() - eq - 1 >= PATH_MAX) {
      ++skipped;
      continue;
    }
    // A later line for the same number replaces the earlier one.
    map[n] = std::string(line.substr(eq + 1));
  }
  if (skipped > 0 && note) *note = path + ": " + std::to_string(skipped) + " lines with a path of PATH_MAX or more skipped";
  return map;
}

// Sorts by the number and not by the text, so ttyUSB2 comes before ttyUSB10. A folder that cannot
// be opened gives an empty list.
std::vector<std::string> defaultOrder(const std::string& devRoot) {
  std::vector<std::string> ordered;
  for (const char* family : {"ttyUSB", "ttyACM", "ttyS"}) {
    std::vector<std::pair<int, std::string>> found;
    const std::size_t length = std::strlen(family);
    if (DIR* dir = opendir(devRoot.c_str())) {
      while (dirent* e = readdir(dir)) {
        const char* name = e->d_name;
        if (std::strncmp(name, family, length) != 0 || !name[length]) continue;
        char* end = nullptr;
        const long n = std::strtol(name + length, &end, 10);
        // The whole rest of the name must be a number: ttyS0 passes, ttySX does not.
        if (*end == 0 && n >= 0) found.emplace_back(static_cast<int>(n), name);
      }
      closedir(dir);
    }
    std::sort(found.begin(), found.end());
    for (const auto& [n, name] : found) ordered.push_back(devRoot + "/" + name);
  }
  return ordered;
}

// 0 marks a rate that is not in the table; open() turns it into an error.
speed_t speedFor(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return 0;
  }
}

}  // namespace

std::string defaultSerialPortMapFile() {
  return specialFolderPath(kLocalAppData) + "/Turnova/settings/serialports.cfg";
}

namespace {

// A map with even one entry replaces the default order completely, so a number it lacks has no
// node. The caller keeps ordered between calls, which lets a listing reuse the folder scan once it
// has found nodes.
std::string pathIn(const std::map<int, std::string>& mapped, int comNumber, const SerialPortMap& map,
                   std::vector<std::string>& ordered) {
  if (comNumber < 1) return {};
  if (!mapped.empty()) {
    auto it = mapped.find(comNumber);
    return it == mapped.end() ? std::string() : it->second;
  }
  if (ordered.empty()) ordered = defaultOrder(map.devRoot);
  // COM numbers start at 1 and the list at 0, so COM3 is ordered[2].
  return comNumber <= static_cast<int>(ordered.size()) ? ordered[static_cast<std::size_t>(comNumber - 1)] : std::string();
}

std::string mapFileOf(const SerialPortMap& map) { return map.mapFile.empty() ? defaultSerialPortMapFile() : map.mapFile; }

}  // namespace

std::string serialPortPath(int comNumber, const SerialPortMap& map, std::string* note) {
  if (comNumber < 1) return {};
  std::vector<std::string> ordered;
  return pathIn(readMapFile(mapFileOf(map), note), comNumber, map, ordered);
}

std::vector<int> listSerialPorts(int last, const SerialPortMap& map, std::string* note) {
  std::vector<int> present;
  const auto mapped = readMapFile(mapFileOf(map), note);  // once for all the numbers
  std::vector<std::string> ordered;
  for (int n = 1; n <= last; ++n) {
    const std::string path = pathIn(mapped, n, map, ordered);
    struct stat st {};
    // stat follows links, so a link to a character device counts; regular files and missing nodes
    // do not.
    if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) present.push_back(n);
  }
  return present;
}

// An open port is left as it is and gives true, whatever path and rate are passed; close() has to
// come first to change them. The steps after the descriptor is opened end in fail() on error, so a
// half set up port does not stay open.
bool SerialPort::open(const std::string& path, int baudRate, std::string* error) {
  if (isOpen()) return true;
  auto fail = [&](const char* what) {
    // The message is built before close(), which could change errno.
    if (error) *error = path + ": " + what + ": " + std::strerror(errno);
    close();
    return false;
  };
  // O_NOCTTY keeps the line from becoming the process's controlling terminal, and O_NONBLOCK keeps
  // the open from waiting for a carrier.
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return fail("cannot open");
  // The lock is advisory: it keeps out others that also take flock on the node, and LOCK_NB makes
  // a held lock fail at once.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return fail("in use");
  termios tio{};
  if (tcgetattr(fd_, &tio) != 0) return fail("not a serial line");
  cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CSIZE | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  const speed_t speed = speedFor(baudRate);
  if (speed == 0) {
    // No system call failed here, so errno is set by hand for the text fail() makes.
    errno = EINVAL;
    return fail("unsupported rate");
  }
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  if (tcsetattr(fd_, TCSANOW, &tio) != 0) return fail("cannot set the line");
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd_, TIOCMBIC, &lines);  // a pseudo-terminal has no modem lines: not an error
  return true;
}

void SerialPort::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// A partial write returns its count even when the device is lost: 3 of 5 bytes and then a hangup
// give 3 with *gone true. A timeout before the first byte gives -1 with *gone false, so the caller
// needs both values to tell a stalled line from a lost one.
int SerialPort::write(const std::uint8_t* bytes, int count, bool* gone) {
  if (gone) *gone = false;
  int written = 0;
  while (written < count) {
    // One byte for each call, so the wait below applies to each byte and written is exact when the
    // loop stops.
    const ssize_t n = ::write(fd_, bytes + written, 1);
    if (n == 1) {
      ++written;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 1000) > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
      // After a timeout revents is 0, so only a reported error or hangup counts as the device
      // being gone.
      if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
        if (gone) *gone = true;
      }
      break;  // no room within the wait: report what went out
    }
    if (gone) *gone = (errno == EIO || errno == ENXIO || errno == ENODEV);
    break;
  }
  return written == 0 && count > 0 ? -1 : written;
}

int SerialPort::read(std::uint8_t* out, int capacity) {
  if (!isOpen() || capacity <= 0) return 0;
  int waiting = 0;
  // Asks for the waiting count first; a failure of this call or of the read gives 0, the same as
  // an idle line.
  if (::ioctl(fd_, FIONREAD, &waiting) != 0 || waiting <= 0) return 0;
  const ssize_t n = ::read(fd_, out, static_cast<std::size_t>(std::min(waiting, capacity)));
  return n > 0 ? static_cast<int>(n) : 0;
}

}  // namespace tnv::platform
