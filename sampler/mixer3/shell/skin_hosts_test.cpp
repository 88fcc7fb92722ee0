// The skin's host windows under the offscreen platform: loading a fixture skin into them and
// its fallbacks, their back buffers, and the routing of synthetic mouse, wheel and focus events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <utility>

#include "decks/deck_state.h"
#include "decks/deck_window.h"
#include "library/playlist_window.h"
#include "options/options_dialog.h"
#include "platform/forms/prompter.h"
#include "platform/gdi/gdi.h"
#include "platform/window/console_window.h"
#include "shell/app_globals.h"
#include "shell/defaults.h"
#include "shell/exact_time.h"
#include "shell/frame_jobs.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "tests/support/neighbour_calls.h"
#include "shell/program_state.h"
#include "shell/settings.h"
#include "shell/shell_test_support.h"
#include "shell/shell_windows.h"
#include "shell/skin_hosts.h"
#include "skin/redraw_passes.h"
#include "skin/scripting.h"
#include "skin/skin.h"
#include "skin/skin_mouse.h"
#include "skin/skin_test_support.h"

namespace turnova {

namespace {

// The wheel's routing is what is checked here, so the skin's wheel handling only notes where
// the wheel went.
void noteWheel(CSkinWindow& w, int x, int y, int steps, int keyState, int instance) {
  // The three fixed windows are told apart by address; an extra window is noted under the name its
  // skin file gives it.
  const QString name = &w == &appSkin->Main ? QStringLiteral("main")
                       : &w == &appSkin->player ? QStringLiteral("player")
                       : &w == &appSkin->fx     ? QStringLiteral("fx")
                                                : w.name;
  // One string holds the whole call, so a test compares target, position, steps, keys and instance
  // at once.
  neighbourCalls() << QStringLiteral("skinMouseWheelMove(%1,%2,%3,%4,%5,%6)")
                          .arg(name)
                          .arg(x)
                          .arg(y)
                          .arg(steps)
                          .arg(keyState)
                          .arg(instance);
}
// The variable exists for its initialiser, which installs the handler during static
// initialisation, before a test body runs. Nothing here puts the former handler back.
const bool wheelNoted = [] {
  setSkinWheelHandler(noteWheel);
  return true;
}();

}  // namespace

namespace {

namespace gdi = tnv::gdi;

// Gives each test new deck hosts, no skin and scripted answers to questions. The handlers write to
// program-wide globals, so what one test leaves there has to be reset before the next.
class SkinHostsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Goes first because Qt widgets need the application object.
    testing::testApp();
    // The fallback tests write a skin of this name, so falling back needs nothing from outside the
    // fixture folder.
    defaultSkinName = "base";
    scope = std::make_unique<tnv::platform::ScopedPrompter>(prompts);
    neighbourCalls().clear();
    testing::makeDeckHosts();
    delete appSkin;
    // The hosts test this pointer to see whether there is a skin, so it must not keep the deleted
    // address.
    appSkin = nullptr;
  }
  void TearDown() override {
    scope.reset();
    defaultSkinName = "orvane";
    testing::closeSkinWindows();
    pendingSkin.clear();
    fourDecks = appMinimized = false;
    // A leftover value would send the next test's wheel to a window of this one.
    lastMouseWindow = -1;
    activeDeck = 0;
    for (DeckState& d : players) d = DeckState{};
  }
  // A skin with backgrounds of known sizes for its player, main and effect windows and one
  // extra window.
  void writeSkin(const QString& name, const QString& general = "<players>2</players>") {
    // The four sizes differ, so a host sized from the wrong background fails the size checks.
    folder.picture(name + "/player.png", 120, 80, 0xff102030);
    folder.picture(name + "/main.png", 300, 50, 0xff405060);
    folder.picture(name + "/fx.png", 90, 40, 0xff708090);
    folder.picture(name + "/extra.png", 60, 30, 0xffa0b0c0);
    // The general section is put in as given, which lets a test write a skin with a faulty
    // setting.
    folder.write(name + ".xml", "<skin><general>" + general +
                                    "</general><playerwindow><background>player</background></playerwindow>"
                                    "<main><background>main</background></main>"
                                    "<fxwindow><background>fx</background></fxwindow>"
                                    "<window><name>extra</name><background>extra</background></window></skin>");
  }
  // Null when the widget is not a SkinHost; the index itself must be within deckForms.
  SkinHost* host(int i) { return dynamic_cast<SkinHost*>(deckForms[i]); }
  // The list grows over the whole test, so a test that loads several times has to compare just the
  // new part.
  QStringList asked() {
    QStringList texts;
    for (const auto& a : prompts.asked()) texts << QString::fromStdString(a.text);
    return texts;
  }

