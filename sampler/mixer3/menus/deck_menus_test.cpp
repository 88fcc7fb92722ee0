// The menus of a deck over FakeEngine: the plug-in slot menu and its presets, the cue point
// and picture menus, and the deck options menu over temporary program folders.
#include <QDir>
#include <QFile>

#include <memory>

#include "decks/deck_test_support.h"
#include "decks/deck_operations.h"
#include "decks/engine_ids.h"
#include "decks/etco_frame.h"
#include "effects/vst_presets.h"
#include "effects/vst_window.h"
#include "library/browsing.h"
#include "menus/menu_dispatch.h"
#include "menus/popup_menus.h"
#include "platform/forms/prompter.h"
#include "shell/picture_window.h"
#include "skin/object_ids.h"
#include "skin/scripting.h"
#include "skin/skin_actions.h"
#include "skin/skin_object.h"
#include "skin/value_engine.h"
#include "tags/timing_editor.h"
#include "vinyl/timecode_kind.h"

namespace turnova {
namespace {

QStringList shownCaptions() {
  QStringList out;
  for (const PopupMenuItem& i : lastShownPopupMenu().items) out << i.caption;
  return out;
}

// Chooses the shown item of that caption as a left click does (player of the menu).
void choose(const QString& caption) {
  // Takes the first item with the caption and passes on its own category and extra, so the menu's
  // contents are tested along with the command.
  for (const PopupMenuItem& i : lastShownPopupMenu().items)
    if (i.caption == caption) return SysMen_Click(i.caption, i.category, lastShownPopupMenu().player, 1, i.extra);
  // Marks the test as failed but lets it go on, so a later check may fail as a consequence.
  ADD_FAILURE() << "no item " << caption.toStdString();
}

// The plug-in's own presets, as the engine would list them.
class PresetSources : public ValueEngineSources {
 public:
  // Keyed by deck and engine slot number, such as 0 and 102, not by the menu's slot 2.
  std::map<std::pair<int, int>, QStringList> presets;
  // Looking up an unknown pair adds an empty list, which counts as no presets.
  int nbPresets(int deck, int slot) override { return static_cast<int>(presets[{deck, slot}].size()); }
  QString pluginText(PluginText which, int deck, int slot, int index) override {
    return which == PluginText::PresetName ? presets[{deck, slot}].value(index) : QString();
  }
  // Records deck, slot and preset index: "0 102 0" is the first preset of slot 102 on deck 0.
  void setPreset(int deck, int slot, int preset) override { chosen << QStringLiteral("%1 %2 %3").arg(deck).arg(slot).arg(preset); }
  QStringList chosen;
};

// Shared setup for the deck menus, replacing the two global hooks through which menu commands
// reach plug-in presets and skin buttons.
class DeckMenusTest : public testing::DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    // Preset files go below this folder, so it has to lie inside the test's temporary directory.
    userSettingsDir = dir.path() + "/settings/dj";
    setValueEngineSources(&sources);
    // Keeps a line for each button event instead of acting on it: value, specifier, player, then 0
    // for a press and 1 for a release.
    setSkinObjectActionHandler([this](CSkinObject& obj, int, int, int, int, bool released, CSkinWindow&, int player) {
      pressed << QStringLiteral("%1 %2 %3 %4").arg(obj.value).arg(obj.valueSpecifier).arg(player).arg(int(released));
    });
  }
  void TearDown() override {
    // The hooks point into this fixture, so they must be cleared before its members are destroyed.
    setValueEngineSources(nullptr);
    setSkinObjectActionHandler({});
    // The editor windows are global, and one left visible would turn "Show GUI" into "Close GUI"
    // in a later test.
    for (frmVST*& f : vstForms)
      if (f) f->hide();
    DeckTest::TearDown();
  }
  PresetSources sources;
  QStringList pressed;
  tnv::platform::ScriptedPrompter prompter;
  // Declared after the prompter it refers to, so it is destroyed first.
  tnv::platform::ScopedPrompter scopedPrompter{prompter};
};

