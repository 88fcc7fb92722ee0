// The frame tick, automix and the next-track rule, track changes with the cue sheet, and the
// light-show link, on an injected clock over decks whose engine players are plain values.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "audio/sampler/sampler.h"
#include "frontend/deck_test_support.h"
#include "frontend/fake_audio_device.h"
#include "frontend/front_end_neighbours.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/tags/id3_tag.h"
#include "fake_skin_interface.h"

namespace deckcore::test {
namespace {

namespace fs = std::filesystem;

// An open main output for every deck whose load figure the test sets by hand; the tick reads it
// back through getCpuUsage().
struct FakeDevice : MixerDevice {
  double load = 0;
  bool isOpen() const override { return true; }
  double loadFigure() const override { return load; }
  bool isMainOutput() const override { return true; }
  bool servesDeck(int) const override { return true; }
};

// Decks over plain values: loadIntoDeck is replaced by a loader that records "deck:path" and
// points the deck at engines[n]. In those values 0 is the play state, 1 the position and 2 the
// length in samples, and 4 the sample rate. A track lasts trackSeconds, so 10 s is 441000 samples.
struct FrameWork : ::testing::Test {
  FrameWork() {
    app.clock = [this] { return now; };
    app.settings = &settings;
    // The decks start empty; a deck gets a player only through the loader below or through give().
    for (int n = 0; n < 4; ++n) app.players[n]->currentPlayer = nullptr;
    app.loadIntoDeck = [this](TurnovaPlayer* deck, const std::string& path, bool) {
      loads.push_back(std::to_string(deck->index) + ":" + path);
      ValuePlayer& e = engines[deck->index];
      e.values[0] = 0;
      e.values[1] = 0;
      e.values[2] = trackSeconds * 44100;
      e.values[4] = 44100;
      deck->currentPlayer = &e;
      deck->tag = std::make_shared<CID3v2Tag>();
      deck->tag->path = path;
    };
    // Makes the first tick's time step the one passed to frames(), not the distance from some
    // earlier start.
    app.lastTickTime = now;
  }
  // Takes the fixture's engines away from the decks before app is torn down, since the decks do
  // not own them.
  ~FrameWork() override {
    for (int n = 0; n < 4; ++n) app.players[n]->currentPlayer = nullptr;
  }
  // Moves the clock first and ticks afterwards, so the tick sees the new time. It does not move
  // the tracks' positions: a test that needs a deck near its end writes values[1] itself.
  void frames(int n, double stepMs = 33) {
    for (int i = 0; i < n; ++i) {
      now += stepMs;
      app.tick();
    }
  }
  TurnovaPlayer& deck(int n) { return *app.players[n]; }
  bool plays(int n) { return engines[n].values[0] > 0.5; }
  // Moves a playing deck's position along with the clock.
  void advance(int n, double ms) { engines[n].values[1] += ms * 44.1; }
  // Clears the record afterwards, so that loads holds only what the code under test asked for.
  void give(int n, const std::string& path) {
    app.loadIntoDeck(app.players[n], path, true);
    loads.clear();
  }

