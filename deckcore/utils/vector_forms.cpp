#include "utils/vector_forms.h"

#include <cstdlib>
#include <cstring>

namespace deckcore {

// Both are asked for by the loops' own static initialisers, in any order: each answer is made
// once, on first use.
bool processorRunsAvx2Fma() {
  static const bool runs = [] {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();  // may run before the library's own processor probe
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
  }();
  return runs;
}

bool vectorFormsRun() {
  static const bool run = [] {
    const char* baseline = std::getenv("TNV_VECTOR_BASELINE");
    return processorRunsAvx2Fma() && !(baseline && std::strcmp(baseline, "1") == 0);
  }();
  return run;
}

}  // namespace deckcore
