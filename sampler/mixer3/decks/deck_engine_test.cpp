// Loading real files through the engine on the null output.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "decks/bpm_detection.h"
#include "decks/deck_engine.h"
#include "decks/deck_frame_jobs.h"
#include "decks/engine_ids.h"
#include "decks/null_output_test_support.h"
#include "shell/settings.h"
#include "tags/tag_database.h"

namespace turnova {
namespace {

class DeckcoreLoadTest : public testing::NullOutputDeckTest {
 protected:
  void SetUp() override {
    NullOutputDeckTest::SetUp();
    pendingTags.clear();
  }
  void TearDown() override {
    for (int d = 0; d < 4; ++d) Player_Close(d, true);
  }
  static bool run(const QString& program, const QStringList& args, QString* out = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) return false;
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
    return true;
  }
};

TEST_F(DeckcoreLoadTest, ToneLoadsWithItsRateLengthAndBitRate) {
  const QString tone = dir.path() + "/tone.wav";
  ASSERT_TRUE(run("sox", {"-n", "-r", "48000", "-c", "2", tone, "synth", "10", "sine", "440"}));
  for (bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "streamed" : "whole file");
    players[0].fileName = tone;
    LoadSong(0, stream ? 1 : 0, 1);
    const DeckState& d = players[0];
    EXPECT_EQ(d.loadedMarker, kLoadedMarker);
    EXPECT_EQ(d.sourceKind, stream ? kSourceStreamed : kSourceWholeFile);
    EXPECT_EQ(d.fileSampleRate, 48000);
    EXPECT_NEAR(d.lengthMs, 10000, 1);
    EXPECT_EQ(d.bitrateKbps, static_cast<int>(QFileInfo(tone).size() * 8 / 10 / 1000));
  }
}

TEST_F(DeckcoreLoadTest, AudioCdNameLoadsTheImagesTrack) {
  QFile bin(dir.path() + "/disc.bin");
  ASSERT_TRUE(bin.open(QIODevice::WriteOnly));
  bin.write(QByteArray(2352 * 750, '\0'));
  bin.close();
  const QString cue = dir.path() + "/disc.cue";
  QFile sheet(cue);
  ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
  sheet.write("FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n");
  sheet.close();

  QString info;
  ASSERT_TRUE(run("cd-info", {"--no-device-info", "--no-cddb", "--no-disc-mode", "-q", "--cue-file", cue}, &info));
  const QRegularExpression trackLine(QStringLiteral("^\\s*(\\d+): \\S+\\s+(\\d+) "), QRegularExpression::MultilineOption);
  std::map<int, int> lsn;
  for (auto it = trackLine.globalMatch(info); it.hasNext();) {
    const auto m = it.next();
    lsn[m.captured(1).toInt()] = m.captured(2).toInt();
  }
  ASSERT_TRUE(lsn.count(2) && lsn.count(170)) << info.toStdString();
  const double expectedMs = (lsn[170] - lsn[2]) * 1000.0 / 75.0;

  players[1].fileName = "cd::" + cue + ":2";
  LoadSong(1, 0, 1);
  EXPECT_EQ(players[1].loadedMarker, kLoadedMarker);
  EXPECT_NEAR(players[1].lengthMs, expectedMs, 1);
  EXPECT_EQ(players[1].fileSampleRate, 44100);
}

// The program's own tempo estimate over what the engine's analysis makes of a real file: ten
// minutes of clicks at 128 BPM (a beat every 468.75 ms) made with sox.
TEST_F(DeckcoreLoadTest, ATenMinuteClickTrackIsEstimatedAt128BpmFromTheEnginesDetailBlocks) {
  const QString beat = dir.path() + "/beat.wav", clicks = dir.path() + "/clicks.wav";
  // 11250 samples a beat at 24 kHz: 30 ms of tone and 438.75 ms of silence.
  ASSERT_TRUE(run("sox", {"-n", "-r", "24000", "-c", "1", beat, "synth", "0.03", "sine", "1000", "pad", "0", "0.43875"}));
  ASSERT_TRUE(run("sox", {beat, clicks, "repeat", "1279"}));  // 1280 beats: 600 s
  players[0].fileName = clicks;
  LoadSong(0, 0, 1);
  ASSERT_EQ(players[0].loadedMarker, kLoadedMarker);
  ASSERT_NEAR(players[0].lengthMs, 600000, 1);
  // The analysis runs on the engine's own thread; the bound only guards against a hang.
  QElapsedTimer waited;
  waited.start();
  while (deckEngine().dsp_asio_getPlayerParameter(0, kParamAnalysisComplete, 0, 0) < 1 && waited.elapsed() < 600000)
    QThread::msleep(20);
  ASSERT_GE(deckEngine().dsp_asio_getPlayerParameter(0, kParamOverviewStripe, 0, 0), 299);
  ASSERT_EQ(deckEngine().dsp_asio_getPlayerParameter(0, kParamAnalysisComplete, 0, 0), 1);

  settings.calculateBpm = true;
  bpmDetection[0] = BPMDetectionState{};
  bpmDetection[0].detectorSettled = true;  // as the per-deck job leaves it once the analysis is complete
  runEnergyPeakEstimate(0);
  EXPECT_TRUE(bpmDetection[0].analysed);
  std::printf("estimate %.3f BPM\n", foldDetailTempo(bpmDetection[0].bpm));
  EXPECT_NEAR(foldDetailTempo(bpmDetection[0].bpm), 128, 1);
  EXPECT_NEAR(players[0].bpm, 128, 1);
  EXPECT_EQ(players[0].bpmConfidence, 20);
  bpmDetection[0] = BPMDetectionState{};
}

