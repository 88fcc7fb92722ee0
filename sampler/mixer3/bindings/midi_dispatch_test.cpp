// The plain MIDI bindings: messages fed through the fake MIDI system into the engine's queue,
// drained into the landed value engine with a recording deck engine.
#include "bindings/midi_dispatch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cmath>
#include <thread>

#include "bindings/mapped_devices.h"
#include "bindings/midi_setup_state.h"
#include "controllers/controllers.h"
#include "deckcore/controller_io.h"
#include "decks/deck_state.h"
#include "decks/fake_engine.h"
#include "platform/forms/prompter.h"
#include "platform/midi/fake_midi_system.h"
#include "platform/window/console_window.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/shell_test_support.h"
#include "skin/object_ids.h"
#include "skin/value_engine.h"
#include "shell/deckcore_binding.h"
#include "tests/support/build_paths.h"

// The busy-queue test wraps the engine's own reader and needs this import to reach it.
TNV_DECKCORE_IMPORT(cmidi_getCuedMessage)

namespace turnova {
namespace {

// Builds a note, controller or bend binding on channel 1, which matches status bytes whose low
// digit is 0. Port, player and multiplier keep their defaults, so the Pad entry's default port has
// to agree with them.
ActionMapEntry binding(int command, int controller, int type, int value, QString specifier = {}) {
  ActionMapEntry e;
  e.inputKind = 1;
  e.midiCommand = command;
  e.midiChannel = 1;
  e.controller = controller;
  e.objType = type;
  e.objValue = value;
  e.objValSpecifier = std::move(specifier);
  return e;
}

// Each test gets a fake MIDI system with a working "Pad" and a "Broken" input, an action map
// without bindings and a table holding just the Pad. Tests add their bindings and then call
// openMidiDevices themselves.
class MidiDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testApp();
    programFolder = QString::fromUtf8(TNV_BIN_DIR);  // the shipped vocabulary lists
    userSettingsDir = xdg_.path();
    setLogFolder(xdg_.path());
    fake_.addInput("Pad");
    fake_.addInput("Broken");
    fake_.addOutput("Pad");
    // Inputs count from 0 in the order added, so this is "Broken".
    fake_.failOpeningInput(1);
    tnv::platform::setMidiSystem(&fake_);
    tnv::platform::setPrompter(&prompter_);
    // Records each press as "released value specifier player"; an empty specifier leaves two
    // spaces in a row, as in "0 122  0".
    setMidiButtonPress([this](int released, int valueId, const QString& specifier, int player) {
      presses_ << QStringLiteral("%1 %2 %3 %4").arg(released).arg(valueId).arg(specifier).arg(player);
    });
    clearActionMap();
    // Slot 0 is a placeholder, because the dispatcher reads the table from index 1.
    settings.midiDevices.assign(1, MidiDeviceEntry{});
    MidiDeviceEntry pad;
    pad.inUse = true;
    pad.deviceName = QStringLiteral("Pad");
    settings.midiDevices.push_back(pad);
    frmMidiSetup::midiLearning = false;
    for (DeckState& p : players) p = DeckState{};
  }
  void TearDown() override {
    // The devices are closed while the fake system is still installed, since closing goes through
    // it. The press hook captures the fixture and must not outlive it.
    closeMidiDevices();
    setMidiButtonPress(nullptr);
    setMidiQueueReader(nullptr);
    setMidiJogMove(nullptr);
    tnv::platform::setPrompter(nullptr);
    tnv::platform::setMidiSystem(nullptr);
  }
  // Feeds the messages and drains them as the console's wake-up would.
  void play(const std::vector<std::vector<std::uint8_t>>& messages) {
    // Everything is queued on input 0, the Pad, before the drain starts, so a single drain meets
    // all the messages.
    for (const auto& m : messages) fake_.feed(0, m);
    handleCuedMidiMessages();
  }
  testing::TempXdg xdg_;
  testing::FakeEngine engine_;
  tnv::platform::FakeMidiSystem fake_;
  tnv::platform::ScriptedPrompter prompter_;
  QStringList presses_;
};