  testing::SkinFixtureFolder folder;
  tnv::platform::ScriptedPrompter prompts;
  // Declared after the prompter it refers to, so it is destroyed before it.
  std::unique_ptr<tnv::platform::ScopedPrompter> scope;
};

TEST_F(SkinHostsTest, InitDefaultsMakesFourHiddenDeckHostsAndCallsTheirResizeOnce) {
  InitDefaults();
  ASSERT_EQ(deckForms.size(), 4);
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(host(i), nullptr);
    EXPECT_FALSE(host(i)->isVisible());
    // The count is 1 even though the hosts have no tag: the handler counts before it returns
    // early.
    EXPECT_EQ(host(i)->resizeCalls, 1);
    EXPECT_FALSE(players[static_cast<std::size_t>(i)].backBuffer);  // an empty tag does nothing
  }
}

TEST_F(SkinHostsTest, LoadingSizesTheHostsToTheBackgroundsAndFreesTheExtraHosts) {
  writeSkin("mini");
  deckForms.append(newDeckHost(4));
  // Poses as an extra window left open from before the load: window 1, instance 1. The load must
  // hide it and empty its tag.
  deckForms[4]->setProperty("tag", "01|1");
  deckForms[4]->show();
  LoadSkin("mini");
  ASSERT_TRUE(appSkin && appSkin->skinLoaded);
  for (int d = 0; d < 4; ++d) {
    EXPECT_EQ(deckForms[d]->size(), QSize(120, 80)) << d;
    EXPECT_EQ(fxForm(d)->size(), QSize(90, 40)) << d;
    ASSERT_TRUE(players[static_cast<std::size_t>(d)].backBuffer);
    // The buffer follows the background's width, 120, which shows that the resize handler ran with
    // the tag set.
    EXPECT_EQ(players[static_cast<std::size_t>(d)].backBuffer->right, 120);
  }
  EXPECT_EQ(frmMain()->size(), QSize(300, 50));
  EXPECT_FALSE(deckForms[4]->isVisible());
  EXPECT_TRUE(host(4)->tag().isEmpty());
  EXPECT_TRUE(asked().isEmpty());

  // A resize to the same size keeps the buffer and what it holds.
  CPicture& buffer = *players[0].backBuffer;
  // Two proofs that nothing was re-created: the same picture handle, and a pixel set by hand that
  // is still there afterwards.
  const CpicHandle before = buffer.pic;
  gdi::SetPixel(static_cast<gdi::HDC>(buffer.hdc), 3, 3, 0x00123456);
  host(0)->Form_Resize();
  EXPECT_EQ(players[0].backBuffer->pic, before);
  EXPECT_EQ(gdi::GetPixel(static_cast<gdi::HDC>(players[0].backBuffer->hdc), 3, 3), 0x00123456u);
}

TEST_F(SkinHostsTest, AMissingSkinAsksForTheDefaultAtTheNextFrame) {
  writeSkin("base");
  // No file of this name was written.
  LoadSkin("nosuch");
  EXPECT_EQ(asked(), QStringList{"The selected skin was not found."});
  // The default is merely asked for here; loading it is left to the next frame.
  EXPECT_EQ(pendingSkin, "base");
}