// The BPM a deck shows for a file is the same on every load, whatever the pace of the frames
// that look at the engine's analysis while it runs: beat bursts without a kick (the engine's
// onset lists find little in them) at 126 BPM over a steady tone, FLAC. The first load writes
// its result into the tag, which the later loads read.
TEST_F(DeckcoreLoadTest, AFileShowsTheSameBpmOnEveryLoadWhateverThePaceOfTheFrames) {
  const QString beat = dir.path() + "/beat.wav", beats = dir.path() + "/beats.wav", tone = dir.path() + "/tone.wav",
                track = dir.path() + "/bursts126.flac";
  ASSERT_TRUE(run("sox", {"-n", "-r", "44100", "-c", "2", beat, "synth", "0.05", "sine", "1000", "pad", "0", "0.42619"}));
  ASSERT_TRUE(run("sox", {beat, beats, "repeat", "47"}));  // 48 beats: 22.9 s
  ASSERT_TRUE(run("sox", {"-n", "-r", "44100", "-c", "2", tone, "synth", "22.8", "sine", "220", "vol", "0.1"}));
  ASSERT_TRUE(run("sox", {"-m", beats, tone, track}));
  settings.calculateBpm = true;
  std::vector<std::pair<float, int>> shown;  // the BPM and its confidence
  for (int paceMs : {0, 11, 3}) {
    players[0].fileName = track;
    LoadSong(0, 0, 1);
    ASSERT_EQ(players[0].loadedMarker, kLoadedMarker);
    // The engine analyses on its own thread; the bound only guards against a hang.
    QElapsedTimer waited;
    waited.start();
    while (!bpmDetection[0].analysed && waited.elapsed() < 300000) {
      trackBeat(0);
      runEnergyPeakEstimate(0);
      if (paceMs > 0) QThread::msleep(static_cast<unsigned long>(paceMs));
    }
    ASSERT_TRUE(bpmDetection[0].analysed);
    trackBeat(0);  // a later frame changes nothing
    std::printf("frames every %d ms: %.6f BPM (confidence %d)\n", paceMs, players[0].bpm, players[0].bpmConfidence);
    shown.emplace_back(players[0].bpm, players[0].bpmConfidence);
    Player_Close(0, true);
  }
  for (size_t i = 1; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].first, shown[0].first) << "load " << i + 1;
    EXPECT_EQ(shown[i].second, shown[0].second) << "load " << i + 1;
  }
  EXPECT_NEAR(shown[0].first, 126, 0.1);
  bpmDetection[0] = BPMDetectionState{};
}

