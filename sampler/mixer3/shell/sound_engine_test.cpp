/*
 * Checks how InitSoundEngine turns the global settings into an engine start, without opening a
 * sound device. Each test sets the globals, calls InitSoundEngine and then compares what the
 * recording output received with the settings, flags, log line and boxes left behind. Because
 * settings, flags and the output in force are shared by the whole process, the fixture resets them
 * before every test. The cases cover quality levels, output modes, the sample rate's round trip, a
 * failing driver, the -nodx switch and unknown drivers.
 */
#include "shell/sound_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/forms/prompter.h"
#include "sampler/fake_sampler_engine.h"
#include "shell/log.h"
#include "shell/machine_facts.h"
#include "tests/support/neighbour_calls.h"
#include "shell/settings.h"
#include "shell/switches.h"

namespace turnova {
namespace {

// One recorded start, its fields in the parameter order of initWavoSoundEngine without the
// message. All are int, so a swapped pair would still compile and make the tests compare the wrong
// values.
struct InitCall {
  int twoDevices, driverKind, quality, device1, device2, bufferMs, exclusive, rate, channels, oneDeckPerDevice;
};

// Stands in for deckcore: it keeps the start arguments and the rates handed over, and answers with
// what the test put in result and reportedRate.
class RecordingOutput final : public SoundEngineOutput {
 public:
  // Zero lets a start succeed; any other value is returned as the engine's error code.
  int result = 0;
  double reportedRate = 44100.0;
  std::vector<InitCall> inits;
  std::vector<int> ratesSet;
  int initWavoSoundEngine(int twoDevices, int driverKind, int qualityLevel, int device1, int device2, int bufferMs,
                          int exclusive, int sampleRate, int channels, int oneDeckPerDevice, char* message) override {
    inits.push_back({twoDevices, driverKind, qualityLevel, device1, device2, bufferMs, exclusive, sampleRate, channels,
                     oneDeckPerDevice});
    // The caller owns the buffer of kEngineMessageBytes, so a text put here must fit in it with
    // its terminating zero.
    std::strcpy(message, result ? "Bass_Init error" : "ok");
    return result;
  }
  void closeWavoSoundEngine() override {}
  void sampler_Close() override {}
  void dsp_asio_closePlayer(int, int) override {}
  double getSoundEngineSamplerate() override { return reportedRate; }
  int dsp_asio_setSamplerate(int rate) override {
    ratesSet.push_back(rate);
    return 1;
  }
};

class SoundEngineStart : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = Settings{};
    settings.outputDriver = QStringLiteral("DirectSound");
    settings.mixerQuality = QStringLiteral("High Quality");
    settings.outputBufferSize = 12;
    programCommandLine = CommandLine{};
    // Otherwise a driver that failed in an earlier test would count as already reported, and its
    // box would not show.
    lastFailedDriver.clear();
    soundEngineRunning = samplerStarted = false;
    neighbourCalls().clear();
    setSoundEngineOutput(&output);
  }
  // Puts deckcore's output back before the output member is destroyed, so no dangling pointer
  // stays in force.
  void TearDown() override { setSoundEngineOutput(nullptr); }
  RecordingOutput output;
  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter scoped{prompter};
};

TEST_F(SoundEngineStart, MixingQualityTextsGiveTheirLevels) {
  struct Case {
    const char* text;
    int processors;
    int level;
    const char* stored;
  };
  // A known text keeps its level whatever the processor count: High Quality stays 7 with 8
  // processors. An unknown one follows the count, so Superb gives 7 with 2 processors and 13 with
  // 4, and the stored text is rewritten to match.
  const Case cases[] = {
      {"Extreme Quality", 2, 35, "Extreme Quality"}, {"Insane Quality", 2, 35, "Insane Quality"},
      {"Highest Quality", 2, 13, "Highest Quality"}, {"High Quality", 8, 7, "High Quality"},
      {"Normal Quality", 2, 5, "Normal Quality"},    {"Low Quality", 2, 4, "Low Quality"},
      {"Superb", 2, 7, "High Quality"},              {"Superb", 4, 13, "Highest Quality"},
      {"high quality", 4, 13, "Highest Quality"},  // exact texts only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    settings.mixerQuality = QString::fromLatin1(c.text);
    processorCount = c.processors;
    InitSoundEngine();
    EXPECT_EQ(mixingQualityLevel, c.level);
    EXPECT_EQ(settings.mixerQuality, QLatin1String(c.stored));
    EXPECT_EQ(output.inits.back().quality, c.level);
  }
}

