#pragma once
// How long the machine kept a thread waiting for a processor while it could run (the kernel's
// run-queue delay, /proc/.../schedstat). A pace judged in wall time counts that wait in, and on a
// machine loaded beyond its processors it is the load's and not the program's: a check takes it
// off, or widens its bound by it, instead of failing on a busy machine. On a quiet machine it is
// close to nothing, so the bound stays what it is.
#include <sys/types.h>

#include <cstdio>
#include <string>

namespace tnv::testing {

// In milliseconds, the calling thread's, or with a process number that process's main thread's,
// time on a processor (*running) and waiting for one (*waiting); false where the kernel keeps no
// such count.
inline bool processorTimesMs(pid_t process, double* running, double* waiting) {
  const std::string path = process > 0 ? "/proc/" + std::to_string(process) + "/schedstat" : "/proc/thread-self/schedstat";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  unsigned long long ran = 0, waited = 0;
  const bool read = std::fscanf(f, "%llu %llu", &ran, &waited) == 2;
  std::fclose(f);
  if (read) *running = static_cast<double>(ran) / 1e6, *waiting = static_cast<double>(waited) / 1e6;
  return read;
}

// The wait for a processor alone, as above; -1 where the kernel keeps no such count.
inline double runDelayMs(pid_t process = 0) {
  double running = 0, waiting = 0;
  return processorTimesMs(process, &running, &waiting) ? waiting : -1;
}

}  // namespace tnv::testing
