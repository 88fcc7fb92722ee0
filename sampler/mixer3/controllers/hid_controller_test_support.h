#pragma once
// The HID models' harness: the controller harness over a fake hidraw tree whose nodes are
// socket pairs, the real engine reader between them, report descriptors of any length, and a
// drain that waits until the engine has queued what the device sent.
#include <QCoreApplication>

#include <chrono>
#include <thread>

#include "controllers/controller_test_support.h"
#include "controllers/hid_connection.h"
#include "platform/hid/testing/fake_hidraw.h"

namespace turnova::testing {

// A vendor-defined descriptor with input and output reports of these lengths (without the id
// byte); id 0: no report ids.
inline std::vector<std::uint8_t> hidDescriptor(int inputBytes, int outputBytes, int id = 0) {
  std::vector<std::uint8_t> d = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
  if (id) d.insert(d.end(), {0x85, static_cast<std::uint8_t>(id)});
  d.insert(d.end(), {0x75, 0x08, 0x95, static_cast<std::uint8_t>(inputBytes), 0x81, 0x02});
  if (outputBytes) d.insert(d.end(), {0x95, static_cast<std::uint8_t>(outputBytes), 0x91, 0x02});
  d.push_back(0xC0);
  return d;
}

class HidControllerTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    setControllerHidSystem(&hid.system());
  }
  void TearDown() override {
    setControllerHidSystem(nullptr);
    ControllerTest::TearDown();
  }
  // Runs the drain until the connection took `more` further reports (the engine's reader queues
  // them on its own thread); false after two seconds.
  static bool drainUntil(HidConnection& c, void (*drain)(), std::uint64_t more) {
    const std::uint64_t goal = c.reportsTaken() + more;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (c.reportsTaken() < goal) {
      if (std::chrono::steady_clock::now() > end) return false;
      drain();
      if (c.reportsTaken() < goal) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
  // Every report the device received since the last call.
  std::vector<std::vector<std::uint8_t>> received(int device = 0) {
    std::vector<std::vector<std::uint8_t>> out;
    for (auto r = hid.deviceReceived(device); !r.empty(); r = hid.deviceReceived(device)) out.push_back(r);
    return out;
  }

  tnv::testing::FakeHidraw hid;
};

}  // namespace turnova::testing
