// The script engine and its commands over the real value engine, the recording engine stand-in,
// a simulated clock and a scripted prompter; the object-action dispatcher is watched here.
#include "skin/scripting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <tuple>

#include "menus/status_server.h"
#include "platform/forms/prompter.h"
#include "shell/app_globals.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/switches.h"
#include "skin/action_chains.h"
#include "skin/object_ids.h"
#include "skin/skin.h"
#include "skin/skin_actions.h"
#include "skin/skin_errors.h"
#include "skin/skin_object.h"
#include "skin/value_engine_test_support.h"

namespace turnova::testing {
namespace {
// The dispatcher's press and release handlers of the buttons the click commands press.
struct Action {
  int value;
  QString specifier;
  bool released;
  // Compared by address only, against the windows of appSkin, to tell in which window a press
  // arrived.
  CSkinWindow* window;
  int player;
};
// In call order, so a test can tell a press from the release after it. It sits at namespace scope
// because the recording lambda captures nothing.
std::vector<Action> actions;
}  // namespace
}  // namespace turnova::testing

namespace turnova::testing {
namespace {

using tnv::platform::ScriptedPrompter;

// Gives each test empty script tables, its own folder tree and log, and recording handlers in
// place of the real press and release handlers. The setup changes program-wide globals, so
// whatever the constructor installs has to be undone in the destructor, or the next test would
// inherit it.
class ScriptTest : public ValueEngineTest {
 protected:
  ScriptTest() {
    // Leaves only the unused entry 0 in the scripts and triggers tables, which is why tests expect
    // a size of 2 after the first script or trigger is added.
    clearScriptTables();
    actions.clear();
    sv_additionalMsg.clear();
    pendingSkin.clear();
    // An empty list stands for the program's and the data folder's "vstplugins", so the folder
    // made under dataDir below is the one the plug-in tests load from.
    scriptPluginFolders.clear();
    programFolder = dir.filePath("program");
    dataDir = dir.filePath("data");
    settingsDir = dir.filePath("data/settings");
    userSettingsDir = dir.filePath("data/settings/dj");
    for (const QString& f : {programFolder + "/skins", userSettingsDir, dataDir + "/vstplugins"}) QDir().mkpath(f);
    logAll = true;
    // Puts log.txt into the temporary folder, where logCount reads it. Many tests know a refusal
    // only by its log line, so they depend on this.
    setLogFolder(dir.path());
    tnv::platform::setPrompter(&prompter);
    for (int id : {kValuePlay, kValueTabselect})
      for (bool released : {false, true}) {
        auto note = [](ObjectAction& a) {
          actions.push_back({a.valueId(), a.specifier(), a.released, &a.window, a.player});
        };
        // Setting a handler returns the one it replaces. That one is kept with its id and pass,
        // giving four entries (two values, press and release each) for the destructor to put back.
        saved.push_back({id, released, released ? setReleaseAction(id, note) : setPressAction(id, note)});
      }
  }
  ~ScriptTest() override {
    for (const auto& [id, released, handler] : saved)
      released ? setReleaseAction(id, handler) : setPressAction(id, handler);
    // The prompter is a member that dies right after this body, so the global pointer to it has to
    // go first.
    tnv::platform::setPrompter(nullptr);
    setLogFolder(QString());
    logAll = false;
    clearScriptTables();
    // Tests that need a skin create it with new and leave it to this line; for the others the
    // pointer is null and delete does nothing.
    delete appSkin;
    appSkin = nullptr;
    programFolder = dataDir = settingsDir = userSettingsDir = QString();
  }

  // A file under the test folder.
  QString write(const QString& relative, const QByteArray& bytes) {
    const QString path = dir.filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
  }
  // A script in the user's settings folder.
  void script(const QString& name, const QByteArray& text) { write("data/settings/dj/" + name, text); }

  // Starts at the first line with the waits counted from now. The default is a one-shot user run,
  // which gets no separate release pass; tests of key behaviour pass oneShot false and call this
  // twice, with released false and then true.
  double run(const QString& name, int player = 0, ScriptOrigin origin = ScriptOrigin::User, bool oneShot = true,
             bool released = false, double value = 0) {
    return runScript(name, released, player, false, oneShot, value, 0, 0, false, origin);
  }
  QString var(const QString& name) const {
    for (const ScriptVar& v : scriptVars)
      if (v.name == name) return v.value;
    return "<none>";
  }
  // Finds the record by its name or whole inline text, loading it if it was never asked for. The
  // reference points into the scripts vector, which a later load may move, so use it within the
  // same expression.
  const ScriptSlot& slot(const QString& name, int player) { return scripts[loadScript(name)].runs[player]; }
  // Counts over the whole log of the test, which is not emptied between runs. Loops therefore take
  // the count before a run and expect exactly one more after it.
  int logCount(const QString& text) const {
    QFile f(dir.filePath("log.txt"));
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll()).count(text);
  }
  // One frame in the engine's order: time moves, due runs resume, then triggers are polled, so a
  // trigger sees in the same frame what a resumed script has just changed.
  void frame(double ms) {
    clock.advanceMs(ms);
    resumeWaitingScripts();
    pollScriptTriggers();
  }

