// A deck's sources, vinyl-control set-up and calibration in the whole application object over
// temporary folders: the record buffer and its fall-backs, live input, the code tables of each
// vinyl type and where they are found, the decoder at its input device's rate, the tempo taken
// over on switch-off, the calibration report, and the measured replay gain written into a real
// file's tag (read back by python3-mutagen).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <thread>

// Before the recording interface, whose namespace deckcore::testing would hide gtest's.
#include "utils/test_support.h"
// clang-format off
#include "audio/player/player.h"
#include "deckcore/player_parameters.h"
#include "effects/timecode_decoder.h"
#include "frontend/application.h"
#include "frontend/fake_audio_device.h"
#include "frontend/front_end_fakes.h"
#include "frontend/turnova.h"
#include "frontend/turnova_player.h"
#include "library/tags/id3_tag.h"
#include "utils/imaging/picture.h"
// clang-format on

namespace deckcore {
namespace {

namespace fs = std::filesystem;

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string output(const std::string& command) {
  std::string text;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    ::pclose(p);
  }
  return text;
}

class DeckSources : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.path();
    fs::create_directories(root + "/home");
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/home/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root + "/home/cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/home/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/home").c_str(), 1);
    fs::create_directories(root + "/app");
    FrontEndEnvironment env;
    env.applicationFolder = root + "/app";
    env.operations = std::make_shared<test::RecordingFrontEndOperations>();
    env.controllerDevices = std::make_shared<test::FakeControllerDevices>();
    env.runStartupScript = [](Skin&, const std::string&) {};
    app = std::make_unique<Turnova>(std::move(env));
    app->createDecks();
    app->clock = [this] { return now; };
    app->application->settings.autoMatchBpm = false;
    app->application->settings.streamingMode = 0;
    app->setSampleRate(nullptr, 44100);
    // Inputs open on fake devices of 48 kHz.
    app->audioDeviceFactory = [this](const std::string& name, const std::string&, bool input) {
      auto d = std::make_unique<FakeAudioDevice>(app.get(), name, input);
      d->rate = 48000;
      return d;
    };
    for (auto& r : app->audioRouting) {
      r = DeckSettings();
      r.inputDevice = "WASAPI - Line In";
      r.inputChannels[0] = 0;
      r.inputChannels[1] = 1;
    }
  }
  void TearDown() override { app.reset(); }
  TurnovaPlayer& deck(int n = 0) { return *app->players[n]; }
  std::string tone(const std::string& name, const std::string& effects) {
    const std::string path = root + "/" + name;
    EXPECT_TRUE(run("sox -n -r 44100 -c 2 -b 16 '" + path + "' " + effects)) << "sox " << effects;
    return path;
  }

  test::ScratchDir dir;
  std::string root;
  std::unique_ptr<Turnova> app;
  double now = 100000;
};

TEST_F(DeckSources, TheRecordSourceHoldsFifteenMinutesOrLessOrSaysSo) {
  struct Case {
    int64_t ceiling;
    double expectedFrames;
  } cases[] = {
      {0, 19845000},              // 79,380,000 samples: 15 minutes of stereo at 44.1 kHz
      {79379999, 13230000},       // the machine cannot give 15 minutes: 10 (52,920,000 samples)
      {1000, -1},                 // nothing at all
  };
  for (const Case& c : cases) {
    app->destroyDecks();
    app->createDecks();
    TurnovaPlayer& d = deck(1);
    d.recordBufferCeiling = c.ceiling;
    d.setRecordInput(2);
    if (c.expectedFrames < 0) {
      EXPECT_EQ(d.deckText, "cannot allocate record buffer");
      EXPECT_FALSE(d.recordSource);
      EXPECT_FALSE(d.sourceLoaded);
      continue;
    }
    EXPECT_TRUE(d.recordSource);
    EXPECT_TRUE(d.sourceLoaded);
    EXPECT_EQ(d.inputIndex, 2);
    EXPECT_EQ(d.playerKind, 1);
    EXPECT_EQ(d.getEngineParameter(kPlayerLength), c.expectedFrames) << c.ceiling;
    EXPECT_EQ(d.getEngineParameter(kPlayerFramesLoaded), 0);
    ASSERT_TRUE(d.tag);
    EXPECT_EQ(d.tag->path, root + "/app/record3.ogg");
  }
  // A fresh buffer after a failure clears the text.
  deck(1).recordBufferCeiling = 0;
  deck(1).deckText = "cannot allocate record buffer";
  deck(1).setRecordInput(2);
  EXPECT_TRUE(deck(1).deckText.empty());
}