TEST_F(DeckMenusTest, PluginSlotMenuOffersTheOppositeOfEachState) {
  // Nothing is loaded in this slot, so there is no title line and the menu offers to load, enable
  // and show.
  SysMenPopup_MainVST(0, 2, -1, -1, 0);
  EXPECT_EQ(shownCaptions(), (QStringList{"Load VST plugn...", "Enable VST plugin", "Show GUI", "Select Preset..."}));
  EXPECT_EQ(lastShownPopupMenu().items[0].extra, "load 0 2");

  // Slot 1 of the menu is number 101 in the engine, and deck -1 is the master chain.
  engine.effectNames[{-1, 101}] = "Reverb";
  engine.effectStates[{-1, 101}] = 1;
  vstForm(-1).show();
  SysMenPopup_MainVST(-1, 1, -1, -1, 0);
  EXPECT_EQ(shownCaptions(),
            (QStringList{"-Reverb-", "Unload VST plugin", "Disable VST plugin", "Close GUI", "Select Preset..."}));
  // The title carries no category, unlike the commands below it.
  EXPECT_EQ(lastShownPopupMenu().items[0].category, "");
  EXPECT_EQ(lastShownPopupMenu().items[1].extra, "unload -1 1");
  EXPECT_EQ(vstForms[4], &vstForm(-1));  // the master chain's editor is entry 4
}

TEST_F(DeckMenusTest, PluginSlotCommands) {
  // Unloading an enabled slot switches it off first; a disabled one is only unloaded.
  engine.effectStates[{1, 100}] = 1;
  // Empties the call log so that the comparison sees only what the next click causes.
  engine.takeLog();
  SysMen_Click("Unload VST plugin", "MAINVST", 0, 1, "unload 1 0");
  EXPECT_EQ(engine.callsTo({"dsp_setEffectState", "dsp_loadVSTEffect"}),
            (QStringList{"dsp_setEffectState(1, 100, 0)", "dsp_loadVSTEffect(1, 100, )"}));
  engine.takeLog();
  SysMen_Click("Unload VST plugin", "MAINVST", 0, 1, "unload 1 0");
  // The first click left the slot's state at 0, so the same command now has nothing to switch off.
  EXPECT_EQ(engine.callsTo({"dsp_setEffectState", "dsp_loadVSTEffect"}), QStringList{"dsp_loadVSTEffect(1, 100, )"});
  // "2 3" means deck 2 and slot 3, which is 103 in the engine.
  SysMen_Click("Enable VST plugin", "MAINVST", 0, 1, "enable 2 3");
  EXPECT_EQ((engine.effectStates[{2, 103}]), 1);
  SysMen_Click("Disable VST plugin", "MAINVST", 0, 1, "disable 2 3");
  EXPECT_EQ((engine.effectStates[{2, 103}]), 0);

  // "load" hides the menu before it presses the slot's load button; "showgui" presses its own.
  SysMenPopup_MainVST(0, 2, -1, -1, 0);
  ASSERT_TRUE(frmMenus::Visible());
  choose("Load VST plugn...");
  EXPECT_FALSE(frmMenus::Visible());
  SysMen_Click("Show GUI", "MAINVST", 0, 1, "showgui 0 2");
  // Each command presses and releases its button, giving two entries that differ in the last
  // digit. The specifier is the slot in two digits, 02.
  EXPECT_EQ(pressed, (QStringList{QStringLiteral("%1 02 0 0").arg(kValueEffectvstload),
                                  QStringLiteral("%1 02 0 1").arg(kValueEffectvstload),
                                  QStringLiteral("%1 02 0 0").arg(kValueEffectvstshow),
                                  QStringLiteral("%1 02 0 1").arg(kValueEffectvstshow)}));

  // "Select Preset..." puts the preset menu in its place.
  SysMenPopup_MainVST(0, 2, -1, -1, 0);
  const int shown = lastShownPopupMenu().timesShown;
  choose("Select Preset...");
  // One more showing proves that the preset menu was really opened; the captions alone would not
  // tell when.
  EXPECT_EQ(lastShownPopupMenu().timesShown, shown + 1);
  EXPECT_EQ(shownCaptions(), QStringList{"Save Preset..."});
  // The preset menu passes on the engine's slot number 102, where the slot menu used 2.
  EXPECT_EQ(lastShownPopupMenu().items[0].extra, "0 | 102");
}