  QTemporaryDir dir;
  ScriptedPrompter prompter;
  std::vector<std::tuple<int, bool, ObjectActionHandler>> saved;
};

// ---------------------------------------------------------------- loading and placeholders

TEST_F(ScriptTest, AScriptIsLoadedOnceWhateverTheCaseOfItsName) {
  script("foo.djscript", "SetVar A 1\r\n\r\n  status play  \r\nsetvar b caf\xe9\r\n");
  const int first = loadScript("Foo.djscript");
  EXPECT_EQ(loadScript("foo.DJSCRIPT"), first);
  const ScriptRecord& r = scripts[first];
  EXPECT_EQ(r.lines, (QStringList{"", "setvar a 1", "status play", QString::fromUtf8("setvar b café")}));
  EXPECT_EQ(r.statusLine, "status play");
  EXPECT_EQ(scripts.size(), 2u);
}

TEST_F(ScriptTest, AMissingScriptIsLoggedOnceAndRunsAsEmpty) {
  run("foo.djscript");
  // The first run keeps an empty record under that name, so the second finds it and does not
  // search or log again.
  run("foo.djscript");
  EXPECT_EQ(logCount("Script not found: foo.djscript"), 1);
  EXPECT_EQ(slot("foo.djscript", 0).runCount, 0);
}

TEST_F(ScriptTest, InlineTextsSplitAtBackslashNOutsideQuotes) {
  // In the C++ literal "\\n" is the two characters backslash and n. The one inside the quotes does
  // not split and stays in the text, while the quotes themselves are removed. The reference r is
  // read before the next loadScript, which may move the records.
  const ScriptRecord& r = scripts[loadScript("script:A\\nb \"c\\nd\"")];
  EXPECT_EQ(r.lines, (QStringList{"", "a", "b c\\nd"}));
  const ScriptRecord& three = scripts[loadScript("script:setabs volume_master 0.5\\nwait 100 ms\\nsetabs volume_master 1")];
  EXPECT_EQ(three.lines.size(), 4);
  // An unclosed quote ends the split all the same.
  EXPECT_EQ(scripts[loadScript("script:a \"b\\nc")].lines.size(), 2);
}

TEST_F(ScriptTest, QuotesInAFileKeepBlanksInsideOneToken) {
  script("title.djscript", "setvar title \"two words\"\n");
  run("title.djscript");
  EXPECT_EQ(var("title"), "two words");
}

TEST_F(ScriptTest, ThePlayerPlaceholderShowsThePlayerAsGivenUntilAResumption) {
  // Player -1 runs in slot 0 but is shown as given. The deferred run is resumed from its slot,
  // which only knows 0, so the same placeholder shows "0" after the wait.
  run("script:setvar before %player%\\nwait 10 ms\\nsetvar after %player%", -1);
  EXPECT_EQ(var("before"), "-1");
  frame(10);
  EXPECT_EQ(var("after"), "0");
}

TEST_F(ScriptTest, TheValuePlaceholderIsRoundedToSixDecimalsInShortestForm) {
  const struct {
    double value;
    // 0.1234567 rounds up in the sixth place to 0.123457, and -0.0000001 rounds to zero and must
    // not show as "-0". Trailing zeros are dropped, so 1 stays "1".
    const char* text;
  } cases[] = {{0.1234567, "0.123457"}, {1, "1"}, {-0.0000001, "0"}, {250.5, "250.5"}};
  for (const auto& c : cases) {
    run("script:setvar v %value%", 0, ScriptOrigin::User, true, false, c.value);
    EXPECT_EQ(var("v"), c.text) << c.value;
  }
}

TEST_F(ScriptTest, AVariableUsedOftenMovesBeforeALessUsedOneOnItsHundredthUse) {
  // The first run brings b from 98 to 99 uses and leaves it in place. The second brings it to 100,
  // a multiple of a hundred, and moves it before a, which has far fewer. The two adjoining
  // placeholders give "2" and "1", hence "21" in c.
  scriptVars = {{"a", "1", 0}, {"b", "2", 98}};
  run("script:setvar c %b%");
  EXPECT_EQ(scriptVars[1].name, "b");
  run("script:setvar c %b%%a%");
  EXPECT_EQ(scriptVars[0].name, "b");
  EXPECT_EQ(scriptVars[0].useCount, 100);
  EXPECT_EQ(var("c"), "21");
}

// ---------------------------------------------------------------- conditions and sections

TEST_F(ScriptTest, ConditionsCompareValuesOrReadStatesAndChain) {
  // With 0.8, the case ">=1/2+0.3" is split at "/" first and reads 1 / 2.3, about 0.43, so it
  // holds. Chained conditions must all hold, "play,,1" asks about deck 1, which has no live input,
  // and a bare "if" runs nothing and raises no error.
  settings.masterVolume = 0.8;
  players[0].sourceKind = kSourceLineInput;  // a live input plays
  const struct {
    const char* line;
    bool runs;
  } cases[] = {
      {"if volume_master>0.5 setvar x 1", true}, {"if volume_master<=0.5 setvar x 1", false},
      {"if volume_master=0.8 setvar x 1", true}, {"if volume_master>=1/2+0.3 setvar x 1", true},
      {"if play setvar x 1", true},              {"ifnot play setvar x 1", false},
      {"if 1 ifnot play setvar x 1", false},     {"if 1 if play setvar x 1", true},
      {"if play,,1 setvar x 1", false},          {"if", false},
  };
  for (const auto& c : cases) {
    scriptVars.clear();
    run(QString("script:") + c.line);
    EXPECT_EQ(var("x") == "1", c.runs) << c.line;
  }
  // After a comparison, a condition without an operator is a state test again.
  scriptVars.clear();
  players[0].sourceKind = kSourceWholeFile;
  run("script:if volume_master>0.5 setvar a 1\\nif play setvar b 1");
  EXPECT_EQ(var("a"), "1");
  EXPECT_EQ(var("b"), "<none>");
}

TEST_F(ScriptTest, SectionsSplitAKeysPressAndReleasePasses) {
  // The press pass runs only the lines after "keydown:" and the release pass only those after
  // "keyup:", so the level is 0.25 after the first and 0.75 after the second.
  const QString keyScript = "script:keydown:\\nsetabs volume_master 0.25\\nkeyup:\\nsetabs volume_master 0.75";
  run(keyScript, 0, ScriptOrigin::User, false, false);
  EXPECT_DOUBLE_EQ(settings.masterVolume, 0.25);
  run(keyScript, 0, ScriptOrigin::User, false, true);
  EXPECT_DOUBLE_EQ(settings.masterVolume, 0.75);
  // Without sections a gated command runs on the press only, an ungated one on both passes.
  const QString plain = "script:setabs volume_master 0.5\\nsetpersistent seen";
  settings.masterVolume = 0;
  run(plain, 0, ScriptOrigin::User, false, true);
  EXPECT_DOUBLE_EQ(settings.masterVolume, 0);
  EXPECT_EQ(var("seen"), "");
}

// ---------------------------------------------------------------- waits

TEST_F(ScriptTest, AWaitDefersTheRunUntilTheFirstFrameAtItsTarget) {
  const QString s = "script:setvar a 1\\nwait 500 ms\\nsetvar b 1";
  run(s);
  EXPECT_EQ(var("a"), "1");
  EXPECT_EQ(slot(s, 0).runCount, 1);
  EXPECT_TRUE(scriptsWaiting);
  // The run started at 100000 ms and is due at 100500. At 100499 nothing happens, and the next
  // millisecond reaches the target exactly, which already counts as due.
  frame(499);
  EXPECT_EQ(var("b"), "<none>");
  frame(1);
  EXPECT_EQ(var("b"), "1");
  EXPECT_EQ(slot(s, 0).runCount, 0);
  // The flag is cleared by a resumption pass that finds no deferred run, so one more frame is
  // needed after the last run has finished.
  frame(25);
  EXPECT_FALSE(scriptsWaiting);
}

TEST_F(ScriptTest, ASecondDeferralOfAScriptAndPlayerReplacesTheFirst) {
  const QString s = "script:wait 100 ms\\nsetvar done %player%";
  run(s, 2);
  frame(50);
  // The first run is due at 100100. This one starts at 100050 and overwrites the slot with 100150,
  // so the run count stays 1, nothing happens at 100100 and the variable appears once, at 100150.
  run(s, 2);
  EXPECT_EQ(slot(s, 2).runCount, 1);
  EXPECT_DOUBLE_EQ(slot(s, 2).wakeTime, 100000 + 150);
  frame(50);
  EXPECT_EQ(var("done"), "<none>");
  frame(50);
  EXPECT_EQ(var("done"), "2");
  EXPECT_EQ(slot(s, 2).runCount, 0);
}

TEST_F(ScriptTest, DeferredRunsOfThePreviewPlayerResume) {
  // Slot 4 lies past the four decks; a resumption that looked only at decks 0-3 would leave this
  // run waiting.
  run("script:wait 10 ms\\nsetvar preview %player%", 4);
  frame(10);
  EXPECT_EQ(var("preview"), "4");
}

TEST_F(ScriptTest, AnAccurateShortWaitWaitsInPlace) {
  SimulatedExactClock ticking(100000, 0.25);  // moves on as it is read, so the precise wait ends
  setExactClock(&ticking);
  const QString s = "script:wait 20 ms 0 accurate\\nsetvar after 1";
  // The wait ends inside this call: "after" is set with no frame run, and neither a counted run
  // nor the waiting flag is left behind.
  run(s);
  EXPECT_EQ(var("after"), "1");
  EXPECT_GE(ticking.nowMs(), 100020);
  EXPECT_EQ(slot(s, 0).runCount, 0);
  EXPECT_FALSE(scriptsWaiting);
  // ticking is a local, so the global clock must point back to the fixture's clock before it goes
  // out of scope.
  setExactClock(&clock);
}

TEST_F(ScriptTest, WaitsInBeatsFollowTheDecksTempoAndUnknownUnitsRepeatTheLastWait) {
  // At 120 beats a minute a beat lasts 60000 / 120 = 500 ms, so two beats are due 1000 ms after
  // the start.
  players[0].bpm = 120;
  run("script:wait 2 beats 0");
  EXPECT_DOUBLE_EQ(slot("script:wait 2 beats 0", 0).wakeTime, 100000 + 1000);
  // An unknown unit takes the length of the wait before it in the same call. Here there is none,
  // so the length is 0 and the run is due at its own start time.
  run("script:wait 500 xyz");  // the first wait of the call: nothing to repeat
  EXPECT_DOUBLE_EQ(slot("script:wait 500 xyz", 0).wakeTime, 100000);
}

TEST_F(ScriptTest, AnErrorInsideARunEndsItWithoutLeavingARunCounted) {
  const QString s = "script:setvar a 1\\nsetabs volume_master 1/0\\nsetvar b 1";
  // 1/0 throws out of the second line. What the first line set stays, the third never runs, and
  // the slot must be counted down on the way out or the script would look busy from then on.
  EXPECT_THROW(run(s), ScriptError);
  EXPECT_EQ(var("a"), "1");
  EXPECT_EQ(var("b"), "<none>");
  EXPECT_EQ(slot(s, 0).runCount, 0);
  EXPECT_THROW(run("script:setvar a 1", 5), RangeError);
}

// ---------------------------------------------------------------- triggers

TEST_F(ScriptTest, TriggersFireOnChangesUntilTheirCountRunsOut) {
  // The size of 3 is entry 0 plus both triggers. Adding a trigger records the present value, so
  // the first frame finds nothing changed.
  run("script:addtrigger twice 2 value volume_master setvar twice 1\\naddtrigger always 0 value volume_master "
      "setvar always 1");
  ASSERT_EQ(scriptTriggers.size(), 3u);
  frame(25);
  EXPECT_TRUE(scriptVars.empty());  // no change yet
  for (int change = 1; change <= 3; ++change) {
    // Emptied every round, so that a variable found afterwards proves a fire in this very frame.
    // "twice" counts 2, 1, 0 and is removed after the second change, so the third sets only
    // "always".
    scriptVars.clear();
    settings.masterVolume = change / 10.0;
    frame(25);
    EXPECT_EQ(var("always"), "1") << change;
    EXPECT_EQ(var("twice"), change <= 2 ? "1" : "<none>") << change;
  }
  ASSERT_EQ(scriptTriggers.size(), 2u);
  // "always" was the last entry and took over place 1 when "twice" was removed.
  EXPECT_EQ(scriptTriggers[1].name, "always");
}

TEST_F(ScriptTest, APlayTriggerFiresOnceAndIsGone) {
  settings.masterVolume = 1;
  run("script:addtrigger t1 1 bool play,,0 setabs volume_master 0");
  frame(25);
  EXPECT_DOUBLE_EQ(settings.masterVolume, 1);
  // The on/off state goes from off to on, which fires the trigger. Its count of 1 is then used up
  // and only entry 0 remains.
  players[0].sourceKind = kSourceLineInput;
  frame(25);
  EXPECT_DOUBLE_EQ(settings.masterVolume, 0);
  EXPECT_EQ(scriptTriggers.size(), 1u);
  run("script:addtrigger t2 0 bool play,,0 setvar x 1\\nremovetrigger t2");
  EXPECT_EQ(scriptTriggers.size(), 1u);
}

// ---------------------------------------------------------------- commands

TEST_F(ScriptTest, ExpressionsKeepTheirHistoricPrecedence) {
  // Some traces: "2*3+1" is 2 * (3+1) = 8; "6/2*3" splits at "*" first and is 3 * 3 = 9; "2--3"
  // has an empty middle part that reads as 0, so 2 - 0 - 3 = -1; "-5" is 0 - 5.
  const struct {
    const char* text;
    double value;
  } cases[] = {{"1/4+1/4", 0.05}, {"1+2*3", 9},  {"2*3+1", 8},   {"8/2/2", 2},  {"10-2-3", 5},
               {"6/2*3", 9},      {"-5", -5},    {"2--3", -1},   {"1e-3", -2},  {" 1 . 5", 1.5},
               {"abc", 0},        {"", 0},       {"0.5x", 0.5}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(evalExpression(c.text), c.value) << c.text;
  EXPECT_THROW(evalExpression("1/0"), ScriptError);
  run("script:setabs volume_master 1/4+1/4");
  EXPECT_DOUBLE_EQ(settings.masterVolume, 0.05);
  // The level was 0.05 before, and the expected result is 0.5, not the sum 0.55.
  run("script:setrel volume_master 1/2");
  EXPECT_DOUBLE_EQ(settings.masterVolume, 0.5);
  run("script:setdefault volume_master");
  EXPECT_DOUBLE_EQ(settings.masterVolume, std::clamp(skinGetDefault(kValueVolumeMaster, QString()), 0.0, 1.0));
}

TEST_F(ScriptTest, ClickPressesOnKeyDownAndReleasesOnKeyUpWhileClickdownNeedsASection) {
  const QString click = "script:click play 0";
  run(click, 0, ScriptOrigin::User, false, false);
  run(click, 0, ScriptOrigin::User, false, true);
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].value, kValuePlay);
  EXPECT_FALSE(actions[0].released);
  EXPECT_TRUE(actions[1].released);
  actions.clear();
  run("script:clickdown play 0", 0, ScriptOrigin::User, false, false);
  // With neither a section nor a one-shot run, clickdown does nothing in either pass, while click
  // splits itself over the two.
  run("script:clickdown play 0", 0, ScriptOrigin::User, false, true);
  EXPECT_TRUE(actions.empty());
  // A one-shot run presses and releases.
  run(click);
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_FALSE(actions[0].released);
  EXPECT_TRUE(actions[1].released);
  // A negative player is the active deck.
  actions.clear();
  activeDeck = 3;
  // A one-shot run starts in the press section, so clickdown acts here without a "keydown:" line,
  // and it sends no release.
  run("script:clickdown play -1");
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].player, 3);
}

