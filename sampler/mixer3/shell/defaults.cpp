/*
 * Puts the program into its start state: a fresh settings record, empty action, key and script
 * tables, four new deck hosts, and values picked from the processor speed and count and the memory
 * size. The machine facts are read from globals, so they must be set before the call. Running it
 * again replaces the earlier state.
 */
#include "shell/defaults.h"

#include <QFileInfo>

#include <algorithm>

#include "bindings/action_map.h"
#include "bindings/key_bindings.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "effects/lfo.h"
#include "shell/app_globals.h"
#include "shell/deck_titles.h"
#include "shell/folders.h"
#include "shell/frame_jobs.h"
#include "shell/machine_facts.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "shell/skin_hosts.h"
#include "skin/scripting.h"
#include "skin/skin.h"
#include "tags/tag_cache.h"

namespace turnova {
namespace {

constexpr std::int64_t kMB = 1024 * 1024;

void createDeckForms() {
  // The old hosts go first, so a repeated call leaves four hosts and not eight.
  for (QWidget* w : deckForms) delete w;
  deckForms.clear();
  for (int i = 0; i < 4; ++i) deckForms.append(newDeckHost(i));
}

}  // namespace

void InitDefaults() {
  // The fixed defaults are the record's own; what follows is the order of the start-up and
  // the defaults chosen by the machine.
  settings = Settings{};
  clearActionMap();
  clearKeyBindings();
  Settings& s = settings;
  const int mhz = cpuMHz;
  currentLocation = QStringLiteral("InitDefaults");
  createDeckForms();
  yieldInterval = 50;
  progressInterval = 50;

  // A speed of 0 means unknown and gets the middle value, 30; 599 gives 35 and 1000 gives 25.
  frameInterval = mhz >= 1000 ? 25 : (mhz > 0 && mhz < 600) ? 35 : 30;
  s.graphicsFrameInterval = frameInterval;
  fasterGraphics = false;

  s.highQualityWaveform = s.multiColouredOverview = s.multiColouredDetail = mhz >= 2000;
  for (int d = 0; d < 4; ++d) {
    s.waveformZoom[d] = 40.0;
    s.deckMode[d] = 1;
    s.waveformZoom2[d] = 40.0;
  }

  s.skinZoomFactor = getSkinZoomFactor();

  // Here an unknown speed counts as fast enough, while the two lines below leave their options off
  // for it.
  s.calculateBpm = mhz == 0 || mhz > 550;
  s.drawSpectrum = mhz > 800;
  s.bpmAlternativeMethod = mhz > 2200;
  // Linux systems take the branch of the modern systems: the shared desktop audio service.
  s.outputDriver = QStringLiteral("Windows Audio Session");
  s.outputMode = (mhz > 0 && mhz <= 400) ? 0 : 1;
  s.monoOutput = mhz > 0 && mhz < 500;


  appTagCache = std::make_unique<CTagCache>();
  appTagCache->Init();

  s.itunesLibraryFile = getDefaultMusicFolder() + QStringLiteral("/iTunes/iTunes Music Library.xml");
  s.readItunesPlaylists = QFileInfo(s.itunesLibraryFile).isFile();

  s.asioCpuLoad = mhz >= 2000 ? 55.0f : 60.0f;
  s.outputBufferSize = mhz >= 800 ? 12 : 20;
  s.mixerQuality = mhz >= 800 ? QStringLiteral("Highest Quality") : QStringLiteral("High Quality");

  s.limiter = s.dcFilter = !(mhz > 0 && mhz < 600);
  // 270 MB gives 15 MB a stream, 271 to 500 gives 30, and 501 gives 45.
  s.memoryPerStream = static_cast<int>((ramMB > 500 ? 45 : ramMB <= 270 ? 15 : 30) * kMB);
  // Clamped in megabytes before the multiplication, so the largest result, 400 MB or 419430400
  // bytes, fits an int.
  s.asioMaxMemory = static_cast<int>(std::clamp<std::int64_t>(ramMB / 4, 30, 400) * kMB);
  s.speedLoading = processorCount > 1;
  s.asioStreaming = ramMB < 1200;

  for (int d = 0; d < 4; ++d) {
    DeckState& p = players[d];
    p.pitch = 0.0f;
    p.pitchRange = 8.0f;
    p.pan = 0.0;
    p.volume = static_cast<float>(skinGetDefault(49, QString()));
    p.lastCueLevel = 1.0f;  // the headphones off; PFL gives them full level
    p.crossfaderGain = d == 1 ? 0.0f : 1.0f;
    p.fileSampleRate = 44100.0;
    p.tag = std::make_shared<CID3v2Tag>();
    setDeckTitle(d, QStringLiteral("Player %1 - Empty").arg(d + 1));
    // Needs the hosts that createDeckForms made above.
    formResize(deckForms[d]);
  }
  players[0].crossfaderSide = 1;
  players[1].crossfaderSide = 2;

  for (int d = 0; d < 4; ++d) InitLFO(lfos[static_cast<size_t>(d)], d);
  clearScriptTables();
}

}  // namespace turnova
