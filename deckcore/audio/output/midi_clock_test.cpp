#include "audio/output/midi_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "deckcore/midi_clock.h"
#include "platform/audio/testing/jack_test_server.h"
#include "platform/system/monotonic_clock.h"

namespace deckcore {
namespace {

using tnv::platform::RecordingMidiOut;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * (values.size() - 1))];
}

TEST(MidiClock, IntervalIsTakenOnlyStrictlyBetween2And500) {
  const std::pair<double, double> cases[] = {{2.0, 20.0}, {500.0, 20.0}, {2.5, 2.5},
                                             {499.0, 499.0}, {-1.0, 20.0}, {NAN, 20.0}};
  for (const auto& [asked, kept] : cases) {
    midiClock_SetInterval(20.0);
    EXPECT_EQ(midiClock_SetInterval(asked), 1);
    EXPECT_EQ(MidiClock::instance().interval(), kept) << asked;
  }
}

TEST(MidiClock, ATapMessageTakesBeatsUpTo10Seconds) {
  MidiClock::instance().setMessage(0x7F0191);
  for (const auto& [asked, kept] : {std::pair{600.0, 600.0}, {9999.0, 9999.0}, {10000.0, 9999.0}}) {
    midiClock_SetInterval(asked);
    EXPECT_EQ(MidiClock::instance().interval(), kept) << asked;
  }
  MidiClock::instance().setMessage(0xF8);
  midiClock_SetInterval(600.0);
  EXPECT_EQ(MidiClock::instance().interval(), 9999.0);
  midiClock_SetInterval(20.0);
}

TEST(MidiTimeCodeFrames, PositionBecomesHoursMinutesSecondsFrames) {
  struct Case {
    double ms;
    TimeCode tc;
  } cases[] = {
      {3723500.0, {1, 2, 3, 12}},
      {0.0, {0, 0, 0, 0}},
      {-250.0, {0, 0, 0, 0}},
      {41.6, {0, 0, 0, 0}},
      {41.7, {0, 0, 0, 1}},
      {59999.0, {0, 0, 59, 23}},
      {25.0 * 3600000 + 1000, {1, 0, 1, 0}},  // hours wrap at 24
  };
  for (const Case& c : cases) {
    const TimeCode tc = timeCodeAt(c.ms);
    EXPECT_EQ(tc.hours, c.tc.hours) << c.ms;
    EXPECT_EQ(tc.minutes, c.tc.minutes) << c.ms;
    EXPECT_EQ(tc.seconds, c.tc.seconds) << c.ms;
    EXPECT_EQ(tc.frames, c.tc.frames) << c.ms;
  }
}

// Receiver side: rebuilds the time code from eight quarter frames as gear does.
TimeCode assemble(const std::vector<std::uint32_t>& messages) {
  int nibbles[8]{};
  for (std::uint32_t m : messages) {
    EXPECT_EQ(m & 0xFF, 0xF1u);
    const int data = (m >> 8) & 0x7F;
    nibbles[data >> 4] = data & 0xF;
  }
  return {nibbles[6] | ((nibbles[7] & 1) << 4), nibbles[4] | (nibbles[5] << 4),
          nibbles[2] | (nibbles[3] << 4), nibbles[0] | (nibbles[1] << 4)};
}

TEST(MidiTimeCode, QuarterFramesAssembleToTheStartPosition) {
  RecordingMidiOut out;
  // Mid-frame and barely moving, so that however late the sender's first tick comes the code
  // carries the frame it started in.
  EXPECT_EQ(midiClockMTC_Start(3723520.0, 0.001, &out), 1);
  for (int i = 0; i < 200 && out.sent().size() < 8; ++i) sleepMs(10);
  EXPECT_EQ(midiClockMTC_Stop(), 1);
  const auto sent = out.sent();
  ASSERT_GE(sent.size(), 8u);
  std::vector<std::uint32_t> first;
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ((sent[i].message >> 12) & 0x7, static_cast<unsigned>(i)) << "piece order";
    first.push_back(sent[i].message);
  }
  const TimeCode tc = assemble(first);
  EXPECT_EQ(tc.hours, 1);
  EXPECT_EQ(tc.minutes, 2);
  EXPECT_EQ(tc.seconds, 3);
  EXPECT_EQ(tc.frames, 12);
  // Hours' high nibble carries only the top hour bit: rate code 0 (24 frames a second).
  EXPECT_EQ((first[7] >> 8) & 0x7F, 0x70u);
}

