/*
 * Plays up to eight samples into four stereo output pairs, each slot holding either a file
 * streamed from disk or frames captured into memory. The control side loads or fills a slot and
 * publishes one of its two players through an atomic pointer; the render calls read that pointer,
 * run the player and the slot's equaliser, and add the result through one gain ramp per pair.
 * storeToDisk turns a capture into a stream by writing it out and reloading the slot from the new
 * file. renderPairs and renderBlock share one pair of scratch buffers, so they must not overlap.
 */
#include "audio/sampler/sampler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>
#include <vector>

#include <unistd.h>

#include "audio/mixer/engine_state.h"
#include "audio/player/player.h"
#include "audio/player/wavo_player.h"
#include "audio/recorder/recorder.h"
#include "audio/sampler/slot_mix.h"
#include "effects/effect_group.h"
#include "effects/three_band_eq.h"
#include "frontend/turnova.h"
#include "platform/system/file_writer.h"
#include "utils/modules/AudioDecoder/AudioDecoder.h"

namespace deckcore {

struct Sampler::Slot {
  // Points at streamer or capturer, or is null before the first load or capture. It owns nothing;
  // the owning pointers below keep both players alive after a switch.
  std::atomic<Player*> active{nullptr};
  std::atomic<ThreeBandEQ*> eq{nullptr};
  std::unique_ptr<ThreeBandEQ> eqOwner;
  std::unique_ptr<WavoPlayer> streamer;
  std::unique_ptr<int16_t[]> ring;
  std::unique_ptr<Player> capturer;
  std::unique_ptr<int16_t[]> sample;  // the captured sample, stereo
  int64_t sampleCapacity = 0;         // in samples
  std::array<VolumeRamp, kPairs> ramps;
  Relaxed<double> volume{0.0}, cueVolume{0.0};
  Relaxed<int> pair{0}, followDeck{-1};
  // The block renderToOutput rendered for pair 0; 0 frames when the slot did not play.
  std::unique_ptr<float[]> blockLeft, blockRight;
  Relaxed<int> blockFrames{0};
  // Slot info.
  bool created = false;
  // The name reported and saved for the slot. setSourceFile may change it, so it can differ from
  // streamPath, which is what storeToDisk decodes.
  std::string source;
  std::string streamPath;  // the file the streaming player plays
  double loopStart = 0.0, loopEnd = 0.0;
};

namespace {

constexpr int kTaps = 13;

bool validSlot(int n) { return n >= 0 && n < Sampler::kSlots; }
bool validPair(int pair) { return pair >= 0 && pair < Sampler::kPairs; }

// A WAV name beside `path` that no other writer uses, so a failed write never touches the path.
std::string partialPathFor(const std::string& path) {
  return path + ".part" + std::to_string(::getpid()) + ".wav";
}

// The whole file decoded to stereo 16-bit frames; empty when it cannot be read.
std::vector<int16_t> decodeStereo(const std::string& path, double& rate) {
  AudioDecoder decoder;
  std::vector<int16_t> frames;
  // rate is written only after a successful open, so on failure the caller's value stands beside
  // the empty result.
  if (decoder.open(path, true, 0) != 0) return frames;
  rate = decoder.getSampleRate();
  int16_t left, right;
  while (decoder.readPair(left, right)) {
    frames.push_back(left);
    frames.push_back(right);
  }
  return frames;
}

}  // namespace

// A rate that is zero, negative or not a number falls back to 44100. The block buffers are
// allocated here at full size so that rendering never has to allocate.
Sampler::Sampler(double sampleRate)
    : sampleRate_(sampleRate > 0.0 ? sampleRate : 44100.0),
      scratchLeft_(new float[kMaxBlockFrames]),
      scratchRight_(new float[kMaxBlockFrames]) {
  for (auto& s : slots_) {
    s = std::make_unique<Slot>();
    for (auto& r : s->ramps) r.setSampleRate(sampleRate_);
    s->blockLeft.reset(new float[kMaxBlockFrames]);
    s->blockRight.reset(new float[kMaxBlockFrames]);
  }
}

Sampler::~Sampler() {
  // Players stop their own loading before they go; the ring and the sample outlive them.
  for (auto& s : slots_) {
    s->active = nullptr;
    // Members are destroyed in reverse order of declaration, which would free the ring and the
    // sample while the players using them still exist. Resetting the players first avoids that.
    s->streamer.reset();
    s->capturer.reset();
  }
}

Sampler::Slot* Sampler::slot(int n) const { return validSlot(n) ? slots_[n].get() : nullptr; }

Player* Sampler::active(int n) const {
  Slot* s = slot(n);
  return s ? s->active.load(std::memory_order_acquire) : nullptr;
}

Player* Sampler::getPlayer(int n) { return active(n); }

void Sampler::setSampleRate(double rate) {
  // Written as a negated comparison so that a NaN is turned away together with zero and negative
  // rates.
  if (!(rate > 0.0)) return;
  sampleRate_ = rate;
  for (auto& s : slots_) {
    for (auto& r : s->ramps) r.setSampleRate(rate);
    if (ThreeBandEQ* eq = s->eq.load(std::memory_order_acquire)) eq->setSampleRate(rate);
    if (Player* p = s->active.load(std::memory_order_acquire)) p->setParameter(3, rate, 0.0);
  }
}

// ---- rendering ------------------------------------------------------------------------------

void Sampler::renderSlot(Slot& s, Player& p, float* left, float* right, int frames) {
  p.renderBlock(left, right, frames);
  if (ThreeBandEQ* eq = s.eq.load(std::memory_order_acquire))
    eq->processStereoBlock(left, right, frames);
}

void Sampler::renderFrame(float* left, float* right) {
  for (int k = 0; k < kPairs; ++k) left[k] = right[k] = 0.0f;
  for (auto& sp : slots_) {
    Slot& s = *sp;
    Player* p = s.active.load(std::memory_order_acquire);
    // A slot that is not playing is skipped whole, so its ramps do not advance either. The pointer
    // is read once per slot, and the same player is used for the test and the rendering.
    if (!p || !p->isActive()) continue;
    float l, r;
    renderSlot(s, *p, &l, &r, 1);
    for (int k = 0; k < kPairs; ++k) {
      float a = l, b = r;
      s.ramps[k].processStereo(a, b);
      left[k] = static_cast<float>(static_cast<double>(left[k]) + a);
      right[k] = static_cast<float>(static_cast<double>(right[k]) + b);
    }
  }
}

void Sampler::renderPairs(float* const* left, float* const* right, int frames) {
  for (int done = 0; done < frames;) {
    // Longer requests are cut to the size of the scratch buffers: 20000 frames run as 8192, 8192
    // and 3616. The slot loop sits inside this one, so all slots finish a piece before the next
    // begins.
    const int n = std::min(frames - done, kMaxBlockFrames);
    for (int k = 0; k < kPairs; ++k) {
      std::fill(left[k] + done, left[k] + done + n, 0.0f);
      std::fill(right[k] + done, right[k] + done + n, 0.0f);
    }
    for (auto& sp : slots_) {
      Slot& s = *sp;
      Player* p = s.active.load(std::memory_order_acquire);
      if (!p || !p->isActive()) continue;
      renderSlot(s, *p, scratchLeft_.get(), scratchRight_.get(), n);
      for (int k = 0; k < kPairs; ++k)
        s.ramps[k].addStereoPairs(scratchLeft_.get(), scratchRight_.get(), left[k] + done, right[k] + done, n);
    }
    done += n;
  }
}

void Sampler::renderBlock(float* mainLeft, float* mainRight, float* cueLeft, float* cueRight, int frames) {
  for (int done = 0; done < frames;) {
    const int n = std::min(frames - done, kMaxBlockFrames);
    for (auto& sp : slots_) {
      Slot& s = *sp;
      Player* p = s.active.load(std::memory_order_acquire);
      if (!p || !p->isActive()) continue;
      renderSlot(s, *p, scratchLeft_.get(), scratchRight_.get(), n);
      mixSlot(s.ramps[0], scratchLeft_.get(), scratchRight_.get(), mainLeft + done, mainRight + done, n);
      mixSlot(s.ramps[1], scratchLeft_.get(), scratchRight_.get(), cueLeft + done, cueRight + done, n);
    }
    done += n;
  }
}

void Sampler::renderBlockToOutput(float* left, float* right, int pair, int frames) {
  if (!validPair(pair)) return;
  // The kept buffers hold kMaxBlockFrames at most and there is no loop here, so the count is
  // limited to that; a negative count becomes 0.
  const int n = std::clamp(frames, 0, kMaxBlockFrames);
  for (auto& sp : slots_) {
    Slot& s = *sp;
    // Only pair 0 moves the players on. If every pair rendered, a player would advance four times
    // per block and each output would carry a different stretch of the sample.
    if (pair == 0) {
      Player* p = s.active.load(std::memory_order_acquire);
      const bool plays = p && p->isActive();
      if (plays) renderSlot(s, *p, s.blockLeft.get(), s.blockRight.get(), n);
      s.blockFrames = plays ? n : 0;
    }
    // Limits the mix to what pair 0 really rendered, so a later pair asking for more frames does
    // not read stale ones. A slot that was not playing has 0 frames kept and adds nothing.
    const int kept = std::min<int>(s.blockFrames, n);
    if (kept > 0) mixSlot(s.ramps[pair], s.blockLeft.get(), s.blockRight.get(), left, right, kept);
  }
}

// ---- loading and capturing ------------------------------------------------------------------

void Sampler::prepareSlot(Slot& s) {
  if (s.eqOwner) return;
  s.eqOwner = std::make_unique<ThreeBandEQ>(sampleRate_);
  // The release store pairs with the acquire loads in the render calls: a thread that sees the
  // pointer also sees a fully built equaliser.
  s.eq.store(s.eqOwner.get(), std::memory_order_release);
}

void Sampler::setActive(Slot& s, Player* p) {
  // A relaxed read is enough because only the control thread stores this pointer. When nothing
  // changes, the mixer lock is not taken at all.
  if (s.active.load(std::memory_order_relaxed) == p) return;
  MixerLockHold hold;
  s.active.store(p, std::memory_order_release);
}

int Sampler::loadSample(int n, const std::string& path) {
  Slot* s = slot(n);
  if (!s) return -1;
  // Closes whichever player is active, so a capture stops before the slot turns to its streaming
  // player.
  if (Player* p = s->active.load(std::memory_order_acquire)) p->close();
  prepareSlot(*s);
  if (!s->streamer) {
    // A ring of its own: a small captured sample's buffer would not hold a stream.
    s->ring.reset(new int16_t[kRingSamples]());
    s->streamer = std::make_unique<WavoPlayer>();
    s->streamer->setParameter(3, sampleRate_, 0.0);
  }
  const int result = s->streamer->open(s->ring.get(), kRingSamples / 2, kTaps, path, 0, 0);
  // Done even when the open failed, so after loadSample on a valid slot active(n) is not null.
  // storeToDisk relies on this when it restores settings.
  setActive(*s, s->streamer.get());
  s->created = false;
  // Both ends stay at -1 until setLoopPoints is called, so loop points from an earlier sample are
  // not carried over.
  s->loopStart = s->loopEnd = -1.0;
  s->source = s->streamPath = path;
  return result;
}

// The closed player stays the active one, and the equaliser, volumes and routing are kept. Only
// the source name is cleared.
void Sampler::unloadSample(int n) {
  Slot* s = slot(n);
  if (!s) return;
  if (Player* p = s->active.load(std::memory_order_acquire)) p->close();
  s->source.clear();
}

bool Sampler::createSample(int n, double rate, int64_t frames) {
  Slot* s = slot(n);
  if (!s || frames <= 0 || !(rate > 0.0)) return false;
  // Any new buffer is obtained before the slot is changed, which is what lets a failed allocation
  // leave it as it was. Stereo needs two samples per frame, so 1000 frames need a capacity of
  // 2000; a large enough existing buffer is reused.
  std::unique_ptr<int16_t[]> grown;
  if (s->sampleCapacity < frames * 2) {
    grown.reset(new (std::nothrow) int16_t[static_cast<size_t>(frames * 2)]);
    if (!grown) return false;
  }
  if (Player* p = s->active.load(std::memory_order_acquire)) p->close();
  prepareSlot(*s);
  if (!s->capturer) {
    s->capturer = std::make_unique<Player>();
    s->capturer->setParameter(3, sampleRate_, 0.0);
  }
  Player& p = *s->capturer;
  setActive(*s, &p);
  // The empty open lets go of the old buffer under the render lock; only then is it freed.
  p.open(std::string(), kTaps, 0, 0);
  if (grown) {
    // The size passed is in bytes: 1000 frames are 2000 samples of two bytes, 4000 in all. The
    // reuse branch gets the same unit from sampleCapacity * 2.
    p.setBuffer(grown.get(), frames * 4);
    s->sample.swap(grown);
    s->sampleCapacity = frames * 2;
    // After the swap, grown holds the old buffer, so this frees the old one and not the one just
    // handed to the player.
    grown.reset();
  } else {
    p.setBuffer(s->sample.get(), s->sampleCapacity * 2);
  }
  p.setParameter(4, rate, 0.0);
  p.setParameter(2, static_cast<double>(frames), 0.0);
  p.setParameter(7, 0.0, 0.0);
  s->created = true;
  return true;
}

void Sampler::appendSample(int n, const int16_t* stereoFrames, int count) {
  Slot* s = slot(n);
  // Frames are dropped unless the capture player is the active one. Once loadSample has moved the
  // slot to streaming, late appends change nothing.
  if (s && s->capturer && s->active.load(std::memory_order_acquire) == s->capturer.get())
    s->capturer->appendFrames(stereoFrames, count);
}

bool Sampler::createFromPlayer(int n, Player& source, int64_t first, int64_t end) {
  // An empty or reversed range is refused before createSample runs, so the slot keeps what it
  // held.
  if (end - first <= 0 || !createSample(n, source.getParameter(4, 0), end - first)) return false;
  // A loop set ahead of the play position soon after a load may reach past what the deck has
  // decoded yet: those frames are decoded now, or the slot would keep silence there.
  source.decodeThrough(first, end, 2000.0);
  constexpr int kChunk = 4096;
  int16_t chunk[2 * kChunk];
  for (int64_t f = first; f < end;) {
    // Copies in pieces that fit the stack buffer: 10000 frames go as 4096, 4096 and 1808.
    const int count = static_cast<int>(std::min<int64_t>(kChunk, end - f));
    for (int i = 0; i < count; ++i) {
      chunk[2 * i] = static_cast<int16_t>(source.getSample(f + i, 0));
      chunk[2 * i + 1] = static_cast<int16_t>(source.getSample(f + i, 1));
    }
    appendSample(n, chunk, count);
    f += count;
  }
  return true;
}

bool Sampler::createFromPlayerLoop(int n, Player& source) {
  const double in = source.getParameter(13, 0), out = source.getParameter(15, 0);
  // Needs a running loop of at least one frame; the negated comparisons also refuse NaN loop
  // points.
  if (!(source.getParameter(16, 0) > 0.5) || !(out - in >= 1.0)) return false;
  const auto first = static_cast<int64_t>(in);
  // Start and length are each cut to whole frames: a loop from 100.7 to 500.2 copies 399 frames
  // from frame 100. The slot's loop points keep the uncut values.
  const auto frames = static_cast<int64_t>(out - in);
  if (!createFromPlayer(n, source, first, first + frames)) return false;
  Slot& s = *slot(n);
  s.loopStart = in;
  s.loopEnd = out;
  s.source.clear();
  Player& p = *s.capturer;
  p.setParameter(8, 1.0, 0.0);
  p.setParameter(5, source.getParameter(5, 0), 0.0);
  const double position = source.getParameter(1, 0);
  // The copy starts at the loop's start, so positions shift by it: a deck at frame 150 in a loop
  // from 100 puts the slot at 50. At or before the start, neither position nor state is copied.
  if (position > in) {
    p.setParameter(1, position - in, 0.0);
    p.setParameter(0, source.getParameter(0, 0), 0.0);
  }
  return true;
}

bool Sampler::storeToDisk(int n, const std::string& path, int64_t offset) {
  Slot* s = slot(n);
  Player* p = active(n);
  if (!s || !p || path.empty()) return false;
  // The frames come from memory for a capture and from the slot's file for a stream, so the
  // slot keeps playing until the new file is complete.
  std::vector<int16_t> decoded;
  const int16_t* frames = nullptr;
  int64_t count = 0;
  double rate = p->getParameter(4, 0);
  if (p == s->capturer.get()) {
    frames = s->sample.get();
    count = std::min<int64_t>(static_cast<int64_t>(p->getParameter(2, 0)), s->sampleCapacity / 2);
  } else {
    // rate is replaced by the file's own, so the WAV is written at the rate of the decoded frames.
    // An unreadable file gives no frames, and the count check below then fails.
    decoded = decodeStereo(s->streamPath, rate);
    frames = decoded.data();
    count = static_cast<int64_t>(decoded.size() / 2);
  }
  if (!frames || count <= 0) return false;

  const std::string partial = partialPathFor(path);
  bool written;
  {
    // The inner scope destroys the recorder before the partial file is opened again for checking.
    Recorder recorder(kRecordWav, static_cast<int>(std::lround(rate)), partial, 2, 1.0f);
    if (recorder.failed()) return false;
    // A positive offset starts offset frames before the end, a negative one -offset frames in.
    int64_t start = offset > 0 ? count - offset : -offset;
    // Brings any offset into 0 to count - 1, since % keeps the sign in C++. With 1000 frames,
    // offset 100 starts at frame 900 and offset -100 at frame 100; the write then wraps round, so
    // every frame is kept.
    start = ((start % count) + count) % count;
    for (int64_t i = 0; i < count; ++i) {
      const int64_t f = (start + i) % count;
      recorder.writeFrameDirect(frames[2 * f], frames[2 * f + 1]);
    }
    written = recorder.getParameter(kRecorderError) == static_cast<double>(kNoRecorderError);
  }
  std::error_code ec;
  if (written) {
    // The recorder's close may still fail: the file must read back whole.
    AudioDecoder check;
    written = check.open(partial, true, 0) == 0 && check.getLength() == count;
  }
  if (!written || !tnv::platform::renameIntoPlace(partial, path)) {
    std::filesystem::remove(partial, ec);
    return false;
  }

  // Read before the close: for a slot that was already streaming, p and q are the same player and
  // loadSample reopens it.
  const double speed = p->getParameter(5, 0), keyLock = p->getParameter(44, 0);
  const double state = p->getParameter(0, 0), repeat = p->getParameter(8, 0);
  p->close();
  loadSample(n, path);
  Player* q = active(n);
  q->setParameter(5, speed, 0.0);
  q->setParameter(44, keyLock, 0.0);
  q->setParameter(8, repeat, 0.0);
  q->setParameter(0, state, 0.0);
  return true;
}

// ---- parameters and volumes -----------------------------------------------------------------

void Sampler::setParameter(int n, int id, double value, double extra) {
  if (Player* p = active(n)) p->setParameter(id, value, extra);
}

double Sampler::getParameter(int n, int id, int index) {
  Player* p = active(n);
  return p ? p->getParameter(id, index) : 0.0;
}

double Sampler::getBeatParameter(int n, int id) {
  Player* p = active(n);
  return p ? p->getBeatParameter(id, 0) : 0.0;
}

void Sampler::setBeatParameter(int n, int id, double value) {
  if (Player* p = active(n)) p->setBeatParameter(id, value);
}

void Sampler::setEq(int n, int index, double value) {
  Slot* s = slot(n);
  if (ThreeBandEQ* eq = s ? s->eq.load(std::memory_order_acquire) : nullptr) eq->setParameter(index, value);
}

double Sampler::getEq(int n, int index) {
  Slot* s = slot(n);
  ThreeBandEQ* eq = s ? s->eq.load(std::memory_order_acquire) : nullptr;
  return eq ? eq->getParameter(index) : 0.0;
}

void Sampler::setVolume(int n, int pair, double volume) {
  Slot* s = slot(n);
  if (!s || !validPair(pair)) return;
  s->volume = volume;
  s->pair = pair;
  // Sets all four ramps, so a pair the slot has left fades to 0. With pair 2, volume 0.8 and cue
  // 0.5 the targets are 0, 0.5, 0.8 and 0. When the slot is routed to pair 1, the main volume is
  // used there in place of the cue volume.
  for (int k = 0; k < kPairs; ++k)
    s->ramps[k].setTarget(k == pair ? volume : k == 1 ? s->cueVolume.load() : 0.0);
}

void Sampler::setMainVolume(int n, double volume) {
  if (Slot* s = slot(n)) setVolume(n, s->pair, volume);
}

void Sampler::setCueVolume(int n, double volume) {
  Slot* s = slot(n);
  if (!s) return;
  // Stored first because setVolume reads it to set the target of ramp 1.
  s->cueVolume = volume;
  setVolume(n, s->pair, s->volume);
}

void Sampler::setOutputChannel(int n, int pair) {
  Slot* s = slot(n);
  if (s && validPair(pair)) s->pair = pair;
}

double Sampler::getVolume(int n) const { return validSlot(n) ? slots_[n]->volume.load() : 0.0; }
double Sampler::getCueVolume(int n) const { return validSlot(n) ? slots_[n]->cueVolume.load() : 0.0; }
int Sampler::getOutputChannel(int n) const { return validSlot(n) ? slots_[n]->pair.load() : 0; }
int Sampler::getOutputToPlayer(int n) const { return validSlot(n) ? slots_[n]->followDeck.load() : -1; }
void Sampler::setOutputToPlayer(int n, int deck) {
  // Any number is stored; followDecks passes over values outside 0 to 3, so -1 means the slot
  // follows no deck.
  if (Slot* s = slot(n)) s->followDeck = deck;
}

double Sampler::getLengthMs(int n) {
  const double rate = getParameter(n, 4, 0);
  // Frames over frames per millisecond: 88200 frames at 44100 give 2000 ms. Without a player or a
  // rate the result is 1.
  return rate > 0.0 ? getParameter(n, 2, 0) / (rate / 1000.0) : 1.0;
}

double Sampler::getPositionMs(int n) {
  const double rate = getParameter(n, 4, 0);
  return rate > 0.0 ? getParameter(n, 1, 0) / (rate / 1000.0) : 0.0;
}

void Sampler::seekMsOnBeat(int n, double milliseconds) {
  Player* p = active(n);
  if (!p) return;
  double target = milliseconds;
  const double bpm = p->getBeatParameter(0, 0);
  if (p->getBeatParameter(1, 0) > 12 && bpm > 0.0) {
    const double beat = 60000.0 / bpm;
    // The step is counted in beats: half a beat for samples up to a minute, two beats for longer
    // ones, doubled from 150 bpm and doubled again for jumps over 30 seconds.
    double step = getLengthMs(n) <= 60000.0 ? 0.5 : 2.0;
    if (bpm >= 150.0) step *= 2.0;
    const double current = getPositionMs(n), jump = milliseconds - current;
    if (std::fabs(jump) > 30000.0) step *= 2.0;
    // Rounds the jump toward zero to whole steps. At 120 bpm a half-beat step is 250 ms, so from
    // 1000 ms a request for 1900 ms lands on 1750 ms; a jump shorter than one step stays where it
    // is.
    target = current + std::trunc(jump / (step * beat)) * step * beat;
  }
  p->setParameter(1, target * p->getParameter(4, 0) / 1000.0, 0.0);
}

void Sampler::followDecks(TurnovaMixer& frontEnd) {
  for (int n = 0; n < kSlots; ++n) {
    const int d = slots_[n]->followDeck;
    if (!active(n) || d < 0 || d >= 4 || !frontEnd.players[d]) continue;
    TurnovaPlayer& deck = *frontEnd.players[d];
    // The limiter's gain; a deck without a chain has nothing lowering it.
    const double g = deck.effects ? deck.effects->getParameter(4, 0, 0) : 1.0;
    if (frontEnd.useExternalMixer) {
      // The pair comes first: setOutputChannel only records it, and the setMainVolume that follows
      // moves the ramps to it.
      setOutputChannel(n, d);
      setMainVolume(n, g * deck.getMainGain());
    } else {
      setMainVolume(n, g * deck.getMainGain());
      setCueVolume(n, g * deck.cueLevel);
    }
  }
}

// ---- slot info ------------------------------------------------------------------------------

bool Sampler::isCreated(int n) const { return validSlot(n) && slots_[n]->created; }

const std::string& Sampler::sourceFile(int n) const {
  // The function returns a reference, so an invalid slot needs a string that outlives the call.
  // For a valid slot the reference follows later changes to its source.
  static const std::string none;
  return validSlot(n) ? slots_[n]->source : none;
}

void Sampler::setSourceFile(int n, const std::string& path) {
  if (Slot* s = slot(n)) s->source = path;
}

double Sampler::loopStart(int n) const { return validSlot(n) ? slots_[n]->loopStart : 0.0; }
double Sampler::loopEnd(int n) const { return validSlot(n) ? slots_[n]->loopEnd : 0.0; }

void Sampler::setLoopPoints(int n, double start, double end) {
  if (Slot* s = slot(n)) {
    s->loopStart = start;
    s->loopEnd = end;
  }
}

}  // namespace deckcore
