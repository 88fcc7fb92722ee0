/*
 * Checks the machine facts twice over: against the running machine with loose bounds, and against
 * a power supply folder built from small text files, whose readings are exact.
 */
#include "platform/system/machine_facts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace tnv::platform;
namespace fs = std::filesystem;

TEST(MachineFacts, ReadsThisMachine) {
  EXPECT_GE(onlineProcessorCount(), 1);
  EXPECT_GT(totalMemoryBytes(), uint64_t(64) << 20);
  EXPECT_GE(kernelVersion(), 3.0);
  EXPECT_NE(systemDescription().find("Linux"), std::string::npos);
  // Zero passes because it stands for an unknown clock.
  EXPECT_GE(processorMHz(), 0);
}

TEST(MachineFacts, PowerSuppliesFromSysfs) {
  std::string t = testing::TempDir() + "tnv_power_XXXXXX";
  ASSERT_NE(mkdtemp(t.data()), nullptr);
  const fs::path root = t;
  const auto supply = [&](const std::string& name,
                          std::initializer_list<std::pair<const char*, const char*>> files) {
    // Opening a file truncates it and leaves its neighbours alone, so a later call for the same
    // supply changes only the files it names.
    fs::create_directories(root / name);
    for (const auto& [file, value] : files) std::ofstream(root / name / file) << value << "\n";
  };
  PowerStatus none = readPowerStatus(t);  // empty folder: a desktop without battery
  EXPECT_EQ(none.percent, 255);
  EXPECT_EQ(none.flag, 128);
  EXPECT_EQ(none.acLine, 1);

  supply("AC", {{"type", "Mains"}, {"online", "0"}});
  supply("BAT0", {{"type", "Battery"}, {"present", "1"}, {"capacity", "42"}, {"status", "Discharging"}});
  PowerStatus onBattery = readPowerStatus(t);
  EXPECT_EQ(onBattery.percent, 42);
  EXPECT_EQ(onBattery.acLine, 0);
  EXPECT_EQ(onBattery.flag, 0);

  // The type written earlier stays in place, as do the battery's 42 percent and presence.
  supply("AC", {{"online", "1"}});
  supply("BAT0", {{"status", "Charging"}});
  PowerStatus charging = readPowerStatus(t);
  EXPECT_EQ(charging.flag, 8);
  EXPECT_EQ(charging.acLine, 1);
  // A folder that does not exist reads as no battery, like an empty one.
  EXPECT_EQ(readPowerStatus(t + "/missing").flag, 128);
  fs::remove_all(root);
}