TEST_F(ScriptTest, ATabSelectClickPressesInTheMainDeckAndEffectWindows) {
  // The windows are told apart by their addresses in this skin, so it has to exist before the
  // click. Three entries after a one-shot click also show that a tab select sends presses only.
  appSkin = new CSkin();
  run("script:click tabselect,2 0");
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[0].window, &appSkin->Main);
  EXPECT_EQ(actions[1].window, &appSkin->player);
  EXPECT_EQ(actions[2].window, &appSkin->fx);
  for (const Action& a : actions) {
    EXPECT_FALSE(a.released);
    EXPECT_EQ(a.specifier, "2");
  }
  actions.clear();
  // The "main:" prefix narrows the click to two windows, the main one first.
  run("script:click tabselect,main:2 0");
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].window, &appSkin->Main);
}

TEST_F(ScriptTest, LoadskinAsksForAKnownSkinAndWarnsOfAnUnknownOne) {
  write("program/skins/Other.xml", "<skin/>");
  // The file is "Other.xml", but script text is lower-cased, so the skin must be found without
  // regard to case. The script only leaves the name in pendingSkin.
  run("script:loadskin other");
  EXPECT_EQ(pendingSkin, "other");
  pendingSkin.clear();
  // The answer is queued before the run because the warning is asked and answered inside it. The
  // script then goes on to its next line.
  prompter.answer(tnv::platform::PromptAnswer::Ok);
  run("script:loadskin nosuchskin\\nsetvar after 1");
  ASSERT_EQ(prompter.asked().size(), 1u);
  EXPECT_EQ(prompter.asked()[0].text, "Warning: Skin nosuchskin was not found!");
  EXPECT_TRUE(pendingSkin.isEmpty());
  EXPECT_EQ(var("after"), "1");
}

