// The action dispatcher against the real decks, whose engine players are plain values: the
// entry's rules, then the transport, cue, beat, loop and effect branches, each read back from the
// decks, the mixer and the effect chains themselves.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "effects/effect_group.h"
#include "frontend/deck_test_support.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_audio_device.h"
#include "frontend/turnova_skin_interface.h"
#include "platform/forms/prompter.h"
#include "platform/window/gui_thread.h"
#include "skin/skin.h"
#include "skin/skin_list_box.h"
#include "skin/skin_object.h"
#include "skin/skin_tab.h"
#include "skin/skin_tab_group.h"
#include "skin/skin_window.h"

namespace deckcore {
namespace {

using test::ValuePlayer;

// The interface with its value operations recorded (the values themselves are not the
// dispatcher's), and its popups kept.
struct RecordingSurface : TurnovaSkinInterface {
  using TurnovaSkinInterface::TurnovaSkinInterface;
  // Only records the call and does not pass it to the base, so a test that needs the new value
  // afterwards has to look for it in calls. The number goes through fmt, which keeps six
  // significant digits.
  void setValue(int id, const std::string& spec, int player, double v) override {
    calls.push_back("set " + std::to_string(id) + " " + spec + " " + std::to_string(player) + " " + fmt(v));
  }
  // Records the call and also keeps the value, so that a toggle or a step that first reads
  // getRelative sees what the previous action wrote. The store is keyed by the specifier alone, so
  // two value ids with the same specifier share one entry.
  void setRelative(int id, const std::string& spec, int, double f) override {
    calls.push_back("rel " + std::to_string(id) + " " + spec + " " + fmt(f));
    relative[spec] = f;
  }
  // Reading a specifier that was not written yet inserts it with 0, which is why a first toggle in
  // these tests goes to 1 and a first step starts from 0.
  double getRelative(int, const std::string& spec, int) override { return relative[spec]; }
  // The deck pitch's bounds in percent, as for a range of 8.
  double getMinimum(int, const std::string&, int) override { return -8; }
  // The pitch wheel test relies on this bound: 8 percent is the speed 1.08 at which the wheel must
  // stop.
  double getMaximum(int, const std::string&, int) override { return 8; }
  void resetValue(int id, const std::string& spec, int) override {
    calls.push_back("reset " + std::to_string(id) + " " + spec);
  }
  // A constant whatever the id, so an expected 0.7 in calls says nothing about the state of the
  // deck or its mixer channel.
  double getValue(int, const std::string&, int) override { return 0.7; }
  // With spy set, actions run by name are only recorded: (value id, specifier, released).
  void executeActionByName(int id, const std::string& spec, int player, int released, int button) override {
    // Noted before the spy branch, so the thread is known both for recorded actions and for those
    // that really run. The confirmation test compares it with its own thread.
    byNameThread = std::this_thread::get_id();
    if (spy) forwarded.emplace_back(id, spec, released);
    else TurnovaSkinInterface::executeActionByName(id, spec, player, released, button);
  }
  // Counts the request and shows nothing. Callers get null, so a test must look at the list box it
  // built itself to see what the popup would contain.
  SkinObject* showPopupWindow(SkinWindow*, int, float, float, float, float, bool) override {
    ++popupsShown;
    return nullptr;
  }
  int popupsShown = 0;
  std::thread::id byNameThread;
  bool spy = false;
  // Holds neither the player nor the button, so a comparison with this list does not check which
  // deck an action was forwarded for.
  std::vector<std::tuple<int, std::string, int>> forwarded;
  // Uses %g so that the expected strings stay short: 1.0 is written as "1" and 0.5 as "0.5".
  static std::string fmt(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
  }
  // In order of arrival and not cleared between steps. The tests compare the whole vector, so an
  // extra or a swapped call fails them as well as a missing one.
  std::vector<std::string> calls;
  std::map<std::string, double> relative;
};

// Wires a complete application with four decks to engine players that are plain arrays of values.
// Time stands still unless a test moves now, and a deck's position changes only when an action or
// the test writes it, so the expected numbers can be exact.
struct Actions : ::testing::Test {
  Actions() {
    // The clock reads the member at each call, so a test that adds to now moves the time of the
    // whole application at once.
    app.clock = [this] { return now; };
    app.settings = &settings;
    // No device of the machine is ever opened here.
    app.audioDeviceFactory = [](const std::string&, const std::string&, bool) { return std::unique_ptr<TurnovaAudioDevice>(); };
    // The decks only borrow these engines, which belong to the fixture; the destructor has to take
    // them back.
    for (int n = 0; n < 4; ++n) app.players[n]->currentPlayer = &engines[n];
  }
  // Runs before any member is destroyed, so the decks are torn down without a pointer to the
  // fixture's engines.
  ~Actions() override {
    for (int n = 0; n < 4; ++n) app.players[n]->currentPlayer = nullptr;
  }
  TurnovaPlayer& deck(int n) { return *app.players[n]; }
  // Slot 0 of an engine's values is its play flag, stored as a number, hence the comparison with
  // 0.5.
  bool plays(int n) { return engines[n].values[0] > 0.5; }
  // Slot 1 holds the position in samples at 44.1 per millisecond: 4000 ms are stored as 176400.
  // Writing it moves the deck without any seek logic.
  void setPositionMs(int n, double ms) { engines[n].values[1] = ms * 44.1; }
  double positionMs(int n) { return engines[n].values[1] / 44.1; }
  // Goes straight to the action by name, past the choice of deck and kind that executeAction makes
  // from an object. Player is the deck's index from 0.
  void press(int id, const std::string& spec, int player = 0) { surface.executeActionByName(id, spec, player, 0, 1); }
  void release(int id, const std::string& spec, int player = 0) { surface.executeActionByName(id, spec, player, 1, 1); }
  // A full press and release. Tests of held actions such as bends, dump and seek must use press
  // and release separately, because the release ends them.
  void click(int id, const std::string& spec, int player = 0) {
    press(id, spec, player);
    release(id, spec, player);
  }

