// The raw HID exports over a fake sysfs tree whose nodes are socket pairs.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "deckcore/controller_io.h"
#include "devices/device_test_support.h"
#include "platform/hid/testing/fake_hidraw.h"

namespace deckcore {
namespace {

using tnv::platform::HidNode;
using tnv::testing::kNumberedDescriptor;
using tnv::testing::kUnnumberedDescriptor;

using testing::countWake;
using testing::waitFor;
using testing::wakesOf;

// Wake-ups are counted per target address, so a test tells devices apart by the pointer it passes
// to connect. The counts outlive a test, which is why SetUp clears them.
class RawHid : public ::testing::Test {
 protected:
  void SetUp() override {
    cdevice_setWakeFunction(&countWake);
    testing::clearWakes();
  }
  void TearDown() override {
    // connected_ holds bare pointers to nodes the engine owns. A test that closes a node itself
    // must take it out of this list, or it would be closed a second time here.
    for (HidNode* n : connected_) chid_Close(n);
    cdevice_setWakeFunction(nullptr);
  }
  // Adds a device and connects it with its own lengths; the node's handle.
  HidNode* connect(const std::vector<std::uint8_t>& descriptor, void* target) {
    // The product id grows with the number of connected nodes, so devices added through connect
    // differ. The returned number is also used as the index into the device list.
    const int n = fake_.addDevice(0x1234, 0x10 + static_cast<int>(connected_.size()), "Pad", descriptor);
    const auto devices = tnv::platform::listHidDevices(fake_.system());
    std::string error;
    auto node = tnv::platform::openHidNode(devices[static_cast<std::size_t>(n)], fake_.system(), &error);
    EXPECT_NE(node, nullptr) << error;
    HidNode* handle = node.release();
    // One handle serves as both the writing and the reading half. The release above gives up the
    // test's ownership, because the engine closes a connected node.
    EXPECT_EQ(chid_Connect(handle, handle, target, handle->lengths().input, handle->lengths().output), 0);
    connected_.push_back(handle);
    return handle;
  }
  std::vector<std::vector<std::uint8_t>> drain(HidNode* node, int length) {
    std::vector<std::vector<std::uint8_t>> got;
    // The length counts the id byte: 9 for a device with 8 data bytes and no ids. One buffer is
    // reused and copied into got after each successful read.
    std::vector<std::uint8_t> report(static_cast<std::size_t>(length));
    while (chid_getCuedMessage(node, report.data(), length) == 1) got.push_back(report);
    return got;
  }
  tnv::testing::FakeHidraw fake_;
  std::vector<HidNode*> connected_;
  int target_ = 0;
};

TEST_F(RawHid, ARepeatedReportIsQueuedOnceWithOneWakeUp) {
  HidNode* pad = connect(kUnnumberedDescriptor, &target_);
  for (int i = 0; i < 5; ++i) fake_.deviceSends(0, {1, 2, 3, 4, 5, 6, 7, 8});
  fake_.deviceSends(0, {9, 9, 9, 9, 9, 9, 9, 9});  // marks the end of the repeats
  // Six reports give two wake-ups: one for the run of five equal ones and one for the marker that
  // differs.
  ASSERT_TRUE(waitFor([&] { return wakesOf(&target_) == 2; }));
  const auto got = drain(pad, 9);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));  // the id byte in front
}

TEST_F(RawHid, TheThirtyFirstUnreadReportOverwritesTheOldest) {
  HidNode* pad = connect(kUnnumberedDescriptor, &target_);
  for (std::uint8_t i = 1; i <= 31; ++i) fake_.deviceSends(0, {i, 0, 0, 0, 0, 0, 0, 0});
  // A wake-up comes for the overwritten report too, so 31 wake-ups stand against 30 queued
  // reports.
  ASSERT_TRUE(waitFor([&] { return wakesOf(&target_) == 31; }));
  const auto got = drain(pad, 9);
  ASSERT_EQ(got.size(), 30u);
  // Report 1 was overwritten, so reading starts at 2 and still runs in order up to 31.
  EXPECT_EQ(got.front()[1], 2);
  EXPECT_EQ(got.back()[1], 31);
}

TEST_F(RawHid, DevicesReadOnlyTheirOwnReportsAndAConnectKeepsOthersQueued) {
  HidNode* a = connect(kNumberedDescriptor, &target_);
  std::vector<std::uint8_t> report(17, 0);
  report[0] = 1;
  for (std::uint8_t i = 1; i <= 3; ++i) {
    // Changing byte 1 keeps the three reports different; equal ones in a row would be queued once.
    report[1] = i;
    fake_.deviceSends(0, report);
  }
  ASSERT_TRUE(waitFor([&] { return wakesOf(&target_) == 3; }));
  HidNode* b = connect(kUnnumberedDescriptor, &target_);  // a second connect
  fake_.deviceSends(1, {7, 7, 7, 7, 7, 7, 7, 7});
  ASSERT_TRUE(waitFor([&] { return wakesOf(&target_) == 4; }));
  const auto fromA = drain(a, 17);
  ASSERT_EQ(fromA.size(), 3u);
  for (std::uint8_t i = 0; i < 3; ++i) EXPECT_EQ(fromA[i][1], i + 1);
  EXPECT_EQ(drain(b, 9).size(), 1u);
  // The report is 9 bytes long with its id, the buffer 4: the read still succeeds, with the id in
  // small[0] and the first data byte in small[1].
  std::uint8_t small[4];
  fake_.deviceSends(1, {8, 8, 8, 8, 8, 8, 8, 8});
  ASSERT_TRUE(waitFor([&] { return wakesOf(&target_) == 5; }));
  EXPECT_EQ(chid_getCuedMessage(b, small, 4), 1);  // bounded by the caller's capacity
  EXPECT_EQ(small[1], 8);
}

