// Turnova's entry point.
#include <cstdio>

#include "shell/deckcore_binding.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  try {
    return turnova::Main(argc, argv);
  } catch (const turnova::DeckcoreBindError& e) {
    std::fprintf(stderr, "Turnova: %s\n", e.what());
    return 1;
  }
}
