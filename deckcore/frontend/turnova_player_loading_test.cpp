// A deck of the second front end loading and unloading real files made by sox, flac, oggenc,
// lame and ffmpeg: lengths, kinds, the tag's tempo and timing events (written by a small
// python3 frame writer), other programs' cue data, the streaming decision over injected memory
// figures, replay gain, the question while a deck plays, failed opens, and what unloading
// writes back and records.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Before the recording interface, whose namespace deckcore::testing would hide gtest's.
#include "utils/test_support.h"
// clang-format off
#include "audio/player/player.h"
#include "deckcore/player_parameters.h"
#include "devices/testing/recording_skin_interface.h"
#include "effects/effect_group.h"
#include "frontend/application.h"
#include "frontend/front_end_fakes.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_player.h"
#include "library/cache/tag_cache.h"
#include "library/tags/id3_tag.h"
#include "platform/forms/prompter.h"
#include "platform/window/gui_thread.h"
#include "utils/formatting.h"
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

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Seconds of audio as soxi -D reports them, in ms.
double soxiMs(const std::string& path) { return std::stod(output("soxi -D '" + path + "'")) * 1000.0; }

// The python3 frame writer: an ID3v2.3 tag of the frames given (id, hex of the data) in front
// of the file's audio.
const char* const kFrameWriter = R"PY(
import struct, sys
path = sys.argv[1]
frames = b''
for spec in sys.argv[2:]:
    fid, hexdata = spec.split(':', 1)
    data = bytes.fromhex(hexdata)
    frames += fid.encode() + struct.pack('>I', len(data)) + b'\0\0' + data
def syncsafe(n):
    return bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])
audio = open(path, 'rb').read()
if audio[:3] == b'ID3':
    audio = audio[10 + ((audio[6] << 21) | (audio[7] << 14) | (audio[8] << 7) | audio[9]):]
open(path, 'wb').write(b'ID3\3\0\0' + syncsafe(len(frames)) + frames + audio)
)PY";

std::string hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : bytes) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

// ETCO data: millisecond format, then (type, 32-bit time) events.
std::string etco(const std::vector<std::pair<int, uint32_t>>& events) {
  std::string d(1, '\x02');
  for (auto [type, t] : events) {
    d.push_back(static_cast<char>(type));
    for (int i = 3; i >= 0; --i) d.push_back(static_cast<char>(t >> (8 * i)));
  }
  return d;
}

std::string groups(uint64_t v, int n) {
  std::string d;
  for (int i = n - 1; i >= 0; --i) d.push_back(static_cast<char>((v >> (7 * i)) & 0x7F));
  return d;
}

// A GEOB frame holding one Serato cue point at `start` ms.
std::string seratoGeob(uint32_t start) {
  std::string object = "\x02\x05" + groups(1, 4) + groups(start, 5) + groups(0x7FFFFFFFFull, 5) + std::string(6, '\0') +
                       groups(0xCC0000, 4) + '\x01' + '\0';
  return std::string("\0application/octet-stream\0\0Serato Markers_\0", 43) + object;
}

// RGAD data: peak (float, little-endian), track gain word, album gain word 0.
std::string rgad(float peak, float gainDb) {
  std::string d(4, '\0');
  std::memcpy(d.data(), &peak, 4);
  uint16_t w = static_cast<uint16_t>(std::lround(std::fabs(gainDb) * 10)) | 0x400 | 0x800 | 0x2000;
  if (gainDb < 0) w |= 0x200;
  d.push_back(static_cast<char>(w >> 8));
  d.push_back(static_cast<char>(w & 0xFF));
  d.append(2, '\0');
  return d;
}

