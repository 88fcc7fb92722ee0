#pragma once
// Shared by the tests of the plug-in slot, application, playlist and picker actions: the whole
// application object over a user of the test's own (HOME and XDG folders in a scratch folder,
// recording fakes for its neighbours), decks whose engine players are plain values, a skin with
// the popup window whose rows the tests read, and an interface that records the dialogs, menus
// and windows it is asked for.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

// First: its ScratchDir names gtest's ::testing before deckcore::testing exists.
#include "utils/test_support.h"

#include "devices/testing/recording_skin_interface.h"
#include "frontend/application.h"
#include "frontend/deck_test_support.h"
#include "frontend/front_end_fakes.h"
#include "frontend/turnova.h"
#include "frontend/turnova_audio_device.h"
#include "frontend/turnova_skin_interface.h"
#include "skin/skin.h"
#include "skin/skin_list_box.h"
#include "skin/skin_object.h"
#include "skin/skin_tab.h"
#include "skin/skin_tab_group.h"
#include "skin/skin_window.h"
#include "tests/support/build_paths.h"

namespace deckcore::test {

struct DialogSurface : TurnovaSkinInterface {
  using TurnovaSkinInterface::TurnovaSkinInterface;
  struct FileDialog {
    int valueId;
    std::string action, title, fileName, folder;
    bool open;
    std::string filter;
  };
  void browseForFile(int valueId, const std::string& action, int player, const std::string& title,
                     const std::string& fileName, const std::string& folder, bool open,
                     const std::string& filter) override {
    fileDialogs.push_back({valueId, action, title, fileName, folder, open, filter});
    if (realFileDialogs)
      TurnovaSkinInterface::browseForFile(valueId, action, player, title, fileName, folder, open, filter);
  }
  bool realFileDialogs = false;  // also ask the installed prompter, whose answer runs the action
  std::string browseForFolder(int valueId, const std::string& action, int, const std::string& title,
                              const std::string&, const std::string&) override {
    folderDialogs.push_back({valueId, action, title, {}, {}, true, {}});
    return {};
  }
  void showInputBox(int valueId, const std::string& action, int, const std::string& prompt,
                    const std::string&) override {
    inputBoxes.emplace_back(valueId, action, prompt);
  }
  void askYesNo(int valueId, const std::string& action, int, const std::string& question) override {
    questions.emplace_back(valueId, action, question);
  }
  SkinListBox* showPopupMenu(SkinWindow*, int, const std::string& menu, int, const std::string&, float, float, int,
                             bool show) override {
    menus.push_back(menu + (show ? " shown" : " built"));
    return nullptr;
  }
  SkinObject* showPopupWindow(SkinWindow*, int, float, float, float, float, bool) override {
    ++popupsShown;
    return nullptr;
  }
  std::vector<FileDialog> fileDialogs, folderDialogs;
  std::vector<std::tuple<int, std::string, std::string>> inputBoxes, questions;
  std::vector<std::string> menus;
  int popupsShown = 0;
};

class AppActions : public ::testing::Test {
 protected:
  AppActions() {
    home = dir / "home";
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);  // dialogs and windows stay off any screen
    appFolder = dir / "app";
    std::filesystem::create_directories(appFolder + "/support");
    // The shipped genre names, as the program folder holds them.
    std::error_code ignored;
    std::filesystem::copy_file(std::string(TNV_BIN_DIR) + "/frontend/support/ID3genre.txt",
                               appFolder + "/support/ID3genre.txt", ignored);
    FrontEndEnvironment env;
    env.applicationFolder = appFolder;
    env.now = [] { return int64_t{1700000000}; };
    env.operations = std::make_shared<RecordingFrontEndOperations>();
    env.controllerDevices = std::make_shared<FakeControllerDevices>();
    env.runStartupScript = [](Skin&, const std::string&) {};
    app = std::make_unique<Turnova>(std::move(env));
    if (!app->players[0]) app->createDecks();  // the fake operations make none
    app->clock = [this] { return now; };
    app->audioDeviceFactory = [](const std::string&, const std::string&, bool) {
      return std::unique_ptr<TurnovaAudioDevice>();
    };
    app->showAudioMessage = [this](const std::string& text, const std::string&) { audioMessages.push_back(text); };
    surface = std::make_unique<DialogSurface>(app.get(), &system);
    skin = std::make_unique<Skin>(surface.get());
    SkinWindow* popup = skin->addWindow(std::make_unique<SkinWindow>());
    popup->name = "_popupwindow";
    popup->skin = skin.get();
    popup->addTabGroup(std::make_unique<SkinTabGroup>())->addTab(std::make_unique<SkinTab>());
    auto listObject = std::make_unique<SkinObject>();
    listObject->type = kTypeListBox;
    listObject->valueId = kValuePopupMenu;
    listObject->rect.set(0, 0, 100, 200);
    popupList = surface->createListBox(popup->tabGroups[0]->tabs[0]->addObject(std::move(listObject)));
  }
  ~AppActions() override {
    for (int n = 0; n < 4; ++n) app->players[n]->currentPlayer = nullptr;
    skin.reset();
    surface.reset();
    app.reset();
  }
  void usePlainEngines() {
    for (int n = 0; n < 4; ++n) app->players[n]->currentPlayer = &engines[n];
  }
  // A default-kind button of that value pressed, or released, through the dispatcher.
  void act(int id, const std::string& spec, int player, bool released, int button = 1, SkinWindow* window = nullptr) {
    SkinObject o;
    o.type = kTypeButton;
    o.valueId = id;
    o.valueSpecifier = spec;
    o.player = player;
    o.window = window;
    surface->executeAction(&o, 10, 20, 1, button, 0, window, player, released);
  }
  void press(int id, const std::string& spec, int player = 0) { act(id, spec, player, false); }
  void click(int id, const std::string& spec, int player = 0) {
    act(id, spec, player, false);
    act(id, spec, player, true);
  }
  // The popup's rows as text | value | specifier (a current row marked "*").
  std::vector<std::string> popupRows() const {
    std::vector<std::string> rows;
    for (int i = 0; i < popupList->itemCount(); ++i) {
      SkinListItem* row = popupList->item(i);
      rows.push_back((i == popupList->getCurrentIndex() ? "*" : "") + row->getText(0) + "|" + row->getText(1) + "|" +
                     row->getText(2));
    }
    return rows;
  }
  FrontEndSettings& settings() { return app->application->settings; }

  ScratchDir dir;
  std::string home, appFolder;
  double now = 100000;
  deckcore::testing::FakeSurfaceSystem system;
  ValuePlayer engines[4];
  std::unique_ptr<Turnova> app;
  std::unique_ptr<DialogSurface> surface;
  std::unique_ptr<Skin> skin;
  SkinListBox* popupList = nullptr;
  std::vector<std::string> audioMessages;
};

}  // namespace deckcore::test
