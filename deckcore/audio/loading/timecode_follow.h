#pragma once
// Steers a deck to a timecode record: speed smoothed against the decoder's jitter, position
// pulled in by a small speed offset or a jump, and play started and stopped with the record.
// Called on the audio thread once per input frame, before the deck renders that frame.
#include <cstdint>

namespace deckcore {

class FinalScratch;

// What following needs of the deck.
class TimecodeDeck {
 public:
  virtual ~TimecodeDeck() = default;
  virtual double playPosition() const = 0;  // file frames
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
  void applyTimecodeMotion(int mode, bool newPosition, int ramp, double positionMs, double speed);

  void setSmoothingMode(int mode) { smoothingMode_ = mode; }
  double lastOffset() const { return lastOffset_; }
  double speedCorrection() const { return speedCorrection_; }

 private:
  TimecodeDeck* deck_;
  double timecodePosition_ = 0.0;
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
};

}  // namespace deckcore
