// The device watch on the real kernel: its socket opens without privileges, and an event the
// kernel sends for a watched subsystem comes back with its action, subsystem and node (sent by
// asking the kernel to repeat /dev/null's "change", which needs a writable /sys) while other
// subsystems stay filtered out.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <fstream>

#include "platform/system/device_watch.h"

namespace tnv::platform {
namespace {

constexpr const char* kNullEvent = "/sys/devices/virtual/mem/null/uevent";

bool askKernelToRepeat() {
  std::ofstream out(kNullEvent);
  out << "change\n";
  out.flush();
  return static_cast<bool>(out);
}

std::vector<DeviceEvent> waitForEvents(DeviceEventSource& source) {
  pollfd waiting{source.fd(), POLLIN, 0};
  if (::poll(&waiting, 1, 5000) <= 0) return {};
  return source.takeEvents();
}

TEST(DeviceNodeWatch, OpensAndReadsNothingWhenNothingHappened) {
  DeviceNodeWatch watch({"sound", "hidraw", "usb"});
  ASSERT_GE(watch.fd(), 0) << watch.error();
  EXPECT_TRUE(watch.error().empty());
  // Nothing is waiting, and reading does not block.
  for (int k = 0; k < 3; ++k) (void)watch.takeEvents();
}

TEST(DeviceNodeWatch, TheKernelsEventArrivesForAWatchedSubsystemOnly) {
  DeviceNodeWatch watched({"mem"}, DeviceNodeWatch::Source::Kernel);
  DeviceNodeWatch other({"sound"}, DeviceNodeWatch::Source::Kernel);
  ASSERT_GE(watched.fd(), 0) << watched.error();
  ASSERT_GE(other.fd(), 0) << other.error();
  if (::access(kNullEvent, W_OK) != 0 || !askKernelToRepeat())
    GTEST_SKIP() << kNullEvent << " is not writable here";
  const std::vector<DeviceEvent> events = waitForEvents(watched);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].action, "change");
  EXPECT_EQ(events[0].subsystem, "mem");
  EXPECT_EQ(events[0].node, "/dev/null");
  EXPECT_TRUE(other.takeEvents().empty());
}

}  // namespace
}  // namespace tnv::platform