  // The order of the members matters: app keeps pointers to settings and engines, and surface is
  // built from app. Members are destroyed in reverse, so each one outlives those that refer to it.
  double now = 100000;
  FrontEndSettings settings;
  ValuePlayer engines[4];
  Turnova app;
  RecordingSurface surface{&app};
};

// The number after the two coordinates is the kind of action: 1 runs the value's own action, 2
// resets, 7 and 8 set the pitch target, 9 changes the range and 0 is ignored. The last two
// arguments are the window's deck and whether the button was released.
TEST_F(Actions, TheEntryPicksTheDeckTheKindAndTheObjectsPath) {
  // An object's player beyond the value's four players: the window's deck.
  SkinObject play;
  play.type = kTypeButton;
  play.valueId = fe::kPlay;
  play.player = 5;
  surface.executeAction(&play, 0, 0, 1, 1, 0, nullptr, 1, false);
  EXPECT_TRUE(plays(1));
  EXPECT_FALSE(plays(0));
  // A right click whose action is "reset" is not the value's own action; on a slider the base
  // resets the value.
  play.player = 2;
  surface.executeAction(&play, 0, 0, 2, 2, 0, nullptr, 0, false);
  EXPECT_FALSE(plays(2));
  SkinObject pitch;
  pitch.type = kTypeSlider;
  pitch.valueId = fe::kPitch;
  surface.executeAction(&pitch, 0, 0, 2, 2, 0, nullptr, 0, false);
  EXPECT_EQ(surface.calls, std::vector<std::string>{"reset 71 "});

  // pitchtoequal: the first deck by default, a last digit 0 to 3 names the deck.
  deck(0).bpm = 110;
  // Deck 1 is the one adjusted, so its 100 is the divisor: 110 / 100 gives 1.1 from deck 0 and 120
  // / 100 gives 1.2 from deck 3. The 7 in "x7" names no deck and falls back to deck 0.
  deck(1).bpm = 100;
  deck(3).bpm = 120;
  const std::pair<const char*, double> equal[] = {{"", 1.1}, {"x3", 1.2}, {"x7", 1.1}};
  for (const auto& [spec, target] : equal) {
    SkinObject o;
    o.type = kTypeButton;
    o.valueSpecifier = spec;
    surface.executeAction(&o, 0, 0, 8, 1, 0, nullptr, 1, false);
    EXPECT_NEAR(deck(1).speedTarget, target, 1e-9) << spec;
  }
  // pitchtoreset and the range one step down.
  SkinObject o;
  o.type = kTypeText;
  surface.executeAction(&o, 0, 0, 7, 1, 0, nullptr, 1, false);
  EXPECT_EQ(deck(1).speedTarget, 1.0);
  surface.executeAction(&o, 0, 0, 9, 1, 0, nullptr, 1, false);
  EXPECT_EQ(deck(1).pitchRange, 4.0);
  // The release of the same click must not step the range a second time, so it stays at 4.
  surface.executeAction(&o, 0, 0, 9, 1, 0, nullptr, 1, true);
  EXPECT_EQ(deck(1).pitchRange, 4.0);

  // Kind 0 does nothing at all.
  surface.executeAction(&play, 0, 0, 0, 1, 0, nullptr, 3, false);
  EXPECT_FALSE(plays(3));
}

TEST_F(Actions, TheTouchpadAndTheDiscActOnTheirDeck) {
  // The specifier is a value's word and that value's own specifier, parted by a bar. Blanks around
  // the bar are dropped, as the next line's "effect | eq_low" shows, and a text with another
  // number of parts leaves the axis as it was.
  press(fe::kTouchpadx, "effect|filter_position");
  press(fe::kTouchpady, "effect | eq_low");
  press(fe::kTouchpady, "a|b|c");  // three parts: unchanged
  EXPECT_EQ(deck(0).touchpadXValue, fe::kEffect);
  EXPECT_EQ(deck(0).touchpadYSpecifier, "eq_low");
  SkinObject pad;
  pad.type = kTypeSpecial;
  pad.valueId = fe::kTouchpad;
  // With a margin of 2 on each side the usable area is 100 wide from 102 and 50 high from 52. The
  // press at 101, 77 therefore gives (101 - 102) / 100 = -0.01 and (77 - 52) / 50 = 0.5; the share
  // is not clamped to 0.
  pad.rect.left = 100;
  pad.rect.top = 50;
  pad.rect.width = 104;
  pad.rect.height = 54;
  // Margin 2 (scale 1): a press at the left edge, inside the margin, is below 0.
  surface.executeAction(&pad, 101, 77, 1, 1, 0, nullptr, 0, false);
  // The release adds no call of its own, and the right click after it resets both assigned values.
  // That makes four calls in total.
  surface.executeAction(&pad, 101, 77, 1, 1, 0, nullptr, 0, true);
  surface.executeAction(&pad, 0, 0, 2, 2, 0, nullptr, 0, false);
  EXPECT_EQ(surface.calls, (std::vector<std::string>{"rel 123 filter_position -0.01", "rel 123 eq_low 0.5",
                                                     "reset 123 filter_position", "reset 123 eq_low"}));

  SkinObject disc;
  disc.type = kTypeSpecial;
  disc.valueId = fe::kDisc;
  surface.executeAction(&disc, 0, 0, 1, 1, 0, nullptr, 2, false);
  // Touching sets the flag and state 3, the scratch state, at once. The flag is cleared only by
  // the release, so a missed release would leave the platter held.
  EXPECT_TRUE(deck(2).platterTouched);
  EXPECT_EQ(deck(2).jogState, 3);
  surface.executeAction(&disc, 0, 0, 1, 1, 0, nullptr, 2, true);
  EXPECT_FALSE(deck(2).platterTouched);

  // The overview seeks on release only, by the pointer's share of its width.
  SkinObject overview;
  overview.type = kTypeSpecial;
  overview.valueId = fe::kWaveformcomplete;
  overview.rect.vertical = false;
  overview.rect.left = 10;
  overview.rect.width = 100;
  // The pointer at 35 lies (35 - 10) / 100 = 0.25 along the width. The press leaves the deck at 0,
  // and the release seeks to a quarter of the track.
  surface.executeAction(&overview, 35, 0, 1, 1, 0, nullptr, 3, false);
  EXPECT_EQ(positionMs(3), 0);
  surface.executeAction(&overview, 35, 0, 1, 1, 0, nullptr, 3, true);
  EXPECT_NEAR(positionMs(3), 0.25 * deck(3).getLengthMs(), 1e-6);
}

// The posted function must wait in a queue until tick runs it. The join comes first, so the check
// that deck 2 is still stopped cannot pass merely because the other thread was late.
TEST_F(Actions, ActionsPostedFromAnotherThreadRunInTheNextTickOnTheWindowThread) {
  std::thread::id ranOn;
  std::thread other([&] {
    app.postToMainThread([&] {
      ranOn = std::this_thread::get_id();
      click(fe::kPlay, "", 2);
    });
  });
  other.join();
  EXPECT_FALSE(plays(2));
  now += 33;
  app.tick();
  EXPECT_TRUE(plays(2));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// The question is asked from a second thread and answered by a scripted Yes. The join returns
// before any event is processed here, so askYesNo must not wait for the window thread; if it did,
// both threads would hang.
TEST_F(Actions, AConfirmedActionRunsOnTheWindowThreadWhileFramesGoOn) {
  tnv::platform::ensureGuiApplication();
  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter installed(prompter);
  prompter.answer(tnv::platform::PromptAnswer::Yes);
  std::thread asker([&] { surface.askYesNo(fe::kPlay, "", 3, "Play deck 4?"); });
  asker.join();
  EXPECT_FALSE(plays(3));
  int frames = 0;
  // Each round lets Qt deliver its events and then runs one frame, since the answer may need both.
  // The limit of 1000 rounds turns an action that does not arrive into a failed check instead of
  // an endless loop.
  for (; !plays(3) && frames < 1000; ++frames) {
    QCoreApplication::processEvents();
    now += 33;
    app.tick();
  }
  EXPECT_TRUE(plays(3));
  EXPECT_EQ(surface.byNameThread, std::this_thread::get_id());
  EXPECT_EQ(prompter.asked().size(), 1u);
}

// One long sequence in which later steps build on the state left by earlier ones, mostly per deck:
// 0 for transport and cues, 1 for pitch, 2 for dump, 3 for seeks and beat marks. Inserting or
// reordering steps changes what the following ones expect.
TEST_F(Actions, TransportCueAndBeatActionsAsATable) {
  // play only starts; pause toggles.
  click(fe::kPlay, "");
  click(fe::kPlay, "");
  EXPECT_TRUE(plays(0));
  click(fe::kPause, "");
  EXPECT_FALSE(plays(0));
  click(fe::kPause, "");
  EXPECT_TRUE(plays(0));
  // Leaves the deck paused, which the cue jump further down needs in order to show that it starts
  // the deck.
  click(fe::kPause, "");

  // Setting cue 3 with one cue point: 2 made unset, 3 set here, the cue point moves here.
  deck(0).cuePoints.resize(1);
  deck(0).cuePoints[0].set = true;
  setPositionMs(0, 4000);
  click(fe::kCuepointset, "3");
  // Cue numbers in specifiers count from 1, so "3" is index 2 and the list grows to three. The
  // assertion stops the test here, before the lines below index past the end.
  ASSERT_EQ(deck(0).cuePoints.size(), 3u);
  EXPECT_FALSE(deck(0).cuePoints[1].set);
  EXPECT_TRUE(deck(0).cuePoints[2].set);
  EXPECT_NEAR(deck(0).cuePoints[2].start, 4000, 1e-6);
  EXPECT_NEAR(deck(0).cuePoint, 4000, 1e-6);
  // Store mode stores and ends; the next press jumps and starts the paused deck.
  click(fe::kCuerec, "");
  EXPECT_TRUE(deck(0).cueStoreMode);
  setPositionMs(0, 6000);
  click(fe::kCuepoint, "2");
  EXPECT_FALSE(deck(0).cueStoreMode);
  EXPECT_NEAR(deck(0).cuePoints[1].start, 6000, 1e-6);
  EXPECT_FALSE(plays(0));
  setPositionMs(0, 9000);
  // The same click as before now jumps, because storing ended store mode: the deck goes from 9000
  // back to the stored 6000.
  click(fe::kCuepoint, "2");
  EXPECT_NEAR(positionMs(0), 6000, 1e-6);
  EXPECT_TRUE(plays(0));
  // Delete mode, and numbers out of range.
  click(fe::kCuedel, "");
  click(fe::kCuepoint, "3");
  // Deleting clears the flag and keeps the entry, so the other cues keep their numbers and the
  // size stays 3.
  EXPECT_FALSE(deck(0).cuePoints[2].set);
  for (const char* bad : {"0", "-5", "100000", ""}) click(fe::kCuepointset, bad);
  EXPECT_EQ(deck(0).cuePoints.size(), 3u);
  click(fe::kLoopStore, "0");
  click(fe::kLoopStore, "101");
  EXPECT_TRUE(deck(0).storedLoops.empty());

  // Pitch steps, from the held speed.
  struct Step {
    int id;
    const char* spec;
    double speed;
  };
  // Each row starts from the speed the previous one left: 1 + 0.001 = 1.001, + 0.01 = 1.011, -
  // 0.02 = 0.991, then the reset to 1. A number is a step in percent, an empty specifier means
  // 0.1, and "abc" changes nothing.
  for (const Step& s : {Step{fe::kPitchUp, "", 1.001}, Step{fe::kPitchUp, "1", 1.011}, Step{fe::kPitchDown, "2", 0.991},
                        Step{fe::kPitchreset, "", 1.0}, Step{fe::kPitchUp, "abc", 1.0}}) {
    click(s.id, s.spec, 1);
    EXPECT_NEAR(deck(1).speed, s.speed, 1e-9) << s.spec;
  }
  // Bends: fixed or growing, by the amount; released ends them.
  const std::tuple<int, const char*, int, double> bends[] = {
      {fe::kPitchbendUp, "2fixed", 1, 2.0}, {fe::kPitchbendUp, "fixed", 1, 1.5}, {fe::kPitchbendDown, "", 2, -1.5}};
  // State 1 is the fixed bend and state 2 the growing one. Without a number the amount is 1.5, and
  // bending down makes it negative.
  for (const auto& [id, spec, state, amount] : bends) {
    press(id, spec, 1);
    EXPECT_EQ(deck(1).jogState, state) << spec;
    EXPECT_EQ(deck(1).jogA, amount) << spec;
    release(id, spec, 1);
    EXPECT_EQ(deck(1).jogState, 0) << spec;
  }

  // Dump "temporary": backwards while held, then where forward play would have been.
  setPositionMs(2, 60000);
  press(fe::kDump, "temporary", 2);
  EXPECT_EQ(deck(2).jogState, 7);
  // Stands in for the backward play, as the engine does not move by itself. The deck went back
  // 2000 ms from 60000, so forward play would have reached 62000 at the release.
  setPositionMs(2, 58000);
  release(fe::kDump, "temporary", 2);
  EXPECT_EQ(deck(2).jogState, 0);
  EXPECT_NEAR(positionMs(2), 62000, 1e-6);

  // Jumps back: mode 2 alone 10 s, with an amount 5 s, empty by the default mode (a held seek).
  deck(3).bpm = 120;
  const std::tuple<const char*, int, double> seeks[] = {{"2", 2, 50000}, {"2|5", 2, 55000}, {"", 0, 60000}};
  // The empty specifier must stay last: it starts a seek that lasts while held, and the checks
  // after the loop read its speed of -1 and then its end on release.
  for (const auto& [spec, mode, expected] : seeks) {
    settings.hidSeekMode = mode;
    setPositionMs(3, 60000);
    press(fe::kSeekbck, spec, 3);
    EXPECT_NEAR(positionMs(3), expected, 1e-6) << spec;
  }
  EXPECT_EQ(deck(3).seekSpeed, -1.0);
  release(fe::kSeekbck, "", 3);
  EXPECT_EQ(deck(3).seekSpeed, 0.0);
  click(fe::kSeekfwd, "2|nan", 3);
  EXPECT_TRUE(std::isfinite(positionMs(3)));

  // Beat marks: within four beats the nearest moves, else one is appended.
  deck(3).beatMarks = {11500};
  setPositionMs(3, 10000);
  click(fe::kBeatgridSetbeat, "", 3);
  EXPECT_EQ(deck(3).beatMarks, std::vector<double>{10000});
  deck(3).beatMarks = {12500};
  click(fe::kBeatgridSetbeat, "", 3);
  EXPECT_EQ(deck(3).beatMarks, (std::vector<double>{12500, 10000}));
  click(fe::kBeatgridRemovebeat, "", 3);
  EXPECT_EQ(deck(3).beatMarks, std::vector<double>{12500});
}

// The speed is the other deck's tempo divided by the deck's own. With nothing playing, deck 0
// leads and gives 100 / 125 = 0.8; once deck 2 plays, it leads instead and gives 125 / 125 = 1.
TEST_F(Actions, MatchBpmFollowsThePlayingDeckOrTheFirst) {
  for (int n = 0; n < 4; ++n) engines[n].values[0] = 0;
  deck(0).bpm = 100;
  deck(2).bpm = 125;
  deck(3).bpm = 125;
  deck(1).bpm = 90;
  click(fe::kMatchbpm, "single", 3);
  EXPECT_NEAR(deck(3).speed, 0.8, 1e-9);
  engines[2].values[0] = 1;
  click(fe::kMatchbpm, "single", 3);
  EXPECT_NEAR(deck(3).speed, 1.0, 1e-9);
  // A named deck, and the follow mode on and off.
  click(fe::kMatchbpm, "syncmode0", 3);
  EXPECT_EQ(deck(3).syncMaster, &deck(0));
  click(fe::kMatchbpm, "syncmode0", 3);
  EXPECT_EQ(deck(3).syncMaster, nullptr);
  // "key" does nothing more.
  deck(3).setSpeed(1.0, true);
  click(fe::kMatchbpm, "key", 3);
  EXPECT_EQ(deck(3).speed, 1.0);
}

// Loops run on deck 0, effects on deck 1 and gain control on deck 2, so the parts do not disturb
// each other. Only actions that go through the interface's value operations appear in calls; the
// effect switches before them change the chain directly.
TEST_F(Actions, LoopAndEffectActionsAsATable) {
  deck(0).bpm = 120;
  engines[0].values[0] = 1;
  setPositionMs(0, 10000);
  // "4" starts a four-beat loop, leaves it on the next press, resizes an eight-beat loop.
  click(fe::kLoop, "4");
  ASSERT_TRUE(deck(0).isLoopActive());
  EXPECT_NEAR(deck(0).getLoopLengthBeats(), 4, 0.01);
  click(fe::kLoop, "4");
  EXPECT_FALSE(deck(0).isLoopActive());
  click(fe::kLoop, "8");
  // The active loop has eight beats, so "4" shortens it. Only a press with the length that is
  // already running ends the loop.
  click(fe::kLoop, "4");
  ASSERT_TRUE(deck(0).isLoopActive());
  EXPECT_NEAR(deck(0).getLoopLengthBeats(), 4, 0.01);
  click(fe::kLoop, "");
  EXPECT_FALSE(deck(0).isLoopActive());
  click(fe::kLoop, "");
  EXPECT_TRUE(deck(0).isLoopActive());
  EXPECT_NEAR(deck(0).getLoopLengthBeats(), deck(0).loopPreset, 0.01);
  // The text is beyond the range of a double. Whatever the action makes of it, the loop length
  // must not become infinite.
  click(fe::kLoop, "1e309");
  EXPECT_TRUE(std::isfinite(deck(0).getLoopLengthMs()));

  // Effects by name on the deck's own chain.
  EffectGroup& chain = *deck(1).effects;
  const std::pair<const char*, int> effects[] = {{"Filter", kEffectFilter}, {"3-band equalizer", kEffectEqualiser},
                                                 {"GAPPER", kEffectGapper}};
  for (const auto& [word, id] : effects) {
    // The expected state is taken from the state before, so the loop holds whether an effect
    // starts on or off.
    const int before = chain.getEffectState(id);
    click(fe::kEffectonoff, word, 1);
    EXPECT_EQ(chain.getEffectState(id), 1 - before) << word;
  }
  // Echo is switched through its parameter 2, which goes to 0.999 and back to 0, so the test reads
  // the parameter and not the effect's state.
  click(fe::kEffectonoff, "echo", 1);
  EXPECT_NEAR(chain.getParameter(kEffectEcho, 2, 0), 0.999, 1e-6);
  click(fe::kEffectonoff, "echo", 1);
  EXPECT_NEAR(chain.getParameter(kEffectEcho, 2, 0), 0.0, 1e-6);
  const double low = chain.getParameter(kEffectThreeBand, 2, 0);
  click(fe::kEffect, "eq_low_kill", 1);
  EXPECT_NEAR(chain.getParameter(kEffectThreeBand, 2, 0), 1 - low, 1e-6);

  // Values of the interface: set, toggled, and the surround pair.
  click(fe::kEffect, "amp_set|0.5", 1);
  // Without a number the action toggles what getRelative returns. Nothing was written for amp_set
  // by setRelative yet, so it goes from 0 to 1 and then back to 0.
  click(fe::kEffect, "amp_set", 1);
  click(fe::kEffect, "amp_set", 1);
  click(fe::kSurroundeffect, "echo_source_end", 1);
  click(fe::kEffectbpm, "echo | 2", 1);
  // Without a number this leaves no call, so the list ends with the 2 set by the line before.
  click(fe::kEffectbpm, "echo", 1);
  EXPECT_EQ(surface.calls, (std::vector<std::string>{"set 123 amp_set 1 0.5", "rel 123 amp_set 1", "rel 123 amp_set 0",
                                                     "rel 131 echo_source_end 1", "rel 131 echo_source 1",
                                                     "set 127 echo 1 2"}));

  // Automatic gain control: on sets the limiter, off leaves it.
  deck(2).effects->setParameter(kEffectLimiter, 0, 0, 500);
  click(fe::kAutomaticgaincontrol, "", 2);
  EXPECT_TRUE(deck(2).automaticGainControl);
  EXPECT_EQ(deck(2).effects->getParameter(kEffectLimiter, 0, 0), 10000.0);
  deck(2).effects->setParameter(kEffectLimiter, 0, 0, 700);
  click(fe::kAutomaticgaincontrol, "", 2);
  EXPECT_FALSE(deck(2).automaticGainControl);
  EXPECT_EQ(deck(2).effects->getParameter(kEffectLimiter, 0, 0), 700.0);

  // Switches of the application and the deck.
  click(fe::kSynchronizedloop, "");
  EXPECT_TRUE(app.synchronizedLoop);
  click(fe::kCueprefx, "");
  EXPECT_TRUE(app.cuePreFx);
  click(fe::kLooptrack, "", 2);
  EXPECT_EQ(engines[2].values[8], 1.0);
  click(fe::kLfoEnabled, "", 2);
  EXPECT_TRUE(deck(2).lfoEnabled);
  click(fe::kLfoControlvalue, "volume_player", 2);
  EXPECT_EQ(deck(2).lfoValueId, fe::kVolumePlayer);
}

// An input of a deck is switched by the same press that turned it on. Numbers that name no input,
// and words such as "from99", must leave the deck without live input.
TEST_F(Actions, InputVinylAndVideoActions) {
  // "from" and a digit on the third deck's window: input 2 live there; again: off.
  SkinObject line;
  line.type = kTypeButton;
  line.valueId = fe::kLineinput;
  line.valueSpecifier = "from2";
  surface.executeAction(&line, 0, 0, 1, 1, 0, nullptr, 2, false);
  EXPECT_TRUE(deck(2).liveInput);
  EXPECT_EQ(deck(2).inputIndex, 2);
  surface.executeAction(&line, 0, 0, 1, 1, 0, nullptr, 2, false);
  EXPECT_FALSE(deck(2).liveInput);
  for (const char* bad : {"from99", "0", "9", "-3"}) click(fe::kLineinput, bad, 3);
  EXPECT_FALSE(deck(3).liveInput);
  // Recording reads no "from" digit: the deck's own input.
  deck(1).recordBufferCeiling = 48000 * 60 * 2;
  click(fe::kRecordinput, "from3", 1);
  EXPECT_TRUE(deck(1).recordSource);
  EXPECT_EQ(deck(1).inputIndex, 1);

  // Effect files only from support/effects.
  const std::filesystem::path root = std::filesystem::path(::testing::TempDir()) / "actions_video";
  std::filesystem::create_directories(root / "support/effects");
  app.applicationFolder = root.string();
  click(fe::kVideoeffect, "X.PS", 0);
  EXPECT_EQ(deck(0).videoEffect, (root / "support/effects/X.PS").string());
  // A rejected path leaves the current effect in place instead of clearing it; only "None" empties
  // it. The effect file itself is not created here, so the accepted path does not depend on the
  // file being present.
  click(fe::kVideoeffect, "../../x.ps", 0);
  click(fe::kVideoeffect, "/etc/x.ps", 0);
  EXPECT_EQ(deck(0).videoEffect, (root / "support/effects/X.PS").string());
  click(fe::kVideoeffect, "None", 0);
  EXPECT_EQ(deck(0).videoEffect, "");
  click(fe::kVideotransition, "fade.ps", 0);
  EXPECT_EQ(app.videoTransition, (root / "support/transitions/fade.ps").string());
  std::filesystem::remove_all(root);

  click(fe::kVinylcontrolSpeedmultiplier, "1.5", 0);
  EXPECT_EQ(deck(0).vinylSpeedMultiplier, 1.5);
  click(fe::kVinylcontrolSuperrelativemode, "", 0);
  EXPECT_TRUE(app.audioRouting[0].vcSuperRelative);
  click(fe::kVinylMode, "", 0);  // no decoder yet: nothing
}

TEST_F(Actions, NamedCommandsForwardOrActOnTheirDeck) {
  // Runs a text the way a keyboard or controller mapping does, through a button whose value is the
  // command interpreter and whose specifier is the command line. The caller chooses press or
  // release.
  const auto command = [&](const std::string& text, int player, bool released) {
    SkinObject o;
    o.type = kTypeButton;
    o.valueId = fe::kKeyboard;
    o.valueSpecifier = text;
    surface.executeAction(&o, 0, 0, 1, 1, 0, nullptr, player, released);
  };
  surface.spy = true;
  for (const char* text : {"cue_left", "cue_left 3", "play", "PLAY", "cue_prev", "loop_setoutbeats 7 8"}) {
    command(text, 0, false);
    command(text, 0, true);
  }
  using F = std::tuple<int, std::string, int>;
  // Six texts give five pairs, so one of them forwards nothing. Within a pair only the last
  // element differs, 0 for the press and 1 for the release, and the numbers after loop_setoutbeats
  // are not part of the forwarded specifier.
  EXPECT_EQ(surface.forwarded,
            (std::vector<F>{F{81, " fixed", 0}, F{81, " fixed", 1}, F{81, "3 fixed", 0}, F{81, "3 fixed", 1},
                            F{46, "", 0}, F{46, "", 1}, F{51, "-1x", 0}, F{51, "-1x", 1}, F{115, "beats", 0},
                            F{115, "beats", 1}}));
  // From here on the commands act on the decks again; with spy left on, forwarded ones would only
  // be recorded.
  surface.spy = false;

  // Backspin on press only, 3000 ms under 100.
  const std::pair<const char*, double> spins[] = {{"pitch_backspin", 3000}, {"pitch_backspin 50", 3000},
                                                  {"pitch_backspin 1500", 1500}};
  // The release is sent first and must leave state 0, and only then does the press start the spin.
  // The duration ends up in jogA: 50 is under 100 and becomes 3000, while 1500 is kept.
  for (const auto& [text, ms] : spins) {
    deck(2).setJogState(0, 0, 0, 0);
    command(text, 2, true);
    EXPECT_EQ(deck(2).jogState, 0) << text;
    command(text, 2, false);
    EXPECT_EQ(deck(2).jogState, 8) << text;
    EXPECT_EQ(deck(2).jogA, ms) << text;
  }
  command("fx_eq_mid_up", 1, false);
  // Adds to the value the line before stored: 0.25 + 0.1 = 0.35. Without an argument the step is
  // 0.25, counted from the initial 0.
  command("fx_eq_mid_up 0.1", 1, false);
  command("gain_up", 1, false);
  command("fx_eq_top_up", 1, false);
  EXPECT_EQ(surface.calls, (std::vector<std::string>{"rel 123 eq_mid 0.25", "rel 123 eq_mid 0.35",
                                                     "set 123 amp_set 1 0.7"}));

  // mixnow from the middle glides right and starts the right side's deck.
  app.setCrossfader(false, 0.5);
  command("mixnow", 0, false);
  // No tick has run yet, so this reads where the crossfader is heading, and fadeEndPending tells
  // that the end of the fade is still to be handled.
  EXPECT_EQ(app.getCrossfader(true), 1.0);
  EXPECT_TRUE(plays(1));
  EXPECT_TRUE(app.fadeEndPending);

  // cue_prev and cue_next step through the set cue points around the play position.
  deck(3).cuePoints = {{9000, 0, 0, "", 0, true}, {1000, 0, 0, "", 0, true}, {3000, 0, 0, "", 0, false},
                       {5000, 0, 0, "", 0, true}};
  const std::tuple<const char*, double, double> steps[] = {
      {"cue_next", 5000, 9000}, {"cue_prev", 5000, 1000}, {"cue_prev", 1000, 1000}, {"cue_next", 9500, 9500}};
  for (const auto& [text, from, to] : steps) {
    setPositionMs(3, from);
    command(text, 3, false);
    command(text, 3, true);
    EXPECT_NEAR(positionMs(3), to, 1e-6) << text << " from " << from;
  }
  EXPECT_TRUE(plays(3));
}

// A drag on a touched disc scratches, with the vertical distance as its amount: 100 - 60 = 40.
// Deck 1 is playing, was not touched and is already in bend state 1, and its drag keeps it there.
TEST_F(Actions, DragsOnTheDiscScratchOrBendAndATitleBarBecomesAWindowMover) {
  SkinObject disc;
  disc.type = kTypeSpecial;
  disc.valueId = fe::kDisc;
  surface.executeAction(&disc, 0, 0, 1, 1, 0, nullptr, 0, false);  // touched
  surface.handleDrag(&disc, 50, 60, 50, 100, 1, 1, 0, nullptr, 0);
  EXPECT_EQ(deck(0).jogState, 3);
  EXPECT_EQ(deck(0).jogA, 40);
  engines[1].values[0] = 1;
  deck(1).setJogState(1, 2, 0, 0);
  surface.handleDrag(&disc, 50, 60, 50, 100, 3, 4, 0, nullptr, 1);
  EXPECT_EQ(deck(1).jogState, 1);
  EXPECT_EQ(deck(1).jogA, 6);
  surface.handleDrag(&disc, 50, 60, 50, 100, 2, 2, 0, nullptr, 2);  // right button: nothing
  EXPECT_EQ(deck(2).jogState, 0);

  SkinObject bar;
  bar.type = kTypeSpecial;
  bar.valueId = kValueTitleBar;
  surface.handleDrag(&bar, 5, 5, 0, 0, 1, 1, 0, nullptr, 0);
  // The drag changes the type of the object itself, so later handling that goes by type sees a
  // window mover.
  EXPECT_EQ(bar.type, kTypeMoveWindow);
}

// Builds the smallest skin in which the popup can be filled: a window called "_popupwindow"
// holding a list box with the popup menu value. The skin owns the window, and popup and list are
// only pointers into it.
TEST_F(Actions, TheLfoPopupListsTheSliderValuesOfTheShippedVocabulary) {
  Skin skin(&surface);
  SkinWindow* popup = skin.addWindow(std::make_unique<SkinWindow>());
  popup->name = "_popupwindow";
  popup->skin = &skin;
  popup->addTabGroup(std::make_unique<SkinTabGroup>())->addTab(std::make_unique<SkinTab>());
  auto listObject = std::make_unique<SkinObject>();
  listObject->type = kTypeListBox;
  listObject->valueId = kValuePopupMenu;
  listObject->rect.set(0, 0, 100, 200);
  SkinListBox* list = surface.createListBox(popup->tabGroups[0]->tabs[0]->addObject(std::move(listObject)));
  ASSERT_NE(list, nullptr);

  // The vocabulary is found through this folder, so it must be set before the first click. That
  // click also fills surface.valueList, from which the expected words are then collected in the
  // same order.
  app.applicationFolder = std::filesystem::path(TNV_FRONTEND_SETTINGS_DIR).parent_path().string();
  click(fe::kLfoControlvalue, "", 1);
  std::vector<std::string> sliders;
  for (const VocabularyEntry& e : surface.valueList)
    if (e.keywords.find(" slider ") != std::string::npos) sliders.push_back(e.word);
  ASSERT_FALSE(sliders.empty());
  ASSERT_EQ(list->itemCount(), static_cast<int>(sliders.size()));
  for (int i = 0; i < list->itemCount(); ++i) {
    EXPECT_EQ(list->items[i]->getText(0), sliders[i]);
    EXPECT_EQ(list->items[i]->getText(1), "LFO_ControlValue");
    EXPECT_EQ(list->items[i]->getText(3), "1");
  }
  EXPECT_EQ(surface.popupsShown, 1);
  // The specifier popup lists the specifiers of the chosen value.
  click(fe::kLfoControlvalue, "volume_player", 1);
  click(fe::kLfoControlvaluespecifier, "", 1);
  EXPECT_EQ(surface.popupsShown, 2);
  for (int i = 0; i < list->itemCount(); ++i) EXPECT_EQ(list->items[i]->getText(1), "LFO_ControlValueSpecifier");
  // A vocabulary without slider values: an empty popup.
  for (VocabularyEntry& e : surface.valueList) e.keywords = " button ";
  click(fe::kLfoControlvalue, "", 1);
  EXPECT_EQ(list->itemCount(), 0);
  EXPECT_EQ(surface.popupsShown, 3);
}

// Runs each text for deck 0 and for two players that do not exist, then checks all four decks,
// since a wrong index could damage a deck that was not addressed.
TEST_F(Actions, HostileSpecifiersAndPlayersLeaveTheDecksSound) {
  // Deck 0 plays and has a tempo, so the loop and beat branches get as far as calculating with the
  // bad numbers instead of stopping for want of a beat.
  engines[0].values[0] = 1;
  deck(0).bpm = 120;
  const std::string huge(64 * 1024, '7');
  std::string words;
  for (int i = 0; i < 10000; ++i) words += "play ";
  const std::pair<int, std::string> hostile[] = {
      {fe::kLoop, "1e309"},       {fe::kLoop, "-4"},          {fe::kCuepoint, "-5"},     {fe::kCuepointset, "100000"},
      {fe::kPitchUp, "abc"},      {fe::kSeekfwd, "2|nan"},    {fe::kSeekfwd, "2|1e309"}, {fe::kPitchUp, "1e309"},
      {fe::kLineinput, "from99"}, {fe::kVideoeffect, "../../x.ps"}, {fe::kLooplengthMultiply, "1e308"},
      {fe::kCuepoint, huge},      {fe::kLoop, huge},          {fe::kKeyboard, huge},     {fe::kKeyboard, words},
      {fe::kBpmUp, "nan"},        {fe::kMatchbpm, huge},      {fe::kEffectbpm, "a|1e999"}};
  for (const auto& [id, spec] : hostile)
    for (int player : {0, 99, -7}) click(id, spec, player);
  for (int n = 0; n < 4; ++n) {
    EXPECT_TRUE(std::isfinite(deck(n).speed) && std::fabs(deck(n).speed) < 3) << n;
    EXPECT_TRUE(std::isfinite(deck(n).bpm)) << n;
    EXPECT_TRUE(std::isfinite(positionMs(n))) << n;
    EXPECT_TRUE(std::isfinite(deck(n).getLoopLengthMs())) << n;
    // The highest cue number is 100, so neither "100000" nor the text of 65536 sevens may grow the
    // list beyond that.
    EXPECT_LE(deck(n).cuePoints.size(), 100u) << n;
    EXPECT_TRUE(deck(n).videoEffect.empty()) << n;
  }
}

// The command has to find the search field by its value inside the "browser" window, make that
// window the active one and give the field the focus there, although the button belongs to no
// window.
TEST_F(Actions, FocusSearchFieldGivesTheKeysToTheShownSearchField) {
  Skin skin(&surface);
  SkinWindow* browser = skin.addWindow(std::make_unique<SkinWindow>());
  browser->name = "browser";
  browser->skin = &skin;
  SkinTab* tab = browser->addTabGroup(std::make_unique<SkinTabGroup>())->addTab(std::make_unique<SkinTab>());
  auto field = std::make_unique<SkinObject>();
  field->type = kTypeTextBox;
  field->valueId = fe::kSearchfield;
  SkinObject* search = tab->addObject(std::move(field));
  SkinObject o;
  o.type = kTypeButton;
  o.valueId = fe::kKeyboard;
  o.valueSpecifier = "focussearchfield";
  surface.executeAction(&o, 0, 0, 1, 1, 0, nullptr, 0, false);
  EXPECT_EQ(skin.activeWindow, browser);
  EXPECT_EQ(browser->focusedObject[0], search);
}

// Movements arrive as positions or increments, and what they do depends on the value, the
// specifier, the deck's state and the time since the last one. Each part uses its own deck and
// moves now by hand.
TEST_F(Actions, JogWheelsAndPlattersMoveTheirDeck) {
  // A "cdj" platter across the wrap, the first position giving nothing.
  const double k = 256 * 8.6666 * 5.4;
  engines[0].values[0] = 1;
  deck(0).platterTouched = true;
  const std::pair<double, double> platter[] = {{0.9, 0.0}, {0.1, 0.2}, {0.9, -0.2}};
  // The platter reports its angle as a share of a turn. From 0.9 to 0.1 is -0.8, taken the short
  // way across the end as +0.2, and back again is -0.2. The first report has nothing to be
  // compared with and gives 0.
  for (const auto& [position, delta] : platter) {
    surface.addScaled(fe::kPitch, "cdj", 0, position, 1, 0, 0);
    EXPECT_EQ(deck(0).jogState, 3);
    EXPECT_NEAR(deck(0).jogA, delta * k, 1e-6) << position;
  }

  // A wheel creeping under 10 units in each 400 ms gesture never acts; a quicker one does.
  for (int i = 0; i < 6; ++i) {
    // Steps of 500 ms are longer than a gesture, so each movement of 3 is counted alone. The four
    // that follow 50 ms apart add up to 12 and pass the 10.
    now += 500;
    surface.addScaled(fe::kPitchbend, "", 1, 3, 1, 0, 0);
  }
  EXPECT_EQ(deck(1).jogState, 0);
  for (int i = 0; i < 4; ++i) {
    now += 50;
    surface.addScaled(fe::kPitchbend, "", 1, 3, 1, 0, 0);
  }
  EXPECT_EQ(deck(1).jogState, 3);  // a stopped deck scratches
  // Cue mode ZORB_A bends a stopped deck instead.
  settings.cueMode = 2;
  // The pause starts a new gesture, and its single movement of 12 is enough by itself.
  now += 1000;
  surface.addScaled(fe::kPitchbend, "", 2, 12, 1, 0, 0);
  EXPECT_EQ(deck(2).jogState, 1);

  // Loop lengths step once per movement whatever its size.
  deck(3).bpm = 120;
  engines[3].values[0] = 1;
  click(fe::kLoop, "4", 3);
  // Only the sign counts: 0.3 doubles the loop from 4 to 8 beats, and -5 halves it back to 4.
  surface.addScaled(fe::kLooplengthMultiply, "", 3, 0.3, 1, 0, 0);
  EXPECT_NEAR(deck(3).getLoopLengthBeats(), 8, 0.01);
  surface.addScaled(fe::kLooplengthMultiply, "", 3, -5, 1, 0, 0);
  EXPECT_NEAR(deck(3).getLoopLengthBeats(), 4, 0.01);

  // The pitch wheel stops at the value's maximum; relative steps pass it; a factor 0 is 1.
  deck(3).setSpeed(1.07, true);
  // 1.07 + 0.05 would be 1.12, so the wheel stops at 1.08. The relative step of 1 then covers the
  // whole span from -8 to 8 percent: 1.08 + 0.16 = 1.24.
  surface.addScaled(fe::kPitch, "pitch", 3, 0.05, 1, 0, 0);
  EXPECT_NEAR(deck(3).speed, 1.08, 1e-9);
  surface.addRelative(fe::kPitch, "", 3, 1);
  EXPECT_NEAR(deck(3).speed, 1.24, 1e-9);
  deck(3).setSpeed(1.0, true);
  surface.addScaled(fe::kPitch, "pitch", 3, 0.01, 0, 0, 0);
  EXPECT_NEAR(deck(3).speed, 1.01, 1e-9);
}

}  // namespace
}  // namespace deckcore
