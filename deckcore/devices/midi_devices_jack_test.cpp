// The raw MIDI exports over JACK MIDI on a private dummy server: RtMidi ports opened by name,
// a controller played by a JACK source, LED messages paced into a JACK capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "deckcore/controller_io.h"
#include "devices/midi_devices.h"
#include "platform/audio/testing/jack_test_server.h"
#include "platform/midi/midi_out.h"
#include "platform/midi/testing/jack_midi_source.h"

namespace deckcore {
namespace {

template <typename Done>
bool waitFor(Done done) {  // the limit only bounds a hang
  for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return done();
}

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

struct Message {
  std::uint32_t message;
  double timeMs;
};

void drainInto(void* in, std::vector<Message>& got) {
  std::uint32_t m = 0;
  double t = 0;
  while (cmidi_getCuedMessage(in, &m, &t) == 1) got.push_back({m, t});
}

TEST(RawMidiOverJack, ControllersArriveInOrderAndAnUnpluggedOneBlocksNothing) {
  constexpr int kPeriod = 128;
  tnv::testing::JackTestServer server(kPeriod, 48000, tnv::testing::JackTestServer::Mode::Synchronous);
  ASSERT_TRUE(server.running());
  tnv::testing::JackMidiSource deckA("deckA"), deckB("deckB");
  ASSERT_TRUE(deckA.ready() && deckB.ready());
  void *inA = nullptr, *inB = nullptr, *out = nullptr;
  ASSERT_EQ(cmidi_ConnectDevice(wide(deckA.listedName()).c_str(), nullptr, 0, &inA, &out, -1), 1)
      << "input opened, no output of that name";
  ASSERT_EQ(cmidi_ConnectDevice(wide(deckB.listedName()).c_str(), nullptr, 0, &inB, &out, -1), 1);
  ASSERT_TRUE(deckA.waitConnected() && deckB.waitConnected());

  for (int i = 0; i < 100; ++i) ASSERT_TRUE(deckA.send({0xB0, 0x07, static_cast<std::uint8_t>(i)}));
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(deckB.send({0xB1, 0x08, static_cast<std::uint8_t>(i)}));
  std::vector<Message> fromA, fromB;
  ASSERT_TRUE(waitFor([&] {
    drainInto(inA, fromA);
    drainInto(inB, fromB);
    return fromA.size() >= 100 && fromB.size() >= 50;
  }));
  ASSERT_EQ(fromA.size(), 100u);
  for (std::size_t i = 0; i < fromA.size(); ++i) {
    EXPECT_EQ(fromA[i].message, 0x07B0u | static_cast<std::uint32_t>(i) << 16);
    if (i > 0) {
      EXPECT_GE(fromA[i].timeMs, fromA[i - 1].timeMs);
    }
  }
  deckB.close();  // unplugged after 50 of its 100
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(deckA.send({0x90, 0x24, 0x7F}));
  fromA.clear();
  ASSERT_TRUE(waitFor([&] {
    drainInto(inA, fromA);
    return fromA.size() >= 20;
  }));
  EXPECT_EQ(cmidi_Close(inB), 0);
  EXPECT_EQ(cmidi_Close(inA), 0);
}

TEST(RawMidiOverJack, QueuedMessagesKeepTheirOutputsDelay) {
  constexpr int kPeriod = 64, kRate = 48000;
  tnv::testing::JackTestServer server(kPeriod, kRate, tnv::testing::JackTestServer::Mode::Synchronous);
  ASSERT_TRUE(server.running());
  tnv::testing::JackMidiCapture capture;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto outputs = tnv::platform::midiOutputNames();
  const auto at = std::find(outputs.begin(), outputs.end(), capture.portName());
  ASSERT_NE(at, outputs.end());
  void* out = nullptr;
  ASSERT_EQ(cmidiOut_Connect(&out, static_cast<int>(at - outputs.begin()), 7), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int i = 0; i < 20; ++i) ASSERT_EQ(cmidiOut_sendMessage(out, 0x7F0090u | static_cast<std::uint32_t>(i) << 8), 0);
  ASSERT_TRUE(waitFor([&] { return capture.events().size() >= 20; }));
  const auto events = capture.events();
  // Each message once, in order. Its frame is the JACK frame clock's estimate at the send,
  // which on a loaded machine runs ahead of a server that lags and then catches up, so single
  // gaps say little; the run as a whole still spans most of its delays, where an output that
  // ignored them would put all twenty within a period or two.
  ASSERT_EQ(events.size(), 20u);
  const double delayFrames = 7.0 * kRate / 1000.0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].bytes[1], i);
    if (i > 0) {
      EXPECT_GE(events[i].frame, events[i - 1].frame) << i;
    }
  }
  EXPECT_GE(static_cast<double>(events.back().frame - events.front().frame),
            static_cast<double>(events.size() - 1) * delayFrames / 2);
  EXPECT_EQ(cmidiOut_Close(out), 0);
}

}  // namespace
}  // namespace deckcore