class DeckLoading : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* tool : {"sox", "soxi", "flac", "oggenc", "lame", "ffmpeg", "python3"})
      if (!run(std::string("command -v ") + tool)) missing = tool;
  }
  void SetUp() override {
    if (!missing.empty()) {
      if (std::getenv("CI")) FAIL() << "missing " << missing;
      GTEST_SKIP() << "missing " << missing;
    }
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
  }
  void TearDown() override { app.reset(); }

  void start() {
    FrontEndEnvironment env;
    env.applicationFolder = root + "/app";
    env.now = [this] { return today; };
    env.operations = std::make_shared<test::RecordingFrontEndOperations>();
    env.controllerDevices = std::make_shared<test::FakeControllerDevices>();
    env.runStartupScript = [](Skin&, const std::string&) {};
    app = std::make_unique<Turnova>(std::move(env));
    app->createDecks();
    FrontEndSettings& s = app->application->settings;
    s.autoMatchBpm = false;
    s.streamingMode = 0;
    s.replayGainPreamp = 0;
    for (TurnovaPlayer* deck : app->players) {
      deck->physicalMemoryMb = [this] { return memoryMb; };
      deck->calendarClock = [this] { return clockNow; };
    }
  }
  TurnovaPlayer& deck(int n = 0) { return *app->players[n]; }
  FrontEndSettings& settings() { return app->application->settings; }

  // A tone of `seconds` made by sox, then encoded by the tool of its extension.
  std::string tone(const std::string& name, double seconds = 3.0) {
    const std::string wav = media + "/" + name + ".src.wav", out = media + "/" + name;
    EXPECT_TRUE(run("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth " + std::to_string(seconds) + " sine 440 vol 0.5"));
    const std::string ext = out.substr(out.rfind('.') + 1);
    bool ok = true;
    if (ext == "wav") ok = run("cp '" + wav + "' '" + out + "'");
    if (ext == "flac") ok = run("flac -s -f -o '" + out + "' '" + wav + "'");
    if (ext == "ogg") ok = run("oggenc -Q -o '" + out + "' '" + wav + "'");
    if (ext == "mp3") ok = run("lame --quiet -b 192 '" + wav + "' '" + out + "'");
    if (ext == "mp4" || ext == "m4a") ok = run("ffmpeg -v quiet -y -i '" + wav + "' -c:a aac '" + out + "'");
    EXPECT_TRUE(ok) << out;
    fs::remove(wav);
    return out;
  }
  void writeFrames(const std::string& path, const std::vector<std::pair<std::string, std::string>>& frames) {
    const std::string script = root + "/frames.py";
    std::ofstream(script) << kFrameWriter;
    std::string command = "python3 '" + script + "' '" + path + "'";
    for (const auto& [id, data] : frames) command += " " + id + ":" + hex(data);
    ASSERT_TRUE(run(command));
  }
  std::string logText() { return readBytes(app->application->dataFolder + "/log_dx.txt"); }

  static inline std::string missing;
  test::ScratchDir dir;
  std::string root, media;
  std::unique_ptr<Turnova> app;
  int64_t today = 1710000000;  // 2024-03-09
  int64_t clockNow = 1710000000;
  double memoryMb = 8000;
};

TEST_F(DeckLoading, EachFormatLoadsWithTheLengthSoxiReportsInMemoryAndStreaming) {
  start();
  for (const std::string name : {"tone.wav", "tone.flac", "tone.ogg", "tone.mp3"}) {
    const std::string path = tone(name);
    for (const bool stream : {false, true}) {
      deck().loadTrack(path, true, stream);
      EXPECT_TRUE(deck().sourceLoaded) << name << " " << deck().loadError;
      EXPECT_EQ(deck().playerKind, stream ? 2 : 1) << name;
      EXPECT_NEAR(deck().getLengthMs(), soxiMs(path), 1.0) << name << (stream ? " streaming" : " in memory");
      EXPECT_NE(logText().find("Loaded " + path + " on deck 0: length "), std::string::npos);
    }
  }
}

