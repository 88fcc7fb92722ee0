// The joystick layer: the fake back end's state, notifications, lost devices and outputs,
// libevdev device descriptions mapped to the layout, and the evdev back end over a node of the
// test's own (input events in, LED events out).
#include <gtest/gtest.h>

#include <libevdev/libevdev.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/joystick/joystick.h"
#include "platform/joystick/testing/fake_evdev_node.h"
#include "platform/joystick/testing/fake_joystick.h"

namespace tnv::platform {
namespace {

using testing::FakeJoystickBackend;

// Makes the application on the first call and never deletes it, or uses one that exists already.
// QCoreApplication keeps references to argc and argv, so these are static and live as long as it
// does.
QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "joystick_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* instance = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)instance;
  return *QCoreApplication::instance();
}

// Reads one four-byte axis value at a byte offset, in the machine's own byte order. The copy
// avoids reading a byte buffer through an int32 pointer, which the language's aliasing rules
// forbid.
std::int32_t wordAt(const std::uint8_t* state, int at) {
  std::int32_t v;
  std::memcpy(&v, state + at, 4);
  return v;
}

TEST(Joystick, TheFakeRoundTripsBothStateSizesAndTheLayerReacquiresALostDevice) {
  FakeJoystickBackend backend;
  auto console = backend.add("Hercules DJ Console");
  auto mk2 = backend.add("Hercules DJ Console Mk2");
  // Byte i holds i + 1, so the first 116 bytes are all different and none is 0: a shifted, short
  // or missing copy cannot pass for a right one.
  for (int i = 0; i < kJoystickStateBytes; ++i) console->state[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 1);
  setJoystickBackend(&backend);
  const auto listed = joystickBackend().enumerate();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].product, "Hercules DJ Console");
  EXPECT_EQ(listed[1].product, "Hercules DJ Console Mk2");
  Joystick stick(joystickBackend().open(listed[0], nullptr));
  // The back end is a local of this test, so the layer's pointer to it is cleared as soon as the
  // device is open and a later ASSERT that returns early cannot leave it behind. The open device
  // holds its own share of the record.
  setJoystickBackend(nullptr);

  // The smaller size must not touch what follows it: with 112, out[112] has to stay 0 although the
  // device holds 113 there.
  for (int size : {116, 112}) {
    std::array<std::uint8_t, kJoystickStateBytes> out{};
    ASSERT_EQ(stick.read(out.data(), size), JoystickResult::Ok);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + size, console->state.begin())) << size;
    EXPECT_TRUE(std::all_of(out.begin() + size, out.end(), [](std::uint8_t b) { return b == 0; })) << size;
  }

  // Lost: answered once, acquired again at the next read; an acquire that fails says so.
  std::array<std::uint8_t, kJoystickStateBytes> out{};
  // Opening and the reads above may have acquired the device already, so only the difference
  // counts. The read that answers Lost does not acquire; the failed try and the good one after it
  // make the 2.
  const int acquiresBefore = console->acquires;
  // One scripted answer: the next read that reaches the device takes it off the queue, and reads
  // after that get the state again.
  console->answers.push_back(JoystickResult::Lost);
  EXPECT_EQ(stick.read(out.data(), 116), JoystickResult::Lost);
  console->acquireFails = true;
  EXPECT_EQ(stick.read(out.data(), 116), JoystickResult::NotAcquired);
  console->acquireFails = false;
  EXPECT_EQ(stick.read(out.data(), 116), JoystickResult::Ok);
  EXPECT_EQ(console->acquires, acquiresBefore + 2);
  (void)mk2;
}