  double now = 100000;
  double trackSeconds = 10;
  FrontEndSettings settings;
  ValuePlayer engines[4];
  // Declared after settings and engines because it points at both: members are destroyed in
  // reverse order, so app goes first.
  Turnova app;
  std::vector<std::string> loads;
};

TEST_F(FrameWork, CrossfaderGlidesAtItsSpeedAndAStallCountsOneFrame) {
  struct Case {
    double speed;
    double expectMs;
  };
  // At speed 2 a frame moves 33 / 2000 = 0.0165, and the 61st frame arrives (2013 ms). Speeds 0
  // and 0.05 are raised to 0.1 s: steps of 0.33 reach 0.99 after three frames and the fourth snaps
  // to 1, which is 132 ms and within the tolerance of 100.
  for (Case c : {Case{2, 2000}, Case{0, 100}, Case{0.05, 100}}) {
    app.crossfaderSpeed = c.speed;
    app.setCrossfader(false, 0);
    app.setCrossfader(true, 1);
    int n = 0;
    while (app.getCrossfader(false) != 1.0 && n < 1000) frames(1), ++n;
    EXPECT_NEAR(n * 33.0, c.expectMs, 33) << c.speed;
  }
  app.crossfaderSpeed = 2;
  app.setCrossfader(false, 0);
  app.setCrossfader(true, 1);
  // 600 ms is over the 500 ms stall limit and counts as 33 ms; without that rule the fader would
  // jump by 0.3.
  frames(1, 600);
  EXPECT_NEAR(app.getCrossfader(false), 33.0 / 2000, 1e-9);
}

TEST_F(FrameWork, MixNowPausesTheFadedOutSideOnArrival) {
  give(0, "/a.wav");
  give(1, "/b.wav");
  engines[0].values[0] = engines[1].values[0] = 1;
  app.setCrossfader(false, 1);
  app.setCrossfader(true, 0);  // "mixnow" with the target above 0.5 glides to 0
  app.fadeEndPending = true;
  // Two frames leave the fader on its way, and the pause comes only on arrival, so deck 1 must
  // still be heard.
  frames(2);
  EXPECT_TRUE(plays(1));
  frames(40);
  EXPECT_EQ(app.getCrossfader(false), 0.0);
  EXPECT_TRUE(plays(0));   // side 1
  EXPECT_FALSE(plays(1));  // side 2
  // The flag must go down with the arrival, or a later ordinary glide to an end would pause a deck
  // too.
  EXPECT_FALSE(app.fadeEndPending);
}

TEST_F(FrameWork, FrameRateFollowsTheAudioLoad) {
  testing::FakeSkinInterface surface("");
  FakeDevice device;
  app.skinInterface = &surface;
  app.audioDevices.push_back(&device);
  device.load = 0.7;
  frames(1);
  EXPECT_EQ(surface.targetFrameRate, 25);
  // 0.4 lies between the two thresholds: above 0.6 lowers the rate, below 0.3 raises it. The gap
  // keeps the rate from flipping when the load hovers around one value.
  device.load = 0.4;
  frames(1);
  EXPECT_EQ(surface.targetFrameRate, 25);
  device.load = 0.2;
  frames(1);
  EXPECT_EQ(surface.targetFrameRate, 30);
  // The device and the surface are locals of this test while app lives on in the fixture, so its
  // pointers to them are dropped before they go out of scope.
  app.audioDevices.clear();
  app.skinInterface = nullptr;
}

TEST_F(FrameWork, ASamplerSlotFollowsItsDeckEachTick) {
  Sampler sampler(44100);
  ASSERT_TRUE(sampler.createSample(0, 44100, 100));
  std::vector<int16_t> samples(200, 1000);
  sampler.appendSample(0, samples.data(), 100);
  sampler.setOutputToPlayer(0, 2);
  app.sampler = &sampler;
  // The test never sets the slot's volume; the value checked below can only have arrived through
  // followDecks() in the tick.
  app.setMasterVolume(0.6);
  frames(1);
  EXPECT_DOUBLE_EQ(sampler.getVolume(0), 0.6);
  app.setMasterVolume(0.4);
  frames(1);
  EXPECT_DOUBLE_EQ(sampler.getVolume(0), 0.4);
  app.useExternalMixer = true;
  frames(1);
  EXPECT_EQ(sampler.getOutputChannel(0), 2);  // deck 2's own pair
  app.useExternalMixer = false;
  app.sampler = nullptr;
}

TEST_F(FrameWork, PostedWorkRunsOnTheTickThread) {
  std::thread::id ranOn;
  std::thread poster([&] { app.postToMainThread([&] { ranOn = std::this_thread::get_id(); }); });
  // Joining first ensures that the task is queued before the tick swaps the queue out. A task that
  // never ran would leave ranOn at its default, which equals no running thread's id, so the check
  // would fail then too.
  poster.join();
  frames(1);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(FrameWork, NextTrackRule) {
  const std::vector<std::string> list = {"/m/0.wav", "/m/1.wav", "/m/2.wav", "/m/3.wav", "/m/4.wav"};
  app.autoplayFiles = [&] { return list; };
  struct Case {
    const char* what;
    std::string current;
    int last;
    int step;
    bool stopAtEnd;
    bool shuffle;
    std::string expect;
  };
  // Where the current track is missing from the list the step is not applied: last index 2 with
  // step 1 gives /m/2.wav, not /m/3.wav. An empty current starts at the first track even with last
  // index 3.
  const Case cases[] = {
      {"wraps", "/m/4.wav", 4, 1, false, false, "/m/0.wav"},
      {"stops at the end", "/m/4.wav", 4, 1, true, false, ""},
      {"steps back over the start", "/m/0.wav", 0, -1, false, false, "/m/4.wav"},
      {"case-insensitive match", "/M/2.WAV", -1, 1, false, false, "/m/3.wav"},
      {"not in the list: the last index", "/x.wav", 2, 1, false, false, "/m/2.wav"},
      {"not in the list, no index: the first", "/x.wav", -1, 1, false, false, "/m/0.wav"},
      {"empty current: the first", "", 3, 1, false, false, "/m/0.wav"},
  };
  for (const Case& c : cases) {
    app.shuffle = c.shuffle;
    // Set again for each row, so that no row depends on the index an earlier call left behind.
    app.lastAutoplayIndex = c.last;
    EXPECT_EQ(app.getNextTrack(c.current, true, nullptr, c.step, c.stopAtEnd, nullptr), c.expect) << c.what;
  }
  // With shuffle, loadprevious (step -1) moves forward in the order as loadnext does; a seeded
  // source gives a fixed order.
  int seed = 0;
  const int draws[] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3};
  app.randomSource = [&] { return draws[seed++ % 10]; };
  app.shuffle = true;
  // Without an order and an index the next call has to build a new order from the seeded source.
  app.shuffleOrder.clear();
  app.lastAutoplayIndex = -1;
  std::string first = app.getNextTrack("", true, nullptr, 1, false, nullptr);
  // The order agrees with swapping each position in turn with position draw % 5. Draws 3, 1, 4, 1,
  // 5 turn 0 1 2 3 4 into 3 1 2 0 4, then no change, 3 1 4 0 2, 3 0 4 1 2 and at last 2 0 4 1 3.
  EXPECT_EQ(app.shuffleOrder, (std::vector<int>{2, 0, 4, 1, 3}));
  EXPECT_EQ(first, "/m/2.wav");
  EXPECT_EQ(app.getNextTrack(first, true, nullptr, -1, false, nullptr), "/m/0.wav");
  EXPECT_EQ(app.getNextTrack("/m/0.wav", true, nullptr, 1, false, nullptr), "/m/4.wav");
  // An empty list gives nothing.
  app.autoplayFiles = [] { return std::vector<std::string>{}; };
  EXPECT_EQ(app.getNextTrack("", true, nullptr, 1, false, nullptr), "");
}

TEST_F(FrameWork, AutomixPlaysThreeTracksWithGlides) {
  app.autoplayFiles = [] { return std::vector<std::string>{"/t/1.wav", "/t/2.wav", "/t/3.wav"}; };
  app.automixRepeat = false;
  app.crossfaderSpeed = 2;
  app.automixRunning = true;
  frames(1);
  // A single tick fills both decks and starts the first one.
  ASSERT_EQ(loads, (std::vector<std::string>{"0:/t/1.wav", "1:/t/2.wav"}));
  EXPECT_TRUE(plays(0));
  // The states as this test meets them: 1 is on air, 2 is loaded and waiting, 3 is being faded in,
  // 4 has no further track to load.
  EXPECT_EQ(app.automixState[0], 1);
  EXPECT_EQ(app.automixState[1], 2);
  // Play deck 0 to 2 s before its end: deck 1 starts and the crossfader glides to it.
  engines[0].values[1] = 8.1 * 44100;
  // At 8.1 s of 10 s there are 1.9 s left, just less than the 2 s glide, so the change begins in
  // this tick.
  frames(1);
  EXPECT_TRUE(plays(1));
  EXPECT_EQ(app.automixState[1], 3);
  EXPECT_EQ(app.getCrossfader(true), 1.0);
  // 70 frames are 2310 ms, enough for the 2000 ms glide. The position stays where it was put, so
  // only the clock drives the fade.
  frames(70);
  EXPECT_EQ(app.getCrossfader(false), 1.0);
  // Arrived: deck 0 paused, holds the third track, deck 1 on air.
  EXPECT_FALSE(plays(0));
  EXPECT_EQ(loads.back(), "0:/t/3.wav");
  EXPECT_EQ(app.automixState[1], 1);
  EXPECT_EQ(app.automixState[0], 2);
  // The third track: then the list ends without repeat and the deck waits.
  engines[1].values[1] = 8.5 * 44100;
  // 1.5 s are left, so the glide back starts at once, and 80 frames (2640 ms) cover it.
  frames(80);
  EXPECT_EQ(app.getCrossfader(false), 0.0);
  EXPECT_TRUE(plays(0));
  EXPECT_EQ(app.automixState[0], 1);
  EXPECT_EQ(app.automixState[1], 4);
  // With repeat off the list does not wrap: a fourth load would mean that /t/1.wav had come round
  // again.
  EXPECT_EQ(loads.size(), 3u);
}

TEST_F(FrameWork, AutomixPauseModeFadesShortAndStartsAfterThePause) {
  app.autoplayFiles = [] { return std::vector<std::string>{"/t/1.wav", "/t/2.wav"}; };
  // A negative speed asks for a pause of that many seconds instead of an overlap. The glide itself
  // raises it to its lower bound of 0.1 s, hence the fade of about 100 ms.
  app.crossfaderSpeed = -3;
  app.automixRunning = true;
  frames(1);
  engines[0].values[1] = (10000 - 150) * 44.1;
  frames(1);
  // 150 ms before the end is still too early to fade; at 90 ms the fade must have begun.
  EXPECT_EQ(app.getCrossfader(true), 0.0);
  engines[0].values[1] = (10000 - 90) * 44.1;  // 90 ms before the end
  frames(1);
  EXPECT_EQ(app.getCrossfader(true), 1.0);
  // The position is frozen 90 ms before the end, so the moment the track would have ended is
  // worked out from the clock.
  const double endAt = now + 90;
  int fadeFrames = 0;
  while (app.getCrossfader(false) != 1.0 && fadeFrames < 100) frames(1), ++fadeFrames;
  EXPECT_NEAR(fadeFrames * 33.0, 100, 33);
  // A plain-value engine does not stop by itself; the test has to report the end of the track.
  engines[0].values[0] = 0;  // the track ended
  while (!plays(1) && now < endAt + 5000) frames(1);
  // The start can only fall on a tick, up to 33 ms after the pause has run out, which is why the
  // tolerance is 34.
  EXPECT_NEAR(now - endAt, 3000, 34);
}

TEST_F(FrameWork, BeatMatchingModeMatchesOnlyCloseTempos) {
  // Against 120 bpm these are 0.17 % and 0.42 % away; the limit for matching lies between them.
  for (double other : {120.2, 120.5}) {
    Turnova fresh;
    (void)fresh;
    app.autoplayFiles = [] { return std::vector<std::string>{"/t/1.wav", "/t/2.wav"}; };
    app.automixMode = 2;
    app.crossfaderSpeed = 1;
    for (int n = 0; n < 2; ++n) {
      // Both rounds share one app, so the second must start with empty decks and with engine
      // values at normal speed. The loader does not write values[5], so the 1.0 set here survives
      // the load.
      app.automixState[n] = 0;
      app.players[n]->currentPlayer = nullptr;
      engines[n].values.clear();
      engines[n].values[5] = 1.0;
    }
    app.automixRunning = true;
    frames(1);
    // Set after the tick that loads both decks and before the one that starts the change, where
    // the tempos are compared.
    deck(0).bpm = 120.0;
    deck(1).bpm = other;
    engines[0].values[1] = 9.5 * 44100;
    frames(1);
    ASSERT_EQ(app.automixState[1], 3);
    // Deck 1's speed parameter having left 1.0 is the sign that its tempo was adjusted.
    const bool matched = std::abs(engines[1].values[5] - 1.0) > 1e-6;
    EXPECT_EQ(matched, other == 120.2) << other;
  }
}

TEST_F(FrameWork, OneDeckModeWrapsAndAnEmptyListLoadsNothing) {
  app.autoplayFiles = [] { return std::vector<std::string>{"/t/1.wav", "/t/2.wav"}; };
  app.automixMode = 1;
  app.automixRepeat = false;
  app.automixRunning = true;
  frames(1);
  EXPECT_TRUE(plays(0));
  // Each round reports the end of the track and expects the next one on the same deck within a
  // tick. The second round goes from the last track back to the first although repeat is off.
  for (const char* expect : {"0:/t/2.wav", "0:/t/1.wav"}) {
    engines[0].values[0] = 0;  // ended
    frames(1);
    EXPECT_EQ(loads.back(), expect);
    EXPECT_TRUE(plays(0));
  }
  loads.clear();
  app.players[0]->currentPlayer = nullptr;
  app.automixMode = 0;
  app.autoplayFiles = [] { return std::vector<std::string>{}; };
  // 100 ticks with an empty list and an empty deck: the absence of a track must not lead to a load
  // with an empty path.
  frames(100);
  EXPECT_TRUE(loads.empty());
}

TEST_F(FrameWork, TrackChangesReportTheLouderDeckOnceEvery2Seconds) {
  std::vector<std::string> sent;
  app.nowPlayingSink = [&](const std::string& text) { sent.push_back(text); };
  auto title = [](const std::string& text) {
    // The fields between the "\0" separators: Music, enabled, format, artist, title, album, id.
    std::vector<std::string> f;
    size_t at = 0;
    // The separator is the two characters backslash and 0, not a NUL byte. Each one opens a field
    // that runs to the next, so the text before the first is dropped and a separator at the very
    // end yields an empty field.
    while ((at = text.find("\\0", at)) != std::string::npos) {
      at += 2;
      const size_t end = text.find("\\0", at);
      f.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return f;
  };
  // The bare mixer has no settings: now-playing is sent through the sink by hand below.
  give(0, "/a.wav");
  give(1, "/b.wav");
  engines[0].values[0] = engines[1].values[0] = 1;
  app.setCrossfader(false, 0.2);  // deck 0 louder
  // onTrackChange() is called directly here, without ticks, so the 2 s spacing depends only on
  // these steps of the clock.
  now += 2000;
  app.onTrackChange();
  EXPECT_EQ(app.lastReportedPath, "/a.wav");
  // Deck 0 falls silent and leaves deck 1 as the only candidate, yet the change waits until 2 s
  // have passed since the last report.
  engines[0].values[0] = 0;
  now += 1000;
  app.onTrackChange();
  EXPECT_EQ(app.lastReportedPath, "/a.wav");  // not yet 2 s
  now += 1000;
  app.onTrackChange();
  EXPECT_EQ(app.lastReportedPath, "/b.wav");
  // A, B, A: A is one of the last two and is not reported again.
  engines[0].values[0] = 1;
  engines[1].values[0] = 0;
  now += 2000;
  app.onTrackChange();
  EXPECT_EQ(app.lastReportedPath, "/b.wav");

  app.sendNowPlaying("Artist", "Album", "Title", true);
  ASSERT_EQ(sent.size(), 1u);
  const auto f = title(sent[0]);
  ASSERT_GE(f.size(), 8u);
  EXPECT_EQ(f[0], "Music");
  EXPECT_EQ(f[1], "1");
  EXPECT_EQ(f[2], "{0} - {1} (Powered by Turnova)");
  EXPECT_EQ(f[3], "Artist");
  EXPECT_EQ(f[4], "Title");
  EXPECT_EQ(f[5], "Album");
  app.sendNowPlaying("", "", "", false);
  EXPECT_EQ(title(sent[1])[1], "0");
}

TEST_F(FrameWork, CueSheetBesideTheRecordingIsReadByCueReaders) {
  const fs::path dir = fs::temp_directory_path() / ("tnv_cue_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  EXPECT_EQ(Turnova::cueSheetPath("/r/x.flac"), "/r/x.cue");
  EXPECT_EQ(Turnova::cueSheetPath("/r/x.wav"), "/r/x.cue");
  // 754000 ms are 754 s, or 12 min 34 s. Minutes do not roll over into hours: 6000000 ms are 100
  // minutes and take three digits.
  EXPECT_EQ(Turnova::cueIndexTime(754000), "12:34:00");
  EXPECT_EQ(Turnova::cueIndexTime(6000000), "100:00:00");
  const std::string rec = (dir / "x.flac").string();
  std::string refusal;
  app.showAudioMessage = [&](const std::string& text, const std::string&) { refusal = text; };
  // A main output for the recorder to hang on.
  app.audioDeviceFactory = [this](const std::string& name, const std::string&, bool input) {
    auto d = std::make_unique<FakeAudioDevice>(&app, name, input);
    d->channels = 2;
    return d;
  };
  // Every routing entry is reset first, so that the main output on channels 0 and 1 is the only
  // one set up.
  for (auto& r : app.audioRouting) r = DeckSettings();
  app.audioRouting[0].outputDevice = "WASAPI - Default Output";
  app.audioRouting[0].outputChannels[0] = 0;
  app.audioRouting[0].outputChannels[1] = 1;
  app.startAudio();
  app.startRecording(rec);
  ASSERT_TRUE(app.isRecording()) << refusal;
  app.cuePerformer = "DJ \"Q\"";
  // The decks take turns, one playing and the other stopped, and the clock moves 2 s each time, so
  // every round counts as a new track. A hundred of them take the numbering past two digits.
  for (int n = 0; n < 100; ++n) {
    const int d = n % 2;
    give(d, "/music/" + std::to_string(n) + ".wav");
    // Track 1 carries quotes and a line break, which would break the sheet's quoted strings. The
    // checks below expect apostrophes for the quotes and no line break at all.
    deck(d).tag->setFrame("TIT2", n == 1 ? std::string("Say \"hi\"\nnow") : "Track " + std::to_string(n), 3);
    deck(d).tag->setFrame("TPE1", std::string("Artist"), 3);
    engines[d].values[0] = 1;
    engines[1 - d].values[0] = 0;
    now += 2000;
    app.onTrackChange();
  }
  app.stopRecording();
  app.stopAudio(false);
  std::ifstream in(dir / "x.cue");
  std::stringstream text;
  text << in.rdbuf();
  const std::string sheet = text.str();
  EXPECT_NE(sheet.find("PERFORMER \"DJ 'Q'\"\n"), std::string::npos);
  EXPECT_NE(sheet.find("FILE \"x.flac\" FLAC\n"), std::string::npos);
  // The first track starts at zero although the injected clock has already moved on by 2 s.
  EXPECT_NE(sheet.find("  TRACK 01 AUDIO\n    TITLE \"Track 0\"\n    PERFORMER \"Artist\"\n    INDEX 01 00:00:00\n"),
            std::string::npos);
  EXPECT_NE(sheet.find("    TITLE \"Say 'hi'now\"\n"), std::string::npos);
  EXPECT_NE(sheet.find("  TRACK 100 AUDIO\n"), std::string::npos);
  // An independent reader takes every track.
  const std::string cmd = "cueprint -d '%N\\n' '" + (dir / "x.cue").string() + "' 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  // The command sends its errors to the same pipe, so out shows why cueprint failed, including
  // when it is not installed.
  EXPECT_EQ(::pclose(p), 0) << out;
  EXPECT_NE(out.find("100"), std::string::npos) << out;
  fs::remove_all(dir);
}

TEST_F(FrameWork, StressActionsRunOnTheWindowThreadAndTheThreadIsJoined) {
  give(0, "/s.wav");
  ::testing::internal::CaptureStderr();
  {
    Turnova stressed;
    stressed.startStressTest();
    stressed.startStressTest();  // one thread only
    // About 3.3 s of real time: the stress thread runs beside this loop, and its actions get their
    // turn on this thread through tick().
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
      stressed.tick();
    }
  }  // joined here, or the test hangs
  const std::string out = ::testing::internal::GetCapturedStderr();
  size_t actions = 0;
  for (size_t at = out.find("Stability action"); at != std::string::npos; at = out.find("Stability action", at + 1))
    ++actions;
  // The first and the last place of the message must be the same, so the second call did not start
  // another thread.
  EXPECT_EQ(out.find("Stability test started"), out.rfind("Stability test started"));
  EXPECT_GT(actions, 0u) << out;
  EXPECT_EQ(out.find("OFF the window thread"), std::string::npos) << out;
}

// A client of the light-show link.
struct Client {
  // Connects over loopback and only notes the result, so the test can assert it with its own
  // message. The link is worked from the tick, so tests call frames() between say() and read().
  explicit Client(int port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Client() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    // Lets a test close early: the destructor then finds no descriptor and does not close a number
    // that may have been reused.
    fd = -1;
  }
  // Never waits: what the socket does not take now is dropped.
  void say(const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT); }
  // What arrived, waiting at most a little.
  std::string read() {
    std::string out;
    char buf[4096];
    // At most 50 waits of 2 ms, about 100 ms in all. Once something has arrived, the first empty
    // read ends the call, so a reply is returned without using up the time.
    for (int i = 0; i < 50; ++i) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        out.append(buf, static_cast<size_t>(n));
        continue;
      }
      // A receive of 0 bytes is the peer's orderly close. The marker lets tests look for it in the
      // text, after any data that came before it.
      if (n == 0) return out + "<closed>";
      if (!out.empty()) return out;
      ::usleep(2000);
    }
    return out;
  }
  int fd = -1;
  bool connected = false;
};

