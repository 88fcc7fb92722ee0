// The mixer, window, automix and application actions, and the pickers, read back from the decks,
// the application object, the skin's windows and what the interface was asked.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "devices/skin_vocabulary.h"
#include "frontend/app_actions_test_support.h"
#include "audio/player/player.h"
#include "frontend/fake_audio_device.h"
#include "frontend/frontend_vocabulary.h"
#include "library/tags/id3_tag.h"
#include "platform/forms/prompter.h"
#include "utils/files.h"
#include "tests/support/build_paths.h"

namespace deckcore::test {
namespace {

using AppActionsTest = AppActions;

// A deck's engine player that renders a 440 Hz tone.
class ToneSource : public Player {
 public:
  ToneSource() : Player(false) {}
  void renderBlock(float* left, float* right, int frames) override {
    for (int i = 0; i < frames; ++i, ++n_) left[i] = right[i] = static_cast<float>(4000 * std::sin(n_ * 0.0576));
  }

 private:
  long n_ = 0;
};

TEST_F(AppActionsTest, CrossfaderSidesByWord) {
  struct Case {
    std::string word;
    int deck;
    std::vector<int> before, after;
  };
  const Case cases[] = {
      {"left_exclusive", 3, {0, 1, 1, 2}, {0, 0, 0, 1}},
      {"right_exclusive", 0, {1, 2, 2, 0}, {2, 0, 0, 0}},
      {"left", 2, {1, 1, 0, 0}, {1, 1, 1, 0}},
      {"none", 0, {1, 2, 1, 2}, {0, 2, 1, 2}},
      {"Left", 0, {2, 2, 2, 2}, {2, 2, 2, 2}},  // exact words only
      {"middle", 1, {1, 2, 0, 0}, {1, 2, 0, 0}},
  };
  for (const Case& c : cases) {
    for (int video = 0; video < 2; ++video) {
      for (int n = 0; n < 4; ++n) {
        if (video) app->players[n]->setVideoCrossfaderSide(c.before[n]);
        else app->players[n]->setCrossfaderSide(c.before[n]);
      }
      press(video ? fe::kVideocrossfaderselection : fe::kCrossfaderselection, c.word, c.deck);
      for (int n = 0; n < 4; ++n)
        EXPECT_EQ(video ? app->players[n]->getVideoCrossfaderSide() : app->players[n]->crossfaderSide, c.after[n])
            << c.word << " video " << video << " deck " << n;
    }
  }
}

TEST_F(AppActionsTest, QuitAsksOnlyWhileADeckIsHeard) {
  usePlainEngines();
  // Playing at volume 0: no question, the front end ends.
  engines[1].values[0] = 1;
  app->players[1]->setCrossfaderSide(0);  // not under the crossfader
  app->players[1]->setVolume(false, 0);
  press(kValueQuit, "", 0);
  EXPECT_FALSE(surface->quitRequested);  // quit acts on release
  click(kValueQuit, "", 0);
  EXPECT_TRUE(surface->questions.empty());
  EXPECT_TRUE(surface->quitRequested);

  // Heard: asked once, with "force" as the answer's action, and nothing ends.
  surface->quitRequested = false;
  app->players[1]->setVolume(false, 1);
  ASSERT_GT(app->players[1]->getMainGain(), 0);
  click(kValueQuit, "", 0);
  ASSERT_EQ(surface->questions.size(), 1u);
  EXPECT_EQ(surface->questions[0],
            std::make_tuple(int(kValueQuit), std::string("force"),
                            std::string("A song is still playing, are you sure you want to quit?")));
  EXPECT_FALSE(surface->quitRequested);
  // Yes runs "force", which never asks.
  click(kValueQuit, "force", 0);
  EXPECT_TRUE(surface->quitRequested);
  EXPECT_EQ(surface->questions.size(), 1u);
  // Without the warning switch nothing is asked either.
  surface->quitRequested = false;
  settings().warnWhenLoadingTrack = false;
  click(kValueQuit, "", 0);
  EXPECT_TRUE(surface->quitRequested);
  EXPECT_EQ(surface->questions.size(), 1u);
}

TEST_F(AppActionsTest, RecordingStartsFromADialogOrAPathAndStopsWithoutOne) {
  // One fake output device carries the mix the recorder takes.
  app->audioDeviceFactory = [this](const std::string& name, const std::string&, bool input) {
    auto d = std::make_unique<FakeAudioDevice>(app.get(), name, input);
    d->channels = 2;
    return std::unique_ptr<TurnovaAudioDevice>(std::move(d));
  };
  for (auto& r : app->audioRouting) r = DeckSettings();
  app->audioRouting[0].outputDevice = "WASAPI - fake";
  app->audioRouting[0].outputChannels[0] = 0;
  app->audioRouting[0].outputChannels[1] = 1;
  app->startAudio();
  ASSERT_FALSE(app->audioDeviceList().empty());
  click(fe::kRecordQuick, "", 0);
  ASSERT_EQ(surface->fileDialogs.size(), 1u);
  EXPECT_EQ(surface->fileDialogs[0].action, "%value%");
  EXPECT_EQ(surface->fileDialogs[0].title, "Select name for new mix");
  // A new mix is named by its date and time.
  EXPECT_EQ(surface->fileDialogs[0].fileName.rfind("Mix ", 0), 0u) << surface->fileDialogs[0].fileName;
  EXPECT_TRUE(surface->fileDialogs[0].fileName.ends_with(".wav")) << surface->fileDialogs[0].fileName;
  EXPECT_FALSE(surface->fileDialogs[0].open);
  EXPECT_EQ(surface->fileDialogs[0].filter.rfind("Wave files (*.wav)|*.wav|MP3 Files (*.mp3)|*.mp3", 0), 0u);
  const std::string path = dir / "mix.wav";
  click(fe::kRecordQuick, path, 0);
  ASSERT_TRUE(app->isRecording()) << (surface->questions.empty() && !audioMessages.empty() ? audioMessages[0] : "");
  EXPECT_TRUE(std::filesystem::exists(path));
  click(fe::kRecordQuick, "", 0);
  EXPECT_FALSE(app->isRecording());
  EXPECT_EQ(surface->fileDialogs.size(), 1u);
  // The name chosen in the save dialog starts the recording.
  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter scoped{prompter};
  surface->realFileDialogs = true;
  const std::string chosen = dir / "chosen.wav";
  prompter.answerFile(chosen);
  click(fe::kRecordQuick, "", 0);
  ASSERT_EQ(surface->fileDialogs.size(), 2u);
  ASSERT_TRUE(app->isRecording());
  // A tone on deck 0 through the device's blocks: the file grows and holds sound.
  ToneSource tone;
  app->players[0]->currentPlayer = &tone;
  app->players[0]->sourceLoaded = true;
  app->players[0]->ramp(0)->setTarget(1.0);
  auto& device = static_cast<FakeAudioDevice&>(*app->audioDeviceList()[0]);
  for (int b = 0; b < 800; ++b) device.pump();
  click(fe::kRecordQuick, "", 0);
  app->players[0]->currentPlayer = nullptr;
  const std::string bytes = readFileToString(chosen);
  ASSERT_GT(bytes.size(), 44u + 48000u);
  EXPECT_NE(bytes.find_first_not_of('\0', 44), std::string::npos) << "the recording is silent";
  EXPECT_FALSE(app->isRecording());
  EXPECT_EQ(surface->fileDialogs.size(), 2u);
}

TEST_F(AppActionsTest, AutomixModesKaraokeAndTheAutomixMenu) {
  // The empty specifier cycles from onedeck to basic, beatmatching, fullyautomatic and basic.
  press(fe::kAutoplayMode, "onedeck");
  EXPECT_EQ(app->automixMode, 1);
  for (int expected : {0, 2, 3, 0}) {
    press(fe::kAutoplayMode, "");
    EXPECT_EQ(app->automixMode, expected);
    EXPECT_EQ(settings().automixMode, expected);
  }
  press(fe::kAutoplayMode, "turbo");
  EXPECT_EQ(app->automixMode, 0);
  press(fe::kKaraokemode, "");
  EXPECT_TRUE(app->karaokeMode);
  EXPECT_EQ(app->automixMode, 1);
  press(fe::kKaraokemode, "");
  EXPECT_EQ(app->automixMode, 0);

  // The right button only opens the automix menu.
  act(kValueAutoAdvance, "", 0, false, 2);
  EXPECT_FALSE(app->automixRunning);
  EXPECT_EQ(surface->menus, (std::vector<std::string>{"autoplay shown"}));
  app->automixState[2] = 4;
  press(kValueAutoAdvance, "");
  EXPECT_TRUE(app->automixRunning);
  EXPECT_EQ(app->automixState[2], 0);
  // With an outside mixer, switching automix off brings the crossfader's target to the middle.
  app->useExternalMixer = true;
  app->setCrossfader(true, 0.1);
  press(kValueAutoAdvance, "");
  EXPECT_FALSE(app->automixRunning);
  EXPECT_DOUBLE_EQ(app->getCrossfader(true), 0.5);

  press(fe::kAutoplayFolder, "/music/x");
  EXPECT_EQ(app->autoplayFolder, "/music/x");
  const bool shuffle = app->shuffle, repeat = app->automixRepeat;
  press(fe::kAutoplayShuffle, "");
  press(fe::kAutoplayRepeat, "");
  EXPECT_NE(app->shuffle, shuffle);
  EXPECT_NE(app->automixRepeat, repeat);
}

TEST_F(AppActionsTest, ShowFxPlacesEachShownDecksEffectWindowBelowIt) {
  skin->players = 2;
  SkinWindow* player = skin->addWindow(std::make_unique<SkinWindow>());
  player->name = "player";
  player->skin = skin.get();
  player->height = 120;
  SkinWindow* fx = skin->addWindow(std::make_unique<SkinWindow>());
  fx->name = "fx";
  fx->skin = skin.get();
  player->states[0] = {};
  player->states[0].shown = true;
  player->states[0].x = 0;
  player->states[0].y = 40;
  player->states[1].shown = true;
  player->states[1].x = 500;
  player->states[1].y = 40;
  press(fe::kButtonShowfx, "");
  for (int i : {0, 1}) {
    EXPECT_TRUE(fx->states[i].shown) << i;
    EXPECT_EQ(fx->states[i].x, player->states[i].x) << i;
    EXPECT_EQ(fx->states[i].y, player->states[i].y + 120) << i;
  }
  EXPECT_FALSE(fx->states[2].shown);
  // The second press hides them all.
  press(fe::kButtonShowfx, "");
  for (int i : {0, 1, 2, 3}) EXPECT_FALSE(fx->states[i].shown) << i;
  // One deck's fx window by number; a number outside the four does nothing.
  press(fe::kButtonShowfxonedeck, "1");
  EXPECT_TRUE(fx->states[1].shown);
  press(fe::kButtonShowfxonedeck, "9");
  press(fe::kButtonShowdeck, "-2");
  EXPECT_TRUE(fx->states[1].shown);
}

TEST_F(AppActionsTest, TheTagEditorOpensSmartListsThroughTheDesktopWithThePathAsOneArgument) {
  for (const std::string& path : {dir / "rock.spl", dir / "my \"best\" list.SPL"}) {
    press(fe::kOpentageditor, path);
    ASSERT_FALSE(system.openedFiles.empty());
    EXPECT_EQ(system.openedFiles.back(), path);
  }
  EXPECT_EQ(system.openedFiles.size(), 2u);
  // A deck's track: its tag becomes the editor's, with the deck's length when the tag has none.
  auto tag = std::make_shared<CID3v2Tag>();
  tag->path = dir / "a.wav";
  app->players[0]->tag = tag;
  press(fe::kOpentageditor, "");
  EXPECT_EQ(app->tagEditorTag, tag);
  EXPECT_FALSE(tag->getFrameText("TLEN").empty());
}

TEST_F(AppActionsTest, MenusWindowsAndControllerTabs) {
  // The main menu is built, then opened fitted; the deck menu and its window by name.
  press(kValueMainMenu, "", 1);
  press(fe::kPlayermenu, "", 1);
  EXPECT_EQ(surface->menus, (std::vector<std::string>{"mainmenu built", "playermenu shown"}));
  // Window buttons toggle the skin's windows for the deck (or the deck the specifier names).
  SkinWindow* playlist = skin->addWindow(std::make_unique<SkinWindow>());
  playlist->name = "playlist";
  SkinWindow* player = skin->addWindow(std::make_unique<SkinWindow>());
  player->name = "player";
  press(fe::kButtonShowpl, "", 0);
  EXPECT_TRUE(playlist->states[0].shown);
  press(fe::kButtonShowdeck, "3", 0);
  EXPECT_TRUE(player->states[3].shown);
  EXPECT_FALSE(player->states[0].shown);
  // Controller tabs: every connected device, and a held tab on press and on release.
  auto device = std::make_unique<FakeControllerDevice>();
  FakeControllerDevice* fake = device.get();
  app->application->connectedControllers.push_back(std::move(device));
  press(kValueTabSelect, "fx", 1);
  SkinObject held;
  held.type = kTypeButton;
  held.valueId = kValueTabSelectTemporary;
  held.valueSpecifier = "shift";
  held.typeVariable = 250;
  surface->executeAction(&held, 0, 0, 1, 1, 0, nullptr, 2, false);
  surface->executeAction(&held, 0, 0, 1, 1, 0, nullptr, 2, true);
  EXPECT_EQ(fake->tabsSelected, (std::vector<std::string>{"fx/1", "hold shift/2/0/250", "hold shift/2/1/250"}));
  // The crossfader lock flips.
  const bool locked = app->crossfadersLocked;
  press(fe::kCrossfaderslock, "");
  EXPECT_NE(app->crossfadersLocked, locked);
}

TEST_F(AppActionsTest, BrowserSwitchesActOnRelease) {
  const bool column = settings().columnMode, warn = settings().warnWhenLoadingTrack;
  press(kValueOption, "Column Mode");
  EXPECT_EQ(settings().columnMode, column);
  click(kValueOption, "Column Mode");
  EXPECT_NE(settings().columnMode, column);
  click(kValueOption, "warn when loading new track");
  EXPECT_NE(settings().warnWhenLoadingTrack, warn);
  click(kValueOption, "sidepicturemode");
  EXPECT_TRUE(settings().sidePictureMode);
}

TEST_F(AppActionsTest, Pickers) {
  // modemenu: the tabs of the window's second tab group, the shown one current.
  SkinWindow* w = skin->addWindow(std::make_unique<SkinWindow>());
  w->name = "browser";
  w->skin = skin.get();
  w->addTabGroup(std::make_unique<SkinTabGroup>())->addTab(std::make_unique<SkinTab>())->name = "main";
  SkinTabGroup* modes = w->addTabGroup(std::make_unique<SkinTabGroup>());
  for (const char* name : {"files", "search", "history"}) modes->addTab(std::make_unique<SkinTab>())->name = name;
  modes->currentTab[0] = 1;
  act(kValueModeMenu, "", 0, false, 1, w);
  EXPECT_EQ(popupRows(), (std::vector<std::string>{"files|TabSelect|browser:files", "*search|TabSelect|browser:search",
                                                   "history|TabSelect|browser:history"}));

  // The genre picker: the skin's genre colours first, then the plain genres; the plain one
  // matching the field is current.
  skin->genreColors.push_back(SkinColor("Rock", 0x0000ff));
  app->tagEditorTag = std::make_shared<CID3v2Tag>();
  app->tagEditorTag->setFrame("TCON", "Rock", 3);
  ASSERT_EQ(surface->getText(fe::kTageditfield, "TCON", 0), "Rock");
  press(fe::kTageditfield, "TCON");
  const std::vector<std::string> rows = popupRows();
  ASSERT_GT(rows.size(), 2u);
  EXPECT_EQ(rows[0], "Rock|TagEditField|TCON:Rock");
  EXPECT_EQ(popupList->item(0)->textColor, 0x0000ffu);
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string& r) { return r[0] == '*'; }), 1);
  EXPECT_NE(std::find(rows.begin() + 1, rows.end(), "*Rock|TagEditField|TCON:Rock"), rows.end());
  ASSERT_EQ(popupList->getNbSelected(), 1);
  EXPECT_EQ(popupList->getSelected(0), popupList->item(popupList->getCurrentIndex()));
  // The chosen row sets the field.
  press(fe::kTageditfield, "TCON:Jazz");
  EXPECT_EQ(app->tagEditorTag->getFrameText("TCON"), "Jazz");

  // Broadcast bit rates.
  press(fe::kShoutcast, "bitrate");
  EXPECT_EQ(popupRows(), (std::vector<std::string>{
                             "64 kbps|ShoutCast|bitrate:64", "96 kbps|ShoutCast|bitrate:96",
                             "128 kbps|ShoutCast|bitrate:128", "160 kbps|ShoutCast|bitrate:160",
                             "192 kbps|ShoutCast|bitrate:192", "256 kbps|ShoutCast|bitrate:256"}));
  press(fe::kShoutcast, "bitrate:192");
  EXPECT_EQ(settings().shoutcastBitrate, 192);
  press(fe::kShoutcast, "bitrate:abc");
  EXPECT_EQ(settings().shoutcastBitrate, 0);

  // Countries from support/countries.lst; a missing file opens nothing.
  const int shown = surface->popupsShown;
  press(fe::kPurchasesongdetails, "country");
  EXPECT_EQ(surface->popupsShown, shown);
  std::ofstream(appFolder + "/support/countries.lst") << "Belgium BE\r\nXY\n  New Zealand NZ  \n\n";
  press(fe::kPurchasesongdetails, "Country");
  EXPECT_EQ(popupRows(), (std::vector<std::string>{"Belgium|PurchaseSongDetails|country:Belgium++BE",
                                                   "New Zealand|PurchaseSongDetails|country:New Zealand++NZ"}));
  press(fe::kPurchasesongdetails, "country:Belgium++BE");
  EXPECT_EQ(settings().purchaseCountry, "Belgium++BE");
}

TEST(CountryList, TheShippedListReadsIntoRows) {
  std::ifstream in(std::string(TNV_BIN_DIR) + "/frontend/support/countries.lst", std::ios::binary);
  ASSERT_TRUE(in) << "countries.lst";
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto rows = TurnovaSkinInterface::countryRows(text);
  ASSERT_GT(rows.size(), 100u);
  bool belgium = false;
  for (const auto& r : rows) {
    EXPECT_EQ(r.specifier, "country:" + r.text + r.specifier.substr(r.specifier.size() - 4)) << r.text;
    belgium |= r.specifier == "country:Belgium++BE";
  }
  EXPECT_TRUE(belgium);
}

}  // namespace
}  // namespace deckcore::test