TEST_F(DeckLoading, VideoAndKaraokeKindsGoByTheExtension) {
  start();
  const std::string audioOnly = tone("audio only.mp4");
  deck().loadTrack(audioOnly, true, false);
  EXPECT_EQ(deck().playerKind, 3);
  EXPECT_TRUE(deck().sourceLoaded) << deck().loadError;  // no picture: its sound plays as a track
  EXPECT_NEAR(deck().getLengthMs(), 3000, 50);
  const std::string video = media + "/x.MP4";
  ASSERT_TRUE(run("ffmpeg -v quiet -y -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i sine=f=440 -t 1 -c:v mpeg4 "
                  "-c:a aac -f mp4 '" + video + "'"));
  deck().loadTrack(video, true, false);
  EXPECT_EQ(deck().playerKind, 3);
  EXPECT_TRUE(deck().sourceLoaded) << deck().loadError;
  struct Case {
    const char* name;
    int kind;
  } cases[] = {{"y.webm", 3}, {"z.mpeg", 3}, {"song.cdg", 4}, {"song.zip", 4}, {"clip.XVID", 3}};
  for (const Case& c : cases) {
    const std::string path = media + "/" + c.name;
    std::ofstream(path) << "not really a " << c.name;
    deck(1).loadTrack(path, true, false);
    EXPECT_EQ(deck(1).playerKind, c.kind) << c.name;
    EXPECT_FALSE(deck(1).sourceLoaded) << c.name;
  }
}

TEST_F(DeckLoading, TheTagGivesTempoTimingEventsAndOtherProgramsCues) {
  start();
  const std::string timed = tone("timed.mp3");
  writeFrames(timed, {{"TBPM", std::string("\0" "128.5", 6)},
                      {"ETCO", etco({{227, 500}, {224, 1000}, {227, 1500}, {225, 2000}, {226, 2500}, {224, 2750}})},
                      {"GEOB", seratoGeob(1234)}});
  deck().loadTrack(timed, true, false);
  ASSERT_TRUE(deck().sourceLoaded) << deck().loadError;
  EXPECT_EQ(deck().bpmConfidence, 200);
  EXPECT_DOUBLE_EQ(deck().bpm, 128.5);
  ASSERT_EQ(deck().cuePoints.size(), 2u);  // the timing events only: Serato's marker is not read
  EXPECT_EQ(deck().cuePoints[0].start, 1000);
  EXPECT_EQ(deck().cuePoints[1].start, 2750);
  ASSERT_EQ(deck().storedLoops.size(), 1u);
  EXPECT_EQ(deck().storedLoops[0].start, 2000);
  EXPECT_EQ(deck().storedLoops[0].end, 2500);
  EXPECT_EQ(deck().beatMarks, (std::vector<double>{500, 1500}));

  const std::string serato = tone("serato.mp3");
  writeFrames(serato, {{"GEOB", seratoGeob(1234)}});
  deck(1).loadTrack(serato, true, false);
  EXPECT_EQ(deck(1).bpmConfidence, 0);
  ASSERT_EQ(deck(1).cuePoints.size(), 1u);
  EXPECT_EQ(deck(1).cuePoints[0].start, 1234);
  EXPECT_EQ(deck(1).cuePoints[0].color, 0xCC0000u);
}

// A load that fails after a tagged track says so where the title stands, and the deck forgets
// the old track's tempo (it went on showing 128.5).
TEST_F(DeckLoading, AFailedLoadShowsItsReasonAndForgetsTheOldTempo) {
  start();
  const std::string timed = tone("tempo.mp3");
  writeFrames(timed, {{"TBPM", std::string("\0" "128.5", 6)}});
  deck().loadTrack(timed, true, false);
  ASSERT_TRUE(deck().sourceLoaded) << deck().loadError;
  ASSERT_DOUBLE_EQ(deck().getBpm(false, false, 0, true), 128.5);
  deck().loadTrack(media + "/gone.mp3", true, false);
  EXPECT_FALSE(deck().sourceLoaded);
  EXPECT_EQ(deck().formatTrackInfo("%[Artist] - %[Title]"), "Could not load gone.mp3: the file does not exist");
  EXPECT_NE(deck().getBpm(false, false, 0, true), 128.5);
  EXPECT_NE(deck().getBpm(false, true, 0, true), 128.5);
  // The next good load shows its own title again.
  deck().loadTrack(tone("again.mp3"), true, false);
  EXPECT_EQ(deck().formatTrackInfo("%[Title]").find("Could not load"), std::string::npos);
}

