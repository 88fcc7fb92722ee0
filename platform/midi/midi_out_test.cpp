#include "platform/midi/midi_out.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <csignal>
#include <cmath>

#include <thread>

#include "platform/audio/testing/frozen_jack_server.h"
#include "platform/audio/testing/jack_test_server.h"
#include "platform/midi/rtmidi_ports.h"
#include "platform/system/monotonic_clock.h"

namespace tnv::platform {
namespace {

TEST(ShortMessage, LengthFollowsTheStatusByte) {
  struct Case {
    ShortMessage message;
    int length;
    std::uint8_t bytes[3];
  } cases[] = {
      {0x7F3C90, 3, {0x90, 0x3C, 0x7F}},  // note on
      {0x000AC1, 2, {0xC1, 0x0A, 0}},     // program change
      {0x0040D2, 2, {0xD2, 0x40, 0}},     // channel pressure
      {0x0000F8, 1, {0xF8, 0, 0}},        // timing clock
      {0x0025F1, 2, {0xF1, 0x25, 0}},     // time code quarter frame
      {0x1234F2, 3, {0xF2, 0x34, 0x12}},  // song position
      {0x0000F0, 0, {}},                  // system exclusive is not a short message
      {0x00003C, 0, {}},                  // a data byte alone
      {0xFFFF90, 3, {0x90, 0x7F, 0x7F}},  // data bytes keep seven bits
  };
  for (const Case& c : cases) {
    std::uint8_t out[3]{};
    ASSERT_EQ(shortMessageBytes(c.message, out), c.length) << std::hex << c.message;
    for (int i = 0; i < c.length; ++i) EXPECT_EQ(out[i], c.bytes[i]) << std::hex << c.message;
  }
}

TEST(MidiPortName, SystemDecorationIsRemoved) {
  const std::pair<const char*, const char*> cases[] = {
      {"Midi Through:Midi Through Port-0 14:0", "Midi Through Port-0"},
      {"DJ Control:DJ Control MIDI 1 20:0", "DJ Control MIDI 1"},
      {"system:midi_playback_1", "midi_playback_1"},
      {"synth:in", "synth:in"},
      {"  Plain name  ", "Plain name"},
      {"A very long controller name that goes on and on", "A very long controller name tha"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},  // cut before a split character
  };
  for (const auto& [system, expected] : cases) EXPECT_EQ(normaliseMidiPortName(system), expected);
}

TEST(MidiOut, MissingPortIsAnErrorNotACrash) {
  std::string error;
  EXPECT_EQ(openMidiOut(1000, &error), nullptr);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(openMidiOut(-1, &error), nullptr);
}

TEST(RecordingMidiOut, KeepsShortMessagesFromManyThreads) {
  RecordingMidiOut out;
  EXPECT_FALSE(out.sendShort(0xF0));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) out.sendShort(0xF8);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(out.sent().size(), 2000u);
}

TEST(JackMidiOut, MessagesKeepTheirSpacingThroughThePeriods) {
  constexpr int kPeriod = 256;
  tnv::testing::JackTestServer server(kPeriod, 48000, tnv::testing::JackTestServer::Mode::Synchronous);
  ASSERT_TRUE(server.running());
  std::string error;
  auto out = openJackMidiOut("clockout", "out", &error);
  ASSERT_NE(out, nullptr) << error;
  tnv::testing::JackMidiCapture capture;
  ASSERT_TRUE(capture.connectFrom(out->name()));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // 7 ms apart: off the period grid, so sends fall at every point of a period.
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(out->sendShort(0xF8));
    std::this_thread::sleep_for(std::chrono::microseconds(7000));
  }
  // Delivered a period after their send; the limit only bounds a hang.
  for (int i = 0; i < 3000 && capture.events().size() < 10; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // nothing more arrives
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 10u);
  // Each message keeps the frame of its send, one period later: its place inside the period
  // is where the send fell, which is almost never the period's first frame (1 in 256), where
  // delivery at the start of the next period would put every one. However late the machine
  // wakes the sender, that stays true; the spacing in time is measured in bench_jack_pacing.
  int offGrid = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].bytes[0], 0xF8);
    if (i > 0) {
      EXPECT_GE(events[i].frame, events[i - 1].frame);
    }
    if (events[i].frame % kPeriod != 0) ++offGrid;
  }
  EXPECT_GE(offGrid, 8) << "of 10 messages placed inside their period";
}