TEST_F(DeckSources, LiveInputUnloadsTheTrackAndTogglesOrMoves) {
  const std::string path = tone("live.wav", "synth 3 sine 440 vol 0.5");
  TurnovaPlayer& d = deck(0);
  d.loadTrack(path, true, false);
  ASSERT_TRUE(d.sourceLoaded);
  std::shared_ptr<CID3v2Tag> trackTag = d.tag;
  CuePointRecord cue;
  cue.start = 1500;
  cue.set = true;
  d.cuePoints.push_back(cue);
  d.setEngineParameter(kPlayerPlayState, 1, 0);

  d.setLineInput(1);
  EXPECT_EQ(trackTag->getTimingEvent(224, 0), 1500);  // the cue went back into the track's tag
  EXPECT_TRUE(d.liveInput);
  EXPECT_TRUE(d.sourceLoaded);
  EXPECT_EQ(d.inputIndex, 1);
  EXPECT_TRUE(d.cuePoints.empty());
  EXPECT_EQ(d.tag->path, root + "/app/input2.ogg");
  EXPECT_EQ(d.getLengthMs(), 3600000.0);
  ASSERT_TRUE(d.liveWaveformStore);
  // Another input moves the deck; the same one again switches live input off.
  d.setLineInput(3);
  EXPECT_TRUE(d.liveInput);
  EXPECT_EQ(d.inputIndex, 3);
  EXPECT_EQ(d.tag->path, root + "/app/input4.ogg");
  d.setLineInput(3);
  EXPECT_FALSE(d.liveInput);
  EXPECT_FALSE(d.sourceLoaded);
}

TEST_F(DeckSources, VinylControlTablesModesAndTheInputRate) {
  const std::string user = app->application->vinylControlFolder, shipped = app->application->applicationFolder;
  fs::create_directories(user);
  std::ofstream(user + "/finalscratch_binary.dat") << "x";
  std::ofstream(shipped + "/traktorscratch_binary.dat") << "x";
  struct Case {
    int type;
    bool relativeSwitch;
    int switchOns;
    double mode;
  } cases[] = {
      {0, false, 1, 0},  // table in the user's folder: absolute
      {0, true, 1, 1},   // the relative switch wins
      {0, true, 2, 1},   // a relative decoder stays relative
      {6, false, 1, 0},  // table only in the application folder
      {3, false, 1, 1},  // no table for MsPinky records: the decoder's relative start stays
      {1, false, 1, 1},  // a table that is nowhere
      {4, false, 1, 0},  // own timecode: no table needed
  };
  for (const Case& c : cases) {
    app->destroyDecks();
    app->createDecks();
    TurnovaPlayer& d = deck(1);
    d.vinylType = c.type;
    d.relativeMode = c.relativeSwitch;
    for (int k = 0; k < c.switchOns; ++k) d.setVinylControl(true, 1);
    ASSERT_TRUE(d.timecodeDecoder);
    EXPECT_EQ(d.getTimecodeParameter(14), c.mode) << "type " << c.type << " relative " << c.relativeSwitch;
    EXPECT_EQ(d.getTimecodeParameter(20), c.type);
    EXPECT_TRUE(d.vinylControlOn);
    EXPECT_EQ(d.inputIndex, 1);
    // No track: the decoder was made at 44.1 kHz and runs at the 48 kHz of its input.
    EXPECT_EQ(d.getTrackSampleRate(), 44100);
    EXPECT_EQ(d.timecodeInputRate, 48000) << c.type;
    EXPECT_EQ(d.getTimecodeParameter(21), 350);
    EXPECT_EQ(d.getTimecodeParameter(11), app->application->settings.vcLatency);
  }
}

