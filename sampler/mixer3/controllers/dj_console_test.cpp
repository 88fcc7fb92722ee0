// The DJ Console family over the joystick layer's fake back end: units by product name, the
// read of buttons, counters, mini-stick and absolute controls, and the LED lists written back;
// and over the evdev back end itself, a node of the test's own whose lamps light.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstring>
#include <thread>

#include "controllers/controller_helpers.h"
#include "controllers/controller_test_support.h"
#include "controllers/controllers.h"
#include "controllers/dj_console.h"
#include "controllers/dj_console_window.h"
#include "controls/button.h"
#include "decks/deck_state.h"
#include "platform/forms/prompter.h"
#include "platform/joystick/testing/fake_evdev_node.h"
#include "platform/joystick/testing/fake_joystick.h"
#include "vinyl/vinyl_control.h"
#include "shell/settings.h"
#include "skin/object_ids.h"
#include "skin/value_engine.h"

namespace turnova {
namespace {

using namespace frmDJConsole;
using tnv::platform::JoystickObject;
using tnv::testing::FakeJoystick;
using tnv::testing::FakeJoystickBackend;

class DjConsole : public testing::ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    unloadWindow();
    resetJogState();
    ::turnova::testing::actionCalls().clear();
    tnv::platform::setJoystickBackend(&backend);
    for (DeckState& d : players) d.cuePointMs = 1;  // no deck stands at its cue point
  }
  void TearDown() override {
    unloadWindow();
    tnv::platform::setJoystickBackend(nullptr);
    ControllerTest::TearDown();
  }
  // A device with the family's sixteen lamps (LED codes 0 to 15) and every axis at rest.
  std::shared_ptr<FakeJoystick::Shared> add(const std::string& product) {
    auto d = backend.add(product);
    for (int code = 0; code < 16; ++code) d->objects.push_back({JoystickObject::Output, code, code, 0, 1});
    for (int n = 0; n < 15; ++n) setWord(*d, n, n < 2 ? 32767 : 32768);
    return d;
  }
  static void setWord(FakeJoystick::Shared& d, int n, std::int32_t v) { std::memcpy(d.state.data() + 4 * n, &v, 4); }
  static void setButton(FakeJoystick::Shared& d, int b, bool down) { d.state[static_cast<std::size_t>(60 + b)] = down ? 0x80 : 0; }
  // The lamps lit, by the driver's number.
  static std::vector<int> lit(const FakeJoystick::Shared& d) {
    std::vector<int> out;
    for (std::size_t i = 0; i < d.outputs.size(); ++i)
      if (d.outputs[i])
        for (int number = 88; number <= 108; ++number)
          if (djcLedCode(number) == d.objects[i].offset) out.push_back(number);
    return out;
  }
  // The mouse-emulation item is in the unit's list as last sent (it has no lamp).
  static bool mouseItemSent(int unit) {
    const auto& sent = state().units[static_cast<std::size_t>(unit)].ledsSent;
    return std::find(sent.begin(), sent.end(), kMouseOffset) != sent.end();
  }
  void read() { DirectXEvent8_DXCallback(); }
  void press(FakeJoystick::Shared& d, int b, double holdMs = 0) {
    setButton(d, b, true);
    read();
    advance(holdMs);
    setButton(d, b, false);
    read();
  }

  FakeJoystickBackend backend;
};

TEST_F(DjConsole, UnitsAreTheFamilysDevicesInOrderAndModelsOneAndTwoAreShorter) {
  auto mk2 = add("Hercules DJ Console Mk2");
  backend.add("USB Gamepad");
  auto first = add("Hercules DJ Console");
  auto third = add("Hercules DJ Control MP3");
  mk2->state[112] = first->state[112] = 0x5A;  // past the short read
  Window& w = window();
  w.btnConnect_Click();
  EXPECT_EQ(w.btnConnect->Caption(), QStringLiteral("Disconnect"));
  EXPECT_TRUE(djConsoleConnected[0] && djConsoleConnected[1]);
  EXPECT_TRUE(controllerConnected(QStringLiteral("frmDJConsole")));
  EXPECT_EQ(state().units[0].model, 1);
  EXPECT_EQ(state().units[1].model, 0);
  EXPECT_EQ(mk2->lastReadSize, 112);
  EXPECT_EQ(first->lastReadSize, 116);
  EXPECT_EQ(third->lastReadSize, 0) << "a third device is ignored";

  // LED 90 is the same lamp on every model; the mouse item goes with both lists.
  players[0].discMode = 1;
  updateLeds();
  EXPECT_EQ(lit(*mk2), (std::vector<int>{90}));
  EXPECT_EQ(lit(*first), std::vector<int>{});
  EXPECT_TRUE(mouseItemSent(0) && mouseItemSent(1));
  // Disconnect: every LED dark.
  const int writes = mk2->writes;
  w.btnConnect_Click();
  EXPECT_EQ(w.btnConnect->Caption(), QStringLiteral("Connect"));
  EXPECT_EQ(mk2->writes, writes + 1);
  EXPECT_EQ(lit(*mk2), std::vector<int>{});
  EXPECT_EQ(lit(*first), std::vector<int>{});
  EXPECT_FALSE(djConsoleConnected[0] || djConsoleConnected[1]);
}

