/*
 * Checks descriptor parsing on fixed byte sequences, then follows a fake device through listing,
 * opening, reading, writing and unplugging. FakeHidraw supplies the sysfs files and the socket
 * pairs, so the second test can play the device's side while the code under test holds the host's
 * side.
 */
#include "platform/hid/hid_device.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/hid/testing/fake_hidraw.h"

namespace tnv::platform {
namespace {

using tnv::testing::kNumberedDescriptor;
using tnv::testing::kUnnumberedDescriptor;

TEST(HidReportDescriptor, LengthsCountTheIdByte) {
  struct Case {
    std::vector<std::uint8_t> descriptor;
    int input, output;
    bool numbered;
  } cases[] = {
      {kUnnumberedDescriptor, 9, 3, false},   // 8 input bytes, 2 output bytes
      {kNumberedDescriptor, 17, 5, true},     // id 1: 16 input bytes; id 2: 4 output bytes
      {{0x75, 0x08, 0xA4, 0x75, 0x10, 0xB4, 0x95, 0x02, 0x81, 0x02}, 3, 0, false},  // push/pop
  };
  for (const Case& c : cases) {
    const auto lengths = parseHidReportDescriptor(c.descriptor.data(), c.descriptor.size());
    ASSERT_TRUE(lengths);
    EXPECT_EQ(lengths->input, c.input);
    EXPECT_EQ(lengths->output, c.output);
    EXPECT_EQ(lengths->numbered, c.numbered);
  }
  // The prefix announces one data byte that the array does not hold, so parsing must fail rather
  // than read past the end.
  const std::uint8_t cut[] = {0x75};  // an item whose data is missing
  EXPECT_FALSE(parseHidReportDescriptor(cut, sizeof cut));
}

TEST(HidDevices, ListedFromSysfsAndOpenedWithReadsInTheIdForm) {
  tnv::testing::FakeHidraw fake;
  fake.addDevice(0x1234, 0x0042, "Deck Pad", kUnnumberedDescriptor);
  fake.addDevice(0x06F8, 0xB105, "Console", kNumberedDescriptor);
  // The fake numbers its nodes from 0 in the order of addDevice, which fixes the positions checked
  // below.
  const auto devices = listHidDevices(fake.system());
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].vendorId, 0x1234);
  EXPECT_EQ(devices[0].productId, 0x0042);
  EXPECT_EQ(devices[0].product, "Deck Pad");
  EXPECT_EQ(devices[1].nodePath, fake.system().devRoot + "/hidraw1");

  std::string error;
  // The fake hands out each host end once; from here on the HidNode owns it and closes it.
  auto pad = openHidNode(devices[0], fake.system(), &error);
  ASSERT_NE(pad, nullptr) << error;
  EXPECT_FALSE(pad->lengths().numbered);
  std::uint8_t report[64];
  EXPECT_EQ(pad->readReport(report, sizeof report), 0);  // nothing waits
  ASSERT_TRUE(fake.deviceSends(0, {1, 2, 3, 4, 5, 6, 7, 8}));
  // Eight bytes were sent without an id, and readReport adds the leading 0.
  ASSERT_EQ(pad->readReport(report, sizeof report), 9);
  EXPECT_EQ(report[0], 0);
  EXPECT_EQ(report[1], 1);
  ASSERT_TRUE(fake.deviceSends(0, {1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(pad->readReport(report, 4), 4);  // cut to the capacity
  const std::uint8_t out[] = {0, 0x7F, 0x01};
  EXPECT_EQ(pad->writeReport(out, 3), 3);
  // The socket shows exactly what was written, so the 0 id is still there.
  EXPECT_EQ(fake.deviceReceived(0), (std::vector<std::uint8_t>{0, 0x7F, 0x01}));
  // Closing the device's end makes the next read return no bytes, which readReport reports as -1.
  fake.unplug(0);
  EXPECT_EQ(pad->readReport(report, sizeof report), -1);
}

}  // namespace
}  // namespace tnv::platform
