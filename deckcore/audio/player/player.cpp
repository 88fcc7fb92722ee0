#include "audio/player/player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "audio/loading/track_loading.h"
#include "audio/analysis/GainAnalysis.h"
#include "audio/loading/waveform_store.h"
#include "platform/system/file_replacement.h"
#include "utils/spectrum/fft.h"
#include "utils/modules/AudioDecoder/AudioDecoder.h"

namespace deckcore {

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

Player::Player() : Player(true) {}

Player::Player(bool registerNow) : decoder_(std::make_unique<AudioDecoder>()), speedGain_(44100.0) {
  store_ = std::make_unique<WaveformStore>(44100.0, 0.0, this);
  analyser_ = std::make_unique<fft>(44100.0);
  analyser_->getBeatDetector().setMarkSink(store_.get());
  speedGain_.setTarget(1.0);
  open(std::string(), 0, 0, 0);
  if (registerNow) startLoading();
}

void Player::startLoading() {
  registerPlayer(this);
  if (trackLoadingOption())
    startTrackLoading();
  else if (trackLoadingRuns())
    stopTrackLoading();
}

Player::~Player() {
  // After this no loading cycle holds the player; the thread itself runs on for the others.
  unregisterPlayer(this);
  Player::close();
  if (registeredPlayers().empty()) stopTrackLoading();
}

// ---- source --------------------------------------------------------------------------------

void Player::resetForOpen() {
  rampStart_ = rampTarget_ = 1.0;
  rampLength_ = rampCounter_ = 0.0;
  crossfadeCounter_ = 0;
  pauseFadeCounter_ = 0;
  fadeInCounter_ = 0;
  readPosition_ = 0.0;
  nextSplice_ = 0.0;
  framesSinceSplice_ = -1.0;
  forceSplice_ = false;
  follow_.reset();
  playState_ = kStopped;
  fileRate_ = 44100.0;
  buffer_ = nullptr;
  capacity_ = 0;
  step_ = speed_ = 1.0;
  playPosition_ = 0.0;
  framesLoaded_ = 0;
  repeat_ = false;
  loopIn_ = loopOut_ = shadowStart_ = shadowEnd_ = loopLength_ = -1.0;
  loopOn_ = false;
  pendingPosition_ = -1.0;
  crossfadeLength_ = kCrossfadeLength;
  loadMultiplier_ = std::max(1.0, loadMultiplier_ * 0.8);
  fileOpened_ = false;
  renderedFrames_ = decodedFrames_ = 0.0;
}

void Player::openAnalysis() {
  analyser_->setParameter(fileRate_, 3);
  analyser_->setParameter(2, 1);  // two overlapped windows
  analyser_->reset();
  gainAnalyser_ = std::make_unique<GainAnalysis>(fileRate_);
  waveformFrames_ = 0;
  analysedFrames_ = 0;
  beatFrames_ = 0;
  gainAnalysedFrames_ = 0;
  replayGainCached_ = false;
  replayGain_ = 0.0;
  gainAnalysis_ = true;
  gainAnalysisDone_ = false;
}

void Player::restartAnalysis(bool waveformToo) {
  if (onRenderPath()) return;  // the render path may hold the decode lock
  std::lock_guard<std::mutex> decode(decodeLock_);
  // A part-way pass leaves the analyser's windows and level peaks filled: the new pass starts
  // from nothing, as the first did.
  analyser_->reset();
  gainAnalyser_ = std::make_unique<GainAnalysis>(fileRate_);
  gainAnalysedFrames_ = 0;
  gainAnalysisDone_ = false;
  replayGainCached_ = false;
  replayGain_ = 0.0;
  store_->clearDetectedMarks();
  analysedFrames_ = 0;
  beatFrames_ = 0;
  if (waveformToo) waveformFrames_ = 0;
}

// Opens the decoder on path (or the empty source) and takes the track's format; with the
// decode lock held. Result: the decoder's result.
int32_t Player::openSource(const std::string& path, int option, int flag, bool monoAllowed) {
  if (path.empty()) {
    openResult_ = 0;
    fileRate_ = 44100.0;
    fileChannels_ = channels_ = 2;
    monoFile_ = monoBuffer_ = false;
    length_ = 1;
    store_->reset(44100.0, 1.0);
    return 0;
  }
  int32_t result = decoder_->open(path, flag > 0, option);
  openResult_ = result;
  if (result != 0 || decoder_->getChannels() < 1 || decoder_->getSampleRate() <= 0.0f) {
    if (result == 0) result = -1;  // a stream without channels or rate cannot be played
    decoder_->close();
    fileRate_ = 44100.0;
    length_ = 1;
    store_->reset(44100.0, 1.0);
    return result;
  }
  decoderOption_ = option;
  fileRate_ = static_cast<double>(decoder_->getSampleRate());
  length_ = std::max<int64_t>(1, decoder_->getLength());
  fileChannels_ = decoder_->getChannels();
  monoFile_ = fileChannels_ == 1;
  monoBuffer_ = monoFile_ || (monoAllowed && loadAsMono_);
  channels_ = monoBuffer_ ? 1 : 2;
  store_->reset(fileRate_, static_cast<double>(length_));
  fileOpened_ = true;
  return 0;
}

// The tail of every open: step, resampler tables and the analysis of the new track.
void Player::finishOpen(int taps) {
  setSpeed(speed_, 0);
  if (taps > 0) {
    resamplers_[0].setTaps(taps);
    resamplers_[1].setTaps(taps * 3 / 4);
    resamplers_[2].setTaps(taps * 3 / 2);
  }
  updateResamplers();
  openAnalysis();
}

int64_t Player::open(const std::string& path, int taps, int option, int flag) {
  // A tag write killed half way on this track is finished, or its copy removed, before the
  // track is read; outside the locks, which the audio thread tries.
  if (!path.empty()) tnv::platform::removeLeftoverWritesOf(path);
  const auto render = closeForOpen(1, -1);
  std::lock_guard<std::mutex> decode(decodeLock_);
  resetForOpen();
  const int32_t result = openSource(path, option, flag, true);
  finishOpen(taps);
  const bool ok = path.empty() || result == 0;
  loaded_ = ok;
  if (!ok) return -std::abs(static_cast<int64_t>(result));
  return static_cast<int64_t>(channels_) * length_ * bytesPerSample_;
}

void Player::setBuffer(int16_t* buffer, int64_t bytes) {
  {
    std::lock_guard<std::mutex> render(renderLock_);
    std::lock_guard<std::mutex> decode(decodeLock_);
    buffer_ = buffer;
    capacity_ = buffer ? std::max<int64_t>(0, bytes / (bytesPerSample_ * channels_)) : 0;
    framesLoaded_ = std::min<int64_t>(framesLoaded_, capacity_);
    updateResamplers();
  }
  if (!buffer || isStreaming()) return;
  // The deck can play once this returns: its first block is decoded here (the render lock is
  // free again), the rest on the loading thread, which starts on it at once.
  {
    std::lock_guard<std::mutex> decode(decodeLock_);
    if (loaded_ && fileOpened_ && !closing_ && framesLoaded_ == 0 && capacity_ > 0 && length_ > 0)
      decodeBlock();
  }
  if (trackLoadingRuns()) wakeTrackLoading();
}

void Player::close() {
  closing_ = true;
  while (loadBusy_) sleepMs(1);
  if (loaded_) {
    std::lock_guard<std::mutex> render(renderLock_);
    closeSource();
  }
  closing_ = false;
  playState_ = kStopped;
}

// Closes the source ahead of an open, after the running load step (waits of waitMs, at most
// maxWaits of them when that is not negative); returns holding the render lock.
std::unique_lock<std::mutex> Player::closeForOpen(int waitMs, int maxWaits) {
  closing_ = true;
  for (int i = 0; loadBusy_ && (maxWaits < 0 || i < maxWaits); ++i) sleepMs(waitMs);
  std::unique_lock<std::mutex> render(renderLock_);
  if (loaded_) closeSource();
  closing_ = false;
  playState_ = kStopped;
  return render;
}

// With the render lock held.
void Player::closeSource() {
  std::lock_guard<std::mutex> decode(decodeLock_);
  decoder_->close();
  loaded_ = false;
}

void Player::updateResamplers() {
  const int64_t len = length_, avail = std::min<int64_t>(framesLoaded_, capacity_);
  for (auto& r : resamplers_)
    r.setSource(static_cast<int>(std::min<int64_t>(len, INT32_MAX)), static_cast<int>(avail), buffer_,
                channels_);
  chooseResampler();
}

void Player::chooseResampler() {
  const double load = averageCpuLoad_, s = step_;
  if (load > 75.0)
    current_ = &resamplers_[1];
  else if (load < 30.0 && (s < 0.8 || s > 1.2))
    current_ = &resamplers_[2];
  else
    current_ = &resamplers_[0];
}

double Player::mapPosition(double x) { return x; }
int64_t Player::mapFrame(int64_t frame) { return frame; }

int Player::getSample(int64_t frame, int channel) {
  int16_t* b = buffer_;
  if (!b || frame < 0 || frame >= length_ || frame >= framesLoaded_ || frame >= capacity_) return 0;
  const int ch = channels_;
  return b[frame * ch + (ch == 1 ? 0 : (channel & 1))];
}

bool Player::holdsFrames(int64_t first, int64_t end) const {
  (void)first;
  return std::min<int64_t>(end, std::min<int64_t>(length_, capacity_)) <= framesLoaded_;
}

bool Player::decodeThrough(int64_t first, int64_t end, double budgetMs) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double, std::milli>(budgetMs);
  int stalled = 0;
  while (!holdsFrames(first, end)) {
    if (!loaded_ || closing_ || std::chrono::steady_clock::now() > giveUp) return false;
    const int64_t before = decodedEnd();
    loadStep(0);
    if (decodedEnd() != before) {
      stalled = 0;
      continue;
    }
    // The loading thread may hold the decode lock for its own step; a decoder that gives
    // nothing for 50 tries in a row has nothing more to give.
    if (++stalled > 50) return false;
    sleepMs(1);
  }
  return true;
}

