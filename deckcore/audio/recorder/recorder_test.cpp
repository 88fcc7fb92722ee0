#include "audio/recorder/recorder.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/mixer/engine_state.h"
#include "audio/recorder/recorder_output.h"
#include "deckcore/recorder.h"
#include "utils/files.h"
#include "utils/test_support.h"

namespace deckcore {
namespace {

using test::runCommand;
using test::ScratchDir;
using test::waitFor;

uint32_t le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}
uint32_t be32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}
int16_t le16(const std::string& b, size_t at) {
  return static_cast<int16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// A stereo tone in the 16-bit range; the right channel a fifth above.
float tone(int64_t frame, int channel) {
  const double hz = channel ? 660.0 : 440.0;
  return static_cast<float>(std::round(12000 * std::sin(2 * std::numbers::pi * hz * frame / 44100.0)));
}

void feedTone(Recorder& r, int64_t frames, int64_t from = 0) {
  for (int64_t f = from; f < from + frames; ++f) r.addSample(tone(f, 0), tone(f, 1));
}

// Raw 16-bit little-endian samples a command writes to standard output.
std::vector<int16_t> decodeRaw(const std::string& command) {
  const std::string file = testing::TempDir() + "tnv_recorder_" + std::to_string(getpid()) + ".raw";
  runCommand(command + " > '" + file + "' 2>/dev/null");
  const std::string raw = readFileToString(file);
  std::remove(file.c_str());
  std::vector<int16_t> v(raw.size() / 2);
  std::memcpy(v.data(), raw.data(), v.size() * 2);
  return v;
}

class RecorderTest : public testing::Test {
 protected:
  void SetUp() override { setenv("XDG_DATA_HOME", dir.path().c_str(), 1); }
  ScratchDir dir;
};

TEST_F(RecorderTest, PcmFilesCarryTheirSizesAndTheRoundedSamples) {
  struct Case {
    const char* name;
    int format, channels;
    int64_t frames;
    std::vector<std::pair<size_t, uint32_t>> le, be;  // header fields expected at offsets
  };
  const Case cases[] = {
      {"stereo.wav", kRecordWav, 2, 44100, {{4, 176436}, {40, 176400}, {32, 4 | 16 << 16}}, {}},
      {"four.wav", kRecordWav, 4, 44100, {{4, 352836}, {40, 352800}, {32, 8 | 16 << 16}}, {}},
      {"empty.wav", kRecordWav, 2, 0, {{4, 36}, {40, 0}}, {}},
      {"stereo.aiff", kRecordAiff, 2, 44100, {}, {{4, 176446}, {42, 176408}}},
  };
  // The edge values come first, then the tone.
  const float edges[] = {40000, -0.6f, 0.6f, -40000};
  const int16_t rounded[] = {32767, -1, 1, -32767};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    {
      Recorder r(c.format, 44100, path, c.channels, 0);
      ASSERT_FALSE(r.failed()) << r.failure();
      std::vector<float> v(c.channels);
      for (int64_t n = 0; n < c.frames * c.channels; ++n) {
        const int64_t f = n / c.channels;
        v[n % c.channels] = n < 4 ? edges[n] : tone(f, n % 2);
        if (n % c.channels == c.channels - 1) {
          if (c.channels == 2) r.addSample(v[0], v[1]);
          else r.addFrame(v.data());
        }
      }
    }
    const std::string b = readFileToString(path);
    for (auto [at, value] : c.le) EXPECT_EQ(le32(b, at), value) << "at " << at;
    for (auto [at, value] : c.be) EXPECT_EQ(be32(b, at), value) << "at " << at;
    if (c.format == kRecordAiff) {
      EXPECT_EQ(be32(b, 22), static_cast<uint32_t>(c.frames));
    }
    EXPECT_EQ(runCommand("soxi -s '" + path + "'"), std::to_string(c.frames) + "\n");
    if (c.format == kRecordWav && c.frames) {
      for (int n = 0; n < 4; ++n) EXPECT_EQ(le16(b, 44 + 2 * n), rounded[n]) << n;
      EXPECT_EQ(le16(b, 44 + 2 * c.channels * 1000), static_cast<int16_t>(tone(1000, 0)));
    }
  }
}

