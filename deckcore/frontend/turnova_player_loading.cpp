// A deck's track loading and unloading: the engine player that suits the file, its PCM buffer,
// the open, the tag with its tempo, cue points, loops and beat marks (also other programs'),
// replay gain, the stored overview; and on unloading the tag write-back, the history, the
// overview into the tag cache and the close.
//
// Threads: the window thread. The audio threads render the deck's current engine player while
// its source is loaded: a player the deck already has becomes current only under every audio
// device's lock, a new one by a single pointer write before anything is opened in it, and the
// PCM buffer is detached from every player of the deck before it is freed.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <new>

#include "audio/loading/waveform_store.h"
#include "audio/player/player.h"
#include "audio/player/wavo_player.h"
#include "audio/video/cdg_player.h"
#include "audio/video/video_player_avcodec.h"
#include "deckcore/player_parameters.h"
#include "devices/skin_interface.h"
#include "effects/effect_group.h"
#include "frontend/application.h"
#include "frontend/energy_tempo_job.h"
#include "frontend/foreign_cues.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_player.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "platform/system/machine_facts.h"
#include "platform/system/monotonic_clock.h"
#include "utils/files.h"
#include "utils/formatting.h"
#include "utils/numbers.h"
#include "utils/system_facts.h"
#include "utils/text.h"