// config.xml's vinyl type and mode of each deck, and the automix mode and repeat, hold from the
// start (the decks are made while the application object is, as the program makes them).
TEST_F(DeckSources, TheStartTakesEachDecksVinylSettingsAndTheAutomixSettings) {
  const std::string data = app->application->dataFolder;
  app.reset();
  std::ofstream(data + "/config.xml") << "<TURNOVACONFIG>\n<DEFAULTVINYL0>4</DEFAULTVINYL0>\n"
                                         "<DEFAULTVINYL1>6</DEFAULTVINYL1>\n<VC_RELATIVEMODE1>true</VC_RELATIVEMODE1>\n"
                                         "<AUTOMIXMODE>onedeck</AUTOMIXMODE>\n<AUTOMIXREPEAT>false</AUTOMIXREPEAT>\n"
                                         "</TURNOVACONFIG>\n";
  struct DeckMaking : test::RecordingFrontEndOperations {
    Turnova* owner = nullptr;
    void createDecks() override { owner->createDecks(); }
  };
  auto ops = std::make_shared<DeckMaking>();
  void* place = ::operator new(sizeof(Turnova));
  ops->owner = static_cast<Turnova*>(place);
  FrontEndEnvironment env;
  env.applicationFolder = root + "/app";
  env.operations = ops;
  env.controllerDevices = std::make_shared<test::FakeControllerDevices>();
  env.runStartupScript = [](Skin&, const std::string&) {};
  app.reset(new (place) Turnova(std::move(env)));
  EXPECT_EQ(deck(0).vinylType, 4);
  EXPECT_FALSE(deck(0).relativeMode);
  EXPECT_EQ(deck(1).vinylType, 6);
  EXPECT_TRUE(deck(1).relativeMode);
  EXPECT_EQ(deck(2).vinylType, 0);
  EXPECT_EQ(app->automixMode, 1);
  EXPECT_FALSE(app->automixRepeat);
}

// An autoplay folder the browser never sorted plays in the order of its file names, whatever
// order the system lists them in.
TEST_F(DeckSources, AnAutoplayFolderPlaysInTheOrderOfItsFileNames) {
  const std::string folder = root + "/autoplay";
  fs::create_directories(folder);
  std::vector<std::string> names;
  for (const char* name : {"c.wav", "a.wav", "d.wav", "b.wav"}) names.push_back(tone(std::string("autoplay/") + name, "synth 0.2 sine 440"));
  std::sort(names.begin(), names.end());
  app->autoplayFolder = folder;
  std::vector<std::string> order{app->getNextTrack("", true, nullptr, 1, true, nullptr)};
  for (int i = 0; i < 3; ++i) order.push_back(app->getNextTrack(order.back(), true, nullptr, 1, true, nullptr));
  EXPECT_EQ(order, names);
  EXPECT_EQ(app->getNextTrack(order.back(), true, nullptr, 1, true, nullptr), "");
}

