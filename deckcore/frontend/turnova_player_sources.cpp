// A deck's audio-input sources: the input recorded into the in-memory player (15 minutes, then
// played, scratched and looped like a track), or passed through live with a one-hour waveform.
//
// Threads: the window thread. The audio callback reads the source flags, the input index and
// the live waveform store and writes the captured frames; the current player is switched under
// every audio device's lock, and the record buffer is detached from every player before it is
// freed.
#include <algorithm>

#include "audio/loading/waveform_store.h"
#include "audio/player/player.h"
#include "deckcore/player_parameters.h"
#include "frontend/application.h"
#include "frontend/turnova.h"
#include "frontend/turnova_player.h"
#include "library/tags/id3_tag.h"

namespace deckcore {

namespace {

constexpr int kResamplerTaps = 13;
constexpr double kRecordSeconds = 900.0;
// Shorter record buffers tried when the machine cannot give 15 minutes, in seconds.
constexpr double kShorterRecordSeconds[] = {600.0, 300.0, 120.0, 60.0};
constexpr const char* kNoRecordBuffer = "cannot allocate record buffer";

Turnova* appOf(TurnovaMixer* mixer) { return dynamic_cast<Turnova*>(mixer); }

// The tag an input keeps its cue points and beat marks in, under a file name of its own.
std::shared_ptr<CID3v2Tag> inputTag(TurnovaMixer* mixer, const std::string& name) {
  Turnova* app = appOf(mixer);
  const std::string folder = app && app->application ? app->application->applicationFolder : std::string();
  const std::string path = folder + "/" + name;
  std::shared_ptr<CID3v2Tag> tag = app ? app->getCachedTag(path) : nullptr;
  if (!tag) {
    tag = std::make_shared<CID3v2Tag>();
    tag->path = path;
  }
  return tag;
}

}  // namespace

void TurnovaPlayer::useMemoryPlayer() {
  Turnova* app = appOf(owner);
  if (memoryPlayer_) {
    if (currentPlayer != memoryPlayer_.get()) {
      if (app) app->lockAudioDevices();
      currentPlayer = memoryPlayer_.get();
      if (app) app->unlockAudioDevices();
    }
  } else {
    memoryPlayer_ = std::make_unique<Player>();
    currentPlayer = memoryPlayer_.get();
  }
  playerKind = 1;
}

void TurnovaPlayer::setRecordInput(int input) {
  Turnova* app = appOf(owner);
  if (tag) unloadTrack();
  sourceLoaded = false;
  useMemoryPlayer();
  memoryPlayer_->open("", kResamplerTaps, 0, 0);

  // 15 minutes of 16-bit stereo at the mixer's rate. A machine that cannot give that much gets
  // the longest of the shorter buffers it can, and none at all is said in the deck's text.
  const double rate = owner->getSampleRate();
  auto samplesFor = [rate](double seconds) { return static_cast<int64_t>(rate * seconds * 2); };
  const int64_t wanted = samplesFor(kRecordSeconds);
  if (!pcm_ || pcmCapacity_ < wanted) {
    bool made = false;
    std::vector<int64_t> sizes{wanted};
    for (double s : kShorterRecordSeconds) sizes.push_back(samplesFor(s));
    for (int64_t samples : sizes) {
      if (recordBufferCeiling > 0 && samples > recordBufferCeiling) continue;
      if ((made = allocatePcm(samples))) break;
    }
    if (!made) {
      recordSource = false;
      deckText = kNoRecordBuffer;
      if (app) app->writeLog("Deck " + std::to_string(index) + ": " + kNoRecordBuffer);
      return;
    }
  }
  if (deckText == kNoRecordBuffer) deckText.clear();
  memoryPlayer_->setBuffer(pcm_.get(), pcmCapacity_ * 2);

  const FrontEndSettings& s = settings();
  setEngineParameter(kPlayerLength, static_cast<double>(pcmCapacity_ / 4), 0);
  setEngineParameter(kPlayerFramesLoaded, 0, 0);
  setEngineParameter(kPlayerOutputRate, rate, 0);
  setEngineParameter(kPlayerOverviewColours, s.waveformOverviewColored ? 1 : 0, 0);
  setEngineParameter(kPlayerDetailColours, s.waveformColored ? 1 : 0, 0);

  cuePoint = 0;
  cuePoints.clear();
  storedLoops.clear();
  beatMarks.clear();
  startOfSoundFound = endOfSoundFound = false;
  tag = inputTag(owner, "record" + std::to_string(input + 1) + ".ogg");
  bpmConfidence = 0;
  inputIndex = input;
  liveInput = false;
  recordSource = true;
  if (app) app->startInputs();
  sourceLoaded = true;
}

void TurnovaPlayer::setLineInput(int input) {
  Turnova* app = appOf(owner);
  if (input == inputIndex && liveInput) {
    liveInput = false;
    sourceLoaded = false;
    if (app) app->startInputs();
    return;
  }
  if (tag) unloadTrack();
  // The store exists before liveInput is published: the audio callback feeds it once it sees
  // liveInput (acquire), and it is never replaced while the deck lives. A new live input starts
  // its waveform afresh; the callback only tries the store's lock, so the reset never stalls it.
  const double rate = owner->getSampleRate();
  if (!liveWaveformStore)
    liveWaveformStore = std::make_unique<WaveformStore>(rate, rate * 3599, nullptr);
  else
    liveWaveformStore->reset(rate, rate * 3599);
  liveStoreSampleRate = rate;
  capturedFrames = 0;
  inputIndex = input;
  liveInput = true;
  recordSource = false;
  // A deck that has a player keeps it (a video deck goes on showing its picture).
  if (!currentPlayer.load()) useMemoryPlayer();
  cuePoint = 0;
  cuePoints.clear();
  storedLoops.clear();
  beatMarks.clear();
  tag = inputTag(owner, "input" + std::to_string(input + 1) + ".ogg");
  bpmConfidence = 0;
  sourceLoaded = true;
  if (app) app->startInputs();
}

}  // namespace deckcore