TEST_F(DeckMenusTest, PresetMenuListsThePluginsPresetsOnly) {
  const QString folder = userSettingsDir + "/fxpresets";
  QDir().mkpath(folder);
  // Files belong to a plug-in when its name and an underscore come first, in whatever case:
  // delay_A and Delay_B count for "Delay", while DelayPro_C and Other_D do not.
  for (const char* name : {"Delay_B", "delay_A", "DelayPro_C", "Other_D"})
    QFile(folder + "/" + name + ".djscript").open(QIODevice::WriteOnly);
  engine.effectNames[{0, 102}] = "Delay";
  // The second preset has a blank name and must not become an item.
  sources.presets[{0, 102}] = QStringList{"Warm", "   "};
  SysMenPopup_FX_Preset(0, 102, -1, -1, 0);
  EXPECT_EQ(shownCaptions(), (QStringList{"Save Preset...", "A", "B", "Warm"}));
  choose("Warm");
  // Index 0 is the preset's place in the plug-in's own list, although "Warm" is the fourth item of
  // the menu.
  EXPECT_EQ(sources.chosen, QStringList{"0 102 0"});
}

TEST_F(DeckMenusTest, SavedPresetComesBackThroughTheMenu) {
  engine.effectNames[{1, 102}] = "Delay";
  engine.nbParameters[{1, 102}] = 3;
  for (int i = 0; i < 3; ++i) engine.effectParameters[{1, 102, i}] = 0.5;
  // The typed name holds a bar, which the menu's extras also use as a separator, and a trailing
  // blank.
  prompter.answerInput(true, "a|b ");
  SysMenPopup_FX_Preset(1, 102, -1, -1, 0);
  choose("Save Preset...");
  SysMenPopup_FX_Preset(1, 102, -1, -1, 0);
  ASSERT_EQ(shownCaptions().size(), 2);
  // The name is read from the menu, so the test does not depend on how the typed one was altered.
  const QString saved = shownCaptions()[1];
  QFile file(vstPresetPath("Delay", saved));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // One line for each of the three parameters, ending in CR LF. Slot and player stay as
  // placeholders, filled in only when the preset is run.
  EXPECT_EQ(file.readAll(), "setRel EffectVST,%VSTNB%.00 0.5 %PLAYER%\r\nsetRel EffectVST,%VSTNB%.01 0.5 %PLAYER%\r\n"
                            "setRel EffectVST,%VSTNB%.02 0.5 %PLAYER%\r\n");
  // Zeroed first, so the 0.5 found afterwards can only come from the chosen preset.
  for (int i = 0; i < 3; ++i) engine.effectParameters[{1, 102, i}] = 0;
  choose(saved);
  for (int i = 0; i < 3; ++i) EXPECT_EQ((engine.effectParameters[{1, 102, i}]), 0.5);
  bool found = false;
  // Choosing the preset sets the slot variable to two digits, 02 for engine slot 102.
  for (const ScriptVar& v : scriptVars)
    if (v.name.compare("vstnb", Qt::CaseInsensitive) == 0) found = v.value == "02";
  EXPECT_TRUE(found);

  // A plug-in naming itself "../x" still writes inside fxpresets.
  engine.effectNames[{1, 102}] = "../x";
  prompter.answerInput(true, "p");
  SysMen_Click("Save Preset...", "FX_SAVEPRESET", 0, 1, "1 | 102");
  // Hidden files are included because a name that begins with a dot would otherwise be missed.
  EXPECT_TRUE(QDir(userSettingsDir + "/fxpresets").entryList({"*x_p.djscript"}, QDir::Files | QDir::Hidden).size() == 1);
  // This is where the path would lead if "../x" were joined to the folder unchanged.
  EXPECT_FALSE(QFile::exists(userSettingsDir + "/x_p.djscript"));
}