// ---- reading ------------------------------------------------------------------------------

int Player::readPcm(int16_t* buffer, int bytes) {
  int got = decoder_->read(bytes, buffer);
  if (got <= 0) return 0;
  const int fileCh = fileChannels_;
  const int keep = monoBuffer_ ? 1 : std::min(fileCh, 2);
  if (fileCh > keep) {
    const int frames = got / (2 * fileCh);
    for (int f = 0; f < frames; ++f)
      for (int c = 0; c < keep; ++c) buffer[f * keep + c] = buffer[f * fileCh + c];
    got = frames * keep * 2;
  }
  decodedFrames_ += got / (2 * keep);
  decodedSinceCheck_ = true;
  return got;
}

int Player::readFloat(float* buffer, int bytes) {
  int16_t pcm[kScratchBytes / 2];
  const int got = readPcm(pcm, std::min(bytes / 2, kScratchBytes));
  const int samples = std::min(got / 2, bytes / 4);
  for (int i = 0; i < samples; ++i) buffer[i] = pcm[i];
  return samples * 4;
}

// ---- speed, position and play state --------------------------------------------------------

void Player::setSpeed(double x, int ramp) {
  if (ramp > 0) {
    if (x != rampTarget_) {
      rampTarget_ = x;
      if (keyLockRate_ > 0.01) {
        spliceWindow_ = std::min<double>(spliceWindow_, 1024.0);
        forceSplice_ = true;
        rampLength_ = rampCounter_ = 0.0;
      } else {
        rampStart_ = speed_.load();
        rampCounter_ = 0.0;
        if (ramp > rampLength_) rampLength_ = ramp;
      }
    }
  } else if (ramp == 0) {
    rampLength_ = rampCounter_ = 0.0;
    rampTarget_ = x;  // a later ramp to the same speed must not be taken as arrived
  } else if (x == speed_) {
    return;
  }
  if (rampLength_ > 0.5) {
    rampCounter_ += 1.0;
    if (rampCounter_ >= rampLength_) {
      rampLength_ = rampCounter_ = 0.0;
      x = rampTarget_;
    } else {
      x = rampStart_ + (rampTarget_ - rampStart_) * rampCounter_ / rampLength_;
    }
  }
  speed_ = x;
  step_ = fileRate_ / outputRate_ * x;
  const double ax = std::fabs(x);
  if (ax <= 0.01)
    speedGain_.setTarget(0.0);
  else if (!gainFollowsSpeed_)
    speedGain_.setTarget(1.0);
  else
    speedGain_.setTarget(std::pow(2.0, std::log(ax) * 3.7712 / 6.0));
  chooseResampler();
}

