#pragma once
// The kernel's device events (a device node added or removed) for chosen subsystems, through
// libudev's monitor. Where the device manager runs, its processed events are read (the nodes
// exist by then); elsewhere, as in containers, the kernel's own.
//
// Threads: one thread at a time; fd() is for that thread's event loop to wait on.
#include <memory>
#include <string>
#include <vector>

namespace tnv::platform {

struct DeviceEvent {
  std::string action;     // "add", "remove", "change", "bind", ...
  std::string subsystem;  // "sound", "hidraw", "usb", ...
  std::string node;       // the device node's path, empty when it has none
};

// Something that tells of device events: readable on fd() when events wait.
class DeviceEventSource {
 public:
  virtual ~DeviceEventSource() = default;
  virtual int fd() const = 0;
  // The events that wait now, without blocking (none when none waits).
  virtual std::vector<DeviceEvent> takeEvents() = 0;
};

class DeviceNodeWatch : public DeviceEventSource {
 public:
  enum class Source { Automatic, DeviceManager, Kernel };
  // Watches the subsystems; fd() is -1 when the monitor cannot be made (error() says why).
  explicit DeviceNodeWatch(const std::vector<std::string>& subsystems, Source source = Source::Automatic);
  ~DeviceNodeWatch() override;
  DeviceNodeWatch(const DeviceNodeWatch&) = delete;
  DeviceNodeWatch& operator=(const DeviceNodeWatch&) = delete;

  int fd() const override;
  std::vector<DeviceEvent> takeEvents() override;
  const std::string& error() const { return error_; }

 private:
  struct Monitor;
  std::unique_ptr<Monitor> monitor_;
  std::string error_;
};

}  // namespace tnv::platform