// With no folder chosen for it, automix walks what the browser shows: the karaoke playlist in
// karaoke mode, else the first tab's playlist, else its folder.
TEST_F(DeckSources, AutomixWithoutAChosenFolderWalksWhatTheBrowserShows) {
  fs::create_directories(root + "/folder");
  const std::string chosen = tone("folder/chosen.wav", "synth 0.2 sine 440");
  const std::string inKaraoke = tone("k.wav", "synth 0.2 sine 440"), inWaitList = tone("w.wav", "synth 0.2 sine 440");
  const std::string karaoke = root + "/karaoke.m3u", waitList = root + "/waitlist.m3u";
  std::ofstream(karaoke) << inKaraoke << "\n";
  std::ofstream(waitList) << inWaitList << "\n";
  app->browserTab(0).currentFolder = root + "/folder/";
  app->browserTab(1).currentPlaylist = karaoke;
  struct Case { std::string autoplayFolder, tab0Playlist; bool karaokeMode; std::string first; };
  for (const Case& c : {Case{root + "/folder", waitList, true, chosen}, Case{"", waitList, true, inKaraoke},
                        Case{"", waitList, false, inWaitList}, Case{"", "", false, chosen}}) {
    app->autoplayFolder = c.autoplayFolder;
    app->browserTab(0).currentPlaylist = c.tab0Playlist;
    app->karaokeMode = c.karaokeMode;
    EXPECT_EQ(app->getNextTrack("", false, nullptr, 1, true, nullptr), c.first)
        << "folder '" << c.autoplayFolder << "', playlist '" << c.tab0Playlist << "', karaoke " << c.karaokeMode;
  }
}

// In karaoke mode the queue comes from the karaoke playlist with each song's singer, and a paused
// first deck shows it in its video box, fitted with its aspect kept, where it showed nothing.
TEST_F(DeckSources, KaraokeModeShowsTheQueueWithItsSingersOnThePausedFirstDeck) {
  fs::create_directories(root + "/songs");
  const std::string a = tone("songs/a.wav", "synth 0.2 sine 440"), b = tone("songs/b.wav", "synth 0.2 sine 550");
  const std::string queue = root + "/karaoke.m3u";
  std::ofstream(queue) << "#EXTTNV: <singer>Annbe</singer>\n" << a << "\n" << b << "\n";
  app->karaokeMode = true;
  app->browserTab(1).currentPlaylist = queue;
  std::string singer = "stale";
  int hint = -1;
  EXPECT_EQ(app->getNextTrack("", false, nullptr, 1, true, &hint, &singer), a);
  EXPECT_EQ(singer, "Annbe");
  EXPECT_EQ(app->getNextTrack(a, false, nullptr, 1, true, &hint, &singer), b);
  EXPECT_EQ(singer, "");

  // A 640 x 480 box: the 16:9 queue fills 640 x 360 in its middle, on its dark blue.
  Picture box;
  ASSERT_TRUE(box.allocate(640, 480));
  box.fillRectangle(0, 0, 640, 480, 0);
  deck(0).drawVideoFrame(&box, 0, 0, 640, 480, 1.0f, 0.0);
  // Blue, green and red of a pixel, as 0xBBGGRR.
  const auto colourAt = [&](int x, int y) {
    const uint8_t* p = box.pixelAt(x, y);
    return static_cast<unsigned>(p[0]) << 16 | static_cast<unsigned>(p[1]) << 8 | p[2];
  };
  EXPECT_EQ(colourAt(320, 240), 0x800000u);
  EXPECT_EQ(colourAt(5, 62), 0x800000u);
  EXPECT_EQ(colourAt(320, 30), 0u);  // the bands above and below stay as they were
  EXPECT_EQ(colourAt(320, 450), 0u);
  // Out of karaoke mode the deck, which holds no video, draws nothing.
  app->karaokeMode = false;
  box.fillRectangle(0, 0, 640, 480, 0);
  deck(0).drawVideoFrame(&box, 0, 0, 640, 480, 1.0f, 0.0);
  EXPECT_EQ(colourAt(320, 240), 0u);
}