// A table of generated beat tracks, 90 to 174 BPM, with a kick under every beat and without
// one, as MP3 and as FLAC: each loaded five times, every time from a fresh copy (no tag or
// cache of an earlier load helps) and with the frames looking at the analysis at another pace,
// shows the same BPM each time, and a track with a kick shows its true tempo within 0.1 BPM.
TEST_F(DeckcoreLoadTest, EveryTrackOfTheTableShowsTheSameBpmOnEveryLoad) {
  constexpr int kRate = 44100;
  // 40 s of beats from 0.25 s on: a 40 ms burst of 1 kHz on each, with a kick (60 Hz decaying
  // over 80 ms) under it when asked, over a quiet steady 220 Hz tone; 16-bit stereo raw.
  const auto makeTrack = [&](double bpm, bool kick, const QString& raw) {
    const int frames = 40 * kRate;
    QByteArray pcm(frames * 4, '\0');
    auto* out = reinterpret_cast<qint16*>(pcm.data());
    const double beat = 60.0 / bpm;
    for (int i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / kRate;
      double x = 0.1 * std::sin(2 * M_PI * 220 * t);
      if (t >= 0.25) {
        const double into = std::fmod(t - 0.25, beat);
        if (kick && into < 0.08) x += 0.4 * std::exp(-into / 0.03) * std::sin(2 * M_PI * 60 * into);
        if (into < 0.04) x += 0.3 * std::sin(2 * M_PI * 1000 * into);
      }
      out[2 * i] = out[2 * i + 1] = static_cast<qint16>(std::lround(32767 * std::clamp(x, -1.0, 1.0)));
    }
    QFile f(raw);
    return f.open(QIODevice::WriteOnly) && f.write(pcm) == pcm.size();
  };
  settings.calculateBpm = true;
  struct Row {
    double bpm;
    bool kick;
  };
  const Row rows[] = {{90, true}, {120, true}, {126, true}, {140, true}, {174, true},
                      {90, false}, {120, false}, {126, false}, {174, false}};
  int copy = 0;
  for (const Row& row : rows) {
    const QString stem = dir.path() + QStringLiteral("/t%1%2").arg(row.bpm).arg(row.kick ? "k" : "");
    ASSERT_TRUE(makeTrack(row.bpm, row.kick, stem + ".raw"));
    const QStringList rawIn = {"-t", "raw", "-r", QString::number(kRate), "-e", "signed", "-b", "16", "-c", "2", stem + ".raw"};
    ASSERT_TRUE(run("sox", rawIn + QStringList{stem + ".flac"}));
    ASSERT_TRUE(run("sox", rawIn + QStringList{stem + ".wav"}));
    ASSERT_TRUE(run("lame", {"--quiet", "-b", "192", stem + ".wav", stem + ".mp3"}));
    for (const char* kind : {"mp3", "flac"}) {
      SCOPED_TRACE(QStringLiteral("%1 BPM%2, %3").arg(row.bpm).arg(row.kick ? " with a kick" : "").arg(kind).toStdString());
      std::vector<float> shown;
      for (int load = 0; load < 5; ++load) {
        const QString track = dir.path() + QStringLiteral("/copy%1.%2").arg(++copy).arg(QLatin1String(kind));
        ASSERT_TRUE(QFile::copy(stem + u'.' + QLatin1String(kind), track));
        bpmDetection[0] = BPMDetectionState{};
        players[0] = DeckState{};
        players[0].fileName = track;
        LoadSong(0, 0, 1);
        ASSERT_EQ(players[0].loadedMarker, kLoadedMarker);
        // The engine analyses on its own thread; the bound only guards against a hang.
        QElapsedTimer waited;
        waited.start();
        while (!bpmDetection[0].analysed && waited.elapsed() < 300000) {
          trackBeat(0);
          runEnergyPeakEstimate(0);
          QThread::msleep(static_cast<unsigned long>(load % 3 * 4));
        }
        ASSERT_TRUE(bpmDetection[0].analysed);
        trackBeat(0);
        shown.push_back(GetBPM(0, true, false));
        Player_Close(0, true);
      }
      std::printf("[figure] %s %.0f BPM%s: shown %.6f %.6f %.6f %.6f %.6f\n", kind, row.bpm, row.kick ? " with a kick" : "",
                  shown[0], shown[1], shown[2], shown[3], shown[4]);
      // To the last bit: the engine's analysis of a file is the same whenever its switches came.
      for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_EQ(shown[i], shown[0]) << "load " << i + 1;
      if (row.kick) {
        EXPECT_NEAR(shown[0], row.bpm, 0.1);
      }
    }
  }
  bpmDetection[0] = BPMDetectionState{};
}

// A deck's analysed overview is kept in the engine's tag cache under the file's name and comes
// back into any deck: a silent file of the same length on deck 3 takes the tone's overview.
TEST_F(DeckcoreLoadTest, AStoredOverviewComesBackIntoAnotherDeck) {
  const QString tone = dir.path() + "/tone.wav", silence = dir.path() + "/silence.wav";
  ASSERT_TRUE(run("sox", {"-n", "-r", "44100", "-c", "2", tone, "synth", "5", "sine", "440"}));
  ASSERT_TRUE(run("sox", {"-n", "-r", "44100", "-c", "2", silence, "trim", "0", "5"}));
  ASSERT_EQ(engineFolderExports().tc_init(dir.path() + "/tagcache2.db", QString()), 1);
  settings.drawWaveform = true;  // loads restore what the cache holds
  const auto analysed = [](int deck) {
    QElapsedTimer waited;  // the bound only guards against a hang
    waited.start();
    while (deckEngine().dsp_asio_getPlayerParameter(deck, kParamOverviewStripe, 0, 0) < 299 && waited.elapsed() < 60000)
      QThread::msleep(20);
    return deckEngine().dsp_asio_getPlayerParameter(deck, kParamOverviewStripe, 0, 0) >= 299;
  };
  const auto overviewAt = [](int deck, int stripe) {
    return deckEngine().dsp_asio_getPlayerParameter(deck, kParamOverviewHeight, 0, stripe);
  };
  players[0].fileName = tone;
  LoadSong(0, 0, 1);
  ASSERT_TRUE(analysed(0));
  deckEngine().tc_setWaveForm(0, tone);
  players[2].fileName = silence;
  LoadSong(2, 0, 1);
  ASSERT_TRUE(analysed(2));
  EXPECT_EQ(overviewAt(2, 150), 0);
  deckEngine().tc_getWaveForm(2, tone);
  EXPECT_GT(overviewAt(2, 150), 0.5);
  engineFolderExports().tc_destroy();
}

}  // namespace
}  // namespace turnova
