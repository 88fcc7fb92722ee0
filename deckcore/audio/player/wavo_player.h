#pragma once
// The player for tracks that are not held whole: it plays from a fixed ring of 16-bit PCM
// that its load steps keep filled around the play position, and repositions the decoder when
// the play position leaves the ring.
//
// Threads: as Player. A seek asked for on the render path is only recorded (pending decoder
// seek); the next load step performs it, taking the render lock and then the decode lock.
#include <cstdint>
#include <string>

#include "audio/player/player.h"

namespace deckcore {

class WavoPlayer : public Player {
 public:
  WavoPlayer();
  ~WavoPlayer() override;

  using Player::open;
  void setPosition(double x) override;
  double mapPosition(double x) override;
  int64_t mapFrame(int64_t frame) override;
  void updateResamplers() override;
  void close() override;
  int loadStep(int level) override;
  double getParameter(int id, int index) override;
  bool isStreaming() const override { return true; }
  int getSample(int64_t frame, int channel) override;
  bool holdsFrames(int64_t first, int64_t end) const override;

  virtual void seekDecoder(int64_t frame, bool force);
  // Opens a file (or the empty source) into the caller's ring of capacity frames
  // (ring bytes / 4). Result 0, or minus the decoder's error.
  virtual int32_t open(int16_t* ring, int64_t capacity, int taps, const std::string& path,
                       int option, int flag);

  int64_t writeHead() const { return writeHead_; }
  int64_t oldestKept() const { return oldestKept_; }
  double urgency() const { return urgency_; }
  int64_t pendingDecoderSeek() const { return pendingDecoderSeek_; }

 protected:
  void readFrame(Resample& resampler, double position, float& left, float& right) override;
  SpliceSamples spliceSamples() const override;
  bool steadySpan(double position, const Resample& resampler, double& low, double& high,
                  int64_t& shift) override;
  // Subclasses register with the loading thread at the end of their own constructor.
  explicit WavoPlayer(bool registerNow);
  int64_t decodedEnd() const override { return writeHead_; }
  void updateUrgency();
  void performSeek(int64_t frame);
  void appendToRing(const int16_t* frames, int count);
  void addPendingPeaks();
  int analyseRing();

  Published<int64_t> writeHead_{0};  // the ring holds decoded frames below it
  Relaxed<int64_t> oldestKept_{0};
  Relaxed<double> urgency_{0.0};
  Relaxed<bool> seeking_{false};
  Relaxed<int64_t> peaksFrom_{0};  // frames from here to the write head still owe the store their peaks

 private:
  // Frames around a position near the ring's ends, laid out straight for the resampler.
  static constexpr int kWindowMargin = 104;  // the longest filter's reach and a little more
  int16_t window_[2 * (2 * kWindowMargin + 2)] = {};
};

}  // namespace deckcore