TEST_F(DeckMenusTest, CueMenuStoresFindsAndRemovesCuePoints) {
  DeckState& d = players[0];
  d.tag->setFrame("ETCO", etcoAddEvent(std::string(), kEtcoBeatMark, 5000));
  // Cue times are rounded to whole milliseconds, so 5000.4 is stored as 5000 and meets the beat
  // mark exactly.
  d.cuePointMs = 5000.4;
  SysMenPopup_CueDefault(-1, -1, 0, 0);
  EXPECT_EQ(shownCaptions(), (QStringList{"Store Cue Point", "Load Closest Cue Point", "Next Cue Point",
                                          "Previous Cue Point", "Remove Current Cue Point"}));
  choose("Store Cue Point");
  choose("Store Cue Point");
  // One cue point, beside the beat mark at the same time.
  const std::string etco = d.tag->getFrameText("ETCO");
  EXPECT_EQ(etcoEventTime(etco, kEtcoHotCue, 0), 5000);
  // -1 means there is no second cue event, so storing the same cue twice left one.
  EXPECT_EQ(etcoEventTime(etco, kEtcoHotCue, 1), -1);
  EXPECT_EQ(etcoEventTime(etco, kEtcoBeatMark, 0), 5000);
  // And beside a stored loop's start.
  d.tag->setFrame("ETCO", etcoAddEvent(etco, kEtcoLoopStart, 6000));
  d.cuePointMs = 6000;
  choose("Store Cue Point");
  EXPECT_EQ(etcoEventTime(d.tag->getFrameText("ETCO"), kEtcoHotCue, 1), 6000);
  EXPECT_EQ(etcoEventTime(d.tag->getFrameText("ETCO"), kEtcoLoopStart, 0), 6000);
  // Puts back the tag with the single cue at 5000, which the removal and "Previous" steps below
  // rely on.
  d.tag->setFrame("ETCO", etco);
  d.cuePointMs = 5000.4;

  // A cue point that is not stored: removing leaves the tag's bytes as they were.
  d.cuePointMs = 7000;
  choose("Remove Current Cue Point");
  EXPECT_EQ(d.tag->getFrameText("ETCO"), etco);

  // Previous goes back to the stored one; the hot-cue table drives closest and next.
  d.hotCues[0] = 5000;
  d.hotCues[1] = 9000;
  // On a paused deck these commands also call GotoCue; a playing deck keeps that step out.
  d.paused = false;
  // From 7000 the last earlier cue in the tag is the one at 5000.
  choose("Previous Cue Point");
  EXPECT_EQ(d.cuePointMs, 5000);
  // The search asks for a time strictly after the current cue, so from 5000 it passes over entry 0
  // and takes 9000.
  choose("Next Cue Point");
  EXPECT_EQ(d.cuePointMs, 9000);
  // 5600 is 600 ms from the first entry and 3400 ms from the second, so the first is chosen,
  // although it lies behind.
  d.positionMs = 5600;
  choose("Load Closest Cue Point");
  EXPECT_EQ(d.cuePointMs, 5000);

  d.cuePointMs = 5000;
  choose("Remove Current Cue Point");
  EXPECT_EQ(etcoEventTime(d.tag->getFrameText("ETCO"), kEtcoHotCue, 0), -1);
  // Removal goes by event type as well as time, so the beat mark at 5000 stays.
  EXPECT_EQ(etcoEventTime(d.tag->getFrameText("ETCO"), kEtcoBeatMark, 0), 5000);
}