TEST_F(DjConsole, OneDeviceIsUnitZeroAloneAndNoneIsLogged) {
  Window& w = window();
  w.btnConnect_Click();
  EXPECT_EQ(w.btnConnect->Caption(), QStringLiteral("Connect"));
  EXPECT_TRUE(logTexts().contains(QStringLiteral("The DJ Console was not found.")));
  add("Hercules DJ Control MP3");
  w.btnConnect_Click();
  EXPECT_EQ(w.btnConnect->Caption(), QStringLiteral("Disconnect"));
  EXPECT_TRUE(djConsoleConnected[0]);
  EXPECT_FALSE(djConsoleConnected[1]);
}

TEST_F(DjConsole, TheFirstReadAdoptsCountersAndWheelsStepAcrossTheWrap) {
  auto d = add("Hercules DJ Console");
  setWord(*d, 3, 30000);
  setButton(*d, 7, true);  // left key 7 (play) held at connect
  DJC_Connect(0);
  EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetPause(0,-1)")}) << "a held button is a press; no wheel step";
  setButton(*d, 7, false);
  read();

  // The counters' steps, read through the left encoder (the pitch, step / 4000 a count).
  struct Step {
    int from, to, step;
  };
  const Step steps[] = {{65530, 5, 10}, {5, 65530, -10}, {30000, 9000, -21000}};
  for (const Step& s : steps) {
    setWord(*d, 5, s.from);
    read();
    deck.take();
    setWord(*d, 5, s.to);
    read();
    EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetPitch(0,3,%1)").arg(s.step / 4000.0)}) << s.from << " -> " << s.to;
  }

  // Key 20 held: the left wheel trims the headphone level by step / 12750, and a hold of
  // 800 ms or more toggles nothing.
  setButton(*d, 20, true);
  read();
  players[0].cueLevel = 0.5f;
  setWord(*d, 3, 65530);
  read();
  players[0].cueLevel = 0.5f;
  setWord(*d, 3, 5);
  read();
  EXPECT_NEAR(players[0].cueLevel, 0.5 + 10 / 12750.0, 1e-6);
  advance(900);
  setButton(*d, 20, false);
  read();
  EXPECT_NEAR(players[0].cueLevel, 0.5 + 10 / 12750.0, 1e-6);

  // A short press toggles the headphone cue on release.
  players[0].cueLevel = 0;
  press(*d, 20, 100);
  EXPECT_GT(players[0].cueLevel, 0);
}

TEST_F(DjConsole, EncodersStepEffectLengthsOnAPanelBinding) {
  settings.djConsoleBinding[0] = 2;
  auto d = add("Hercules DJ Console");
  DJC_Connect(0);
  press(*d, 13);  // left key 13: panel 0 shows the echo
  ASSERT_EQ(state().panelMode[0], 1);
  struct Case {
    double from;
    int step;
    double to;
  };
  const Case cases[] = {{1, 20, 1}, {1, -20, 1}, {1, 500, 2}, {1, -500, 0.75}, {0.1, 500, 0.2}, {3, -500, 1.5}};
  int counter = 32768;
  for (const Case& c : cases) {
    skinSetValue(kValueEffectbpm, QStringLiteral("echo_length"), c.from, 0);
    counter += c.step;
    setWord(*d, 5, counter);
    read();
    EXPECT_NEAR(skinGetValue(kValueEffectbpm, QStringLiteral("echo_length"), 0), c.to, 1e-6) << c.from << " " << c.step;
  }
}