// A reader that fell behind while it copied learns how much of its copy the writer overwrote.
TEST(RecorderRing, AReaderLappedDuringItsCopyDropsWhatWasOverwritten) {
  RecorderRing<int16_t> ring;
  for (int i = 0; i < 100; ++i) ring.append2(1, 1);
  ASSERT_EQ(ring.available(), 200u);
  EXPECT_EQ(ring.overwrittenSinceCopy(200), 0u);  // nothing written since
  // The writer goes on while the reader copies: it nears the reader's values, then laps them.
  const uint64_t free = kRecorderRingValues - 200;
  for (uint64_t i = 0; i + 2 < free; i += 2) ring.append2(2, 2);
  EXPECT_EQ(ring.overwrittenSinceCopy(200), 0u);
  ring.append2(2, 2);  // the last free pair; the next one the writer writes is the reader's first
  EXPECT_EQ(ring.overwrittenSinceCopy(200), 2u);
  for (int i = 0; i < 50; ++i) ring.append2(3, 3);
  EXPECT_EQ(ring.overwrittenSinceCopy(200), 102u);
  for (int i = 0; i < 500; ++i) ring.append2(3, 3);
  EXPECT_EQ(ring.overwrittenSinceCopy(200), 200u);
}

TEST(RecorderOutputs, PcmFilesTakeNoMoreThanTheir32BitSizesHold) {
  std::string error;
  // The largest data that keeps the RIFF size (data + 36) and the form size (data + 46) in 32 bits.
  EXPECT_EQ(openWavOutput(std::tmpfile(), 44100, 2, &error)->frameLimit(), (0xFFFFFFFFll - 36) / 4);
  EXPECT_EQ(openWavOutput(std::tmpfile(), 44100, 6, &error)->frameLimit(), (0xFFFFFFFFll - 36) / 12);
  EXPECT_EQ(openAiffOutput(std::tmpfile(), 44100, &error)->frameLimit(), (0xFFFFFFFFll - 46) / 4);
}

TEST_F(RecorderTest, AiffWavesCompareWithWhatSoxReads) {
  const std::string path = dir / "t.aiff";
  {
    Recorder r(kRecordAiff, 44100, path, 2, 0);
    feedTone(r, 44100);
  }
  const std::vector<int16_t> v = decodeRaw("sox '" + path + "' -t raw -e signed -b 16 -L -");
  ASSERT_EQ(v.size(), 88200u);
  for (int f : {0, 1, 777, 44099}) {
    EXPECT_EQ(v[2 * f], tone(f, 0));
    EXPECT_EQ(v[2 * f + 1], tone(f, 1));
  }
}

TEST_F(RecorderTest, FlacDecodesToTheInput) {
  const std::string path = dir / "t.flac";
  {
    Recorder r(kRecordFlac, 44100, path, 2, 1);
    feedTone(r, 50000);
  }
  EXPECT_NE(runCommand("flac -t -s '" + path + "' 2>&1; echo rc=$?").find("rc=0"), std::string::npos);
  const std::vector<int16_t> v = decodeRaw("flac -d -s -c --force-raw-format --endian=little --sign=signed '" + path + "'");
  ASSERT_EQ(v.size(), 100000u);
  for (int f = 0; f < 50000; ++f) ASSERT_EQ(v[2 * f], tone(f, 0)) << f;
}