void Player::setPosition(double x) {
  playPosition_ = x;
  const double s = step_;
  if (loopOn_) {
    shadowPosition_ += s;
    const double in = loopIn_, out = loopOut_;
    if (x >= out && s > 0.0) {
      if (out - in <= 0.1) {
        loopOn_ = false;
        return;
      }
      jumpTo(in + std::fmod(x - out, out - in));
      if (!isStreaming()) forceSplice_ = true;
    } else if (x <= in && s < 0.0) {
      if (out - in <= 0.1) {
        loopOn_ = false;
        return;
      }
      jumpTo(out);
      if (!isStreaming()) forceSplice_ = true;
    }
    const double start = shadowStart_, end = shadowEnd_, region = end - start;
    if (region > 0.0) {
      const double sh = shadowPosition_;
      if (sh >= end && s > 0.0)
        shadowPosition_ = start + std::fmod(sh - end, region);
      else if (sh <= start && s < 0.0)
        shadowPosition_ = end;
    }
  }
  const double p = playPosition_;
  if (p >= static_cast<double>(length_) && !loopOn_) {
    if (repeat_) {
      playPosition_ = 0.0;
    } else {
      playPosition_ = static_cast<double>(length_);
      playState_ = kStopped;
    }
  } else if (p < kEarliestPosition) {
    playPosition_ = 0.0;
    playState_ = kStopped;
  }
}

