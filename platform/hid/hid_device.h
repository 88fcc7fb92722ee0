#pragma once
// HID controllers over Linux hidraw: enumeration through sysfs, report lengths from the
// report descriptor, and open nodes whose reads always carry the report-id byte. Relied on by
// the engine's raw HID exports and the controller models' connect.
//
// Report lengths count the report-id byte, also for devices without numbered reports (whose
// id is 0), as the controller layer counts them. hidraw leaves the id out of reads from such
// devices, so a read gets a leading 0 here; a write always starts with the id byte, which is
// what hidraw expects (it drops a 0 id itself before the device sees the report).
//
// Threads: an open node is read by one thread and written by one other at a time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tnv::platform {

struct HidReportLengths {
  int input = 0;   // bytes of the longest input report, id byte included
  int output = 0;  // the same for output reports; 0 when the device takes none
  bool numbered = false;  // the device uses report ids
};

// Lengths from a report descriptor; nothing for a descriptor that cannot be parsed.
std::optional<HidReportLengths> parseHidReportDescriptor(const std::uint8_t* bytes, std::size_t count);

struct HidDeviceInfo {
  int vendorId = 0;
  int productId = 0;
  std::string product;   // the device's product string
  std::string nodePath;  // /dev/hidrawN
  std::vector<std::uint8_t> reportDescriptor;
};

// Where hidraw lives, so tests can use a fake sysfs tree and their own nodes. openNode
// returns a descriptor or -1; the default opens read-write, non-blocking, close-on-exec.
struct HidSystem {
  std::string sysfsRoot = "/sys";
  std::string devRoot = "/dev";
  std::function<int(const std::string& nodePath)> openNode;
};

// The system's hidraw, or the tree the TNV_HIDRAW_ROOT environment variable names (its sys/ and
// dev/ folders), whose nodes may be packet sockets that are connected to: a test plays a device
// to a whole program that way.
HidSystem hidSystemFromEnvironment();

// Every hidraw device, in node order.
std::vector<HidDeviceInfo> listHidDevices(const HidSystem& system = {});

class HidNode {
 public:
  // Takes ownership of fd.
  HidNode(int fd, HidReportLengths lengths);
  ~HidNode();
  HidNode(const HidNode&) = delete;
  HidNode& operator=(const HidNode&) = delete;

  int fd() const { return fd_; }
  const HidReportLengths& lengths() const { return lengths_; }
  // One report into out with its id byte first: its length, 0 when none waits, -1 when the
  // node failed (the device went away). Never writes past capacity; a longer report is cut.
  int readReport(std::uint8_t* out, int capacity);
  // One report starting with its id byte: the bytes written, -1 on failure.
  int writeReport(const std::uint8_t* report, int length);

 private:
  int fd_;
  HidReportLengths lengths_;
};

// Opens a listed device; null with *error set when the node cannot be opened or its
// descriptor not be parsed.
std::unique_ptr<HidNode> openHidNode(const HidDeviceInfo& device, const HidSystem& system, std::string* error);

}  // namespace tnv::platform
