// The two mix forms: the driver's buffer switch (in place into per-channel driver buffers of
// any sample type, with inputs) and the block callback of a device (interleaved 16-bit, no
// inputs). Both render every frame as: decks through their chains and ramps, the preview, the
// sampler, master to headphones, the output chains, the feeds. The buffer switch does it block
// by block: every deck renders its block, then the chains run over them with their DC filters
// side by side, the ramps add them, and the pairs are written once per channel; only decks
// that take driver input go frame by frame.
// Real-time rules: the mix never takes the mixer lock; it runs as a mix pass, so what it reads
// stays alive until the pass ends (a control action in progress never silences it); players
// only try their own locks (a busy deck is silent alone); no allocation, no system call, no log.
#include "audio/mixer/mix_entry.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "audio/loading/waveform_store.h"
#include "audio/mixer/cue_ring.h"
#include "audio/mixer/driver_mix.h"
#include "audio/mixer/engine_state.h"
#include "audio/mixer/sample_convert.h"
#include "audio/output/asio_output.h"
#include "audio/player/player.h"
#include "audio/player/volume_ramp.h"
#include "audio/recorder/recorder.h"
#include "audio/sampler/sampler.h"
#include "effects/effect_group.h"
#include "effects/riaa_correction.h"
#include "effects/timecode_decoders.h"
#include "utils/vector_forms.h"

