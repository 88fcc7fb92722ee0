// Turnova's entry point.
#include <cstdio>

#include "platform/window/quit_signals.h"
#include "shell/deckcore_binding.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  // Caught before anything starts, so an early signal still ends in the orderly shutdown.
  tnv::platform::catchQuitSignals();
  try {
    return turnova::Main(argc, argv);
  } catch (const turnova::DeckcoreBindError& e) {
    std::fprintf(stderr, "Turnova: %s\n", e.what());
    return 1;
  }
}