TEST_F(FrameWork, LightShowLinkAdmitsOneClientWithTheTokenAndRunsOnlyAllowedActions) {
  const fs::path dir = fs::temp_directory_path() / ("tnv_ls_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    std::ofstream values(dir / "values.lst");
    // The words the surface knows. deletefile and effectvstload are listed on purpose: they must
    // be refused although they exist, while frobnicate in the cases below is in no list.
    values << "\"play\",\"1\"\n\"volume\",\"2\"\n\"deletefile\",\"3\"\n\"effectvstload\",\"4\"\n";
  }
  testing::FakeSkinInterface surface(dir.string());
  app.skinInterface = &surface;
  // Port 0 lets the system pick a free port, which link.port() then reports, so parallel runs do
  // not collide.
  NetworkConnection link("127.0.0.1", 0, "secret-token");
  std::vector<std::string> log;
  link.log = [&](const std::string& t) { log.push_back(t); };
  ASSERT_TRUE(link.isListening());
  app.lightShowLink = &link;
  give(0, "/music/a<b>&\"c\".wav");
  engines[0].values[0] = 1;
  deck(0).spectrum.peak = 0;

  // Hostile inputs, one client each: nothing runs and each is named in the log.
  struct Hostile {
    const char* what;
    std::string text;
    const char* logged;
  };
  // The NUL case needs its length spelled out, or the string would end at the NUL: 13 characters
  // of token line, 5 for the opening tag, 5 for the word and 6 for the closing tag make 29. The
  // unterminated tag comes after a valid token, so it is admitted but runs nothing.
  const Hostile hostile[] = {
      {"no token", std::string(300, 'x'), "no token"},
      {"wrong token", "guess\n", "wrong token"},
      {"a huge line", "secret-token\n<cmd>" + std::string(1 << 20, 'a'), "too long"},
      {"deletefile", "secret-token\n<cmd>deletefile /home</cmd>", "refused: deletefile"},
      {"a plug-in load", "secret-token\n<cmd>effectvstload x</cmd>", "refused: effectvstload"},
      {"a script", "secret-token\n<cmd>script:play</cmd>", "not plain text"},
      {"an unknown word", "secret-token\n<cmd>frobnicate</cmd>", "refused: frobnicate"},
      {"NUL bytes", std::string("secret-token\n<cmd>pl\0ay</cmd>", 29), "not plain text"},
      {"nested tags", "secret-token\n<cmd><cmd>play</cmd></cmd>", "not plain text"},
      {"invalid UTF-8", "secret-token\n<cmd>\xff\xfe</cmd>", "not plain text"},
      {"an unterminated tag", "secret-token\n<cmd>play", "admitted"},
  };
  for (const Hostile& h : hostile) {
    Client c(link.port());
    ASSERT_TRUE(c.connected) << h.what;
    c.say(h.text.substr(0, 65536));
    log.clear();
    for (int i = 0; i < 40; ++i) {
      // Feeds the huge line on a little each frame, at most four blocks of 64 KiB, because say()
      // drops what the socket does not take. The other cases fit into the first send.
      for (size_t at = 0; i > 0 && h.text.size() > 65536 && at < 4; ++at) c.say(std::string(65536, 'a'));
      frames(1);
    }
    bool named = false;
    for (const auto& l : log) named = named || l.find(h.logged) != std::string::npos;
    EXPECT_TRUE(named) << h.what;
    EXPECT_TRUE(surface.eventsOf("action").empty()) << h.what;
    c.close();
    // Gives the link ticks to notice the close; until then its one place is taken and the next
    // client would be turned away.
    frames(2);
  }

  // A good client: records for the playing deck, the file name escaped once, zero bands.
  Client c(link.port());
  c.say("secret-token\n<cmd>deck 2 play</cmd>");
  frames(3);
  // The first client is still connected, so this one must be closed and not queued.
  Client second(link.port());
  frames(1);
  EXPECT_NE(second.read().find("<closed>"), std::string::npos);
  deck(0).spectrum.peakTime = now;
  std::string got;
  for (int i = 0; i < 5; ++i) {
    // frames() adds 33 ms before it ticks, so the peak time equals the tick's own time and deck 0
    // counts as freshly measured in each of the five frames.
    deck(0).spectrum.peakTime = now + 33;
    frames(1);
    got += c.read();
  }
  // Only &, < and > are replaced; the quotes stay as they are.
  const std::string escaped = "<FILENAME>/music/a&lt;b&gt;&amp;\"c\".wav</FILENAME>";
  ASSERT_NE(got.find(escaped), std::string::npos) << got;
  // Five frames were read, yet the name may appear only once: it is not repeated with each record.
  EXPECT_EQ(got.find(escaped, got.find(escaped) + 1), std::string::npos);
  const size_t d = got.find("<D>");
  ASSERT_NE(d, std::string::npos);
  // The bands follow the tag as 64 raw bytes, here all zero, which is why std::string with an
  // explicit length is compared and not a C string.
  EXPECT_EQ(got.substr(d + 3, 64), std::string(64, '\0'));
  EXPECT_EQ(got.find("<P>1</P>"), std::string::npos);  // deck 1 was not refreshed
  EXPECT_EQ(surface.eventsOf("action").size(), 2u);   // press and release of play on deck 2

  // A client that closes is noticed at once, and a new one can connect.
  c.close();
  frames(2);
  EXPECT_FALSE(link.isConnected());
  Client third(link.port());
  third.say("secret-token\n");
  frames(3);
  EXPECT_TRUE(link.isConnected());
  app.lightShowLink = nullptr;
  app.skinInterface = nullptr;
  fs::remove_all(dir);
}

