#pragma once
// Whether a check judges the pace of what it hears or of what it types: the instrumented builds
// run several times slower and miss periods on a loaded machine, so there a check follows every
// step and the plain build judges the pace.

namespace tnv::testing {

#ifdef TNV_SANITIZED
inline constexpr bool kJudgePace = false;
#else
inline constexpr bool kJudgePace = true;
#endif

}  // namespace tnv::testing
