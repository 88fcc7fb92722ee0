/*
 * Decodes a song in blocks and hands each frame to the analyses in one pass, so tempo, key, gain,
 * peak and waveform come from the same samples. loadSong() resets the state, opens the decoder and
 * starts a thread that repeats process() until the end or a stop request; callers may run
 * process() as well, and the lock deals out the blocks between them. getParameter() and
 * setParameter() select results and settings by number. closeSong() frees the store but leaves
 * gain, key and counters readable.
 */
#include "audio/analysis/WavoAnalyser.h"

#include <algorithm>
#include <cmath>

#include "audio/analysis/GainAnalysis.h"
#include "audio/analysis/KeyProfileSet.h"
#include "audio/loading/waveform_store.h"
#include "deckcore/timecode_ids.h"
#include "effects/final_scratch_decoder.h"
#include "utils/modules/AudioDecoder/AudioDecoder.h"
#include "utils/spectrum/fft.h"

namespace deckcore {

WavoAnalyser::WavoAnalyser()
    : decoder_(std::make_unique<AudioDecoder>()),
      analyser_(std::make_unique<fft>(44100.0)),
      keys_(std::make_unique<KeyProfileSet>(44100.0)),
      block_(std::max<int32_t>(kBlockBytes, AudioDecoder::kMaxReadBytes) / 2) {
  analyser_->setParameter(3, 1);  // three overlapped windows
}

WavoAnalyser::~WavoAnalyser() { closeSong(); }

int32_t WavoAnalyser::loadSong(const std::string& path) {
  // Before taking the lock: closeSong() takes it too, and the thread it joins may need it to
  // finish its block, so holding it here would deadlock.
  closeSong();
  std::lock_guard<std::mutex> guard(lock_);
  analyser_->reset();
  gain_.reset();
  framesAnalysed_.store(0, std::memory_order_relaxed);
  path_ = path;
  if (path.empty()) {
    rate_.store(44100.0f, std::memory_order_relaxed);
    length_.store(1, std::memory_order_relaxed);
    return -1;
  }
  const int32_t result = decoder_->open(path, true, 0);
  if (result != 0) return result;
  const float rate = decoder_->getSampleRate() > 0 ? decoder_->getSampleRate() : 44100.0f;
  rate_.store(rate, std::memory_order_relaxed);
  channels_ = std::max<int32_t>(1, decoder_->getChannels());
  length_.store(decoder_->getLength(), std::memory_order_relaxed);
  // A bin's frequency depends on the rate, so the weights are rebuilt: bin 10 is 430.7 Hz at 44100
  // but 468.75 Hz at 48000.
  keys_->build(rate);
  keys_->clearScores();
  open_ = true;
  gain_ = std::make_unique<GainAnalysis>(rate);
  replayGain_ = 0;
  replayGainCached_ = false;
  peak_.store(0.0f, std::memory_order_relaxed);
  store_ = std::make_unique<WaveformStore>(rate, decoder_->getLength(), nullptr);
  store_->setStripeCount(stripeCount_);
  analyser_->setParameter(rate, 3);
  // Both flags are set before the start: set afterwards, running_ could overwrite the false of a
  // thread that has already finished. The thread's first process() waits on the lock until this
  // load returns.
  stopRequest_.store(false, std::memory_order_relaxed);
  running_.store(true, std::memory_order_release);
  if (!startThread(&WavoAnalyser::analyserThread, this, kBelowNormal, &thread_)) {
    // No thread: the caller can still analyse through process().
    running_.store(false, std::memory_order_release);
    thread_ = nullptr;
  } else {
    stopAtUnload(this, [](void* self) { static_cast<WavoAnalyser*>(self)->closeSong(); });
  }
  return 0;
}

void WavoAnalyser::analyserThread(void* self) {
  auto* analyser = static_cast<WavoAnalyser*>(self);
  while (!analyser->stopRequest_.load(std::memory_order_relaxed))
    if (analyser->process() < 0) break;
  analyser->running_.store(false, std::memory_order_release);
}

void WavoAnalyser::closeSong() {
  closing_.store(true, std::memory_order_relaxed);
  // thread_ stays set after the thread has ended by itself, so it is joined here in either case.
  // The lock isn't held during the join, as process() needs it.
  if (thread_) {
    stopRequest_.store(true, std::memory_order_relaxed);
    joinEngineThread(thread_);
    thread_ = nullptr;
    forgetAtUnload(this);
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (open_) {
      decoder_->close();
      open_ = false;
      store_.reset();
    }
  }
  closing_.store(false, std::memory_order_relaxed);
}

int32_t WavoAnalyser::process() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!open_) return -1;
  const int32_t bytes = decoder_->read(kBlockBytes, block_.data());
  int32_t frame = framesAnalysed_.load(std::memory_order_relaxed);
  if (bytes <= 0) {
    // The decoder's announced length gives way to the frames really decoded; a failed read ends
    // the track the same way.
    length_.store(static_cast<uint32_t>(frame), std::memory_order_relaxed);
    return -1;
  }
  // Two bytes per channel: a full block of 576000 bytes is 144000 stereo frames or 288000 mono
  // ones.
  const int32_t frames = bytes / (channels_ * 2);
  const int16_t* s = block_.data();
  float peak = peak_.load(std::memory_order_relaxed);
  float bands[16];
  for (int32_t i = 0; i < frames; ++i, s += channels_) {
    const float left = s[0];
    const float right = channels_ > 1 ? s[1] : s[0];
    if (timecode_) timecode_->processSample(left, right);
    store_->addPeak(frame, left, right, false);
    // Tempo, key and bands come from the left channel alone. A return of 1 marks a new spectrum,
    // and key and bands are updated only then.
    if (analyser_->feed(left) == 1) {
      keys_->accumulate(analyser_->powerSpectrum());
      if (analyser_->getBandsAt(bands, 16, 0, nullptr) >= 0)
        store_->setBands(frame, bands[0] + bands[1] + bands[2] + bands[3],
                         bands[4] + bands[5] + bands[6] + bands[7] + bands[8] + bands[9],
                         bands[10] + bands[11] + bands[12] + bands[13] + bands[14] + bands[15]);
    }
    gain_->analyzeSample(left, right);
    peak = std::max({peak, std::fabs(left), std::fabs(right)});
    ++frame;
  }
  peak_.store(peak, std::memory_order_relaxed);
  framesAnalysed_.store(frame, std::memory_order_relaxed);
  if (timecode_) timecode_->flushTrace();
  return 0;
}

