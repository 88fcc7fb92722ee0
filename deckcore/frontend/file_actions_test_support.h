/*
 * Builds a fresh application for each test and catches what would otherwise reach the user or a
 * worker: dialogs end in the vectors of DialogSurface, background tasks in tasks, and prompts at
 * the scripted prompter. SetUp moves HOME and the XDG folders into the scratch folder before the
 * application is made. A test then presses an action and reads the records.
 */
#pragma once
// Test support for the sample sets, finished tasks, purchases, preview and the file, store,
// sampler and drop actions: a whole application over temporary XDG folders, a surface whose
// dialogs are recorded, a skin with the popup window, and tones made by sox.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

// Before the recording interface, whose namespace deckcore::testing would hide gtest's.
#include "utils/test_support.h"
// clang-format off
#include "audio/analysis/test_signals.h"
#include "audio/sampler/sampler.h"
#include "frontend/application.h"
#include "frontend/front_end_fakes.h"
#include "frontend/front_end_neighbours.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/cache/tag_cache.h"
#include "platform/forms/prompter.h"
#include "skin/skin.h"
#include "skin/skin_list_box.h"
#include "skin/skin_object.h"
#include "skin/skin_tab.h"
#include "skin/skin_tab_group.h"
#include "skin/skin_window.h"
// clang-format on

namespace deckcore::test {

namespace fs = std::filesystem;

inline bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Returns what the command wrote to standard output, or an empty string when it could not be
// started; its exit status is not looked at.
inline std::string output(const std::string& command) {
  std::string text;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    ::pclose(p);
  }
  return text;
}

inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The surface with its dialogs recorded instead of shown.
struct DialogSurface : TurnovaSkinInterface {
  using TurnovaSkinInterface::TurnovaSkinInterface;
  // Nothing answers the question here; a test that needs an answer has to supply it.
  void askYesNo(int valueId, const std::string& action, int player, const std::string& question) override {
    questions.emplace_back(valueId, action, question);
    (void)player;
  }
  // Shares its list with the folder dialog below; the sixth entry tells them apart as open, save
  // or folder.
  void browseForFile(int valueId, const std::string& action, int, const std::string& title,
                     const std::string& fileName, const std::string& folder, bool open,
                     const std::string& filter) override {
    fileDialogs.push_back({std::to_string(valueId), action, title, fileName, folder, open ? "open" : "save", filter});
  }
  // Returns an empty path and leaves the name and folder entries empty, so each record has seven
  // entries whichever dialog made it.
  std::string browseForFolder(int valueId, const std::string& action, int, const std::string& title,
                              const std::string&, const std::string& filter) override {
    fileDialogs.push_back({std::to_string(valueId), action, title, "", "", "folder", filter});
    return {};
  }
  void showInputBox(int valueId, const std::string& action, int player, const std::string& prompt,
                    const std::string& defaultText) override {
    inputBoxes.push_back({action, prompt, defaultText});
    // Only the latest box is remembered here, while inputBoxes keeps them all.
    pendingValueId = valueId;
    pendingAction = action;
    pendingPlayer = player;
  }
  // No window is made, so callers get null; the count shows that a popup was asked for.
  SkinObject* showPopupWindow(SkinWindow*, int, float, float, float, float, bool) override {
    ++popupsShown;
    return nullptr;
  }
  std::vector<std::tuple<int, std::string, std::string>> questions;  // value, action, question
  std::vector<std::vector<std::string>> fileDialogs;
  std::vector<std::vector<std::string>> inputBoxes;  // action, prompt, default
  int popupsShown = 0;
};

struct Task {
  int kind;
  std::string source, destination, settings;
};

