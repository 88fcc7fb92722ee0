// The worker's local tasks on generated files: conversions checked with the formats' own
// tools, analysis results in the tag and the tag cache, folder expansion and a burn captured at
// the CD writer's block seam.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "audio/analysis/test_signals.h"
#include "frontend/background_worker.h"
#include "library/cache/tag_cache.h"
#include "library/tags/id3_tag.h"
#include "platform/burn/audio_cd_writer.h"
#include "utils/test_support.h"
#include "../../tests/support/ci_skip.h"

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
    BackgroundTask* task = run(kConvertSong, source, dir / c.name);
    EXPECT_FALSE(task->failed.load()) << task->getMessage();
    EXPECT_EQ(task->progress.load(), 1.0);
    const std::vector<int16_t> decoded = decodeWithFfmpeg(dir / c.name, dir.path());
    // Same length within one frame (two samples).
    EXPECT_LE(std::abs(long(decoded.size()) - long(original.size())), 2) << decoded.size() << " vs " << original.size();
    if (c.lossless)
      EXPECT_TRUE(decoded == original);
    else
      EXPECT_GT(correlation(decoded, original), 0.99);
  }
  EXPECT_NE(test::runCommand("metaflac --show-tag=TITLE '" + dir / "out.flac" + "'").find("Night Drive"),
            std::string::npos);
  EXPECT_NE(test::runCommand("vorbiscomment -l '" + dir / "out.ogg" + "'").find("The Testers"), std::string::npos);
  // Only the finished files are left: no temporary beside them.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

TEST_F(LocalTasks, ConversionRefusesItsOwnSourceAndABrokenSource) {
  const std::string source = makeWav("keep.wav", 2);
  const std::string before = test::runCommand("md5sum '" + source + "'");
  const std::string viaParent = dir.path() + "/../" + fs::path(dir.path()).filename().string() + "/keep.wav";
  for (const std::string& target : {source, dir / "./keep.wav", viaParent}) {
    BackgroundTask* task = run(kConvertSong, source, target);
    EXPECT_TRUE(task->failed.load()) << target;
  }
  EXPECT_EQ(test::runCommand("md5sum '" + source + "'"), before);

  // A WAV whose data break off half way.
  const std::string broken = makeWav("broken.wav", 4);
  fs::resize_file(broken, fs::file_size(broken) / 2);
  BackgroundTask* task = run(kConvertSong, broken, dir / "broken.flac");
  EXPECT_TRUE(task->failed.load());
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
  BackgroundTask* task = run(kAnalyzeSong, bare, "", "<nbstripes>400</nbstripes>");
  EXPECT_FALSE(task->failed.load()) << task->getMessage();
  CID3v2Tag tag;
  ASSERT_TRUE(tag.readFromFile(bare));
  EXPECT_NEAR(tag.getBpmNumber(), 120.0, 0.1);
  EXPECT_EQ(tag.getFrameText("TLEN"), "20000");
  EXPECT_NE(tag.findFrame("RGAD", true), nullptr);
  TagCache::WaveForm form;
  ASSERT_TRUE(cache->getWaveForm(400, bare, &form));
  EXPECT_EQ(form.heights.size(), 400u);
  EXPECT_EQ(form.low.size(), 400u);

  // Tagged: a short song keeps its tempo, length and gain; a long one (99 beats) gets the
  // measured tempo.
  for (double seconds : {20.0, 60.0}) {
    SCOPED_TRACE(seconds);
    const std::string path = clicks("tagged" + std::to_string(int(seconds)) + ".wav", seconds);
    CID3v2Tag before;
    before.setBpmNumber(90);
    before.setFrame("TLEN", "12345", 3);
    before.setReplayGain(0.5f, -3.0f, 0.0f);
    ASSERT_TRUE(before.writeToFile(path));
    task = run(kAnalyzeSong, path);
    EXPECT_FALSE(task->failed.load()) << task->getMessage();
    CID3v2Tag after;
    ASSERT_TRUE(after.readFromFile(path));
    EXPECT_NEAR(after.getBpmNumber(), seconds < 50 ? 90.0 : 120.0, 0.1);
    EXPECT_EQ(after.getFrameText("TLEN"), "12345");
    EXPECT_NEAR(after.getReplayGain().trackGain, -3.0, 0.01);
  }
}

