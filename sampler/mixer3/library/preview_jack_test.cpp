// The preview player on the engine itself, over a JACK server of the test's own (dummy back
// end): a WAV of a tone plays in slot 4 and its position moves with the frames the server runs.
#include <QStandardPaths>

#include "decks/asio_setup.h"
#include "decks/click_track_test_support.h"
#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/deck_test_support.h"
#include "decks/jack_test_clients.h"
#include "library/playlist_window.h"
#include "platform/audio/testing/jack_test_server.h"
#include "platform/forms/prompter.h"
#include "shell/deckcore_binding.h"
#include "ci_skip.h"
#include "tests/support/build_paths.h"

namespace turnova::testing {
namespace {

constexpr int kRate = 48000;

class PreviewOnJack : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    setDeckcoreFolder(TNV_BIN_DIR);
    setDeckEngine(nullptr);  // deckcore itself
  }
  void TearDown() override {
    frmPlaylist::previewTrackStop();
    deckEngine().dsp_asio_closePlayer(4, 1);
    CloseASIO();
    setDeckEngine(&engine);
    DeckTest::TearDown();
  }
  tnv::platform::ScriptedPrompter prompts;
  tnv::platform::ScopedPrompter scopedPrompts{prompts};
};

TEST_F(PreviewOnJack, AWavPlaysInSlotFourAndItsPositionAdvances) {
  if (QStandardPaths::findExecutable("jackd").isEmpty()) TNV_SKIP_UNLESS_CI() << "jackd is not installed";
  tnv::testing::JackTestServer server(256, kRate);
  ASSERT_TRUE(server.running()) << "jackd -d dummy did not start";
  const QString tone = dir.path() + "/tone.wav";
  writeToneTrack(tone, 44100, 20, 440);
  settings.outputDriver = QStringLiteral("ASIO - JACK (%1)").arg(QString::fromStdString(server.name()));
  settings.outputAsioChannels = {"0/1", "", "", ""};
  settings.sampleRate = kRate;
  settings.outputMode = 1;
  InitASIO(false);
  ASSERT_TRUE(asioOpen);
  JackLevelCapture capture;
  ASSERT_TRUE(capture.ok());

  frmPlaylist::previewTrackStart(tone);
  EXPECT_EQ(players[4].fileName, tone);
  EXPECT_EQ(deckEngine().dsp_asio_getPlayerParameter(4, 0, 0, 0), 1.0);
  // Loading runs on the engine's loading thread: the position moves once frames come.
  ASSERT_TRUE(capture.waitFrames(kRate / 2));
  const double first = deckEngine().dsp_asio_getPlayerParameter(4, 1, 0, 0);
  ASSERT_TRUE(capture.waitFrames(kRate));
  const double later = deckEngine().dsp_asio_getPlayerParameter(4, 1, 0, 0);
  EXPECT_GT(later, first + 44100 * 0.5) << first << " -> " << later;
  // Forward by 5 s from there.
  frmPlaylist::previewTrackFF(5);
  EXPECT_GE(deckEngine().dsp_asio_getPlayerParameter(4, 1, 0, 0), later + 5 * 44100 - 1);
  frmPlaylist::previewTrackStop();
  EXPECT_EQ(deckEngine().dsp_asio_getPlayerParameter(4, 0, 0, 0), 0.0);
}

}  // namespace
}  // namespace turnova::testing
