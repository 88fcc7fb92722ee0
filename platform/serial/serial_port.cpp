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
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "platform/system/special_folders.h"

namespace tnv::platform {
namespace {

constexpr int kLocalAppData = 28;

std::map<int, std::string> readMapFile(const std::string& path) {
  std::map<int, std::string> map;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    char* end = nullptr;
    const long n = std::strtol(line.c_str(), &end, 10);
    if (end != line.c_str() + eq || n < 1 || n > 255) continue;
    map[static_cast<int>(n)] = line.substr(eq + 1);
  }
  return map;
}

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
        if (*end == 0 && n >= 0) found.emplace_back(static_cast<int>(n), name);
      }
      closedir(dir);
    }
    std::sort(found.begin(), found.end());
    for (const auto& [n, name] : found) ordered.push_back(devRoot + "/" + name);
  }
  return ordered;
}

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

std::string serialPortPath(int comNumber, const SerialPortMap& map) {
  if (comNumber < 1) return {};
  const auto mapped = readMapFile(map.mapFile.empty() ? defaultSerialPortMapFile() : map.mapFile);
  if (!mapped.empty()) {
    auto it = mapped.find(comNumber);
    return it == mapped.end() ? std::string() : it->second;
  }
  const auto ordered = defaultOrder(map.devRoot);
  return comNumber <= static_cast<int>(ordered.size()) ? ordered[static_cast<std::size_t>(comNumber - 1)] : std::string();
}

std::vector<int> listSerialPorts(int last, const SerialPortMap& map) {
  std::vector<int> present;
  for (int n = 1; n <= last; ++n) {
    const std::string path = serialPortPath(n, map);
    struct stat st {};
    if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) present.push_back(n);
  }
  return present;
}

bool SerialPort::open(const std::string& path, int baudRate, std::string* error) {
  if (isOpen()) return true;
  auto fail = [&](const char* what) {
    if (error) *error = path + ": " + what + ": " + std::strerror(errno);
    close();
    return false;
  };
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return fail("cannot open");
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

int SerialPort::write(const std::uint8_t* bytes, int count, bool* gone) {
  if (gone) *gone = false;
  int written = 0;
  while (written < count) {
    const ssize_t n = ::write(fd_, bytes + written, 1);
    if (n == 1) {
      ++written;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 1000) > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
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
  if (::ioctl(fd_, FIONREAD, &waiting) != 0 || waiting <= 0) return 0;
  const ssize_t n = ::read(fd_, out, static_cast<std::size_t>(std::min(waiting, capacity)));
  return n > 0 ? static_cast<int>(n) : 0;
}

}  // namespace tnv::platform
