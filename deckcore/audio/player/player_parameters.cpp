// The numbered parameters through which the engine's callers drive a player.
#include <algorithm>
#include <cmath>

#include "audio/loading/track_loading.h"
#include "audio/loading/waveform_store.h"
#include "audio/analysis/GainAnalysis.h"
#include "audio/player/player.h"
#include "utils/spectrum/fft.h"

namespace deckcore {

namespace {

// Integer part, truncated toward zero, kept in 64 bits.
int64_t whole(double v) {
  // Written as a negated comparison so that NaN, for which every comparison is false, also gives
  // 0. Infinities and magnitudes of 9.2e18 or more, close to the 64-bit limit of about 9.223e18,
  // give 0 too, so the cast stays in range. -2.7 becomes -2.
  if (!(std::fabs(v) < 9.2e18)) return 0;
  return static_cast<int64_t>(v);
}
// The two switches read in-between values differently: 0.7 or 2.0 turns flagHalf on but leaves
// flagOne off.
bool flagHalf(double v) { return v > 0.5; }
bool flagOne(double v) { return v == 1.0; }

}  // namespace

// Acts only on a change of state: switching on a loop that is already on leaves its shadow values
// alone, and exactly 0.5 does nothing. The caller holds the render lock.
void Player::setLoop(double value) {
  if (value > 0.5 && !loopOn_) {
    shadowStart_ = loopIn_.load();
    // The end comes from the loop length, not from loopOut_: loop-in 1000 with length 500 gives a
    // shadow of 1000 to 1500.
    shadowEnd_ = loopIn_ + loopLength_;
    shadowPosition_ = playPosition_.load();
    loopOn_ = true;
  } else if (value < 0.5 && loopOn_) {
    loopOn_ = false;
    // With a positive length, leaving the loop jumps to the shadow position. The old position must
    // be saved for the crossfade before playPosition_ is overwritten, or both sides of the fade
    // would start at the same place. Without a positive length, playback goes on from where it is.
    if (loopLength_ > 0.0) {
      crossfadePosition_ = playPosition_.load();
      crossfadeCounter_ = static_cast<int32_t>(crossfadeLength_);
      playPosition_ = shadowPosition_.load();
    }
  }
}

void Player::reanchorShadow() {
  // The shadow moves only when the new loop lies wholly outside it. With a shadow of 1000 to 1500
  // and length 500, loop-in 1600 moves it to 1600 to 2100, while loop-in 1200 with loop-out 1700
  // leaves it.
  if (loopIn_ > shadowEnd_ || shadowStart_ > loopOut_) {
    shadowStart_ = loopIn_.load();
    shadowEnd_ = loopIn_ + loopLength_;
  }
}

// Play state, position, loop points and the loop switch change together with the crossfade and
// shadow values they move, so a control thread writes them under the render lock: the audio
// thread renders a frame either before or after the whole change, never between.
std::unique_lock<std::mutex> Player::lockForControl() {
  // The rendering thread already holds this non-recursive mutex and must not lock it again. The
  // empty lock returned here owns nothing and releases nothing.
  if (onRenderPath()) return {};
  return std::unique_lock<std::mutex>(renderLock_);
}

void Player::setParameter(int id, double value, double extra) {
  switch (id) {
    case 0: {
      const auto lock = lockForControl();
      // Adding 0.4 before truncating lets a value slightly below a state number still select it:
      // 0.7 gives 1, 1.5 stays 1.
      setPlayState(static_cast<int>(whole(value + 0.4)));
      break;
    }
    case 1: {
      const auto lock = lockForControl();
      seek(value);
      break;
    }
    case 2:
      // The new length must be in place first, because the store is reset from it. The drawn-frame
      // count then returns to 0, as the reset waveform has to be filled from the start.
      length_ = std::max<int64_t>(0, whole(value));
      store_->reset(fileRate_, static_cast<double>(length_));
      waveformFrames_ = 0;
      setPosition(playPosition_);
      updateResamplers();
      break;
    case 3:
      if (whole(value) > 0) {
        outputRate_ = static_cast<double>(whole(value));
        setSpeed(speed_, 0);
      }
      break;
    case 4:
      if (value > 0.0) {
        // Passing through float rounds the rate, so 44100.1 is kept as 44100.1015625 and parameter
        // 4 reads that back. The store and the analyser get the same rounded value.
        fileRate_ = static_cast<double>(static_cast<float>(value));
        setSpeed(speed_, 0);
        store_->reset(fileRate_, static_cast<double>(length_));
        analyser_->setParameter(fileRate_, 3);
        waveformFrames_ = 0;
      }
      break;
    // The ramp length is clamped before it is narrowed to int, so a huge value saturates instead
    // of wrapping.
    case 5: setSpeed(value, static_cast<int>(std::clamp<int64_t>(whole(extra), INT32_MIN, INT32_MAX))); break;
    // Switched on after the loading began, the beat analysis first catches up from the first
    // frame (the analysis step does, which alone knows how far its pass got), so the tempo
    // found depends on the file alone and not on how far the loading got before the switch.
    case 6: beatAnalysis_ = flagOne(value); break;
    case 7:
      framesLoaded_ = clampedLoaded(whole(value));
      updateResamplers();
      break;
    case 8: repeat_ = flagOne(value); break;
    case 10: {
      const int64_t i = whole(extra);
      // Here extra is the stripe index and value its level; an index outside the store is ignored.
      if (i >= 0 && i < store_->getStripeCount())
        store_->setOverviewValue(static_cast<int>(i), static_cast<float>(value));
      break;
    }
    case 11: waveformBuilding_ = flagHalf(value); break;
    case 13: {
      const auto lock = lockForControl();
      loopIn_ = value;
      reanchorShadow();
      break;
    }
    case 14: {
      const auto lock = lockForControl();
      // An existing shadow keeps its old end. The new length takes effect when the shadow is next
      // set, by a loop point outside it or by switching the loop on.
      loopLength_ = value;
      break;
    }
    case 15: {
      const auto lock = lockForControl();
      loopOut_ = value;
      reanchorShadow();
      break;
    }
    case 16: {
      const auto lock = lockForControl();
      setLoop(value);
      break;
    }
    case 20:
      // Writing the current rate again is ignored, since a restart would discard the analysis done
      // so far. A streaming player takes the new rate without a restart.
      if (value > 0.0 && value < 300.0 && whole(value) != store_->getBlocksPerSecond()) {
        store_->setBlocksPerSecond(static_cast<int>(whole(value)));
        if (!isStreaming()) restartAnalysis(true);
      }
      break;
    case 24: directionMute_ = static_cast<int32_t>(whole(value)); break;
    case 25: gainAnalysis_ = flagOne(value); break;
    case 29: follow_.setJitterStatistics(value == 1.0); break;
    case 30:
      jitterThreshold_ = std::max(value, 0.0001);
      follow_.setJitterThreshold(jitterThreshold_);
      break;
    case 31: decodeBudget_ = value; break;
    case 32: loadAsMono_ = flagHalf(value); break;
    case 34:
      // These calls take no player: the switch governs the loading thread as a whole, not just
      // this deck.
      if (value > 0.5) {
        setTrackLoadingOption(true);
        startTrackLoading();
      } else {
        setTrackLoadingOption(false);
        if (trackLoadingRuns()) stopTrackLoading();
      }
      break;
    case 36: gainFollowsSpeed_ = flagHalf(value); break;
    case 38: store_->setBeatAnchor(whole(value)); break;
    case 39:
      smoothingMode_ = static_cast<int32_t>(std::clamp<int64_t>(whole(value), 0, 2));
      follow_.setSmoothingMode(smoothingMode_);
      break;
    case 43: setFastLoading(flagHalf(value)); break;
    case 44: setKeyLock(value); break;
    case 45: storedValue_ = value; break;
    case 46: bandWaveform1_ = flagHalf(value); break;
    case 47: bandWaveform2_ = flagHalf(value); break;
    case 48: overdubAlignment_ = flagHalf(value); break;
    case 51:
      if (value > 10.0 && whole(value) != store_->getStripeCount()) {
        store_->setStripeCount(static_cast<int>(std::min<int64_t>(whole(value), 1 << 20)));
        if (!isStreaming()) restartAnalysis(true);
      }
      break;
    case 52:
      if (value < 0.0) {
        store_->clearManualMarks();
      } else {
        // The whole part is the frame and the fraction is passed on in thousandths: 44100.25 marks
        // frame 44100 with 250.
        const int64_t frame = whole(value);
        store_->addBeatMark(frame, 999.0f, 0.0f, true, static_cast<float>((value - frame) * 1000.0));
      }
      break;
    case 53: spliceWindowMax_ = value; break;
    default: break;  // 9, 12, 17-19, 21-23, 26-28, 33, 35, 37, 40-42, 49, 50, 54 and unknown ids
  }
}

double Player::getBeatParameter(int id, int index) const {
  return analyser_->getBeatDetector().getParameter(id, index);
}

void Player::setBeatParameter(int id, double value) { analyser_->getBeatDetector().setParameter(id, value); }

// Not every read is passive: 25 may wait for the decode lock, 28 runs a load step and 49 may build
// the skip list.
double Player::getParameter(int id, int index) {
  switch (id) {
    case 0: return playState_ == kPlaying && pauseFadeCounter_ == 0 ? 1.0 : 0.0;
    case 1:
      // A pending position above 0 wins. Otherwise key lock reports the read position, except
      // during an audition, which reports the play position.
      if (pendingPosition_ > 0.0) return pendingPosition_;
      if (playState_ < kAuditionAfter && keyLockRate_ >= 0.099) return readPosition_;
      return playPosition_;
    case 2: return static_cast<double>(length_);
    case 4: return fileRate_;
    case 5: return speed_;
    case 6: return beatAnalysis_ ? 1.0 : 0.0;
    case 7: return static_cast<double>(framesLoaded_);
    case 8: return repeat_ ? 1.0 : 0.0;
    case 9: return store_->getLastStripe();
    case 10: {
      const float max = store_->getOverviewMax();
      if (index >= 0 && index < store_->getStripeCount() && max > 0.0f)
        return store_->getOverviewValue(index) / max;
      return 0.0;
    }
    case 11: return waveformBuilding_ ? 1.0 : 0.0;
    case 12: return store_->getOverviewMax();
    case 13: return loopIn_;
    case 15: return loopOut_;
    case 16: return loopOn_ ? 1.0 : 0.0;
    case 17: return monoFile_ ? 1.0 : 0.0;
    case 18: {
      const float max = store_->getDetailMax();
      return max > 0.0f ? store_->getBlockLevel(index) / max : 0.0;
    }
    case 19: {
      if (index < 0 || index >= store_->getBlockCount()) return 0.0;
      const float max = store_->getSmoothedMax();
      return store_->getBlockSmoothedLevel(index) / (max > 0.0f ? max : 1.0f);
    }
    case 20: return store_->getBlocksPerSecond();
    case 21: return store_->getDetailMax();
    case 23: return follow_.lastOffset();
    case 24: return directionMute_;
    case 25:
      if (!gainAnalysisDone_) return 0.0;
      if (!replayGainCached_) {
        // The decode lock keeps a restart from replacing the gain analyser during the read. Once
        // cached, the gain is returned without locking.
        std::lock_guard<std::mutex> decode(decodeLock_);
        replayGain_ = gainAnalyser_->getTitleGain();
        replayGainCached_ = true;
      }
      return replayGain_;
    case 26: return store_->getPeak();
    case 27: return framesLoaded_ != length_ ? 1.0 : 0.0;
    case 28: return loadStep(0);
    case 29: return follow_.jitterAverage();
    case 30: return jitterThreshold_;
    case 31: return decodeBudget_;
    case 37: {
      // Stays -1 if the store writes no position.
      double position = -1.0;
      store_->getBeatPosition(index, false, &position, nullptr, nullptr, nullptr, nullptr);
      return position;
    }
    // The grid's beat nearest the frame with its number as the fraction (the mark the grid was
    // stepped from may lie anywhere in the track).
    case 38: return store_->getBeatPosition(index, true, nullptr, nullptr, nullptr, nullptr, nullptr);
    case 40:
    case 41:
    case 42: {
      const float max = store_->getDetailMax();
      // Ids 40 to 42 select bands 0 to 2, and index counts in thousandths: 1500 asks for 1.5.
      return max > 0.0f ? store_->getBlockSmoothed(id - 40, index / 1000.0) / max : 0.0;
    }
    case 44: return keyLockRate_;
    case 45: return storedValue_;
    case 46: return bandWaveform1_ ? 1.0 : 0.0;
    case 47: return bandWaveform2_ ? 1.0 : 0.0;
    case 48: return overdubAlignment_ ? 1.0 : 0.0;
    case 49:
      if (!store_->skipListBuilt()) {
        // Reads -2 until the analysis is within two frames of the end: for length 1000, 997 is too
        // early and 998 is enough. Parameter 50 never builds the list, so 49 has to be read first.
        if (analysedFrames_ < length_ - 2) return -2.0;
        store_->buildSkipList(180000.0);
      }
      return store_->getSkipFrom(index);
    case 50: return store_->skipListBuilt() ? store_->getSkipTo(index) : -2.0;
    case 51: return store_->getStripeCount();
    case 54: return gainAnalysisDone_ ? 1.0 : 0.0;
    case 55: {
      // 1 once the whole track is loaded, drawn and analysed: what the analysis found no longer
      // changes.
      const int64_t len = length_;
      const bool waveform = !waveformBuilding_ || isStreaming() || waveformFrames_ >= len;
      // Read once, so both conditions below use the same setting even if it is switched meanwhile.
      const bool beat = beatAnalysis_;
      // The beat count is tested separately because it can lag after a late switch-on: with 1000
      // frames analysed but only 400 fed to the detector, a 1000-frame track still reads 0.
      const bool analysed = (!(beat || gainAnalysis_) || analysedFrames_ >= len) &&
                            (!beat || isStreaming() || beatFrames_ >= len);
      return framesLoaded_ >= len && waveform && analysed ? 1.0 : 0.0;
    }
    default: return 0.0;  // 3, 14, 22, 32-36, 39, 43, 52, 53 and unknown ids read 0
  }
}

}  // namespace deckcore