namespace deckcore {
namespace {

constexpr int kMaxDriverChannels = 32;
std::atomic<bool> cueRingWriting{false};

// The accumulators of one frame, one pair per output pair.
struct Frame {
  float L[kOutputPairs] = {};
  float R[kOutputPairs] = {};
};

void addRamped(VolumeRamp* ramp, float l, float r, float& L, float& R) {
  // A ramp resting at silence would step nowhere and add zeros: skip it.
  if (!ramp || (ramp->getTarget() == 0.0 && ramp->getGain() == 0.0)) return;
  L += ramp->processMono(l);
  R += ramp->processMono(r);
}

// Steps 6-8 of a deck: chain, master, cue; returns the post-chain frame for the extra pairs.
void mixDeck(int j, float l, float r, Frame& fr, float& postL, float& postR) {
  DeckSlot& d = deckSlot(j);
  const float preL = l, preR = r;
  processDeckChain(j, &l, &r);
  addRamped(d.gainRamps[0], l, r, fr.L[0], fr.R[0]);
  if (isCueAfterEffects())
    addRamped(d.gainRamps[1], l, r, fr.L[1], fr.R[1]);
  else
    addRamped(d.gainRamps[1], preL, preR, fr.L[1], fr.R[1]);
  postL = l;
  postR = r;
}

void addPreviewTo(int k, float pl, float pr, Frame& fr) {
  VolumeRamp* ramp = deckSlot(kPreviewSlot).gainRamps[k];
  if (!ramp) return;
  float a = pl, b = pr;
  ramp->processCrossfade(a, b);
  fr.L[k] += a;
  fr.R[k] += b;
}

void masterToHeadphones(Frame& fr) {
  const auto level = static_cast<float>(getMasterToHeadphonesLevel());
  if (level > 0) {
    fr.L[1] = static_cast<float>(fr.L[1] + static_cast<double>(level) * fr.L[0]);
    fr.R[1] = static_cast<float>(fr.R[1] + static_cast<double>(level) * fr.R[0]);
  }
  switch (getMasterToHeadphonesMode()) {
    case 1:
      fr.L[1] = fr.L[0];
      fr.R[1] = fr.R[0];
      break;
    case 2: fr.L[1] = fr.L[0]; break;
    default: break;
  }
}

void feedMaster(const Frame& fr) {
  const float right = isMonoRecording() ? fr.L[0] : fr.R[0];
  if (Recorder* r = getRecorderFeed()) r->addSample(fr.L[0], right);
  if (Recorder* b = getBroadcastFeed()) b->addSample(fr.L[0], right);
}

std::int16_t toInt16(float x) { return static_cast<std::int16_t>(std::clamp(x, -32768.0f, 32767.0f)); }

bool validChannel(int c, int count) { return c >= 0 && c < count; }

// The block loops over output pairs, in the processor's widest build where it runs AVX2:
// clamping a pair to the 16-bit range, and writing a pair into its driver channels.
inline __attribute__((always_inline)) void clampPairBody(float* left, float* right, int n) {
  for (int i = 0; i < n; ++i) {
    left[i] = std::clamp(left[i], -32768.0f, 32767.0f);
    right[i] = std::clamp(right[i], -32768.0f, 32767.0f);
  }
}
inline __attribute__((always_inline)) void writePairBody(tnv::platform::SampleType type, void* leftChannel,
                                                         void* rightChannel, int first, const float* left,
                                                         const float* right, int n) {
  writeDriverSamples(type, leftChannel, first, left, n);
  writeDriverSamples(type, rightChannel, first, right, n);
}
void clampPairBaseline(float* left, float* right, int n) { clampPairBody(left, right, n); }
void writePairBaseline(tnv::platform::SampleType type, void* leftChannel, void* rightChannel, int first,
                       const float* left, const float* right, int n) {
  writePairBody(type, leftChannel, rightChannel, first, left, right, n);
}
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2,fma"))) void clampPairAvx2(float* left, float* right, int n) {
  clampPairBody(left, right, n);
}
__attribute__((target("avx2,fma"))) void writePairAvx2(tnv::platform::SampleType type, void* leftChannel,
                                                       void* rightChannel, int first, const float* left,
                                                       const float* right, int n) {
  writePairBody(type, leftChannel, rightChannel, first, left, right, n);
}
const bool useAvx2 = vectorFormsRun();
const auto clampPair = useAvx2 ? clampPairAvx2 : clampPairBaseline;
const auto writePair = useAvx2 ? writePairAvx2 : writePairBaseline;
#else
constexpr auto clampPair = clampPairBaseline;
constexpr auto writePair = writePairBaseline;
#endif

// A channel slot as the mix copied it for one buffer.
struct Route {
  Route() = default;
  explicit Route(const ChannelSlot& s)
      : inputLeft(s.inputLeft), inputRight(s.inputRight), outputLeft(s.outputLeft), outputRight(s.outputRight) {}
  int inputLeft = -1, inputRight = -1, outputLeft = -1, outputRight = -1;
};

// The routing as last copied whole; written and read by the driver mix only.
Route lastWholeRouting[kOutputPairs];
bool routingCopied = false;

void copyRouting(Route* route) {
  const std::uint64_t before = mixerLockChanges();
  for (int k = 0; k < kOutputPairs; ++k) route[k] = Route(channelSlot(k));
  const bool whole = (before & 1) == 0 && mixerLockChangesAfterReads() == before;
  if (whole || !routingCopied) {
    std::copy(route, route + kOutputPairs, lastWholeRouting);
    routingCopied = true;
  } else {
    std::copy(lastWholeRouting, lastWholeRouting + kOutputPairs, route);
  }
}

// The mix works through a driver buffer in blocks of up to kMixBlock frames. Its block
// buffers live in static storage made when the library loads (the audio thread never
// allocates); only the mix that holds the mixer lock uses them.
constexpr int kMixBlock = 512;
struct MixBlocks {
  float deckL[4][kMixBlock], deckR[4][kMixBlock];  // each deck's frames
  float previewL[kMixBlock], previewR[kMixBlock];
  float L[kOutputPairs][kMixBlock], R[kOutputPairs][kMixBlock];
  float samplerBlocks[2][kOutputPairs][kMixBlock];
  float* samplerL[kOutputPairs];
  float* samplerR[kOutputPairs];
  MixBlocks() {
    for (int k = 0; k < kOutputPairs; ++k) {
      samplerL[k] = samplerBlocks[0][k];
      samplerR[k] = samplerBlocks[1][k];
    }
  }
};

// Made at library load, not on the audio thread's first mix (a function-local static would be
// constructed there, behind the compiler's initialisation guard).
MixBlocks mixBlockStorage;
MixBlocks& mixBlocks() { return mixBlockStorage; }

// A ramp resting at silence would step nowhere and add zeros: skip it.
bool rampAdds(const VolumeRamp* ramp) { return ramp && !(ramp->getTarget() == 0.0 && ramp->getGain() == 0.0); }

// Step 8 of a deck before its chain: the cue taken from the deck's own frames.
void addCueBeforeChain(int j, MixBlocks& m, int n) {
  if (VolumeRamp* cue = deckSlot(j).gainRamps[1]; rampAdds(cue))
    cue->addMonoPairs(m.deckL[j], m.deckR[j], m.L[1], m.R[1], n);
}

// Steps 6-8 of a deck after its chain ran over m.deckL/R[j]: master, cue and the extra pairs.
void addDeckAfterChain(int j, MixBlocks& m, int n, bool cueAfterEffects, int pairCount, const Route* route,
                       const bool* silent) {
  DeckSlot& d = deckSlot(j);
  const float* l = m.deckL[j];
  const float* r = m.deckR[j];
  if (VolumeRamp* master = d.gainRamps[0]; rampAdds(master)) master->addMonoPairs(l, r, m.L[0], m.R[0], n);
  if (VolumeRamp* cue = d.gainRamps[1]; cueAfterEffects && rampAdds(cue)) cue->addMonoPairs(l, r, m.L[1], m.R[1], n);
  for (int k = 2; k < pairCount; ++k)
    if (!silent[k] && route[k].outputLeft >= 0 && rampAdds(d.gainRamps[k]))
      d.gainRamps[k]->addMonoPairs(l, r, m.L[k], m.R[k], n);
}

void addPreviewBlock(int k, const float* pl, const float* pr, float* L, float* R, int n) {
  VolumeRamp* ramp = deckSlot(kPreviewSlot).gainRamps[k];
  if (!ramp) return;
  for (int i = 0; i < n; ++i) {
    float a = pl[i], b = pr[i];
    ramp->processCrossfade(a, b);
    L[i] += a;
    R[i] += b;
  }
}

void masterToHeadphonesBlock(MixBlocks& m, int n) {
  const auto level = static_cast<float>(getMasterToHeadphonesLevel());
  const int mode = getMasterToHeadphonesMode();
  if (level > 0)
    for (int i = 0; i < n; ++i) {
      m.L[1][i] = static_cast<float>(m.L[1][i] + static_cast<double>(level) * m.L[0][i]);
      m.R[1][i] = static_cast<float>(m.R[1][i] + static_cast<double>(level) * m.R[0][i]);
    }
  if (mode == 1) {
    std::copy(m.L[0], m.L[0] + n, m.L[1]);
    std::copy(m.R[0], m.R[0] + n, m.R[1]);
  } else if (mode == 2) {
    std::copy(m.L[0], m.L[0] + n, m.L[1]);
  }
}

}  // namespace

