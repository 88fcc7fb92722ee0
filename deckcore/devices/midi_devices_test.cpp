// The raw MIDI exports on the in-process fake MIDI system.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "deckcore/controller_io.h"
#include "devices/device_test_support.h"
#include "devices/midi_devices.h"
#include "platform/midi/fake_midi_system.h"
#include "platform/system/monotonic_clock.h"

namespace deckcore {
namespace {

using tnv::platform::FakeMidiSystem;

using testing::countWake;
using testing::waitFor;
using testing::wakesOf;

// The connections, the wake function and the chosen MIDI system all live outside the fixture, so
// each test sets them up and takes them down again around its own fake.
class RawMidi : public ::testing::Test {
 protected:
  // Port numbers follow the order of adding: inputs 0 Pad, 1 Pad, 2 Mixer and outputs 0 Pad, 1
  // Mixer, 2 Pad. The second Pad therefore has a different number on each side.
  void SetUp() override {
    fake_.addInput("Pad");
    fake_.addInput("Pad");
    fake_.addInput("Mixer");
    fake_.addOutput("Pad");
    fake_.addOutput("Mixer");
    fake_.addOutput("Pad");
    tnv::platform::setMidiSystem(&fake_);
    cdevice_setWakeFunction(&countWake);
    testing::clearWakes();
  }
  void TearDown() override {
    // Held sends are let go first, so none is still blocked in the fake when the connections
    // close. The fake is detached last, while fake_ still exists.
    fake_.holdSends(false);
    closeAllMidi();
    cdevice_setWakeFunction(nullptr);
    tnv::platform::setMidiSystem(nullptr);
  }
  // Opens an input without callbacks, so its messages wait in its queue and wake-ups are counted
  // under target. It uses EXPECT because the ASSERT macros need a function that returns void.
  void* openStarted(int id, void* target) {
    void* in = nullptr;
    EXPECT_EQ(cmidi_Connect(&in, id, target, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(cmidi_Start(in), 0);
    return in;
  }
  // Reads until a call delivers nothing. That last empty read matters to the wake-up test, because
  // it arms the next wake-up.
  std::vector<std::uint32_t> drain(void* in) {
    std::vector<std::uint32_t> got;
    std::uint32_t m = 0;
    double t = 0;
    while (cmidi_getCuedMessage(in, &m, &t) == 1) got.push_back(m);
    return got;
  }
  FakeMidiSystem fake_;
  // The tests use just the addresses, as two distinct wake targets.
  int target_ = 0, otherTarget_ = 0;
};

TEST_F(RawMidi, OneWakeUpABatchReArmedByAReadThatFindsNothing) {
  void* in = openStarted(0, &target_);
  for (int v = 0; v < 3; ++v) fake_.feed(0, {0xB0, 0x07, static_cast<std::uint8_t>(v)});
  EXPECT_EQ(wakesOf(&target_), 1);
  EXPECT_EQ(drain(in).size(), 3u);  // its last read found nothing
  // The queue was found empty before this message, so it starts a new batch and the count goes
  // from 1 to 2.
  fake_.feed(0, {0xB0, 0x07, 9});
  EXPECT_EQ(wakesOf(&target_), 2);
}

TEST_F(RawMidi, InterleavedInputsAreEachReadBackCompleteOldestFirst) {
  void* a = openStarted(0, &target_);
  void* b = openStarted(2, &otherTarget_);
  for (std::uint8_t v = 0; v < 50; ++v) {
    fake_.feed(0, {0xB0, 0x01, v});
    fake_.feed(2, {0xB1, 0x02, v});
  }
  const auto fromA = drain(a), fromB = drain(b);
  ASSERT_EQ(fromA.size(), 50u);
  ASSERT_EQ(fromB.size(), 50u);
  for (std::uint32_t v = 0; v < 50; ++v) {
    // A message packs its bytes from the lowest up: B0 01 05 becomes 0x000501B0. The shift binds
    // tighter than the or, so v lands in the third byte.
    EXPECT_EQ(fromA[v], 0x01B0u | v << 16);
    EXPECT_EQ(fromB[v], 0x02B1u | v << 16);
  }
}

// The callbacks run on the dispatch thread while the test reads the list, so both sides take this
// mutex.
std::mutex callbackMutex;
std::vector<std::string> callbacks;
void noteOff(int note) {
  std::lock_guard lock(callbackMutex);
  callbacks.push_back("off " + std::to_string(note));
}
void noteOn(int note) {
  std::lock_guard lock(callbackMutex);
  callbacks.push_back("on " + std::to_string(note));
}
void control(int controller, float value) {
  std::lock_guard lock(callbackMutex);
  // std::to_string writes a float with six decimals, which is why the expected text ends in
  // 1.000000.
  callbacks.push_back("cc " + std::to_string(controller) + " " + std::to_string(value));
}

TEST_F(RawMidi, TheDispatchThreadCallsTheInputsOwnCallbacks) {
  {
    // The list is global and may hold entries from an earlier run. The scope releases the lock
    // before callbacks can start.
    std::lock_guard lock(callbackMutex);
    callbacks.clear();
  }
  void* in = nullptr;
  ASSERT_EQ(cmidi_Connect(&in, 0, nullptr, &noteOff, &noteOn, &control, nullptr, nullptr), 0);
  void* plain = openStarted(2, &target_);  // no callbacks: its queue stays for its reader
  cmidi_Start(in);
  // The system bytes F8 and FA reach none of the three callbacks, so they add no entry to the
  // expected list.
  fake_.feed(0, {0xF8});
  // A note-on with velocity 0 is reported as a note-off: 0x24 gives "off 36". The channel in the
  // status byte is not passed on.
  fake_.feed(0, {0x99, 0x24, 0x00});
  fake_.feed(0, {0x90, 0x25, 0x40});
  fake_.feed(0, {0x80, 0x25, 0x40});
  fake_.feed(0, {0xFA});
  // The controller value arrives scaled to the range 0 to 1, so 0x7F gives 1.0.
  fake_.feed(0, {0xB3, 0x07, 0x7F});
  fake_.feed(2, {0x90, 0x30, 0x7F});
  ASSERT_TRUE(waitFor([] {
    std::lock_guard lock(callbackMutex);
    return callbacks.size() >= 4;
  }));
  // Four entries are enough to end the wait above; the pause gives an unwanted fifth one time to
  // appear before the exact comparison.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::lock_guard lock(callbackMutex);
  EXPECT_EQ(callbacks, (std::vector<std::string>{"off 36", "on 37", "off 37", "cc 7 1.000000"}));
  EXPECT_EQ(drain(plain), std::vector<std::uint32_t>{0x7F3090});
}

TEST_F(RawMidi, MalformedSystemExclusiveIsTakenSafely) {
  void* in = openStarted(0, &target_);
  // 71680 bytes in all, with a valid start and end byte.
  std::vector<std::uint8_t> huge(70 * 1024, 0x11);
  huge.front() = 0xF0;
  huge.back() = 0xF7;
  fake_.feed(0, {0xF0, 0x7E, 0x01});  // no end byte
  fake_.feed(0, {0xF7});               // an end byte alone: a system byte, queued
  fake_.feed(0, {0x12, 0x34});         // data without a status: dropped
  fake_.feed(0, huge);
  fake_.feed(0, {0xB0, 0x07, 0x40});
  std::uint8_t buffer[16];
  // Starts at a value no read would give, so the check of 16 proves that the call wrote it.
  int length = -1;
  // The message returned is the huge one: the unfinished one had three bytes and could not fill
  // the buffer.
  EXPECT_EQ(cmidi_getSysex(in, buffer, sizeof buffer, &length), 1);
  EXPECT_EQ(length, 16);  // cut to the capacity
  EXPECT_EQ(buffer[0], 0xF0);
  EXPECT_EQ(buffer[15], 0x11);
  EXPECT_EQ(cmidi_getSysex(in, buffer, sizeof buffer, &length), 0);  // taken once
  // The exclusive messages leave no trace in the short queue; the lone end byte and the controller
  // message come out in the order they were fed.
  EXPECT_EQ(drain(in), (std::vector<std::uint32_t>{0xF7, 0x4007B0}));
}

// The choice depends on its arguments alone, so no fake system is needed. An index of -10 - n asks
// for the port of that name after skipping n others: -11 is the second one. A plain index such as
// 2 picks input 2, the second Pad, and the output is then the second Pad too, number 1.
TEST(MidiPortChoice, NamesAndIds) {
  const std::vector<std::string> inputs{"Pad", "Mixer", "Pad"}, outputs{"Pad", "Pad", "Mixer"};
  struct Case {
    const char* name;
    int index;
    int input, output;
  } cases[] = {
      {"Pad", -1, 0, 0},      // the first of the name, and the first output of the name
      {"Pad", 2, 2, 1},       // the second input by its id, and the second output
      {"Pad", -11, 2, 1},     // a controller device's second port of the name
      {"Pad", -12, 0, 0},     // no third: the first
      {"Mixer", -1, 1, 2},
      {"Gone", -1, -1, -1},   // missing name
      {"Gone", 1, 1, 1},      // missing name: the preferred id itself
  };
  for (const Case& c : cases) {
    const auto choice = chooseMidiPorts(inputs, outputs, c.name, c.index);
    EXPECT_EQ(choice.input, c.input) << c.name << " " << c.index;
    EXPECT_EQ(choice.output, c.output) << c.name << " " << c.index;
  }
}

TEST_F(RawMidi, ConnectByNameAndAFailedOpenTakesNoSlot) {
  void* in = nullptr;
  void* out = nullptr;
  EXPECT_EQ(cmidi_ConnectDevice(u"Mixer", &target_, 0, &in, &out, -1), 0);
  EXPECT_NE(in, nullptr);
  EXPECT_NE(out, nullptr);
  // The two failures differ: -1 when no port has the name, -2 when the port exists but does not
  // open.
  EXPECT_EQ(cmidi_ConnectDevice(u"Nowhere", &target_, 0, &in, &out, -1), -1);
  fake_.failOpeningInput(0);
  // Twenty tries are more than the ten slots, so a slot lost at each failure would show in the
  // loop below.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(cmidi_ConnectDevice(u"Pad", &target_, 0, &in, &out, -1), -2);
  // Eight slots are still free after twenty failures.
  std::vector<void*> opened;
  // The Mixer input and output hold two of the ten slots; these eight opens take the rest.
  for (int i = 0; i < 8; ++i) {
    void* h = nullptr;
    EXPECT_EQ(cmidiOut_Connect(&h, 1, 0), 0) << i;
    opened.push_back(h);
  }
  void* none = nullptr;
  EXPECT_EQ(cmidiOut_Connect(&none, 1, 0), -1);  // the table is full
  EXPECT_EQ(none, nullptr);
}

// A connect by name with nowhere to put the input's handle opens nothing (the caller could
// never close it); with nowhere for the output's handle it opens the input alone.
TEST_F(RawMidi, ConnectByNameWithoutAPlaceForAHandleOpensNothingItCannotClose) {
  // Starts non-null, so the null seen after the calls proves that they cleared it.
  void* out = &target_;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(cmidi_ConnectDevice(u"Mixer", &target_, 0, nullptr, &out, -1), -2);
  EXPECT_EQ(out, nullptr);
  void* in = nullptr;
  // The result 1 tells an input opened without its output from 0, where both are open.
  EXPECT_EQ(cmidi_ConnectDevice(u"Mixer", &target_, 0, &in, nullptr, -1), 1);
  ASSERT_NE(in, nullptr);
  // Nine of the ten slots are free: only the input took one.
  for (int i = 0; i < 9; ++i) {
    void* h = nullptr;
    EXPECT_EQ(cmidiOut_Connect(&h, 1, 0), 0) << i;
  }
  void* none = nullptr;
  EXPECT_EQ(cmidiOut_Connect(&none, 1, 0), -1);
  EXPECT_EQ(cmidi_Close(in), 0);
}

TEST_F(RawMidi, AFullOutputQueueRefusesAndKeepsWhatItHolds) {
  void* out = nullptr;
  ASSERT_EQ(cmidiOut_Connect(&out, 0, 0), 0);
  EXPECT_EQ(cmidiout_getStuckTime(), 0.0);
  fake_.holdSends(true);
  // The first data byte counts round at 128, so i = 130 sends 0x7F0290. The order can be checked
  // from that byte later.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(cmidiOut_sendMessage(out, 0x90u | (i % 128) << 8 | 0x7F0000), 0) << i;
  // Message 1001 is refused. The one already being sent still counts among the thousand.
  EXPECT_EQ(cmidiOut_sendMessage(out, 0x7F0090), -1);
  ASSERT_TRUE(waitFor([&] { return fake_.sendsWaiting() == 1; }));
  const double stuck = cmidiout_getStuckTime();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // The time is in milliseconds; 25 instead of the 30 slept leaves room for clock differences.
  EXPECT_GE(cmidiout_getStuckTime(), stuck + 25);  // grows while the send blocks
  fake_.holdSends(false);
  ASSERT_TRUE(waitFor([&] { return fake_.sentTo(0).size() == 1000; }));
  const auto sent = fake_.sentTo(0);
  // All thousand arrive in the order they were queued, and the refused message changed none of
  // them.
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(sent[static_cast<std::size_t>(i)].bytes[1], i % 128);
  ASSERT_TRUE(waitFor([] { return cmidiout_getStuckTime() == 0.0; }));
}

TEST_F(RawMidi, ClosingOneOutputLeavesTheOtherSendingWithItsDelay) {
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(cmidiOut_Connect(&first, 0, 0), 0);
  ASSERT_EQ(cmidiOut_Connect(&second, 1, 7), 0);
  // With sends held, the counts below are stable and the close happens in the middle of a send.
  fake_.holdSends(true);
  cmidiOut_sendMessage(first, 0x7F0090);
  for (int i = 0; i < 5; ++i) cmidiOut_sendMessage(first, 0x7F0190);
  for (int i = 0; i < 20; ++i) cmidiOut_sendMessage(second, 0x0007B0u | static_cast<std::uint32_t>(i) << 16);
  ASSERT_TRUE(waitFor([&] { return fake_.sendsWaiting() == 1; }));
  // What each output still holds, the one being sent included; the other's are its own.
  EXPECT_EQ(cmidiOut_getPendingCount(first), 6);
  EXPECT_EQ(cmidiOut_getPendingCount(second), 20);
  EXPECT_EQ(cmidiOut_Close(first), 0);  // its queued messages go; the one being sent ends
  fake_.holdSends(false);
  ASSERT_TRUE(waitFor([&] { return fake_.sentTo(1).size() == 20; }));
  ASSERT_TRUE(waitFor([&] { return cmidiOut_getPendingCount(second) == 0; }));
  EXPECT_EQ(cmidiOut_getPendingCount(first), 0) << "closed";
  EXPECT_EQ(fake_.sentTo(0).size(), 1u);
  const auto sent = fake_.sentTo(1);
  // The second output was opened with a delay of 7 ms, so neighbouring sends are at least that far
  // apart, less a small tolerance for rounding.
  for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_GE(sent[i].timeMs - sent[i - 1].timeMs, 7.0 - 0.01);
  const std::uint8_t sysex[] = {0xF0, 0x00, 0x20, 0xF7};
  EXPECT_EQ(cmidiOut_sendSysex(second, sysex, 4), 0);
  EXPECT_EQ(cmidiOut_sendShortNow(second, 0x7F0090), 0);
  EXPECT_EQ(cmidiOut_sendMessage(first, 0x7F0090), -1);  // closed
  // The exclusive message and the immediate short one follow the twenty before them, making 22.
  ASSERT_TRUE(waitFor([&] { return fake_.sentTo(1).size() == 22; }));
}

TEST_F(RawMidi, AControllerDevicesInputGoesToItsDirectCallback) {
  struct Received {
    std::atomic<int> count{0};
  } received;
  void* in = nullptr;
  void* out = nullptr;
  // A lambda without captures converts to a plain function pointer, so the counter has to travel
  // through the context argument.
  auto direct = [](void* context, std::uint32_t, double) { ++static_cast<Received*>(context)->count; };
  EXPECT_EQ(connectControllerMidi(&out, u"Pad", 0, &in, -11, direct, &received), 0);
  fake_.feed(1, {0x90, 0x24, 0x7F});  // the second input of the name
  // Checked without waiting: the callback has already run when feed returns.
  EXPECT_EQ(received.count.load(), 1);
  std::uint32_t m = 0;
  double t = 0;
  EXPECT_EQ(cmidi_getCuedMessage(in, &m, &t), 0);  // nothing queued
  EXPECT_EQ(connectControllerMidi(&out, u"Nowhere", 0, &in, -1, direct, &received), -1);
}

}  // namespace
}  // namespace deckcore