TEST_F(RawHid, AnUnpluggedDeviceLeavesTheOthersDelivering) {
  // The ints are never read; their four addresses serve as separate wake-up counters.
  int targets[4];
  HidNode* nodes[4];
  for (int i = 0; i < 4; ++i) nodes[i] = connect(kUnnumberedDescriptor, &targets[i]);
  fake_.unplug(1);
  for (std::uint8_t v = 1; v <= 3; ++v)
    for (int d : {0, 2, 3}) fake_.deviceSends(d, {v, 0, 0, 0, 0, 0, 0, 0});
  for (int d : {0, 2, 3}) {
    ASSERT_TRUE(waitFor([&] { return wakesOf(&targets[d]) == 3; })) << d;
    EXPECT_EQ(drain(nodes[d], 9).size(), 3u);
  }
  const std::uint8_t out[3] = {0, 1, 1};
  // Sending to the unplugged device fails with -1, while a live one returns the full output
  // length, 3 with the id byte.
  EXPECT_EQ(chid_sendMessage(nodes[1], out), -1);
  EXPECT_EQ(chid_sendMessage(nodes[0], out), 3);
  EXPECT_EQ(fake_.deviceReceived(0), (std::vector<std::uint8_t>{0, 1, 1}));
}

TEST_F(RawHid, AnInputReportLongerThanTheQueueEntryIsRefused) {
  // 64 input bytes, no ids.
  const std::vector<std::uint8_t> longReports = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75,
                                                 0x08, 0x95, 0x40, 0x81, 0x02, 0xC0};
  fake_.addDevice(0x1234, 0x99, "Long", longReports);
  std::string error;
  auto node = tnv::platform::openHidNode(tnv::platform::listHidDevices(fake_.system())[0], fake_.system(), &error);
  ASSERT_NE(node, nullptr);
  // The id byte counts although the descriptor has no ids: 64 + 1 = 65.
  EXPECT_EQ(node->lengths().input, 65);
  // The node stays with the unique_ptr after the refusal, so it is not added to connected_.
  EXPECT_EQ(chid_Connect(node.get(), node.get(), &target_, node->lengths().input, 0), -1);
}

// The engine owns a connected node until chid_Close: a node given again, alone or as the other
// half of a new pair, is refused, so it is read and closed once.
TEST_F(RawHid, ANodeConnectedAlreadyIsRefusedAndReadAndClosedOnce) {
  HidNode* pad = connect(kUnnumberedDescriptor, &target_);
  const int in = pad->lengths().input, out = pad->lengths().output;
  fake_.addDevice(0x1234, 0x77, "Other", kUnnumberedDescriptor);
  std::string error;
  auto other = tnv::platform::openHidNode(tnv::platform::listHidDevices(fake_.system())[1], fake_.system(), &error);
  ASSERT_NE(other, nullptr) << error;
  const struct {
    void* write;
    // The connected node is tried as both halves, as the reading half and as the writing half.
    void* read;
  } given[] = {{pad, pad}, {other.get(), pad}, {pad, other.get()}};
  for (const auto& g : given) EXPECT_EQ(chid_Connect(g.write, g.read, &target_, in, out), -1);
  // The two reports differ in their first byte, so neither is dropped as a repeat and exactly two
  // must come out.
  fake_.deviceSends(0, {1, 2, 3, 4, 5, 6, 7, 8});
  fake_.deviceSends(0, {2, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_TRUE(waitFor([&] { return wakesOf(&target_) == 2; }));
  EXPECT_EQ(drain(pad, 9).size(), 2u);
  // Refused, the other node is still the caller's and connects on its own.
  HidNode* mine = other.release();
  EXPECT_EQ(chid_Connect(mine, mine, &target_, mine->lengths().input, mine->lengths().output), 0);
  connected_.push_back(mine);
  EXPECT_EQ(chid_Close(pad), 0);
  // pad was connected first and is therefore the first entry; removing it keeps TearDown from
  // closing it again.
  connected_.erase(connected_.begin());
  const std::uint8_t report[3] = {0, 1, 1};
  // A closed handle gives 0, unlike the -1 of a connected device that was unplugged.
  EXPECT_EQ(chid_sendMessage(pad, report), 0);  // in no slot any more
  EXPECT_EQ(chid_sendMessage(mine, report), out);
}

}  // namespace
}  // namespace deckcore