TEST_F(ScriptTest, SendAppendsToTheConsoleMessageWithoutForgingRecords) {
  run("script:send glimvo hello");
  run("script:send glimvo hello");
  EXPECT_EQ(sv_additionalMsg, "hellohello");
  sv_additionalMsg.clear();
  // "&" and "<" are escaped so that the text cannot open an element in the status answer; ">" is
  // left as it is. The send to "other" adds nothing.
  run("script:send glimvo <spec>x&y</spec>\\nsend other z");
  EXPECT_EQ(sv_additionalMsg, "&lt;spec>x&amp;y&lt;/spec>");
}

TEST_F(ScriptTest, StopscriptStopsTheFirstMatchingScriptForThePlayerOnly) {
  script("myloop.djscript", "wait 100 ms\nsetvar looped %player%\n");
  run("myloop.djscript", 0);
  run("myloop.djscript", 1);
  // "loop" matches as a part of the file name, and the command runs for player 0. That slot loses
  // its count and resume line at once, while the same script on player 1 keeps waiting and
  // finishes at its time.
  run("script:stopscript loop");
  EXPECT_EQ(slot("myloop.djscript", 0).runCount, 0);
  EXPECT_EQ(slot("myloop.djscript", 0).resumeLine, 0);
  EXPECT_EQ(slot("myloop.djscript", 1).runCount, 1);
  frame(100);
  EXPECT_EQ(var("looped"), "1");
}