TEST_F(RecorderTest, OggKeepsEveryFrameIncludingThePartialLastBlock) {
  const std::string path = dir / "t.ogg";
  const int frames = 44100 + 500;
  {
    Recorder r(kRecordOgg, 44100, path, 2, 0.5f);
    feedTone(r, frames);
  }
  EXPECT_NE(runCommand("ogginfo '" + path + "' >/dev/null 2>&1; echo rc=$?").find("rc=0"), std::string::npos);
  const std::vector<int16_t> v = decodeRaw("oggdec -Q -R -o - '" + path + "'");
  ASSERT_EQ(v.size(), 2u * frames);
  double signal = 0, noise = 0;
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < 2; ++c) {
      signal += tone(f, c) * tone(f, c);
      noise += (v[2 * f + c] - tone(f, c)) * (v[2 * f + c] - tone(f, c));
    }
  EXPECT_GT(10 * std::log10(signal / noise), 40.0);
}

TEST_F(RecorderTest, Mp3DecodesToTheRecordedLengthAndTakesItsBitrateFromThePath) {
  const std::string path = dir / "t.MP3";
  Recorder* r = Recorder::createForPath(path, 44100, 0);
  ASSERT_FALSE(r->failed()) << r->failure();
  EXPECT_EQ(r->getParameter(3), kRecordMp3);
  const int frames = 44100 * 2 + 100;  // the last encoder frame only partly filled
  feedTone(*r, frames);
  delete r;
  // The header frame's delay and padding trim both decoders' output to the frames recorded.
  for (const std::string& decoder : {"mpg123 -q -s '" + path + "'", "ffmpeg -v quiet -i '" + path + "' -f s16le -"})
    EXPECT_EQ(decodeRaw(decoder).size() / 2, static_cast<size_t>(frames)) << decoder;
  EXPECT_EQ(runCommand("ffprobe -v error -show_entries stream=codec_name,bit_rate -of csv=p=0 '" + path + "'"),
            "mp3,192000\n");
}

TEST_F(RecorderTest, CreateForPathChoosesTheFormatByEnding) {
  const std::pair<const char*, int> cases[] = {{"a.WAVE", kRecordWav}, {"a.ogg", kRecordOgg},
                                               {"a.Aif", kRecordAiff}, {"a.flac", kRecordFlac}, {"a.txt", 0}};
  for (auto [name, format] : cases) {
    std::unique_ptr<Recorder> r(Recorder::createForPath(dir / name, 44100, -1));
    EXPECT_EQ(r->getParameter(3), format) << name;
    EXPECT_EQ(r->failed(), format == 0) << name;
  }
}

TEST_F(RecorderTest, AnEmptyPathRecordsToANewWorkingFileInTheRecordingsFolder) {
  const std::string folder = dir / "Turnova/recordings";
  std::unique_ptr<Recorder> first(new Recorder(kRecordFlac, 44100, "", 2, 1));
  ASSERT_FALSE(first->failed()) << first->failure();
  EXPECT_EQ(first->path(), folder + "/working00.flac");
  ASSERT_TRUE(writeFileAtomically(folder + "/working01.flac", "keep"));
  std::unique_ptr<Recorder> second(new Recorder(kRecordFlac, 44100, "", 2, 1));
  EXPECT_EQ(second->path(), folder + "/working02.flac");
  EXPECT_EQ(readFileToString(folder + "/working01.flac"), "keep");
}

TEST_F(RecorderTest, WaitForSoundDropsLeadingSilence) {
  const std::string path = dir / "w.wav";
  {
    Recorder r(kRecordWav, 44100, path, 2, 0);
    r.setWaitForSound(1);
    // Silence keeps arriving, as from the audio thread, while passes run: none of it is written.
    std::atomic<bool> fed{false};
    std::thread audio([&] {
      for (int f = 0; f < 3 * 44100; ++f) r.addSample(0, 0);
      fed.store(true);
    });
    while (!fed.load()) r.process();
    audio.join();
    r.process();
    EXPECT_EQ(r.getParameter(8), 1);
    EXPECT_EQ(r.getParameter(4), 0);
    r.addSample(0, 5);
    feedTone(r, 1000, 1);
    // The recorder thread may be draining at the same moment, and then this pass leaves it
    // the ring: wait for the written length instead.
    EXPECT_TRUE(waitFor([&] {
      r.process();
      return r.getParameter(4) >= 1001 * 1000.0 / 44100 - 1e-9;
    }));
    EXPECT_EQ(r.getParameter(8), 0);
    EXPECT_NEAR(r.getParameter(4), 1001 * 1000.0 / 44100, 1e-9);
  }
  const std::string b = readFileToString(path);
  EXPECT_EQ(le32(b, 40), 1001u * 4);
  EXPECT_EQ(le16(b, 46), 5);
}