TEST_F(MidiDispatch, ButtonsPressAndReleaseByCommand) {
  actionMap.push_back(binding(9, 36, kTypeButton, kValuePlay));
  actionMap.push_back(binding(11, 20, kTypeButton, kValuePlay, QStringLiteral("cc")));
  actionMap.push_back(binding(14, 0, kTypeButton, kValuePlay, QStringLiteral("bend")));
  openMidiDevices();
  ASSERT_TRUE(midiDevicesOpen);
  // Velocity 0 releases, and so does the 0x80 message in spite of its velocity of 0x40. The bend
  // gives a press and a release from one message. The clock byte 0xF8 and the unbound note 37 add
  // nothing, which leaves eight entries.
  play({{0x90, 36, 0x7F}, {0x90, 36, 0}, {0x90, 36, 0x40}, {0x80, 36, 0x40}, {0xB0, 20, 1}, {0xB0, 20, 0},
        {0xE0, 0, 0x40}, {0xF8}, {0x90, 37, 0x7F}});
  EXPECT_EQ(presses_, (QStringList{"0 122  0", "-1 122  0", "0 122  0", "-1 122  0", "0 122 cc 0", "-1 122 cc 0",
                                   "0 122 bend 0", "-1 122 bend 0"}));
}

TEST_F(MidiDispatch, SlidersAndRotariesMoveTheValueEngine) {
  auto volume = [] { return skinGetValueRel(kValueVolumePlayer, QString(), 0); };
  actionMap.push_back(binding(14, 0, kTypeSlider, kValueVolumePlayer));
  openMidiDevices();
  play({{0xE0, 0x00, 0x40}});  // (0/128 + 64)/128
  EXPECT_NEAR(volume(), 0.5, 1e-6);
  // Bindings may change while the devices stay open, as the map is searched for each message.
  clearActionMap();
  ActionMapEntry inverted = binding(11, 7, kTypeSlider, kValueVolumePlayer);
  inverted.invert = true;
  inverted.multiplier = 1;
  actionMap.push_back(inverted);
  play({{0xB0, 7, 100}});
  EXPECT_NEAR(volume(), 1 - 100 / 127.0, 1e-6);
  clearActionMap();
  actionMap.push_back(binding(11, 8, kTypeRotary, kValueVolumePlayer));
  // Controller 7 has no binding any more, so just the rotary acts: the volume rises from about
  // 0.213 by 1/8 to about 0.338, which becomes the starting point.
  play({{0xB0, 7, 0}, {0xB0, 8, 1}});
  const double start = volume();
  play({{0xB0, 8, 1}});
  EXPECT_NEAR(volume() - start, 1 / 8.0, 1e-6);
  // 127 is one step back, so it undoes the step before it.
  play({{0xB0, 8, 127}});
  EXPECT_NEAR(volume() - start, 0, 1e-6);
  // The first binding is at index 1, after the unused slot 0. Inverted, the backward step raises
  // the volume.
  actionMap[1].invert = true;
  play({{0xB0, 8, 127}});
  EXPECT_NEAR(volume() - start, 1 / 8.0, 1e-6);
}

TEST_F(MidiDispatch, Rotary2TurnsWholeWordsAndKeepsItsSpecifier) {
  actionMap.push_back(binding(11, 9, kTypeRotary2, kValuePlay, QStringLiteral("setup_up")));
  openMidiDevices();
  // The positions rise, rise, fall and rise, so just the third message presses "setup_down". All
  // of them stay in the lower half of the range, where the sign of the difference sets the
  // direction.
  play({{0xB0, 9, 10}, {0xB0, 9, 20}, {0xB0, 9, 15}, {0xB0, 9, 30}});
  EXPECT_EQ(presses_, (QStringList{"0 122 setup_up 0", "-1 122 setup_up 0", "0 122 setup_up 0", "-1 122 setup_up 0",
                                   "0 122 setup_down 0", "-1 122 setup_down 0", "0 122 setup_up 0",
                                   "-1 122 setup_up 0"}));
  // The swap works on a copy; a changed specifier would be the base of the next turn.
  EXPECT_EQ(actionMap[1].objValSpecifier, QStringLiteral("setup_up"));
}