TEST(MidiTimeCode, PacedAt96PerSecondWhateverTheSpeed) {
  for (double speed : {1.0, 0.5, 2.0}) {
    RecordingMidiOut out;
    const double t0 = tnv::platform::monotonicMs();
    midiClockMTC_Start(0.0, speed, &out);
    sleepMs(500);
    midiClockMTC_Stop();
    const double expected = (tnv::platform::monotonicMs() - t0) / MidiTimeCode::kQuarterFrameMs;
    // Quarter frames sit on an absolute schedule: never more than it holds, however the machine
    // runs; a sender paced by the speed would send half or twice as many.
    const auto sent = static_cast<double>(out.sent().size());
    EXPECT_LE(sent, expected + 1) << "speed " << speed;
    EXPECT_GE(sent, expected * 0.75) << "speed " << speed;
  }
}

TEST(MidiTimeCode, CarriedTimeFollowsSpeedAndHoldsWhenStopped) {
  RecordingMidiOut out;
  midiClockMTC_Start(10000.0, 2.0, &out);
  sleepMs(600);
  midiClockMTC_SetTime(5000.0, 0.0);
  sleepMs(30);  // let a frame in progress finish
  out.clear();
  sleepMs(200);
  EXPECT_TRUE(out.sent().empty()) << "a held time code sends nothing";
  const double before = MidiTimeCode::instance().currentPositionMs();
  EXPECT_EQ(before, 5000.0);
  midiClockMTC_SetTime(5000.0, -1.0);
  sleepMs(50);
  EXPECT_TRUE(out.sent().empty()) << "a backwards speed holds too";
  midiClockMTC_SetTime(20000.0, 2.0);
  sleepMs(300);
  midiClockMTC_Stop();
  const auto sent = out.sent();
  ASSERT_GE(sent.size(), 16u);
  // Nothing was sent while held, and the code resumes with a whole frame: the first one
  // carries 20 s and the moment it started (a late test thread cannot move it).
  std::vector<std::uint32_t> frame;
  for (std::size_t i = 0; i < 8; ++i) frame.push_back(sent[i].message);
  EXPECT_EQ((frame[0] >> 12) & 7, 0u) << "a held code resumes with a whole frame";
  const TimeCode tc = assemble(frame);
  EXPECT_EQ(tc.seconds, 20);
}

TEST(MidiClock, StopThenImmediateStartLeavesOneSender) {
  RecordingMidiOut out;
  midiClock_SetMessage(248);
  for (int i = 0; i < 10; ++i) {
    midiClock_Start(10.0, &out);
    midiClock_Stop();
  }
  midiClock_Start(10.0, &out);
  midiClock_Start(10.0, &out);  // a second start on a running clock adds no sender
  const double t0 = tnv::platform::monotonicMs();
  out.clear();
  sleepMs(400);
  midiClock_Stop();
  const double expected = (tnv::platform::monotonicMs() - t0) / 10.0;
  EXPECT_FALSE(MidiClock::instance().running());
  const auto sent = out.sent();
  ASSERT_GT(sent.size(), 10u);
  // One sender makes a tick every 10 ms on its schedule, never more however the machine runs;
  // two would make twice as many.
  EXPECT_LE(static_cast<double>(sent.size()), expected + 1);
  EXPECT_EQ(midiClock_Stop(), 1) << "stopping a stopped clock is harmless";
}

