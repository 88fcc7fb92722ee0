// The mix recorder fed by the real mix: a deck plays a tone through the null device for 5 s of
// audio (rendered as fast as the machine goes) while the recorder writes each format.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "audio/mixer/driver_mix.h"
#include "audio/mixer/mixer_test_support.h"
#include "audio/recorder/recorder.h"
#include "deckcore/recorder.h"
#include "utils/files.h"
#include "utils/test_support.h"

namespace deckcore {
namespace {

using namespace deckcore::test;

// 5 * 44100 / 250 divides evenly into 882 buffers, so a run is exactly 220500 frames. A buffer
// size that leaves a remainder would shorten it below 5 s.
constexpr int kFrames = 250, kBlocks = 5 * 44100 / kFrames;

// Renders kBlocks buffers of the mix through a null device writing its own output to `wav`.
void renderFiveSeconds(const std::string& wav) {
  // The callback counts into this local through its user pointer, so the device has to be stopped
  // and closed before the function returns.
  std::atomic<int> blocks{0};
  tnv::platform::NullDeviceOptions options;
  options.realTime = false;
  options.outputChannels = 2;
  options.wavPath = wav;
  auto device = tnv::platform::openNullDevice(options);
  tnv::platform::AudioStreamConfig config;
  config.inputChannels = 2;
  config.outputChannels = 2;
  config.sampleRate = 44100;
  config.bufferFrames = kFrames;
  config.type = tnv::platform::SampleType::Int16;
  // The 882nd call still mixes a full buffer and then returns false, which ends the run. The check
  // at the top keeps a further call from advancing the mix past the five seconds being compared.
  auto callback = [](const tnv::platform::AudioBlock& block, void* user) {
    auto* count = static_cast<std::atomic<int>*>(user);
    if (*count >= kBlocks) return false;
    mixDeviceBlock(block);
    return ++*count < kBlocks;
  };
  std::string error;
  ASSERT_TRUE(device->open(config, callback, &blocks, &error)) << error;
  ASSERT_TRUE(device->start(&error)) << error;
  while (device->running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  device->stop();
  device->close();
  ASSERT_EQ(blocks, kBlocks);
}

// Skips the four letters of the first "data" tag and the four size bytes after it, and takes the
// rest of the file as 16-bit samples. The size field itself is not read. A file without the tag
// gives an empty vector.
std::vector<int16_t> samplesAfterHeader(const std::string& path) {
  const std::string b = readFileToString(path);
  const size_t data = b.find("data");
  if (data == std::string::npos) return {};
  std::vector<int16_t> s((b.size() - data - 8) / 2);
  std::memcpy(s.data(), b.data() + data + 8, s.size() * 2);
  return s;
}

class MixRecording : public testing::Test {
 protected:
  void SetUp() override { cleanEngine(); }
  void TearDown() override { cleanEngine(); }
  ScratchDir dir;
};

TEST_F(MixRecording, EveryFormatRecordsWhatTheMasterPlays) {
  struct Case {
    const char* name;
    int format;
    float quality;
    const char* codec;
  } cases[] = {{"Mix.wav", kRecordWav, 0, "pcm_s16le"},
               {"Mix.flac", kRecordFlac, 0, "flac"},
               {"Mix.ogg", kRecordOgg, 0.5f, "vorbis"},
               {"Mix.mp3", kRecordMp3, 160, "mp3"},
               {"Mix.aiff", kRecordAiff, 0, "pcm_s16be"}};
  dsp_asio_initPlayer(0, 0, 0, 60.0);
  // Loaded once for all the cases: the deck plays on from one format to the next, and five runs of
  // 5 s use 25 s of the 30 s tone.
  loadAndPlay(0, toneFile("mix_recording.wav", 440, 12000, 44100 * 30));
  dsp_asio_setVolumes(0, 0, 0.8, 0.5f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name, master = dir / (std::string("master_") + c.name + ".wav");
    const std::u16string wide(path.begin(), path.end());
    ASSERT_EQ(dsp_asio_initRecorder(c.format, wide.data(), -1, 44100, c.quality, -1, -1), 0);
    renderFiveSeconds(master);
    // Closing comes before the probe because the outputs complete their headers, sizes and lengths
    // on close.
    dsp_asio_closeRecorder();
    const std::string probe = runCommand("ffprobe -v error -show_entries stream=codec_name:format=duration -of "
                                         "default=nw=1:nk=1 '" + path + "'");
    // The probe prints the codec name on one line and the duration on the next, so the first line
    // break separates the two.
    EXPECT_EQ(probe.substr(0, probe.find('\n')), c.codec);
    EXPECT_NEAR(std::atof(probe.substr(probe.find('\n') + 1).c_str()), 5.0, 0.2);
    if (c.format == kRecordWav) {
      const std::vector<int16_t> recorded = samplesAfterHeader(path), played = samplesAfterHeader(master);
      // Equal sizes show that no frame was lost or added, and keep the index below valid for both
      // vectors.
      ASSERT_EQ(recorded.size(), played.size());
      int worst = 0;
      for (size_t i = 0; i < played.size(); ++i) worst = std::max(worst, std::abs(recorded[i] - played[i]));
      EXPECT_LE(worst, 1);
      // Two silent files would also match sample for sample; this proves that the tone was really
      // in the mix.
      EXPECT_GT(*std::max_element(played.begin(), played.end()), 5000);
    }
  }
}

}  // namespace
}  // namespace deckcore