TEST_F(FrameWork, LightShowCommandsAreBoundedInRate) {
  const fs::path dir = fs::temp_directory_path() / ("tnv_lr_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  { std::ofstream(dir / "values.lst") << "\"play\",\"1\"\n"; }
  testing::FakeSkinInterface surface(dir.string());
  app.skinInterface = &surface;
  NetworkConnection link("127.0.0.1", 0, "tok");
  std::vector<std::string> log;
  link.log = [&](const std::string& t) { log.push_back(t); };
  app.lightShowLink = &link;
  Client c(link.port());
  std::string flood = "tok\n";
  // 200 commands of 15 characters and the token line make about 3 KB, sent in one go so that the
  // whole flood arrives together.
  for (int i = 0; i < 200; ++i) flood += "<cmd>play</cmd>";
  c.say(flood);
  frames(30);  // well within a second
  // One command leaves two events, the press and the release, hence the half.
  const size_t ran = surface.eventsOf("action").size() / 2;
  EXPECT_GT(ran, 0u);
  EXPECT_LE(ran, static_cast<size_t>(NetworkConnection::kMaxCommandsPerSecond));
  bool named = false;
  for (const auto& l : log) named = named || l.find("too many") != std::string::npos;
  EXPECT_TRUE(named);
  app.lightShowLink = nullptr;
  app.skinInterface = nullptr;
  fs::remove_all(dir);
}

