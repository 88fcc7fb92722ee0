#pragma once
// The device library's output and recording devices, listed on a thread of the probe's own:
// PortAudio's JACK host joins the JACK server while it lists them, and a server that does not
// answer keeps it waiting for each request's timeout. The options read the last probe's lists
// at once and never wait for one. Threads: probe(), probing() and last() on the interface
// thread; the probe's thread writes its lists under the probe's lock. A probe's state is shared
// with its thread, so one stuck on a stopped server is neither freed under it nor waited for.
#include <QStringList>

namespace turnova {

struct ProbedDevices {
  QStringList outputs;      // the system's devices, then the null output
  QStringList cardOutputs;  // in exclusive mode: the cards' own devices, then the null output
  QStringList recorders;    // the system's recording devices, then the null input
};

// Starts a probe unless one is running.
void probeDevices();
bool devicesProbing();
// The last finished probe's lists; empty ones before the first ends.
ProbedDevices probedDevices();

}  // namespace turnova
