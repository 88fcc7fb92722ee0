// States against fake records and an injected clock: blinking rules, tabs with window
// prefixes, extra windows, hot cues, loops and the sampler.
#include <gtest/gtest.h>

#include <QWidget>

#include <functional>
#include <memory>

#include "decks/bpm_detection.h"
#include "decks/deck_frame_jobs.h"
#include "decks/engine_ids.h"
#include "effects/deck_effects.h"
#include "shell/shell_test_support.h"
#include "skin/object_ids.h"
#include "skin/skin.h"
#include "skin/skin_errors.h"
#include "skin/skin_test_support.h"
#include "skin/value_engine_test_support.h"
#include "vinyl/vinyl_control.h"

namespace turnova {
namespace {

using testing::ValueEngineTest;

// The cases write directly into shared records such as players, settings and the fake sources,
// then ask skinGetState for a single yes or no. The protected helpers turn that answer into a
// duration, so a blinking state can be checked by how long it is lit within one period.
class ValueStatesTest : public ValueEngineTest {
 protected:
  bool state(ValueId id, const QString& spec, int player) { return skinGetState(id, spec, window, player); }
  // How long the state is on in each millisecond of one period, starting at the clock's time,
  // with the clock moved by `move`.
  int onMs(ValueId id, const QString& spec, int player, int period, const std::function<void(double)>& move) {
    int on = 0;
    // The move runs before each sample, so samples fall at offsets 0 to period - 1. The result is
    // a count of lit milliseconds: 0 means off throughout, and a result equal to the period means
    // lit without a break.
    for (int ms = 0; ms < period; ++ms) {
      move(ms);
      on += state(id, spec, player) ? 1 : 0;
    }
    return on;
  }
  int onMsOfProgramClock(ValueId id, const QString& spec, int player, int period) {
    const double start = clock.nowMs();
    // advanceMs takes a step, not a target, so the step is the wanted time less the present one.
    // The first step is 0 and the run ends at start + period - 1, one millisecond short of a full
    // period.
    return onMs(id, spec, player, period, [&](double ms) { clock.advanceMs(start + ms - clock.nowMs()); });
  }