TEST_F(FrameWork, EveryLightShowWordActsOnTheFrontEndThroughItsOwnVocabulary) {
  // The real skin interface takes the place of the fake one, so each word has to reach the decks
  // and the mixer.
  TurnovaSkinInterface surface(&app);
  app.skinInterface = &surface;
  NetworkConnection link("127.0.0.1", 0, "tok");
  std::vector<std::string> log;
  link.log = [&](const std::string& t) { log.push_back(t); };
  app.lightShowLink = &link;
  give(0, "/a.wav");
  give(1, "/b.wav");
  deck(0).bpm = 120;
  deck(1).bpm = 126;
  Client c(link.port());
  c.say("tok\n");
  frames(3);
  ASSERT_TRUE(link.isConnected());
  const auto playing = [&](int n) { return engines[n].values[0]; };
  const auto echo = [&] { return surface.getState(fe::kEffectonoff, "echo", 0, nullptr) ? 1.0 : 0.0; };
  const auto loop = [&] { return deck(0).isLoopActive() ? 1.0 : 0.0; };
  // In this order, each from the state the one before left.
  struct Word {
    const char* command;
    std::function<void()> before;  // none: the state as it is
    std::function<double()> seen;
  };
  // A row passes when the value its seen function reads changes, so its state beforehand must
  // differ from the result: pause relies on the play before it, loop_exit on the loop. For the
  // loop the deck is put at 10 s, since 4 beats at 120 bpm reach back 2 s. The echo command is
  // written with a capital and read back in lower case.
  const Word words[] = {
      {"deck 1 play", [&] { engines[0].values[0] = 0; }, [&] { return playing(0); }},
      {"deck 1 pause", nullptr, [&] { return playing(0); }},
      {"deck 1 play_pause", nullptr, [&] { return playing(0); }},
      {"deck 1 stop", [&] { engines[0].values[1] = 44100 * 5; }, [&] { return playing(0); }},
      {"deck 1 cue", [&] { engines[0].values[0] = 1; engines[0].values[1] = 44100 * 5; }, [&] { return playing(0); }},
      {"deck 2 sync", [&] { engines[0].values[0] = 1; }, [&] { return deck(1).getSpeed(true); }},
      {"deck 1 volume 0.25", nullptr, [&] { return deck(0).volume; }},
      {"crossfader 0.9", nullptr, [&] { return app.getCrossfader(false); }},
      {"deck 1 pitch 0.9", nullptr, [&] { return surface.getValue(fe::kPitch, "", 0); }},
      {"deck 1 eq_high 0.1", nullptr, [&] { return surface.getValue(fe::kEffect, "eq_high", 0); }},
      {"deck 1 eq_mid 0.1", nullptr, [&] { return surface.getValue(fe::kEffect, "eq_mid", 0); }},
      {"deck 1 eq_low 0.1", nullptr, [&] { return surface.getValue(fe::kEffect, "eq_low", 0); }},
      {"deck 1 gain 0.1", nullptr, [&] { return surface.getValue(fe::kEffect, "amp_set", 0); }},
      {"deck 1 loop 4", [&] { engines[0].values[1] = 44100 * 10; }, loop},  // the 4 beats played
      {"deck 1 loop_exit", nullptr, loop},
      {"deck 1 reloop", nullptr, loop},
      {"deck 1 mute", nullptr, [&] { return deck(0).volume; }},
      {"master_volume 0.3", nullptr, [&] { return app.getMasterVolume(); }},
      {"deck 1 pfl", nullptr, [&] { return deck(0).cueLevel.load(); }},
      {"deck 1 effect_active Echo", nullptr, echo},
  };
  for (const Word& w : words) {
    if (w.before) w.before();
    // Read after the preparation and before the command, so a change made by the preparation is
    // not taken for the command's effect.
    const double was = w.seen();
    c.say(std::string("<cmd>") + w.command + "</cmd>");
    bool changed = false;
    // Stops at the first tick that shows the change; later ticks could alter the value again.
    for (int i = 0; i < 50 && !changed; ++i) {
      frames(1);
      changed = w.seen() != was;
    }
    EXPECT_TRUE(changed) << w.command << " left " << was;
  }
  // The sliders stand where the peer put them; mute gives the volume back; sync matched the tempo.
  EXPECT_NEAR(surface.getRelative(fe::kVolumeMaster, "", 0), 0.3, 1e-6);
  EXPECT_NEAR(surface.getRelative(fe::kEffect, "eq_high", 0), 0.1, 1e-6);
  EXPECT_NEAR(surface.getRelative(fe::kEffect, "amp_set", 0), 0.1, 1e-6);
  // Deck 2 at 126 bpm has to slow down to deck 1's 120: 120 / 126 = 0.952.
  EXPECT_NEAR(deck(1).getSpeed(true), 120.0 / 126.0, 1e-3);
  c.say("<cmd>deck 1 mute</cmd>");
  frames(3);
  // The second mute brings back the 0.25 that the volume word had set, not full volume.
  EXPECT_EQ(deck(0).volume, 0.25);
  for (const auto& l : log) EXPECT_EQ(l.find("refused"), std::string::npos) << l;

  // A slider word needs a position; words outside the link's stay refused even when the front
  // end knows them.
  log.clear();
  c.say("<cmd>deck 1 volume</cmd><cmd>deck 1 volume loud</cmd><cmd>keyboard stop</cmd><cmd>volume_player 1</cmd>");
  frames(3);
  std::string said;
  for (const auto& l : log) said += l + "\n";
  EXPECT_NE(said.find("volume needs a position"), std::string::npos) << said;
  EXPECT_NE(said.find("refused: keyboard"), std::string::npos) << said;
  EXPECT_NE(said.find("refused: volume_player"), std::string::npos) << said;
  // Neither the volume command without a number nor the one with a word may have moved the slider.
  EXPECT_EQ(deck(0).volume, 0.25);
  app.lightShowLink = nullptr;
  app.skinInterface = nullptr;
}

