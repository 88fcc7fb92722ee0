// The program's own skin played by hand on a real X11 screen (Xvfb, started here, the pointer
// driven through the server with xdotool) with the engine itself on its null output, the
// master mix recorded to a WAV file: a click on deck 1's play button starts the track from
// where the deck stands, and a click on cue takes it back to the cue point and stops it there.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "deckcore/output.h"
#include "deckcore/recorder.h"
#include "decks/click_track_test_support.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "effects/deck_effects.h"
#include "platform/forms/prompter.h"
#include "shell/app_globals.h"
#include "shell/deckcore_binding.h"
#include "shell/folders.h"
#include "shell/settings.h"
#include "shell/shell_windows.h"
#include "shell/skin_hosts.h"
#include "tests/support/xvfb_application.h"
#include "skin/object_ids.h"
#include "skin/skin.h"
#include "skin/skin_test_support.h"
#include "tags/tag_cache.h"
#include "../../../tests/support/ci_skip.h"
#include "tests/support/build_paths.h"

TNV_DECKCORE_IMPORT(dsp_asio_create)
TNV_DECKCORE_IMPORT(dsp_asio_destroy)
TNV_DECKCORE_IMPORT(dsp_asio_initRecorder)
TNV_DECKCORE_IMPORT(dsp_asio_closeRecorder)

namespace turnova {
namespace {

using testing::leftChannel;

constexpr int kRate = testing::kClickRate;
constexpr int kBeat = testing::kClickBeat;  // 120 BPM
constexpr int kBeats = 48;
constexpr double kCuePointMs = 4 * 500.0;  // beat 4

// Beat k of the track is a 1 kHz burst of (400 + 200 x k) frames, then silence, so what the
// recording holds tells which beat it heard.
int burstFrames(int beat) { return 400 + 200 * beat; }

qint64 framesIn(const QString& wav) { return std::max<qint64>(0, (QFileInfo(wav).size() - 44) / 4); }

struct Burst {
  size_t start;
  int frames;  // rounded to 100
};

// Runs of sound separated by at least 100 silent frames (a sine has single zero crossings).
std::vector<Burst> bursts(const std::vector<int>& s) {
  std::vector<Burst> found;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == 0) ++i;
    const size_t start = i;
    size_t lastLoud = i;
    while (i < s.size() && i - lastLoud < 100) {
      if (s[i] != 0) lastLoud = i;
      ++i;
    }
    if (i < s.size() && lastLoud > start) found.push_back({start, static_cast<int>((lastLoud - start + 50) / 100 * 100)});
  }
  return found;
}

void xdotool(const QStringList& arguments) {
  QProcess::execute(QStringLiteral("xdotool"), arguments);
  testing::XvfbApplication::settle();
}

class TransportOnDefaultSkin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb = new testing::XvfbApplication("1280x1024");
    if (!xvfb->available()) return;
    setDeckcoreFolder(TNV_BIN_DIR);
    engineStarted = dc::dsp_asio_create("Null output") == 0;
  }
  static void TearDownTestSuite() {
    if (engineStarted) dc::dsp_asio_destroy();
    delete xvfb;
  }
  void SetUp() override {
    if (!xvfb->available()) TNV_SKIP_UNLESS_CI() << "no Xvfb";
    if (QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("version")}) != 0) TNV_SKIP_UNLESS_CI() << "no xdotool";
    ASSERT_TRUE(engineStarted);
    for (DeckState& d : players) d = DeckState{};
    settings = Settings{};
    settings.outputDriver = "ASIO - Null output";
    settings.asioMaxMemory = 400 * 1000 * 1000;
    settings.memoryPerStream = 30 * 1000 * 1000;
    settings.asioCpuLoad = 60;
    settings.masterVolume = 1;
    setTagFileReader({});
    DSP_Init();
    programFolder = QString::fromUtf8(TNV_BIN_DIR);
    testing::makeDeckHosts();
    const QString track = dir.path() + "/click.wav";
    testing::writeClickTrack(track, kBeats, burstFrames);
    players[0].fileName = track;
    LoadSong(0, 0, 1);
    frmMain()->show();
    LoadSkin("orvane");
    testing::XvfbApplication::settle();
    if (QWidget* playlist = frmPlaylistWindow()) playlist->hide();
    DeckState& d = players[0];
    d.bpm = 120;
    d.volume = 1;
    d.crossfaderGain = 1;
    d.cuePointMs = kCuePointMs;
    ApplyVolumes(0);
  }
  void TearDown() override {
    dc::dsp_asio_closeRecorder();
    Player_Close(0, true);
    testing::closeSkinWindows();
    for (DeckState& d : players) d = DeckState{};
    programFolder = currentSkin = QString();
  }

  // Deck 1's button of that value, clicked in its middle where the skin (zoomed to this
  // screen) has put it.
  void click(int valueId) {
    const CSkinTab& tab = *appSkin->player.getTabGroup(1)->getTab(1);
    const CExtendedRect* r = nullptr;
    for (int o = 1; o <= tab.getNbObjs(); ++o)
      if (tab.getObj(o)->value == valueId) r = tab.getObj(o)->position.get();
    ASSERT_NE(r, nullptr) << "the skin has no button " << valueId;
    testing::XRect window = testing::readBack(deckForms[0]);
    for (int i = 0; i < 200 && !window.mapped; ++i) {
      testing::XvfbApplication::settle();
      QThread::msleep(10);
      window = testing::readBack(deckForms[0]);
    }
    ASSERT_TRUE(window.mapped);
    const int x = window.x + r->left + r->Width / 2, y = window.y + r->top + r->Height / 2;
    xdotool({"mousemove", QString::number(x), QString::number(y)});
    xdotool({"click", "1"});
  }
  // Waits until the recording holds that many frames (the bound only guards against a hang).
  static void recordUntil(const QString& wav, qint64 frames) {
    for (int i = 0; i < 1200 && framesIn(wav) < frames; ++i) QThread::msleep(50);
  }
  // Waits until the recording holds sound, then that many frames more; false when none came.
  static bool recordSoundThen(const QString& wav, qint64 from, qint64 frames) {
    for (int i = 0; i < 1200; ++i) {
      const std::vector<int> s = leftChannel(wav);
      const auto loud = std::find_if(s.begin() + std::min<qint64>(from, static_cast<qint64>(s.size())), s.end(),
                                     [](int v) { return v != 0; });
      if (loud != s.end()) {
        recordUntil(wav, (loud - s.begin()) + frames);
        return true;
      }
      QThread::msleep(50);
    }
    return false;
  }

  QTemporaryDir dir;
  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter scoped{prompter};
  static inline testing::XvfbApplication* xvfb = nullptr;
  static inline bool engineStarted = false;
};