void Player::jumpTo(double x) {
  if (playState_ == kPlaying) {
    if (keyLockRate_ >= 0.099) {
      crossfadePosition_ = readPosition_.load();
      readPosition_ = x;
    } else {
      crossfadePosition_ = playPosition_.load();
    }
    crossfadeCounter_ = static_cast<int32_t>(crossfadeLength_);
  } else {
    readPosition_ = x;
  }
  setPosition(x);
}

void Player::seek(double x) {
  if (pauseFadeCounter_ == 0 && playState_ <= kPlaying) {
    pendingPosition_ = -1.0;
    jumpTo(x);
  } else {
    pendingPosition_ = x;
  }
}

void Player::setPlayState(int s) {
  if (s == kPlaying) {
    if (playState_ == kPlaying) {
      pauseFadeCounter_ = 0;
      const double pending = pendingPosition_;
      if (pending > 0.0) {
        pendingPosition_ = -1.0;
        jumpTo(pending);
      }
    } else {
      playState_ = kPlaying;
      fadeInCounter_ = kFadeFrames;
      loadMultiplier_ = std::max(1.0, loadMultiplier_ / 3.0);
    }
  } else if (s == kStopped) {
    if (playState_ == kPlaying && pauseFadeCounter_ == 0) {
      pausePosition_ = playPosition_.load();
      pauseFadeCounter_ = kFadeFrames;
    } else if (playState_ > kPlaying) {
      playState_ = kStopped;
    }
  } else if (s > kPlaying && s != playState_) {
    playState_ = s;
  }
}

// ---- live recording -----------------------------------------------------------------------

void Player::appendFrames(const int16_t* frames, int count) {
  int16_t* b = buffer_;
  if (!b || count <= 0 || capacity_ < count || !loaded_ || closing_) return;
  const int ch = channels_;
  const int64_t from = framesLoaded_;
  const int64_t room = std::max<int64_t>(0, std::min<int64_t>(length_, capacity_) - from);
  const int64_t n = std::min<int64_t>(count, room);
  if (n > 0) std::memcpy(b + from * ch, frames, static_cast<size_t>(n * ch) * sizeof(int16_t));
  framesLoaded_ = from + n;
  updateResamplers();
}

void Player::overdubFrames(const int16_t* frames, int count) {
  int16_t* b = buffer_;
  if (isStreaming() || playState_ != kPlaying || !loaded_ || closing_ || !b || channels_ != 2 ||
      capacity_ < count || playPosition_ < 2.0)
    return;
  const double base = playPosition_ + (overdubAlignment_ ? -2.0 : 2.0);
  const int64_t loaded = framesLoaded_;
  for (int i = 0; i < count; ++i) {
    const int64_t index = static_cast<int64_t>(2.0 * (base + i));
    if (index < 0 || index + 1 >= loaded * 2) continue;  // never past the decoded part
    for (int c = 0; c < 2; ++c) {
      const int sum = std::clamp(b[index + c] + frames[2 * i + c], -32767, 32767);
      b[index + c] = static_cast<int16_t>(sum);
    }
  }
  updateResamplers();
}

