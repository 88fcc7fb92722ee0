// The program as a new user with a Behringer BCD meets it: turnova on an Xvfb server of the
// test's own with its default skin, its output on a private JACK server (dummy back end), a
// tone track on deck 1 from the command line and a dj.ini with the BCD switched on. The unit
// is two JACK MIDI clients of the test whose ports read as "BCD2000 MIDI 1": one plays the
// unit's buttons into the program, the other captures what the program sends to its LEDs.
// Sound is captured by another client, so every check counts frames the server ran.
#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <vector>

#include "bindings/program_on_jack_test_support.h"
#include "shell/settings_items.h"

namespace turnova {
namespace {

constexpr int kRate = testing::ProgramOnJack::kRate;
constexpr const char* kPortName = "BCD2000 MIDI 1";

// The unit: its buttons (an output port on client "BCD2000") and its LEDs (an input port on
// client "BCD2000 MIDI"); both ports are listed by the port name alone.
class BcdUnit {
 public:
  struct Received {
    std::uint64_t frame;
    std::uint8_t bytes[3];
  };
  BcdUnit() : received_(4096) {
    jack_status_t status{};
    buttons_ = jack_client_open("BCD2000", JackNoStartServer, &status);
    leds_ = jack_client_open("BCD2000 MIDI", JackNoStartServer, &status);
    if (!buttons_ || !leds_) return;
    out_ = jack_port_register(buttons_, kPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    in_ = jack_port_register(leds_, kPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    ring_ = jack_ringbuffer_create(1 << 12);
    jack_set_process_callback(buttons_, &BcdUnit::play, this);
    jack_set_process_callback(leds_, &BcdUnit::capture, this);
    ready_ = out_ && in_ && jack_activate(buttons_) == 0 && jack_activate(leds_) == 0;
  }
  ~BcdUnit() {
    unplug();
    if (ring_) jack_ringbuffer_free(ring_);
  }
  bool ready() const { return ready_; }
  void send(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    const std::uint8_t m[3] = {a, b, c};
    if (jack_ringbuffer_write_space(ring_) >= 3) jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(m), 3);
  }
  std::vector<Received> received() const {
    const std::size_t n = count_.load(std::memory_order_acquire);
    return {received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(n)};
  }
  std::uint64_t now() const { return buttons_ ? jack_frame_time(buttons_) : 0; }
  // The unit unplugged mid-set.
  void unplug() {
    for (jack_client_t** c : {&buttons_, &leds_}) {
      if (!*c) continue;
      jack_deactivate(*c);
      jack_client_close(*c);
      *c = nullptr;
    }
  }

 private:
  static int play(jack_nframes_t frames, void* self) {
    auto* u = static_cast<BcdUnit*>(self);
    void* buffer = jack_port_get_buffer(u->out_, frames);
    jack_midi_clear_buffer(buffer);
    std::uint8_t m[3];
    jack_nframes_t at = 0;
    while (jack_ringbuffer_read_space(u->ring_) >= 3) {
      jack_ringbuffer_read(u->ring_, reinterpret_cast<char*>(m), 3);
      jack_midi_event_write(buffer, at, m, 3);
      if (at + 1 < frames) ++at;
    }
    return 0;
  }
  static int capture(jack_nframes_t frames, void* self) {
    auto* u = static_cast<BcdUnit*>(self);
    void* buffer = jack_port_get_buffer(u->in_, frames);
    const jack_nframes_t start = jack_last_frame_time(u->leds_);
    const std::uint32_t n = jack_midi_get_event_count(buffer);
    for (std::uint32_t i = 0; i < n; ++i) {
      jack_midi_event_t e;
      if (jack_midi_event_get(&e, buffer, i) != 0) continue;
      const std::size_t at = u->count_.load(std::memory_order_relaxed);
      if (at >= u->received_.size()) return 0;
      Received& r = u->received_[at];
      r.frame = static_cast<std::uint64_t>(start) + e.time;
      for (int b = 0; b < 3; ++b) r.bytes[b] = b < static_cast<int>(e.size) ? e.buffer[b] : 0;
      u->count_.store(at + 1, std::memory_order_release);
    }
    return 0;
  }
  jack_client_t* buttons_ = nullptr;
  jack_client_t* leds_ = nullptr;
  jack_port_t* out_ = nullptr;
  jack_port_t* in_ = nullptr;
  jack_ringbuffer_t* ring_ = nullptr;
  std::vector<Received> received_;
  std::atomic<std::size_t> count_{0};
  bool ready_ = false;
};

// The item that switches the BCD on: dj.ini is written up to it.
int bcdItem() {
  for (const SettingsItem& item : settingsItems())
    if (item.form == ItemForm::Flag && std::get<bool*>(item.ref()) == &settings.useBcd2000) return item.number;
  return 0;
}

QString text(const BcdUnit::Received& r) {
  return QStringLiteral("%1 %2 %3")
      .arg(r.bytes[0], 2, 16, QLatin1Char('0'))
      .arg(r.bytes[1], 2, 16, QLatin1Char('0'))
      .arg(r.bytes[2], 2, 16, QLatin1Char('0'))
      .toUpper();
}

TEST(BcdInTheProgram, TheUnitPlaysDeckOneShowsItsLedsAndMayBeUnpluggedMidSet) {
  TNV_REQUIRE_TOOLS("Xvfb", "xwininfo", "jackd", "sox")
  testing::ProgramOnJack run;
  const testing::ProgramHome& home = run.home;
  ASSERT_TRUE(home.valid());
  const QString track = home.root() + QStringLiteral("/tone.wav");
  ASSERT_TRUE(testing::runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                                                       QStringLiteral("-c"), QStringLiteral("2"), track,
                                                       QStringLiteral("synth"), QStringLiteral("120"),
                                                       QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("vol"),
                                                       QStringLiteral("0.5")}));
  ASSERT_TRUE(run.server.running()) << "jackd -d dummy did not start";
  BcdUnit unit;
  ASSERT_TRUE(unit.ready());
  ASSERT_TRUE(run.writeSettings(bcdItem(), [](Settings& s) { s.useBcd2000 = true; }));
  const QString failed = run.start({track});
  if (failed == u"Xvfb did not start" && !testing::underCi()) GTEST_SKIP() << "Xvfb did not start";
  ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
  QProcess& program = run.program;
  const QString startLog = home.logText();
  EXPECT_TRUE(startLog.contains(QStringLiteral("Initializing Behringer BCD-2000 controller...")));
  EXPECT_FALSE(startLog.contains(QStringLiteral("Warning: BCD"))) << startLog.toStdString();