TEST_F(TransportOnDefaultSkin, PlayStartsTheTrackAtTheClickAndCueTakesItBackToTheCuePoint) {
  ASSERT_TRUE(appSkin && appSkin->skinLoaded) << "the skin's files are built into " << TNV_BIN_DIR;
  ASSERT_EQ(players[0].loadedMarker, kLoadedMarker);
  ASSERT_EQ(IsStopped(0), 1);
  const QString recording = dir.path() + "/master.wav";
  const std::u16string path = recording.toStdU16String();
  ASSERT_EQ(dc::dsp_asio_initRecorder(1, path.c_str(), static_cast<int>(path.size()), kRate, 0, -1, -1), 0);

  // Half a second of the stopped deck, then play.
  recordUntil(recording, kRate / 2);
  const qint64 beforePlay = framesIn(recording);
  ASSERT_GE(beforePlay, kRate / 2);
  click(kValuePlay);
  EXPECT_EQ(IsStopped(0), 0);
  ASSERT_TRUE(recordSoundThen(recording, 0, 6 * kBeat));

  // Cue while it plays: back at the cue point, stopped.
  click(kValueCue);
  EXPECT_EQ(IsStopped(0), 1);
  EXPECT_NEAR(GetSongPosition(0), kCuePointMs, 1);
  const qint64 afterCue = framesIn(recording);
  // A second of what the stopped deck plays, then play again: it goes on from the cue point.
  recordUntil(recording, afterCue + kRate);
  const qint64 beforeSecondPlay = framesIn(recording);
  click(kValuePlay);
  ASSERT_TRUE(recordSoundThen(recording, beforeSecondPlay, 3 * kBeat));
  dc::dsp_asio_closeRecorder();

  const std::vector<int> s = leftChannel(recording);
  const std::vector<Burst> heard = bursts(s);
  ASSERT_GE(heard.size(), 6u);
  // Nothing was heard before the click; from it on, the track from its start, beat by beat. A
  // start fades in over a few frames, so the first beat of a start may be heard a little late.
  const auto startsOneBeatLater = [](const Burst& first, const Burst& second, int fade) {
    const auto gap = static_cast<long>(second.start) - static_cast<long>(first.start);
    return gap <= kBeat + 2 && gap >= kBeat - fade;
  };
  EXPECT_GE(static_cast<qint64>(heard[0].start), beforePlay);
  for (int b = 0; b < 4; ++b) EXPECT_EQ(heard[static_cast<size_t>(b)].frames, burstFrames(b)) << "beat " << b;
  EXPECT_TRUE(startsOneBeatLater(heard[0], heard[1], 64));
  EXPECT_TRUE(startsOneBeatLater(heard[1], heard[2], 2));
  EXPECT_TRUE(startsOneBeatLater(heard[2], heard[3], 2));
  // The first sound after the second click is the cue point's beat, then the beats after it.
  const auto resumed = std::find_if(heard.begin(), heard.end(),
                                    [&](const Burst& b) { return static_cast<qint64>(b.start) >= beforeSecondPlay; });
  ASSERT_LE(resumed + 3, heard.end());
  EXPECT_EQ(resumed[0].frames, burstFrames(4));
  EXPECT_EQ(resumed[1].frames, burstFrames(5));
  EXPECT_EQ(resumed[2].frames, burstFrames(6));
  EXPECT_TRUE(startsOneBeatLater(resumed[0], resumed[1], 64));
  EXPECT_TRUE(startsOneBeatLater(resumed[1], resumed[2], 2));
  // And between the cue click and the second play the stopped deck was silent. The recording
  // is written behind the sound, so the frames counted right after the click may stop short of
  // the click's moment: the last half second before the second play is the silence judged.
  const auto lastBeforeResume = std::find_if(heard.rbegin(), heard.rend(), [&](const Burst& b) {
    return static_cast<qint64>(b.start) < beforeSecondPlay;
  });
  ASSERT_NE(lastBeforeResume, heard.rend());
  EXPECT_LT(static_cast<qint64>(lastBeforeResume->start + lastBeforeResume->frames), beforeSecondPlay - kRate / 2);
  EXPECT_LT(static_cast<qint64>(lastBeforeResume->start), afterCue + kRate / 2);
}

}  // namespace
}  // namespace turnova
