// The options window's Keyboard and Vinyl Control pages over the recording stand-ins: key
// capture, what each edit stores, the binding list, presets and learning; the vinyl frames by
// the data files present, what each box stores and sends to the running decks, and the vinyl
// tools run from the page.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QTemporaryDir>

#include <clocale>
#include <numeric>
#include <tuple>

#include "bindings/key_bindings.h"
#include "bindings/object_names.h"
#include "controls/button.h"
#include "controls/custom_list_box.h"
#include "decks/deck_frame_jobs.h"
#include "options/options_dialog.h"
#include "options/options_test_support.h"
#include "platform/forms/prompter.h"
#include "shell/folders.h"
#include "shell/picture_window.h"
#include "skin/control_vocabulary.h"
#include "skin/object_ids.h"
#include "skin/object_lists.h"
#include "skin/value_engine.h"
#include "vinyl/timecode_kind.h"
#include "vinyl/vinyl_calibration.h"

namespace turnova {
namespace {

using testing::OptionsTest;
using tnv::platform::PromptAnswer;

// Temporary settings and program folders, the vocabulary lists of a small fixture, and the
// bindings put back after each test.
class PageTest : public OptionsTest {
 protected:
  // Swaps the program's global folders, object lists, key bindings and layout map for the test's
  // own, keeping the old values in the saved members. Each global is saved before it is
  // overwritten, because TearDown restores from those members alone.
  void SetUp() override {
    OptionsTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    // The order here is the order std::tie unpacks in TearDown; all three are QStrings, so a
    // swapped pair would compile and restore the wrong folders.
    saved = {settingsDir, userSettingsDir, programFolder};
    settingsDir = dir.path() + QStringLiteral("/settings");
    userSettingsDir = settingsDir + QStringLiteral("/dj");
    programFolder = dir.path() + QStringLiteral("/program");
    // mkpath makes the parents too, so creating userSettingsDir also creates settingsDir. The
    // program folder's settings directory is where a test puts its .keymap file.
    for (const QString& f : {userSettingsDir, programFolder + QStringLiteral("/settings")}) QDir().mkpath(f);
    // Called before the lists are saved, so that whatever it puts in them is what TearDown
    // restores, and the fixture's entries below replace it for the test.
    ensureObjectLists();
    savedLists = {objectValueList, objectSpecifierList};
    // Entry 0 of both lists is empty, so the named entries start at index 1.
    objectValueList = {{}, {"Keyboard", "button", ""}, {"play", "button", ""}, {"sampler", "button", ""},
                       {"volume", "slider", ""}};
    // The second field ties a command to its value name. It is written both "Keyboard" and
    // "keyboard" here, and the tests use pitch_bend under Keyboard like the others.
    objectSpecifierList = {{}, {"play_pause", "Keyboard", "Plays or pauses"}, {"loop_in 4", "Keyboard", "A loop"},
                           {"pitch_bend", "keyboard", "Bends"}, {"play", "play", ""}};
    savedBindings = keyBindings;
    savedLayout = keyLayoutMap;
    // The identity map: code 65 stands for 65, and so on up to 255. The key codes the tests expect
    // are therefore those of the pressed keys, whatever layout was loaded before.
    std::iota(keyLayoutMap.begin(), keyLayoutMap.end(), std::int16_t{0});
    clearKeyBindings();
  }
  // The base class tears down first, while the test's folders and lists are still in place; the
  // globals are put back after it.
  void TearDown() override {
    OptionsTest::TearDown();
    std::tie(settingsDir, userSettingsDir, programFolder) = saved;
    std::tie(objectValueList, objectSpecifierList) = savedLists;
    keyBindings = savedBindings;
    keyLayoutMap = savedLayout;
    // A test that fails halfway through learning would otherwise leave the mode on for the next
    // one.
    learnMode = learnToKeyboard = false;
    vinylOptionsPage() = {};
  }
  // Tries the name as a line edit first and falls back to a combo box, so tests can read either
  // kind of field without knowing which it is.
  QString text(const char* name) {
    if (auto* edit = form->control<QLineEdit>(QString::fromLatin1(name))) return edit->text();
    return get<QComboBox>(name)->currentText();
  }
  // The widgets whose frames the chosen tab shows, by the frame's caption.
  QStringList shownFrames() {
    QStringList out;
    // isVisibleTo asks whether the frame would show if the form did, so the answer does not depend
    // on the form being on the screen. Frames of unchosen tabs drop out.
    for (QGroupBox* f : form->findChildren<QGroupBox*>())
      if (f->isVisibleTo(form)) out << f->title();
    // Sorted, so the expected lists are in alphabetical order and not in the order the frames were
    // created.
    out.sort();
    return out;
  }