namespace {

// ---- recorded timecode input ----
// Frames a deck's recorded line input hands over on the capture thread, taken by the output
// thread's mix; a single producer and a single consumer, published with release and acquire.
struct RecordedInput {
  static constexpr int kFrames = 65536;
  // Above this many waiting frames (a capture thread that fell behind and caught up at once)
  // the mix takes two a frame until the latency is back to a block or so.
  static constexpr std::uint32_t kBacklog = 4096;
  float frames[2 * kFrames] = {};
  std::atomic<std::uint32_t> head{0};  // frames written
  std::atomic<std::uint32_t> tail{0};  // frames taken
  std::atomic<int> decoderType{-1};    // -1: no recording has fed this deck
};

RecordedInput recordedInputs[4];

// On the output thread, once per output frame, before the deck renders it: the waiting input
// frames go to the deck's decoder, and a loaded deck follows after each.
void followRecordedInput(int deck) {
  RecordedInput& q = recordedInputs[deck];
  const int type = q.decoderType.load(std::memory_order_acquire);
  if (type < 0) return;
  std::uint32_t tail = q.tail.load(std::memory_order_relaxed);
  const std::uint32_t head = q.head.load(std::memory_order_acquire);
  if (head == tail) return;
  const int take = head - tail > RecordedInput::kBacklog ? 2 : 1;
  DeckSlot& d = deckSlot(deck);
  Player* player = getPlayerByIndex(deck);
  const bool follows = player && d.timecodeHold == 0;
  for (int k = 0; k < take && tail != head; ++k, ++tail) {
    const std::uint32_t at = tail % RecordedInput::kFrames;
    const float l = q.frames[2 * at], r = q.frames[2 * at + 1];
    if (type == 1) {
      if (MsPinky* mp = d.msPinky) {
        mp->processSample(l, r);
        if (follows) player->followMsPinky(*mp);
      }
    } else if (FinalScratch* fs = d.finalScratch) {
      fs->processSample(l, r);
      if (follows) player->followFinalScratch(*fs);
    }
  }
  q.tail.store(tail, std::memory_order_release);
}

}  // namespace