  // The start-up message, then the 25 LEDs.
  ASSERT_TRUE(testing::waitFor([&] { return unit.received().size() >= 26; }, 30000)) << unit.received().size();
  const auto first = unit.received();
  EXPECT_EQ(text(first[0]), QStringLiteral("B0 64 7F"));
  for (int n = 1; n <= 25; ++n) EXPECT_EQ(first[static_cast<std::size_t>(n)].bytes[1], n) << n;

  testing::JackLevelCapture sound;
  ASSERT_TRUE(run.listenToMaster(sound));
  EXPECT_EQ(sound.firstHeard(sound.start()), 0u) << "the deck plays before the unit's play button";

  // The play button of the left deck: note 19.
  const std::size_t before = unit.received().size();
  const std::uint64_t pressed = sound.end();
  unit.send(0x90, 19, 0x7F);
  unit.send(0x80, 19, 0);
  ASSERT_TRUE(testing::waitFor([&] { return sound.firstHeard(pressed) > 0; }, 60000)) << "no tone after play\n" << home.logText().toStdString();
  const double frames = static_cast<double>(sound.firstHeard(pressed) - pressed);
  const auto playLedLit = [&] {
    const auto all = unit.received();
    return std::any_of(all.begin() + static_cast<std::ptrdiff_t>(before), all.end(),
                       [](const BcdUnit::Received& r) { return text(r) == u"B0 11 7F"; });
  };
  ASSERT_TRUE(testing::waitFor(playLedLit, 30000)) << "the play LED was not lit";
  std::printf("BCD play note to the tone: %.0f frames (%.1f ms) at a %d-frame period\n", frames,
              frames * 1000 / kRate, testing::ProgramOnJack::kPeriod);

  // Unplugged mid-set: the deck plays on and the program goes on without an error box.
  unit.unplug();
  ASSERT_TRUE(sound.waitFrames(kRate));
  const std::uint64_t unplugged = sound.end();
  ASSERT_TRUE(sound.waitFrames(kRate));
  EXPECT_GT(sound.firstHeard(unplugged), 0u) << "the deck stopped when the unit went";
  EXPECT_EQ(program.state(), QProcess::Running);
  for (const auto& [title, place] : testing::topLevelWindows(run.xvfb->display()))
    EXPECT_FALSE(place.viewable && title.contains(QStringLiteral("rror"))) << title.toStdString();

  // The orderly shutdown: the devices are disconnected and the program ends with 0.
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
  const QString log = home.logText();
  EXPECT_TRUE(log.contains(QStringLiteral("Disconnecting Devices..."))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("Error in BCD2000"))) << log.toStdString();
}

}  // namespace
}  // namespace turnova
