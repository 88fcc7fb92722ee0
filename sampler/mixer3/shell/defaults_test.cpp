/*
 * Checks the start values by setting the machine-fact globals, calling InitDefaults and comparing
 * the global settings and deck records with tables of expected results. The last test turns to
 * readMachineFacts, which it points at a temporary folder laid out like the system's own files.
 * The globals are not restored, so a test inherits the facts it does not set itself.
 */
#include "shell/defaults.h"
#include "skin/scripting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "decks/deck_state.h"
#include "shell/machine_facts.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "shell/shell_test_support.h"

namespace turnova {
namespace {

// Only the processor speed varies here; memory and processor count keep whatever value they had.
TEST(InitDefaults, ProcessorSpeedChoosesPacingAnalysisAndOutput) {
  testing::testApp();
  struct Case {
    int mhz;
    int frame;
    bool bpm, spectrum, altBpm;
    int outputMode;
    bool mono;
    int asioLoad, buffer;
    const char* quality;
    bool limiter, hqWave;
  };
  // The rows sit on the edges of the thresholds: 400 is the last speed with output mode 0, 499
  // still gets mono, and 550 is still too slow for BPM calculation. At 800 the buffer and mixer
  // quality change, but the spectrum waits for 801. The row for 0 stands for an unknown speed.
  const Case cases[] = {
      {0, 30, true, false, false, 1, false, 60, 20, "High Quality", true, false},
      {400, 35, false, false, false, 0, true, 60, 20, "High Quality", false, false},
      {499, 35, false, false, false, 1, true, 60, 20, "High Quality", false, false},
      {550, 35, false, false, false, 1, false, 60, 20, "High Quality", false, false},
      {599, 35, true, false, false, 1, false, 60, 20, "High Quality", false, false},
      {600, 30, true, false, false, 1, false, 60, 20, "High Quality", true, false},
      {800, 30, true, false, false, 1, false, 60, 12, "Highest Quality", true, false},
      {801, 30, true, true, false, 1, false, 60, 12, "Highest Quality", true, false},
      {999, 30, true, true, false, 1, false, 60, 12, "Highest Quality", true, false},
      {1000, 25, true, true, false, 1, false, 60, 12, "Highest Quality", true, false},
      {2000, 25, true, true, false, 1, false, 55, 12, "Highest Quality", true, true},
      {2201, 25, true, true, true, 1, false, 55, 12, "Highest Quality", true, true},
  };
  for (const Case& c : cases) {
    cpuMHz = c.mhz;
    InitDefaults();
    const Settings& s = settings;
    SCOPED_TRACE(c.mhz);
    EXPECT_EQ(frameInterval, c.frame);
    EXPECT_EQ(s.graphicsFrameInterval, c.frame);
    EXPECT_EQ(s.calculateBpm, c.bpm);
    EXPECT_EQ(s.drawSpectrum, c.spectrum);
    EXPECT_EQ(s.bpmAlternativeMethod, c.altBpm);
    EXPECT_EQ(s.outputMode, c.outputMode);
    EXPECT_EQ(s.monoOutput, c.mono);
    EXPECT_EQ(s.asioCpuLoad, static_cast<float>(c.asioLoad));
    EXPECT_EQ(s.outputBufferSize, c.buffer);
    EXPECT_EQ(s.mixerQuality, QString::fromLatin1(c.quality));
    EXPECT_EQ(s.limiter, c.limiter);
    EXPECT_EQ(s.dcFilter, c.limiter);
    EXPECT_EQ(s.highQualityWaveform, c.hqWave);
    EXPECT_EQ(s.multiColouredOverview, c.hqWave);
    EXPECT_EQ(s.multiColouredDetail, c.hqWave);
  }
}

// The column maxPerStream is compared with asioMaxMemory, the total limit taken from a quarter of
// the memory.
TEST(InitDefaults, MemoryAndProcessorCountChooseLoading) {
  testing::testApp();
  struct Case {
    int ram, processors;
    std::int64_t perStream, maxPerStream;
    bool streaming, speedLoading;
  };
  // The quarter is an integer division: 270 / 4 and 271 / 4 both give 67 MB, which is 70254592
  // bytes. 100 / 4 gives 25 and is raised to 30 MB; 4096 / 4 gives 1024 and is cut to 400 MB.
  // Streaming stops at exactly 1200.
  const Case cases[] = {
      {256, 1, 15728640, 67108864, true, false},
      {270, 2, 15728640, 70254592, true, true},
      {271, 2, 31457280, 70254592, true, true},
      {100, 4, 15728640, 31457280, true, true},
      {501, 8, 47185920, 131072000, true, true},
      {1200, 8, 47185920, 314572800, false, true},
      {4096, 16, 47185920, 419430400, false, true},
  };
  for (const Case& c : cases) {
    ramMB = c.ram;
    processorCount = c.processors;
    InitDefaults();
    SCOPED_TRACE(c.ram);
    EXPECT_EQ(settings.memoryPerStream, c.perStream);
    EXPECT_EQ(settings.asioMaxMemory, c.maxPerStream);
    EXPECT_EQ(settings.asioStreaming, c.streaming);
    EXPECT_EQ(settings.speedLoading, c.speedLoading);
  }
}

TEST(InitDefaults, DeckRecordsAndFixedDefaults) {
  testing::testApp();
  InitDefaults();
  // The six backslashes of the literal are three in the text. This value and the next three come
  // from the Settings record itself, since InitDefaults does not assign them.
  EXPECT_EQ(settings.playlistFormat, QStringLiteral("%[Artist] - %[Title]\\\\\\%[Length]-[%[BPM]]"));
  EXPECT_EQ(settings.sampleRate, 48000);
  EXPECT_EQ(settings.masterVolume, 0.0);
  EXPECT_EQ(settings.masterVolumeTarget, 1.0);
  for (int d = 0; d < 4; ++d) {
    EXPECT_FLOAT_EQ(players[d].pitchRange, 8.0f);
    // This one is not a constant of InitDefaults: it comes from skinGetDefault, so a change of the
    // skin defaults shows up here.
    EXPECT_FLOAT_EQ(players[d].volume, 0.76f);
    EXPECT_FLOAT_EQ(players[d].crossfaderGain, d == 1 ? 0.0f : 1.0f);
    EXPECT_EQ(players[d].fileSampleRate, 44100.0);
  }
  EXPECT_EQ(players[0].crossfaderSide, 1);
  EXPECT_EQ(players[1].crossfaderSide, 2);
}

TEST(InitDefaults, EmptiesTheScriptTables) {
  testing::testApp();
  // Each table is filled beforehand, so that the checks cannot pass on tables that were empty from
  // the start.
  scriptVars = {{"x", "1", 0, true, true}};
  scripts.resize(3);
  scriptTriggers.resize(2);
  scriptsWaiting = true;
  InitDefaults();
  EXPECT_TRUE(scriptVars.empty());
  // Cleared means one remaining entry for scripts and triggers, not zero as for the variables.
  EXPECT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scriptTriggers.size(), 1u);
  EXPECT_FALSE(scriptsWaiting);
}

TEST(MachineFacts, ReadFromProcAndSys) {
  QTemporaryDir root;
  // A failed ASSERT_TRUE returns from this lambda only; the test itself goes on.
  auto put = [&](const QString& rel, const QByteArray& text) {
    QDir().mkpath(QFileInfo(root.path() + rel).path());
    QFile f(root.path() + rel);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  };
  // The doubled spaces in the model name are there to be collapsed, and 1197.512 to be rounded up
  // to 1198.
  put("/proc/cpuinfo", "processor\t: 0\nmodel name\t: Intel(R)  Pentium(R) 4    CPU\ncpu MHz\t\t: 1197.512\n");
  put("/proc/meminfo", "MemTotal:        4194304 kB\nMemFree: 1 kB\n");
  // Ranges and single numbers mixed: 4 + 1 + 2 makes 7 processors, although cpuinfo above lists
  // just one.
  put("/sys/devices/system/cpu/online", "0-3,6,8-9\n");
  put("/etc/os-release", "NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12\"\n");

  MachineFacts f = readMachineFacts(root.path());
  EXPECT_EQ(f.cpuMHz, 1198);  // no maximum frequency: the current one
  EXPECT_EQ(f.processorCount, 7);  // online processors; a Pentium 4 is not forced to one
  EXPECT_EQ(f.processorName, QStringLiteral("Intel(R) Pentium(R) 4 CPU"));
  EXPECT_EQ(f.ramMB, 4096);
  EXPECT_TRUE(f.osVersionText.startsWith(QStringLiteral("Debian GNU/Linux 12 | Version : ")));

  // This file counts in kHz, so 3400000 becomes 3400 MHz.
  put("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "3400000\n");
  f = readMachineFacts(root.path());
  EXPECT_EQ(f.cpuMHz, 3400);  // the maximum frequency wins over the power-saving one

  // With no files to read, the speed is 0, the value InitDefaults takes as unknown, and the count
  // is still 1.
  QTemporaryDir empty;
  f = readMachineFacts(empty.path());
  EXPECT_EQ(f.cpuMHz, 0);
  EXPECT_EQ(f.processorCount, 1);
}

}  // namespace
}  // namespace turnova