void mixDriverBuffers(const DriverBuffers& b) {
  const int inCount = std::min(b.inputChannels, kMaxDriverChannels);
  const int outCount = std::min(b.outputChannels, kMaxDriverChannels);
  auto inputAt = [&](int channel, int f) {
    return validChannel(channel, inCount) && b.inputs[channel]
               ? readDriverSample(b.inputType, b.inputs[channel], f)
               : 0.0f;
  };
  // Reads a channel pair; a missing left channel silences both.
  auto readPair = [&](int left, int right, int f, float& l, float& r) {
    if (!validChannel(left, inCount)) {
      l = r = 0.0f;
      return;
    }
    l = inputAt(left, f);
    r = inputAt(right, f);
  };

  const int bytes = tnv::platform::bytesPerSample(b.outputType);
  // Channels the mix leaves alone are silenced; a written pair's channels take every frame.
  auto silence = [&](const bool* written) {
    for (int c = 0; c < outCount; ++c)
      if (b.outputs[c] && !(written && written[c]))
        std::memset(b.outputs[c], 0, static_cast<std::size_t>(b.frames) * bytes);
  };

  const MixPass pass;
  if (!pass.entered()) {
    silence(nullptr);
    return;
  }

  // Routing is copied once per buffer: a change takes effect at the next buffer, and every
  // channel used below was checked against this copy. A copy taken while a control thread was
  // changing something under the mixer lock may hold a half-changed pair: the last whole copy
  // stands in for it.
  Route route[kOutputPairs];
  int deckRoute[4];
  copyRouting(route);
  for (int j = 0; j < 4; ++j) deckRoute[j] = deckSlot(j).channelSlot;

  // Output pairs the driver can take: both channels routed and inside the driver.
  bool pairWritten[kOutputPairs] = {};
  int pairCount = 0;
  for (int k = 0; k < kOutputPairs; ++k) {
    const Route& s = route[k];
    if (s.outputLeft >= 0 && s.outputRight >= 0) pairCount = k + 1;
    pairWritten[k] = validChannel(s.outputLeft, outCount) && validChannel(s.outputRight, outCount) &&
                     b.outputs[s.outputLeft] && b.outputs[s.outputRight];
  }
  bool channelWritten[kMaxDriverChannels] = {};
  for (int k = 0; k < pairCount; ++k)
    if (pairWritten[k]) channelWritten[route[k].outputLeft] = channelWritten[route[k].outputRight] = true;
  silence(channelWritten);

  int deckCount = 0;
  for (int j = 0; j < 4; ++j)
    if (deckRoute[j] >= 0 && deckRoute[j] < kOutputPairs) deckCount = j + 1;
  bool needsInput[4] = {};
  for (int j = 0; j < deckCount; ++j) {
    const DeckSlot& d = deckSlot(j);
    const int slot = deckRoute[j];
    if (slot < 0 || d.isLoading) continue;
    needsInput[j] = (d.finalScratchInput == 1 || d.msPinkyInput == 1 || !d.isLoaded ||
                     d.liveAppendSource >= 0 || d.liveOverdubSource >= 0) &&
                    route[slot].inputLeft >= 0;
  }
  Sampler* sampler = getSampler();
  DeckSlot& preview = deckSlot(kPreviewSlot);
  const int recordLeft = recordSourceLeft(), recordRight = recordSourceRight();
  const bool cueAfterEffects = isCueAfterEffects();
  const bool monoEffects = mixOptions().monoEffects;
  MixBlocks& m = mixBlocks();

  for (int first = 0; first < b.frames; first += kMixBlock) {
    const int n = std::min(kMixBlock, b.frames - first);
    // Every deck renders its block before any chain runs: no chain reads what a deck's render
    // writes, and each accumulator still takes the decks in order.
    bool mixes[4] = {};
    for (int j = 0; j < deckCount; ++j) {
      DeckSlot& d = deckSlot(j);
      const int slot = deckRoute[j];
      if (slot < 0 || slot >= kOutputPairs) continue;
      const bool loaded = d.isLoaded;
      Player* player = d.player;
      float* l = m.deckL[j];
      float* r = m.deckR[j];
      if (needsInput[j]) {
        // A deck that takes its input renders frame by frame: the timecode it follows and the
        // frames it records come one input frame at a time, before the frame they steer.
        // Each object is loaded once for the block: a control thread may withdraw it meanwhile,
        // and it stays alive until this pass ends.
        const Route& cs = route[slot];
        WaveformStore* lineIn = d.lineInStore;
        FinalScratch* finalScratch = d.finalScratch;
        MsPinky* msPinky = d.msPinky;
        RIAACorrection* riaa = d.riaaFilter;
        for (int i = 0; i < n; ++i) {
          const int f = first + i;
          readPair(cs.inputLeft, cs.inputRight, f, l[i], r[i]);
          const bool timecode = d.finalScratchInput == 1 || d.msPinkyInput == 1;
          if (!loaded && lineIn && !timecode) {
            std::int64_t at = d.lineInPosition;
            lineIn->addPeak(at, l[i], r[i], false);
            if (++at >= static_cast<std::int64_t>(lineIn->getLength())) at = 0;
            d.lineInPosition = at;
          }
          if (d.finalScratchInput == 1 && finalScratch)
            finalScratch->processSample(l[i], r[i]);
          else if (d.msPinkyInput == 1 && msPinky)
            msPinky->processSample(l[i], r[i]);
          else if (d.riaaOn && !loaded && riaa)
            riaa->processSample(&l[i], &r[i]);
          // Live recording takes another deck's input into this deck's player.
          const int overdub = d.liveOverdubSource, append = d.liveAppendSource;
          const int source = overdub >= 0 ? overdub : append;
          if (loaded && player && source >= 0 && source < 4 && deckRoute[source] >= 0 &&
              deckRoute[source] < kOutputPairs) {
            const Route& src = route[deckRoute[source]];
            float sl, sr;
            readPair(src.inputLeft, src.inputRight, f, sl, sr);
            if (d.riaaOn && riaa) riaa->processSample(&sl, &sr);
            const std::int16_t pcm[2] = {toInt16(sl), toInt16(sr)};
            if (overdub >= 0)
              player->overdubFrames(pcm, 1);
            else
              player->appendFrames(pcm, 1);
          }
          if (d.isLoading) {
            l[i] = r[i] = 0.0f;
          } else if (loaded && player) {
            // The deck follows its record: the decoder has just taken this frame.
            if (d.finalScratchInput == 1 && d.timecodeHold == 0 && finalScratch)
              player->followFinalScratch(*finalScratch);
            else if (d.msPinkyInput == 1 && d.timecodeHold == 0 && msPinky)
              player->followMsPinky(*msPinky);
            player->renderFrame(l[i], r[i]);
          }
        }
      } else if (loaded && player && !d.isLoading) {
        player->renderBlock(l, r, n);
      } else {
        std::fill(l, l + n, 0.0f);
        std::fill(r, r + n, 0.0f);
      }
      mixes[j] = loaded || (d.finalScratchInput == 0 && d.msPinkyInput == 0);
    }
    // Extra pairs nothing adds into and no chain runs over this block: their accumulators are
    // left alone and their channels take silence (what a zero gives in every driver type).
    bool silent[kOutputPairs] = {};
    const bool previewPlays = preview.isLoaded && preview.player;
    for (int k = 2; k < kOutputPairs; ++k) {
      bool fed = k < pairCount && (sampler || (previewPlays && preview.gainRamps[k]) || getOutputChain(k));
      for (int j = 0; j < deckCount && !fed && k < pairCount; ++j)
        fed = mixes[j] && route[k].outputLeft >= 0 && rampAdds(deckSlot(j).gainRamps[k]);
      silent[k] = !fed;
    }
    for (int k = 0; k < kOutputPairs; ++k) {
      if (silent[k]) continue;
      std::fill(m.L[k], m.L[k] + n, 0.0f);
      std::fill(m.R[k], m.R[k] + n, 0.0f);
    }
    if (!cueAfterEffects)
      for (int j = 0; j < deckCount; ++j)
        if (mixes[j]) addCueBeforeChain(j, m, n);
    EffectGroup* chains[4];
    float* chainL[4];
    float* chainR[4];
    int chainCount = 0;
    for (int j = 0; j < deckCount; ++j) {
      EffectGroup* chain = deckSlot(j).deckChain;
      if (!mixes[j] || !chain) continue;
      if (monoEffects) {
        chain->processMonoBlock(m.deckL[j], n);
        std::copy(m.deckL[j], m.deckL[j] + n, m.deckR[j]);
      } else {
        chains[chainCount] = chain;
        chainL[chainCount] = m.deckL[j];
        chainR[chainCount++] = m.deckR[j];
      }
    }
    EffectGroup::processStereoBlocks(chains, chainL, chainR, chainCount, n);
    for (int j = 0; j < deckCount; ++j)
      if (mixes[j]) addDeckAfterChain(j, m, n, cueAfterEffects, pairCount, route, silent);
    if (preview.isLoaded) {
      if (Player* p = preview.player) {
        p->renderBlock(m.previewL, m.previewR, n);
        for (int k = 0; k < pairCount; ++k)
          if (route[k].outputLeft >= 0 && !silent[k])
            addPreviewBlock(k, m.previewL, m.previewR, m.L[k], m.R[k], n);
      }
    }
    if (sampler) {
      sampler->renderPairs(m.samplerL, m.samplerR, n);
      for (int k = 0; k < pairCount; ++k)
        for (int i = 0; i < n; ++i) {
          m.L[k][i] += m.samplerL[k][i];
          m.R[k][i] += m.samplerR[k][i];
        }
    }
    masterToHeadphonesBlock(m, n);
    EffectGroup* outputChains[kOutputPairs];
    float* outputL[kOutputPairs];
    float* outputR[kOutputPairs];
    int outputChainCount = 0;
    for (int k = 0; k < pairCount; ++k) {
      if (!pairWritten[k] || silent[k]) continue;
      if (EffectGroup* chain = getOutputChain(k)) {
        outputChains[outputChainCount] = chain;
        outputL[outputChainCount] = m.L[k];
        outputR[outputChainCount++] = m.R[k];
      } else {
        clampPair(m.L[k], m.R[k], n);
      }
    }
    EffectGroup::processStereoBlocks(outputChains, outputL, outputR, outputChainCount, n);
    for (int k = 0; k < pairCount; ++k) {
      if (!pairWritten[k]) continue;
      const Route& s = route[k];
      if (silent[k]) {
        for (int c : {s.outputLeft, s.outputRight})
          std::memset(static_cast<unsigned char*>(b.outputs[c]) + static_cast<std::size_t>(first) * bytes, 0,
                      static_cast<std::size_t>(n) * bytes);
        continue;
      }
      writePair(b.outputType, b.outputs[s.outputLeft], b.outputs[s.outputRight], first, m.L[k], m.R[k], n);
    }
    if (recordLeft < 0) {
      const bool mono = isMonoRecording();
      Recorder* recorder = getRecorderFeed();
      Recorder* broadcast = getBroadcastFeed();
      for (int i = 0; i < n; ++i) {
        const float right = mono ? m.L[0][i] : m.R[0][i];
        if (recorder) recorder->addSample(m.L[0][i], right);
        if (broadcast) broadcast->addSample(m.L[0][i], right);
      }
    } else if (recordRight >= 0) {
      if (Recorder* rec = getRecorderFeed())
        for (int i = 0; i < n; ++i) rec->addSample(inputAt(recordLeft, first + i), inputAt(recordRight, first + i));
    }
  }

  // Once per buffer, still inside the lock so no player or chain is deleted under it: the
  // loading pace follows the driver's load, and each deck's chain learns the deck's tempo
  // (speed x detected BPM) straight from the player, never through an export that could wait.
  const double usage = asioCpuUsage();
  for (int j = 0; j < deckCount; ++j) {
    const DeckSlot& d = deckSlot(j);
    Player* player = d.player;
    if (deckRoute[j] < 0 || !d.isLoaded || !player) continue;
    player->tuneLoading(b.frames, usage);
    if (EffectGroup* chain = d.deckChain)
      chain->setParameter(1000, 0, 0, player->getParameter(5, 0) * player->getBeatParameter(0, 0));
  }
}