TEST_F(ScriptTest, ExecutescriptRunsPressAndReleaseFromAOneShotRunAndKeepsItsOwnPlayer) {
  script("fx.djscript", "keydown:\nsetvar down %player%\nkeyup:\nsetvar up 1\n");
  // The outer run belongs to player 2 and starts the file for player 1. As a one-shot run it has
  // no release pass of its own, so the command must run both sections, and %player% must still
  // read 2 afterwards.
  run("script:executescript fx.djscript 1\\nsetvar mine %player%", 2);
  EXPECT_EQ(var("down"), "1");
  EXPECT_EQ(var("up"), "1");
  EXPECT_EQ(var("mine"), "2");
}

TEST_F(ScriptTest, Setvar2StoresValuesStatesAndTexts) {
  settings.masterVolume = 0.123456;
  players[0].sourceKind = kSourceLineInput;
  // "value" stores five decimals (0.123456 becomes 0.12346), "boolean" stores 1 or 0, and with
  // neither word the display text is stored.
  run("script:setvar2 v volume_master 0 value\\nsetvar2 b play 0 boolean\\nsetvar2 t volume_master");
  EXPECT_EQ(var("v"), "0.12346");
  EXPECT_EQ(var("b"), "1");
  EXPECT_EQ(var("t"), skinGetText(kValueVolumeMaster, QString(), 0, "0.0"));
  // Variables made by setvar2 count as the skin's even in a run of user origin.
  EXPECT_TRUE(scriptVars[0].fromSkin);
}

TEST_F(ScriptTest, LoadvstLoadsFromThePluginFolder) {
  // The content does not matter because the recording engine only notes the call; the file must
  // merely exist for the folder search to find it.
  write("data/vstplugins/echo.so", "x");
  run("script:loadvst 1 2 echo.so");
  EXPECT_EQ(engine.callsTo({"dsp_loadVSTEffect", "dsp_asio_initPlayer"}),
            (QStringList{"dsp_asio_initPlayer(1, 1, -1, 60)",
                         "dsp_loadVSTEffect(1, 102, " + dir.filePath("data/vstplugins/echo.so") + ")"}));
  // callsTo looks at everything noted so far, so the successful load has to be cleared before
  // checking that none follows.
  engine.log.clear();
  // A name no plug-in folder holds, and a file the engine refuses: each refusal says why, with
  // the path.
  run("script:loadvst 1 2 missing.so");
  EXPECT_TRUE(engine.callsTo({"dsp_loadVSTEffect"}).isEmpty());
  EXPECT_EQ(logCount("ERROR loading plug-in: cannot load plug-in \"missing.so\": its path is not absolute and no plug-in "
                     "folder holds it (" + dir.filePath("data/vstplugins")),
            1);
  // Makes the recording engine refuse exactly the pair of numbers that the first load passed, and
  // its text must reach the log unchanged.
  engine.pluginLoadErrors[{1, 102}] = "cannot load plug-in \"" + dir.filePath("data/vstplugins/echo.so") + "\": not a VST 2 effect";
  run("script:loadvst 1 2 echo.so");
  EXPECT_EQ(logCount("ERROR loading plug-in: " + engine.pluginLoadErrors[{1, 102}]), 1);
}