TEST(Joystick, NotificationsFromAWorkerRunOnTheGuiThreadAndUnlistedOutputsGoOff) {
  // The notification crosses to this thread through Qt's event loop, so the application must exist
  // before the stick is made.
  QCoreApplication& a = app();
  FakeJoystickBackend backend;
  auto device = backend.add("Hercules DJ Control MP3");
  // Four outputs with codes 0 to 3; the lists checked below have one entry for each.
  for (int i = 0; i < 4; ++i) device->objects.push_back({JoystickObject::Output, i, i, 0, 1});
  setJoystickBackend(&backend);
  Joystick stick(joystickBackend().open(joystickBackend().enumerate()[0], nullptr));
  setJoystickBackend(nullptr);

  int calls = 0;
  QThread* ranOn = nullptr;
  stick.onChange([&] {
    ++calls;
    ranOn = QThread::currentThread();
  });
  // The worker is joined before calls is looked at, so a 0 shows that the handler did not run
  // inside notify, and the plain int needs no lock.
  std::thread worker([&] { FakeJoystickBackend::notify(*device); });
  worker.join();
  EXPECT_EQ(calls, 0) << "not inside the worker";
  // The handler runs only when this thread turns its event loop. The bound makes a lost
  // notification fail the test instead of hanging it.
  for (int i = 0; i < 100 && calls == 0; ++i) a.processEvents();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ranOn, a.thread());

  // All lamps start lit, so that naming only output 2 has to switch 0, 1 and 3 off; from a dark
  // start a call that left the others alone would pass too.
  device->outputs = {true, true, true, true};
  ASSERT_EQ(stick.setOutputs({2}), JoystickResult::Ok);
  EXPECT_EQ(device->outputs, (std::vector<bool>{false, false, true, false}));
  ASSERT_EQ(stick.setOutputs({}), JoystickResult::Ok);
  EXPECT_EQ(device->outputs, (std::vector<bool>{false, false, false, false}));
}

TEST(Joystick, AnEvdevDescriptionMapsToTheLayout) {
  libevdev* d = libevdev_new();
  libevdev_set_name(d, "Hercules DJ Console Mk2");
  // The fields are value, minimum, maximum, fuzz, flat and resolution: the wheel runs from 0 to
  // 255 and the slider from -100 to 100, so a negative minimum is covered.
  const input_absinfo wheel{0, 0, 255, 0, 0, 0};
  const input_absinfo slider{-100, -100, 100, 0, 0, 0};
  libevdev_enable_event_code(d, EV_ABS, ABS_Y, &slider);  // enabled out of code order
  libevdev_enable_event_code(d, EV_ABS, ABS_X, &wheel);
  // Enabled from the highest code down; the buttons must still come out by rising code, KEY_A
  // before BTN_0 before BTN_TRIGGER.
  for (unsigned key : {static_cast<unsigned>(BTN_TRIGGER), static_cast<unsigned>(BTN_0), static_cast<unsigned>(KEY_A)})
    libevdev_enable_event_code(d, EV_KEY, key, nullptr);
  libevdev_enable_event_code(d, EV_LED, LED_MUTE, nullptr);
  libevdev_enable_event_code(d, EV_LED, LED_CAPSL, nullptr);

  const auto objects = joystickObjectsOf(d);
  // Two axes, three buttons and two outputs. It has to be an ASSERT, since the loop below indexes
  // expected by the size of objects.
  ASSERT_EQ(objects.size(), 7u);
  struct Expected {
    JoystickObject::Kind kind;
    int code, offset;
  };
  // Axes come first, then buttons, then outputs, each group by code. An axis takes four bytes from
  // offset 0 and a button one byte from offset 60, so the second axis is at 4 and the third button
  // at 62.
  const Expected expected[] = {
      {JoystickObject::Axis, ABS_X, 0},       {JoystickObject::Axis, ABS_Y, 4},
      {JoystickObject::Button, KEY_A, 60},    {JoystickObject::Button, BTN_0, 61},
      {JoystickObject::Button, BTN_TRIGGER, 62}, {JoystickObject::Output, LED_CAPSL, LED_CAPSL},
      {JoystickObject::Output, LED_MUTE, LED_MUTE},  // an output is named by its code
  };
  for (std::size_t i = 0; i < objects.size(); ++i) {
    EXPECT_EQ(objects[i].kind, expected[i].kind) << i;
    EXPECT_EQ(objects[i].code, expected[i].code) << i;
    EXPECT_EQ(objects[i].offset, expected[i].offset) << i;
  }

  struct Values {
    int x, y;
    bool a;
    std::int32_t wordX, wordY;
  };
  // Each axis is stretched from its own range to 0..65535. The slider at 0 is 100 / 200 x 65535 =
  // 32767.5, which rounds up to 32768.
  const Values cases[] = {
      {0, -100, false, 0, 0},
      {255, 100, true, 65535, 65535},
      {128, 0, false, 32896, 32768},  // 128 / 255 x 65535, rounded; the centre of -100..100
  };
  for (const Values& c : cases) {
    // This sets the value kept inside the libevdev object, so no event node is needed for the
    // device to have a state.
    libevdev_set_event_value(d, EV_ABS, ABS_X, c.x);
    libevdev_set_event_value(d, EV_ABS, ABS_Y, c.y);
    libevdev_set_event_value(d, EV_KEY, KEY_A, c.a ? 1 : 0);
    std::array<std::uint8_t, kJoystickStateBytes> state{};
    // A filler that is neither 0 nor 0x80 tells a byte that was written as 0 from one that was
    // never written.
    state.fill(0xEE);
    fillJoystickState(d, objects, state.data(), 112);
    EXPECT_EQ(wordAt(state.data(), 0), c.wordX) << c.x;
    EXPECT_EQ(wordAt(state.data(), 4), c.wordY) << c.y;
    EXPECT_EQ(state[60], c.a ? 0x80 : 0);
    EXPECT_EQ(state[61], 0);
    EXPECT_EQ(state[111], 0) << "the read fills its whole size";
    EXPECT_EQ(state[112], 0xEE) << "and nothing past it";
  }
  libevdev_free(d);
}

