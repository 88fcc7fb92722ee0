/*
 * Finds Linux hidraw devices, works out their report sizes and carries single reports to and from
 * an open node. listHidDevices gathers ids, name, raw descriptor and node path from sysfs without
 * opening a node. openHidNode then parses the stored descriptor, opens the node and hands both
 * results to a HidNode, which owns the fd until destruction. The parsed numbered flag decides
 * whether readReport puts a 0 id in front. A HidSystem supplies the roots and, optionally, the
 * opener.
 */
#include "platform/hid/hid_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "platform/system/device_node.h"

namespace tnv::platform {

std::optional<HidReportLengths> parseHidReportDescriptor(const std::uint8_t* bytes, std::size_t count) {
  struct Globals {
    std::uint32_t reportSize = 0, reportCount = 0, reportId = 0;
  };
  Globals globals;
  std::vector<Globals> stack;
  // Bits are summed per report id because several main items can build one report. The longest sum
  // later gives the length.
  std::map<std::uint32_t, std::uint64_t> inputBits, outputBits;
  bool numbered = false;
  std::size_t i = 0;
  while (i < count) {
    const std::uint8_t prefix = bytes[i++];
    if (prefix == 0xFE) {  // long item: size, tag, data
      if (i + 2 > count) return std::nullopt;
      // i stands on the size byte, so this passes the size, the tag and the data.
      i += 2 + bytes[i];
      continue;
    }
    // Size code 3 means four data bytes; 0 to 2 mean themselves. For example 0x95 0x10 is one data
    // byte, type 1, tag 9: a report count of 16.
    const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
    if (i + size > count) return std::nullopt;
    std::uint32_t data = 0;
    for (std::size_t b = 0; b < size; ++b) data |= std::uint32_t{bytes[i + b]} << (8 * b);
    i += size;
    const int type = (prefix >> 2) & 3, tag = prefix >> 4;
    if (type == 1) {  // global
      switch (tag) {
        case 7: globals.reportSize = data; break;
        case 8:
          globals.reportId = data;
          numbered = true;
          break;
        case 9: globals.reportCount = data; break;
        case 10: stack.push_back(globals); break;
        case 11:
          // A pop without a matching push leaves the globals as they are.
          if (!stack.empty()) {
            globals = stack.back();
            stack.pop_back();
          }
          break;
        default: break;
      }
    } else if (type == 0 && (tag == 8 || tag == 9)) {  // Input, Output
      // Widened before multiplying, since two 32-bit values can overflow 32 bits.
      const std::uint64_t bits = std::uint64_t{globals.reportSize} * globals.reportCount;
      (tag == 8 ? inputBits : outputBits)[globals.reportId] += bits;
    }
  }
  auto longest = [](const std::map<std::uint32_t, std::uint64_t>& bits) {
    std::uint64_t most = 0;
    for (const auto& [id, n] : bits) most = std::max(most, n);
    // No items of this direction gives 0, which stays distinct from a report that has only its id
    // byte.
    if (bits.empty()) return 0;
    // Rounds up to whole bytes and adds the id byte: 64 bits give 9, 12 bits give 3. The cap keeps
    // the cast within int.
    return static_cast<int>(std::min<std::uint64_t>((most + 7) / 8 + 1, 1 << 20));
  };
  return HidReportLengths{longest(inputBits), longest(outputBits), numbered};
}

namespace {

// A file that cannot be opened yields an empty string, so parseUevent then leaves the defaults in
// place.
std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// HID_ID=0003:0000046D:0000C52B and HID_NAME=... from the device's uevent.
void parseUevent(const std::string& text, HidDeviceInfo& info) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("HID_ID=", 0) == 0) {
      unsigned bus = 0, vendor = 0, product = 0;
      // The ids are stored only when all three fields parse; otherwise both stay 0.
      if (std::sscanf(line.c_str() + 7, "%x:%x:%x", &bus, &vendor, &product) == 3) {
        info.vendorId = static_cast<int>(vendor & 0xFFFF);
        info.productId = static_cast<int>(product & 0xFFFF);
      }
    } else if (line.rfind("HID_NAME=", 0) == 0) {
      info.product = line.substr(9);
    }
  }
}