// ---------------------------------------------------------------- persistence

TEST_F(ScriptTest, APersistentVariableIsWrittenExactlyAndReadBack) {
  run("script:setpersistent x 5");
  EXPECT_EQ(getPersistentVarsXML(), "<VAR><NAME>x</NAME><VALUE>5</VALUE><FROMSKIN>False</FROMSKIN></VAR>\r\n");
  const QString xml = getPersistentVarsXML();
  scriptVars.clear();
  loadScriptVars(xml);
  ASSERT_EQ(scriptVars.size(), 1u);
  EXPECT_EQ(var("x"), "5");
  // A variable read back is not written again until a script declares it persistent, so the next
  // text is empty although x is still there.
  EXPECT_FALSE(scriptVars[0].persistent);
  EXPECT_FALSE(scriptVars[0].fromSkin);
  EXPECT_EQ(getPersistentVarsXML(), "");
}

TEST_F(ScriptTest, StoredValuesRoundTripAndForgeNoVariable) {
  // Unescaped, the first value would close its element and add a second variable named evil. The
  // last one is stored as "&amp;lt;kept&amp;amp;" and comes back whole only because "&amp;" is
  // undone last.
  const QString values[] = {"a</VALUE></VAR><VAR><NAME>evil</NAME><VALUE>1", "1 < 2 & 3 > 2", "two\r\nlines",
                            "&lt;kept&amp;"};
  for (const QString& value : values) {
    scriptVars = {{"v", value, 0, true, true}};
    const QString xml = getPersistentVarsXML();
    // The one CR LF is the end of the element. A line break in the value is stored as
    // "&#13;&#10;", so it cannot start a new settings line.
    EXPECT_EQ(xml.count("\r\n"), 1) << value.toStdString();
    scriptVars.clear();
    loadScriptVars(xml);
    ASSERT_EQ(scriptVars.size(), 1u) << value.toStdString();
    EXPECT_EQ(scriptVars[0].value, value);
    EXPECT_TRUE(scriptVars[0].fromSkin);
  }
}

TEST_F(ScriptTest, APersistentVariableSurvivesSkinChanges) {
  run("script:setvar fromskin 1\\nsetvar kept 2\\nsetpersistent kept");
  const QString xml = getPersistentVarsXML();
  scriptVars.clear();
  loadScriptVars(xml);
  // Declares kept persistent again after loading, and gives the skin change a variable that it
  // must clear.
  run("script:setpersistent kept\\nsetvar fromskin 1");
  resetScriptsForSkinChange();
  // The second change shows that the first did not turn kept into a skin variable.
  resetScriptsForSkinChange();
  EXPECT_EQ(var("kept"), "2");
  EXPECT_EQ(var("fromskin"), "<none>");
  EXPECT_EQ(getPersistentVarsXML(), "<VAR><NAME>kept</NAME><VALUE>2</VALUE><FROMSKIN>False</FROMSKIN></VAR>\r\n");
}

// ---------------------------------------------------------------- limits

TEST_F(ScriptTest, SkinScriptsMayNotNameOutsidePaths) {
  write("data/vstplugins/../outside.so", "x");
  // The link has a plain name inside the plug-in folder but leads to a file outside it, so
  // "link.so" can be refused only by following the link, not by looking at the name.
  QFile::link(dir.filePath("data/outside.so"), dir.filePath("data/vstplugins/link.so"));
  // Would set "ran" if any of the refused lines executed it, and is the file the user's run at the
  // end may execute.
  write("etc/x", "setvar ran 1");
  const char* lines[] = {"loadvst 0 0 ../../x.so", "loadvst 0 0 ../outside.so", "loadvst 0 0 link.so",
                         "executescript /etc/x", "executescript ../../etc/x", "loadsong 0 /etc/passwd",
                         "loadskin ../../x"};
  for (const char* line : lines) {
    const int before = logCount("refused for a skin script");
    run(QString("script:") + line, 0, ScriptOrigin::Skin);
    EXPECT_EQ(logCount("refused for a skin script"), before + 1) << line;
  }
  EXPECT_TRUE(engine.callsTo({"dsp_loadVSTEffect"}).isEmpty());
  EXPECT_EQ(var("ran"), "<none>");
  // The user's own scripts may name any path (script text is lower case, so the test names the
  // file as the command line does).
  run(dir.filePath("etc/x"));
  EXPECT_EQ(var("ran"), "1");
}

