/*
 * Subscribes to libudev's device events for chosen subsystems and hands them over in batches. The
 * constructor picks the event source and sets up the monitor; when a step fails it leaves the
 * monitor null, which makes fd() give -1 and takeEvents() an empty list.
 */
#include "platform/system/device_watch.h"

#include <libudev.h>
#include <poll.h>
#include <unistd.h>

namespace tnv::platform {

// The monitor is released before the context it was made from; either may be null after a failed
// setup.
struct DeviceNodeWatch::Monitor {
  udev* context = nullptr;
  udev_monitor* monitor = nullptr;
  ~Monitor() {
    if (monitor) udev_monitor_unref(monitor);
    if (context) udev_unref(context);
  }
};

namespace {

// udevd's control socket exists while the device manager runs.
bool deviceManagerRuns() { return ::access("/run/udev/control", F_OK) == 0; }

// libudev gives null for a missing property, from which a std::string must not be built.
std::string text(const char* value) { return value ? value : ""; }

}  // namespace

DeviceNodeWatch::DeviceNodeWatch(const std::vector<std::string>& subsystems, Source source)
    : monitor_(std::make_unique<Monitor>()) {
  if (source == Source::Automatic) source = deviceManagerRuns() ? Source::DeviceManager : Source::Kernel;
  monitor_->context = udev_new();
  if (!monitor_->context) {
    error_ = "libudev could not start";
    return;
  }
  monitor_->monitor =
      udev_monitor_new_from_netlink(monitor_->context, source == Source::DeviceManager ? "udev" : "kernel");
  if (!monitor_->monitor) {
    error_ = "no device event socket";
    return;
  }
  // Filters are added before receiving starts. A device passes when it matches any of them, and an
  // empty list filters nothing.
  for (const std::string& subsystem : subsystems)
    udev_monitor_filter_add_match_subsystem_devtype(monitor_->monitor, subsystem.c_str(), nullptr);
  if (udev_monitor_enable_receiving(monitor_->monitor) < 0) {
    error_ = "device events cannot be received";
    udev_monitor_unref(monitor_->monitor);
    monitor_->monitor = nullptr;
  }
}

DeviceNodeWatch::~DeviceNodeWatch() = default;

int DeviceNodeWatch::fd() const { return monitor_->monitor ? udev_monitor_get_fd(monitor_->monitor) : -1; }

std::vector<DeviceEvent> DeviceNodeWatch::takeEvents() {
  std::vector<DeviceEvent> events;
  if (!monitor_->monitor) return events;
  for (;;) {
    pollfd waiting{udev_monitor_get_fd(monitor_->monitor), POLLIN, 0};
    // A zero timeout makes this a plain check, repeated before each receive so that the loop ends
    // when the queue is empty.
    if (::poll(&waiting, 1, 0) <= 0 || !(waiting.revents & POLLIN)) break;
    udev_device* device = udev_monitor_receive_device(monitor_->monitor);
    if (!device) continue;  // a message the filter or libudev dropped
    // The texts are copied here because libudev's pointers die with the device below.
    events.push_back({text(udev_device_get_action(device)), text(udev_device_get_subsystem(device)),
                      text(udev_device_get_devnode(device))});
    udev_device_unref(device);
  }
  return events;
}

}  // namespace tnv::platform