TEST_F(MidiDispatch, AJogBindingLendsItsMultiplierToTheSensitivities) {
  settings.jogSensitivity = 2;
  settings.jogScratchSensitivity = 3;
  std::vector<std::tuple<double, double, float>> moves;
  // The spy reads the settings while the move is running, the one time the lent values can be
  // seen.
  setMidiJogMove([&](int, float ticks, bool, float, float) {
    moves.emplace_back(settings.jogSensitivity, settings.jogScratchSensitivity, ticks);
  });
  ActionMapEntry jog = binding(11, 5, kTypeSpecial, kValueDisc);
  // 50 lies between the limits of 0.1 and 100 and replaces both sensitivities; the 0.05 of the
  // second binding lies outside, so its move sees the user's own 2 and 3.
  jog.multiplier = 50;
  actionMap.push_back(jog);
  jog.controller = 6;
  jog.multiplier = 0.05;
  actionMap.push_back(jog);
  openMidiDevices();
  play({{0xB0, 5, 64}, {0xB0, 6, 64}});
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(std::get<0>(moves[0]), 50);
  EXPECT_EQ(std::get<1>(moves[0]), 50);
  EXPECT_EQ(std::get<0>(moves[1]), 2);
  // Both values are back once the drain is over.
  EXPECT_EQ(settings.jogSensitivity, 2);
  EXPECT_EQ(settings.jogScratchSensitivity, 3);
}

TEST_F(MidiDispatch, AHeldNoteOfAnAllNotesBindingEndsTheDrainAtAnotherRelease) {
  actionMap.push_back(binding(9, -2, kTypeButton, kValuePlay));
  openMidiDevices();
  // Note 60 is held when a velocity-0 message for note 62 arrives. That ends the drain with the
  // release of 60 still queued, so one press is all that has been recorded.
  play({{0x90, 60, 0x7F}, {0x90, 62, 0}, {0x90, 60, 0}});
  EXPECT_EQ(presses_, (QStringList{"0 122  0"}));
  handleCuedMidiMessages();  // the rest waits for the next wake-up
  EXPECT_EQ(presses_, (QStringList{"0 122  0", "-1 122  0"}));
}

TEST_F(MidiDispatch, FiveBusyAnswersEndADrain) {
  actionMap.push_back(binding(9, 36, kTypeButton, kValuePlay));
  openMidiDevices();
  int busyLeft = 5, reads = 0;
  // Answers busy five times and then passes the call to the real queue, where the message has been
  // waiting.
  setMidiQueueReader([&](void* in, std::uint32_t* m, double* t) {
    ++reads;
    if (busyLeft > 0) {
      --busyLeft;
      return -1;
    }
    return dc::cmidi_getCuedMessage(in, m, t);
  });
  play({{0x90, 36, 0x7F}});
  // The fifth busy answer stops the loop before a sixth read, so the note is neither taken nor
  // lost.
  EXPECT_EQ(reads, 5);
  EXPECT_TRUE(presses_.isEmpty());
  // Each drain counts busy answers from zero, so this one reads the waiting note.
  handleCuedMidiMessages();
  EXPECT_EQ(presses_, (QStringList{"0 122  0"}));
}

TEST_F(MidiDispatch, LearnModeShowsTheMessageInsteadOfRunningIt) {
  actionMap.push_back(binding(11, 7, kTypeButton, kValuePlay));
  frmMidiSetup::midiLearning = true;
  openMidiDevices();
  // The message matches the binding and would press play, but the learn check comes before the map
  // is searched.
  play({{0xB0, 7, 127}});
  // The flag is global, so it is cleared before the checks to keep a failure from affecting
  // anything later.
  frmMidiSetup::midiLearning = false;
  EXPECT_TRUE(presses_.isEmpty());
  EXPECT_EQ(frmMidiSetup::lblIncomingMessage, QStringLiteral("CC -Chan: 1 - Control: 7 -Val: 127 (Device: 0)"));
  EXPECT_EQ(frmMidiSetup::lastMidiCmd, 11);
}

TEST_F(MidiDispatch, MissingAndFailingDevicesStayClosed) {
  MidiDeviceEntry gone, broken;
  gone.inUse = broken.inUse = true;
  gone.deviceName = QStringLiteral("Gone");
  broken.deviceName = QStringLiteral("Broken");
  // The entries land at indexes 2 and 3, behind the placeholder and the Pad.
  settings.midiDevices.push_back(gone);
  settings.midiDevices.push_back(broken);
  openMidiDevices();
  EXPECT_TRUE(settings.midiDevices[1].connected);
  EXPECT_FALSE(settings.midiDevices[2].connected);
  EXPECT_FALSE(settings.midiDevices[3].connected);
  // The warning may be found in the log file or on the last console line; either one satisfies the
  // check.
  EXPECT_TRUE(QString::fromUtf8(testing::readAll(xdg_.path() + QStringLiteral("/log.txt")))
                  .contains(QStringLiteral("Warning: MIDI device not found (Gone)")) ||
              frmConsole()->line(frmConsole()->lineCount() - 1).contains(QStringLiteral("not found (Gone)")));
  // The absent device is just logged, while the one that is listed but fails to open asks once.
  ASSERT_EQ(prompter_.asked().size(), 1u);
  EXPECT_EQ(prompter_.asked()[0].text, "Error Opening MIDI device Broken");
}

