// Effect, LFO and plug-in buttons, the recorder, input recording, overdub and vinyl buttons, and
// the vinyl-control and line-input releases, on the engine stand-in and a scripted prompter.
#include "menus/popup_menus.h"
#include "bindings/object_names.h"
#include "buttons/button_test_support.h"
#include "decks/live_input_files.h"
#include "effects/deck_effects.h"
#include "effects/lfo.h"
#include "effects/vst_window.h"
#include "platform/forms/prompter.h"
#include "recorder/mix_recorder.h"
#include "shell/folders.h"
#include "tests/support/neighbour_calls.h"
#include "skin/object_ids.h"
#include "skin/skin_errors.h"
#include "skin/value_engine.h"
#include "vinyl/vinyl_control.h"

namespace turnova {
namespace {

namespace platform = tnv::platform;

// The live recording the value engine reads as the deck's (pair and mode).
struct LiveRecordingSource : ValueEngineSources {
  // A pair of -1 means that no input is recording. Pairs count from 0 while button specifiers
  // count from 1, so specifier "2" corresponds to pair 1.
  int pair = -1, mode = 0;
  // The deck argument is ignored, so the same answer holds for every deck until a test changes
  // pair or mode.
  int liveRecording(int, int& m) override {
    m = mode;
    return pair;
  }
};

// Fixture that replaces the two things a button would otherwise reach outside the test: the source
// of the live-recording state and the dialogs. Presses then leave their traces in the engine's
// call log, the global deck and settings state, and the list of prompts.
class EffectInputButtonTest : public testing::ButtonTest {
 protected:
  // The value engine receives the address of a member of this fixture, which is why TearDown has
  // to withdraw it before the fixture is destroyed.
  void SetUp() override {
    testing::ButtonTest::SetUp();
    setValueEngineSources(&sources);
  }
  void TearDown() override {
    setValueEngineSources(nullptr);
    // The loop variable is a reference to the pointer, so the null reaches the global array. A
    // window left over here would make the first editor press of a later test close it instead of
    // opening it.
    for (frmVST*& w : vstForms) {
      delete w;
      w = nullptr;
    }
    testing::ButtonTest::TearDown();
  }
  // Joins each prompt's kind and text, so a file dialog titled Open reads "open: Open" and a
  // message box reads "message: " followed by its text.
  QStringList asked() const {
    QStringList out;
    for (const auto& a : prompts.asked()) out << QString::fromStdString(a.kind + ": " + a.text);
    return out;
  }
  // Looks the button up in the release table, because line input and vinyl control are registered
  // there and not among the press buttons.
  bool release(int valueId, const QString& spec, int player) { return press(valueId, spec, player, 0, vinylReleaseButtons()); }

