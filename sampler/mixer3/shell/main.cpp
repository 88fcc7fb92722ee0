// Turnova's entry point.
#include <cstdio>

#include "deckcore/timebase.h"
#include "shell/deckcore_binding.h"

TNV_DECKCORE_IMPORT(timeGetExactTime)

int main() {
  try {
    std::printf("Turnova: engine clock %.3f ms\n", dc::timeGetExactTime());
  } catch (const turnova::DeckcoreBindError& e) {
    std::fprintf(stderr, "Turnova: %s\n", e.what());
    return 1;
  }
  return 0;
}
