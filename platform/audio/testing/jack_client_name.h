#pragma once
// Test support: a name for a test's own JACK client that no other process uses. JACK names a
// client's notification socket in /dev/shm after the client and the user only, not its server:
// two clients of one name opening at once on two servers take each other's socket, and the
// servers then refuse them ("NotifyAddClient new_client fails"). Checks run many servers at once.
#include <unistd.h>

#include <string>

namespace tnv::testing {

inline std::string ownJackClientName(const std::string& base) { return base + "_" + std::to_string(getpid()); }

}  // namespace tnv::testing
