#pragma once
// Test support: a fake sysfs tree of hidraw devices whose nodes are SOCK_SEQPACKET socket
// pairs (one write is one report, as on a hidraw node). The test holds the device's end.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/hid/hid_device.h"

namespace tnv::testing {

// Input report of 8 bytes, output report of 2, no report ids.
inline const std::vector<std::uint8_t> kUnnumberedDescriptor = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x08, 0x81, 0x02,
    0x95, 0x02, 0x91, 0x02, 0xC0};
// Report 1: 16 input bytes; report 2: 4 output bytes.
inline const std::vector<std::uint8_t> kNumberedDescriptor = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95, 0x10, 0x81, 0x02,
    0x85, 0x02, 0x95, 0x04, 0x91, 0x02, 0xC0};

class FakeHidraw {
 public:
  FakeHidraw() {
    char pattern[] = "/tmp/tnv_hidraw_XXXXXX";
    root_ = mkdtemp(pattern);
    system_.sysfsRoot = root_ + "/sys";
    system_.devRoot = root_ + "/dev";
    std::filesystem::create_directories(system_.devRoot);
    system_.openNode = [this](const std::string& path) {
      for (Device& d : devices_)
        if (d.nodePath == path && d.hostEnd >= 0) {
          const int fd = d.hostEnd;
          d.hostEnd = -1;  // the opener owns it now
          return fd;
        }
      return -1;
    };
  }
  ~FakeHidraw() {
    for (Device& d : devices_) {
      if (d.hostEnd >= 0) close(d.hostEnd);
      if (d.deviceEnd >= 0) close(d.deviceEnd);
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  FakeHidraw(const FakeHidraw&) = delete;
  FakeHidraw& operator=(const FakeHidraw&) = delete;

  const tnv::platform::HidSystem& system() const { return system_; }

  int addDevice(int vendor, int product, const std::string& name, const std::vector<std::uint8_t>& descriptor) {
    const int n = static_cast<int>(devices_.size());
    const std::string node = "hidraw" + std::to_string(n);
    const std::string dir = system_.sysfsRoot + "/class/hidraw/" + node + "/device";
    std::filesystem::create_directories(dir);
    char id[64];
    std::snprintf(id, sizeof id, "HID_ID=0003:%08X:%08X\n", vendor, product);
    std::ofstream(dir + "/uevent") << "DRIVER=hid-generic\n" << id << "HID_NAME=" << name << "\n";
    std::ofstream(dir + "/report_descriptor", std::ios::binary)
        .write(reinterpret_cast<const char*>(descriptor.data()), static_cast<std::streamsize>(descriptor.size()));
    int pair[2] = {-1, -1};
    socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair);
    fcntl(pair[0], F_SETFL, O_NONBLOCK);
    devices_.push_back({system_.devRoot + "/" + node, pair[0], pair[1]});
    return n;
  }
  // The device sends one input report (without an id byte for unnumbered devices).
  bool deviceSends(int device, const std::vector<std::uint8_t>& report) {
    const int fd = devices_[static_cast<std::size_t>(device)].deviceEnd;
    return fd >= 0 && write(fd, report.data(), report.size()) == static_cast<ssize_t>(report.size());
  }
  // The next report the host wrote to the device; empty when none waits.
  std::vector<std::uint8_t> deviceReceived(int device) {
    std::vector<std::uint8_t> report(4096);
    const ssize_t n = recv(devices_[static_cast<std::size_t>(device)].deviceEnd, report.data(), report.size(), MSG_DONTWAIT);
    report.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return report;
  }
  void unplug(int device) {
    int& fd = devices_[static_cast<std::size_t>(device)].deviceEnd;
    if (fd >= 0) close(fd);
    fd = -1;
  }

 private:
  struct Device {
    std::string nodePath;
    int hostEnd;
    int deviceEnd;
  };
  std::string root_;
  tnv::platform::HidSystem system_;
  std::vector<Device> devices_;
};

}  // namespace tnv::testing
