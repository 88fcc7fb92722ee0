// Sample sets and the shifted save through the engine itself, on the null output: the WAV
// files are the engine's, read back with sox and python's wave module.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "deckcore/output.h"
#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "platform/forms/prompter.h"
#include "sampler/sample_sets.h"
#include "sampler/sample_slot.h"
#include "sampler/sampler_window.h"
#include "shell/deckcore_binding.h"
#include "shell/folders.h"
#include "shell/settings.h"
#include "shell/shell_test_support.h"
#include "shell/sound_engine.h"
#include "tags/tag_cache.h"
#include "tests/support/build_paths.h"

// Makes the two calls that open and close the engine's output available under dc::, since the
// fixture needs them outside the DeckEngine interface.
TNV_DECKCORE_IMPORT(dsp_asio_create)
TNV_DECKCORE_IMPORT(dsp_asio_destroy)

namespace turnova {
namespace {

using namespace slot_parameter;
using tnv::platform::PromptAnswer;

// Opens the real engine once for the whole suite and resets the program's global records before
// each test, because decks, slots, settings and the start flag outlive a fixture object.
class SamplerDeckcoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The library's folder has to be known before the first dc:: call, which is the one on the
    // next line.
    setDeckcoreFolder(TNV_BIN_DIR);
    ASSERT_EQ(dc::dsp_asio_create("Null output"), 0);
  }
  static void TearDownTestSuite() { dc::dsp_asio_destroy(); }
  void SetUp() override {
    testing::testApp();
    for (DeckState& d : players) d = DeckState{};
    for (auto& s : samples) s.reset();
    settings = Settings{};
    settings.outputDriver = "ASIO - Null output";
    settings.asioMaxMemory = 400 * 1000 * 1000;
    settings.memoryPerStream = 30 * 1000 * 1000;
    settings.asioCpuLoad = 60;
    settings.masterVolume = 1;
    // The slot objects were just dropped, so the sampler must count as not started for the next
    // initSampler to set it up again.
    samplerStarted = false;
    pendingTags.clear();
    setTagFileReader({});
    // Keeps the settings folder inside the temporary directory, which is removed together with the
    // fixture.
    userSettingsDir = dir.path() + "/settings/tester";
    QDir().mkpath(userSettingsDir);
    tnv::platform::setPrompter(&prompter);
  }
  // The window goes first, while the prompter it may use is still in place. The prompter is a
  // member of the fixture, so the global pointer to it must be cleared before the fixture dies.
  void TearDown() override {
    unloadSamplerWindow();
    tnv::platform::setPrompter(nullptr);
    for (int d = 0; d < 4; ++d) Player_Close(d, true);
  }
  // Gives the trimmed standard output, or a text starting with "failed: " after a start failure, a
  // time-out of two minutes or a non-zero exit code. An empty result therefore means success
  // without output.
  static QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) return "failed: " + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }
  // One channel is a 3 Hz saw and the other a 5 Hz sine. Together they repeat only once a second,
  // so swapped channels or a wrong rotation of a one-second loop cannot pass for the right one.
  QString makeSaw(const QString& name, double seconds) {
    const QString path = dir.path() + u'/' + name;
    EXPECT_EQ(run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", QString::number(seconds), "saw",
                          "3", "sine", "5"}),
              "");
    return path;
  }
  // Streamed slots learn their length once the engine has opened the file.
  static bool waitForLength(int slot) {
    // Polls for about five seconds at most, 500 times 10 ms, then reports whether a length has
    // appeared.
    for (int i = 0; i < 500 && sample(slot).getparameter(kLength, 0) <= 0; ++i) QThread::msleep(10);
    return sample(slot).getparameter(kLength, 0) > 0;
  }

  QTemporaryDir dir;
  tnv::platform::ScriptedPrompter prompter;
};