TEST_F(SkinHostsTest, ASkinThatFailsToLoadFallsBackToTheDefaultSkin) {
  writeSkin("base");
  folder.write("bare.xml", QString("<skin><main></main></skin>"));  // no backgrounds
  // The number of players is a word, so this skin fails on its settings, while "bare" fails for
  // want of backgrounds.
  writeSkin("wrong", "<players>two</players>");
  for (const char* name : {"bare", "wrong"}) {
    // The questions of the first round are still in the list, so the comparison starts after them.
    const qsizetype before = asked().size();
    fourDecks = false;
    // Set to the failing name, so that "base" afterwards shows that the fallback changed it.
    currentSkin = name;
    LoadSkin(name);
    EXPECT_EQ(asked().mid(before), QStringList{QString("There were errors loading skin ") + name}) << name;
    ASSERT_TRUE(appSkin);
    EXPECT_TRUE(appSkin->skinLoaded) << name;
    EXPECT_EQ(currentSkin, "base");
    EXPECT_FALSE(fourDecks);
  }
}

TEST_F(SkinHostsTest, OnlyTheFirstStartUpScriptRunsOnceAfterItsLogLine) {
  writeSkin("mini");
  // Both scripts set the same variable to different values, so the value left at the end tells
  // which one ran.
  folder.write("mini/startup.djscript", QString("setvar ran dj"));
  folder.write("mini/startup.tnvscript", QString("setvar ran tnv"));
  // Variables from earlier work would spoil the count of one below.
  clearScriptTables();
  LoadSkin("mini");
  ASSERT_EQ(scriptVars.size(), 1u);
  EXPECT_EQ(scriptVars[0].value, "dj");
  EXPECT_EQ(lastLogLine, "Executing skin startup script...");
  clearScriptTables();
}

