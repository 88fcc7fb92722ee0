// The worker's local tasks on generated files: conversions checked with the formats' own
// tools, analysis results in the tag and the tag cache, folder expansion and a burn captured at
// the CD writer's block seam.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "audio/analysis/test_signals.h"
#include "frontend/background_worker.h"
#include "library/cache/tag_cache.h"
#include "library/tags/id3_tag.h"
#include "utils/numbers.h"
#include "utils/text.h"
#include "platform/burn/audio_cd_writer.h"
#include "utils/test_support.h"
#include "../../tests/support/ci_skip.h"
#include "../../tests/support/ordinary_user.h"

namespace deckcore {
namespace {

namespace fs = std::filesystem;
namespace ts = testsignals;

bool haveTool(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0; }

// 16-bit stereo samples of any file, decoded by ffmpeg.
std::vector<int16_t> decodeWithFfmpeg(const std::string& path, const std::string& scratch) {
  const std::string raw = scratch + "/decoded.raw";
  fs::remove(raw);
  const std::string command =
      "ffmpeg -v quiet -y -i '" + path + "' -f s16le -acodec pcm_s16le -ac 2 '" + raw + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// The correlation of b with a, sample by sample over the shorter one.
double correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  const size_t n = std::min(a.size(), b.size());
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < n; ++i) {
    ab += double(a[i]) * b[i];
    aa += double(a[i]) * a[i];
    bb += double(b[i]) * b[i];
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

class LocalTasks : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "db");
    testing::internal::CaptureStdout();
    cache = std::make_unique<TagCache>(dir / "db/tagcache2.db");
    testing::internal::GetCapturedStdout();
    TurnovaBackgroundWorker::Options options;
    options.startThread = false;
    options.tagCache = cache.get();
    options.log = [this](const std::string& line) { log.push_back(line); };
    worker = std::make_unique<TurnovaBackgroundWorker>("", options);
  }
  void TearDown() override {
    worker.reset();
    cache.reset();
  }
  // Runs every queued task on this thread.
  void runAll() {
    while (worker->runNextTask()) {
    }
  }
  BackgroundTask* run(int kind, const std::string& source, const std::string& destination = "",
                      const std::string& settings = "") {
    BackgroundTask* task = worker->addTask(kind, source, destination, settings);
    EXPECT_TRUE(worker->runNextTask());
    return task;
  }
  // A stereo tone-and-noise WAV of `seconds` with a title and artist.
  std::string makeWav(const std::string& name, double seconds, int rate = 44100) {
    std::vector<float> left = ts::clickTrack(120, seconds, rate), right = ts::sine(440, seconds, rate, 6000);
    ts::quantise(left, right);
    const std::string path = dir / name;
    EXPECT_TRUE(ts::writeWav(path, left, right, rate));
    CID3v2Tag tag;
    tag.setFrame("TIT2", "Night Drive", 3);
    tag.setFrame("TPE1", "The Testers", 3);
    EXPECT_TRUE(tag.writeToFile(path));
    return path;
  }
  test::ScratchDir dir;
  std::unique_ptr<TagCache> cache;
  std::unique_ptr<TurnovaBackgroundWorker> worker;
  std::vector<std::string> log;
};