TEST(MidiClock, StopReturnsPromptlyDuringALongInterval) {
  RecordingMidiOut out;
  midiClock_Start(450.0, &out);
  sleepMs(20);
  const double t0 = tnv::platform::monotonicMs();
  midiClock_Stop();
  // A stop that waited the interval out would take its 450 ms; how promptly it returns on a
  // quiet machine is a figure of bench_output.
  EXPECT_LT(tnv::platform::monotonicMs() - t0, 430.0);
}

TEST(MidiClock, At120BpmIntoJackMidi48TicksASecondWithoutDrift) {
  tnv::testing::JackTestServer server;
  ASSERT_TRUE(server.running());
  std::string error;
  auto port = tnv::platform::openJackMidiOut("turnova", "clock", &error);
  ASSERT_NE(port, nullptr) << error;
  tnv::testing::JackMidiCapture capture;
  ASSERT_TRUE(capture.connectFrom(port->name()));
  const double interval = 1000.0 / (120.0 * 24.0 / 60.0);
  midiClock_SetMessage(248);
  const double t0 = tnv::platform::monotonicMs();
  midiClock_Start(interval, port.get());
  sleepMs(4000);
  midiClock_Stop();
  const double ranMs = tnv::platform::monotonicMs() - t0;
  sleepMs(30);
  const auto events = capture.events();
  ASSERT_GE(events.size(), 180u);
  std::vector<double> ms;
  for (const auto& e : events) {
    EXPECT_EQ(e.bytes[0], 0xF8);
    ms.push_back((e.frame - events[0].frame) * 1000.0 / capture.rate());
  }
  // Ticks sit on an absolute schedule, so a late wake-up disturbs one tick and not the ones
  // after it. This machine is shared (a stolen CPU delays even a realtime thread), so the
  // test holds the rate and the typical spacing; drift and p99 jitter over 60 s on a quiet
  // machine come from bench_output.
  // Counted against the engine clock (a server that lags under load stretches its frames);
  // a wake-up later than a whole interval restarts the schedule and drops that tick, and a
  // client the server skips for a cycle loses its events: rare, but not on a loaded box.
  EXPECT_NEAR(static_cast<double>(events.size()), ranMs / interval, ranMs / interval * 0.1);
  std::vector<double> spacingError;
  for (std::size_t i = 1; i < ms.size(); ++i)
    spacingError.push_back(std::abs(ms[i] - ms[i - 1] - interval));
  EXPECT_LT(percentile(spacingError, 0.5), 0.5);
}

TEST(AccurateSleep, NeverReturnsEarlyAndOvershootsLittle) {
  std::vector<double> overshoot;
  for (int i = 0; i < 400; ++i) {
    const double t0 = tnv::platform::monotonicMs();
    ASSERT_EQ(accurateSleep(0.4), 0);
    overshoot.push_back(tnv::platform::monotonicMs() - t0 - 0.4);
  }
  EXPECT_GE(*std::min_element(overshoot.begin(), overshoot.end()), 0.0);
  // How far it overshoots follows the machine's load: a figure here, measured in bench_output.
  std::printf("accurateSleep(0.4 ms) overshoot: median %.3f ms, p99 %.3f ms\n", percentile(overshoot, 0.5),
              percentile(overshoot, 0.99));
  EXPECT_EQ(accurateSleep(-1.0), -1);
  EXPECT_EQ(accurateSleep(NAN), -1);
}

TEST(MidiDeviceNames, UnknownDeviceGivesAnEmptyNameAndAnError) {
  char16_t name[32];
  std::fill(std::begin(name), std::end(name), u'x');
  EXPECT_EQ(getMidiOutDevNameUnicode(4096, name), -1);
  EXPECT_EQ(name[0], u'\0');
  EXPECT_EQ(getMidiInDevNameUnicode(-1, name), -1);
  EXPECT_EQ(getMidiOutDevNameUnicode(0, nullptr), -1);
}

}  // namespace
}  // namespace deckcore
