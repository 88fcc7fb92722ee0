// The control surface's dialogs, answered by the scripted prompter.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "devices/skin_interface.h"
#include "devices/testing/recording_skin_interface.h"
#include "platform/forms/prompter.h"
#include "platform/window/gui_thread.h"
#include "skin/skin.h"

namespace deckcore {
namespace {

namespace fs = std::filesystem;
using testing::FakeSurfaceSystem;
using testing::RecordingSkinInterface;
using tnv::platform::PromptAnswer;
using tnv::platform::ScopedPrompter;
using tnv::platform::ScriptedPrompter;

// The scripted prompter stands in for the platform's dialogs while scope lives, so answers are
// queued before the call that asks. It is declared before scope and therefore outlives it.
class SurfaceDialogs : public ::testing::Test {
 protected:
  SurfaceDialogs() : surface(&system), skin(&surface), scope(prompter) {
    popup = skin.addWindow(std::make_unique<SkinWindow>());
    popup->name = "_popupwindow";
    SkinTab* tab = popup->addTabGroup(std::make_unique<SkinTabGroup>())->addTab(std::make_unique<SkinTab>());
    // showPopupWindow returns object 0 of the popup's first tab, so this is the pointer it has to
    // hand back.
    firstObject = tab->addObject(std::make_unique<SkinObject>());
    system.workArea = {0, 0, 1280, 680};
    char pattern[] = "/tmp/surface_dialogs_XXXXXX";
    folder = mkdtemp(pattern);
  }
  ~SurfaceDialogs() override { fs::remove_all(folder); }

  // Keeps the order of the records and marks each with its direction, so one comparison checks the
  // text, the count and that the press comes before the release.
  std::vector<std::string> specifiersOf(int valueId) const {
    std::vector<std::string> found;
    for (const auto& a : surface.actions)
      if (a.valueId == valueId) found.push_back(a.specifier + (a.released ? " up" : " down"));
    return found;
  }

