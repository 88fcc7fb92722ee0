#pragma once
// Steers a deck to a timecode record: speed smoothed against the decoder's jitter, position
// pulled in by a small speed offset or a jump, and play started and stopped with the record.
// Called on the audio thread once per input frame, before the deck renders that frame.
#include <cstdint>

namespace deckcore {

class FinalScratch;
class MsPinky;

// What following needs of the deck.
class TimecodeDeck {
 public:
  virtual ~TimecodeDeck() = default;
  virtual double playPosition() const = 0;  // file frames
  virtual double step() const = 0;          // file frames per output frame
  virtual double fileRate() const = 0;
  virtual double lengthFrames() const = 0;
  virtual bool isPlaying() const = 0;
  virtual void setPlaying(bool on) = 0;  // parameter 0
  virtual void setSpeed(double speed, int rampFrames) = 0;
  virtual void jumpTo(double frame) = 0;
};

class TimecodeFollow {
 public:
  explicit TimecodeFollow(TimecodeDeck& deck) : deck_(&deck) {}
  // Open: counters 0, the next position may jump.
  void reset();
  void followFinalScratch(FinalScratch& fs);
  // Once per input frame after the decoder took it; steers the deck when the decoder finished
  // a block since the last call.
  void followMsPinky(MsPinky& mp);
  void applyTimecodeMotion(int mode, bool newPosition, int ramp, double positionMs, double speed);

  void setSmoothingMode(int mode) { smoothingMode_ = mode; }
  void setJitterThreshold(double j) { jitterThreshold_ = j; }
  // On: a new measurement of the smoothed speed's distance from the decoder's speed, the
  // maximum per 500 calls; the pitch updates are ignored while it runs.
  void setJitterStatistics(bool on);
  bool jitterStatistics() const { return jitterOn_; }
  // Mean of the finished windows' maxima; 0.0035 while none has finished.
  double jitterAverage() const;
  double lastOffset() const { return lastOffset_; }
  double speedCorrection() const { return speedCorrection_; }

 private:
  TimecodeDeck* deck_;
  double timecodePosition_ = 0.0;
  // MsPinky: the position at the last position update, and the deck's steps since then.
  double pinkyPosition_ = 0.0;
  double pinkySteps_ = 0.0;
  bool pinkyHasPosition_ = false;  // since open
  int noSignal_ = 0, lost_ = 0, still_ = 0;
  bool jumpAllowed_ = true, pastEnd_ = false;
  double lastOffset_ = 0.0, smoothedOffset_ = 0.0, speedCorrection_ = 0.0;
  double smoothedSpeed_ = 0.0, speed2_ = 0.0, lastApplied_ = 0.0;
  double five_[5] = {};
  int fiveCount_ = 0, calls50_ = 0;
  double ring_[300] = {};
  int ringIndex_ = 0, calls60_ = 0;
  double jitterThreshold_ = 0.0035;
  int smoothingMode_ = 2;
  bool jitterOn_ = false;
  double jitterSum_ = 0.0, jitterMax_ = 0.0;
  int jitterWindows_ = 0, jitterCalls_ = 0;
};

}  // namespace deckcore