TEST_F(DeckLoading, StreamingFollowsMemoryAndTheStoredOverview) {
  start();
  settings().streamingMode = 2;
  const std::string path = tone("smart.flac");
  memoryMb = 1000;
  deck().loadTrack(path, true, false);
  EXPECT_EQ(deck().playerKind, 2);
  memoryMb = 4000;
  deck().loadTrack(path, true, false);  // the first load's unload stored its overview
  EXPECT_EQ(deck().playerKind, 2);
  const std::string fresh = tone("fresh.flac");
  deck().loadTrack(fresh, true, false);
  EXPECT_EQ(deck().playerKind, 1);

  // More than 209,715,200 bytes of PCM (over 1189 s at 44.1 kHz stereo) reload as streaming.
  settings().streamingMode = 0;
  const std::string big = media + "/big.flac";
  ASSERT_TRUE(run("sox -n -r 44100 -c 2 -b 16 '" + big + "' trim 0 1200"));
  deck().loadTrack(big, true, false);
  EXPECT_EQ(deck().playerKind, 2);
  EXPECT_TRUE(deck().sourceLoaded);
  EXPECT_NEAR(deck().getLengthMs(), 1200000, 1);
}

TEST_F(DeckLoading, ReplayGainFromTheTagIsCappedAtThePeak) {
  start();
  settings().replayGain = true;
  const std::string quiet = tone("quiet.mp3"), loud = tone("loud.mp3");
  writeFrames(quiet, {{"RGAD", rgad(0.5f, -6.0f)}});
  writeFrames(loud, {{"RGAD", rgad(0.9f, 6.0f)}});
  deck().loadTrack(quiet, true, false);
  EXPECT_NEAR(deck().getReplayGainAmp(), 0.501, 0.001);
  EXPECT_TRUE(deck().replayGainStored);
  EXPECT_NEAR(deck().effects->getParameter(kChainLimiter, 0, 0), 0.501, 0.001);
  deck().loadTrack(loud, true, false);
  EXPECT_NEAR(deck().getReplayGainAmp(), 1.5 / 0.9, 1e-4);
  // Without a stored gain the engine measures it while loading.
  deck().loadTrack(tone("plain.mp3"), true, false);
  EXPECT_EQ(deck().getReplayGainAmp(), 1.0);
  EXPECT_FALSE(deck().replayGainStored);
}

TEST_F(DeckLoading, APlayingDeckAsksAndYesLoadsThePathAsDataOnTheMainThread) {
  tnv::platform::ensureGuiApplication();
  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter scope(prompter);
  start();
  testing::RecordingSkinInterface surface;
  app->skinInterface = &surface;
  settings().warnWhenLoadingTrack = true;
  const std::string first = tone("first.wav");
  deck(1).loadTrack(first, false, false);
  ASSERT_TRUE(deck(1).sourceLoaded);
  deck(1).currentPlayer.load()->setParameter(kPlayerPlayState, 1, 0);
  ASSERT_GT(deck(1).getEngineParameter(kPlayerPlayState), 0.5);

  const std::string awkward = media + "/a \"quoted\", odd %player% name.wav";
  fs::copy_file(tone("second.wav"), awkward);
  prompter.answer(tnv::platform::PromptAnswer::Yes);
  deck(1).loadTrack(awkward, false, false);
  EXPECT_EQ(deck(1).tag->path, first);  // nothing loads before the answer
  for (int i = 0; i < 1000 && surface.actions.size() < 2; ++i) QCoreApplication::processEvents();
  ASSERT_EQ(prompter.asked().size(), 1u);
  EXPECT_EQ(prompter.asked()[0].text, "A song is already playing, are you sure you want to load a new song?");
  ASSERT_EQ(surface.actions.size(), 2u);
  for (const auto& action : surface.actions) {
    EXPECT_EQ(action.valueId, fe::kForceloadsong);
    EXPECT_EQ(action.specifier, awkward);
    EXPECT_EQ(action.player, 1);
    EXPECT_EQ(action.thread, std::this_thread::get_id());
  }
  // The actions' branch then loads it as forced.
  deck(1).loadTrack(surface.actions[0].specifier, true, false);
  EXPECT_EQ(deck(1).tag->path, awkward);
  EXPECT_TRUE(deck(1).sourceLoaded);
  app->skinInterface = nullptr;
}