TEST(Joystick, WithNoDevicePresentTheEvdevBackEndListsNothing) {
  QTemporaryDir empty;
  ASSERT_TRUE(empty.isValid());
  // A folder without nodes and, below, a folder that does not exist give the same empty list.
  EXPECT_TRUE(makeEvdevJoystickBackend(empty.path().toStdString())->enumerate().empty());
  EXPECT_TRUE(makeEvdevJoystickBackend(empty.path().toStdString() + "/missing")->enumerate().empty());
}

// The evdev back end over a node that speaks evdev's records: the device as the program finds
// it, its keys and axes read into the layout, its lamps written as one frame of LED events, and
// a node that went away answered as a lost device.
TEST(Joystick, TheEvdevBackEndReadsANodesEventsAndWritesItsLeds) {
  QCoreApplication& a = app();
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const std::string base = root.path().toStdString();
  testing::FakeEvdevNode::Description description{"Hercules DJ Console Mk2", {ABS_X, ABS_RZ}, {BTN_0, KEY_A},
                                                  {LED_CAPSL, LED_MUTE}};
  testing::FakeEvdevNode node(base, 3, description);
  ASSERT_TRUE(node.ready());
  auto backend = makeEvdevJoystickBackend(base + "/dev/input", base + "/sys/class/input");
  const auto listed = backend->enumerate();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].product, "Hercules DJ Console Mk2");
  // connected() would accept a waiting connection, so false means that none was made and the list
  // came from the sys folder alone.
  EXPECT_FALSE(node.connected()) << "listing does not open the node";
  std::string error;
  Joystick stick(backend->open(listed[0], &error));
  // This call also accepts the connection that open made, which gives the node the peer it sends
  // to and reads from.
  ASSERT_TRUE(node.connected()) << error;

  const auto& objects = stick.objects();
  ASSERT_EQ(objects.size(), 6u);
  // ABS_RZ is the second axis present, so its value is read at offset 4 below: offsets follow the
  // position among the device's axes, not the code.
  EXPECT_EQ(objects[1].code, ABS_RZ);
  EXPECT_EQ(objects[2].code, KEY_A);
  EXPECT_EQ(objects[4].offset, LED_CAPSL);
  EXPECT_EQ(objects[5].offset, LED_MUTE);

  int changes = 0;
  stick.onChange([&] { ++changes; });
  ASSERT_TRUE(node.send(EV_ABS, ABS_RZ, 65535));
  ASSERT_TRUE(node.send(EV_KEY, BTN_0, 1));
  // The notification needs turns of the event loop; 200 is a limit, so a missing one fails at the
  // check below.
  for (int i = 0; i < 200 && changes == 0; ++i) a.processEvents(QEventLoop::WaitForMoreEvents, 10);
  EXPECT_GT(changes, 0) << "the node's events raise the change notification";
  std::array<std::uint8_t, kJoystickStateBytes> state{};
  ASSERT_EQ(stick.read(state.data(), 112), JoystickResult::Ok);
  EXPECT_EQ(state[61], 0x80) << "BTN_0, the second key by code";
  EXPECT_EQ(state[60], 0);
  EXPECT_EQ(wordAt(state.data(), 4), 65535);
  EXPECT_EQ(wordAt(state.data(), 0), 0);

  // Lamps by code: one frame with every LED and its report.
  ASSERT_EQ(stick.setOutputs({LED_MUTE}), JoystickResult::Ok);
  node.receive(2000);
  // Two LED events and the SYN_REPORT that closes the frame; the unlit LED is written as well,
  // with 0.
  ASSERT_EQ(node.received().size(), 3u);
  EXPECT_EQ(node.led(LED_MUTE), 1);
  EXPECT_EQ(node.led(LED_CAPSL), 0);
  EXPECT_EQ(node.received()[2].type, EV_SYN);
  EXPECT_EQ(node.received()[2].code, SYN_REPORT);
  ASSERT_EQ(stick.setOutputs({}), JoystickResult::Ok);
  node.receive(2000);
  // received() keeps the first frame too, so the second is judged by the last value written to the
  // LED, not by a count.
  EXPECT_EQ(node.led(LED_MUTE), 0);

  // Key changes queued before one read are read one state at a time: a release, a tap of
  // KEY_A (press, release) and an axis move after it, then nothing more.
  ASSERT_TRUE(node.send(EV_KEY, BTN_0, 0));
  ASSERT_TRUE(node.send(EV_KEY, KEY_A, 1));
  ASSERT_TRUE(node.send(EV_KEY, KEY_A, 0));
  ASSERT_TRUE(node.send(EV_ABS, ABS_X, 65535));
  // Sending only fills the socket, and the handler has had no turn of the loop since, so changes
  // still stands where the earlier reads left it.
  int before = changes;
  for (int i = 0; i < 200 && changes == before; ++i) a.processEvents(QEventLoop::WaitForMoreEvents, 10);
  struct Step {
    std::uint8_t key0, keyA;
    std::int32_t x;
  };
  // The first read takes BTN_0's release, the second KEY_A's press (0x80), the third its release,
  // the fourth the axis move. Folding all of them into one read would show KEY_A as 0 and lose the
  // tap.
  const Step steps[] = {{0, 0, 0}, {0, 0x80, 0}, {0, 0, 0}, {0, 0, 65535}};
  for (const Step& step : steps) {
    ASSERT_GT(changes, before) << "each read that leaves events asks for the next";
    // Taken before the read, so that a notification the read itself brings about counts towards
    // the next step.
    before = changes;
    ASSERT_EQ(stick.read(state.data(), 112), JoystickResult::Ok);
    EXPECT_EQ(state[61], step.key0);
    EXPECT_EQ(state[60], step.keyA);
    EXPECT_EQ(wordAt(state.data(), 0), step.x);
    // Gives the next notification time to arrive. After the last step the loop runs out its 20
    // turns, which is what the check for nothing left rests on.
    for (int i = 0; i < 20 && changes == before; ++i) a.processEvents(QEventLoop::AllEvents, 5);
  }
  EXPECT_EQ(changes, before) << "nothing left to read";
  // Closing the connection stands for pulling the plug; both directions, the read and the lamp
  // write, must answer Lost.
  node.unplug();
  EXPECT_EQ(stick.read(state.data(), 112), JoystickResult::Lost);
  EXPECT_EQ(stick.setOutputs({LED_MUTE}), JoystickResult::Lost);
}

TEST(Joystick, ATestNodeWithoutADescriptionIsNotListed) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const std::string base = root.path().toStdString();
  {
    // The node's destructor closes its sockets but leaves the socket file, so dev/input/event0
    // still exists after this block.
    testing::FakeEvdevNode node(base, 0, testing::FakeEvdevNode::djConsole());
    ASSERT_TRUE(node.ready());
  }
  // Takes away the name and the capabilities, leaving an event node that nothing describes.
  std::filesystem::remove_all(base + "/sys");
  EXPECT_TRUE(makeEvdevJoystickBackend(base + "/dev/input", base + "/sys/class/input")->enumerate().empty());
}

}  // namespace
}  // namespace tnv::platform
