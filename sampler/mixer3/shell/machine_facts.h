#pragma once
// Facts about the machine that choose the defaults: processor speed and count, memory and
// the system's name. Read from /proc and /sys: the speed is the processor's maximum frequency
// (the current one drops with power saving), the count is the online processors.
#include <QString>

namespace turnova {

inline int cpuMHz = 0;          // 0 when the system does not say
inline int processorCount = 1;
inline QString processorName;
inline int ramMB = 0;
inline QString osVersionText;

struct MachineFacts {
  int cpuMHz = 0;
  int processorCount = 1;
  QString processorName;
  int ramMB = 0;
  QString osVersionText;
};

// Reads the facts below a root folder ("/" on a live system; tests pass a fake tree).
MachineFacts readMachineFacts(const QString& root);
// Sets the globals above from the live system; logs "Error getting pc info: " on failure
// and keeps what it had set.
void getPCInfo();
// "PCInfo: " RAM " MB - " MHz " Mhz - " system " - " processor " - " count " cores"
QString pcInfoLogLine();

}  // namespace turnova