void asioMix(AsioTimeInfo*, int bufferHalf, bool) {
  const AsioDriverState& d = asioDriver();
  const int outputs = std::min(d.outputBufferCount, kMaxDriverChannels);
  const int inputs = std::min(d.inputBufferCount, kMaxDriverChannels);
  if (outputs <= 0 || static_cast<int>(d.buffers.size()) < d.inputBufferCount + outputs ||
      d.channels.size() < d.buffers.size())
    return;
  const int half = bufferHalf & 1;
  void* out[kMaxDriverChannels] = {};
  const void* in[kMaxDriverChannels] = {};
  for (int c = 0; c < outputs; ++c) out[c] = d.buffers[d.inputBufferCount + c].buffers[half];
  for (int c = 0; c < inputs; ++c) in[c] = d.buffers[c].buffers[half];
  const int outLeft = channelSlot(0).outputLeft;
  const int inLeft = channelSlot(0).inputLeft;
  DriverBuffers b;
  b.outputType = d.channels[d.inputBufferCount + (validChannel(outLeft, outputs) ? outLeft : 0)].type;
  b.inputType = inputs > 0 ? d.channels[validChannel(inLeft, inputs) ? inLeft : 0].type : b.outputType;
  if (!isMixableSampleType(b.outputType)) return;
  b.frames = d.preferredBufferSize;
  b.outputs = out;
  b.outputChannels = outputs;
  b.inputs = in;
  b.inputChannels = inputs;
  mixDriverBuffers(b);
}

