// Figures of the controller paths that run for every message and every frame: a jog message
// allocates nothing, and the BCD's LED job of a frame, quiet and busy. The times are printed
// for the record; the tests judge only what the paths do.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "controllers/bcd2000.h"
#include "controllers/controller_helpers.h"
#include "controllers/controller_test_support.h"
#include "controllers/controllers.h"
#include "controllers/me701.h"
#include "controllers/numark_total_control.h"
#include "controllers/vci100.h"
#include "decks/deck_modes.h"
#include "library/playlist_window.h"
#include "shell/program_state.h"
#include "shell/settings.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace turnova {
namespace {

// Deck operations that answer "playing" and keep no record, so only the jog path is counted.
class QuietDeckActions final : public DeckActions {
 public:
  int IsStopped(int) override { return 0; }
  double GetSongPosition(int) override { return 1000; }
  void SetJogMode(int deck, int mode, double, int) override { players[static_cast<std::size_t>(deck)].jogMode = mode; }
};

class ControllerFigures : public testing::ControllerTest {
 protected:
  static constexpr int kFrames = 2000;
  // Microseconds a frame of the LED job takes, over kFrames frames of the simulated clock.
  double perFrameUs(void (*job)()) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
      job();
      advance(25);
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kFrames;
  }
};

TEST_F(ControllerFigures, AJogMessageAllocatesNothing) {
  QuietDeckActions quiet;
  setDeckActions(&quiet);
  resetJogState();
  players[0].discMode = 1;
  players[0].jogMode = kJogScratchAutoRelease;
  constexpr int kCalls = 200000;
  allocations = 0;
  counting = true;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) {
    jogMove(0, (i & 1) ? 6 : -6, false, 1000000.0 + i, 3.0);
  }
  const auto spent = std::chrono::steady_clock::now() - start;
  counting = false;
  EXPECT_EQ(allocations.load(), 0);
  std::printf("jogMove (scratch): %.0f ns a call, %ld allocations in %d calls\n",
              std::chrono::duration<double, std::nano>(spent).count() / kCalls, allocations.load(), kCalls);
  setDeckActions(&deck);
}

TEST_F(ControllerFigures, TheLedJobOfAQuietFrameSendsNothing) {
  ports.inputs = {QStringLiteral("BCD2000 MIDI 1")};
  frmBCD2000::BCD_Connect();
  ASSERT_TRUE(frmBCD2000::bcdConnected);
  frmBCD2000::updateLeds();
  ports.sent.clear();
  engine.takeLog();
  const double quiet = perFrameUs(&frmBCD2000::updateLeds);
  EXPECT_TRUE(ports.sent.empty());
  EXPECT_TRUE(engine.callsTo({QStringLiteral("dsp_set"), QStringLiteral("dsp_asio_set")}).isEmpty())
      << "a quiet frame hands nothing to the engine";
  // Busy: both decks browse, split cue blinks, the play LEDs blink near the end.
  for (int d = 0; d < 2; ++d) players[static_cast<std::size_t>(d)].discMode = 2;
  frmPlaylist::ActiveListBoxNb = 2;
  splitCueMode = 2;
  const double busy = perFrameUs(&frmBCD2000::updateLeds);
  EXPECT_GT(ports.sent.size(), static_cast<std::size_t>(kFrames / 4));
  std::printf("BCD LED job per frame: quiet %.2f us, busy %.2f us (%zu messages in %d frames); the frame is 25 ms\n",
              quiet, busy, ports.sent.size(), kFrames);
  frmPlaylist::ActiveListBoxNb = 0;
  splitCueMode = 0;
  frmBCD2000::BCD_Disconnect();
}

TEST_F(ControllerFigures, TheNumarksQuietFrameSendsNothing) {
  settings.numarkMidiDevice = QStringLiteral("TotalTrack Control");
  frmTotalControl::NTC_Connect();
  ASSERT_TRUE(frmTotalControl::ntcConnected);
  frmTotalControl::updateLeds();
  ports.sent.clear();
  engine.takeLog();
  const double quiet = perFrameUs(&frmTotalControl::updateLeds);
  EXPECT_TRUE(ports.sent.empty());
  EXPECT_TRUE(engine.callsTo({QStringLiteral("dsp_set"), QStringLiteral("dsp_asio_set")}).isEmpty())
      << "a quiet frame hands nothing to the engine";
  // Busy: deck 1 browses (LED 86 blinks) and both decks show the chasing hot cues under shift.
  players[0].discMode = 2;
  for (int note : {60, 51}) {
    ports.messages.push_back(shortMidi(0x90, note, 0x7F));
    frmTotalControl::handleCuedMessages();
  }
  const double busy = perFrameUs(&frmTotalControl::updateLeds);
  EXPECT_GT(ports.sent.size(), static_cast<std::size_t>(kFrames / 4));
  std::printf("Numark LED job per frame: quiet %.2f us, busy %.2f us (%zu messages in %d frames); the frame is 25 ms\n",
              quiet, busy, ports.sent.size(), kFrames);
  frmTotalControl::NTC_Disconnect();
  frmTotalControl::unload();
}

// Every MIDI model's frame job at once: both Vestax units, the Numark and the ME-701 on the
// recorded ports, quiet and then busy (pads flashing under held modifiers, a browsing jog LED).
TEST_F(ControllerFigures, TheMidiModelsFrameWithBothVestaxUnits) {
  settings.vci100MidiDevice = {QStringLiteral("Vestax PC-CONTROLLER"), QStringLiteral("Vestax 2")};
  settings.vci100Channels = {0, 1};
  settings.numarkMidiDevice = QStringLiteral("TotalTrack Control");
  settings.me701MidiDevice = QStringLiteral("ME-701");
  frmVCI100::VCI_Connect();
  frmTotalControl::NTC_Connect();
  frmME701::Connect();
  ASSERT_TRUE(frmVCI100::vciConnected && frmTotalControl::ntcConnected && frmME701::me701Connected);
  const auto frame = [] {
    frmVCI100::updateLeds();
    frmTotalControl::updateLeds();
    frmME701::updateLeds();
  };
  frame();
  frame();
  frmVCI100::updateLeds();
  ports.sent.clear();
  const double vestaxQuiet = perFrameUs(&frmVCI100::updateLeds);
  EXPECT_TRUE(ports.sent.empty()) << "a quiet frame sends the Vestax units nothing";
  const double quiet = perFrameUs(frame);
  ports.sent.clear();
  frmVCI100::injectNote(68, true);
  frmVCI100::injectNote(53, true);  // shift B on deck 0 besides: the loop lengths win
  players[0].discMode = 2;
  for (int note : {60, 51}) {
    ports.messages.push_back(shortMidi(0x90, note, 0x7F));
    frmTotalControl::handleCuedMessages();
  }
  const double busy = perFrameUs(frame);
  EXPECT_GT(ports.sent.size(), static_cast<std::size_t>(kFrames / 4));
  std::printf("Vestax x2 + Numark + ME-701 frame jobs: quiet %.2f us (Vestax alone %.2f us), busy %.2f us "
              "(%zu messages in %d frames); the frame is 25 ms\n",
              quiet, vestaxQuiet, busy, ports.sent.size(), kFrames);
  frmVCI100::injectNote(53, false);
  frmVCI100::injectNote(68, false);
  frmME701::Disconnect();
  frmTotalControl::NTC_Disconnect();
  frmVCI100::VCI_Disconnect();
  frmTotalControl::unload();
  frmVCI100::unload();
  frmME701::unload();
}

}  // namespace
}  // namespace turnova