// Expects a name starting with "hidraw", whose six letters are skipped. Comparing numbers puts
// hidraw2 before hidraw10.
int nodeNumber(const std::string& name) { return std::atoi(name.c_str() + 6); }

}  // namespace

HidSystem hidSystemFromEnvironment() {
  HidSystem system;
  const char* root = std::getenv("TNV_HIDRAW_ROOT");
  // Unset and empty are treated alike: the default roots stay and openNode stays empty, so
  // openHidNode uses ::open.
  if (root && *root) {
    system.sysfsRoot = std::string(root) + "/sys";
    system.devRoot = std::string(root) + "/dev";
    system.openNode = [](const std::string& path) { return openDeviceNode(path, false); };
  }
  return system;
}

std::vector<HidDeviceInfo> listHidDevices(const HidSystem& system) {
  std::vector<std::string> names;
  const std::string classDir = system.sysfsRoot + "/class/hidraw";
  // A missing class directory is no error; the list is just empty.
  if (DIR* dir = opendir(classDir.c_str())) {
    while (dirent* entry = readdir(dir))
      if (std::strncmp(entry->d_name, "hidraw", 6) == 0) names.emplace_back(entry->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return nodeNumber(a) < nodeNumber(b); });
  std::vector<HidDeviceInfo> devices;
  for (const std::string& name : names) {
    const std::string deviceDir = classDir + "/" + name + "/device";
    HidDeviceInfo info;
    parseUevent(readText(deviceDir + "/uevent"), info);
    std::ifstream descriptor(deviceDir + "/report_descriptor", std::ios::binary);
    info.reportDescriptor.assign(std::istreambuf_iterator<char>(descriptor), std::istreambuf_iterator<char>());
    info.nodePath = system.devRoot + "/" + name;
    devices.push_back(std::move(info));
  }
  return devices;
}

HidNode::HidNode(int fd, HidReportLengths lengths) : fd_(fd), lengths_(lengths) {}

HidNode::~HidNode() {
  if (fd_ >= 0) ::close(fd_);
}

int HidNode::readReport(std::uint8_t* out, int capacity) {
  if (capacity <= 0) return 0;
  // The report is read whole into a local buffer first, since the id byte may have to go in front
  // and the caller's buffer may be shorter.
  std::uint8_t report[4096];
  const ssize_t n = ::read(fd_, report, sizeof report);
  if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
  if (n == 0) return -1;  // the peer or the device is gone
  int at = 0;
  if (!lengths_.numbered) out[at++] = 0;
  // Room is what the id byte left over: 8 bytes read from an unnumbered device with capacity 4
  // give the id plus 3 bytes, and 4 is returned.
  const int copied = std::min(static_cast<int>(n), capacity - at);
  if (copied > 0) std::memcpy(out + at, report, static_cast<std::size_t>(copied));
  return at + std::max(copied, 0);
}

int HidNode::writeReport(const std::uint8_t* report, int length) {
  if (length <= 0) return 0;
  const ssize_t n = ::write(fd_, report, static_cast<std::size_t>(length));
  return n < 0 ? -1 : static_cast<int>(n);
}

std::unique_ptr<HidNode> openHidNode(const HidDeviceInfo& device, const HidSystem& system, std::string* error) {
  // Parsed before opening, so a bad descriptor leaves no fd to close.
  const auto lengths = parseHidReportDescriptor(device.reportDescriptor.data(), device.reportDescriptor.size());
  if (!lengths) {
    if (error) *error = device.nodePath + ": the report descriptor cannot be read";
    return nullptr;
  }
  const int fd = system.openNode ? system.openNode(device.nodePath)
                                 : ::open(device.nodePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = device.nodePath + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<HidNode>(fd, *lengths);
}

}  // namespace tnv::platform