TEST(JackMidiOut, PortsChosenByIndexCarrySystemExclusiveAndCloseWhileBusy) {
  tnv::testing::JackTestServer server(64, 48000, tnv::testing::JackTestServer::Mode::Synchronous);
  ASSERT_TRUE(server.running());
  tnv::testing::JackMidiCapture capture;
  const auto names = midiOutputNames();
  const auto at = std::find(names.begin(), names.end(), capture.portName());
  ASSERT_NE(at, names.end());
  const int index = static_cast<int>(at - names.begin());
  const std::uint8_t identity[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  // Closed with messages still queued, over and over: the port's process callback must never
  // see the ring after it is gone, and what was sent before the close still arrives, in order.
  for (int round = 0; round < 20; ++round) {
    std::string error;
    auto out = openMidiOut(index, &error);
    ASSERT_NE(out, nullptr) << error;
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(out->sendShort(0x7F0090u | static_cast<std::uint32_t>(i) << 8));
  }
  const auto closed = capture.events();
  ASSERT_EQ(closed.size(), 20u * 50u) << "messages sent before a close were dropped";
  for (std::size_t i = 0; i < closed.size(); ++i) EXPECT_EQ(closed[i].bytes[1], i % 50) << i;
  std::string error;
  auto out = openMidiOut(index, &error);
  ASSERT_NE(out, nullptr) << error;
  EXPECT_EQ(out->name(), capture.portName());
  const std::size_t before = capture.events().size();
  ASSERT_TRUE(out->sendLong(identity, sizeof identity));
  ASSERT_TRUE(out->sendShort(0x0000F8));
  for (int i = 0; i < 3000 && capture.events().size() < before + 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto events = capture.events();
  ASSERT_EQ(events.size(), before + 2);
  EXPECT_EQ(events[before].length, 6);
  EXPECT_EQ(events[before].bytes[0], 0xF0);
  EXPECT_EQ(events[before].bytes[1], 0x7E);
  EXPECT_EQ(events[before + 1].bytes[0], 0xF8);
}

// The server takes a new connection into its graph from its next cycle on, while a client's
// process callback may still run in the cycle before. A controller's first message follows its
// connect at once (its LEDs darkened on connecting) and must not go to a port nobody reads yet.
TEST(JackMidiOut, AMessageSentTheMomentThePortConnectsArrives) {
  tnv::testing::JackTestServer server(64, 48000, tnv::testing::JackTestServer::Mode::Synchronous);
  ASSERT_TRUE(server.running());
  tnv::testing::JackMidiCapture capture;
  constexpr int kRounds = 100;
  for (int round = 0; round < kRounds; ++round) {
    std::string error;
    auto out = openJackMidiOutTo(capture.portName(), &error);
    ASSERT_NE(out, nullptr) << error;
    ASSERT_TRUE(out->sendShort(0x000090u | static_cast<std::uint32_t>(round % 128) << 8));
  }
  const auto events = capture.events();
  std::size_t lost = 0;
  for (std::size_t i = 0, round = 0; round < kRounds; ++round) {
    if (i < events.size() && events[i].bytes[1] == round % 128) ++i;
    else ++lost;
  }
  EXPECT_EQ(events.size(), static_cast<std::size_t>(kRounds));
  EXPECT_EQ(lost, 0u) << "messages sent right after a connect were lost";
}

// A server that stops answering (frozen, as a hung driver leaves it) does not hold an output's
// close, which waits for its server's answers: the close comes back after a bounded wait.
TEST(JackMidiOut, AFrozenServerDoesNotHoldTheClose) {
  tnv::testing::ShortJackAnswerWaits shortWaits;
  tnv::testing::JackTestServer server;
  ASSERT_TRUE(server.running());
  std::string error;
  auto out = openJackMidiOut("frozenout", "out", &error);
  ASSERT_NE(out, nullptr) << error;
  ASSERT_TRUE(out->sendShort(0xF8));
  tnv::testing::runWhileFrozen(server, [&] { out.reset(); }, 30000);
}

TEST(JackMidiOut, NoServerIsAnError) {
  setenv("JACK_DEFAULT_SERVER", "tnv_no_such_server", 1);
  std::string error;
  EXPECT_EQ(openJackMidiOut("x", "out", &error), nullptr);
  EXPECT_NE(error.find("JACK"), std::string::npos);
}

}  // namespace
}  // namespace tnv::platform