int bassMix(std::int16_t* buffer, int lengthBytes, int userValue) {
  const int channels = std::max(1, userValue / 256);
  const int selection = (userValue & 0xff) == 9 ? -1 : (userValue & 0xff);
  const int frames = lengthBytes / (2 * channels);
  std::memset(buffer, 0, static_cast<std::size_t>(lengthBytes));
  const MixPass pass;
  if (!pass.entered()) return lengthBytes;

  int deckCount = 0;
  for (int j = 0; j < 4; ++j)
    if (getPlayerByIndex(j)) deckCount = j + 1;
  DeckSlot& preview = deckSlot(kPreviewSlot);
  auto previewTo = [&](int k) {
    VolumeRamp* ramp = preview.gainRamps[k];
    return ramp && ramp->getTarget() > 0;
  };
  Player* const previewPlayer = preview.isLoaded ? preview.player.load() : nullptr;
  const bool previewPlays =
      previewPlayer && (selection == -1 || (selection < kOutputPairs && previewTo(selection)));
  Sampler* sampler = (selection == -1 || selection == 0) ? getSampler() : nullptr;
  const bool writesCue = cueRingWriting.load(std::memory_order_relaxed);
  CueRing& ring = cueRing();
  if (writesCue) ring.noteBlock(frames);
  const int mainPair = selection > 0 && selection < kOutputPairs ? selection : 0;

  for (int f = 0; f < frames; ++f) {
    Frame fr;
    for (int j = 0; j < 4; ++j)
      if (selection == -1 || selection == j) followRecordedInput(j);
    for (int j = 0; j < deckCount; ++j) {
      if (selection != -1 && selection != j) continue;
      Player* player = getPlayerByIndex(j);
      if (!player) continue;
      float l = 0.0f, r = 0.0f, postL, postR;
      player->renderFrame(l, r);
      mixDeck(j, l, r, fr, postL, postR);
      addRamped(deckSlot(j).gainRamps[2], postL, postR, fr.L[2], fr.R[2]);
    }
    if (previewPlays) {
      float pl = 0.0f, pr = 0.0f;
      previewPlayer->renderFrame(pl, pr);
      for (int k = 0; k < kOutputPairs; ++k)
        if (previewTo(k)) addPreviewTo(k, pl, pr, fr);
    }
    if (sampler) {
      float sl[kOutputPairs], sr[kOutputPairs];
      sampler->renderFrame(sl, sr);
      for (int k = 0; k < 3; ++k) {
        fr.L[k] += sl[k];
        fr.R[k] += sr[k];
      }
    }
    if (selection != 1)
      if (EffectGroup* c = getOutputChain(0)) c->processStereo(&fr.L[0], &fr.R[0]);
    if (selection == -1 || selection == 1)
      if (EffectGroup* c = getOutputChain(1)) c->processStereo(&fr.L[1], &fr.R[1]);
    masterToHeadphones(fr);
    if (selection == -1 || selection == 0) feedMaster(fr);

    std::int16_t* out = buffer + static_cast<std::ptrdiff_t>(f) * channels;
    out[0] = toInt16(fr.L[mainPair]);
    if (channels > 1) out[1] = toInt16(fr.R[mainPair]);
    if (channels >= 6) {
      out[2] = toInt16(fr.L[2]);
      out[3] = toInt16(fr.R[2]);
      out[4] = toInt16(fr.L[1]);
      out[5] = toInt16(fr.R[1]);
    } else if (channels >= 4) {
      out[2] = toInt16(fr.L[1]);
      out[3] = toInt16(fr.R[1]);
    }
    if (writesCue) ring.write(fr.L[1], fr.R[1]);
  }
  return lengthBytes;
}