  FakeSurfaceSystem system;
  RecordingSkinInterface surface;
  Skin skin;
  ScriptedPrompter prompter;
  ScopedPrompter scope;
  SkinWindow* popup = nullptr;
  SkinObject* firstObject = nullptr;
  std::string folder;
};

TEST_F(SurfaceDialogs, PopupWindowFitsIntoTheWorkArea) {
  // Worked from the 1280 by 680 area: 600 + 150 passes 680, so the top becomes 680 - 150 = 530,
  // and 1200 + 200 passes 1280, so the left becomes 1080. A popup taller than the area is cut to
  // its 680.
  struct Case {
    float cursorX, cursorY, width, height;
    float x, y, shownHeight;
  } cases[] = {
      {100, 600, 200, 150, 100, 530, 150},   // would pass the bottom: moved up
      {100, 100, 200, 800, 100, 0, 680},     // taller than the area: starts at its top
      {1200, 10, 200, 100, 1080, 10, 100},   // would pass the right edge
      {100, -50, 200, 100, 100, 0, 100},     // above the area: starts at its top
  };
  for (const Case& c : cases) {
    system.cursorX = c.cursorX;
    system.cursorY = c.cursorY;
    surface.windowChanged = false;
    // Without an anchor the position comes from the cursor, and the zeros passed for x and y are
    // not used.
    EXPECT_EQ(surface.showPopupWindow(nullptr, 0, 0, 0, c.width, c.height, false), firstObject);
    EXPECT_FLOAT_EQ(popup->states[0].x, c.x);
    EXPECT_FLOAT_EQ(popup->states[0].y, c.y);
    EXPECT_FLOAT_EQ(popup->height, c.shownHeight);
    EXPECT_TRUE(popup->states[0].shown);
    EXPECT_TRUE(popup->openMark);
    EXPECT_TRUE(surface.windowChanged);
    EXPECT_EQ(skin.activeWindow, popup);
  }
}

TEST_F(SurfaceDialogs, PopupWindowNextToAZoomedAnchor) {
  SkinWindow* anchor = skin.addWindow(std::make_unique<SkinWindow>());
  anchor->zoom = 2;
  // No showing of the anchor is on screen, so the search for a shown one finds nothing and the
  // position of showing 1 is used.
  anchor->states[1].x = 100;
  anchor->states[1].y = 50;
  // The origin is added on the way to the screen and taken off again before the zoom is divided
  // out. Without the second step x would come back as 250 / 2 = 125.
  skin.originX = 10;
  surface.showPopupWindow(anchor, 1, 20, 10, 100, 50, true);
  // (120, 60) window units are (250, 120) on the screen, stored back in window units.
  EXPECT_FLOAT_EQ(popup->states[0].x, 120);
  EXPECT_FLOAT_EQ(popup->states[0].y, 60);
  // The anchor has no showing 9, so the call is refused before the popup is touched.
  EXPECT_EQ(surface.showPopupWindow(anchor, 9, 0, 0, 10, 10, true), nullptr);
}

TEST_F(SurfaceDialogs, FolderChoiceRunsTheActionWithASlash) {
  const int play = surface.getValueId("play");
  prompter.answerFile("/music");
  // The returned string is empty even after a choice; the folder travels through the action
  // instead.
  EXPECT_EQ(surface.browseForFolder(play, "%value%", 1, "Pick", "", ""), "");
  EXPECT_EQ(specifiersOf(play), (std::vector<std::string>{"/music/ down", "/music/ up"}));
  EXPECT_EQ(surface.actions.front().player, 1);
  surface.actions.clear();
  prompter.answerFile(std::nullopt);  // cancelled
  surface.browseForFolder(play, "%value%", 1, "Pick", "", "");
  EXPECT_TRUE(surface.actions.empty());
}

TEST_F(SurfaceDialogs, SaveDialogAppendsTheChosenTypesExtension) {
  const int play = surface.getValueId("play");
  // Names and patterns alternate, and the dialog counts types from one, so type 1 takes piece 1,
  // "*.m3u", and type 2 takes piece 3, "*.*". The latter still has a star after its point, so
  // nothing is appended.
  const std::string filter = "Playlist (*.m3u)|*.m3u|All Files (*.*)|*.*";
  struct Case {
    const char* name;
    int type;
    const char* path;
  } cases[] = {{"set1", 1, "set1.m3u"}, {"set1", 2, "set1"}, {"set1.txt", 1, "set1.txt"}};
  for (const Case& c : cases) {
    surface.actions.clear();
    prompter.answerFile(folder + "/" + c.name, c.type);
    surface.browseForFile(play, "%value%", 0, "Save", "set1", folder, false, filter);
    ASSERT_EQ(surface.actions.size(), 2u) << c.name;
    EXPECT_EQ(surface.actions[0].specifier, folder + "/" + c.path) << c.name;
  }
  // The name the extension makes is asked about when it exists.
  std::ofstream(folder + "/set1.m3u") << "#EXTM3U\n";
  surface.actions.clear();
  prompter.answerFile(folder + "/set1", 1);
  // A No ends the save before the action runs. This question comes from browseForFile itself, as
  // the dialog saw only the name without its extension.
  prompter.answer(PromptAnswer::No);
  surface.browseForFile(play, "%value%", 0, "Save", "set1", folder, false, filter);
  EXPECT_TRUE(surface.actions.empty());
  EXPECT_EQ(prompter.asked().back().kind, "message");
  prompter.answerFile(folder + "/set1", 1);
  prompter.answer(PromptAnswer::Yes);
  surface.browseForFile(play, "%value%", 0, "Save", "set1", folder, false, filter);
  EXPECT_EQ(surface.actions.size(), 2u);
  // Nothing left in the queue means the replace question was really asked both times.
  EXPECT_EQ(prompter.unanswered(), 0);
}

// A chosen name is data: it reaches a script as one argument, never as lines of its own.
TEST_F(SurfaceDialogs, ChosenTextReachesAScriptAsOneArgument) {
  // A quote is dropped and a line break becomes a space, while a backslash followed by n stays as
  // two characters. The closing slash comes from browseForFolder.
  struct Case {
    const char* chosen;
    const char* variable;
  } cases[] = {
      {"/tmp/a\" b", "/tmp/a b/"},
      {"/tmp/x\nsetvar evil 1", "/tmp/x setvar evil 1/"},
      {"/tmp/y\\nsetvar evil 1", "/tmp/y\\nsetvar evil 1/"},
      {"/tmp/plain", "/tmp/plain/"},
  };
  for (const Case& c : cases) {
    prompter.answerFile(c.chosen);
    surface.browseForFolder(kValueExecuteScript, "script:setvar dir %value%", 0, "Pick", "", "");
    EXPECT_EQ(skin.getVariable("dir"), c.variable) << c.chosen;
    // The variable would be set if the text after the break had run as a script line.
    EXPECT_EQ(skin.getVariable("evil"), "") << c.chosen;
  }
  // Typed text in the input box goes the same way.
  prompter.answerInput(true, "x\"\nsetvar evil 2");
  surface.showInputBox(kValueExecuteScript, "script:setvar typed %value%", 0, "Name?", "");
  EXPECT_EQ(skin.getVariable("typed"), "x setvar evil 2");
  EXPECT_EQ(skin.getVariable("evil"), "");
}

TEST_F(SurfaceDialogs, InputBoxRunsThePendingAction) {
  const int play = surface.getValueId("play");
  prompter.answerInput(true, "Deck 2");
  surface.showInputBox(play, "load %value%", 3, "Which?", "Deck 1");
  // An action that is not a script gets the typed text as it is, with no quotes around it.
  EXPECT_EQ(specifiersOf(play), (std::vector<std::string>{"load Deck 2 down", "load Deck 2 up"}));
  EXPECT_EQ(surface.inputPrompt, "Which?");
  EXPECT_TRUE(surface.inputBoxOpen);
  surface.actions.clear();
  prompter.answerInput(false, "ignored");
  // A default text that does not fit the answer buffer is left out whole, not cut. The cancelled
  // box runs nothing in either case.
  surface.showInputBox(play, "%value%", 0, "Which?", std::string(600, 'x'));
  EXPECT_TRUE(surface.actions.empty());
}

// The question never blocks: the frame loop goes on, and the action runs on the GUI thread.
TEST_F(SurfaceDialogs, YesNoQuestionRunsItsActionOnTheGuiThread) {
  tnv::platform::ensureGuiApplication();
  const int play = surface.getValueId("play");
  // The answers are used in the order the questions are asked, so the second question is the one
  // declined.
  prompter.answer(PromptAnswer::Yes);
  prompter.answer(PromptAnswer::No);
  prompter.answer(PromptAnswer::Yes);
  // askYesNo passes its action on unchanged, so %value% stays in the text.
  surface.askYesNo(play, "asked %value%", 0, "Really?");
  surface.askYesNo(play, "declined", 0, "Really?");
  std::thread worker([&] { surface.askYesNo(play, "from a worker", 2, "Really?"); });
  // Joining first makes sure the worker's question is queued behind the other two and so meets the
  // third answer.
  worker.join();
  EXPECT_TRUE(surface.actions.empty());  // nothing ran before the frame loop turned
  int frames = 0;
  // Two accepted questions give a press and a release each, hence 4. The limit on the turns lets
  // the test fail instead of hanging when an answer is lost.
  while (surface.actions.size() < 4 && frames < 1000) {
    QCoreApplication::processEvents();
    ++frames;
  }
  EXPECT_GE(frames, 1);
  EXPECT_EQ(specifiersOf(play),
            (std::vector<std::string>{"asked %value% down", "asked %value% up", "from a worker down", "from a worker up"}));
  // The worker's action is recorded on this thread as well, because the question and its answer
  // are handled where the application's events are processed.
  for (const auto& a : surface.actions) EXPECT_EQ(a.thread, std::this_thread::get_id());
  EXPECT_EQ(prompter.asked().size(), 3u);
}

}  // namespace
}  // namespace deckcore
