#pragma once
// Brake and start-up ramps of decks 0-3, in ms (0 none). brakeSpeedRestore goes back into
// brakeSpeed after a stop (0 for a brake meant for the next stop only).
// User-interface thread only.
#include <array>

namespace turnova {

inline std::array<double, 4> brakeSpeed{};
inline std::array<double, 4> brakeSpeedRestore{};
inline std::array<double, 4> startupSpeed{};
inline std::array<double, 4> startupSpeedRestore{};
// Time without jog events after which a scratch of modes 8 and 9 counts as let go.
inline int jogReleaseMs = 200;

}  // namespace turnova