int cueRingPlayback(std::int16_t* buffer, int lengthBytes, int userValue) {
  const int channels = std::max(1, userValue / 256);
  const int frames = lengthBytes / (2 * channels);
  std::memset(buffer, 0, static_cast<std::size_t>(lengthBytes));
  float pair[2 * 256];
  for (int done = 0; done < frames;) {
    const int n = std::min(frames - done, 256);
    cueRing().read(pair, n);
    for (int i = 0; i < n; ++i) {
      std::int16_t* out = buffer + static_cast<std::ptrdiff_t>(done + i) * channels;
      out[0] = toInt16(pair[2 * i]);
      if (channels > 1) out[1] = toInt16(pair[2 * i + 1]);
    }
    done += n;
  }
  return lengthBytes;
}

void setCueRingWriting(bool on) {
  if (on) {
    MixerLockHold hold;
    cueRing().open();
  }
  cueRingWriting.store(on, std::memory_order_relaxed);
}

void resetCueRing() {
  MixerLockHold hold;
  cueRing().reset();
}

void freeCueRing() { cueRing().close(); }  // the caller holds the mixer lock

void prepareTimecodeDecoder(int deck, int decoderType, double rate) {
  if (deck < 0 || deck >= 4) return;
  if (decoderType == 1) {
    if (!getMsPinkyDecoder(deck)) setMsPinkyDecoder(new MsPinky(512, rate), deck);
  } else if (!getFinalScratchDecoder(deck)) {
    setFinalScratchDecoder(createFinalScratch(rate), deck);
  }
  recordedInputs[deck].decoderType.store(decoderType == 1 ? 1 : 0, std::memory_order_release);
}