namespace deckcore {

namespace {

constexpr int kResamplerTaps = 13;
constexpr int64_t kInMemoryLimitBytes = 209715200;
constexpr int kOverviewStripes = 300;
constexpr int kPlayerStripeCount = 51;
constexpr int kPlayerOverviewMax = 12;
constexpr const char* kLoadQuestion = "A song is already playing, are you sure you want to load a new song?";
// Timing events of the tag.
constexpr uint8_t kEventCue = 224, kEventLoopIn = 225, kEventLoopOut = 226, kEventBeatMark = 227;

const char* const kVideoExtensions[] = {".avi", ".mov", ".mp4", ".mkv", ".wmv", ".mpg", ".vob", "mpeg", ".ifo",
                                        "divx", "xvid", ".d2v", ".ogm", ".asf", ".avs", ".m4v", ".flv", "webm"};

std::string lastFourLower(const std::string& path) {
  return toLower(path.size() >= 4 ? std::string_view(path).substr(path.size() - 4) : std::string_view(path));
}

bool isVideoPath(const std::string& path) {
  const std::string ext = lastFourLower(path);
  for (const char* v : kVideoExtensions)
    if (ext == v) return true;
  return false;
}

bool isKaraokePath(const std::string& path) {
  const std::string ext = lastFourLower(path);
  return ext == ".cdg" || ext == ".zip";
}

Turnova* applicationOf(TurnovaMixer* mixer) { return dynamic_cast<Turnova*>(mixer); }

const FrontEndSettings& settingsOf(TurnovaMixer* mixer) {
  static const FrontEndSettings defaults;
  Turnova* app = applicationOf(mixer);
  return app && app->application ? app->application->settings : defaults;
}

TagCache* tagCacheOf(TurnovaMixer* mixer) {
  Turnova* app = applicationOf(mixer);
  return app && app->application ? app->application->tagCache.get() : nullptr;
}

// PCM ring sizes of the streaming kinds, in 16-bit samples, largest first, by physical memory.
std::vector<int64_t> streamingSizes(double memoryMb) {
  if (memoryMb > 2500) return {52428800, 26214400, 11534336};
  if (memoryMb > 1500) return {26214400, 11534336};
  return {11534336};
}

// The same list of timing events the tag would hold for these times: whole milliseconds, in
// time order, each once.
std::vector<int64_t> eventTimes(std::vector<double> times) {
  std::vector<int64_t> out;
  for (double t : times) out.push_back(static_cast<int64_t>(t));
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<int64_t> tagEvents(CID3v2Tag& tag, uint8_t type) {
  std::vector<int64_t> out;
  for (int n = 0;; ++n) {
    const int64_t t = tag.getTimingEvent(type, n);
    if (t < 0) break;
    out.push_back(t);
  }
  return out;
}

// Replaces every event of a type by the times given; false when the tag already held them.
bool replaceEvents(CID3v2Tag& tag, uint8_t type, const std::vector<int64_t>& times) {
  const std::vector<int64_t> held = tagEvents(tag, type);
  if (held == times) return false;
  for (int64_t t : held) tag.removeTimingEvent(static_cast<uint32_t>(t), type);
  for (int64_t t : times)
    if (t >= 0 && t <= UINT32_MAX) tag.addTimingEvent(static_cast<uint32_t>(t), type);
  return true;
}

std::string fileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

double TurnovaPlayer::machineMemoryMb() const {
  return physicalMemoryMb ? physicalMemoryMb() : static_cast<double>(tnv::platform::totalMemoryBytes()) / (1024.0 * 1024.0);
}

int64_t TurnovaPlayer::calendarNow() const {
  if (calendarClock) return calendarClock();
  return static_cast<int64_t>(std::time(nullptr));
}

void TurnovaPlayer::setParam(int id, double value, double extra) {
  if (Player* p = currentPlayer) p->setParameter(id, value, extra);
}

void TurnovaPlayer::loadLog(const std::string& text) {
  Turnova* app = applicationOf(owner);
  if (!app || !app->logAll) return;
  const double now = tnv::platform::monotonicMs();
  app->writeLog(doubleToStringFixed(now - loadPhaseStart_, 2) + text);
  loadPhaseStart_ = now;
}

void TurnovaPlayer::detachPcmBuffer() {
  for (Player* p : {static_cast<Player*>(memoryPlayer_.get()), static_cast<Player*>(streamingPlayer_.get()),
                    static_cast<Player*>(videoPlayer_.get()), static_cast<Player*>(karaokePlayer_.get())})
    if (p) p->setBuffer(nullptr, 0);
}

bool TurnovaPlayer::allocatePcm(int64_t samples) {
  detachPcmBuffer();
  pcm_.reset();
  pcmCapacity_ = 0;
  int16_t* fresh = new (std::nothrow) int16_t[static_cast<std::size_t>(samples)];
  if (!fresh) return false;
  pcm_.reset(fresh);
  pcmCapacity_ = samples;
  return true;
}

Player* TurnovaPlayer::playerOfKind(int kind) {
  switch (kind) {
    case 1: return memoryPlayer_.get();
    case 2: return streamingPlayer_.get();
    case 3: return videoPlayer_.get();
    case 4: return karaokePlayer_.get();
  }
  return nullptr;
}

void TurnovaPlayer::loadTrack(const std::string& path, bool force, bool stream) {
  Turnova* app = applicationOf(owner);
  const FrontEndSettings& settings = settingsOf(owner);
  SkinInterface* surface = owner->skinInterface;
  loadPhaseStart_ = tnv::platform::monotonicMs();
  if (app && app->logAll) app->writeLog("--- LoadSong " + std::to_string(index) + ": " + path);

  // A catalogue item: its purchased file, or one download.
  if (path.rfind("vidnest:", 0) == 0 || path.rfind("medianet:", 0) == 0) {
    const std::string file = app ? app->getPurchasedFile(path) : std::string();
    if (!file.empty() && fileOrFolderExists(file)) {
      loadTrack(file, force, stream);
    } else if (surface) {
      surface->executeActionByName(fe::kDownloadsong, path, 0, 0, 1);
      surface->executeActionByName(fe::kDownloadsong, path, 0, 1, 1);
    }
    return;
  }

  // A playing deck asks first. The answer runs forceloadsong with the path as its specifier:
  // the path is data, never script text, and the action runs on the window thread.
  if (settings.warnWhenLoadingTrack && !force && index >= 0 && getEngineParameter(kPlayerPlayState) > 0.5) {
    if (surface)
      surface->askYesNo(fe::kForceloadsong, path, index, kLoadQuestion);
    else if (app)
      app->writeLog("Not loaded while deck " + std::to_string(index) + " plays: " + path);
    return;
  }

  // Close what the deck holds.
  if (tag) unloadTrack();
  sourceLoaded = false;
  // No player of the deck keeps the buffer: the one opened next is the only one to fill it.
  detachPcmBuffer();
  loadLog(" ms after closeSong");

  // Streaming or in memory.
  bool streaming = stream;
  if (!streaming) {
    if (settings.streamingMode == 1) {
      streaming = true;
    } else if (settings.streamingMode == 2) {
      if (machineMemoryMb() < 1200) {
        streaming = true;
      } else if (TagCache* cache = tagCacheOf(owner)) {
        int k = static_cast<int>(getEngineParameter(kPlayerStripeCount));
        if (k <= 0) k = kOverviewStripes;
        TagCache::WaveForm stored;
        streaming = cache->getWaveForm(k, path, &stored) && !stored.heights.empty();
      }
      loadLog(" ms after check mode");
    }
  }

  // The player of the file's kind; the deck keeps one of each.
  const int kind = isVideoPath(path) ? 3 : isKaraokePath(path) ? 4 : streaming ? 2 : 1;
  if (Player* existing = playerOfKind(kind)) {
    if (currentPlayer != existing) {
      if (app) app->lockAudioDevices();
      currentPlayer = existing;
      if (app) app->unlockAudioDevices();
    }
  } else {
    Player* made = nullptr;
    switch (kind) {
      case 1: memoryPlayer_ = std::make_unique<Player>(); made = memoryPlayer_.get(); break;
      case 2: streamingPlayer_ = std::make_unique<WavoPlayer>(); made = streamingPlayer_.get(); break;
      case 3: videoPlayer_ = std::make_unique<VideoPlayerAVCodec>(); made = videoPlayer_.get(); break;
      default: karaokePlayer_ = std::make_unique<CDGPlayer>(); made = karaokePlayer_.get(); break;
    }
    currentPlayer = made;
  }
  playerKind = kind;

  // The streaming kinds' ring: the largest the memory allows, smaller ones when that fails. A
  // buffer an in-memory track left that is too small for a ring is replaced too.
  const std::vector<int64_t> sizes = streamingSizes(machineMemoryMb());
  if (kind != 1 && (!pcm_ || pcmCapacity_ < sizes.back())) {
    bool made = false;
    for (int64_t samples : sizes)
      if ((made = allocatePcm(samples))) break;
    if (!made && app) app->writeLog("Error: Unable to allocate memory!");
  }
  liveInput = false;
  recordSource = false;
  setParam(kPlayerOutputRate, index >= 0 && index <= 3 ? owner->getDeckSampleRate(index) : owner->getSampleRate(), 0);
  loadLog(" ms after create objects");

  // Open.
  const int accurate = settings.accurateMp3Time ? 1 : 0;
  const int64_t ringFrames = pcm_ ? pcmCapacity_ / 2 : 0;
  int64_t result = 0;
  std::string reason;
  if (kind == 1) {
    const int64_t bytes = memoryPlayer_->open(path, kResamplerTaps, 0, accurate);
    if (bytes > kInMemoryLimitBytes) {
      loadTrack(path, true, true);
      return;
    }
    if (bytes < 0) {
      result = bytes;
    } else {
      const int64_t samples = bytes / 2;
      if (!pcm_ || samples > pcmCapacity_) {
        if (!allocatePcm(samples)) {
          loadTrack(path, true, true);
          return;
        }
      }
      memoryPlayer_->setBuffer(pcm_.get(), pcmCapacity_ * 2);
    }
  } else if (!pcm_) {
    result = -1;
    reason = "no memory for its buffer";
  } else if (kind == 2) {
    result = streamingPlayer_->open(pcm_.get(), ringFrames, kResamplerTaps, path, 0, accurate);
  } else if (kind == 3) {
    videoPlayer_->open(pcm_.get(), ringFrames, kResamplerTaps, "", 0, accurate);
    result = videoPlayer_->openVideo(path);
    if (result == -3) result = videoPlayer_->open(pcm_.get(), ringFrames, kResamplerTaps, path, 0, accurate);
  } else {
    result = karaokePlayer_->open(pcm_.get(), ringFrames, kResamplerTaps, path, 0, accurate);
  }
  loadLog(" ms after opening song (pt=" + std::to_string(kind) + ", result=" + std::to_string(result) + ")");

  // A file that does not open leaves the deck without a source, and says why.
  if (result < 0) {
    if (reason.empty()) {
      if (!fileOrFolderExists(path))
        reason = "the file does not exist";
      else if (::access(path.c_str(), R_OK) != 0)
        reason = "the file cannot be read";
      else if (kind == 4)
        reason = "no karaoke graphics with a sound file of the same name could be opened (error " +
                 std::to_string(result) + ")";
      else if (kind == 3)
        reason = "the video or its sound cannot be decoded (error " + std::to_string(result) + ")";
      else
        reason = "the file cannot be decoded as audio (error " + std::to_string(result) + ")";
    }
    if (Player* p = currentPlayer) {
      p->close();
      p->setBuffer(nullptr, 0);
      p->setBeatParameter(4, 0);  // the tempo query must not find the previous track's analysis
    }
    loadError = reason;
    deckText = "Could not load " + fileNameOf(path) + ": " + reason;
    tag.reset();
    // The previous track's tempo is no tempo of this deck any more.
    bpm = 50.0;
    bpmConfidence = 0;
    energyTempoAsked = energyTempoTaken = false;
    if (energyTempoJob_) energyTempoJob_->cancel();
    cuePoints.clear();
    storedLoops.clear();
    beatMarks.clear();
    trackOpen_ = false;
    if (app) app->writeLog("Error: could not load " + path + " on deck " + std::to_string(index) + ": " + reason);
    return;
  }
  loadError.clear();
  if (deckText.rfind("Could not load ", 0) == 0) deckText.clear();
  trackOpen_ = true;

  readTrackTag(path);

  // Per-track state.
  hasPlayed = false;
  loadTime = calendarNow();
  startOfSoundFound = endOfSoundFound = false;
  startOfSound = 0;
  endOfSound = getLengthMs();
  cuePoint = 0;
  if (settings.loadFirstCuePointOnLoad && !cuePoints.empty() && cuePoints.front().set) {
    setParam(kPlayerPosition, cuePoints.front().start * getTrackSampleRate() / 1000.0, 0);
    cuePoint = cuePoints.front().start;
  }

  // Replay gain: the tag's, else the engine measures it while loading.
  replayGainAmp = 1.0;
  if (!settings.replayGain) {
    setParam(kPlayerReplayGainCalc, 0, 0);
    replayGainStored = true;
  } else {
    const ReplayGain gain = tag ? tag->getReplayGain() : ReplayGain{};
    if (gain.trackGain != 0 && gain.peak != 0) {
      setParam(kPlayerReplayGainCalc, 0, 0);
      applyReplayGain(gain.trackGain, gain.peak);
    } else {
      effects->setParameter(kChainLimiter, 0, 0, 1.0);
      setParam(kPlayerReplayGainCalc, 1.0, 0);
      replayGainStored = false;
    }
  }
  setParam(kPlayerBeatAnalysis, 1.0, 0);

  // Tempo: matched to the other deck when the track's own is known.
  for (TurnovaPlayer* deck : owner->players)
    if (deck && deck->syncMaster == this) deck->syncMaster = nullptr;
  TurnovaPlayer* other = owner->players[index == 1 ? 0 : 1];
  if (settings.autoMatchBpm && bpmConfidence > 15 && other && other != this) {
    syncToDeck(other, false, false, 4);
    if (std::fabs(speedTarget - 1.0) > 0.07) resetSpeed();
  } else {
    syncMaster = nullptr;
    resetSpeed();
  }

  setParam(46, settings.waveformOverviewColored ? 1 : 0, 0);
  setParam(47, settings.waveformColored ? 1 : 0, 0);
  if (getProcessorCount() >= 3) setParam(kPlayerFastLoading, 1.0, 0);

  // The overview the tag cache kept from an earlier load.
  if (TagCache* cache = tagCacheOf(owner); cache && currentPlayer) {
    const int k = static_cast<int>(getEngineParameter(kPlayerStripeCount));
    TagCache::WaveForm stored;
    if (k > 0 && cache->getWaveForm(k, path, &stored) && !stored.heights.empty()) {
      for (std::size_t i = 0; i < stored.heights.size() && i < static_cast<std::size_t>(k); ++i)
        setParam(kPlayerOverviewHeight, static_cast<uint8_t>(stored.heights[i]) * stored.maxHeight / 255.0,
                 static_cast<double>(i));
      const std::size_t n = stored.low.size();
      if (n > 0 && stored.mid.size() >= n && stored.high.size() >= n) {
        WaveformStore& store = currentPlayer.load()->waveformStore();
        for (std::size_t i = 0; i < n && i < static_cast<std::size_t>(k); ++i)
          store.setStripeBands(static_cast<int>(i), static_cast<uint8_t>(stored.low[i]) / 255.0f,
                               static_cast<uint8_t>(stored.mid[i]) / 255.0f, static_cast<uint8_t>(stored.high[i]) / 255.0f);
      }
    }
  }
  updateBeatMarks();

  sourceLoaded = true;
  if (app)
    app->writeLog("Loaded " + path + " on deck " + std::to_string(index) + ": length " +
                  doubleToStringFixed(getLengthMs(), 2) + " ms");
  loadLog(" ms at end of loadSong");
}

void TurnovaPlayer::resetSpeed() {
  speed = speedTarget = 1.0;
  setParam(kPlayerSpeed, 1.0, 0);
}

void TurnovaPlayer::readTrackTag(const std::string& path) {
  Turnova* app = applicationOf(owner);
  tag = app ? app->getCachedTag(path) : nullptr;
  if (!tag) {
    tag = std::make_shared<CID3v2Tag>();
    tag->readFromFile(path);
  }
  // The tag cache keeps only text frames: timing events, other programs' cue data and the replay
  // gain come back from the file.
  if (tag->incomplete) tag->mergeFileFrames(path);

  energyTempoAsked = energyTempoTaken = false;
  if (energyTempoJob_) energyTempoJob_->cancel();
  const std::string* tbpm = tag->findFrame("TBPM", false);
  if (tbpm && !tbpm->empty()) {
    bpm = tag->getBpmNumber();
    bpmConfidence = 200;
  } else {
    bpmConfidence = 0;
  }

  cuePoints.clear();
  for (int n = 0;; ++n) {
    const int64_t t = tag->getTimingEvent(kEventCue, n);
    if (t < 0) break;
    CuePointRecord cue;
    cue.start = static_cast<double>(t);
    cue.set = true;
    cuePoints.push_back(cue);
  }
  storedLoops.clear();
  for (int n = 0;; ++n) {
    const int64_t in = tag->getTimingEvent(kEventLoopIn, n);
    if (in < 0) break;
    const int64_t out = tag->getTimingEvent(kEventLoopOut, n);
    if (out > in) {
      CuePointRecord loop;
      loop.start = static_cast<double>(in);
      loop.end = static_cast<double>(out);
      loop.kind = 1;
      loop.set = true;
      storedLoops.push_back(loop);
    }
  }
  // Other programs' cue data counts only when the tag has no cue points of its own.
  if (cuePoints.empty()) cuePoints = readTraktorCues(tag->findTraktorChunk("PEUC"));
  if (cuePoints.empty()) readSeratoMarkers(tag->findGeobObject("Serato Markers_"), cuePoints, storedLoops);
  beatMarks.clear();
  for (int n = 0;; ++n) {
    const int64_t t = tag->getTimingEvent(kEventBeatMark, n);
    if (t < 0) break;
    beatMarks.push_back(static_cast<double>(t));
  }
}

void TurnovaPlayer::applyReplayGain(double gainDb, double peak) {
  peak = std::min(peak, 1.0);
  double a = std::pow(10.0, (gainDb + settingsOf(owner).replayGainPreamp) / 20.0);
  if (peak > 0 && a * peak > 1.5) a = 1.5 / peak;
  effects->setParameter(kChainLimiter, 0, 0, a);
  replayGainAmp = a;
  replayGainStored = true;
}

void TurnovaPlayer::unloadTrack() {
  if (!tag) return;
  if (energyTempoJob_) energyTempoJob_->cancel();  // the track's estimate is no use to the next
  Turnova* app = applicationOf(owner);
  const FrontEndSettings& settings = settingsOf(owner);
  TagCache* cache = tagCacheOf(owner);

  // Cue points, beat marks and loops back into the tag when they differ from its events.
  std::vector<double> cues, marks, ins, outs;
  for (const CuePointRecord& c : cuePoints)
    if (c.set && c.start >= 0) cues.push_back(c.start);
  for (double m : beatMarks)
    if (m > 0) marks.push_back(m);
  for (const CuePointRecord& l : storedLoops)
    if (l.set && l.start >= 0 && l.end > l.start) {
      ins.push_back(l.start);
      outs.push_back(l.end);
    }
  replaceEvents(*tag, kEventCue, eventTimes(cues));
  replaceEvents(*tag, kEventBeatMark, eventTimes(marks));
  const std::vector<int64_t> inTimes = eventTimes(ins), outTimes = eventTimes(outs);
  if (tagEvents(*tag, kEventLoopIn) != inTimes || tagEvents(*tag, kEventLoopOut) != outTimes) {
    replaceEvents(*tag, kEventLoopIn, {});
    replaceEvents(*tag, kEventLoopOut, {});
    replaceEvents(*tag, kEventLoopIn, inTimes);
    replaceEvents(*tag, kEventLoopOut, outTimes);
  }

  // The play goes into the history once it lasted more than 40 seconds.
  if (hasPlayed && secondsBetween(calendarNow(), firstPlayTime) > 40.0 && app && app->application) {
    TurnovaApplication& a = *app->application;
    if (TagCacheDirectory* history = a.todaysHistory) {
      history->addTag(tag);
      history->setLastPlayTime(history->getNbTags() - 1, firstPlayTime);
    }
    if (cache) cache->logPlay(tag->path, firstPlayTime);
    if (settings.deleteFromWaitlistOnLoad && cache) {
      const std::string waitList = a.playlistsFolder + "/waitlist.m3u";
      if (TagCacheDirectory* w = cache->getFolder(waitList, false, false, false, 0)) {
        w->removeEntry(tag->path, -1);
        for (int t = 0; t < 4; ++t)
          if (app->browserTab(t).currentPlaylist == waitList) app->fillPlaylistList(t);
      }
    }
    hasPlayed = false;  // recorded once, however often the deck unloads
  }

  Player* p = currentPlayer;
  if (p && trackOpen_) {
    const double frames = p->getParameter(kPlayerLength, 0), rate = p->getParameter(kPlayerFileRate, 0);
    // The overview into the tag cache.
    if (cache && frames > 0) {
      const int k = static_cast<int>(p->getParameter(kPlayerStripeCount, 0));
      TagCache::WaveForm wave;
      WaveformStore& store = p->waveformStore();
      for (int i = 0; i < k; ++i) {
        wave.heights.push_back(static_cast<char>(TagCache::stripeByte(p->getParameter(kPlayerOverviewHeight, i))));
        float low = 0, mid = 0, high = 0;
        store.getStripeBands(i, &low, &mid, &high);
        wave.low.push_back(static_cast<char>(TagCache::stripeByte(low)));
        wave.mid.push_back(static_cast<char>(TagCache::stripeByte(mid)));
        wave.high.push_back(static_cast<char>(TagCache::stripeByte(high)));
      }
      wave.maxHeight = p->getParameter(kPlayerOverviewMax, 0);
      if (k > 0) cache->setWaveForm(wave, tag->path, k);
    }
    // The length, only when the file told it. Derived from the file, it is no edit of the
    // user's: it does not make the tag count as changed, so loading alone never rewrites a file.
    if (!tag->findFrameObject("TLEN") && frames > 0 && rate > 0) {
      const bool wasChanged = tag->changed;
      tag->setFrame("TLEN", std::to_string(static_cast<int64_t>(frames * 1000.0 / rate)), 3);
      tag->changed = wasChanged;
    }
  }
  trackOpen_ = false;

  if (p) {
    p->setParameter(kPlayerPlayState, 0, 0);
    p->close();
  }
  if (liveInput || recordSource) {
    liveInput = false;
    recordSource = false;
    if (app) app->startInputs();
  }
}

}  // namespace deckcore
