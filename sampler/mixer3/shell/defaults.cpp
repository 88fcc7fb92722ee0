#include "shell/defaults.h"

#include <QFileInfo>

#include <algorithm>

#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "shell/app_globals.h"
#include "shell/deck_titles.h"
#include "shell/folders.h"
#include "shell/frame_jobs.h"
#include "shell/machine_facts.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "skin/skin.h"
#include "tags/tag_cache.h"

namespace turnova {
namespace {

constexpr std::int64_t kMB = 1024 * 1024;

void createDeckForms() {
  for (QWidget* w : deckForms) delete w;
  deckForms.clear();
  for (int i = 0; i < 4; ++i) deckForms.append(new QWidget());
}

}  // namespace

void InitDefaults() {
  Settings& s = settings;
  const int mhz = cpuMHz;
  currentLocation = QStringLiteral("InitDefaults");
  createDeckForms();
  s.skinZoomFactor = 1.0;
  yieldInterval = 50;
  s.titleFormatLine1 = QStringLiteral("%[Artist]");
  s.titleFormatLine2 = QStringLiteral("%[Title] [%[Album]] - %[Genre]/%[Year] - Comments: %[Comments] - %[kbps] kbps");
  s.searchWhileTyping = true;
  s.playlistRowFormat = s.browserRowFormat = QStringLiteral("%[Artist] - %[Title]\\\\\\%[Length]-[%[BPM]]");

  frameInterval = mhz >= 1000 ? 25 : (mhz > 0 && mhz < 600) ? 35 : 30;
  s.redrawInterval = frameInterval;

  s.drawWaveform = true;
  s.hqZoomableWaveform = s.multiColorOverview = s.multiColorDetailed = mhz >= 2000;
  for (int d = 0; d < 4; ++d) {
    s.waveformZoom[d] = 40.0;
    s.deckMode[d] = 1;
    s.waveformZoom2[d] = 40.0;
  }
  s.stripesPerSecond = 40;
  s.playlistWindowMode = 1;
  s.listPictureSize = 48;

  s.skinZoomFactor = getSkinZoomFactor();
  s.statusBarFields.clear();

  s.calculateBpm = mhz == 0 || mhz > 550;
  s.drawSpectrum = mhz > 800;
  s.alternativeBpmMethod = mhz > 2200;
  // Linux systems take the branch of the modern systems: the shared desktop audio service.
  s.outputDriver = QStringLiteral("Windows Audio Session");
  s.outputMode = (mhz > 0 && mhz <= 400) ? 0 : 1;
  s.monoOutput = mhz > 0 && mhz < 500;

  s.jogSensitivity = s.jogScratchSensitivity = 1.0;
  s.serialControllerPort = 1;
  s.relativePitchSlider = true;
  s.jogScaling = 200;
  s.autoGain = false;
  s.preAmpDb = 6.0;
  s.autoCue = true;
  s.jogWheelOption = true;
  s.vestaxChannel = s.denonChannel = 1;
  s.herculesMapping = {0, 1, 2};
  s.herculesVolume = true;

  s.saveId3v2Tags = true;
  s.pendingTagWrites = QStringList{QString()};
  s.overwriteReadOnly = false;

  appTagCache = std::make_unique<CTagCache>();
  appTagCache->Init();

  s.itunesLibraryFile = getDefaultMusicFolder() + QStringLiteral("/iTunes/iTunes Music Library.xml");
  s.readItunesLibrary = QFileInfo(s.itunesLibraryFile).isFile();

  s.masterVolume = 0.0;
  s.masterVolumeTarget = 1.0;
  s.writePlayedFilesM3u = true;

  s.sampleRate = 48000;
  s.trackLoadingPriority = 1;
  s.asioCpuLoad = mhz >= 2000 ? 55 : 60;
  s.bufferSizeSetting = mhz >= 800 ? 12 : 20;
  s.mixingQuality = mhz >= 800 ? QStringLiteral("Highest Quality") : QStringLiteral("High Quality");
  s.outputDevice1 = s.outputDevice2 = 0;
  s.asioMasterPair = QStringLiteral("0/1");
  s.asioHeadphonePair = QStringLiteral("2/3");
  s.recorderPair = QStringLiteral("0/1");

  s.limiter0dB = s.dcFilter = !(mhz > 0 && mhz < 600);
  s.memoryPerStream = (ramMB > 500 ? 45 : ramMB <= 270 ? 15 : 30) * kMB;
  s.maxMemoryPerStream = std::clamp<std::int64_t>(ramMB / 4, 30, 400) * kMB;
  s.adaptVolumeWithPitch = true;
  s.speedLoading = processorCount > 1;
  s.streamingMode = ramMB < 1200;

  s.tempoControlOnPitchBend = true;
  s.equalizerType = QStringLiteral("Passing");
  s.mp3Quality = 160;
  s.oggQuality = 5.0;

  s.vinylLatencyMs = 7;
  for (int d = 0; d < 4; ++d) {
    s.vinylGeneration[d] = 4;
    s.vinylInputGain[d] = 1.0;
    s.vinylPitchDeviation[d] = 0.003;
    s.vinylSpeedMultiplier[d] = 1.0;
    s.vinylMinimumSignal[d] = 400;
  }
  s.vinylBlockSize = 64;
  s.vinylCutoff = 1.0;
  s.vinylThreshold = 25.0;
  s.vinylLeadInMs = 2000;
  s.noiseRumbleFilter = true;
  s.pitchSmoothingMethod = s.internalSmoothing = 2;
  s.useTrackSelectionArea = true;

  for (int d = 0; d < 4; ++d) {
    DeckState& p = players[d];
    p.pitchPercent = 0.0f;
    p.pitchRange = 8.0f;
    p.pan = 0.0;
    p.channelVolume = static_cast<float>(skinGetDefault(49, QString()));
    p.cueLevel = 1.0f;
    p.crossfaderGain = d == 1 ? 0.0f : 1.0f;
    p.fileSampleRate = 44100.0;
    p.tag = std::make_shared<CID3v2Tag>();
    setDeckTitle(d, QStringLiteral("Player %1 - Empty").arg(d + 1));
  }
  players[0].crossfaderSide = 1;
  players[1].crossfaderSide = 2;

  s.midiDevices = QStringList{QString()};
  for (int d = 0; d < 4; ++d) InitLFO(d);

  s.crossfadeTime = 1.0;
  s.autoAdvanceMode = 2;
  s.showBenchmark = false;

  s.recentFolders = QStringList{QString()};
  s.favouriteFolders = QStringList(5, QString());
  s.keyLayout = QStringLiteral("qwerty");
}

}  // namespace turnova
