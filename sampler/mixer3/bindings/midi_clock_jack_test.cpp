// The MIDI clock as gear on the other end of the cable receives it: the engine's own clock
// thread (deckcore itself, not the recording engine) sending through a JACK MIDI output to a
// capture client of the test, on a private synchronous JACK server with the dummy back end.
// Spacings are measured in frames the server ran and turned into the wall clock's milliseconds,
// which the clock thread paces itself by, with notes of the server's frame time taken meanwhile.
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cstdio>

#include "bindings/key_bindings.h"
#include "bindings/midi_clock_out.h"
#include "decks/deck_state.h"
#include "decks/deck_test_support.h"
#include "platform/audio/testing/jack_test_server.h"
#include "platform/forms/prompter.h"
#include "platform/midi/midi_out.h"
#include "platform/midi/testing/jack_frame_ruler.h"
#include "shell/deckcore_binding.h"
#include "ci_skip.h"
#include "tests/support/build_paths.h"

namespace turnova::testing {
namespace {

constexpr int kPeriod = 256;
constexpr int kRate = 48000;

using Events = std::vector<tnv::testing::JackMidiCapture::Event>;

// Spacing in wall-clock ms of the timing clocks over three seconds from frame `from` on; 0
// until the ruler's notes cover them.
double clockSpacingMs(const Events& events, std::uint64_t from, const tnv::testing::JackFrameRuler& ruler) {
  std::vector<std::uint64_t> frames;
  for (const auto& e : events)
    if (e.length == 1 && e.bytes[0] == 0xF8) frames.push_back(e.frame);
  return ruler.spacingOverMs(frames, from, 3000);
}

class MidiClockOnJack : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    if (QStandardPaths::findExecutable(QStringLiteral("jackd")).isEmpty()) TNV_SKIP_UNLESS_CI() << "jackd is not installed";
    setDeckcoreFolder(TNV_BIN_DIR);
    setDeckEngine(nullptr);  // deckcore's own clock thread
  }
  void TearDown() override {
    midiOutClockStop();
    for (const auto& a : prompts.asked()) ADD_FAILURE() << "asked: " << a.text;
    setDeckEngine(&engine);
    DeckTest::TearDown();
  }
  // Waits until `enough` holds for what the capture has, or a generous limit passes.
  template <class Enough>
  Events waitFor(const tnv::testing::JackMidiCapture& capture, Enough enough) {
    for (int i = 0; i < 3000; ++i) {
      Events events = capture.events();
      if (enough(events)) return events;
      QThread::msleep(10);
    }
    return capture.events();
  }
  tnv::platform::ScriptedPrompter prompts;
  tnv::platform::ScopedPrompter scopedPrompts{prompts};
};

TEST_F(MidiClockOnJack, ClocksFollowTheMasterDeckAndTransportBytesArriveWhole) {
  tnv::testing::JackTestServer server(kPeriod, kRate, tnv::testing::JackTestServer::Mode::Synchronous);
  ASSERT_TRUE(server.running()) << "jackd -d dummy did not start";
  tnv::testing::JackMidiCapture capture;
  tnv::testing::JackFrameRuler ruler;
  ASSERT_TRUE(ruler.ok());
  const auto outputs = tnv::platform::midiOutputNames();
  const auto at = std::find(outputs.begin(), outputs.end(), capture.portName());
  ASSERT_NE(at, outputs.end());

  // Deck 1 plays at 120 BPM and is the louder; deck 2 plays at 128.
  players[0].bpm = 120;
  players[1].bpm = 128;
  players[0].mainGain = 0.8f;
  players[1].mainGain = 0.5f;
  players[1].crossfaderGain = 1;
  players[0].paused = players[1].paused = false;
  settings.sendMidiClock = true;
  settings.midiClockDevice = static_cast<int>(at - outputs.begin());
  midiOutClockStart();
  ASSERT_TRUE(midiClockOutOpen);
  EXPECT_EQ(midiClockMaster(), 0);

  const auto clocks = [](const Events& events, std::uint64_t from) {
    return std::count_if(events.begin(), events.end(),
                         [&](const auto& e) { return e.frame >= from && e.bytes[0] == 0xF8; });
  };
  // From a second after the first clock: the span must not hold the start itself, while the
  // new output client joins the server's graph.
  Events events = waitFor(capture, [&](const Events& e) { return clocks(e, 0) > 0; });
  const std::uint64_t started = std::max(ruler.firstFrame(), events.front().frame + kRate);
  events = waitFor(capture, [&](const Events& e) { return clockSpacingMs(e, started, ruler) > 0; });
  const double at120 = clockSpacingMs(events, started, ruler);
  EXPECT_NEAR(at120, 20.833, 0.5);

  // Deck 1 pauses: deck 2 leads from the next update.
  players[0].paused = true;
  const std::uint64_t updated = events.back().frame + kRate / 10;  // past anything still queued
  midiOutClockUpdate();
  EXPECT_EQ(midiClockMaster(), 1);
  events = waitFor(capture, [&](const Events& e) { return clockSpacingMs(e, updated, ruler) > 0; });
  const double at128 = clockSpacingMs(events, updated, ruler);
  EXPECT_NEAR(at128, 19.531, 0.5);

  // The transport words while the clock runs: each a whole one-byte event of its own.
  const std::size_t before = events.size();
  for (const char* word : {"midiclock_sendstart", "midiclock_sendstop", "midiclock_sendcontinue"}) {
    Keyb_RunCommand(0, QString::fromLatin1(word), QString(), 0);
    Keyb_RunCommand(0, QString::fromLatin1(word), QString(), -1);
    QThread::msleep(7);  // off the clock's grid
  }
  events = waitFor(capture, [&](const Events& e) {
    return e.size() > before &&
           std::count_if(e.begin() + static_cast<long>(before), e.end(), [](const auto& x) { return x.bytes[0] != 0xF8; }) >= 3 &&
           clocks(e, e[before].frame) >= 10;
  });
  std::vector<std::uint8_t> transport;
  for (std::size_t i = before; i < events.size(); ++i) {
    EXPECT_EQ(events[i].length, 1) << i;
    if (events[i].bytes[0] != 0xF8) transport.push_back(events[i].bytes[0]);
  }
  EXPECT_EQ(transport, (std::vector<std::uint8_t>{0xFA, 0xFC, 0xFB}));
  std::printf("MIDI clock on JACK (%d frames at %d Hz): 120 BPM %.3f ms apart, 128 BPM %.3f ms apart\n", kPeriod, kRate,
              at120, at128);
}

}  // namespace
}  // namespace turnova::testing