TEST_F(FrameWork, ALightShowClientThatSendsNoTokenIsDroppedAfterTheLimitAndTheNextIsAdmitted) {
  NetworkConnection link("127.0.0.1", 0, "tok");
  // The link runs on the test's clock, so the token limit passes without real waiting.
  link.clock = [this] { return now; };
  std::vector<std::string> log;
  link.log = [&](const std::string& t) { log.push_back(t); };
  app.lightShowLink = &link;
  Client silent(link.port());
  silent.say("to");  // the token's start, and no line end
  frames(3);
  Client second(link.port());
  frames(1);
  EXPECT_NE(second.read().find("<closed>"), std::string::npos);  // one client at a time
  // Counted from the first tick the silent client has now waited 99 ms plus this step and one more
  // frame, which is 368 ms short of the limit. The next 500 ms and a frame take it 165 ms past.
  now += NetworkConnection::kTokenWaitMs - 500;
  frames(1);
  EXPECT_EQ(silent.read().find("<closed>"), std::string::npos);
  now += 500;
  frames(1);
  EXPECT_NE(silent.read().find("<closed>"), std::string::npos);
  bool named = false;
  for (const auto& l : log) named = named || l.find("no token in time") != std::string::npos;
  EXPECT_TRUE(named);
  // The dropped client has freed the only place, so a new one can be admitted.
  Client third(link.port());
  third.say("tok\n");
  frames(3);
  EXPECT_TRUE(link.isConnected());
  // The limit is for the token: an admitted client may stay silent.
  now += 60000;
  frames(3);
  EXPECT_TRUE(link.isConnected());
  // link is destroyed at the end of this test, before app, so app must not keep its address.
  app.lightShowLink = nullptr;
}

}  // namespace
}  // namespace deckcore::test
