#include "audio/player/wavo_player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "audio/loading/track_loading.h"
#include "audio/analysis/GainAnalysis.h"
#include "audio/loading/waveform_store.h"
#include "utils/spectrum/fft.h"
#include "utils/modules/AudioDecoder/AudioDecoder.h"

namespace deckcore {

WavoPlayer::WavoPlayer() : WavoPlayer(true) {}

WavoPlayer::WavoPlayer(bool registerNow) : Player(false) {
  urgency_ = 0.0;
  seeking_ = false;
  openResult_ = 0;
  open(nullptr, 0, 0, std::string(), 0, 0);
  if (registerNow) startLoading();
}

WavoPlayer::~WavoPlayer() {
  // Out of the registry (no loading cycle holds it after this) before this part of the object
  // goes: the thread never steps a half-destroyed player.
  unregisterPlayer(this);
  WavoPlayer::close();
}

int32_t WavoPlayer::open(int16_t* ring, int64_t capacity, int taps, const std::string& path,
                         int option, int flag) {
  const auto render = closeForOpen(4, 1000);
  std::lock_guard<std::mutex> decode(decodeLock_);
  resetForOpen();
  buffer_ = ring;
  capacity_ = ring ? std::max<int64_t>(0, capacity) : 0;
  framesLoaded_ = 0;
  writeHead_ = oldestKept_ = peaksFrom_ = 0;
  pendingDecoderSeek_ = -1;
  endReached_ = false;
  const int32_t result = openSource(path, option, flag, false);
  finishOpen(taps);
  analysedFrames_ = gainAnalysedFrames_ = 0;
  urgency_ = 1.0;
  const bool ok = path.empty() || result == 0;
  loaded_ = ok;
  return ok ? 0 : -std::abs(result);
}

void WavoPlayer::close() {
  closing_ = true;
  for (int i = 0; i < 1000 && loadBusy_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(4));
  if (loaded_) {
    std::lock_guard<std::mutex> render(renderLock_);
    closeSource();
  }
  closing_ = false;
  playState_ = kStopped;
}

void WavoPlayer::seekDecoder(int64_t frame, bool force) {
  if (!seeking_ && loaded_ && !closing_ && (force || !loadBusy_)) {
    seeking_ = true;
    if (onRenderPath()) {
      // Loading from the render path: the render lock is ours already, and the decode lock
      // is only tried (a busy loader keeps the seek pending).
      std::unique_lock<std::mutex> decode(decodeLock_, std::try_to_lock);
      if (decode.owns_lock())
        performSeek(frame);
      else if (pendingDecoderSeek_ < 0)
        pendingDecoderSeek_ = frame;
    } else {
      std::lock_guard<std::mutex> render(renderLock_);
      std::lock_guard<std::mutex> decode(decodeLock_);
      performSeek(frame);
    }
    seeking_ = false;
  } else if (pendingDecoderSeek_ < 0) {
    pendingDecoderSeek_ = frame;
  }
}

// With both locks held.
void WavoPlayer::performSeek(int64_t frame) {
  if (loaded_) decoder_->seek(static_cast<uint32_t>(std::clamp<int64_t>(frame, 0, UINT32_MAX)));
  addPendingPeaks();  // the old stretch's last peaks, before the store resumes elsewhere
  writeHead_ = oldestKept_ = peaksFrom_ = frame;
  urgency_ = 1.0;
  pendingDecoderSeek_ = -1;
  store_->setResume();
  endReached_ = false;
  renderedFrames_ = decodedFrames_ = 0.0;
  analysedFrames_ = frame + 1;
}

double WavoPlayer::mapPosition(double x) {
  const int64_t oldest = oldestKept_, head = writeHead_;
  if (x >= static_cast<double>(oldest) && x < static_cast<double>(head)) {
    double r = x - static_cast<double>(head) + static_cast<double>(framesLoaded_);
    if (r < 0.0) r += static_cast<double>(capacity_);
    return r;
  }
  if (x < static_cast<double>(oldest) || x > static_cast<double>(head) + 80000.0) {
    double target;
    if (step_ < 0.0) {
      if (pendingDecoderSeek_ >= 0) return -1.0;
      if (x - static_cast<double>(head) < 40000.0 && x > static_cast<double>(oldest)) return -1.0;
      target = x - 40000.0;
    } else {
      target = x - 1500.0;
    }
    if (target < 96000.0) target = 0.0;
    const int64_t t = static_cast<int64_t>(target);
    if (t != oldest) {
      pendingDecoderSeek_ = t;
      fadeInCounter_ = kFadeFrames;  // the sound fades back in once data arrives
    }
  }
  return -1.0;
}

int64_t WavoPlayer::mapFrame(int64_t f) {
  const int64_t oldest = oldestKept_, head = writeHead_;
  if (f < oldest || f >= head) return -1;
  int64_t r = f - head + framesLoaded_;
  if (r < 0) r += capacity_;
  return r;
}

int WavoPlayer::getSample(int64_t frame, int channel) {
  if (frame >= length_) return 0;
  const int64_t m = mapFrame(frame);
  int16_t* ring = buffer_;
  if (m < 0 || !ring || m >= capacity_) return 0;
  const int ch = channels_;
  return ring[m * ch + (ch == 1 ? 0 : (channel & 1))];
}

bool WavoPlayer::holdsFrames(int64_t first, int64_t end) const {
  return first >= oldestKept_ && std::min<int64_t>(end, length_) <= writeHead_;
}

Player::SpliceSamples WavoPlayer::spliceSamples() const {
  SpliceSamples v;
  v.buffer = buffer_;
  v.channels = channels_;
  v.capacity = capacity_;
  v.first = oldestKept_;
  const int64_t head = writeHead_;
  v.end = v.buffer ? std::min<int64_t>(length_, head) : v.first;
  v.offset = framesLoaded_ - head;
  return v;
}

void WavoPlayer::updateResamplers() {
  const int cap = static_cast<int>(std::min<int64_t>(capacity_, INT32_MAX));
  for (auto& r : resamplers_) r.setSource(cap, cap, buffer_, channels_);
  chooseResampler();
}

// The resampler does not wrap: near the ring's ends, or where the decoded part begins or
// ends, the frames around the position are copied out straight so that the filter sees the
// track's own neighbours (and silence past its decoded end), as the whole-file player does.
void WavoPlayer::readFrame(Resample& resampler, double position, float& left, float& right) {
  const double m = mapPosition(position);
  if (m < 0.0) {
    left = right = 0.0f;
    return;
  }
  const int ch = channels_;
  const int64_t n = static_cast<int64_t>(std::floor(position));
  const int64_t index = mapFrame(n);
  const int margin = std::min(resampler.getTaps() + 4, kWindowMargin);
  if (n - margin >= oldestKept_ && n + margin < writeHead_ && index - margin >= 0 &&
      index + margin < capacity_) {
    // The ring slot of the whole frame plus the position's own fraction: the same filter
    // phase as the whole-file player reads, whatever the slot's magnitude.
    resampler.interpolateFrameAt(index, position - static_cast<double>(n), left, right);
    return;
  }
  const int64_t start = std::max<int64_t>(0, n - margin);
  const int width = 2 * margin + 2;
  const int64_t decodedEnd = std::min<int64_t>(writeHead_, length_);
  const int available = static_cast<int>(std::clamp<int64_t>(decodedEnd - start, 0, width));
  for (int i = 0; i < width; ++i)
    for (int c = 0; c < ch; ++c) window_[i * ch + c] = static_cast<int16_t>(getSample(start + i, c));
  const double x = position - static_cast<double>(start);
  resampler.interpolateFrameFrom(window_, width, available, ch, x, left, right);
}

// The frames readFrame reads straight from the ring, on the side of the ring's wrap where
// `position` lies.
bool WavoPlayer::steadySpan(double position, const Resample& resampler, double& low, double& high,
                            int64_t& shift) {
  const int64_t oldest = oldestKept_, head = writeHead_, cap = capacity_, loaded = framesLoaded_;
  if (!(position >= 0.0) || cap <= 0) return false;
  const auto n = static_cast<int64_t>(position);
  if (n < oldest || n >= head) return false;
  const int margin = std::min(resampler.getTaps() + 4, kWindowMargin);
  shift = loaded - head;
  if (n + shift < 0) shift += cap;
  const int64_t first = std::max(oldest + margin, margin - shift);
  const int64_t last = std::min(head - margin, cap - margin - shift);
  low = static_cast<double>(first);
  high = static_cast<double>(last);
  return n >= first && n < last;
}

void WavoPlayer::setPosition(double x) {
  Player::setPosition(x);
  mapPosition(playPosition_);
}

void WavoPlayer::updateUrgency() {
  const double p = playPosition_;
  const int64_t a = mapFrame(p < 0.0 ? 0 : static_cast<int64_t>(p));
  double u = urgency_;
  if (a == -1) {
    u = 1.0;
  } else {
    const int64_t cap = capacity_;
    int64_t b = cap > 0 ? (framesLoaded_ - a) % cap : 0;
    if (b < 0) b += cap;
    const double c = static_cast<double>(cap) * 0.6;
    if (b > c) {
      u = 0.0;
    } else if (b < c) {
      if (writeHead_ >= length_)
        u = 0.0;
      else if (b < 240000)
        u = 1.0;
      else
        u = (1.0 - b / c) * 0.9;
    }
    if (playState_ != kPlaying && u > 0.5 && u < 0.99) u = 0.5;
    u = std::min(u, 1.0);
  }
  if (endReached_ && fileOpened_) u = 0.0;
  urgency_ = u;
}

// The peaks of the frames written since the store last took them, read back from the ring
// with one lock try: a busy store (its lock is only tried, loading may run on the audio thread)
// gets them with the next block instead, so the overview has no gap. Only frames the ring
// still holds can wait so.
void WavoPlayer::addPendingPeaks() {
  const int64_t head = writeHead_;
  const int64_t from = std::max<int64_t>(peaksFrom_, oldestKept_);
  if (!waveformBuilding_ || from >= head) {
    peaksFrom_ = head;
    return;
  }
  const int64_t cap = capacity_;
  int64_t index = framesLoaded_ - (head - from);
  if (index < 0) index += cap;
  if (store_->addPeaks(from, buffer_, cap, index, channels_, static_cast<int>(head - from), true))
    peaksFrom_ = head;
}

void WavoPlayer::appendToRing(const int16_t* frames, int count) {
  int16_t* ring = buffer_;
  const int ch = channels_;
  const int64_t cap = capacity_;
  int64_t index = framesLoaded_, head = writeHead_;
  // The slots about to be overwritten leave the kept region first: a reader that maps a
  // position from now on never reads a slot being written.
  oldestKept_ = std::max<int64_t>(oldestKept_, head + count - cap);
  for (int i = 0; i < count; ++i) {
    std::memcpy(ring + index * ch, frames + i * ch, sizeof(int16_t) * ch);
    if (++index >= cap) index = 0;
    ++head;
  }
  framesLoaded_ = index;
  writeHead_ = head;
}

int WavoPlayer::loadStep(int level) {
  if (!loaded_ || closing_ || !buffer_.load() || capacity_ <= 0) return 0;
  if (loadBusy_ || seeking_) return 2;
  if (pendingDecoderSeek_ >= 0) seekDecoder(pendingDecoderSeek_, true);
  updateUrgency();
  if (!decodeLock_.try_lock()) return 2;
  std::lock_guard<std::mutex> guard(decodeLock_, std::adopt_lock);
  // The slots written below lie behind the play position: every finished render pass has read
  // them for the last time.
  renderPasses_.load(std::memory_order_acquire);
  addPendingPeaks();  // those a busy store refused last time
  const double u = urgency_;
  if (fileOpened_ && loaded_ && (u > 0.9 || (u > 0.002 && level <= 2))) {
    loadBusy_ = true;
    const int ch = channels_;
    const int64_t cap = capacity_;
    int16_t* ring = buffer_;
    int got;
    if (framesLoaded_ + kScratchBytes / (2 * ch) >= cap || monoBuffer_ || fileChannels_ > 2) {
      got = readPcm(scratch_, fileChannels_ > 2 ? kScratchBytes : 4608);
      if (got > 0) appendToRing(scratch_, got / (2 * ch));
    } else {
      const int64_t index = framesLoaded_;
      // At most a scratch buffer's worth, and those slots leave the kept region before the
      // decoder writes them (as in appendToRing).
      const int64_t most = std::min<int64_t>(cap - index, kScratchBytes / (2 * ch));
      oldestKept_ = std::max<int64_t>(oldestKept_, writeHead_ + most - cap);
      got = readPcm(ring + index * ch, static_cast<int>(most * ch * 2));
      const int frames = got / (2 * ch);
      if (frames > 0) {
        framesLoaded_ = (index + frames) % cap;
        writeHead_ = writeHead_ + frames;
      }
    }
    addPendingPeaks();
    if (got > 0) {
      oldestKept_ = std::max<int64_t>(oldestKept_, writeHead_ - cap);
      if (oldestKept_ >= analysedFrames_) analysedFrames_ = oldestKept_ + 1;
    } else {
      if (writeHead_ != length_) {
        if (writeHead_ == 0) {  // nothing decoded at all
          length_ = 1;
          writeHead_ = 1;
          loaded_ = false;
        } else {
          length_ = writeHead_.load();
        }
      }
      if (gainAnalysedFrames_ >= length_) gainAnalysisDone_ = true;
      store_->setLength(static_cast<double>(length_));
      endReached_ = true;
    }
    updateUrgency();
    loadBusy_ = false;
  }
  const int analysed = level <= 2 ? analyseRing() : 0;
  const double after = urgency_;
  if (after > 0.95) return playState_ != kStopped ? 3 : 4;
  if (after > 0.002) return 2;
  return analysed > 0 ? 1 : 0;
}

// Beats, band levels and replay gain of the frames the ring still holds, so that a streamed
// track gets them as a track loaded whole does; with the decode lock held. Result: the frames
// analysed.
int WavoPlayer::analyseRing() {
  const int64_t len = length_;
  int analysed = 0;
  const bool bands = bandWaveform1_ || bandWaveform2_;
  if (beatAnalysis_ || bands) {
    int64_t frame = analysedFrames_;
    const double play = std::max(0.0, playPosition_.load());
    const int batch = play + 88200 > frame ? 2560 : play + 841000 > frame ? 1024 : 512;
    for (int i = 0; i < batch && frame < len && mapFrame(frame) >= 0; ++i, ++frame, ++analysed) {
      const int r = analyser_->feedWithTime(static_cast<int32_t>(frame), static_cast<float>(getSample(frame, 0)));
      if (r < 0) break;
      if (r > 0 && bands) {
        float levels[16] = {};
        analyser_->getBandsAt(levels, 16, 0.0, nullptr);
        float low = 0, mid = 0, high = 0;
        for (int b = 0; b < 16; ++b) (b < 4 ? low : b < 10 ? mid : high) += levels[b];
        store_->setBands(frame, low, mid, high);  // once: a busy store misses this block
      }
    }
    analysedFrames_ = frame;
  }
  if (gainAnalysis_ && !gainAnalysisDone_) {
    int64_t frame = gainAnalysedFrames_;
    for (int i = 0; i < 32 && frame < len && mapFrame(frame) >= 0; ++i, ++frame, ++analysed) {
      gainAnalyser_->analyzeSample(static_cast<float>(getSample(frame, 0)), static_cast<float>(getSample(frame, 1)));
      if (frame == len - 1) gainAnalysisDone_ = true;
    }
    gainAnalysedFrames_ = frame;
  }
  return analysed;
}

double WavoPlayer::getParameter(int id, int index) {
  switch (id) {
    case 7: return endReached_ && fileOpened_ ? static_cast<double>(length_) : static_cast<double>(writeHead_);
    case 27: return urgency_;
    case 33: return 1.0;
    default: return Player::getParameter(id, index);
  }
}

}  // namespace deckcore
