// Vinyl control over a real JACK server on the dummy back end: the deck's input pair is the
// engine's JACK input ports, and a client of the test plays a tone into them.
#include <QStandardPaths>

#include "deckcore/deck.h"
#include "decks/asio_setup.h"
#include "decks/deck_engine.h"
#include "decks/jack_test_clients.h"
#include "platform/audio/testing/jack_test_server.h"
#include "shell/deckcore_binding.h"
#include "vinyl/timecode_kind.h"
#include "vinyl/vinyl_test_support.h"
#include "ci_skip.h"

TNV_DECKCORE_IMPORT(dsp_asio_getFinalScratchParameter)

namespace turnova::testing {
namespace {

// The deck's code-table decoder read directly: the player parameters read 0 for a deck
// without a track.
double decoderValue(int deck, int id) { return dc::dsp_asio_getFinalScratchParameter(deck, id); }

class VinylOnJack : public VinylTest {
 protected:
  void TearDown() override {
    CloseASIO();
    setDeckEngine(&engine);
    VinylTest::TearDown();
  }
};

TEST_F(VinylOnJack, AnAsioInputRoutesTheJackInputPairToTheDecksDecoderUntilItStops) {
  if (QStandardPaths::findExecutable("jackd").isEmpty()) TNV_SKIP_UNLESS_CI() << "jackd is not installed";
  tnv::testing::JackTestServer server(256, 48000);
  ASSERT_TRUE(server.running()) << "jackd -d dummy did not start";
  const QString driver = QStringLiteral("ASIO - JACK (%1)").arg(QString::fromStdString(server.name()));
  settings.outputDriver = driver;
  settings.inputDevice[0] = driver;
  settings.inputAsioChannels[0] = "0/1";
  settings.outputAsioChannels[0] = "0/1";
  settings.vinylGain[0] = 1.5f;
  asioOpen = false;
  setDeckEngine(nullptr);  // deckcore itself

  startVinylControl(0, 0, static_cast<int>(TimecodeKind::Turnova));
  ASSERT_TRUE(asioOpen);
  ASSERT_TRUE(vinylActive[0]);
  // The decoder was there before the settings came, so it holds them.
  EXPECT_EQ(decoderValue(0, 20), 4.0);
  EXPECT_FLOAT_EQ(static_cast<float>(decoderValue(0, 19)), settings.vinylGain[0]);

  JackToneClient tone;
  ASSERT_TRUE(tone.ok());
  const std::vector<std::string> inputs = jackPortsEndingIn(tone.client(), ":in_[12]$", JackPortIsInput);
  ASSERT_EQ(inputs.size(), 2u);
  ASSERT_TRUE(tone.connectTo(inputs[0], inputs[1]));
  ASSERT_TRUE(tone.waitFrames(tone.rate() / 2));
  constexpr int kSamplesProcessed = 6;
  constexpr int kSignalStrength = 13;
  const double heard = decoderValue(0, kSamplesProcessed);
  EXPECT_GT(heard, 0.0);
  EXPECT_GT(decoderValue(0, kSignalStrength), 0.0);
  std::printf("decoder took %.0f frames of the tone; signal strength %.0f\n", heard,
              decoderValue(0, kSignalStrength));

  // Stopped, the pair no longer reaches the decoder: its frame count stands while the tone runs on.
  stopVinylControl(0);
  EXPECT_FALSE(vinylActive[0]);
  ASSERT_TRUE(tone.waitFrames(4 * 256));
  const double atStop = decoderValue(0, kSamplesProcessed);
  ASSERT_TRUE(tone.waitFrames(tone.rate() / 4));
  EXPECT_EQ(decoderValue(0, kSamplesProcessed), atStop);
}

}  // namespace
}  // namespace turnova::testing