TEST_F(MidiDispatch, WakeUpsRunTheDrainOnTheGuiThreadCoalesced) {
  actionMap.push_back(binding(11, 7, kTypeButton, kValuePlay));
  openMidiDevices();
  std::atomic<int> drains{0};
  bool nested = false, inDrain = false;
  const auto gui = QThread::currentThread();
  // Set after openMidiDevices, which installs its own handler and would replace this one.
  frmConsole()->setInputWakeHandler([&] {
    EXPECT_EQ(QThread::currentThread(), gui);
    nested = nested || inDrain;
    inDrain = true;
    ++drains;
    // Posts a wake from inside the second drain; it must lead to a third drain after this one has
    // returned, not to a nested call.
    if (drains.load() == 2) tnv::platform::ConsoleWindow::postInputWake(frmConsole());
    handleCuedMidiMessages();
    QCoreApplication::processEvents();  // a drain that pumps events is not entered again
    inDrain = false;
  });
  std::thread midi([&] { fake_.feed(0, {0xB0, 7, 1}); });  // the wake-up comes from the MIDI thread
  // Joining first makes sure the wake has been posted before the events are processed.
  midi.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(drains.load(), 1);
  EXPECT_EQ(presses_.size(), 1);
  std::thread poster([&] {
    for (int i = 0; i < 1000; ++i) tnv::platform::ConsoleWindow::postInputWake(frmConsole());
  });
  poster.join();
  // The wake from this thread joins the thousand already pending, and together they cause one
  // drain.
  tnv::platform::ConsoleWindow::postInputWake(frmConsole());
  QCoreApplication::processEvents();
  // A thousand wakes while busy: one drain, and the wake posted inside it one more after it.
  EXPECT_EQ(drains.load(), 3);
  EXPECT_FALSE(nested);
  // The test's handler refers to local variables, so it is replaced before they go out of scope.
  frmConsole()->setInputWakeHandler(&handleCuedMidiMessages);
}

}  // namespace
}  // namespace turnova

namespace turnova {
namespace {

// A description file named in mididevices.cfg is read only from the program's devices folder,
// whatever path the name carries.
TEST(MappedDevices, DescriptionFilesComeOnlyFromTheDevicesFolder) {
  // programFolder is global and is put back at the end for the tests that follow.
  const QString saved = programFolder;
  programFolder = QStringLiteral("/prog");
  // The last part of the name is kept, with both slash and backslash as separators, so
  // "..\\..\\x.xml" becomes x.xml. A name that is empty or just ".." gives no file at all.
  const std::pair<const char*, const char*> cases[] = {
      {"a.xml", "/prog/devices/a.xml"},          {"../x.xml", "/prog/devices/x.xml"},
      {"..\\..\\x.xml", "/prog/devices/x.xml"},  {"/etc/passwd", "/prog/devices/passwd"},
      {"sub/../../b.xml", "/prog/devices/b.xml"}, {"", ""},
      {"..", ""}};
  for (const auto& [name, path] : cases)
    EXPECT_EQ(mappedDeviceFile(QString::fromUtf8(name)), QString::fromUtf8(path)) << name;
  programFolder = saved;
}

// A loaded deck keeps its pitch while a mapped device or a controller window that reports
// absolute pitch-fader positions is connected.
TEST(MappedDevices, PitchFadersCountAsConnectedWhileADeviceIs) {
  mappedDevicesConnected = false;
  EXPECT_FALSE(absolutePitchFadersConnected());
  mappedDevicesConnected = true;
  EXPECT_TRUE(absolutePitchFadersConnected());
  mappedDevicesConnected = false;
  // Static because the registration keeps the address and reads the flag later, possibly after
  // this test has returned.
  static bool windowConnected = false;
  registerPitchFaderFlag(&windowConnected);
  EXPECT_FALSE(absolutePitchFadersConnected());
  windowConnected = true;
  EXPECT_TRUE(absolutePitchFadersConnected());
  // The flag stays registered, so it is left false and doesn't count as connected in later tests.
  windowConnected = false;
}

}  // namespace
}  // namespace turnova
