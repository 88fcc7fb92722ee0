#pragma once
// The -stability switch's self-exercise: in every tenth frame decks 0 and 1 are sought, loaded
// and started at random, so that a long unattended run shows crashes and leaks. One generator,
// seeded once per run. User-interface thread only.
#include <random>

namespace turnova {

inline std::mt19937 stabilityRandom{std::random_device{}()};

void stabilityTest();

}  // namespace turnova
