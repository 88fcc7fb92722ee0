/*
 * Reads facts about the machine and its system from /proc, /sys, /etc/os-release and system calls.
 * Nothing is cached or shared, so each call reads afresh. What cannot be read becomes a plain
 * fallback instead of an error: an empty string, 0, or 1 for the processor count. The text sources
 * go through readFirstLine and cpuinfoValue, which strip line ends so that callers can compare or
 * convert the value directly.
 */
#include "platform/system/machine_facts.h"

#include <dirent.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tnv::platform {

namespace {

// The value of "key : value" lines of /proc/cpuinfo (first processor).
std::string cpuinfoValue(const char* key) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen("/proc/cpuinfo", "re"), std::fclose);
  if (!f) return {};
  char line[1024];
  const size_t keyLen = std::strlen(key);
  while (std::fgets(line, sizeof line, f.get())) {
    // Only the start of the line is compared, so a key that begins another key takes whichever
    // line comes first.
    if (std::strncmp(line, key, keyLen) != 0) continue;
    const char* colon = std::strchr(line, ':');
    if (!colon) continue;
    std::string v(colon + 1);
    while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
    while (!v.empty() && v.front() == ' ') v.erase(v.begin());
    return v;
  }
  return {};
}

// Leading digits are enough, so "85 x" gives 85; the fallback is for text that does not start with
// a number.
int toInt(const std::string& s, int fallback) {
  if (s.empty()) return fallback;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  return end == s.c_str() ? fallback : static_cast<int>(v);
}

}  // namespace

// A missing, unreadable or empty file all give an empty string. At most 4095 bytes of the line are
// returned.
std::string readFirstLine(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "re"), std::fclose);
  if (!f) return {};
  char buf[4096];
  if (!std::fgets(buf, sizeof buf, f.get())) return {};
  std::string s(buf);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

int onlineProcessorCount() {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

uint64_t totalMemoryBytes() {
  struct sysinfo si{};
  if (::sysinfo(&si) != 0) return 0;
  // totalram counts units of mem_unit bytes. Widening before the multiplication keeps it from
  // overflowing where long has 32 bits.
  return static_cast<uint64_t>(si.totalram) * si.mem_unit;
}

std::string processorName() { return cpuinfoValue("model name"); }

int processorMHz() {
  // The kernel gives this in kHz: 3600000 becomes 3600. Without it the current speed from cpuinfo
  // is rounded, 2399.998 to 2400.
  const int khz = toInt(readFirstLine("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"), 0);
  if (khz > 0) return khz / 1000;
  const std::string mhz = cpuinfoValue("cpu MHz");
  return mhz.empty() ? 0 : static_cast<int>(std::atof(mhz.c_str()) + 0.5);
}

double kernelVersion() {
  struct utsname u{};
  if (::uname(&u) != 0) return 0.0;
  int major = 0, minor = 0;
  if (std::sscanf(u.release, "%d.%d", &major, &minor) < 1) return 0.0;
  // The minor number takes two decimals, so that 6.8 becomes 6.08 and stays below 6.10. The order
  // holds for minors up to 99.
  return major + minor / 100.0;
}

std::string systemDescription() {
  std::string name;
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen("/etc/os-release", "re"), std::fclose);
  if (f) {
    char line[512];
    while (std::fgets(line, sizeof line, f.get())) {
      if (std::strncmp(line, "PRETTY_NAME=", 12) != 0) continue;
      // Skips the 12 characters of the key; the quotes around the value are stripped next.
      name = line + 12;
      while (!name.empty() && (name.back() == '\n' || name.back() == '"')) name.pop_back();
      if (!name.empty() && name.front() == '"') name.erase(name.begin());
    }
  }
  struct utsname u{};
  const std::string kernel = ::uname(&u) == 0 ? std::string(u.sysname) + " " + u.release : "";
  if (name.empty()) return kernel;
  return kernel.empty() ? name : name + ", " + kernel;
}

PowerStatus readPowerStatus(const std::string& sysRoot) {
  PowerStatus st;
  st.flag = 128;  // no battery until one is found
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(sysRoot.c_str()), ::closedir);
  if (!dir) return st;
  bool sawMains = false, mainsOnline = false, sawBattery = false;
  while (const dirent* e = ::readdir(dir.get())) {
    if (e->d_name[0] == '.') continue;
    const std::string base = sysRoot + "/" + e->d_name + "/";
    const std::string type = readFirstLine(base + "type");
    if (type == "Mains") {
      sawMains = true;
      mainsOnline = mainsOnline || readFirstLine(base + "online") == "1";
    } else if (type == "Battery" && !sawBattery) {
      // An empty battery slot is passed over, so a later battery can still be the one reported.
      // Without a "present" file the battery counts as there.
      if (readFirstLine(base + "present") == "0") continue;
      sawBattery = true;
      const int capacity = toInt(readFirstLine(base + "capacity"), -1);
      // 255 stands for a charge that is missing or outside 0 to 100.
      st.percent = (capacity >= 0 && capacity <= 100) ? capacity : 255;
      const std::string status = readFirstLine(base + "status");
      st.flag = status == "Charging" ? 8 : 0;
      if (status == "Discharging") st.acLine = 0;
    }
  }
  // Done after the loop so that a mains entry overrides what the battery status suggested, in
  // whatever order the folder lists them. One online supply among several is enough.
  if (sawMains) st.acLine = mainsOnline ? 1 : 0;
  return st;
}

}  // namespace tnv::platform