// ---- loading ------------------------------------------------------------------------------

int64_t Player::clampedLoaded(int64_t value) const {
  return std::clamp<int64_t>(value, 0, std::min<int64_t>(length_, capacity_));
}

void Player::pacedLoading() {
  if (framesLoaded_ >= length_ && !isStreaming()) return;
  checkCounter_ += 1;
  if (checkCounter_ >= 8192) {
    // The check comes round every 8192 frames whether or not anything was decoded: an idle
    // loader must not leave the count past its end (the block path runs only below it).
    checkCounter_ = 0;
    if (decodedSinceCheck_) {
      renderedFrames_ *= 0.9;
      decodedFrames_ *= 0.9;
      if (!trackLoadingRuns()) {
        const double a = averageCpuLoad_, budget = decodeBudget_;
        const bool more = moreToLoad_;
        double m = loadMultiplier_;
        if (a < budget - 10 && more)
          m *= 1.06;
        else if (a < budget - 1 && more)
          m *= 1.003;
        else if (a < budget && more)
          m *= 1.0003;
        else if (a > budget + 10)
          m *= 0.9;
        else if (a > budget + 1)
          m *= 0.99;
        else if (a > budget)
          m *= 0.9994;
        loadMultiplier_ = std::clamp(m, 1.0, 1000.0);
      }
    }
  }
  if (trackLoadingRuns()) return;
  batchCounter_ += 1;
  if (batchCounter_ < loadInterval_) return;
  batchCounter_ = 0;
  decodedSinceCheck_ = true;
  moreToLoad_ = true;
  const double m = loadMultiplier_;
  for (int i = 0;;) {
    if (loadStep(0) == 0) {
      moreToLoad_ = false;
      if (i == 0) decodedSinceCheck_ = false;
      break;
    }
    ++i;
    if (!(m > i)) break;
  }
}

int Player::feedBeat(int64_t frame, float left) {
  const int r = analyser_->feedWithTime(static_cast<int32_t>(frame), left);
  if (r > 0 && (bandWaveform1_ || bandWaveform2_)) {
    float bands[16] = {};
    analyser_->getBandsAt(bands, 16, 0.0, nullptr);
    float low = 0, mid = 0, high = 0;
    for (int b = 0; b < 16; ++b) (b < 4 ? low : b < 10 ? mid : high) += bands[b];
    // The render path never waits for the store.
    if (!store_->setBands(frame, low, mid, high) && !onRenderPath())
      for (int tries = 0; tries < 100 && !store_->setBands(frame, low, mid, high); ++tries) sleepMs(1);
  }
  return r;
}

// Spectrum, beats and gain of the next decoded frames; with the decode lock held. Result: the
// frames analysed.
int Player::analyseStep(int level) {
  // Read once: the whole step analyses with the same switches.
  const bool beat = beatAnalysis_, gain = gainAnalysis_;
  if (level > 3 || !(beat || gain)) return 0;
  const int64_t len = length_;
  int64_t frame = analysedFrames_;
  int batch = playPosition_ > frame ? 32 : 16;
  if (level <= 2) batch *= 2;
  if (level <= 1) batch *= 2;
  int done = 0;
  int64_t beatFrame = beatFrames_;
  if (beat && beatFrame < frame) {
    // Switched on after the pass began (a switch written while a step ran lands part-way
    // through that step): the beat analyser first takes the frames it missed, from the first,
    // so that it is fed just what a pass with it on from the start feeds it.
    for (; done < batch && beatFrame < frame; ++done, ++beatFrame)
      if (feedBeat(beatFrame, static_cast<float>(getSample(beatFrame, 0))) < 0) break;
    beatFrames_ = beatFrame;
    return done;
  }
  if (frame >= len || frame >= framesLoaded_) return 0;
  for (; done < batch && frame < framesLoaded_ && frame < len; ++done, ++frame) {
    const float left = static_cast<float>(getSample(frame, 0));
    if (beat && feedBeat(frame, left) < 0) break;
    if (gain) {
      gainAnalyser_->analyzeSample(left, static_cast<float>(getSample(frame, 1)));
      gainAnalysedFrames_ = frame + 1;
      if (frame == len - 1) gainAnalysisDone_ = true;
    }
  }
  analysedFrames_ = frame;
  if (beat) beatFrames_ = frame;
  return done;
}