TEST_F(DeckLoading, UnloadingWritesTimingEventsOnceAndAFailedOpenWritesNothing) {
  start();
  const std::string path = tone("cues.mp3");
  deck().loadTrack(path, true, false);
  ASSERT_TRUE(deck().sourceLoaded);
  for (double at : {2500.7, 750.2}) {
    CuePointRecord cue;
    cue.start = at;
    cue.set = true;
    deck().cuePoints.push_back(cue);
  }
  deck().beatMarks = {100, 600};
  deck().unloadTrack();
  const std::string etcoData = *deck().tag->findFrame("ETCO", true);
  deck().tag->changed = false;
  deck().unloadTrack();  // the lists equal the tag's events: nothing new
  EXPECT_FALSE(deck().tag->changed);
  EXPECT_EQ(*deck().tag->findFrame("ETCO", true), etcoData);
  deck().tag->changed = true;  // the first unload's edit, for the end of the run to write

  // A file cut to 200 bytes opens as nothing: no source, the reason shown and logged.
  const std::string cut = media + "/cut.mp3";
  fs::copy_file(tone("whole.mp3"), cut);
  fs::resize_file(cut, 200);
  const std::string cutBytes = readBytes(cut);
  deck(1).loadTrack(cut, true, false);
  EXPECT_FALSE(deck(1).sourceLoaded);
  EXPECT_FALSE(deck(1).loadError.empty());
  EXPECT_NE(deck(1).deckText.find("Could not load cut.mp3"), std::string::npos) << deck(1).deckText;
  EXPECT_NE(logText().find("Error: could not load " + cut + " on deck 1"), std::string::npos);
  deck(1).unloadTrack();
  app.reset();  // the end of the run writes the edited tags
  EXPECT_EQ(readBytes(cut), cutBytes);
  // The python3 reader sees the cue points and beat marks the deck wrote.
  const std::string events = output("/usr/bin/python3 -c \"import mutagen.id3 as i; "
                                    "print(sorted((t & 255, ms) for t, ms in i.ID3('" + path + "')['ETCO'].events))\"");
  EXPECT_EQ(events, "[(224, 750), (224, 2500), (227, 100), (227, 600)]\n");
}

TEST_F(DeckLoading, APlayOfOver40SecondsGoesIntoTheHistoryAndLeavesTheWaitList) {
  start();
  const std::string played = tone("played.mp3"), other = tone("other.mp3");
  const std::string waitList = app->application->playlistsFolder + "/waitlist.m3u";
  const std::string history = app->application->historyFolder + "/" + formatLocalTime("%y-%m-%d", today) + ".m3u";
  std::ofstream(waitList) << played << "\n" << other << "\n";
  const std::string waitBefore = readBytes(waitList), historyBefore = readBytes(history);
  const auto play = [&](int seconds) {
    settings().deleteFromWaitlistOnLoad = true;
    deck().loadTrack(played, true, false);
    ASSERT_TRUE(deck().sourceLoaded);
    deck().hasPlayed = true;
    deck().firstPlayTime = clockNow;
    clockNow += seconds;
    CuePointRecord cue;
    cue.start = 1000;
    cue.set = true;
    deck().cuePoints.push_back(cue);
    deck().unloadTrack();
    deck().unloadTrack();  // a play is recorded once
  };

  // 40 seconds: neither list changes; the cue and the overview are stored all the same.
  play(40);
  EXPECT_EQ(deck().tag->getTimingEvent(224, 0), 1000);
  TagCache::WaveForm stored;
  EXPECT_TRUE(app->application->tagCache->getWaveForm(300, played, &stored));
  EXPECT_EQ(stored.heights.size(), 300u);
  app.reset();
  EXPECT_EQ(readBytes(waitList), waitBefore);
  EXPECT_EQ(readBytes(history), historyBefore);

  // 41 seconds: the day's history gains it once, the wait list loses it.
  start();
  play(41);
  app.reset();
  const std::string waitAfter = readBytes(waitList), historyAfter = readBytes(history);
  EXPECT_EQ(waitAfter.find(played), std::string::npos) << waitAfter;
  EXPECT_NE(waitAfter.find(other), std::string::npos) << waitAfter;
  EXPECT_NE(historyAfter.find(played), std::string::npos) << historyAfter;
  EXPECT_EQ(historyAfter.find(played), historyAfter.rfind(played)) << historyAfter;
}

}  // namespace
}  // namespace deckcore
