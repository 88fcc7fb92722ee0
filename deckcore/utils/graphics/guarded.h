#pragma once
// Runs an export's body so that no exception crosses the library boundary; a failure gives
// the export's failure value.
#include <utility>

namespace deckcore {

template <typename R, typename Fn>
R guarded(R failure, Fn&& body) noexcept {
  try {
    return std::forward<Fn>(body)();
  } catch (...) {
    return failure;
  }
}

template <typename Fn>
void guardedVoid(Fn&& body) noexcept {
  try {
    std::forward<Fn>(body)();
  } catch (...) {
  }
}

}  // namespace deckcore