TEST_F(RecorderTest, AnEleventhRecorderFailsToStart) {
  std::vector<std::unique_ptr<Recorder>> running;
  for (int i = 0; i < kRecorderSlots; ++i) {
    running.emplace_back(new Recorder(kRecordWav, 44100, dir / ("r" + std::to_string(i) + ".wav"), 2, 0));
    ASSERT_FALSE(running.back()->failed());
  }
  Recorder extra(kRecordWav, 44100, dir / "extra.wav", 2, 0);
  EXPECT_TRUE(extra.failed());
  EXPECT_EQ(extra.getParameter(3), 0);
  EXPECT_FALSE(fileOrFolderExists(dir / "extra.wav"));
  EXPECT_TRUE(isRecorderThreadRunning());
  running.clear();
  EXPECT_FALSE(isRecorderThreadRunning());
}

// A write that fails (a file-size limit stands in for a full disk: write() fails with EFBIG)
// stops the recording with the error parameter and the file's path and reason, and the file is
// finished there and then, before the recorder is closed: it decodes, without a complaint of the
// decoder, to the tone up to where it stopped, its header's sizes (or FLAC's length) saying so.
TEST_F(RecorderTest, AFailedWriteStopsTheRecordingAndLeavesAFileThatPlaysUpToThere) {
  struct Case {
    const char* name;
    int format;
    float quality;
    std::string check;  // a command that prints rc=0 when the file is whole
    std::string decode;  // raw 16-bit stereo to standard output
    bool exact;          // the samples are the tone's (else a lossy codec's: its level is)
    rlim_t limit;        // bytes: a few seconds of the format
  };
  const Case cases[] = {
      {"full.wav", kRecordWav, 1, "sox -V2 '%' -n 2>&1; echo rc=$?", "sox '%' -t raw -e signed -b 16 -L -", true, 160 * 1024},
      {"full.aiff", kRecordAiff, 1, "sox -V2 '%' -n 2>&1; echo rc=$?", "sox '%' -t raw -e signed -b 16 -L -", true, 160 * 1024},
      // A FLAC cut short has no MD5 of its samples (unset, as the format allows).
      {"full.flac", kRecordFlac, 1, "flac -t -s '%' 2>&1 | grep -v 'MD5 signature since it was unset'; flac -t -s '%' 2>/dev/null; echo rc=$?",
       "flac -d -s -c --force-raw-format --endian=little --sign=signed '%'", true, 160 * 1024},
      {"full.ogg", kRecordOgg, 0.5f, "oggdec -Q -o /dev/null '%' 2>&1; echo rc=$?", "oggdec -Q -R -o - '%'", false, 24 * 1024},
      {"full.mp3", kRecordMp3, 128, "ffmpeg -v error -i '%' -f null - 2>&1; echo rc=$?",
       "ffmpeg -v quiet -i '%' -f s16le -", false, 48 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    const pid_t child = fork();
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{c.limit, c.limit};
      setrlimit(RLIMIT_FSIZE, &limit);
      // Never destroyed: whatever the file holds was finished when the write failed.
      auto* r = new Recorder(c.format, 44100, path, 2, c.quality);
      // Fed until the write fails, however slowly the encoder runs (a sanitizer's build): a
      // count of blocks ran out before a slow MP3 encoder had written its few seconds.
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
      for (int64_t block = 0; r->getParameter(kRecorderError) == 0 && std::chrono::steady_clock::now() < giveUp; ++block) {
        feedTone(*r, 4410, block * 4410);
        r->process();
      }
      const bool stopped = r->getParameter(kRecorderError) == double(kRecorderWriteFailed) &&
                           r->stopReason() == path + ": " + std::strerror(EFBIG);
      _exit(stopped ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "no stop with the file and the reason";
    const auto with = [&](std::string command) {
      for (size_t at = 0; (at = command.find('%', at)) != std::string::npos; at += path.size())
        command.replace(at, 1, path);
      return command;
    };
    const std::string checked = runCommand(with(c.check));
    EXPECT_EQ(checked.substr(checked.find("rc=")), "rc=0\n") << checked;
    EXPECT_EQ(checked.find("rc="), 0u) << "the decoder complains: " << checked;
    const std::vector<int16_t> v = decodeRaw(with(c.decode));
    const int64_t frames = static_cast<int64_t>(v.size() / 2);
    // What fits under the limit is there: all of it uncompressed, seconds of it encoded.
    EXPECT_GT(frames, c.format == kRecordWav || c.format == kRecordAiff ? int64_t(c.limit / 4 - 4096) : int64_t(44100 / 2));
    if (c.exact) {
      for (int64_t i = 0; i < frames; i += 97) ASSERT_EQ(v[2 * i], tone(i, 0)) << i;
    } else {
      double level = 0;
      for (int64_t i = 0; i < frames; ++i) level += double(v[2 * i]) * v[2 * i];
      EXPECT_NEAR(std::sqrt(level / std::max<int64_t>(frames, 1)), 12000 / std::sqrt(2.0), 1500);
    }
    if (c.format == kRecordWav) {
      const std::string bytes = readFileToString(path);
      EXPECT_EQ(le32(bytes, 40), bytes.size() - 44) << "the data size is not what the file holds";
      EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
    }
  }
}

TEST_F(RecorderTest, TheMixRecorderStartsOnceAndStopsOutsideTheMixerLock) {
  const std::string path = dir / "first.wav";
  const std::u16string wide(path.begin(), path.end());
  ASSERT_EQ(dsp_asio_initRecorder(kRecordWav, wide.data(), -1, 44100, 0, -1, -1), 0);
  EXPECT_EQ(dsp_asio_initRecorder(kRecordWav, wide.data(), -1, 44100, 0, 2, 3), 1);
  EXPECT_EQ(recordSourceLeft(), 2);  // the source changes all the same
  setRecordSource(-1, -1);
  dsp_asio_closeRecorder();
  const std::u16string bad = u"/no/such/folder/x.wav";
  EXPECT_EQ(dsp_asio_initRecorder(kRecordWav, bad.data(), static_cast<int>(bad.size()), 44100, 0, -1, -1), -1);
  EXPECT_EQ(getRecorderFeed(), nullptr);
  // A format outside the table fails before anything is written at the path.
  for (int format : {0, 11, 99}) {
    const std::string unknown = dir / "unknown" + std::to_string(format) + ".rec";
    const std::u16string unknownWide(unknown.begin(), unknown.end());
    EXPECT_EQ(dsp_asio_initRecorder(format, unknownWide.data(), -1, 44100, 0, -1, -1), -1) << format;
    EXPECT_FALSE(std::filesystem::exists(unknown)) << format;
  }
  EXPECT_EQ(getRecorderFeed(), nullptr);

  // A long FLAC recording, most of it still in the ring when it is closed.
  struct Probe : Recorder {
    using Recorder::Recorder;
    bool* lockWasFree = nullptr;
    ~Probe() override {
      *lockWasFree = tryEnterMixerLock();
      if (*lockWasFree) leaveMixerLock();
    }
  };
  bool lockWasFree = false;
  auto* probe = new Probe(kRecordFlac, 44100, dir / "long.flac", 2, 1);
  probe->lockWasFree = &lockWasFree;
  setRecorderFeed(probe);
  feedTone(*probe, 400000);
  dsp_asio_closeRecorder();
  EXPECT_TRUE(lockWasFree);
  EXPECT_FALSE(isRecorderThreadRunning());
  EXPECT_EQ(runCommand("soxi -s '" + dir / "long.flac" + "'"), "400000\n");
}

}  // namespace
}  // namespace deckcore