TEST_F(DjConsole, KeysActOnTheirDeckAndDeckCTakesTheLeftHand) {
  auto d = add("Hercules DJ Console");
  DJC_Connect(0);
  // Keys 10 and 11 on a 12-s track load a neighbour; the release still releases the seek.
  scriptTrack(0, 12);
  press(*d, 10);
  scriptTrack(0, 180);
  press(*d, 11);
  EXPECT_EQ(presses(), (QStringList{QStringLiteral("up 144 0 | 1 0"), QStringLiteral("down 143 0 | 1 0"),
                                    QStringLiteral("up 143 0 | 1 0")}));
  // Key 21: a short press steps the wheel's use; held over 1400 ms it also toggles vinyl.
  press(*d, 21);
  EXPECT_EQ(players[0].discMode, 1);
  const bool vinyl = vinylActive[0];
  {
    // Without a timecode input the vinyl start asks the user; it was reached either way.
    tnv::platform::ScriptedPrompter prompter;
    tnv::platform::ScopedPrompter scoped(prompter);
    press(*d, 21, 1500);
    EXPECT_TRUE(vinylActive[0] != vinyl || !prompter.asked().empty()) << "vinyl control was not started";
    for (const auto& a : prompter.asked()) std::printf("vinyl start asked: %s\n", a.text.c_str());
  }
  EXPECT_EQ(players[0].discMode, 0) << "2 after the press, then bend";
  if (vinylActive[0]) stopVinylControl(0);

  // The mini-stick: straight changes nothing, a corner switches the cue once.
  players[0].cueLevel = 0;
  setWord(*d, 1, 0);  // left
  read();
  EXPECT_EQ(players[0].cueLevel, 0);
  setWord(*d, 0, 0);  // and up: the corner
  read();
  const float on = players[0].cueLevel;
  EXPECT_GT(on, 0);
  setWord(*d, 0, 100);  // still in the corner
  read();
  EXPECT_EQ(players[0].cueLevel, on);

  // "Deck C": the left keys and wheel act on deck 2, the right wheel on deck 3, right keys nothing.
  settings.djConsoleBinding[0] = 1;
  deck.take();
  press(*d, 7);       // left play
  press(*d, 1);       // right play
  setWord(*d, 3, 40000);
  setWord(*d, 2, 40000);
  read();
  EXPECT_EQ(deck.take(), (QStringList{QStringLiteral("SetPause(2,-1)"), QStringLiteral("SetJogMode(3,9,1,1)"),
                                      QStringLiteral("SetJogMode(2,9,1,1)")}));
}

TEST_F(DjConsole, ANotificationFromTheDeviceReadsOnTheGuiThread) {
  auto d = add("Hercules DJ Console");
  DJC_Connect(0);
  deck.take();
  setButton(*d, 7, true);
  std::thread worker([&] { FakeJoystickBackend::notify(*d); });
  worker.join();
  EXPECT_TRUE(deck.take().isEmpty());
  for (int i = 0; i < 100 && deck.calls.isEmpty(); ++i) QCoreApplication::processEvents();
  EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetPause(0,-1)")});
}