bool WavoAnalyser::getStripeBands(int index, float* low, float* mid, float* high) {
  std::lock_guard<std::mutex> guard(lock_);
  return store_ != nullptr && store_->getStripeBands(index, low, mid, high);
}

double WavoAnalyser::getParameter(int32_t id, int32_t index) {
  switch (id) {
    case 0: return process();
    case 1: return analyser_->getBpm();
    case 2: return analyser_->getBeatPosition();
    case 3: {
      std::lock_guard<std::mutex> guard(lock_);
      // getTitleGain() clears its histogram, so the first answer is kept for later calls. Ask
      // after the last block: the answer stands until the next song loads.
      if (!replayGainCached_ && gain_) {
        replayGain_ = gain_->getTitleGain();
        replayGainCached_ = true;
      }
      return replayGain_;
    }
    case 4: return peak_.load(std::memory_order_relaxed);
    case 5: return length_.load(std::memory_order_relaxed);
    case 6: return static_cast<uint32_t>(framesAnalysed_.load(std::memory_order_relaxed));
    case 7: return rate_.load(std::memory_order_relaxed);
    case 9: {
      std::lock_guard<std::mutex> guard(lock_);
      if (!store_ || index < 0 || index >= 300) return 0;
      const float max = store_->getOverviewMax();
      return max > 0 ? store_->getOverviewValue(index) / max : 0.0;
    }
    case 10: {
      std::lock_guard<std::mutex> guard(lock_);
      return keys_->bestKey();
    }
    case 11: {
      std::lock_guard<std::mutex> guard(lock_);
      return store_ ? store_->getOverviewMax() : 0.0;
    }
    case 12: {
      std::lock_guard<std::mutex> guard(lock_);
      return store_ ? store_->getStripeCount() : 0.0;
    }
    default: return 0;
  }
}

int32_t WavoAnalyser::setParameter(int32_t id, double value) {
  switch (id) {
    case 12:
      // Values are truncated (500.7 gives 500) and kept for later songs as well; 10 or less is
      // refused by returning the id.
      if (value > 10) {
        std::lock_guard<std::mutex> guard(lock_);
        stripeCount_ = static_cast<int32_t>(value);
        if (store_) store_->setStripeCount(stripeCount_);
        return 0;
      }
      return id;
    case 8: {
      // Timecode mode: the analysed pairs go to a decoder of the MixVibes code type, whose
      // decoded bits go to its trace.
      auto decoder = std::make_unique<FinalScratchDecoder>(48000.0);
      decoder->setParameter(kFsCodeType, 5.0);
      const int32_t result = decoder->openTrace();
      // The lock is taken only now, so building the decoder and opening its trace don't hold up a
      // block. The decoder is installed whatever openTrace() returned.
      std::lock_guard<std::mutex> guard(lock_);
      timecode_ = std::move(decoder);
      return result;
    }
    case 13: {
      // Under the lock so that no block changes the beat data during the dump; song.wav gives
      // song.wav.csv.
      std::lock_guard<std::mutex> guard(lock_);
      analyser_->getBeatDetector().writeDump(path_ + ".csv");
      return 0;
    }
    default:
      return id;
  }
}

}  // namespace deckcore