TEST_F(DeckMenusTest, PictureMenuListsTheFolderAndSkipsVanishedFiles) {
  frmPlaylist::CurrentPath = dir.path();
  // The menu starts at entry 1, so a list holding one empty string stands for a folder without
  // pictures.
  frmPlaylist::folderPictures = QStringList{QString()};
  SysMenPopup_Pictures(-1, -1, false, 0);
  EXPECT_EQ(shownCaptions(), QStringList{"No Pictures"});
  // The placeholder is clicked like a file name, but no file of that name exists, so nothing is
  // loaded.
  choose("No Pictures");
  EXPECT_FALSE(frmShowPicture().loaded());

  frmPlaylist::folderPictures = QStringList{QString(), "cover.jpg", "gone.png"};
  SysMenPopup_Pictures(-1, -1, false, 0);
  EXPECT_EQ(shownCaptions(), (QStringList{"cover.jpg", "gone.png"}));
  choose("gone.png");  // deleted since the listing: nothing happens
  EXPECT_FALSE(frmShowPicture().loaded());
  // The list is global and is put back to its empty form for later tests.
  frmPlaylist::folderPictures = QStringList{QString()};
}

// Adds four named inputs to the deck fixture, so each input can have its start item once a data
// file is present.
class DeckOptionsTest : public DeckMenusTest {
 protected:
  void SetUp() override {
    DeckMenusTest::SetUp();
    for (int i = 0; i < 4; ++i) settings.inputDevice[static_cast<size_t>(i)] = QStringLiteral("JACK - in %1").arg(i + 1);
  }
  // Creates an empty file: these tests need it to exist, not to hold anything.
  void data(const QString& name) { QFile(programFolder + "/" + name).open(QIODevice::WriteOnly); }
};

TEST_F(DeckOptionsTest, ItemsFollowTheDataFilesInputsAndDeck) {
  // Without a data file: no start and no mode item.
  SysMenPopup_PlayerOptions(-1, -1, false, 0);
  // The inputs are set, yet without a data file they bring no items.
  EXPECT_EQ(shownCaptions(), (QStringList{"Show Tag Editor", "TimeTags"}));

  data("finalscratch_binary.dat");
  const QStringList fs{"Start FinalScratch Input #1", "Start FinalScratch Input #2", "Start FinalScratch Input #3",
                       "Start FinalScratch Input #4", "Absolute Mode (Click to change)"};
  // Decks 2 and 3 differ from 0 and 1 only by "Hide Player".
  struct Case {
    int deck;
    QStringList expected;
  } cases[] = {{0, fs + QStringList{"Show Tag Editor", "TimeTags"}},
               {1, fs + QStringList{"Show Tag Editor", "TimeTags"}},
               {2, fs + QStringList{"Hide Player", "Show Tag Editor", "TimeTags"}},
               {3, fs + QStringList{"Hide Player", "Show Tag Editor", "TimeTags"}}};
  for (const Case& c : cases) {
    SysMenPopup_PlayerOptions(-1, -1, false, c.deck);
    EXPECT_EQ(shownCaptions(), c.expected) << c.deck;
    EXPECT_EQ(lastShownPopupMenu().player, c.deck);
  }

  // A gap in the inputs leaves a gap in the numbers; running vinyl control shows its stop item.
  settings.inputDevice[1].clear();
  settings.vinylRelative[0] = true;
  SysMenPopup_PlayerOptions(-1, -1, false, 0);
  EXPECT_EQ(shownCaptions(), (QStringList{"Start FinalScratch Input #1", "Start FinalScratch Input #3",
                                          "Start FinalScratch Input #4", "Relative Mode (Click to change)",
                                          "Show Tag Editor", "TimeTags"}));
  // While vinyl control runs, a single stop item replaces all start items, and the kind below
  // decides the name it shows.
  vinylActive[0] = true;
  vinylKind[0] = static_cast<int>(TimecodeKind::SeratoScratchLive);
  SysMenPopup_PlayerOptions(-1, -1, false, 0);
  EXPECT_EQ(shownCaptions(), (QStringList{"Stop SSL", "Relative Mode (Click to change)", "Show Tag Editor",
                                          "TimeTags"}));
  // The flag is global, so it is cleared before the next test.
  vinylActive[0] = false;
}