TEST_F(ScriptTest, SkinScriptsLoadSongsOnlyFromRegularFiles) {
  appSkin = new CSkin();
  appSkin->baseDir = dir.filePath("skin/");
  QDir().mkpath(appSkin->baseDir);
  // Opening a pipe for reading blocks until something writes to it, so the type must be checked
  // before the file is opened. The name ends in ".mp3", so the extension cannot tell.
  ASSERT_EQ(mkfifo(QFile::encodeName(appSkin->baseDir + "pipe.mp3").constData(), 0600), 0);
  run("script:loadsong 0 pipe.mp3", 0, ScriptOrigin::Skin);
  EXPECT_EQ(logCount("loadsong of no regular file: pipe.mp3"), 1);
  EXPECT_TRUE(players[0].fileName.isEmpty());
  // A link in the skin folder to a file outside it is refused; a file inside (also through a
  // link that stays inside) loads by its real path.
  QDir().mkpath(dir.filePath("elsewhere"));
  for (const QString& name : {dir.filePath("elsewhere/secret.mp3"), appSkin->baseDir + "song.mp3"}) {
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(QFile::link(dir.filePath("elsewhere/secret.mp3"), appSkin->baseDir + "out.mp3"));
  ASSERT_TRUE(QFile::link(appSkin->baseDir + "song.mp3", appSkin->baseDir + "in.mp3"));
  // By name the file lies in the skin folder; only its real path shows that it leads elsewhere.
  run("script:loadsong 0 out.mp3", 0, ScriptOrigin::Skin);
  EXPECT_EQ(logCount("loadsong outside its folder: out.mp3"), 1);
  EXPECT_TRUE(players[0].fileName.isEmpty());
  run("script:loadsong 0 in.mp3", 0, ScriptOrigin::Skin);
  EXPECT_EQ(players[0].fileName, QFileInfo(appSkin->baseDir + "song.mp3").canonicalFilePath());
}

TEST_F(ScriptTest, NestingStopsAtTheDepthLimit) {
  script("self.djscript", "setvar depth %player%\nexecutescript self.djscript\n");
  script("ping.djscript", "executescript pong.djscript\n");
  script("pong.djscript", "executescript ping.djscript\n");
  for (const char* name : {"self.djscript", "ping.djscript"}) {
    const int before = logCount("nested deeper than 32");
    // oneShot is false because executescript in a one-shot run starts both a press and a release
    // run, which could reach the limit more than once, and exactly one log line is expected per
    // chain.
    run(name, 0, ScriptOrigin::Skin, false);
    EXPECT_EQ(logCount("nested deeper than 32"), before + 1) << name;
    // All the nested runs share one slot of this script, so its count returns to 0 only if every
    // level counts itself down again.
    EXPECT_EQ(slot(name, 0).runCount, 0);
  }
}

TEST_F(ScriptTest, ConsoleRunsMaySetClickWaitSendAndAskOnly) {
  // This plug-in and the skin below really exist, so a refused line fails because of its origin
  // and not for want of a file.
  write("data/vstplugins/echo.so", "x");
  write("program/skins/other.xml", "<skin/>");
  const char* refused[] = {"loadvst 0 0 echo.so", "loadsong 0 song.mp3", "loadskin other", "exit",
                           "setvar x 1",          "executescript a",     "addtrigger t 0 bool play x",
                           "hide",                "setpersistent x 1"};
  for (const char* line : refused) {
    const int before = logCount("refused for a console script");
    run(QString("script:") + line, 0, ScriptOrigin::Console);
    EXPECT_EQ(logCount("refused for a console script"), before + 1) << line;
  }
  EXPECT_TRUE(pendingSkin.isEmpty());
  EXPECT_TRUE(scriptVars.empty());
  EXPECT_EQ(scriptTriggers.size(), 1u);
  EXPECT_TRUE(engine.callsTo({"dsp_loadVSTEffect"}).isEmpty());
  run("script:setabs volume_master 0.3\\nclick play 0\\nsend glimvo ok", 0, ScriptOrigin::Console);
  EXPECT_DOUBLE_EQ(settings.masterVolume, 0.3);
  EXPECT_EQ(actions.size(), 2u);
  EXPECT_EQ(sv_additionalMsg, "ok");
}

// The console acts only on the values of its list and reads only those a status display shows,
// in any case and with any blanks; every other value is refused with its line, and nothing of it
// runs (a condition that reads it drops its line).
TEST_F(ScriptTest, ConsoleActsAndReadsOnlyTheValuesOfItsList) {
  // Covers upper case, extra blanks, both directions of a click, setting, status queries and
  // conditions, also a second condition behind one that holds.
  const char* refused[] = {"click button_exit",          "click BUTTON_EXIT",
                           "click  button_exit ",        "clickdown option",
                           "clickup showwindow,playlist", "click minimize",
                           "setabs crossfadercurve 1",   "setdefault keyboard,midi_setup",
                           "click executescript,script:exit", "status executescript,script:exit",
                           "click sampler,opensampler 0", "setabs samplercc,pitch 1 0",
                           "click tabselect,deck",       "setrel effectvstload,0 1",
                           "if executescript,script:exit send glimvo x",
                           "ifnot keyboard,exit send glimvo y", "if 1 if record_quick send glimvo z"};
  for (const char* line : refused) {
    const int before = logCount("the remote console may not");
    run(QString("script:") + line, 0, ScriptOrigin::Console);
    EXPECT_EQ(logCount("the remote console may not"), before + 1) << line;
  }
  EXPECT_TRUE(actions.empty());
  EXPECT_TRUE(sv_additionalMsg.isEmpty());
  EXPECT_FALSE(exitRequested);
  // Deck 0 is not playing, so the first condition drops "a", while "ifnot" sends "b" and "if 1"
  // sends "c". PLAY in capitals is accepted and gives a press and a release.
  run("script:click PLAY 0\\nstatus trackinfotitle\\nif play,,0 send glimvo a\\nifnot play,,0 send glimvo b\\n"
      "if 1 send glimvo c",
      0, ScriptOrigin::Console);
  // The total still equals the number of refused lines, so none of the permitted ones was logged
  // as a refusal.
  EXPECT_EQ(logCount("the remote console may not"), static_cast<int>(std::size(refused)));
  EXPECT_EQ(actions.size(), 2u);
  EXPECT_EQ(sv_additionalMsg, "bc");
  // Other origins keep every word.
  run("script:click tabselect,deck", 0, ScriptOrigin::Skin);
  EXPECT_GT(actions.size(), 2u);
}

// A console client's value or player that is no number would read as 0: the command is refused
// and logged, the master keeps its level; a number written out still works, and the other
// origins keep reading such text as 0.
TEST_F(ScriptTest, ConsoleNumbersThatAreNoneAreRefused) {
  // 0.7 differs both from 0, which unreadable text would give, and from the 0.25 of the good
  // cases, so any change of the level shows.
  settings.masterVolume = 0.7;
  const char* refused[] = {"setabs volume_master nan", "setabs volume_master inf", "setabs volume_master 1e999",
                           "setabs volume_master \"\" 0", "setrel volume_master -inf", "setabs volume_master 0.5*nan",
                           "setabs volume_master 0.5 x", "wait nan ms"};
  for (const char* line : refused) {
    const int before = logCount("a number that is none");
    run(QString("script:") + line, 0, ScriptOrigin::Console);
    EXPECT_EQ(logCount("a number that is none"), before + 1) << line;
    EXPECT_DOUBLE_EQ(settings.masterVolume, 0.7) << line;
  }
  for (const char* good : {"0.25", ".25", "+0.25", "0.5*0.5", "1-0.75"}) {
    settings.masterVolume = 0.7;
    run(QString("script:setabs volume_master ") + good + " 0", 0, ScriptOrigin::Console);
    EXPECT_DOUBLE_EQ(settings.masterVolume, 0.25) << good;
  }
  run("script:setabs volume_master nan", 0, ScriptOrigin::Skin);
  EXPECT_DOUBLE_EQ(settings.masterVolume, 0.0);
}

TEST_F(ScriptTest, AStatusQueryEvaluatesTheStatusLineOnly) {
  settings.masterVolume = 0.25;
  script("st.djscript", "setvar ran 1\nstatus volume_master\n");
  // With wantValue the status line gives the number 0.25, without it the on/off state, 1. The
  // setvar line before it never runs, and a script without a status line gives 0.
  EXPECT_DOUBLE_EQ(runScript("st.djscript", false, 0, true, false, 0, 0, 0, true, ScriptOrigin::Skin), 0.25);
  EXPECT_DOUBLE_EQ(runScript("st.djscript", false, 0, true, false, 0, 0, 0, false, ScriptOrigin::Skin), 1);
  EXPECT_EQ(var("ran"), "<none>");
  EXPECT_DOUBLE_EQ(runScript("script:setvar a 1", false, 0, true, false, 0, 0, 0, true, ScriptOrigin::Skin), 0);
}

TEST_F(ScriptTest, ASkinChangeClearsTheSkinsPartAndStopsDeckRuns) {
  run("script:setvar skinvar 1\\naddtrigger skintrigger 0 value volume_master setvar x 1", 0, ScriptOrigin::Skin);
  // Added directly because setvar marks its variables as the skin's even in a user run, and this
  // one has to count as the user's.
  scriptVars.push_back({"user", "u", 0, false, false});
  run("script:addtrigger usertrigger 0 value volume_master setvar y 1");
  const QString waiting = "script:wait 100 ms\\nsetvar resumed 1";
  run(waiting, 2);
  run("script:wait 100 ms\\nsetvar preview 1", 4);
  resetScriptsForSkinChange();
  // Still two entries: the skin's variable is emptied in place and keeps its position, so the
  // user's stays at index 1.
  ASSERT_EQ(scriptVars.size(), 2u);
  EXPECT_TRUE(scriptVars[0].name.isEmpty() && scriptVars[0].value.isEmpty() && !scriptVars[0].persistent);
  EXPECT_EQ(var("user"), "u");
  ASSERT_EQ(scriptTriggers.size(), 2u);
  EXPECT_EQ(scriptTriggers[1].name, "usertrigger");
  EXPECT_EQ(slot(waiting, 2).runCount, 0);
  // Both waits are due now. The run on deck 2 was abandoned by the skin change, but the preview
  // player in slot 4 is no deck and its run goes on.
  frame(100);
  EXPECT_EQ(var("resumed"), "<none>");
  EXPECT_EQ(var("preview"), "1");
}

TEST_F(ScriptTest, ManyDistinctInlineTextsReuseIdleRecords) {
  // 562 different texts pass through at most 513 entries, entry 0 and 512 records. The last text
  // stores 561, which shows that a reused record runs its new lines.
  for (int i = 0; i < kInlineScriptCap + 50; ++i) run(QString("script:setvar n %1").arg(i));
  EXPECT_LE(scripts.size(), static_cast<size_t>(kInlineScriptCap + 1));
  EXPECT_EQ(var("n"), QString::number(kInlineScriptCap + 49));
  // A waiting record is never reused.
  const QString waiting = "script:wait 1000 ms\\nsetvar late 1";
  run(waiting);
  // 517 further texts are more than the table holds, and the waiting record is the one used
  // longest ago. Reusing it would lose the deferred run and "late" would never be set.
  for (int i = 0; i < kInlineScriptCap + 5; ++i) run(QString("script:setvar m %1").arg(i));
  frame(1000);
  EXPECT_EQ(var("late"), "1");
}

}  // namespace
}  // namespace turnova::testing