TEST_F(SoundEngineStart, OutputModesAskForChannelsAndDevices) {
  struct Case {
    const char* driver;
    int mode;
    int twoDevices, channels, oneDeckPerDevice, kind;
  };
  // Modes 1 and 3 ask for six channels on one device; modes 4 and 5 ask for two stereo devices,
  // and only 4 gives each device one deck. The driver kind follows the name alone: DirectSound 0,
  // waveOut 1, Windows Audio Session 2.
  const Case cases[] = {
      {"DirectSound", 0, 0, 2, 0, 0},           {"waveOut", 1, 0, 6, 0, 1},
      {"Windows Audio Session", 3, 0, 6, 0, 2}, {"DirectSound", 4, 1, 2, 1, 0},
      {"DirectSound", 5, 1, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    settings.outputDriver = QString::fromLatin1(c.driver);
    settings.outputMode = c.mode;
    InitSoundEngine();
    const InitCall& call = output.inits.back();
    EXPECT_EQ(call.twoDevices, c.twoDevices);
    EXPECT_EQ(call.channels, c.channels);
    EXPECT_EQ(call.oneDeckPerDevice, c.oneDeckPerDevice);
    EXPECT_EQ(call.driverKind, c.kind);
    EXPECT_EQ(call.bufferMs, 72);  // six times a buffer setting of 12
  }
}

TEST_F(SoundEngineStart, SuccessTakesTheEngineRateAndHandsItBack) {
  settings.sampleRate = 48000;
  output.reportedRate = 44100.0;
  // Only a sampler already running is restarted, so without this flag the sampler_Init expected
  // below would not come.
  samplerStarted = true;
  testing::FakeSamplerEngine sampler;
  InitSoundEngine();
  EXPECT_TRUE(soundEngineRunning);
  EXPECT_EQ(output.inits.back().rate, 48000);
  EXPECT_EQ(settings.sampleRate, 44100);
  EXPECT_EQ(output.ratesSet, std::vector<int>{44100});
  // The sampler restarts at the engine's rate.
  EXPECT_EQ(sampler.callsTo("sampler_Init"), QStringList{QStringLiteral("sampler_Init(44100)")});
  EXPECT_TRUE(prompter.asked().empty());
}

// The box is held back by lastFailedDriver, which keeps the name between calls, while the log line
// is written on each failure.
TEST_F(SoundEngineStart, AFailingDriverRetriedThreeTimesShowsOneBoxAndLogsThreeLines) {
  output.result = -4;
  settings.sampleRate = 48000;
  int errorLines = 0;
  for (int i = 0; i < 3; ++i) {
    InitSoundEngine();
    EXPECT_FALSE(soundEngineRunning);
    // The error line is followed by nothing else logged in the call.
    if (lastLogLine == QStringLiteral("Error initializing Sound Engine: -4")) ++errorLines;
  }
  EXPECT_EQ(errorLines, 3);
  ASSERT_EQ(prompter.asked().size(), 1u);
  EXPECT_EQ(prompter.asked()[0].caption, "Error initializing sound engine");
  // The output as the DJ knows it, not the engine's internals (those go to the log).
  EXPECT_EQ(prompter.asked()[0].text,
            "The sound output PortAudio/ALSA device (large buffer) could not be opened (error -4).\r\n"
            "Choose another output driver or device on the In/Out page of the options.");
  EXPECT_EQ(settings.sampleRate, 48000);  // the configured rate stays
  // A failed start still hands a rate over, the configured 48000 and not the 44100 the output
  // would report.
  EXPECT_EQ(output.ratesSet, (std::vector<int>{48000, 48000, 48000}));
}

TEST_F(SoundEngineStart, NodxLeavesTheOutputStoppedAndTheSamplerAlone) {
  const char* argv[] = {"turnova", "-nodx"};
  programCommandLine = commandLineFromArgv(2, argv);
  samplerStarted = true;
  lastLogLine.clear();
  InitSoundEngine();
  EXPECT_TRUE(output.inits.empty());
  EXPECT_FALSE(soundEngineRunning);
  // Still set, since the switch ends the call before the sampler is closed or restarted.
  EXPECT_TRUE(samplerStarted);
  EXPECT_TRUE(neighbourCalls().isEmpty());
  EXPECT_TRUE(lastLogLine.isEmpty());
  // Written in capitals it is no switch.
  const char* upper[] = {"turnova", "-NODX"};
  programCommandLine = commandLineFromArgv(2, upper);
  InitSoundEngine();
  EXPECT_EQ(output.inits.size(), 1u);
}

// A name that is neither a desktop driver nor starts with "ASIO - " reaches no engine start and
// shows no box.
TEST_F(SoundEngineStart, OtherDriverNamesStartNothing) {
  settings.outputDriver = QStringLiteral("PulseAudio");
  InitSoundEngine();
  EXPECT_TRUE(output.inits.empty());
  EXPECT_TRUE(prompter.asked().empty());
  EXPECT_TRUE(isWindowsAudioDriver(QStringLiteral("waveOut")));
  EXPECT_FALSE(isWindowsAudioDriver(QStringLiteral("waveout")));
  EXPECT_FALSE(isWindowsAudioDriver());  // the configured "PulseAudio"
}

}  // namespace
}  // namespace turnova