std::uint32_t timecodeInputFramesHandedOver(int deck) {
  return deck >= 0 && deck < 4 ? recordedInputs[deck].head.load(std::memory_order_acquire) : 0;
}

std::uint32_t timecodeInputFramesTaken(int deck) {
  return deck >= 0 && deck < 4 ? recordedInputs[deck].tail.load(std::memory_order_acquire) : 0;
}

void feedTimecodeInput(int deck, const float* frames, int frameCount) {
  if (deck < 0 || deck >= 4 || frameCount <= 0) return;
  RecordedInput& q = recordedInputs[deck];
  const std::uint32_t head = q.head.load(std::memory_order_relaxed);
  const std::uint32_t tail = q.tail.load(std::memory_order_acquire);
  // Frames beyond the room are dropped: the capture thread never waits for the mix.
  const int n = std::min<std::int64_t>(frameCount, RecordedInput::kFrames - static_cast<std::int64_t>(head - tail));
  for (int i = 0; i < n; ++i) {
    const std::uint32_t at = (head + i) % RecordedInput::kFrames;
    q.frames[2 * at] = frames[2 * i];
    q.frames[2 * at + 1] = frames[2 * i + 1];
  }
  q.head.store(head + n, std::memory_order_release);
}

}  // namespace deckcore
