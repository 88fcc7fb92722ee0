/*
 * Tests the MIDI input path at three depths: the byte splitter alone, the in-process fake system,
 * and an input opened through the system in use against a JACK test server. A receiver stores what
 * arrives for the test to compare. The fake is installed through the process-wide override and
 * taken out again, so later tests get the RtMidi system. Deliveries can come from another thread,
 * so the receiver locks.
 */
#include "platform/midi/midi_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "platform/audio/testing/jack_test_server.h"
#include "platform/midi/fake_midi_system.h"
#include "platform/midi/testing/jack_midi_source.h"

namespace tnv::platform {
namespace {

// Keeps deliveries in arrival order. The bytes are copied during the call, since the pointer
// belongs to whoever delivers.
struct Collected final : MidiReceiver {
  std::mutex mutex;
  std::vector<std::pair<ShortMessage, double>> shorts;
  std::vector<std::vector<std::uint8_t>> longs;
  void shortMessage(ShortMessage message, double timeMs) override {
    std::lock_guard lock(mutex);
    shorts.emplace_back(message, timeMs);
  }
  void longMessage(const std::uint8_t* bytes, std::size_t count) override {
    std::lock_guard lock(mutex);
    longs.emplace_back(bytes, bytes + count);
  }
  // Takes the lock itself, so a thread already holding `mutex`, which is not recursive, must not
  // call it.
  std::size_t shortCount() {
    std::lock_guard lock(mutex);
    return shorts.size();
  }
};

TEST(MidiBytes, ShortAndLongMessagesAreToldApartAndASysExEndsWhereTheNextMessageBegins) {
  using Bytes = std::vector<std::uint8_t>;
  // Packing puts the status lowest: B0 07 7F gives B0 | 07 << 8 | 7F << 16 = 0x7F07B0. In F0 7E B0
  // 07 40 the scan stops at index 2, so F0 7E goes out as a long message and the other three bytes
  // pack to 0x4007B0.
  struct Case {
    Bytes bytes;
    bool delivered;
    std::vector<ShortMessage> shorts;
    std::vector<Bytes> longs;
  } cases[] = {
      {{0xB0, 0x07, 0x7F}, true, {0x7F07B0}, {}},
      {{0xC3, 0x05}, true, {0x05C3}, {}},
      {{0xF8}, true, {0xF8}, {}},
      {{0xF7}, true, {0xF7}, {}},                                     // an end byte alone is a system byte
      {{0xF0, 0x7E, 0x01}, true, {}, {{0xF0, 0x7E, 0x01}}},           // a sysex cut short ends with its bytes
      {{0xF0, 0x7E, 0x01, 0xF7}, true, {}, {{0xF0, 0x7E, 0x01, 0xF7}}},
      {{0xF0, 0x7E, 0xB0, 0x07, 0x40}, true, {0x4007B0}, {{0xF0, 0x7E}}},  // a status ends it
      {{0xF0, 0x7E, 0xF0, 0x01, 0xF7}, true, {}, {{0xF0, 0x7E}, {0xF0, 0x01, 0xF7}}},
      {{0xF0, 0x7E, 0xF8, 0x01, 0xF7}, true, {}, {{0xF0, 0x7E, 0xF8, 0x01, 0xF7}}},  // real time ends nothing
      {{0xF0, 0x01, 0xF7, 0x02}, true, {}, {{0xF0, 0x01, 0xF7}}},     // data after the end: dropped
      {{0xF0}, true, {}, {{0xF0}}},
      {{0x10, 0x20}, false, {}, {}},                                  // data bytes without a status
      {{}, false, {}, {}},
  };
  for (const Case& c : cases) {
    Collected r;
    EXPECT_EQ(deliverMidiBytes(c.bytes.data(), c.bytes.size(), r), c.delivered);
    std::vector<ShortMessage> shorts;
    for (const auto& [message, time] : r.shorts) shorts.push_back(message);
    EXPECT_EQ(shorts, c.shorts) << c.bytes.size() << " bytes from " << int(c.bytes.empty() ? 0 : c.bytes[0]);
    EXPECT_EQ(r.longs, c.longs) << c.bytes.size() << " bytes from " << int(c.bytes.empty() ? 0 : c.bytes[0]);
  }
  // A megabyte of SysEx starts, each cut by the next, in one message: all of them, one by one.
  const Bytes starts(1 << 20, 0xF0);
  Collected r;
  EXPECT_TRUE(deliverMidiBytes(starts.data(), starts.size(), r));
  // That is 1,048,576 messages of one byte; deliverMidiBytes takes them in a loop, so stack depth
  // does not grow with their number.
  EXPECT_EQ(r.longs.size(), starts.size());
}

TEST(FakeMidiSystem, InputsDeliverOnlyWhileStartedAndOpensFailOnDemand) {
  FakeMidiSystem fake;
  fake.addInput("Pad");
  fake.addInput("Pad");
  fake.addOutput("Pad");
  fake.failOpeningInput(1);
  setMidiSystem(&fake);
  EXPECT_EQ(midiInputNames(), (std::vector<std::string>{"Pad", "Pad"}));
  // The override is a bare pointer to a local, so it is cleared before `fake` goes; the EXPECT
  // above carries on after a mismatch and cannot skip this.
  setMidiSystem(nullptr);
  Collected r;
  std::string error;
  EXPECT_EQ(fake.openInput(1, &r, &error), nullptr);
  EXPECT_FALSE(error.empty());
  auto in = fake.openInput(0, &r, &error);
  ASSERT_NE(in, nullptr);
  EXPECT_FALSE(fake.feed(0, {0x90, 0x24, 0x7F}));
  in->start();
  EXPECT_TRUE(fake.feed(0, {0x90, 0x24, 0x7F}));
  EXPECT_EQ(r.shortCount(), 1u);
  in.reset();
  EXPECT_EQ(fake.openInputCount(), 0);

  auto out = fake.openOutput(0, &error);
  ASSERT_NE(out, nullptr);
  fake.holdSends(true);
  // Sent from a second thread because a held send keeps its caller waiting; the loop below lets it
  // get that far before checking that nothing is recorded.
  std::thread sender([&] { out->sendShort(0x7F24B0); });
  while (fake.sendsWaiting() == 0) std::this_thread::yield();
  EXPECT_TRUE(fake.sentTo(0).empty());
  fake.holdSends(false);
  sender.join();
  ASSERT_EQ(fake.sentTo(0).size(), 1u);
  EXPECT_EQ(fake.sentTo(0)[0].bytes, (std::vector<std::uint8_t>{0xB0, 0x24, 0x7F}));
}

TEST(RtMidiInput, JackMidiSourceArrivesInOrderWithRisingTimesAlsoAfterASysExCutShort) {
  tnv::testing::JackTestServer server;
  ASSERT_TRUE(server.running());
  tnv::testing::JackMidiSource source("knobs");
  ASSERT_TRUE(source.ready());
  const auto names = midiInputNames();
  const auto at = std::find(names.begin(), names.end(), source.listedName());
  ASSERT_NE(at, names.end()) << "inputs listed: " << names.size();
  Collected r;
  std::string error;
  auto in = midiSystem().openInput(static_cast<int>(at - names.begin()), &r, &error);
  ASSERT_NE(in, nullptr) << error;
  in->start();
  ASSERT_TRUE(source.waitConnected());
  // An event that begins a SysEx and ends without its end byte is a message of its own: what
  // comes after it is heard.
  ASSERT_TRUE(source.send({0xF0, 0x7E}));
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(source.send({0xB0, 0x07, static_cast<std::uint8_t>(i)}));
  // Polls up to 500 times 10 ms, about 5 s, leaving early once all 100 are in.
  for (int i = 0; i < 500 && r.shortCount() < 100; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Guards the direct reads below. Locals are destroyed in reverse order: the lock is released,
  // then `in` closes, and `r` goes after it, as a receiver must outlive its input.
  std::lock_guard lock(r.mutex);
  EXPECT_EQ(r.longs, (std::vector<std::vector<std::uint8_t>>{{0xF0, 0x7E}}));
  ASSERT_EQ(r.shorts.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    // The last data byte is the sequence number, so loss or reordering shows: i = 5 must arrive as
    // 0x0507B0.
    EXPECT_EQ(r.shorts[static_cast<std::size_t>(i)].first, 0xB0u | 0x0700u | (static_cast<ShortMessage>(i) << 16));
    if (i > 0) {
      EXPECT_GE(r.shorts[static_cast<std::size_t>(i)].second, r.shorts[static_cast<std::size_t>(i) - 1].second);
    }
  }
}

}  // namespace
}  // namespace tnv::platform
