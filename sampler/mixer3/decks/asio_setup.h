#pragma once
// The low-latency driver's set-up. Placeholder until the start-up and shutdown issue builds it.

namespace turnova {

// Opens the low-latency driver when it is not open (mode 0: as the settings say).
void InitASIO(int mode);

}  // namespace turnova