  LiveRecordingSource sources;
  platform::ScriptedPrompter prompts;
  // Declared after prompts because it is built from it. Members are destroyed in reverse order, so
  // it also goes away first.
  platform::ScopedPrompter scopedPrompter{prompts};
};

TEST_F(EffectInputButtonTest, EffectButtonsKillRestoreMirrorAndSwitchByName) {
  // The band starts above its minimum, so the first press drives it to the minimum, -1. The second
  // press finds it there and resets it to its default, 0.
  press(kValueEffect, "eq_low_kill", 0);
  EXPECT_EQ(skinGetValue(kValueEffect, "eq_low_kill", 0), -1);
  press(kValueEffect, "eq_low_kill", 0);
  EXPECT_EQ(skinGetValue(kValueEffect, "eq_low_kill", 0), 0);

  // Parameters that are not kill switches are mirrored as 1 minus the relative value, so 0.3
  // becomes 0.7 and 1.0 becomes 0.0.
  for (const auto& [from, to] : {std::pair{0.3, 0.7}, {1.0, 0.0}}) {
    skinSetValueRel(kValueEffect, "filter_position", from, 1);
    press(kValueEffect, "filter_position", 1);
    EXPECT_NEAR(skinGetValueRel(kValueEffect, "filter_position", 1), to, 1e-6) << from;
  }

  // Blanks match dashes in any case; only the first matching record of the deck toggles.
  DeckEffect& flanger = deckEffect(2, kEffectFlanger);
  DeckEffect& filter = deckEffect(2, kEffectFilter);
  // Both records get the same name so that two of them match and the test can tell whether the
  // search stops at the first.
  flanger.name = filter.name = "echo-left";
  const bool was = flanger.enabled, filterWas = filter.enabled;
  // The handler walks deckEffects by rising index, so the record with the lower index is the one
  // expected to toggle.
  const int first = deckEffectIndex[2][kEffectFlanger] < deckEffectIndex[2][kEffectFilter] ? 0 : 1;
  press(kValueEffectonoff, "Echo Left", 2);
  EXPECT_EQ(flanger.enabled != was, first == 0);
  EXPECT_EQ(filter.enabled != filterWas, first == 1);
  // An unknown name runs through the whole search without switching anything; the press only has
  // to return normally.
  press(kValueEffectonoff, "no such effect", 2);

  const bool pfl = settings.cueAfterEffects;
  press(kValueEffectPfl, "", 0);
  EXPECT_NE(settings.cueAfterEffects, pfl);
}

TEST_F(EffectInputButtonTest, LfoButtonsSetTheTargetOrOpenTheirMenus) {
  neighbourCalls().clear();
  press(kValueLfoControlvalue, "volume_player", 1);
  EXPECT_EQ(lfos[1].controlValue, kValueVolumePlayer);
  // The menu record outlives a single press, so the test compares its counter with this starting
  // value.
  const int shown = lastShownPopupMenu().timesShown;
  // Blanks are trimmed before the test for empty, so this opens the menu and leaves the target as
  // it was.
  press(kValueLfoControlvalue, "  ", 1);
  EXPECT_EQ(lastShownPopupMenu().timesShown, shown + 1);
  EXPECT_EQ(lastShownPopupMenu().player, 1);
  for (const PopupMenuItem& item : lastShownPopupMenu().items) EXPECT_EQ(item.category + item.extra, "SKINVALUELFO");
  // The specifier menu is built for the LFO's current target, so this step relies on volume_player
  // having been set above.
  press(kValueLfoControlvaluespecifier, "", 1);
  EXPECT_EQ(lastShownPopupMenu().timesShown, shown + 2);
  for (const PopupMenuItem& item : lastShownPopupMenu().items) EXPECT_EQ(item.category + item.extra, "SKINVALUESPECIFIERLFO");
  press(kValueLfoControlvaluespecifier, "x", 1);
  EXPECT_EQ(lfos[1].controlValueSpecifier, "x");
  const bool on = lfos[3].enabled;
  press(kValueLfoEnabled, "", 3);
  EXPECT_NE(lfos[3].enabled, on);
}

TEST_F(EffectInputButtonTest, PluginSlotsSwitchAndStepPresetsOnTheirChain) {
  // The ending "main" selects the master chain, -1, whichever deck is pressed. The leading 1 is
  // added to 100, giving effect 101.
  press(kValueEffectvstenable, "1main", 2);
  press(kValueEffectvstenable, "2", 2);
  press(kValueEffectvstenable, "2", 2);
  // From preset 5, "0|-1" steps to 4 and plain "0" goes one forward to 5 again. "3|2|1main" has
  // three parts, so its 2 is not used as a step: preset 0 of effect 103 on the master chain moves
  // to 1.
  engine.currentPresets[{0, 100}] = 5;
  press(kValueEffectvstscrollpreset, "0|-1", 0);
  press(kValueEffectvstscrollpreset, "0", 0);
  press(kValueEffectvstscrollpreset, "3|2|1main", 0);
  EXPECT_EQ(engine.callsTo({"dsp_setEffectState", "dsp_setPreset"}),
            (QStringList{"dsp_setEffectState(-1, 101, 1)", "dsp_setEffectState(2, 102, 1)",
                         "dsp_setEffectState(2, 102, 0)", "dsp_setPreset(0, 100, 4)", "dsp_setPreset(0, 100, 5)",
                         "dsp_setPreset(-1, 103, 1)"}));
}

TEST_F(EffectInputButtonTest, PluginLoadGoesThroughTheDialogAndReportsFailures) {
  // No file chosen stands for a cancelled dialog. The handler returns before its first engine
  // call, so the log stays empty.
  prompts.answerFile(std::nullopt);
  press(kValueEffectvstload, "1", 2);
  EXPECT_TRUE(engine.log.isEmpty());
  EXPECT_EQ(asked(), QStringList{"open: Open"});

  // On an empty deck the engine slot is made first; a slot that is on is switched off before.
  engine.effectStates[{2, 101}] = 1;
  prompts.answerFile("/plugins/echo.so");
  press(kValueEffectvstload, "1", 2);
  // The order matters: the deck's engine slot exists before the old plug-in is switched off, and
  // the new one is loaded last.
  EXPECT_EQ(engine.callsTo({"dsp_asio_initPlayer", "dsp_setEffectState", "dsp_loadVSTEffect"}),
            (QStringList{"dsp_asio_initPlayer(2, 2, -1, 60)", "dsp_setEffectState(2, 101, 0)",
                         "dsp_loadVSTEffect(2, 101, /plugins/echo.so)"}));
  // Two file dialogs and nothing more, so the successful load raised no message.
  EXPECT_EQ(asked().size(), 2);

  // A deck with a track keeps its slot; a failed load is logged and shown.
  fileDeck(0);
  // Drops the calls of the earlier presses so that the check below sees only the failed load.
  engine.takeLog();
  engine.pluginLoadErrors[{-1, 100}] = "cannot load plug-in \"/p/bad.so\": no plug-in entry point";
  prompts.answerFile("/p/bad.so");
  press(kValueEffectvstload, "0main", 0);
  EXPECT_EQ(engine.callsTo({"dsp_asio_initPlayer", "dsp_loadVSTEffect"}), QStringList{"dsp_loadVSTEffect(-1, 100, /p/bad.so)"});
  EXPECT_EQ(asked().last(), "message: cannot load plug-in \"/p/bad.so\": no plug-in entry point");
  EXPECT_TRUE(logTexts().last().contains("no plug-in entry point"));
}

TEST_F(EffectInputButtonTest, PluginEditorWindowOpensSizedToTheEditorAndClosesOnTheNextPress) {
  // The window adds 8 to the width and 20 to the height for its frame, so an editor of 300 by 200
  // gives 308 by 220.
  engine.editorRects[{0, 100}] = {0, 0, 300, 200};
  press(kValueEffectvstshow, "0", 0);
  ASSERT_TRUE(vstForms[0]);
  EXPECT_TRUE(vstForms[0]->isVisible());
  EXPECT_EQ(vstForms[0]->size(), QSize(308, 220));
  EXPECT_EQ(vstForms[0]->windowTitle(), "VST Effect window 0");
  EXPECT_EQ(vstForms[0]->effect, 100);
  EXPECT_EQ(engine.callsTo({"dsp_VSTopenGUI"}), QStringList{"dsp_VSTopenGUI(0, 100)"});
  // The same button closes the editor when its window is visible, so the press must find the state
  // the first one left.
  press(kValueEffectvstshow, "0", 0);
  EXPECT_FALSE(vstForms[0]->isVisible());
  EXPECT_EQ(engine.callsTo({"dsp_VSTcloseGUI"}), QStringList{"dsp_VSTcloseGUI(0, 100)"});

  // The master chain's window is the fifth; a slot without an editor says so.
  engine.editorRects[{-1, 101}] = {0, 0, 50, 40};
  press(kValueEffectvstshow, "1main", 2);
  ASSERT_TRUE(vstForms[4]);
  EXPECT_EQ(vstForms[4]->windowTitle(), "VST Effect window -1");
  // No rectangle was set for this slot, so the size check fails and the window is not shown. The
  // list below holds exactly one message, which also shows that the earlier openings raised none.
  press(kValueEffectvstshow, "2", 1);
  EXPECT_EQ(asked(), QStringList{"message: Effect has no editor!"});
  EXPECT_FALSE(vstForms[1] && vstForms[1]->isVisible());
}

TEST_F(EffectInputButtonTest, LineInputReleaseChoosesDeckAndInput) {
  settings.inputDevice = {"ASIO - system:capture_1", "ASIO - system:capture_3", "ASIO - system:capture_5", ""};
  struct Case {
    int player;
    const char* spec;
    int deck;
    int input;
  };
  // A bare number picks the deck and the input of the same index, so "2" means deck 1 and input 1.
  // With "from" the pressed deck stays and the number is the input, counted from 0 and matched in
  // any case.
  for (const Case& c : {Case{0, "", 0, 0}, Case{0, "2", 1, 1}, Case{0, "from2", 0, 2}, Case{3, "FROM1", 3, 1}}) {
    // Two cases use deck 0; without a fresh state the second would close the first one's line
    // input instead of opening its own.
    players[static_cast<size_t>(c.deck)] = DeckState{};
    engine.takeLog();
    release(kValueLineinput, c.spec, c.player);
    EXPECT_EQ(players[static_cast<size_t>(c.deck)].fileName, lineInputFile(c.input)) << c.spec;
    EXPECT_EQ(players[static_cast<size_t>(c.deck)].fileName, programFolder + QStringLiteral("/input%1.ogg").arg(c.input + 1));
    // The first 25 characters end just after the second argument, so the later arguments don't
    // matter here.
    EXPECT_EQ(engine.callsTo({"dsp_asio_initPlayer"}).value(0).left(25),
              QStringLiteral("dsp_asio_initPlayer(%1, %2,").arg(c.deck).arg(c.input))
        << c.spec;
    EXPECT_EQ(players[static_cast<size_t>(c.deck)].sourceKind, kSourceLineInput);
  }
  // Released again on a deck in line input, it ends it whatever the devices.
  settings.inputDevice.fill("");
  // Closing is decided before the device name is read, so it works with all names blank.
  release(kValueLineinput, "", 0);
  EXPECT_EQ(players[0].sourceKind, kSourceWholeFile);
  EXPECT_TRUE(players[0].fileName.isEmpty());
  EXPECT_TRUE(asked().isEmpty());

  // Without a device, or with a device that is no low-latency input.
  engine.takeLog();
  // These stay silent for different reasons: "nowarning" suppresses the message for the blank
  // device, "9" means deck 8 and "from7" input 7, both out of range.
  for (const char* spec : {"2nowarning", "9", "from7"}) release(kValueLineinput, spec, 0);
  EXPECT_TRUE(asked().isEmpty());
  release(kValueLineinput, "2", 0);
  settings.inputDevice[0] = "DirectSound - 1 Line In";
  release(kValueLineinput, "", 0);
  EXPECT_EQ(asked(), (QStringList{"message: No input device selected!", "message: Line Input requires ASIO input mode"}));
  EXPECT_TRUE(engine.callsTo({"dsp_asio_initPlayer"}).isEmpty());
}

TEST_F(EffectInputButtonTest, VinylControlReleaseStartsFromTheInputAndStopsOnTheNext) {
  settings.inputDevice = {"ASIO - a", "ASIO - b", "", ""};
  settings.outputDriver = "ASIO - JACK (default)";
  // The vinyl input number is used as written, without subtracting 1.
  release(kValueVinylcontrol, "1", 0);
  ASSERT_TRUE(vinylActive[0]);
  EXPECT_EQ(vinylInput[0], 1);
  // The 3 has no effect, since any release on an active deck only stops it.
  release(kValueVinylcontrol, "3", 0);
  EXPECT_FALSE(vinylActive[0]);
  release(kValueFinalscratch, "", 1);
  EXPECT_TRUE(vinylActive[1]);
  EXPECT_EQ(vinylKind[1], 0);
  EXPECT_THROW(release(kValueMspinky, "", 4), RangeError);
}

TEST_F(EffectInputButtonTest, InputRecordingUsesTheLoadersLiveRecordingName) {
  settings.outputDriver = "ASIO - JACK (default)";
  // File names count from 1 and engine inputs from 0, so "2" gives record2.ogg and input 1. An
  // empty specifier on deck 1 leads to the same file.
  press(kValueRecordinput, "2", 0);
  EXPECT_EQ(players[0].fileName, liveRecordingFile("2"));
  EXPECT_EQ(players[0].fileName, programFolder + "/record2.ogg");
  EXPECT_EQ(engine.callsTo({"dsp_asio_setLiveRecording"}), QStringList{"dsp_asio_setLiveRecording(0, 1, 0)"});
  press(kValueRecordinput, "", 1);
  EXPECT_EQ(players[1].fileName, programFolder + "/record2.ogg");

  // While that input already records into the deck, nothing happens.
  sources.pair = 1;
  sources.mode = 0;
  // With the name cleared, any reload would fill it in again, so an empty name proves that the
  // press returned early.
  players[0].fileName.clear();
  press(kValueRecordinput, "2", 0);
  EXPECT_TRUE(players[0].fileName.isEmpty());

  // Overdub toggles by what the engine reports; the monitor flips parameter 48.
  engine.takeLog();
  sources.pair = -1;
  // With no recording reported, the press starts input 1 in mode 1; once the source reports that
  // pair and mode, the same press sends -1 to end it.
  press(kValueOverdubinput, "2", 3);
  sources.pair = 1;
  sources.mode = 1;
  press(kValueOverdubinput, "2", 3);
  EXPECT_EQ(engine.callsTo({"dsp_asio_setLiveRecording"}),
            (QStringList{"dsp_asio_setLiveRecording(3, 1, 1)", "dsp_asio_setLiveRecording(3, -1, 1)"}));
  press(kValueOverdubmonitor, "", 3);
  EXPECT_EQ((engine.parameters[{3, 48, 0}]), 1);
  press(kValueOverdubmonitor, "", 3);
  EXPECT_EQ((engine.parameters[{3, 48, 0}]), 0);
}

TEST_F(EffectInputButtonTest, VinylModeButtonsToggleTheirFlags) {
  press(kValueVinylMode, "", 2);
  EXPECT_TRUE(settings.vinylRelative[2]);
  press(kValueVinylMode, "", 2);
  EXPECT_FALSE(settings.vinylRelative[2]);
  press(kValueVinylcontrolSuperrelativemode, "", 1);
  EXPECT_TRUE(settings.superRelativeMode[1]);
  // Deck indexes run from 0 to 3, so 4 is rejected with an exception instead of being ignored.
  EXPECT_THROW(press(kValueVinylMode, "", 4), RangeError);
}

TEST_F(EffectInputButtonTest, RecorderButtonsFollowTheRecordersState) {
  // The flag is set by hand, so only the buttons' guards are exercised, without a real recording.
  recordingActive = true;
  neighbourCalls().clear();
  press(kValueRecordNew, "", 0);
  press(kValueRecordRecord, "", 0);
  EXPECT_TRUE(asked().isEmpty());
  recordingActive = false;
  press(kValueRecordStop, "", 0);
  EXPECT_TRUE(asked().isEmpty());
  // The quick button asks for the file when idle.
  press(kValueRecordQuick, "", 0);
  EXPECT_EQ(asked().size(), 1);
  // The flag is global and must not stay set for the tests that follow.
  recordingActive = false;
}

}  // namespace
}  // namespace turnova