void Player::tuneLoading(int frames, double cpu) {
  double average = averageCpuLoad_;
  average = cpu < average ? (average + cpu) / 2.0 : cpu;
  averageCpuLoad_ = average;
  if (average > decodeBudget_ * 1.1) loadMultiplier_ = std::max(1.0, loadMultiplier_ * 0.75);
  loadInterval_ = std::max(1, frames);
  // The loading thread gets what the audio thread leaves of the budget (kept to 10-75 %).
  setLoadingDutyShare((decodeBudget_ - cpu * 1.01) / 100.0);
  chooseResampler();
}

// The next decoded block into the buffer; with the decode lock held and room in the buffer.
void Player::decodeBlock() {
  const int ch = channels_;
  const int64_t cap = capacity_;
  int16_t* b = buffer_;
  loadBusy_ = true;
  int got;
  const bool viaScratch = framesLoaded_ + kScratchBytes / (ch * 2) >= cap || monoBuffer_ ||
                          fileChannels_ > 2;
  if (viaScratch) {
    got = readPcm(scratch_, fileChannels_ > 2 ? kScratchBytes : 4608);
    if (got > 0) appendFrames(scratch_, got / (ch * 2));
  } else {
    const int64_t room = (cap - framesLoaded_) * ch * 2;
    got = readPcm(b + framesLoaded_ * ch, static_cast<int>(std::min<int64_t>(room, INT32_MAX)));
    if (got > 0) {
      framesLoaded_ = clampedLoaded(framesLoaded_ + got / (ch * 2));
      updateResamplers();
    }
  }
  if (got <= 0) {
    if (framesLoaded_ != length_) {
      if (framesLoaded_ == 0) framesLoaded_ = 1;  // a file that decodes to nothing: one silent frame
      length_ = framesLoaded_.load();
      store_->setLength(static_cast<double>(length_));
      if (gainAnalysedFrames_ >= length_) gainAnalysisDone_ = true;
      updateResamplers();
    }
    decoder_->close();
  } else if (framesLoaded_ >= length_) {
    decoder_->close();
  }
  loadBusy_ = false;
}

int Player::loadStep(int level) {
  if (!decodeLock_.try_lock()) return 0;
  std::lock_guard<std::mutex> guard(decodeLock_, std::adopt_lock);
  if (!loaded_ || closing_ || loadBusy_) return 0;
  int analysed = 0;
  const int ch = channels_;
  const int64_t cap = capacity_;
  int16_t* b = buffer_;
  if (fileOpened_ && b && framesLoaded_ < length_ && framesLoaded_ < cap &&
      (framesLoaded_ - playPosition_ < 240000 || level <= 2))
    decodeBlock();

  analysed += analyseStep(level);

  // Waveform peaks of the decoded part.
  if (level <= 2 && waveformBuilding_ && !isStreaming() && b) {
    const int64_t loaded = framesLoaded_;
    int64_t batch = playPosition_ + 900000 > waveformFrames_ ? 64 : 32;
    if (level < 2) batch *= 2;
    int64_t f = waveformFrames_;
    const int64_t end = std::min(loaded, f + batch);
    // The batch under one lock try; a busy store leaves it for the next step. Frames past the
    // length or the buffer (none, while the loaded count stays within both) read as silence.
    const int64_t readable = std::clamp<int64_t>(std::min<int64_t>({end, length_, cap}), f, end);
    if (f < end && store_->addPeaks(f, b, cap, f, ch, static_cast<int>(readable - f), false)) {
      analysed += static_cast<int>(readable - f);
      for (f = readable; f < end && store_->addPeak(f, 0.0f, 0.0f, false); ++f) ++analysed;
    }
    waveformFrames_ = f;
  }

  int result = analysed > 0 ? 1 : 0;
  if (framesLoaded_ < length_ && fileOpened_) {
    if (framesLoaded_ - playPosition_ > 240000)
      result = 2;
    else
      result = playState_ != kStopped ? 4 : 3;
  }
  return result;
}

}  // namespace deckcore