TEST_F(SkinHostsTest, TheWheelGoesToTheWindowTheMouseLastMovedOver) {
  writeSkin("mini");
  LoadSkin("mini");
  auto* fx2 = dynamic_cast<SkinHost*>(fxForm(2));
  // Moving over effect host 2 stores 2 + 4 = 6 as the wheel's target, along with the position (11,
  // 12).
  QMouseEvent move(QEvent::MouseMove, QPointF(11, 12), QPointF(11, 12), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(fx2, &move);
  QWheelEvent wheel(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, 120), Qt::LeftButton, Qt::ShiftModifier,
                    Qt::NoScrollPhase, false);
  neighbourCalls().clear();
  QApplication::sendEvent(frmMain(), &wheel);
  // The wheel was sent to the main window at (1, 1), yet the effect window gets it at its own last
  // position. 120 / 60 gives 2 steps, left button 1 plus Shift 4 gives 5, and the last 2 is the
  // instance.
  EXPECT_EQ(neighbourCalls(), QStringList{"skinMouseWheelMove(fx,11,12,2,5,2)"});

  // An extra window keeps the wheel for itself.
  deckForms.append(newDeckHost(4));
  // The host's index 4 makes the stored target 104, and the tag gives window 1 with instance 3.
  // Were the wheel to follow the instance, it would reach deck 3's player window instead.
  deckForms[4]->setProperty("tag", "01|3");
  QMouseEvent over(QEvent::MouseMove, QPointF(7, 8), QPointF(7, 8), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(deckForms[4], &over);
  neighbourCalls().clear();
  QApplication::sendEvent(deckForms[0], &wheel);
  EXPECT_EQ(neighbourCalls(), QStringList{"skinMouseWheelMove(extra,7,8,2,5,3)"});
}

// The start primes each deck window through its own handlers: the pointer at (0, 0), a left
// press and release there, then its resize.
TEST_F(SkinHostsTest, PrimingADeckWindowMovesPressesAndReleasesAtTheCornerThenResizes) {
  writeSkin("mini");
  LoadSkin("mini");
  ASSERT_TRUE(appSkin && appSkin->skinLoaded);
  // Values other than 0, so that the zeros checked later must come from the priming.
  players[2].mouseX = 50;
  players[2].mouseY = 60;
  lastMouseWindow = -1;
  CSkinWindowStateData& state = appSkin->player.getStateInfo(2);
  state.mouseX = state.mouseY = 33;
  // Loading the skin has already resized the host, so the calls are counted from here.
  const int resizes = host(2)->resizeCalls;
  primeDeckWindow(2);
  EXPECT_EQ(lastMouseWindow, 2);
  EXPECT_EQ(players[2].mouseX, 0);
  EXPECT_EQ(players[2].mouseY, 0);
  EXPECT_EQ(host(2)->lastX, 0);
  EXPECT_EQ(state.mouseX, 0);  // the skin saw the press there
  EXPECT_EQ(state.mouseY, 0);
  EXPECT_EQ(host(2)->resizeCalls, resizes + 1);
  EXPECT_EQ(players[1].mouseX, 0);

  // A deck without a window is left alone.
  primeDeckWindow(4);
  primeDeckWindow(-1);
  // Still 2: numbers outside the decks sent no move to any host.
  EXPECT_EQ(lastMouseWindow, 2);
}

TEST_F(SkinHostsTest, FocusMakesADeckWindowTheActiveDeckButNotAnExtraWindow) {
  writeSkin("mini");
  LoadSkin("mini");
  // Sent straight to the handler, so the test does not depend on the platform really giving a
  // window the focus.
  QFocusEvent in(QEvent::FocusIn);
  QApplication::sendEvent(deckForms[2], &in);
  EXPECT_EQ(activeDeck, 2);
  deckForms.append(newDeckHost(4));
  // The tag's instance is 1. A host that took it for a deck number would change activeDeck from 2
  // to 1.
  deckForms[4]->setProperty("tag", "01|1");
  QApplication::sendEvent(deckForms[4], &in);
  EXPECT_EQ(activeDeck, 2);
}

TEST_F(SkinHostsTest, MinimiseAllThenRestoreShowsWhatWasVisible) {
  writeSkin("mini");
  LoadSkin("mini");
  frmMain()->show();
  deckForms[0]->show();
  deckForms[1]->show();
  fxForm(1)->show();
  // The second round starts from what the first restored, so it also checks that the flag for the
  // playlist window is set afresh at each minimise.
  for (bool playlistShown : {false, true}) {
    frmPlaylistWindow()->setVisible(playlistShown);
    minimizeAll();
    EXPECT_TRUE(appMinimized);
    for (int d = 0; d < 4; ++d) EXPECT_FALSE(deckForms[d]->isVisible());
    EXPECT_FALSE(frmPlaylistWindow()->isVisible());
    // Leaving the minimised state is what starts the restore: changeEvent calls Form_Resize, which
    // calls restoreMinimised.
    frmMain()->showNormal();
    QApplication::processEvents();
    EXPECT_FALSE(appMinimized);
    EXPECT_TRUE(deckForms[0]->isVisible());
    EXPECT_TRUE(deckForms[1]->isVisible());
    // Never shown, so it got no mark and must not appear now.
    EXPECT_FALSE(deckForms[2]->isVisible());
    EXPECT_TRUE(fxForm(1)->isVisible());
    EXPECT_FALSE(fxForm(0)->isVisible());
    EXPECT_EQ(frmPlaylistWindow()->isVisible(), playlistShown);
  }
}

// The console's close box never leaves the program running without a window: it hides the
// console while another window shows, and is the exit (with its question) when the console is
// the only one.
TEST_F(SkinHostsTest, TheConsolesCloseBoxHidesItWhileAWindowShowsAndQuitsWhenItIsTheOnlyOne) {
  auto* console = frmConsole();
  // The close box does whatever this handler decides.
  console->setCloseHandler(closeConsole);
  frmMain()->show();
  console->show();
  console->close();
  QApplication::processEvents();
  EXPECT_FALSE(console->isVisible());
  EXPECT_TRUE(asked().isEmpty());

  // Hides the hosts, and the playlist window after them, so that the console is the only window
  // left showing.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (dynamic_cast<SkinHost*>(w)) w->hide();
  frmPlaylistWindow()->hide();
  // A loaded file, not paused and at full gain, makes the deck count as heard, which is what
  // brings up the question.
  players[0].fileName = QStringLiteral("/music/heard.mp3");
  players[0].paused = false;
  players[0].mainGain = 1.0f;
  // The answer has to be in place before the close asks for it.
  prompts.answer(tnv::platform::PromptAnswer::No);
  console->show();
  console->close();
  QApplication::processEvents();
  EXPECT_EQ(asked(), QStringList{QStringLiteral("At least one deck is still playing, are you sure you want to exit?")});
  EXPECT_TRUE(console->isVisible());  // No: the program runs on, and its window stays
  EXPECT_FALSE(exitRequested);
  console->hide();
  // Taken off again so that later closes of the console do not run it.
  console->setCloseHandler(nullptr);
}

TEST_F(SkinHostsTest, ASkinChangeAtTheNextFrameClearsTheSkinsScriptsAndKeepsThePlaylistTab) {
  // The letters become tab names: skin "one" has a, b, c and skin "two" has x, a, b. The tab "b"
  // thus moves from position 2 to 3.
  for (const auto& [name, tabs] : {std::pair{"one", "abc"}, std::pair{"two", "xab"}}) {
    folder.picture(QString(name) + "/main.png", 300, 50);
    QString playlist = "<playlist><tabs>";
    for (const QChar tab : QString(tabs)) playlist += QString("<tab><name>%1</name></tab>").arg(tab);
    folder.write(QString(name) + ".xml",
                 "<skin><main><background>main</background></main>" + playlist + "</tabs></playlist></skin>");
  }
  // Time moves only when the test says so, which makes the script's wait exact.
  SimulatedExactClock clock(1000);
  ScopedExactClock use(clock);
  frameTimer = FrameTimer{};
  LoadSkin("one");
  currentSkin = "one";
  appSkin->playlist.getTabGroup(1)->setCurTab(0, 2);  // "b"
  clearScriptTables();
  // One variable and one trigger are marked as the skin's, the others as the user's; the change
  // must remove the first kind alone.
  scriptVars = {{"skinvar", "1", 0, true, false}, {"user", "2", 0, false, false}};
  ScriptTrigger skinTrigger;
  skinTrigger.name = "fromskin";
  skinTrigger.fromSkin = true;
  ScriptTrigger userTrigger;
  userTrigger.name = "user";
  scriptTriggers = {ScriptTrigger{}, skinTrigger, userTrigger};
  // Waits 100 ms and then sets a variable, so it is still in the middle of its run when the skin
  // changes.
  const QString waiting = "script:wait 100 ms\\nsetvar late 1";
  runScript(waiting, false, 2, false, true, 0, 0, 0, false, ScriptOrigin::User);
  neighbourCalls().clear();
  // A narrow library window on a wide screen: the mode applied again doubles it.
  QWidget* playlistWindow = frmPlaylistWindow();
  playlistWindow->resize(100, 300);
  frmPlaylist::injectedScreen = QSize(1920, 1080);
  // The former mode is kept to be put back, as the settings are shared with other tests.
  const int savedMode = std::exchange(settings.playlistWindowMode, 1);
  pendingSkin = "two";
  // The pending name is taken up by this frame, not by the assignment before it.
  ProgEvents(false);
  frmPlaylist::injectedScreen = QSize();
  settings.playlistWindowMode = savedMode;
  EXPECT_TRUE(pendingSkin.isEmpty());
  EXPECT_EQ(currentSkin, "two");
  ASSERT_EQ(scriptVars.size(), 2u);
  // The skin's variable is emptied in place, so the list still has two entries and the user's
  // stays at index 1. Triggers differ: the skin's is taken out and the list shrinks from 3 to 2.
  EXPECT_TRUE(scriptVars[0].name.isEmpty() && scriptVars[0].value.isEmpty() && !scriptVars[0].persistent);
  EXPECT_EQ(scriptVars[1].name, "user");
  ASSERT_EQ(scriptTriggers.size(), 2u);
  EXPECT_EQ(scriptTriggers[1].name, "user");
  EXPECT_EQ(scripts[loadScript(waiting)].runs[2].runCount, 0);
  EXPECT_EQ(playlistWindow->width(), 200);
  // Position 3 is "b" in the new skin, so the tab is kept by its name and not by its number.
  EXPECT_EQ(appSkin->playlist.getTabGroup(1)->getCurTab(), 3);
  EXPECT_EQ(lastLogLine, "Done loading skin - two");
  // 200 ms is past the wait of 100 ms: a run still alive would now add "late" as a third variable.
  clock.advanceMs(200);
  ProgEvents(false);
  EXPECT_EQ(scriptVars.size(), 2u);  // the abandoned run never resumes
  clearScriptTables();
}

}  // namespace
}  // namespace turnova