TEST_F(DeckOptionsTest, DataFilesAreFoundWhateverTheirCase) {
  for (const char* name : {"mspinky.dat", "MsPinky.dat", "MSPINKY.DAT"}) {
    // Starts each round with an empty folder, so only the spelling under test can be found.
    QDir(programFolder).removeRecursively();
    QDir().mkpath(programFolder);
    data(name);
    EXPECT_TRUE(HasVinylControlData()) << name;
    SysMenPopup_PlayerOptions(-1, -1, false, 1);
    EXPECT_EQ(shownCaptions().first(), "Start MsPinky Input #1") << name;
  }
}

TEST_F(DeckOptionsTest, CommandsReachTheDeck) {
  data("finalscratch_binary.dat");
  // Absolute to relative; relative back to absolute, except during a loop.
  SysMen_Click("Absolute Mode (Click to change)", "PLAYEROPTIONS", 1, 1, QString());
  EXPECT_TRUE(settings.vinylRelative[1]);
  // Sets the loop effect's parameter directly, which is what IsLoopActive is then seen to report.
  deckEffect(1, kEffectLoop).paramValue[1] = 1;  // a loop plays
  ASSERT_TRUE(IsLoopActive(1));
  SysMen_Click("Relative Mode (Click to change)", "PLAYEROPTIONS", 1, 1, QString());
  EXPECT_TRUE(settings.vinylRelative[1]);
  deckEffect(1, kEffectLoop).paramValue[1] = 0;
  SysMen_Click("Relative Mode (Click to change)", "PLAYEROPTIONS", 1, 1, QString());
  EXPECT_FALSE(settings.vinylRelative[1]);

  // The line input of input 2 loads the program folder's input2.ogg.
  settings.outputDriver = "ASIO - JACK";
  settings.inputDevice.fill("ASIO - in");
  // Only inputs 1 and 2 have a channel pair, so there is no line input item for input 3.
  settings.inputAsioChannels = {"0/1", "2/3", "", ""};
  SysMenPopup_PlayerOptions(-1, -1, false, 0);
  EXPECT_TRUE(shownCaptions().contains("Start Line Input #2"));
  EXPECT_TRUE(shownCaptions().contains("Start Recording From Input #1"));
  EXPECT_FALSE(shownCaptions().contains("Start Line Input #3"));
  choose("Start Line Input #2");
  // The 2 names the input, not the deck: the file is loaded on deck 0, for which the menu was
  // opened.
  EXPECT_EQ(players[0].fileName, programFolder + "/input2.ogg");

  // No track: the tag editor does not open, a message says why.
  players[2].fileName.clear();
  SysMen_Click("Show Tag Editor", "PLAYEROPTIONS", 2, 1, QString());
  // Must stop the test when nothing was asked, since back() on an empty list is undefined.
  ASSERT_FALSE(prompter.asked().empty());
  EXPECT_EQ(prompter.asked().back().text, "No File Loaded");

  // "TimeTags" opens the timing editor on deck 2 (the second of the two it stamps).
  SysMen_Click("TimeTags", "PLAYEROPTIONS", 1, 1, QString());
  // Also guards the next line, which uses the pointer.
  ASSERT_NE(frmTiming::loaded(), nullptr);
  EXPECT_TRUE(frmTiming::loaded()->Option2.selected());
  // The editor is a global window, so it is closed here rather than left for later tests.
  frmTiming::Unload();
}

}  // namespace
}  // namespace turnova