  // Removes the folder and its contents when the fixture is destroyed, which is after TearDown has
  // pointed the global folders elsewhere.
  QTemporaryDir dir;
  std::tuple<QString, QString, QString> saved;
  std::pair<std::vector<ObjectListEntry>, std::vector<ObjectListEntry>> savedLists;
  std::vector<KeyBinding> savedBindings;
  std::array<std::int16_t, 256> savedLayout{};
};

// Helpers for the key box and the binding list. Key presses go straight to the box, and list rows
// are read back as text, column by column.
class KeyboardPage : public PageTest {
 protected:
  QLineEdit* keyBox() { return get<QLineEdit>("cmbKey"); }
  void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(keyBox(), key, modifiers); }
  CustomListBox* list() { return get<CustomListBox>("LB_Keyb"); }
  // The five columns are the binding's index in keyBindings, the key with its modifiers, the
  // command, its parameter and the player. Items count from 1 and columns from 0.
  QStringList row(int item) {
    QStringList out;
    for (short c = 0; c < 5; ++c) out << list()->GetItemByColumnNr(item, c);
    return out;
  }
  // Lists files and folders of the whole temporary tree, not just the settings folder, so a file
  // written one level up shows as a difference. Sorting makes two listings comparable.
  QStringList folderListing() {
    QStringList out;
    QDirIterator it(dir.path(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next();
    out.sort();
    return out;
  }
};

TEST_F(KeyboardPage, KeyCaptureLoadsTheBindingOfEachKeyAndModifiers) {
  // The three flags are Ctrl, Alt and Shift, in that order. The player is zero-based: 0 here reads
  // back as "Player 1", and the 1 below as "Player 2".
  Keyb_SetBinding(65, true, false, false, QStringLiteral("play_pause"), QString(), 0, 79);
  Keyb_SetBinding(65, false, false, true, QStringLiteral("loop_in"), QStringLiteral("8"), 1, 79);
  open().chooseTab(QStringLiteral("Keyboard"));
  keyBox()->setFocus();
  // A modifier pressed alone already shows in the box and ticks its check box, before any key
  // completes the combination.
  press(Qt::Key_Control, Qt::ControlModifier);
  EXPECT_EQ(keyBox()->text(), "CTRL");
  EXPECT_TRUE(checked("chkCtrl"));
  press(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(keyBox()->text(), "a");
  EXPECT_EQ(text("cmbCommand"), "play_pause");
  EXPECT_EQ(text("cmbPlayer"), "Player 1");
  EXPECT_EQ(get<QLabel>("lblKeybHelp")->text(), "Plays or pauses");
  // The same key with another modifier is a different binding. The Ctrl box must clear as Shift is
  // ticked, or the lookup would be for Ctrl+Shift+A.
  press(Qt::Key_A, Qt::ShiftModifier);
  EXPECT_TRUE(checked("chkShift"));
  EXPECT_FALSE(checked("chkCtrl"));
  EXPECT_EQ(text("cmbCommand"), "loop_in");
  EXPECT_EQ(text("txtParam"), "8");
  EXPECT_EQ(text("cmbPlayer"), "Player 2");
  press(Qt::Key_Delete);
  EXPECT_EQ(keyBox()->text(), "DEL");
  // An unbound key empties the editor and stores nothing until a field is edited; Keyboard
  // with no sub command never makes a binding.
  EXPECT_EQ(text("cmbCommand"), "");
  EXPECT_EQ(text("cmbPlayer"), "");
  EXPECT_EQ(text("txtParam"), "");
  EXPECT_EQ(text("cmbValue"), "Keyboard");
  EXPECT_EQ(keyBindingCount(), 2);
  // A player alone is not enough to store anything: the count stays at 2 until a command is
  // entered below.
  type("cmbPlayer", QStringLiteral("Player 2"));
  EXPECT_EQ(keyBindingCount(), 2);
  struct Case {
    const char* player;
    int stored;
  };
  type("cmbCommand", QStringLiteral("pitch_bend"));
  ASSERT_EQ(keyBindingCount(), 3);
  // The stored player is the number in the text less one, so "Player 3" gives 2 and "Sample 5"
  // gives 4. A text without a number, empty or "Active Player", gives -1.
  for (const Case& c : {Case{"Player 3", 2}, Case{"Active Player", -1}, Case{"", -1}, Case{"Sample 5", 4}}) {
    type("cmbPlayer", QString::fromLatin1(c.player));
    EXPECT_EQ(keyBindings[3].player, c.stored) << c.player;
  }
  // 46 is the code of the Delete key pressed above, so the edits went to the captured key. The new
  // binding is at index 3 because bindings count from 1.
  EXPECT_EQ(keyBindings[3].keyCode, 46);
  // Command and parameter are joined with a space even when the parameter is empty, hence the
  // trailing one. With "4 beats" the same joining gives "pitch_bend 4 beats".
  EXPECT_EQ(keyBindings[3].commandText, "pitch_bend ");
  // A command text of three words is kept whole.
  type("txtParam", QStringLiteral("4 beats"));
  EXPECT_EQ(keyBindings[3].commandText, "pitch_bend 4 beats");
  // The sampler's slots replace the players, and come back out.
  type("cmbValue", QStringLiteral("sampler"));
  EXPECT_EQ(get<QLabel>("lblPlayer")->text(), "Sample");
  auto items = [this] {
    QStringList out;
    for (int i = 0; i < get<QComboBox>("cmbPlayer")->count(); ++i) out << get<QComboBox>("cmbPlayer")->itemText(i);
    return out;
  };
  EXPECT_EQ(items(), (QStringList{"Sample 1", "Sample 2", "Sample 3", "Sample 4", "Sample 5"}));
  type("cmbValue", QStringLiteral("play"));
  EXPECT_EQ(get<QLabel>("lblPlayer")->text(), "Player");
  EXPECT_EQ(items(), (QStringList{"Player 1", "Player 2", "Player 3", "Player 4", "Active Player"}));
  // A picture of the page for a look, when asked for.
  if (const QString shots = qEnvironmentVariable("TNV_OPTIONS_SCREENSHOTS"); !shots.isEmpty())
    form->grab().save(shots + QStringLiteral("/Keyboard.png"));
}

// Filling the page loads the layout it shows again, as choosing it does: a layout file changed
// since the start counts from then on.
TEST_F(KeyboardPage, FillingThePageLoadsTheLayoutItShowsAgain) {
  const QString file = programFolder + QStringLiteral("/settings/mine.keymap");
  const auto write = [&](const QByteArray& text) {
    QFile f(file);
    // A failed ASSERT returns from this lambda only, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well. The file is closed, and so flushed, when f goes out of scope.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(text) == text.size());
  };
  // Gives the code that a key's own code is mapped to: after a line "z","y" the entry at the code
  // of z holds the code of y.
  const auto mapped = [](const char* key) {
    return keyLayoutMap[static_cast<std::size_t>(Keyb_GetKeyCode(QString::fromLatin1(key)))];
  };
  ASSERT_NO_FATAL_FAILURE(write("\"z\",\"y\"\r\n"));
  settings.keyboardLayout = QStringLiteral("mine");
  Keyb_LoadKeybLayout(settings.keyboardLayout);
  // Shows that the first file was really read. Without this, the x found after reopening could not
  // be told from a first and only load.
  ASSERT_EQ(mapped("z"), Keyb_GetKeyCode(QStringLiteral("y")));
  // Opening for writing truncates the file, so the y line is gone. Nothing but a fresh load can
  // now turn z into x.
  ASSERT_NO_FATAL_FAILURE(write("\"z\",\"x\"\r\n"));
  open().chooseTab(QStringLiteral("Keyboard"));
  EXPECT_EQ(text("Combo9"), "mine");
  EXPECT_EQ(mapped("z"), Keyb_GetKeyCode(QStringLiteral("x")));
  EXPECT_EQ(settings.keyboardLayout, "mine");
}

// Five bindings are set up out of key order and with two unusual entries, then compared with the
// four rows the list makes of them.
TEST_F(KeyboardPage, TheBindingListDeleteAndClearAll) {
  const int play = valueIdFromName(u"play");
  Keyb_SetBinding(66, false, false, false, QStringLiteral("play_pause"), QString(), -1, 79);                 // 1 "b"
  Keyb_SetBinding(65, false, true, false, QStringLiteral("loop_in"), QStringLiteral("4 beats"), 1, 79);     // 2 "a"
  keyBindings.push_back(KeyBinding{});  // 3: kept, never listed
  // Code 300 lies beyond the 256 entries of keyLayoutMap. The binding takes up index 3 but gets no
  // row, so five bindings make four items.
  keyBindings.back().keyCode = 300;
  keyBindings.push_back(KeyBinding{});  // 4: a button press with no command text
  keyBindings.back().keyCode = 67;
  keyBindings.back().valueId = play;
  Keyb_SetBinding(68, false, false, false, QStringLiteral("pitch_bend"), QString(), 2, 79);  // 5 "d"
  open().chooseTab(QStringLiteral("Keyboard"));
  ASSERT_EQ(list()->NumberOfItems, 4);
  // Rows are ordered by key and not by index: binding 2 on "a" comes before binding 1 on "b". The
  // last column is the stored player plus one, so 1 reads "2" and -1 reads "0".
  EXPECT_EQ(row(1), (QStringList{"2", "a +ALT", "loop_in", "4 beats", "2"}));
  EXPECT_EQ(row(2), (QStringList{"1", "b", "play_pause", "", "0"}));
  // With no command text, the command column falls back to the name of the binding's value, here
  // "play".
  EXPECT_EQ(row(3), (QStringList{"4", "c", "play", "", "0"}));
  EXPECT_EQ(row(4), (QStringList{"5", "d", "pitch_bend", "", "3"}));
  // Deleting binding 2 of 5 moves binding 5 into its place, and its row shows ID 2.
  bool cancel = false;
  list()->ItemDelete(1, cancel);
  ASSERT_EQ(keyBindingCount(), 4);
  EXPECT_EQ(keyBindings[2].commandText, "pitch_bend ");
  // The "d" row is still item 4 at this point; what changed is its ID, from 5 to 2. A stale ID
  // would make the next delete or edit hit the wrong binding.
  EXPECT_EQ(list()->GetItemByColumnNr(4, 0), "2");
  click("cmdClearPreset");
  // Clearing also removes the unlisted binding on code 300, which has no row to delete it by.
  EXPECT_EQ(keyBindingCount(), 0);
  EXPECT_EQ(list()->NumberOfItems, 0);
}

// Answers are queued on the prompter before the click that asks for them, and the growth of
// asked() tells how many questions that click raised.
TEST_F(KeyboardPage, PresetsSaveLoadAndRefuseNamesThatLeaveTheFolder) {
  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter scoped(prompter);
  settings.keyboardPreset = QStringLiteral("turnova");
  Keyb_SetBinding(80, true, false, false, QStringLiteral("play_pause"), QString(), 0, 79);
  open().chooseTab(QStringLiteral("Keyboard"));
  type("cmbPreset", QStringLiteral("mine"));
  click("cmdSavePreset");
  // One save writes two files, the .keyb file and an XML file whose name starts with keyb_.
  EXPECT_TRUE(QFile::exists(settingsDir + "/mine.keyb"));
  EXPECT_TRUE(QFile::exists(settingsDir + "/keyb_mine.xml"));
  EXPECT_EQ(settings.keyboardPreset, "mine");
  const auto savedSet = keyBindings;
  // The set is copied and then emptied, so the binding compared below can only have come from the
  // file.
  clearKeyBindings();
  open().chooseTab(QStringLiteral("Keyboard"));
  choose("cmbPreset", QStringLiteral("mine"));
  ASSERT_EQ(keyBindingCount(), 1);
  EXPECT_EQ(keyBindings[1].keyCode, savedSet[1].keyCode);
  EXPECT_EQ(keyBindings[1].ctrl, savedSet[1].ctrl);
  EXPECT_EQ(keyBindings[1].commandText, savedSet[1].commandText);
  EXPECT_EQ(keyBindings[1].player, savedSet[1].player);

  // The default preset, in any case, asks first; Cancel says so and writes nothing.
  for (const char* name : {"turnova", "Turnova"}) {
    const QStringList before = folderListing();
    const std::size_t asked = prompter.asked().size();
    // Two answers for two prompts: Cancel for the question whether to overwrite, then Ok for the
    // message that nothing was saved. That is why the count grows by two.
    prompter.answer(PromptAnswer::Cancel);
    prompter.answer(PromptAnswer::Ok);
    type("cmbPreset", QString::fromLatin1(name));
    click("cmdSavePreset");
    ASSERT_EQ(prompter.asked().size(), asked + 2) << name;
    EXPECT_EQ(prompter.asked().back().text, "Your changes were not saved");
    EXPECT_EQ(folderListing(), before);
  }
  // Names that would leave the folder, or name nothing, write nothing anywhere and say why.
  for (const char* name : {"../x", ".", "", "../../x"}) {
    const QStringList before = folderListing();
    const std::size_t asked = prompter.asked().size();
    // A refused name raises a single message and no question, so one answer is queued and the
    // count grows by one.
    prompter.answer(PromptAnswer::Ok);
    type("cmbPreset", QString::fromLatin1(name));
    click("cmdSavePreset");
    EXPECT_EQ(folderListing(), before) << name;
    ASSERT_EQ(prompter.asked().size(), asked + 1) << name;
    EXPECT_NE(prompter.asked().back().text.find("Nothing was saved"), std::string::npos);
  }
  // An edit, then another preset: a warning first; No keeps the edit.
  QFile::copy(settingsDir + "/mine.keyb", settingsDir + "/other.keyb");
  open().chooseTab(QStringLiteral("Keyboard"));
  keyBox()->setFocus();
  press(Qt::Key_Q);
  type("cmbCommand", QStringLiteral("play_pause"));
  // The one binding loaded from "mine" plus the new one on Q.
  ASSERT_EQ(keyBindingCount(), 2);
  const std::size_t asked = prompter.asked().size();
  // With No, both the edit and the chosen preset stay as they were. With Yes below, the single
  // binding of "other" replaces the two, and the edit is gone.
  prompter.answer(PromptAnswer::No);
  choose("cmbPreset", QStringLiteral("other"));
  EXPECT_EQ(keyBindingCount(), 2);
  EXPECT_EQ(prompter.asked().size(), asked + 1);
  prompter.answer(PromptAnswer::Yes);
  choose("cmbPreset", QStringLiteral("other"));
  EXPECT_EQ(keyBindingCount(), 1);
  EXPECT_EQ(settings.keyboardPreset, "other");
  // Typed letter by letter, a preset name loads nothing until Enter.
  QLineEdit* edit = get<QComboBox>("cmbPreset")->lineEdit();
  edit->selectAll();
  edit->del();
  // The last letter completes the name of a preset that exists, so if a mere change of text loaded
  // presets, the setting would now read "mine".
  for (QChar c : QStringLiteral("mine")) edit->insert(QString(c));
  EXPECT_EQ(settings.keyboardPreset, "other");
}

TEST_F(KeyboardPage, LearnTakesTheCommandOfTheNextSkinObject) {
  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter scoped(prompter);
  open().chooseTab(QStringLiteral("Keyboard"));
  keyBox()->setFocus();
  // The key is captured before learning starts; the learned command is stored under this Ctrl+P.
  press(Qt::Key_P, Qt::ControlModifier);
  // Answers the message that clicking Learn shows; the mode is checked once the click has
  // returned.
  prompter.answer(PromptAnswer::Ok);
  click("cmdLearn");
  EXPECT_TRUE(learnMode && learnToKeyboard);
  EXPECT_TRUE(form->isMinimized() || (form->windowState() & Qt::WindowMinimized));
  EXPECT_EQ(get<controls::Button>("cmdLearn")->Caption(), "Cancel");
  const int play = valueIdFromName(u"play");
  // Called directly in place of using an object in the skin. It ends learning, brings the window
  // back and stores the binding in one go.
  frmOptions::learnFromObject(1, play, QStringLiteral("play_pause 2 bars"), -1, 0);
  EXPECT_FALSE(learnMode || learnToKeyboard);
  EXPECT_FALSE(form->windowState() & Qt::WindowMinimized);
  EXPECT_EQ(get<controls::Button>("cmdLearn")->Caption(), "Learn...");
  ASSERT_EQ(keyBindingCount(), 1);
  // 80 is the code of P, and ctrl is checked next: the binding belongs to the captured key with
  // its modifier.
  EXPECT_EQ(keyBindings[1].keyCode, 80);
  EXPECT_TRUE(keyBindings[1].ctrl);
  EXPECT_EQ(keyBindings[1].valueId, play);
  EXPECT_EQ(keyBindings[1].commandText, "play_pause 2 bars");
  EXPECT_EQ(keyBindings[1].player, 0) << "the window's deck";
}

// ---- the Vinyl Control page ----

class VinylPage : public PageTest {
 protected:
  // Opening for writing creates each file, and the temporary QFile closes it at once. The files
  // stay empty, as their presence is what decides the frames.
  void dataFiles(std::initializer_list<const char*> names) {
    for (const char* name : names) QFile(programFolder + u'/' + QString::fromLatin1(name)).open(QIODevice::WriteOnly);
  }
  QStringList items(const char* name) {
    QStringList out;
    for (int i = 0; i < get<QComboBox>(name)->count(); ++i) out << get<QComboBox>(name)->itemText(i);
    return out;
  }
  // Runs the event loop until the label reads the text (the 500 ms timer's ticks), at most a
  // generous while.
  bool ticksUntil(const char* label, const QString& wanted) {
    QElapsedTimer waited;
    waited.start();
    while (get<QLabel>(label)->text() != wanted && waited.elapsed() < 20000) QTest::qWait(50);
    // Reads the label once more, because the loop ends both when the text arrives and when the 20
    // seconds run out.
    return get<QLabel>(label)->text() == wanted;
  }
  QStringList sent() {
    // Taking the log empties it, so each call sees what was sent since the last. Removing
    // duplicates keeps the first of each message, so the deck order stays and a repeated send does
    // no harm.
    QStringList out = engine.takeLog();
    out.removeDuplicates();
    return out;
  }
};

TEST_F(VinylPage, FramesFollowTheDataFilesPresent) {
  open().chooseTab(QStringLiteral("Vinyl Control"));
  // With no data file there is nothing to decode, so one frame says so and the statistics timer
  // stays off.
  EXPECT_EQ(shownFrames(), QStringList{"Vinyl Control Plugin not installed"});
  EXPECT_FALSE(form->Timer1.isActive());

  dataFiles({"MsPinky.dat"});
  open().chooseTab(QStringLiteral("Vinyl Control"));
  EXPECT_EQ(shownFrames(), (QStringList{"MsPinky Options", "Vinyl Control Options"}));
  EXPECT_EQ(items("cmbDefaultVinyl0"), QStringList{"1 - MsPinky"});
  EXPECT_TRUE(form->Timer1.isActive());

  // Removed first, since with both files present both option frames would show.
  QFile::remove(programFolder + "/MsPinky.dat");
  dataFiles({"ssl_binary.dat"});
  open().chooseTab(QStringLiteral("Vinyl Control"));
  EXPECT_EQ(shownFrames(), (QStringList{"FS/SSL/ZUV/MV Options", "Vinyl Control Options"}));
  EXPECT_TRUE(get<QWidget>("txtMinMinDifference0")->isVisibleTo(form));
  EXPECT_TRUE(get<QWidget>("txtFSLatency")->isVisibleTo(form));
  EXPECT_TRUE(QFile::exists(userSettingsDir + "/synchoffsetlog.txt"));
  if (const QString shots = qEnvironmentVariable("TNV_OPTIONS_SCREENSHOTS"); !shots.isEmpty()) {
    // Brings the other data file back so that the picture shows both option frames.
    dataFiles({"MsPinky.dat"});
    open().chooseTab(QStringLiteral("Vinyl Control"));
    form->grab().save(shots + QStringLiteral("/Vinyl Control.png"));
  }
}

TEST_F(VinylPage, OptionsStoreAndReachTheRunningDecks) {
  dataFiles({"MsPinky.dat", "ssl_binary.dat"});
  // Deck 3 starts at 0, no kind chosen, which is what lets the copying from deck 2 show.
  settings.defaultVinyl = {3, 1, 0, 0};
  // Decks 1 and 3 run, so the messages expected below go to players 0 and 2, while the setting
  // itself changes for all four decks.
  vinylActive = {true, false, true, false};
  open().chooseTab(QStringLiteral("Vinyl Control"));
  EXPECT_EQ(settings.defaultVinyl[2], 1) << "the first showing copies deck 2's kind to deck 3";
  EXPECT_EQ(text("cmbDefaultVinyl0"), "3 - Serato Scratch Live");
  EXPECT_TRUE(engine.takeLog().isEmpty()) << "opening the page sends nothing";

  choose("cmbVinylSpeedMultiplier", QStringLiteral("0.74074 - Play 33rpm side at 45rpm"));
  EXPECT_EQ(settings.vinylSpeedMultiplier, (std::array<double, 4>{0.74074, 0.74074, 0.74074, 0.74074}));
  // Each running deck gets the speed twice, as parameter 16 with 2 as the fourth argument and as
  // parameter 5 with 3 there.
  EXPECT_EQ(sent(), (QStringList{"dsp_asio_setPlayerParameter(0, 16, 0.74074, 2, 0)", "dsp_asio_setPlayerParameter(0, 5, 0.74074, 3, 0)",
                                 "dsp_asio_setPlayerParameter(2, 16, 0.74074, 2, 0)", "dsp_asio_setPlayerParameter(2, 5, 0.74074, 3, 0)"}));
  struct Case {
    const char* box;
    const char* text;
    double* setting;
    double stored;
  };
  // The table points at doubles that are read after each edit; the gain is copied into this one
  // first, so it can be checked in the same way.
  double gain = 0;
  // The speed is held between 0.1 and 10: 20 becomes 10, 0.05 becomes 0.1, and text that is no
  // number ends at 0.1. The lead-in and latency boxes stop reading at a comma, so "9,5" is 9,
  // while cutoff and gain take it as the decimal mark.
  for (const Case& c : {Case{"cmbVinylSpeedMultiplier", "20", &settings.vinylSpeedMultiplier[3], 10},
                        Case{"cmbVinylSpeedMultiplier", "0.05", &settings.vinylSpeedMultiplier[3], 0.1},
                        Case{"cmbVinylSpeedMultiplier", "abc", &settings.vinylSpeedMultiplier[3], 0.1},
                        Case{"txtFSLeadIn", "2000,5", &settings.vinylLeadInTime, 2000},
                        Case{"txtFSLatency", "9,5", &settings.timecodeLatency, 9},
                        Case{"cmbMsPinkyCutoff", "2,5", &settings.msPinkyCutoff, 2.5},
                        Case{"txtFSGain0", "1,25", &gain, 1.25}}) {
    // The same text must give the same number under either decimal mark, so parsing may not depend
    // on the C locale.
    for (const char* locale : {"C.UTF-8", "de_DE.UTF-8"}) {
      // The install script's locales-all provides the German locale, whose decimal mark is a comma.
      ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale << " is not installed";
      // Moves the setting away from the wanted value first. Otherwise the second locale would pass
      // on what the first one left behind.
      type(c.box, QStringLiteral("7"));
      type(c.box, QString::fromLatin1(c.text));
      gain = settings.vinylGain[0];
      EXPECT_DOUBLE_EQ(*c.setting, c.stored) << c.box << " " << c.text << " " << locale;
    }
  }
  std::setlocale(LC_ALL, "C");
  engine.takeLog();

  // The gain of input 1 reaches decks 1, 3 and 4; the variance of deck 2 decks 2, 3 and 4.
  vinylActive = {true, true, true, true};
  type("txtFSGain0", QStringLiteral("2"));
  QStringList gains = sent().filter(QStringLiteral(", 19, "));
  EXPECT_EQ(gains, (QStringList{"dsp_asio_setPlayerParameter(0, 19, 2, 2, 0)", "dsp_asio_setPlayerParameter(2, 19, 2, 2, 0)",
                                "dsp_asio_setPlayerParameter(3, 19, 2, 2, 0)"}));
  type("txtFSPitchVariance1", QStringLiteral("0,004"));
  EXPECT_DOUBLE_EQ(settings.vinylPitchVariance[1], 0.004);
  QStringList variances = sent().filter(QStringLiteral(", 30, "));
  ASSERT_EQ(variances.size(), 3) << variances.join(u'\n').toStdString();
  // Compared by its beginning, so that further digits after 0.004 do not matter.
  EXPECT_TRUE(variances[0].startsWith("dsp_asio_setPlayerParameter(1, 30, 0.004"));
  EXPECT_TRUE(variances[2].startsWith("dsp_asio_setPlayerParameter(3, 30, 0.004"));

  choose("cmbDefaultVinyl1", QStringLiteral("3 - Serato Scratch Live"));
  EXPECT_EQ(settings.defaultVinyl[1], 3);
  // Deck 3 follows deck 2 again, this time on a choice and not on the first showing.
  EXPECT_EQ(settings.defaultVinyl[2], 3);
  // Relative by default switches running decks at once, and back.
  vinylActive = {false, true, false, false};
  settings.vinylRelative = {};
  click("chkRelativeMode");
  EXPECT_TRUE(settings.vinylRelativeDefault);
  // Just deck 2 is running, so its flag alone is set; the default for decks started later is the
  // separate setting above.
  EXPECT_EQ(settings.vinylRelative, (std::array<bool, 4>{false, true, false, false}));
  click("chkRelativeMode");
  EXPECT_EQ(settings.vinylRelative, (std::array<bool, 4>{}));
}

TEST_F(VinylPage, TimecodeDecoderOptions) {
  dataFiles({"Zorb.dat", "turnovavc.dat"});
  vinylActive = {true, true, true, true};
  settings.vinylMinDifference = {400, 400, 400, 350};
  // The stored generation is one less than the number in its label: 4 shows as "5 - Torq Vinyl",
  // and choosing "7 - Zorb Kestro Vinyl" below stores 6.
  settings.msPinkyGeneration = {4, 4, 4, 1};
  open().chooseTab(QStringLiteral("Vinyl Control"));
  EXPECT_EQ(text("cmbMsPinkyGeneration"), "5 - Torq Vinyl");
  engine.takeLog();
  type("cmbMsPinkyGeneration", QStringLiteral("8"));
  // A typed 8 gives 2, not the 7 that label less one would make. The box sets decks 1 and 3; decks
  // 2 and 4 keep theirs, though deck 4 is sent its own 1 again.
  EXPECT_EQ(settings.msPinkyGeneration, (std::array<int, 4>{2, 4, 2, 1}));
  EXPECT_EQ(sent(), (QStringList{"dsp_asio_setPlayerParameter(0, 3, 2, 3, 0)", "dsp_asio_setPlayerParameter(2, 3, 2, 3, 0)",
                                 "dsp_asio_setPlayerParameter(3, 3, 1, 3, 0)"}));
  choose("cmbMsPinkyGeneration", QStringLiteral("7 - Zorb Kestro Vinyl"));
  EXPECT_EQ(settings.msPinkyGeneration[0], 6);
  engine.takeLog();
  choose("cmbMsPinkyThreshold", QStringLiteral("-35"));
  // The threshold is stored without its sign: -35 becomes 35. The next edit types the Unicode
  // minus U+2212, which is taken in the same way as the hyphen.
  EXPECT_DOUBLE_EQ(settings.msPinkyThreshold, 35);
  type("cmbMsPinkyThreshold", QString(QChar(0x2212)) + QStringLiteral("40"));
  EXPECT_DOUBLE_EQ(settings.msPinkyThreshold, 40);
  EXPECT_EQ(sent().filter(QStringLiteral("(0, 8,")), (QStringList{"dsp_asio_setPlayerParameter(0, 8, 35, 3, 0)",
                                                                  "dsp_asio_setPlayerParameter(0, 8, 40, 3, 0)"}));
  choose("cmbMsPinkyCutoff", QStringLiteral("2.0"));
  EXPECT_DOUBLE_EQ(settings.msPinkyCutoff, 2);
  EXPECT_EQ(sent().filter(QStringLiteral("(1, 9,")), QStringList{"dsp_asio_setPlayerParameter(1, 9, 2, 3, 0)"});
  type("Combo5", QStringLiteral("1000"));
  EXPECT_EQ(settings.msPinkyBuffer, 1000);
  EXPECT_EQ(sent().filter(QStringLiteral("(3, 15,")), QStringList{"dsp_asio_setPlayerParameter(3, 15, 1000, 3, 0)"});
  // Deck B's minimum signal: deck 2 gets its new value, the others their own.
  type("txtMinMinDifference1", QStringLiteral("700"));
  EXPECT_EQ(sent(), (QStringList{"dsp_asio_setPlayerParameter(0, 21, 400, 2, 0)", "dsp_asio_setPlayerParameter(1, 21, 700, 2, 0)",
                                 "dsp_asio_setPlayerParameter(2, 21, 400, 2, 0)", "dsp_asio_setPlayerParameter(3, 21, 350, 2, 0)"}));
  type("txtMinMinDifference1", QStringLiteral("1234567"));
  // The value stays at the 700 typed before; the longer text is ignored as a whole and not cut to
  // fit.
  EXPECT_EQ(settings.vinylMinDifference[1], 700) << "seven characters change nothing";
  // One statistics deck at a time.
  click("optDeckStatistics0");
  click("optDeckStatistics1");
  EXPECT_TRUE(get<controls::SimpleOptionButton>("optDeckStatistics1")->selected());
  EXPECT_FALSE(get<controls::SimpleOptionButton>("optDeckStatistics0")->selected());
  EXPECT_FALSE(get<controls::SimpleOptionButton>("optDeckStatistics2")->selected());
  // The deck is zero-based and matches the digit in the button's name.
  EXPECT_EQ(statisticsDeck(), 1);
}

TEST_F(VinylPage, TheToolsRunFromThePageAndShowOnIt) {
  dataFiles({"turnovavc.dat"});
  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter scoped(prompter);
  open().chooseTab(QStringLiteral("Vinyl Control"));
  // Without vinyl control the tools say so, on the page.
  prompter.answer(PromptAnswer::Ok);
  click("Command7");
  ASSERT_EQ(prompter.asked().size(), 1u);
  EXPECT_NE(prompter.asked()[0].text.find("must be activated"), std::string::npos);
  prompter.answer(PromptAnswer::Ok);
  // The same button later opens the picture window; with no deck running it raises this message
  // instead.
  click("cmdFSSaveAnalysis");
  ASSERT_EQ(prompter.asked().size(), 2u);
  EXPECT_NE(prompter.asked()[1].text.find("not started"), std::string::npos);
  // The dialog's timer runs the statistics tick.
  ASSERT_TRUE(ticksUntil("lblFSCodes", "*** Start Vinyl Control for statistics ***"));
  // The every-tenth-frame job measures deck 1's codes a second against the rate expected of
  // its timecode; the page's statistics and the skin's value word read that one figure.
  vinylActive[0] = true;
  vinylKind[0] = static_cast<int>(TimecodeKind::Turnova);
  // The first run only sets a starting point. The second finds 1300 codes 2000 ms later: 300 codes
  // in 2 seconds are 150 a second.
  engine.parameters[{0, 12, 2}] = 1000;
  runVinylTenthFrameJobs(1e9);
  engine.parameters[{0, 12, 2}] = 1300;
  runVinylTenthFrameJobs(1e9 + 2000);
  EXPECT_DOUBLE_EQ(skinGetValue(kValueVinylcontrolQuality, QString(), 0), 150.0);
  engine.parameters[{0, 13, 2}] = 12000;
  // The percentage is padded to three digits. 150 being 92 percent puts the expected rate at
  // roughly 163 codes a second.
  ASSERT_TRUE(ticksUntil("lblFSCodes", "Number of codes detected per second: 150.0 (092%)"));
  EXPECT_EQ(get<QLabel>("lblFSSignalStrength")->text(), "Signal Strength: 12000 (Perfect)");
  EXPECT_EQ(get<QGroupBox>("frameFS")->title(), "FS/SSL/ZUV/MV Options (Statistics from deck 1)");
  EXPECT_TRUE(get<controls::SimpleOptionButton>("optDeckStatistics0")->selected());
  // "Show Analysis" on the page draws the statistics deck's signal in the picture window.
  click("cmdFSSaveAnalysis");
  ASSERT_TRUE(frmShowPicture().loaded());
  EXPECT_EQ(frmShowPicture().window()->windowTitle(), "Vinyl Control Analysis for channel 1");
  EXPECT_EQ(get<controls::Button>("cmdFSSaveAnalysis")->Caption(), "Show Analysis");
  EXPECT_TRUE(get<controls::Button>("cmdFSSaveAnalysis")->isEnabled());
  frmShowPicture().Unload();
  // PageTest's TearDown does not put these three back, so the test clears them itself.
  vinylQuality = {};
  vinylExpectedRate = {};
  vinylKind = {};
  // The calibration's gain reaches the page's box.
  setFSGainText(1, QStringLiteral("1.500"));
  // The index matches the digit in the box's name, and the text arrives as given, trailing zeros
  // included.
  EXPECT_EQ(text("txtFSGain1"), "1.500");
}

}  // namespace
}  // namespace turnova