  CSkinWindow window;
};

// The time displays blink on the play position: a slow flash from a minute before the end,
// every second from 30 s, fast from 10 s.
TEST_F(ValueStatesTest, EndOfTrackWarningFollowsThePlayPosition) {
  DeckState& d = players[0];
  d.lengthMs = 600000;
  // Each row gives the time left, the length of one blink period and the lit milliseconds expected
  // in it. With 45000 ms left, the position runs from 555000 to 559999, so the whole run stays
  // inside one warning band; the last row never gets below 65001 ms left and must stay dark.
  const struct {
    double remainingMs;
    int period, on;
  } cases[] = {{45000, 5000, 800}, {20000, 1000, 499}, {5000, 400, 199}, {70000, 5000, 0}};
  for (const auto& c : cases) {
    const double start = d.lengthMs - c.remainingMs;
    EXPECT_EQ(onMs(kValueTimeremaining, "", 0, c.period, [&](double ms) { d.positionMs = start + ms; }), c.on)
        << c.remainingMs;
  }
  d.positionMs = 600000 - 45000 + 100;  // in the flash at 45 s before the end
  EXPECT_TRUE(state(kValueTimeinfo, "", 0));
  // The slow flash lasts 800 ms, so a point 1000 ms further on has left it. Using a different time
  // value for each check shows that they share the rule.
  d.positionMs += 1000;
  EXPECT_FALSE(state(kValueTimeelapsed, "", 0));
  players[1] = DeckState{};  // no track: a fast blink
  EXPECT_EQ(onMs(kValueTimeremaining, "", 1, 400, [&](double ms) { players[1].positionMs = ms; }), 199);
}

TEST_F(ValueStatesTest, BlinkingStatesRunOnTheProgramClock) {
  splitCueMode = 1;
  EXPECT_EQ(onMsOfProgramClock(kValueSplitcue, "", 0, 500), 249);
  // The previous run stopped at offset 499, so this one starts at another phase. An equal count is
  // expected because any 500 consecutive milliseconds cover one full period.
  EXPECT_EQ(onMsOfProgramClock(kValueSplitcue, "", 0, 500), 249);  // a 500 ms period
  // Mode 2 is lit for all 500 samples and mode 0 is dark; of the three modes checked here, mode 1
  // is the one that blinks.
  splitCueMode = 2;
  EXPECT_EQ(onMsOfProgramClock(kValueSplitcue, "", 0, 500), 500);
  splitCueMode = 0;
  EXPECT_FALSE(state(kValueSplitcue, "", 0));

  // A loaded sample flashes 500 ms on, 200 ms off while it plays, and is on while it stands.
  sources.samplerParameters[{3, 2}] = 44100;
  EXPECT_TRUE(state(kValueSampler, "loaded", 3));
  // With the play parameter set, the same "loaded" question changes from steady to flashing, while
  // "play" itself stays a plain yes. An unknown specifier answers false and does not throw.
  sources.samplerParameters[{3, 0}] = 1;
  EXPECT_EQ(onMsOfProgramClock(kValueSampler, "loaded", 3, 700), 500);
  EXPECT_TRUE(state(kValueSampler, "play", 3));
  EXPECT_FALSE(state(kValueSampler, "loop_sample", 3));
  EXPECT_FALSE(state(kValueSampler, "unknown", 3));

  players[2].discMode = 2;
  EXPECT_EQ(onMsOfProgramClock(kValueDiscmode, "", 2, 700), 349);
}

TEST_F(ValueStatesTest, TabsWithWindowPrefixes) {
  testing::SkinFixtureFolder folder;
  const QString tabs = QStringLiteral(
      "<tabs><tab><name>One</name><default>yes</default></tab><tab><name>Two</name></tab><tab><name>Three</name></tab></tabs>");
  // The player window receives the tab list three times and so has three groups, while fx and
  // Extra have one each. That makes a group number after the bar meaningful for the player window.
  auto skin = folder.load(QStringLiteral("tabs"),
                          QStringLiteral("<skin><fxwindow>%1</fxwindow><playerwindow>%1%1%1</playerwindow><window><name>Extra</name>%1</window></skin>")
                              .arg(tabs));
  appSkin = skin.get();
  // The first argument is the window instance and the second the tab. The queries below therefore
  // ask for player 2, the instance set here.
  skin->fx.getTabGroup(1)->setCurTab(2, 2);
  skin->player.getTabGroup(3)->setCurTab(2, 2);
  skin->player.getTabGroup(1)->setCurTab(2, 3);
  skin->getWindow(1)->getTabGroup(1)->setCurTab(2, 3);
  // A specifier is an optional window prefix, then a tab number or name, then an optional group.
  // "2|3" is tab 2 of group 3, "3" falls back to group 1 of the window passed in, and
  // "extra:three" looks in the named extra window. Names and prefixes ignore case.
  const struct {
    const char* spec;
    bool on;
  } cases[] = {{"fx:2", true},      {"FX:1", false},    {"2|3", true},       {"1|3", false}, {"3", true},
               {"three", true},     {"TWO", false},     {"extra:three", true}, {"extra:2", false},
               {"main:nothing", false}, {"nothing", false}};
  for (const auto& c : cases) {
    CSkinWindow& given = skin->player;
    EXPECT_EQ(skinGetState(kValueTabselect, c.spec, given, 2), c.on) << c.spec;
    EXPECT_EQ(&given, &skin->player);  // the caller's window stays
  }
  // The global only borrows the skin that the local pointer owns, so it has to be cleared before
  // the test returns and the skin is destroyed.
  appSkin = nullptr;
}

TEST_F(ValueStatesTest, WindowsShownForTheirInstance) {
  testing::SkinFixtureFolder folder;
  auto skin = folder.load(QStringLiteral("win"), QStringLiteral("<skin><window><name>Lights</name></window></skin>"));
  appSkin = skin.get();
  // Qt requires an application object before the first QWidget is made, so this comes ahead of the
  // hosts.
  testing::testApp();
  std::vector<std::unique_ptr<QWidget>> hosts;
  for (int i = 0; i < 6; ++i) {
    hosts.push_back(std::make_unique<QWidget>());
    // deckForms holds plain pointers while hosts owns the widgets. The list is cleared at the end
    // so that it does not keep pointers to destroyed widgets.
    deckForms.append(hosts.back().get());
  }
  // The tag joins the window number and its instance: Lights is window 1, shown for instance 2.
  // That is why "lights" is on for player 2 and off for player 1.
  hosts[5]->setProperty("tag", QStringLiteral("01|2"));
  hosts[5]->show();
  hosts[1]->show();
  EXPECT_TRUE(state(kValueShowwindow, "lights", 2));
  // The name is matched without its surrounding blanks and regardless of case, and "|2" overrides
  // the player passed in, here 0.
  EXPECT_TRUE(state(kValueShowwindow, " LIGHTS |2", 0));
  EXPECT_FALSE(state(kValueShowwindow, "lights", 1));
  EXPECT_FALSE(state(kValueShowwindow, "", 2));
  EXPECT_TRUE(state(kValueShowdeck, "1", 0));
  EXPECT_TRUE(state(kValueShowdeck, "", 1));
  EXPECT_FALSE(state(kValueShowdeck, "7", 0));  // even though a host 7 could exist
  EXPECT_FALSE(state(kValueShowdeck, "0", 1));
  deckForms.clear();
  appSkin = nullptr;
}

TEST_F(ValueStatesTest, DeckStatesTable) {
  DeckState& d = players[0];
  d.lengthMs = 200000;
  // Slots count from 0 in the record but from 1 in specifiers, so this cue answers to "3". Slot
  // "4" is filled too, yet reads as off because 250000 lies beyond the 200000 ms track.
  d.hotCues[2] = 5000;
  d.hotCues[3] = 250000;  // after the end
  d.cuePointMs = 5000;
  // The position is 5 ms past the cue, so the "active" checks also prove that an exact hit is not
  // needed.
  d.positionMs = 5005;
  d.selectedHotCue = 2;
  // The two tempos differ by 0.08 and both read 128.0 at one decimal, so they match; 125 does not.
  d.currentBpm = 128.04f;
  players[1].currentBpm = 127.96f;
  players[2].currentBpm = 125;
  d.pitchRange = 8;
  d.storedLoops[0] = {1000, 3000};
  settings.vinylSpeedMultiplier[0] = 1.5;
  settings.crossfaderCurve = 2;
  activeDeck = 1;
  // A loop of 3.95 beats counts as 4, while the 3.8 set further down does not.
  sources.loopBeatsOf[0] = 3.95;
  sources.loopActiveOf[0] = true;
  // Echo is expected to be on although its first field is false, so the state cannot rest on that
  // flag alone.
  sources.switches["Echo"] = {false, 0.2, 1};
  sources.switches["Flanger"] = {true};
  const struct {
    ValueId id;
    const char* spec;
    bool on;
  } cases[] = {
      {kValueCurrentdeck, "0", true},   {kValueCurrentdeck, "1", false},  {kValueActivedeck, "", false},
      {kValueCuepoint, "3", true},      {kValueCuepoint, "4", false},     {kValueCuepoint, "+1", false},
      {kValueCuepoint, "", true},       {kValueCuepointactive, "", true}, {kValueCuepointactive, "3x", true},
      {kValueCuepointactive, "3", true}, {kValueCuepointactive, "2x", false}, {kValueMatchbpm, "", true},
      {kValueMatchbpm, "x2", false},    {kValuePitchrange, "8", true},    {kValuePitchrange, "0", false},
      {kValueLoop, "4", true},          {kValueLoop, "", true},           {kValueLoop, "3", false},
      {kValueLoopStore, "1", true},     {kValueLoopRetrieve, "2", false}, {kValueLoopRetrieve, "0", false},
      {kValueEffectonoff, "echo", true}, {kValueEffectonoff, "ECHO", true}, {kValueEffectonoff, "Flanger", true},
      {kValueEffectonoff, "gapper", false}, {kValueVinylSpeedmultiplier, "1.5", true},
      {kValueCrossfadertype, "2", true}, {kValueCrossfaderselection, "none", true},
      {kValueLoopRetrieveactive, "1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(state(c.id, c.spec, 0), c.on) << c.id << " '" << c.spec << "'";
  // "currentdeck" 1 is the second deck, whose value reads 2.
  EXPECT_TRUE(state(kValueCurrentdeck, "1", 1));
  EXPECT_TRUE(state(kValueActivedeck, "", 1));
  sources.loopBeatsOf[0] = 3.8;
  EXPECT_FALSE(state(kValueLoop, "4", 0));
  // Any deck but 0 compares with deck 0 unless the specifier names the other deck.
  EXPECT_TRUE(state(kValueMatchbpm, "", 1));
  EXPECT_FALSE(state(kValueMatchbpm, "", 2));
  EXPECT_FALSE(state(kValueMatchbpm, "1", 2));
  // A specifier naming a deck or a cue slot out of range throws, unlike an unknown effect name,
  // which is merely off.
  EXPECT_THROW(state(kValueMatchbpm, "5", 0), RangeError);
  EXPECT_THROW(state(kValueCuepoint, "102", 0), RangeError);
}

TEST_F(ValueStatesTest, StoredLoopIsActiveWhenTheEnginesLoopFallsOnIt) {
  DeckState& d = players[1];
  d.storedLoops[4] = {1000, 3000};
  d.fileSampleRate = 48000;
  engine.parameters[{1, 16, 0}] = 1;
  // The engine's loop bounds are in samples and the stored loop is in milliseconds. At 48000 Hz,
  // 48000 samples are 1000 ms and 144000 are 3000 ms, which is exactly the loop stored for
  // specifier "5".
  engine.parameters[{1, 13, 0}] = 48000;
  engine.parameters[{1, 15, 0}] = 144000;
  EXPECT_FALSE(state(kValueLoopRetrieveactive, "5", 1));  // no track: no running loop
  d.loadedMarker = kLoadedMarker;
  EXPECT_TRUE(state(kValueLoopRetrieveactive, "5", 1));
  // A value of 0.5 is not enough for the loop to count as running, even though its bounds still
  // match.
  engine.parameters[{1, 16, 0}] = 0.5;
  EXPECT_FALSE(state(kValueLoopRetrieveactive, "5", 1));
}

TEST_F(ValueStatesTest, DefaultRuleAndPlayersOutOfRange) {
  settings.masterVolume = 0.2;
  EXPECT_TRUE(state(kValueVolumeMaster, "", 0));
  settings.masterVolume = 0;
  EXPECT_FALSE(state(kValueVolumeMaster, "", 0));
  // The limits are not the same for each value: the sampler accepts player 3 in an earlier test
  // and throws at 6, while vinyl control throws at 4 already.
  EXPECT_THROW(state(kValueLooptrack, "", 5), RangeError);
  EXPECT_THROW(state(kValueVinylcontrol, "", 4), RangeError);
  EXPECT_THROW(state(kValueSampler, "play", 6), RangeError);
}

TEST_F(ValueStatesTest, AutoAdvanceAndTouchPads) {
  settings.automixActive = true;
  settings.autoAdvanceMode = 3;
  EXPECT_TRUE(state(kValueAutoadvance, "autopilot", 0));
  EXPECT_FALSE(state(kValueAutoadvance, "basic", 0));
  // An empty specifier only asks whether automix is active, whereas a named mode must also be the
  // one selected.
  EXPECT_TRUE(state(kValueAutoadvance, "", 0));
  settings.automixActive = false;
  EXPECT_FALSE(state(kValueAutoadvance, "", 0));

  testing::SkinFixtureFolder folder;
  auto skin = folder.load(QStringLiteral("pad"), QStringLiteral("<skin><playerwindow></playerwindow></skin>"));
  // This is a reference into the window's own state for player 1, so the assignments below are
  // what skinGetState reads.
  CSkinWindowStateData& s = skin->player.getStateInfo(1);
  s.touchPadX_Value = kValueEffect;
  s.touchPadX_ValueSpecifier = QStringLiteral("echo_echo");
  // The pad is on when both the value name and its specifier equal the stored pair, ignoring
  // blanks around the bar. "effect" alone fails because the stored specifier is not empty, and the
  // Y pad fails because only the X fields were set.
  EXPECT_TRUE(skinGetState(kValueTouchpadx, " effect | echo_echo ", skin->player, 1));
  EXPECT_FALSE(skinGetState(kValueTouchpady, "effect|echo_echo", skin->player, 1));
  EXPECT_FALSE(skinGetState(kValueTouchpadx, "effect", skin->player, 1));
}

// The plain source reads and sets the deck effect table itself: parameters by name within
// their range, effect on/off states, and the amplifier the decks use.
TEST_F(ValueStatesTest, ThePlainSourceWorksOnTheDeckEffectTable) {
  setValueEngineSources(nullptr);
  DSP_Init();
  EXPECT_EQ(skinGetMax(kValueEffect, "echo_length", 1), 220500);
  skinSetValue(kValueEffect, "amp_set", 9, 1);  // clamped to the parameter's range
  EXPECT_EQ(skinGetValue(kValueEffect, "amp_set", 1), 4);
  // The decks read the same table the skin value wrote to, and only deck 1 changes; deck 0 keeps a
  // gain of 1.
  EXPECT_EQ(deckAmplification(1), 4);
  EXPECT_EQ(deckAmplification(0), 1);
  skinResetValue(kValueEffect, "amp_set", 1);
  EXPECT_EQ(deckAmplification(1), 1);
  EXPECT_FALSE(state(kValueEffectonoff, "flanger", 2));
  SwitchEffect(deckEffect(2, kEffectFlanger), 1);
  EXPECT_TRUE(state(kValueEffectonoff, "Flanger", 2));
  EXPECT_FALSE(state(kValueEffectonoff, "flanger", 1));
  EXPECT_FALSE(state(kValueLoop, "", 0));  // no loop runs
  // The effect table is global and would outlive the test, so it is put back to a single default
  // entry with an empty index.
  deckEffects.assign(1, DeckEffect{});
  deckEffectIndex = {};
}

}  // namespace
}  // namespace turnova
