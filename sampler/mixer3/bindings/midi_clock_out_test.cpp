// The MIDI clock output on the engine's clock thread, with a recording output in place of a
// MIDI port: it opens and ticks only while asked for, and stops before its output closes.
#include "bindings/midi_clock_out.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "decks/deck_test_support.h"
#include "shell/frame_jobs.h"

namespace turnova::testing {
namespace {

using tnv::platform::RecordingMidiOut;

class MidiClockOutTest : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    setMidiClockOutOpener([this](int device) -> std::unique_ptr<tnv::platform::MidiOut> {
      openedDevice = device;
      if (failOpen) return nullptr;
      auto out = std::make_unique<RecordingMidiOut>();
      output = out.get();
      return out;
    });
  }
  void TearDown() override {
    midiOutClockStop();
    setMidiClockOutOpener({});
    DeckTest::TearDown();
  }
  // Clock ticks (0xF8) sent so far.
  size_t ticks() const {
    size_t n = 0;
    for (const auto& s : output->sent()) n += (s.message & 0xFF) == 0xF8;
    return n;
  }
  bool waitForTicks(size_t count) const {
    for (int i = 0; i < 1000 && ticks() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ticks() >= count;
  }

  RecordingMidiOut* output = nullptr;
  int openedDevice = -1;
  bool failOpen = false;
};

TEST_F(MidiClockOutTest, TicksOnTheChosenOutputWhileItRunsAndNoneAfterItStops) {
  settings.sendMidiClock = true;
  settings.midiClockDevice = 2;
  midiOutClockStart();
  ASSERT_TRUE(midiClockOutOpen);
  EXPECT_EQ(openedDevice, 2);
  EXPECT_EQ(midiClockOutHandle(), output);
  ASSERT_TRUE(waitForTicks(3));
  midiOutClockUpdate();  // keeps ticking at the leading deck's tempo
  const size_t before = ticks();
  ASSERT_TRUE(waitForTicks(before + 2));

  // The clock thread ends before the output closes (the race detector sees a send on a
  // closed output otherwise).
  midiOutClockStop();
  EXPECT_FALSE(midiClockOutOpen);
  EXPECT_EQ(midiClockOutHandle(), nullptr);
}

TEST_F(MidiClockOutTest, StaysOffWithoutTheOptionOrAnOutput) {
  settings.sendMidiClock = false;
  midiOutClockStart();
  EXPECT_FALSE(midiClockOutOpen);
  EXPECT_EQ(openedDevice, -1);

  settings.sendMidiClock = true;
  failOpen = true;
  midiOutClockStart();
  EXPECT_FALSE(midiClockOutOpen);
  EXPECT_EQ(midiClockOutHandle(), nullptr);
  EXPECT_TRUE(logTexts().join(u'\n').contains(QStringLiteral("MIDI clock output 0 cannot be opened")));
}

}  // namespace
}  // namespace turnova::testing