TEST_F(DeckSources, SwitchingOffTakesOverATempoWithinOnePercent) {
  struct Case {
    double mine, other;
    double expectedSpeed;
  } cases[] = {{126.5, 127.0, 127.0 / 126.5}, {120.0, 127.0, 1.0}};
  for (const Case& c : cases) {
    app->destroyDecks();
    app->createDecks();
    deck(0).bpm = c.mine;
    deck(1).bpm = c.other;
    deck(0).setVinylControl(true, 0);
    deck(0).setVinylControl(false, 0);
    EXPECT_FALSE(deck(0).vinylControlOn);
    EXPECT_NEAR(deck(0).getSpeed(false), c.expectedSpeed, 1e-6) << c.mine;
  }
  // Without the setting nothing is taken over.
  app->application->settings.vcCorrectPitchOnDisable = false;
  app->destroyDecks();
  app->createDecks();
  deck(0).bpm = 126.5;
  deck(1).bpm = 127;
  deck(0).setVinylControl(true, 0);
  deck(0).setVinylControl(false, 0);
  EXPECT_EQ(deck(0).getSpeed(false), 1.0);
}

TEST_F(DeckSources, CalibrationWritesItsReportWithTheChannelWarnings) {
  const std::string right =
      "Warning: There might be a problem with the right input channel! - Check the wires and/or needle";
  const std::string left =
      "Warning: There might be a problem with the left input channel! - Check the wires and/or needle";
  struct Case {
    float leftLevel, rightLevel;
    std::string warnings;
  } cases[] = {
      {0, 0, left + right},         // silence: neither channel, and 0 is not more than 0
      {0.5f, 0, right + right},     // left only: the right channel from both rules
  };
  for (const Case& c : cases) {
    app->destroyDecks();
    app->createDecks();
    TurnovaPlayer& d = deck(0);
    d.vinylType = 4;
    d.setVinylControl(true, 0);
    d.startCalibration();
    ASSERT_TRUE(d.calibrating);
    for (int i = 0; i < 4096; ++i) {
      const float s = (i / 20) % 2 ? 1.0f : -1.0f;  // a square wave, so the sum of steps is large
      d.timecodeDecoder->processSample(c.leftLevel * s * 32767, c.rightLevel * s * 32767);
    }
    for (int k = 0; k < 10; ++k) {
      now += 1000;
      d.update();
    }
    EXPECT_FALSE(d.calibrating);
    EXPECT_EQ(d.calibrationWarnings, c.warnings) << c.leftLevel;
    const std::string path = app->application->dataFolder + "/callibrate_1.jpg";
    EXPECT_EQ(d.calibrationReportPath, path);
    EXPECT_EQ(output("identify -format '%m %wx%h' '" + path + "'"), "JPEG 1024x500");
  }
}

TEST_F(DeckSources, AMeasuredReplayGainLandsInTheTagWhilePaused) {
  const std::string path = tone("gain.mp3", "synth 4 sine 440 vol 0.25");
  TurnovaPlayer& d = deck(0);
  d.loadTrack(path, true, false);
  ASSERT_TRUE(d.sourceLoaded);
  ASSERT_FALSE(d.replayGainStored);  // the tag has none: the engine measures it
  Player* engine = d.currentPlayer;
  for (int k = 0; k < 400 && engine->getParameter(54, 0) < 0.5; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    now += 33;
    d.update();
  }
  now += 33;
  d.update();
  ASSERT_TRUE(d.replayGainStored);
  d.unloadTrack();
  app.reset();  // the end of the run writes the edited tags
  // The peak of the RGAD frame: a sine at a quarter of full scale (the MP3 coding moves it a little).
  const std::string peak = output("/usr/bin/python3 -c \"import struct, mutagen.id3 as i; t = i.ID3('" + path +
                                  "'); f = [f for f in t.unknown_frames if f[:4] == b'RGAD'][0]; "
                                  "print(struct.unpack('<f', f[10:14])[0])\"");
  ASSERT_FALSE(peak.empty());
  EXPECT_NEAR(std::stod(peak), 0.25, 0.02);
}

}  // namespace
}  // namespace deckcore