TEST_F(DjConsole, LedsFollowTheDecksAndAreWrittenOnlyOnChange) {
  auto d = add("Hercules DJ Console");
  DJC_Connect(0);
  updateLeds();
  const int first = d->writes;
  for (int i = 0; i < 10; ++i) {
    advance(10);
    updateLeds();
  }
  EXPECT_EQ(d->writes, first) << "a steady state writes nothing";
  // Right-hand deck 1 lights the right-side offsets; scratch on deck 0 the left.
  players[1].cueLevel = 0.5f;
  players[0].discMode = 1;
  updateLeds();
  EXPECT_EQ(lit(*d), (std::vector<int>{90, 100}));
  // A blink writes once per edge: browsing blinks 90 on 300 of 500 ms.
  players[0].discMode = 2;
  players[1].cueLevel = 0;
  updateLeds();
  const int before = d->writes;
  for (int i = 0; i < 100; ++i) {
    advance(10);
    updateLeds();
  }
  EXPECT_EQ(d->writes - before, 4);
  players[0].discMode = 0;

  // The sync LED: a quarter beat after each beat, 0.6 of a beat in "Break", not while paused
  // or disabled. 120 BPM: a beat of 500 ms.
  struct SyncCase {
    bool paused, disabled;
    QString section;
    double litFor;
  };
  const SyncCase sync[] = {{false, false, QString(), 125}, {false, false, QStringLiteral("Break"), 300},
                           {true, false, QString(), 0}, {false, true, QString(), 0}};
  for (const SyncCase& c : sync) {
    players[0].paused = c.paused;
    players[0].sectionText = c.section;
    settings.controllerNoSyncFlash = c.disabled;
    ++players[0].beatCounter;
    double litMs = 0;
    for (int i = 0; i < 60; ++i) {
      updateLeds();
      const auto on = lit(*d);
      if (std::find(on.begin(), on.end(), 102) != on.end()) litMs += 10;
      advance(10);
    }
    EXPECT_NEAR(litMs, c.litFor, 10) << c.section.toStdString() << c.paused << c.disabled;
  }
  players[0].paused = true;
  settings.controllerNoSyncFlash = false;

  // Key 8 held over 1600 ms blinks the cue LED 200 ms in 400.
  players[0].cuePointMs = 99999;  // not at the cue point
  setButton(*d, 8, true);
  read();
  advance(1700);
  int litFrames = 0;
  for (int i = 0; i < 40; ++i) {
    updateLeds();
    const auto on = lit(*d);
    if (std::find(on.begin(), on.end(), 101) != on.end()) ++litFrames;
    advance(10);
  }
  EXPECT_EQ(litFrames, 20);
  setButton(*d, 8, false);
  read();

  // LEDs as a level meter: 0.7 lights 104 and 97, not 92.
  settings.djConsoleLedsAsVu = true;
  players[0].vuLeft = players[0].vuRight = 0.7f;
  updateLeds();
  auto on = lit(*d);
  EXPECT_NE(std::find(on.begin(), on.end(), 104), on.end());
  EXPECT_NE(std::find(on.begin(), on.end(), 97), on.end());
  EXPECT_EQ(std::find(on.begin(), on.end(), 92), on.end());

  // The mini-stick as a mouse: the next refresh lets the mouse item go.
  EXPECT_TRUE(mouseItemSent(0));
  settings.djConsoleMinistickAsMouse = true;
  updateLeds();
  EXPECT_FALSE(mouseItemSent(0));
}

// Every lamp a rule lights, on either side, is its own LED of the device; what has no lamp
// (the unused pair, the mouse item, a number off the table) has no code.
TEST_F(DjConsole, EveryLitLampHasALedCodeOfItsOwn) {
  std::vector<int> codes;
  for (int side = 0; side < 2; ++side)
    for (int number : {102, 98, 101, 99, 90, 104, 97, 92}) {
      const int code = djcLedCode(djcGetLed(side, number));
      EXPECT_GE(code, 0) << side << " " << number;
      EXPECT_LE(code, 15) << "evdev has LED codes 0 to 15";
      EXPECT_EQ(std::find(codes.begin(), codes.end(), code), codes.end()) << side << " " << number;
      codes.push_back(code);
    }
  for (int number : {107, 106, kMouseOffset, 0, 89}) EXPECT_EQ(djcLedCode(number), -1) << number;
}

// The driver over the evdev back end: the node's Play button reaches the deck, and the deck
// playing lights the Play lamp on the node as an EV_LED event.
TEST_F(DjConsole, PlayLightsItsLampOnAnEvdevNode) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const std::string base = root.path().toStdString();
  tnv::testing::FakeEvdevNode node(base, 0, tnv::testing::FakeEvdevNode::djConsole());
  ASSERT_TRUE(node.ready());
  const auto evdev = tnv::platform::makeEvdevJoystickBackend(base + "/dev/input", base + "/sys/class/input");
  tnv::platform::setJoystickBackend(evdev.get());
  players[0].paused = true;
  DJC_Connect(0);
  ASSERT_TRUE(djConsoleConnected[0]);
  ASSERT_TRUE(node.connected());
  updateLeds();
  node.receive(2000);
  const unsigned play = static_cast<unsigned>(djcLedCode(98));
  EXPECT_EQ(node.led(play), 0) << "the first refresh writes every lamp, Play dark while paused";
  deck.take();

  ASSERT_TRUE(node.send(EV_KEY, BTN_TRIGGER_HAPPY1 + 7, 1));  // button 7: the left Play key
  for (int i = 0; i < 200 && deck.calls.isEmpty(); ++i)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetPause(0,-1)")});
  players[0].paused = false;  // the deck plays
  updateLeds();
  node.receive(2000);
  EXPECT_EQ(node.led(play), 1);
  const input_event& last = node.received().back();
  EXPECT_EQ(last.type, EV_SYN);
  EXPECT_EQ(last.code, SYN_REPORT);

  DJC_Disconnect(0);
  node.receive(2000);
  EXPECT_EQ(node.led(play), 0) << "a disconnect leaves the lamps dark";
  tnv::platform::setJoystickBackend(&backend);
}

}  // namespace
}  // namespace turnova
