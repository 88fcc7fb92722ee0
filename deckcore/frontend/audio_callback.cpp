// The front end's mixer, run by every audio device once per block.
//
// Threads: the calling device's audio thread, under that device's lock (runBlock holds it). It
// never waits, allocates, frees, logs or reads files: every buffer comes from the device, the
// decks' ramps and chains live as long as the decks, and the sampler is rendered inside a mix
// pass, so a slot whose player the control thread switches under the mixer lock is not freed
// before this block is done with it.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "audio/loading/waveform_store.h"
#include "audio/mixer/engine_state.h"
#include "audio/player/player.h"
#include "audio/player/volume_ramp.h"
#include "audio/recorder/recorder.h"
#include "audio/sampler/sampler.h"
#include "effects/agc_limiter.h"
#include "effects/effect_group.h"
#include "effects/timecode_decoder.h"
#include "frontend/turnova.h"
#include "frontend/turnova_audio_device.h"
#include "frontend/turnova_player.h"

namespace deckcore {

namespace {

void clear(float* p, int frames) { std::memset(p, 0, static_cast<std::size_t>(frames) * sizeof(float)); }

bool pairSet(const int (&channels)[2]) { return channels[0] >= 0 && channels[1] >= 0; }

}  // namespace

// Resampling of one block from `from` to `to` Hz through a four-point Lagrange cubic, its
// phase and the last three frames kept between blocks, so blocks join without a step and a
// stream of blocks becomes a stream at the new rate. Positions are exact integers (units of
// 1/to of an input frame). The interpolation needs the frame after its right neighbour, so the
// output lags the input by two frames. Returns the frames written (at most capacity).
int resampleBlock(TurnovaAudioDevice::ForwardResampler& st, const float* inLeft, const float* inRight, int frames,
                  double fromRate, double toRate, float* outLeft, float* outRight, int capacity) {
  const auto from = static_cast<std::int64_t>(fromRate), to = static_cast<std::int64_t>(toRate);
  if (from <= 0 || to <= 0 || frames < 3) return 0;
  const auto at = [&](const float* in, const float* hist, std::int64_t i) { return i < 0 ? hist[3 + i] : in[i]; };
  int n = 0;
  std::int64_t pos = st.position;
  while (n < capacity) {
    const std::int64_t k = pos >= 0 ? pos / to : -((-pos + to - 1) / to);
    if (k + 2 > frames - 1) break;
    const double f = static_cast<double>(pos - k * to) / static_cast<double>(to);
    const double w0 = -f * (f - 1) * (f - 2) / 6, w1 = (f + 1) * (f - 1) * (f - 2) / 2;
    const double w2 = -(f + 1) * f * (f - 2) / 2, w3 = (f + 1) * f * (f - 1) / 6;
    outLeft[n] = static_cast<float>(w0 * at(inLeft, st.historyLeft, k - 1) + w1 * at(inLeft, st.historyLeft, k) +
                                    w2 * at(inLeft, st.historyLeft, k + 1) + w3 * at(inLeft, st.historyLeft, k + 2));
    outRight[n] = static_cast<float>(w0 * at(inRight, st.historyRight, k - 1) + w1 * at(inRight, st.historyRight, k) +
                                     w2 * at(inRight, st.historyRight, k + 1) + w3 * at(inRight, st.historyRight, k + 2));
    ++n;
    pos += from;
  }
  st.position = pos - static_cast<std::int64_t>(frames) * to;
  for (int i = 0; i < 3; ++i) {
    st.historyLeft[i] = inLeft[frames - 3 + i];
    st.historyRight[i] = inRight[frames - 3 + i];
  }
  return n;
}

void Turnova::processAudio(TurnovaAudioDevice* device) {
  TurnovaAudioDevice& d = *device;
  const int frames = d.blockFrames;
  if (frames <= 0) return;
  const MixPass pass;

  // 1. Input routing.
  for (int p = 0; p < 4; ++p) {
    if (d.inputChannels[p][0] < 0) continue;
    // A pair none of these take stays in its ring for a live-input deck of this device.
    if (!d.inputTimecodeDecoder[p] && !d.inputRecordingDeck[p] && !d.inputForwardDevice[p] &&
        !(d.recorder && d.recorderInputPair == p))
      continue;
    float* inLeft = d.scratchLeft.data;
    float* inRight = d.scratchRight.data;
    if (d.inputAvailable(p) < frames || !d.popInput(p, inLeft, inRight, frames)) continue;
    if (FinalScratch* decoder = d.inputTimecodeDecoder[p]; decoder && d.inputTimecodeDeck[p]) {
      // The record's code steers the deck frame by frame, before the deck renders the block;
      // while the deck holds (its multiplier is being adopted) the decoder goes on listening
      // but the player keeps its speed.
      TurnovaPlayer& deck = *d.inputTimecodeDeck[p];
      Player* player = deck.timecodeFollowHold.load(std::memory_order_acquire)
                           ? nullptr
                           : deck.currentPlayer.load(std::memory_order_acquire);
      for (int i = 0; i < frames; ++i) {
        decoder->processSample(inLeft[i], inRight[i]);
        if (player) player->followFinalScratch(*decoder);
      }
    } else if (TurnovaPlayer* deck = d.inputRecordingDeck[p]) {
      if (Player* player = deck->currentPlayer.load(std::memory_order_acquire)) {
        if (player->getParameter(4, 0) != d.sampleRate) player->setParameter(4, d.sampleRate, 0);
        int16_t pairs[512];
        for (int done = 0; done < frames;) {
          const int n = std::min(frames - done, 256);
          for (int i = 0; i < n; ++i) {
            pairs[2 * i] = static_cast<int16_t>(std::clamp(inLeft[done + i], -32768.0f, 32767.0f));
            pairs[2 * i + 1] = static_cast<int16_t>(std::clamp(inRight[done + i], -32768.0f, 32767.0f));
          }
          player->appendFrames(pairs, n);
          done += n;
        }
      }
    } else if (TurnovaAudioDevice* to = d.inputForwardDevice[p]) {
      if (to->sampleRate == d.sampleRate) {
        to->pushInput(p, inLeft, inRight, frames);
      } else {
        const int n = resampleBlock(d.forwardResampler[p], inLeft, inRight, frames, d.sampleRate, to->sampleRate,
                                    d.resampleLeft.data, d.resampleRight.data, d.resampleLeft.size);
        to->pushInput(p, d.resampleLeft.data, d.resampleRight.data, n);
      }
    } else if (d.recorder && d.recorderInputPair == p) {
      for (int i = 0; i < frames; ++i) d.recorder->addSample(inLeft[i], inRight[i]);
    }
  }

  // 2. Deck rendering.
  for (int n = 0; n < 4; ++n) {
    if (!d.decksOnDevice[n] || !players[n]) continue;
    TurnovaPlayer& deck = *players[n];
    float* left = d.deckLeft[n].data;
    float* right = d.deckRight[n].data;
    const int k = deck.inputIndex.load(std::memory_order_relaxed);
    if (deck.liveInput.load(std::memory_order_acquire) && k >= 0 && k < 4) {
      const int available = d.inputAvailable(k);
      if (d.liveBuffering && available >= d.liveFillTarget) d.liveBuffering = false;
      if (!d.liveBuffering && frames <= available) {
        d.popInput(k, left, right, frames);
        // The live waveform: its store only tries its lock, so a busy store loses this block's
        // peaks rather than making the callback wait. The store is made before liveInput is
        // published and kept for the deck's life.
        if (WaveformStore* store = deck.liveWaveformStore.get()) {
          const int64_t at = deck.capturedFrames.load(std::memory_order_relaxed);
          if (store->addPeak(at, left[0], right[0], false))
            for (int i = 1; i < frames; ++i) store->addPeak(at + i, left[i], right[i], false);
        }
      } else {
        if (!d.liveBuffering) {
          d.liveFillTarget = std::clamp(d.liveFillTarget + frames / 16, frames, std::max(frames, d.ringLength - frames));
          d.liveBuffering = true;
        }
        clear(left, frames);
        clear(right, frames);
      }
      deck.capturedFrames.fetch_add(static_cast<uint32_t>(frames), std::memory_order_relaxed);
    } else if (Player* player = deck.currentPlayer.load(std::memory_order_acquire)) {
      player->renderBlock(left, right, frames);
    } else if (d.deckOutputChannels[n][0] >= 0 || deck.sourceLoaded.load(std::memory_order_relaxed) || d.mixes) {
      clear(left, frames);
      clear(right, frames);
    }
  }

  const auto loaded = [&](int n) {
    return d.decksOnDevice[n] && players[n] && players[n]->sourceLoaded.load(std::memory_order_relaxed);
  };
  const double preListen = preListenMs.load(std::memory_order_relaxed);
  const auto feedHeadphones = [&](int n) {
    VolumeRamp* ramp = players[n]->ramp(TurnovaPlayer::kRampHeadphones);
    Player* player = players[n]->currentPlayer.load(std::memory_order_acquire);
    if (preListen > 0 && player) {
      // Pre-listen: the deck a fixed time ahead of this block's first frame (the player has
      // rendered the block already, so its position is the block's end), taken afresh every
      // block so the headphones never drift from what plays.
      RenderCursor cursor;
      cursor.position = player->getParameter(1, 0) - frames * player->step() +
                        player->getParameter(5, 0) * preListen * player->getParameter(4, 0) / 1000.0;
      float* hpLeft = d.mixLeft[3].data;
      float* hpRight = d.mixRight[3].data;
      for (int i = 0; i < frames; ++i) {
        float v[2];
        player->renderAt(cursor, v, 2);
        ramp->processStereo(v[0], v[1]);
        hpLeft[i] += v[0];
        hpRight[i] += v[1];
      }
      return;
    }
    ramp->mixInto(d.deckLeft[n].data, d.deckRight[n].data, d.mixLeft[3].data, d.mixRight[3].data, frames);
  };

  // 3. Headphones before the chains.
  if (d.mixes) {
    clear(d.mixLeft[3].data, frames);
    clear(d.mixRight[3].data, frames);
    if (cuePreFx)
      for (int n = 0; n < 4; ++n)
        if (loaded(n)) feedHeadphones(n);
  }

  // 4. Deck chains.
  for (int n = 0; n < 4; ++n)
    if (loaded(n) && players[n]->effects) players[n]->effects->processStereoBlock(d.deckLeft[n].data, d.deckRight[n].data, frames);

  // 5. The mix.
  if (d.mixes) {
    clear(d.mixLeft[0].data, frames);
    clear(d.mixRight[0].data, frames);
    for (int j = 1; j <= 2; ++j)
      if (pairSet(d.mixOutputChannels[j])) {
        clear(d.mixLeft[j].data, frames);
        clear(d.mixRight[j].data, frames);
      }
    for (int n = 0; n < 4; ++n) {
      if (!loaded(n)) continue;
      TurnovaPlayer& deck = *players[n];
      float* left = d.deckLeft[n].data;
      float* right = d.deckRight[n].data;
      deck.ramp(TurnovaPlayer::kRampMain)->mixInto(left, right, d.mixLeft[0].data, d.mixRight[0].data, frames);
      if (!cuePreFx) feedHeadphones(n);
      for (int j = 1; j <= 2; ++j) {
        if (!pairSet(d.mixOutputChannels[j])) continue;
        if (j == 1 && deck.effects2) deck.effects2->processStereoBlock(left, right, frames);
        deck.ramp(j + 1)->mixInto(left, right, d.mixLeft[j].data, d.mixRight[j].data, frames);
      }
    }
    if (sampler && pass.entered())
      sampler->renderBlock(d.mixLeft[0].data, d.mixRight[0].data, d.mixLeft[3].data, d.mixRight[3].data, frames);
    if (masterEffects) masterEffects->processStereoBlock(d.mixLeft[0].data, d.mixRight[0].data, frames);
    if (Recorder* rec = d.recorder; rec && d.recorderInputPair < 0) {
      const int channels = static_cast<int>(rec->getParameter(6));
      if (channels == 2) {
        for (int i = 0; i < frames; ++i) rec->addSample(d.mixLeft[0].data[i], d.mixRight[0].data[i]);
      } else if (!useExternalMixer && (channels == 4 || channels == 6)) {
        float frame[6];
        for (int i = 0; i < frames; ++i) {
          for (int pair = 0; pair < channels / 2; ++pair) {
            frame[2 * pair] = d.mixLeft[pair].data[i];
            frame[2 * pair + 1] = d.mixRight[pair].data[i];
          }
          rec->addFrame(frame);
        }
      }
    }
  }

  // 7. The decks' own outputs.
  for (int n = 0; n < 4; ++n)
    if (d.decksOnDevice[n] && players[n] && d.deckOutputChannels[n][0] >= 0)
      players[n]->ramp(TurnovaPlayer::kRampMain)->processBlock(d.deckLeft[n].data, frames, d.deckRight[n].data);

  // 8. A device that carries single decks for an outside mixer.
  if (!d.mixes) {
    for (int n = 0; n < 4; ++n) {
      if (!d.decksOnDevice[n]) continue;
      if (sampler && pass.entered()) sampler->renderBlockToOutput(d.deckLeft[n].data, d.deckRight[n].data, n, frames);
      for (int k = 0; k < n; ++k) {
        if (!d.decksOnDevice[k]) continue;
        if (d.deckOutputChannels[k][0] >= 0 && d.deckOutputChannels[k][0] == d.deckOutputChannels[n][0])
          for (int i = 0; i < frames; ++i) d.deckLeft[k].data[i] += d.deckLeft[n].data[i];
        if (d.deckOutputChannels[k][1] >= 0 && d.deckOutputChannels[k][1] == d.deckOutputChannels[n][1])
          for (int i = 0; i < frames; ++i) d.deckRight[k].data[i] += d.deckRight[n].data[i];
      }
    }
    for (int n = 0; n < 4; ++n) {
      if (!d.decksOnDevice[n] || !d.deckLimiters[n]) continue;
      for (int i = 0; i < frames; ++i) d.deckLimiters[n]->processStereo(d.deckLeft[n].data[i], d.deckRight[n].data[i]);
    }
  }

  // 9. The headphone device.
  if (d.headphoneDevice) d.copyHeadphones(frames, d.headphoneDevice);
}

}  // namespace deckcore
