// Sampler, deck-mode and mixer buttons on the engine and sampler stand-ins.
#include "automix/automix.h"
#include "buttons/button_test_support.h"
#include "decks/deck_modes.h"
#include "decks/deck_operations.h"
#include "decks/mixer_state.h"
#include "effects/deck_effects.h"
#include "library/playlist_window.h"
#include "menus/popup_menus.h"
#include "platform/forms/prompter.h"
#include "sampler/sampler_test_support.h"
#include "tests/support/neighbour_calls.h"
#include "shell/program_state.h"
#include "skin/object_ids.h"
#include "skin/skin_errors.h"
#include "skin/value_engine.h"

namespace turnova {
namespace {

class SamplerButtonTest : public testing::ButtonTestOn<testing::SamplerTest> {
 protected:
  bool samplerPress(const QString& spec, int player) { return press(kValueSampler, spec, player); }
};

TEST_F(SamplerButtonTest, SlotCommandsReachTheEnginesSlot) {
  samplerPress("play", 2);
  EXPECT_EQ((sampler.parameters[{2, 0}]), 1);
  samplerPress("play", 2);
  EXPECT_EQ((sampler.parameters[{2, 0}]), 0);
  // A position other than 0 makes the rewind visible. The slot is stopped at this point, so
  // "playfromstart" has to start it as well.
  sampler.parameters[{2, 1}] = 5000;
  samplerPress("playfromstart", 2);
  EXPECT_EQ((sampler.parameters[{2, 1}]), 0);
  EXPECT_EQ((sampler.parameters[{2, 0}]), 1);
  samplerPress("stop", 2);
  EXPECT_EQ((sampler.parameters[{2, 0}]), 0);
  samplerPress("loop_sample", 4);
  EXPECT_EQ((sampler.parameters[{4, 8}]), 1);
  loadedSlot(1, "/s/a.wav");
  samplerPress("bendup", 1);
  EXPECT_EQ(sample(1).pitchMode(), 5);

  // Words compare exactly; slots beyond the six are ignored.
  sampler.takeLog();
  // The log was emptied just before, so the check below sees only these presses. "Play" and
  // "PLAYFROMSTART" differ from working words in case alone.
  for (const char* spec : {"Play", "PLAYFROMSTART", "nonsense"}) samplerPress(spec, 2);
  // These are valid words, so only the slot number 7 can be the reason that nothing is sent.
  for (const char* spec : {"play", "stop", "loop_sample", "outputchannel"}) samplerPress(spec, 7);
  EXPECT_TRUE(sampler.callsTo("sampler_SetParameter").isEmpty());
  // Slot 2 was left stopped above. A "Play" that was taken for "play" would have toggled it to 1.
  EXPECT_EQ((sampler.parameters[{2, 0}]), 0);

  // The press toggles the setting, so the test compares with the value before it instead of
  // assuming a default.
  const bool onStartup = settings.loadSampleSetOnStartup;
  samplerPress("loadsamplesetonstartup", 0);
  EXPECT_NE(settings.loadSampleSetOnStartup, onStartup);
}

// Deck 1 gets a loaded file and an engine loop, which the capture turns into a loop sample in a
// slot.
TEST_F(SamplerButtonTest, LoopCaptureFillsTheFirstEmptySlotOrTheNamedOne) {
  DeckState& d = players[1];
  d.fileName = "/m/loop.mp3";
  d.sourceKind = kSourceWholeFile;
  d.loadedMarker = kLoadedMarker;
  d.fileSampleRate = 44100;
  engine.parameters[{1, 4, 0}] = 44100;
  engine.parameters[{1, 13, 0}] = 44100;
  engine.parameters[{1, 15, 0}] = 88200;
  engine.parameters[{1, 16, 0}] = 1;
  // With slots 0 and 1 taken, "free" has to pass over both and land in slot 2.
  loadedSlot(0, "/s/a.wav");
  loadedSlot(1, "/s/b.wav");
  samplerPress("createfromloop:free", 1);
  EXPECT_EQ(sample(2).file, "/m/loop.mp3");
  EXPECT_TRUE(sample(2).isLoop);
  // This word is matched without regard to case, unlike the play words, and the number after the
  // colon is the slot index itself.
  samplerPress("CreateFromLoop:4", 1);
  EXPECT_TRUE(sample(4).isLoop);

  // Slots 2 and 4 hold the two captures and 0 and 1 were loaded before, so filling 3 and 5 leaves
  // none of the six empty. "free" then finds no slot, and 9 names none.
  for (int slot : {3, 5}) loadedSlot(slot, "/s/x.wav");
  sampler.takeLog();
  samplerPress("createfromloop:free", 1);
  samplerPress("createfromloop:9", 1);
  EXPECT_TRUE(sampler.callsTo("sampler_CreateFromPlayer").isEmpty());
}

TEST_F(SamplerButtonTest, OutputMenuMarksTheSlotsChannelAndItsItemsSetIt) {
  initSampler();
  // Channels count from 0 while captions count from 1: channel 1 is the item "Output #2", the only
  // bold one.
  sample(2).setOutputChannel(1);
  samplerPress("outputchannel", 2);
  const ShownPopupMenu& menu = lastShownPopupMenu();
  ASSERT_EQ(menu.items.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(menu.items[static_cast<size_t>(i)].caption, QStringLiteral("Output #%1").arg(i + 1));
    EXPECT_EQ(menu.items[static_cast<size_t>(i)].category, "CUSTOM");
    EXPECT_EQ(menu.items[static_cast<size_t>(i)].bold, i == 1);
  }
  // The item carries the command that sets the channel: first the channel index, then the slot, so
  // item 3 for slot 2 ends in "3 2".
  EXPECT_EQ(menu.items[3].extra, "setabs Sampler,outputchannel 3 2");
  EXPECT_EQ(menu.player, 2);

  // The menu for all slots takes its bold mark from slot 0, even though the button is pressed for
  // slot 5.
  sample(0).setOutputChannel(3);
  samplerPress("alloutputchannels", 5);
  EXPECT_EQ(lastShownPopupMenu().items[0].extra, "setabs Sampler,alloutputchannels 0 5");
  EXPECT_TRUE(lastShownPopupMenu().items[3].bold);

  // With a channel after the colon the press sets it directly, again counted from 0.
  samplerPress("outputchannel:2", 4);
  EXPECT_EQ(sample(4).getOutputChannel(), 2);
}

class DeckModeButtonTest : public testing::ButtonTest {};

// The first press notes the position and plays in reverse. The second jumps to the noted position
// plus the distance played backwards.
TEST_F(DeckModeButtonTest, DumpComesBackWhereForwardPlayWouldHaveArrived) {
  fileDeck(0, 600000, 60000);
  press(kValueDump, "", 0);
  EXPECT_EQ(players[0].dumpStartMs, 60000);
  // The dump presses the reverse button, through the dispatcher.
  ASSERT_EQ(players[0].jogMode, kJogReverse);
  // Five seconds of reverse play later.
  at(0, 55000);
  press(kValueDump, "", 0);
  // 60000 + (60000 - 55000) = 65000.
  EXPECT_EQ(enginePosition(0), 65000);
  EXPECT_EQ(players[0].dumpStartMs, 0);
  EXPECT_EQ(players[0].jogMode, kJogOff);
}

TEST_F(DeckModeButtonTest, DiscModeWordsAndSteps) {
  press(kValueDiscmode, "Scratch", 1);
  EXPECT_EQ(players[1].discMode, 1);
  // The press also rewrites the object's specifier in lower case.
  EXPECT_EQ(object->valueSpecifier, "scratch");
  std::vector<int> steps;
  players[1].discMode = 0;
  // Without a word each press steps the mode through 0, 1, 2 and back to 0.
  for (int i = 0; i < 3; ++i) {
    press(kValueDiscmode, "", 1);
    steps.push_back(players[1].discMode);
  }
  EXPECT_EQ(steps, (std::vector<int>{1, 2, 0}));
  // Mode 3 lies outside that cycle, and a step from it goes to 0.
  players[1].discMode = 3;
  press(kValueDiscmode, "", 1);
  EXPECT_EQ(players[1].discMode, 0);
  press(kValueJogwheeltouch, "", 2);
  EXPECT_EQ(players[2].discMode, 1);
  EXPECT_EQ(players[2].jogMode, kJogScratch);
}

// Needs the sampler fixture because a sampler slot can be the source of a double.
class InstantDoublesTest : public testing::ButtonTestOn<testing::SamplerTest> {};

TEST_F(InstantDoublesTest, InstantDoublesPicksItsSource) {
  QStringList files;
  for (int d = 0; d < 4; ++d) files << makeFile(QStringLiteral("d%1.wav").arg(d));
  const QString slotFile = makeFile(QStringLiteral("slot.wav"));
  struct Case {
    int deck;
    const char* spec;
    QString file;  // what the deck holds afterwards
  };
  // An empty specifier gives deck 0 the file of deck 1 and deck 2 that of deck 0. Numbers count
  // from 1: "3" means index 2, and "1" on deck 0 leaves its own file. "Sample2" is slot index 1,
  // while "sample0" names no slot and the deck keeps its file.
  for (const Case& c : {Case{0, "", files[1]}, Case{2, "", files[0]}, Case{1, "3", files[2]}, Case{0, "1", files[0]},
                        Case{3, "Sample2", slotFile}, Case{3, "sample0", files[3]}}) {
    // Each case starts from the same four files, since the press before may have replaced one.
    for (int d = 0; d < 4; ++d) {
      players[static_cast<size_t>(d)].fileName = files[d];
      players[static_cast<size_t>(d)].paused = true;
    }
    sample(1).file = slotFile;
    press(kValueInstantdoubles, c.spec, c.deck);
    EXPECT_EQ(players[static_cast<size_t>(c.deck)].fileName, c.file) << c.deck << c.spec;
  }
  // Deck 1 doubled onto deck 2: the same file, position and pitch.
  players[0].fileName = files[0];
  players[0].pitch = players[0].pitchTarget = 3;
  engine.parameters[{0, 1, 0}] = 123456;
  players[1].fileName = files[1];
  press(kValueInstantdoubles, "", 1);
  EXPECT_EQ(players[1].fileName, files[0]);
  EXPECT_FLOAT_EQ(players[1].pitch, 3);
  EXPECT_DOUBLE_EQ(engine.parameters[std::make_tuple(1, 1, 0)], 123456);
}

TEST_F(DeckModeButtonTest, TimeDisplayBrakeAndStartUp) {
  // Both words toggle the same per-deck setting: the first press changes it and the second
  // restores it.
  const int mode = settings.timeDisplayMode[1];
  press(kValueTimeinfo, "", 1);
  EXPECT_NE(settings.timeDisplayMode[1], mode);
  press(kValueTimeelapsedremaining, "", 1);
  EXPECT_EQ(settings.timeDisplayMode[1], mode);
  press(kValueTimeinfo, "", 3);  // a deck that always shows the elapsed time

  // A playing deck is braked, a standing one started, each with the ramp asked for.
  fileDeck(0);
  // The deck's own flag and the engine's parameter are set together, so both agree that the deck
  // plays.
  players[0].paused = false;
  engine.parameters[{0, 0, 0}] = 1;
  press(kValuePitchbrakespeed, "500", 0);
  EXPECT_TRUE(players[0].paused);
  EXPECT_EQ(skinGetValue(kValuePitchbrakespeed, QString(), 0), 500);
}

// While the control is on, the effect parameter holds 10000 in place of the deck's 1.5, so the
// deck's own gain has to be kept elsewhere for the second press to restore it.
TEST_F(DeckModeButtonTest, AutomaticGainControlGivesTheDeckItsGainBack) {
  fileDeck(2);
  setDeckAmplification(2, 1.5);
  press(kValueAutomaticgaincontrol, "", 2);
  EXPECT_TRUE(players[2].autoGainControl);
  EXPECT_EQ((engine.effectParameters[{2, 4, 0}]), 10000);
  press(kValueAutomaticgaincontrol, "", 2);
  EXPECT_FALSE(players[2].autoGainControl);
  EXPECT_FLOAT_EQ(static_cast<float>(engine.effectParameters[{2, 4, 0}]), 1.5f);
}

TEST_F(DeckModeButtonTest, LoopMovesByTheLoopsLengthAndLengthSteps) {
  fileDeck(0, 600000, 10000, 120);  // a beat is 500 ms
  // Four beats of 500 ms make a loop of 2000 ms, so a move by -0.5 loop lengths shifts the start
  // by -1000.
  press(kValueLoop, "4", 0);
  ASSERT_TRUE(IsLoopActive(0));
  const double start = engine.parameters[{0, 13, 0}];
  press(kValueLoopMovemultiply, "-0.5", 0);
  EXPECT_NEAR((engine.parameters[{0, 13, 0}]), start - 1000, 1e-6);
  // The steps add up on the current length: 4 - 1 = 3 beats, then 3 + 2 = 5.
  press(kValueLooplengthMovebeats, "-1", 0);
  EXPECT_NEAR(GetLoopBeats(0), 3, 1e-4);
  press(kValueLooplengthMovebeats, "2", 0);
  EXPECT_NEAR(GetLoopBeats(0), 5, 1e-4);
  press(kValueLooplengthMove, "1.5", 0);
  EXPECT_EQ(players[0].loopLengthMoveSpeed, 1.5);
}

class MixerButtonTest : public testing::ButtonTest {};

TEST_F(MixerButtonTest, SplitCueStepsAndSendsEachMode) {
  // A known start makes the sequence exact: from 0 the presses send 2, 1 and 0.
  splitCueMode = 0;
  for (int i = 0; i < 3; ++i) press(kValueSplitcue, "", 0);
  EXPECT_EQ(engine.callsTo({"dsp_setMasterToHeadphones"}),
            (QStringList{"dsp_setMasterToHeadphones(2)", "dsp_setMasterToHeadphones(1)", "dsp_setMasterToHeadphones(0)"}));
  press(kValueActivedeck, "", 3);
  EXPECT_EQ(activeDeck, 3);
}

TEST_F(MixerButtonTest, CrossfaderSidesExclusiveAndExact) {
  players[0].crossfaderSide = 1;
  players[2].crossfaderSide = 1;
  // Deck 0 is already on the left (1) and stays there; deck 2, which shared that side, is taken
  // off it (0).
  press(kValueCrossfaderselection, "left_exclusive", 0);
  EXPECT_EQ(players[0].crossfaderSide, 1);
  EXPECT_EQ(players[2].crossfaderSide, 0);
  // Words compare exactly here, so "Left" changes nothing and deck 3 stays at 0.
  press(kValueCrossfaderselection, "Left", 3);
  EXPECT_EQ(players[3].crossfaderSide, 0);
  press(kValueCrossfaderselection, "right", 3);
  EXPECT_EQ(players[3].crossfaderSide, 2);
}

TEST_F(MixerButtonTest, AutomixSwitchSetsTheModeAndCentresADisabledCrossfader) {
  settings.automixActive = false;
  settings.disableCrossfader = true;
  // Off centre, so that the move to 0.5 shows.
  crossfaderPos = crossfaderTarget = 0.9;
  press(kValueAutoadvance, "autopilot", 0);
  EXPECT_TRUE(settings.automixActive);
  EXPECT_EQ(settings.autoAdvanceMode, 3);
  EXPECT_TRUE(frmPlaylist::Check2);
  // Both states are filled so that the second press, which switches automix off, can be seen to
  // clear them.
  autoAdvanceState = {"playing", "waitformix"};
  press(kValueAutoadvance, "autopilot", 0);
  EXPECT_FALSE(settings.automixActive);
  EXPECT_FALSE(frmPlaylist::Check2);
  EXPECT_TRUE(autoAdvanceState[0].isEmpty() && autoAdvanceState[1].isEmpty());
  EXPECT_EQ(crossfaderPos, 0.5);

  press(kValueAutoadvance, "basic", 0);
  EXPECT_EQ(settings.autoAdvanceMode, 0);
  settings.automixActive = false;
}

TEST_F(MixerButtonTest, OptionWordsAndLibraryButtons) {
  settings.stopAtEndOfPlaylist = 0;
  // The option word matches in any case, is stored back in lower case and toggles the setting.
  press(kValueOption, "AutoPlay_Repeat", 0);
  EXPECT_EQ(settings.stopAtEndOfPlaylist, 1);
  EXPECT_EQ(object->valueSpecifier, "autoplay_repeat");
  press(kValueOption, "autoplay_repeat", 0);
  EXPECT_EQ(settings.stopAtEndOfPlaylist, 0);

  // The two create words ask for a name (cancelled here, so nothing is made).
  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter scoped(prompter);
  // One cancelled answer is queued for each of the two questions, before the presses that ask
  // them.
  prompter.answerInput(false, "");
  prompter.answerInput(false, "");
  // Emptied here so that the check at the end covers the two create presses and the custom menu.
  neighbourCalls().clear();
  press(kValueCreatecase, "", 0);
  press(kValueCreatesmartlist, "", 0);
  ASSERT_EQ(prompter.asked().size(), 2u);
  EXPECT_EQ(prompter.asked()[0].text, "Enter name for new record case");
  EXPECT_EQ(prompter.asked()[1].text, "Enter name for new Smart Playlist");
  press(kValueCustommenu, "effects", 1);
  // No list "effects" in any folder: only the log line says so.
  EXPECT_TRUE(neighbourCalls().isEmpty()) << neighbourCalls().join(u' ').toStdString();
  // Values no case handles have no handler: the dispatcher's ending decides.
  EXPECT_FALSE(press(kValueTracklength, "", 0));
}

}  // namespace
}  // namespace turnova
