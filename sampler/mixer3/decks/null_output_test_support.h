#pragma once
// Shared by the deck tests that play through the engine itself: deckcore on its null output
// for the whole suite, and fresh deck records and settings sized for whole-file loads.
#include "decks/deck_operations.h"
#include "decks/deck_test_support.h"
#include "deckcore/output.h"
#include "shell/deckcore_binding.h"
#include "tests/support/build_paths.h"

TNV_DECKCORE_IMPORT(dsp_asio_create)
TNV_DECKCORE_IMPORT(dsp_asio_destroy)

namespace turnova::testing {

class NullOutputDeckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setDeckcoreFolder(TNV_BIN_DIR);
    ASSERT_EQ(dc::dsp_asio_create("Null output"), 0);
  }
  static void TearDownTestSuite() { dc::dsp_asio_destroy(); }
  void SetUp() override {
    testApp();
    for (DeckState& d : players) d = DeckState{};
    settings = Settings{};
    settings.outputDriver = "ASIO - Null output";
    settings.asioMaxMemory = 400 * 1000 * 1000;
    settings.memoryPerStream = 30 * 1000 * 1000;
    settings.asioCpuLoad = 60;
    setTagFileReader({});
  }
  QTemporaryDir dir;
};

}  // namespace turnova::testing