TEST_F(LocalTasks, ConversionsDecodeToTheSourceAndCarryItsTags) {
  for (const char* tool : {"ffmpeg", "metaflac", "vorbiscomment"})
    if (!haveTool(tool)) {
      TNV_SKIP_UNLESS_CI() << tool << " is not installed";
    }
  const std::string source = makeWav("source.wav", 6);
  const std::vector<int16_t> original = decodeWithFfmpeg(source, dir.path());
  ASSERT_FALSE(original.empty());
  const struct {
    const char* name;
    bool lossless;
  } cases[] = {{"out.flac", true}, {"out.aiff", true}, {"out.ogg", false}, {"out.mp3", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BackgroundTask* task = run(kTaskConvertSong, source, dir / c.name);
    EXPECT_FALSE(task->failed) << task->getMessage();
    EXPECT_EQ(task->progress.load(), 1.0);
    const std::vector<int16_t> decoded = decodeWithFfmpeg(dir / c.name, dir.path());
    // Same length within one frame (two samples): the MP3's header frame tells the decoder
    // the encoder's delay and padding to trim. The lossy ones line up with the source as well.
    EXPECT_LE(std::abs(long(decoded.size()) - long(original.size())), 2) << decoded.size() << " vs " << original.size();
    if (c.lossless)
      EXPECT_TRUE(decoded == original);
    else
      EXPECT_GT(correlation(original, decoded), 0.99);
  }
  EXPECT_NE(test::runCommand("metaflac --show-tag=TITLE '" + dir / "out.flac" + "'").find("Night Drive"),
            std::string::npos);
  EXPECT_NE(test::runCommand("vorbiscomment -l '" + dir / "out.ogg" + "'").find("The Testers"), std::string::npos);
  // Only the finished files are left: no temporary beside them.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

TEST_F(LocalTasks, AShutdownDuringALongConversionCancelsAndJoinsIt) {
  // The application's shutdown on its own thread: the pending text (which stops the running
  // task), then the worker's end, which joins its thread. CI runs this under AddressSanitizer.
  const std::string source = makeWav("long.wav", 180);
  std::atomic<int> finished{0};
  TurnovaBackgroundWorker::Options options;
  options.tagCache = cache.get();
  options.completion = [](const BackgroundTask&, void* count) { ++*static_cast<std::atomic<int>*>(count); };
  options.completionData = &finished;
  auto threaded = std::make_unique<TurnovaBackgroundWorker>("", options);
  BackgroundTask* converting = threaded->addTask(kTaskConvertSong, source, dir / "long.mp3", "");
  threaded->addTask(kTaskAnalyzeSong, source, "", "");
  ASSERT_TRUE(test::waitFor([&] { return converting->progress.load() > 0.01; }));
  const std::string pending = threaded->getPendingTasksXml();
  EXPECT_FALSE(threaded->threadRunning());
  threaded.reset();
  EXPECT_EQ(finished.load(), 0);
  EXPECT_NE(pending.find("<type>convertsong</type>"), std::string::npos) << pending;
  EXPECT_NE(pending.find("<type>analyzesong</type>"), std::string::npos) << pending;
  // Neither the converted file nor its temporary is left.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_TRUE(entry.path().filename() == "long.wav" || entry.path().filename() == "db") << entry.path();
}

TEST_F(LocalTasks, ConversionRefusesItsOwnSourceAndABrokenSource) {
  const std::string source = makeWav("keep.wav", 2);
  const std::string before = test::runCommand("md5sum '" + source + "'");
  const std::string viaParent = dir.path() + "/../" + fs::path(dir.path()).filename().string() + "/keep.wav";
  for (const std::string& target : {source, dir / "./keep.wav", viaParent}) {
    BackgroundTask* task = run(kTaskConvertSong, source, target);
    EXPECT_TRUE(task->failed) << target;
  }
  EXPECT_EQ(test::runCommand("md5sum '" + source + "'"), before);

  // A FLAC file whose data break off half way.
  const std::string broken = dir / "broken.wav.flac";
  ASSERT_EQ(std::system(("flac -s -f '" + makeWav("whole.wav", 4) + "' -o '" + broken + "'").c_str()), 0);
  fs::resize_file(broken, fs::file_size(broken) / 2);
  BackgroundTask* task = run(kTaskConvertSong, broken, dir / "broken.flac");
  EXPECT_TRUE(task->failed);
  EXPECT_FALSE(fs::exists(dir / "broken.flac"));
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

TEST_F(LocalTasks, AnalysisWritesTempoLengthAndGainOnlyWhereTheyBelong) {
  const int rate = 44100;
  auto clicks = [&](const std::string& name, double seconds) {
    std::vector<float> left = ts::clickTrack(120, seconds, rate), right = left;
    ts::quantise(left, right);
    const std::string path = dir / name;
    EXPECT_TRUE(ts::writeWav(path, left, right, rate));
    return path;
  };
  // Bare: everything is written.
  const std::string bare = clicks("bare.wav", 20);
  BackgroundTask* task = run(kTaskAnalyzeSong, bare, "", "<nbstripes>400</nbstripes>");
  EXPECT_FALSE(task->failed) << task->getMessage();
  CID3v2Tag tag;
  ASSERT_TRUE(tag.readFromFile(bare));
  EXPECT_NEAR(tag.getBpmNumber(), 120.0, 0.1);
  EXPECT_EQ(tag.getFrameText("TLEN"), "20000");
  EXPECT_NE(tag.findFrame("RGAD", true), nullptr);
  TagCache::WaveForm form;
  ASSERT_TRUE(cache->getWaveForm(400, bare, &form));
  EXPECT_EQ(form.heights.size(), 400u);
  EXPECT_EQ(form.low.size(), 400u);

  // Tagged MP3 files: a short song (the tempo's confidence below 99) keeps its tempo, length
  // and gain; a long one gets the measured tempo.
  for (double seconds : {4.0, 60.0}) {
    SCOPED_TRACE(seconds);
    const std::string wav = clicks("tagged" + std::to_string(int(seconds)) + ".wav", seconds);
    const std::string path = wav.substr(0, wav.size() - 4) + ".mp3";
    ASSERT_EQ(std::system(("lame --quiet -b 192 '" + wav + "' '" + path + "'").c_str()), 0);
    CID3v2Tag before;
    before.setBpmNumber(90);
    before.setFrame("TLEN", "12345", 3);
    before.setReplayGain(0.5f, -3.0f, 0.0f);
    ASSERT_TRUE(before.writeToFile(path));
    task = run(kTaskAnalyzeSong, path);
    EXPECT_FALSE(task->failed) << task->getMessage();
    CID3v2Tag after;
    ASSERT_TRUE(after.readFromFile(path));
    EXPECT_NEAR(after.getBpmNumber(), seconds < 50 ? 90.0 : 120.0, 0.1);
    EXPECT_EQ(after.getFrameText("TLEN"), "12345");
    EXPECT_NEAR(after.getReplayGain().trackGain, -3.0, 0.01);
  }
}

TEST_F(LocalTasks, AnalysisFailuresEndTheTaskWithoutWaiting) {
  BackgroundTask* missing = run(kTaskAnalyzeSong, dir / "missing.wav");
  EXPECT_TRUE(missing->failed);
  EXPECT_EQ(missing->getMessage().rfind("Failed to open file " + dir / "missing.wav", 0), 0u) << missing->getMessage();

  std::ofstream(dir / "empty.wav").close();
  EXPECT_TRUE(run(kTaskAnalyzeSong, dir / "empty.wav")->failed);

  // A FLAC file that breaks off half way: the analyser stops short of its stated length.
  std::vector<float> left = ts::clickTrack(120, 8, 44100), right = left;
  ts::quantise(left, right);
  ASSERT_TRUE(ts::writeWav(dir / "short.wav", left, right, 44100));
  ASSERT_EQ(std::system(("flac -s -f '" + dir / "short.wav" + "' -o '" + dir / "short.flac" + "'").c_str()), 0);
  fs::resize_file(dir / "short.flac", fs::file_size(dir / "short.flac") / 2);
  BackgroundTask* shortTask = run(kTaskAnalyzeSong, dir / "short.flac");
  EXPECT_TRUE(shortTask->failed) << "an analyser that stops short";

  // A format that keeps no tag here (AIFF) is no failure: its tag goes into the cache's stored
  // tags (a read-only file, which does fail: the next test).
  const std::string aiff = dir / "song.aiff";
  ASSERT_EQ(std::system(("sox -q '" + dir / "short.wav" + "' '" + aiff + "' trim 0 3 2>/dev/null").c_str()), 0);
  BackgroundTask* task = run(kTaskAnalyzeSong, aiff);
  EXPECT_FALSE(task->failed) << task->getMessage();
  CID3v2Tag stored;
  EXPECT_TRUE(cache->getStoredTag(aiff, stored));
}

TEST_F(LocalTasks, AnAnalysedReadOnlyFileEndsFailedWithItsTagInTheCache) {
  TNV_RUN_AS_ORDINARY_USER();  // root writes into a read-only file anyway
  std::vector<float> left = ts::clickTrack(120, 8, 44100), right = left;
  ts::quantise(left, right);
  const std::string locked = dir / "locked.wav";
  ASSERT_TRUE(ts::writeWav(locked, left, right, 44100));
  ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
  const std::string before = test::runCommand("md5sum '" + locked + "'");
  BackgroundTask* task = run(kTaskAnalyzeSong, locked);
  EXPECT_TRUE(task->failed);
  EXPECT_EQ(task->getMessage(), "Failed to write tag for " + locked);
  CID3v2Tag stored;
  ASSERT_TRUE(cache->getStoredTag(locked, stored));
  EXPECT_NEAR(toDouble(stored.getFrameText("TBPM")), 120, 0.1);
  EXPECT_EQ(test::runCommand("md5sum '" + locked + "'"), before);
}

TEST_F(LocalTasks, AFolderQueuesItsSubFoldersFirstThenItsFilesThenItsRefresh) {
  const std::string root = dir / "music";
  fs::create_directories(root + "/A");
  fs::create_directories(root + "/B");
  std::vector<float> left = ts::clickTrack(120, 1, 44100), right = left;
  ts::quantise(left, right);
  for (const char* name : {"1.wav", "2.wav", "3.wav"}) ASSERT_TRUE(ts::writeWav(root + "/" + name, left, right, 44100));
  fs::create_directory_symlink("..", root + "/A/up");

  BackgroundTask* task = run(kTaskAnalyzeSong, root + "/", "", "<nbstripes>500</nbstripes>");
  EXPECT_FALSE(task->failed) << task->getMessage();
  std::vector<std::string> queued;
  for (BackgroundTask* t : worker->tasks())
    if (t != task) queued.push_back(std::string(backgroundTaskTypeWord(t->kind)) + " " + t->source);
  // A's link back to the music folder leads to a folder already visited: it ends there. The
  // files come in the folder's own order.
  ASSERT_EQ(queued.size(), 6u) << testing::PrintToString(queued);
  EXPECT_EQ(queued[0], "buildtagcache " + root + "/A/");
  EXPECT_EQ(queued[1], "buildtagcache " + root + "/B/");
  std::vector<std::string> analyses(queued.begin() + 2, queued.begin() + 5);
  std::sort(analyses.begin(), analyses.end());
  EXPECT_EQ(analyses, (std::vector<std::string>{"analyzesong " + root + "/1.wav", "analyzesong " + root + "/2.wav",
                                                "analyzesong " + root + "/3.wav"}));
  EXPECT_EQ(queued[5], "buildtagcache " + root + "/");
  for (BackgroundTask* t : worker->tasks()) {
    if (t->kind == kTaskAnalyzeSong && t != task) {
      EXPECT_EQ(taskSetting(t->settings, "nbstripes"), "500");
    }
  }

  // Without a tag cache a folder is refused and nothing is queued.
  TurnovaBackgroundWorker::Options options;
  options.startThread = false;
  TurnovaBackgroundWorker bare("", options);
  BackgroundTask* refused = bare.addTask(kTaskAnalyzeSong, root + "/", "", "");
  ASSERT_TRUE(bare.runNextTask());
  EXPECT_TRUE(refused->failed);
  EXPECT_EQ(refused->getMessage(), "Tag Cache not set");
  EXPECT_EQ(bare.tasks().size(), 1u);
}

// Takes every block the burner hands over (into the test's own strings: the burner deletes
// its writer).
struct CapturingWriter : tnv::burn::AudioCdWriter {
  CapturingWriter(std::string* into, int64_t* blocksAnnounced) : bytes(into), announced(blocksAnnounced) {}
  std::string* bytes;
  int64_t* announced;
  int32_t write(tnv::burn::RedBookBlockSource& source, int64_t blocks, std::atomic<double>& progress) override {
    *announced = blocks;
    uint8_t block[2352];
    for (int64_t k = 0; k < blocks && source.nextBlock(block); ++k)
      bytes->append(reinterpret_cast<const char*>(block), sizeof block);
    progress.store(1.0);
    return 0;
  }
};

TEST_F(LocalTasks, ABurnHandsTheWriterTheWholeTrack) {
  std::vector<float> left = ts::sine(440, 1.0, 44100, 8000), right = ts::clickTrack(120, 1.0, 44100);
  left.resize(44100 + 100);
  right.resize(44100 + 100);
  ts::quantise(left, right);
  ASSERT_TRUE(ts::writeWav(dir / "track.wav", left, right, 44100));
  std::string captured;
  int64_t announced = 0;
  TurnovaBackgroundWorker::Options options;
  options.startThread = false;
  options.makeCdWriter = [&] {
    return std::unique_ptr<tnv::burn::AudioCdWriter>(std::make_unique<CapturingWriter>(&captured, &announced));
  };
  TurnovaBackgroundWorker burning("", options);
  BackgroundTask* task = burning.addTask(kTaskBurnCd, dir / "track.wav", "", "");
  ASSERT_TRUE(burning.runNextTask());
  EXPECT_FALSE(task->failed) << task->getMessage();
  const int64_t frames = 44100 + 100;
  EXPECT_EQ(announced, (frames + 587) / 588);
  ASSERT_EQ(captured.size(), size_t(announced) * 2352);
  for (int64_t i = 0; i < frames; ++i) {
    int16_t l, r;
    std::memcpy(&l, captured.data() + i * 4, 2);
    std::memcpy(&r, captured.data() + i * 4 + 2, 2);
    ASSERT_EQ(l, int16_t(left[i])) << i;
    ASSERT_EQ(r, int16_t(right[i])) << i;
  }
  EXPECT_EQ(run(kTaskBurnCd, dir / "none.wav")->getMessage().rfind("Error opening source", 0), 0u);
}

}  // namespace
}  // namespace deckcore
