// The DJ Console family over the joystick layer's fake back end: units by product name, the
// read of buttons, counters, mini-stick and absolute controls, and the LED lists written back.
#include <gtest/gtest.h>

#include <QCoreApplication>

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
  // A device with the family's outputs (88 to 108) and every axis at rest.
  std::shared_ptr<FakeJoystick::Shared> add(const std::string& product) {
    auto d = backend.add(product);
    for (int offset = 88; offset <= 108; ++offset) d->objects.push_back({JoystickObject::Output, 0, offset, 0, 1});
    for (int n = 0; n < 15; ++n) setWord(*d, n, n < 2 ? 32767 : 32768);
    return d;
  }
  static void setWord(FakeJoystick::Shared& d, int n, std::int32_t v) { std::memcpy(d.state.data() + 4 * n, &v, 4); }
  static void setButton(FakeJoystick::Shared& d, int b, bool down) { d.state[static_cast<std::size_t>(60 + b)] = down ? 0x80 : 0; }
  // The outputs lit, by offset.
  static std::vector<int> lit(const FakeJoystick::Shared& d) {
    std::vector<int> out;
    for (std::size_t i = 0; i < d.outputs.size(); ++i)
      if (d.outputs[i]) out.push_back(d.objects[i].offset);
    return out;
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

  // LED 90 of a model 1 unit at 88, its mouse object at 106; a model 0 unit as listed.
  players[0].discMode = 1;
  updateLeds();
  EXPECT_EQ(lit(*mk2), (std::vector<int>{88, 106}));
  EXPECT_EQ(lit(*first), (std::vector<int>{108}));
  // Disconnect: every LED dark, the mouse object as the option says.
  w.btnConnect_Click();
  EXPECT_EQ(w.btnConnect->Caption(), QStringLiteral("Connect"));
  EXPECT_EQ(lit(*mk2), std::vector<int>{106});
  EXPECT_EQ(lit(*first), std::vector<int>{108});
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
  EXPECT_EQ(lit(*d), (std::vector<int>{90, 100, 108}));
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
  settings.djConsoleMinistickAsMouse = true;
  updateLeds();
  on = lit(*d);
  EXPECT_EQ(std::find(on.begin(), on.end(), 108), on.end());
}

}  // namespace
}  // namespace turnova
