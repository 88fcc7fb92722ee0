#pragma once
// Facts about the machine, from /proc and /sys, in place of the registry, the version query,
// the memory status and the power status. Relied on by the engine's system facts and the
// main program's machine defaults.
#include <cstdint>
#include <string>

namespace tnv::platform {

// Processors online now (at least 1).
int onlineProcessorCount();
// Total physical memory in bytes.
uint64_t totalMemoryBytes();
// "model name" of /proc/cpuinfo; empty when unknown.
std::string processorName();
// Highest clock of processor 0 in MHz (cpufreq maximum, else "cpu MHz" of /proc/cpuinfo);
// 0 when unknown.
int processorMHz();
// Kernel release as major + minor / 100 (6.01 for 6.1, 6.12 for 6.12); 0 when unknown.
double kernelVersion();
// The system's name and version for the log, e.g. "Debian GNU/Linux 12 (bookworm), Linux 6.1.0".
std::string systemDescription();

// Power status in the form the battery query reads it.
struct PowerStatus {
  int percent = 255;          // 0..100, 255 unknown
  uint32_t lifeTime = 0;      // seconds left, 0 unknown
  uint32_t fullLifeTime = 0;  // seconds when full, 0 unknown
  int flag = 0;               // 1 high, 2 low, 4 critical, 8 charging, 128 no battery, 0 unknown
  int acLine = 1;             // 0 on battery, 1 on mains
};
// Reads the power supplies under sysRoot (normally /sys/class/power_supply).
PowerStatus readPowerStatus(const std::string& sysRoot = "/sys/class/power_supply");

// The first line of a small text file (bounded to 4 KiB), without the line break; empty
// when unreadable.
std::string readFirstLine(const std::string& path);

}  // namespace tnv::platform