TEST_F(SamplerDeckcoreTest, CaptureSavedInASetIsAStereoWavAtTheSlotsRateAndComesBack) {
  players[0].fileName = makeSaw("deck.wav", 4);
  LoadSong(0, 0, 1);
  ASSERT_EQ(players[0].loadedMarker, kLoadedMarker);
  DeckEngine& deck = deckEngine();
  // Frames 44100 to 88200 are the second of the file's four seconds, hence the expected length of
  // 44100.
  deck.dsp_asio_setPlayerParameter(0, kLoopIn, 44100, 0, 0);
  deck.dsp_asio_setPlayerParameter(0, kLoopOut, 88200, 0, 0);
  deck.dsp_asio_setPlayerParameter(0, kLoopOn, 1, 0, 0);
  frmSampler2& w = samplerWindow();
  sample(0).LoadSample(makeSaw("one.wav", 1));
  sample(2).CreateFromLoop(0);
  ASSERT_TRUE(sample(2).isLoop);
  EXPECT_EQ(sample(2).getparameter(kLength, 0), 44100);

  prompter.answerInput(true, "cap");
  w.btnSaveSampleset_Click();
  const QString folder = sampleSetFolder("cap");
  // File names count slots from one: slot 0 becomes 1.ini and slot 2 becomes 3.ini. Only the
  // capture gets a WAV, as its audio exists in no file of its own.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), (QStringList{"1.ini", "3.ini", "3.wav"}));
  EXPECT_EQ(run("soxi", {"-c", folder + "3.wav"}), "2");
  EXPECT_EQ(run("soxi", {"-r", folder + "3.wav"}), "44100");
  EXPECT_EQ(run("soxi", {"-s", folder + "3.wav"}), "44100");

  // Drops the slots and restarts the sampler, so that whatever is found in slot 2 afterwards must
  // have come from the saved set.
  for (auto& s : samples) s.reset();
  samplerStarted = false;
  initSampler();
  w.SysMen_Click("cap", "SAMPLER_LOADSET", 0, 0, "");
  EXPECT_TRUE(sample(2).isLoop);
  // The two paths differ on purpose: file still names the track the loop was taken from, audioFile
  // the WAV inside the set.
  EXPECT_EQ(sample(2).file, players[0].fileName);
  EXPECT_EQ(sample(2).audioFile, folder + "3.wav");
  ASSERT_TRUE(waitForLength(2));
  EXPECT_EQ(sample(2).getparameter(kLength, 0), 44100);
}

TEST_F(SamplerDeckcoreTest, ShiftedSampleIsTheSetsLoopRotated) {
  const QString folder = sampleSetFolder("s");
  QDir().mkpath(folder);
  const QString loop = makeSaw("loop.wav", 1);
  QFile::copy(loop, folder + "3.wav");
  QFile ini(folder + "3.ini");
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  // The source file does not exist, so the audio has to come from 3.wav. The loop flag matters
  // too: saveShiftedSample turns away a slot that is not a loop.
  ini.write("\"SOURCEFILE\",\"" + dir.path().toUtf8() + "/gone.wav\"\r\n\"LOOPSAMPLE\",\"TRUE\"\r\n");
  ini.close();
  frmSampler2& w = samplerWindow();
  w.loadSampleSet("s");
  sample(0).LoadSample(makeSaw("reference.wav", 2));
  // Both lengths must be known before the command runs, as it gives up when either slot has none.
  ASSERT_TRUE(waitForLength(0) && waitForLength(2));
  // The slot's own loop (1 s) is the shorter: the reference's 1250 ms counts as 250 ms, so the
  // slot at 100 ms is 150 ms ahead.
  sample(0).setTime(1250);
  sample(2).setTime(100);
  prompter.answer(PromptAnswer::Yes);
  w.SysMen_Click("Save shifted sample", "SAMPLER_SHIFT", 2, 1, "");
  ASSERT_EQ(prompter.asked().size(), 1u);
  EXPECT_NE(prompter.asked()[0].text.find("with a shift of -150.0 ms?"), std::string::npos) << prompter.asked()[0].text;
  const QString script = QStringLiteral(
      "import sys, wave\n"
      "def frames(p):\n"
      "    w = wave.open(p)\n"
      "    return w.getnchannels(), w.getframerate(), w.readframes(w.getnframes())\n"
      "c1, r1, a = frames(sys.argv[1])\n"
      "c2, r2, b = frames(sys.argv[2])\n"
      "offset = int(sys.argv[3]) * 4\n"
      "start = (len(a) - offset) % len(a)\n"
      "print('same' if (c1, r1) == (c2, r2) and a[start:] + a[:start] == b else 'different')\n");
  // The 150 ms are 6615 frames at 44.1 kHz, and a frame of 16-bit stereo takes 4 bytes. The script
  // expects the loop's last 6615 frames moved to its front and the rest unchanged behind them.
  EXPECT_EQ(run("python3", {"-c", script, loop, folder + "3.wav", "6615"}), "same");
  EXPECT_EQ(sample(2).audioFile, folder + "3.wav");
}

}  // namespace
}  // namespace turnova