class FileActionsFixture : public ::testing::Test {
 protected:
  // Looks for the tools once for the whole suite. When several are missing, the last one found
  // missing is the one named.
  static void SetUpTestSuite() {
    for (const char* tool : {"sox", "sqlite3", "python3", "lame"})
      if (!run(std::string("command -v ") + tool)) missing = tool;
  }
  void SetUp() override {
    // A missing tool fails the test under CI but only skips it elsewhere. Either way SetUp returns
    // here with no application made, and TearDown then resets empty pointers.
    if (!missing.empty()) {
      if (std::getenv("CI")) FAIL() << "missing " << missing;
      GTEST_SKIP() << "missing " << missing;
    }
    // The 0 keeps a platform already set in the environment; the folders below are replaced
    // whatever they were.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    root = dir.path();
    fs::create_directories(root + "/home");
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/home/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root + "/home/cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/home/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/home").c_str(), 1);
    fs::create_directories(root + "/app");
    media = root + "/media";
    fs::create_directories(media);
    FrontEndEnvironment env;
    env.applicationFolder = root + "/app";
    // A fixed clock, so that times the application takes from it are the same in each run.
    env.now = [] { return int64_t{1710000000}; };
    env.operations = std::make_shared<RecordingFrontEndOperations>();
    env.controllerDevices = std::make_shared<FakeControllerDevices>();
    env.runStartupScript = [](Skin&, const std::string&) {};
    app = std::make_unique<Turnova>(std::move(env));
    app->createDecks();
    app->application->settings.streamingMode = 0;
    // Tasks are only noted, never run, so a test can check their kind, source, destination and
    // settings.
    app->backgroundTaskSink = [this](int kind, const std::string& s, const std::string& d, const std::string& t) {
      tasks.push_back({kind, s, d, t});
    };
    surface = std::make_unique<DialogSurface>(app.get());
    tnv::platform::setPrompter(&prompter);
  }
  void TearDown() override {
    // The prompter is set for the whole process but belongs to this fixture, so the pointer is
    // cleared before the fixture goes.
    tnv::platform::setPrompter(nullptr);
    // The reverse of how they are built: the skin was given the surface, and the surface the
    // application.
    skin.reset();
    surface.reset();
    app.reset();
  }
  TurnovaApplication& a() { return *app->application; }
  Sampler& sampler() { return *app->sampler; }
  TurnovaPlayer& deck(int n) { return *app->players[n]; }
  void press(int id, const std::string& spec, int player = 0) { surface->executeActionByName(id, spec, player, 0, 1); }

  // A stereo sine of `seconds` at 44.1 kHz, as WAV.
  std::string tone(const std::string& name, double seconds = 5.0, int hz = 440) {
    // The path stands in single quotes in the command, so a name may hold spaces but not a single
    // quote. The path is returned even when sox fails, which is reported as a test failure.
    const std::string out = media + "/" + name;
    EXPECT_TRUE(run("sox -n -r 44100 -c 2 -b 16 '" + out + "' synth " + std::to_string(seconds) + " sine " +
                    std::to_string(hz) + " vol 0.5"));
    return out;
  }
  // A stereo click track of `seconds` at `bpm`, 44.1 kHz, as WAV.
  std::string clickTrack(const std::string& name, double bpm, double seconds = 16.0) {
    // Both channels start as the same samples.
    std::vector<float> left = deckcore::testsignals::clickTrack(bpm, seconds, 44100), right = left;
    deckcore::testsignals::quantise(left, right);
    const std::string out = media + "/" + name;
    EXPECT_TRUE(deckcore::testsignals::writeWav(out, left, right, 44100));
    return out;
  }
  // The popup window's list, made on first use.
  SkinListBox* popupList() {
    // The skin needs a window, a tab group and a tab before the list object has a place to go.
    // Later calls use the same object again.
    if (!skin) {
      skin = std::make_unique<Skin>(surface.get());
      SkinWindow* popup = skin->addWindow(std::make_unique<SkinWindow>());
      popup->name = "_popupwindow";
      popup->skin = skin.get();
      popup->addTabGroup(std::make_unique<SkinTabGroup>())->addTab(std::make_unique<SkinTab>());
      auto listObject = std::make_unique<SkinObject>();
      listObject->type = kTypeListBox;
      listObject->valueId = kValuePopupMenu;
      listObject->rect.set(0, 0, 300, 400);
      popupObject = popup->tabGroups[0]->tabs[0]->addObject(std::move(listObject));
      surface->skin = skin.get();
    }
    return surface->createListBox(popupObject);
  }
  std::vector<std::string> popupTexts() {
    std::vector<std::string> texts;
    SkinListBox* list = popupList();
    for (int i = 0; i < list->itemCount(); ++i) texts.push_back(list->items[i]->getText(0));
    return texts;
  }
  // The query stands in double quotes for the shell: it may hold single quotes, but a double
  // quote, a dollar sign or a backtick would be taken by the shell. The closing newline of the
  // output is kept.
  std::string sql(const std::string& db, const std::string& query) {
    return output("sqlite3 '" + db + "' \"" + query + "\"");
  }

  // Empty when all the tools were found; static because SetUpTestSuite runs before any fixture
  // exists.
  static inline std::string missing;
  // Declared ahead of the application, surface and skin, so it is destroyed after them.
  ScratchDir dir;
  std::string root, media;
  std::unique_ptr<Turnova> app;
  std::unique_ptr<DialogSurface> surface;
  std::unique_ptr<Skin> skin;
  // Owned by the tab it was added to, so it is good only as long as skin.
  SkinObject* popupObject = nullptr;
  tnv::platform::ScriptedPrompter prompter;
  std::vector<Task> tasks;
};

}  // namespace deckcore::test