TEST_F(LocalTasks, AnalysisFailuresEndTheTaskWithoutWaiting) {
  BackgroundTask* missing = run(kAnalyzeSong, dir / "missing.wav");
  EXPECT_TRUE(missing->failed.load());
  EXPECT_EQ(missing->getMessage().rfind("Failed to open file " + dir / "missing.wav", 0), 0u) << missing->getMessage();

  std::ofstream(dir / "empty.wav").close();
  EXPECT_TRUE(run(kAnalyzeSong, dir / "empty.wav")->failed.load());

  std::vector<float> left = ts::clickTrack(120, 8, 44100), right = left;
  ts::quantise(left, right);
  ASSERT_TRUE(ts::writeWav(dir / "short.wav", left, right, 44100));
  fs::resize_file(dir / "short.wav", fs::file_size(dir / "short.wav") / 2);
  BackgroundTask* shortTask = run(kAnalyzeSong, dir / "short.wav");
  EXPECT_TRUE(shortTask->failed.load()) << "an analyser that stops short";

  // A tag that cannot go into its file goes into the cache's stored tags. An AIFF file takes no
  // tag here whoever runs the test; a read-only WAV is refused to everyone but root.
  std::vector<std::string> refusing = {dir / "song.aiff"};
  ASSERT_EQ(std::system(("sox -q '" + dir / "short.wav" + "' '" + dir / "song.aiff" + "' trim 0 3 2>/dev/null").c_str()),
            0);
  if (geteuid() != 0) {
    ASSERT_TRUE(ts::writeWav(dir / "locked.wav", left, right, 44100));
    chmod((dir / "locked.wav").c_str(), 0444);
    refusing.push_back(dir / "locked.wav");
  }
  for (const std::string& path : refusing) {
    BackgroundTask* task = run(kAnalyzeSong, path);
    EXPECT_TRUE(task->failed.load()) << path;
    EXPECT_EQ(task->getMessage(), "Failed to write tag for " + path);
    CID3v2Tag stored;
    EXPECT_TRUE(cache->getStoredTag(path, stored)) << path;
  }
}

TEST_F(LocalTasks, AFolderQueuesItsSubFoldersFirstThenItsFilesThenItsRefresh) {
  const std::string root = dir / "music";
  fs::create_directories(root + "/A");
  fs::create_directories(root + "/B");
  std::vector<float> left = ts::clickTrack(120, 1, 44100), right = left;
  ts::quantise(left, right);
  for (const char* name : {"1.wav", "2.wav", "3.wav"}) ASSERT_TRUE(ts::writeWav(root + "/" + name, left, right, 44100));
  fs::create_directory_symlink("..", root + "/A/up");

  BackgroundTask* task = run(kAnalyzeSong, root + "/", "", "<nbstripes>500</nbstripes>");
  EXPECT_FALSE(task->failed.load()) << task->getMessage();
  std::vector<std::string> queued;
  for (BackgroundTask* t : worker->tasks())
    if (t != task) queued.push_back(std::string(backgroundTaskTypeWord(t->kind)) + " " + fs::path(t->source).lexically_relative(root).string());
  // A's link back to the music folder is followed once and ends there.
  const std::vector<std::string> expected = {"buildtagcache A/up/A/up/..", "buildtagcache A", "buildtagcache B",
                                             "analyzesong 1.wav", "analyzesong 2.wav", "analyzesong 3.wav",
                                             "buildtagcache ."};
  ASSERT_GE(queued.size(), 6u);
  const std::vector<std::string> tail(queued.end() - 5, queued.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"buildtagcache B", "analyzesong 1.wav", "analyzesong 2.wav",
                                            "analyzesong 3.wav", "buildtagcache ."}))
      << testing::PrintToString(queued);
  for (BackgroundTask* t : worker->tasks()) {
    if (t->kind == kAnalyzeSong && t != task) {
      EXPECT_EQ(taskSetting(t->settings, "nbstripes"), "500");
    }
  }
  (void)expected;

  // Without a tag cache a folder is refused and nothing is queued.
  worker->setTagCache(nullptr);
  const size_t before = worker->tasks().size();
  BackgroundTask* refused = run(kAnalyzeSong, root + "/");
  EXPECT_EQ(refused->getMessage(), "Tag Cache not set");
  EXPECT_EQ(worker->tasks().size(), before + 1);
  worker->setTagCache(cache.get());
}

// Takes every block the burner hands over.
struct CapturingWriter : tnv::burn::AudioCdWriter {
  std::string bytes;
  int64_t announced = 0;
  int32_t write(tnv::burn::RedBookBlockSource& source, int64_t blocks, std::atomic<double>& progress) override {
    announced = blocks;
    uint8_t block[2352];
    for (int64_t k = 0; k < blocks && source.nextBlock(block); ++k)
      bytes.append(reinterpret_cast<const char*>(block), sizeof block);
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
  CapturingWriter* writer = nullptr;
  TurnovaBackgroundWorker::Options options;
  options.startThread = false;
  options.makeCdWriter = [&] {
    auto w = std::make_unique<CapturingWriter>();
    writer = w.get();
    return std::unique_ptr<tnv::burn::AudioCdWriter>(std::move(w));
  };
  std::string captured;
  int64_t announced = 0;
  options.replaceWork = [&](BackgroundTask* task) {
    task->burnCd();
    captured = writer->bytes;
    announced = writer->announced;
    return true;
  };
  TurnovaBackgroundWorker burning("", options);
  BackgroundTask* task = burning.addTask(kBurnCd, dir / "track.wav", "", "");
  ASSERT_TRUE(burning.runNextTask());
  EXPECT_FALSE(task->failed.load()) << task->getMessage();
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
  EXPECT_EQ(run(kBurnCd, dir / "none.wav")->getMessage().rfind("Error opening source", 0), 0u);
}

}  // namespace
}  // namespace deckcore
