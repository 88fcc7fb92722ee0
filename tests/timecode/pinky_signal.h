#pragma once
// Synthetic MsPinky-family timecode for the analyser's and the decoder's tests, made by running
// the decoder's rules backwards. Frame N carries the number N: given an even-parity bit in its
// lowest place (media with parity), bit-reversed (media that reverse), interleaved (the inverse
// of the decoder's de-interleave) and complemented (media that invert), then trellis-encoded.
// Symbol w sits at the medium's bin read w-th from the end of its bin list, as the phase of left
// against right (and for the 16-point code their amplitude ratio, inverted at odd places). Every
// frame's tones rise and fall with a Hann envelope, so the carrier bin's power peaks once a
// frame; a steady complex tone left + i right at the speed tracker's carrier bin gives speed and
// direction.
//
// The signal is a function of the record position alone, so playing it at any speed or
// backwards is rendering it along a moving position. It proves the decoder against its own
// rules, not against commercial media.
#include <cstdint>
#include <vector>

namespace tnv::timecode {

class PinkySignal {
 public:
  // mode: the medium, 0 to 6; levels in the 16-bit range.
  explicit PinkySignal(int mode, double sampleRate = 44100, double symbolLevel = 1200, double carrierLevel = 12000);

  int mode() const { return mode_; }
  // Input samples of one frame at nominal speed and the reference rate (512, 256 for the CD).
  int frameLength() const { return frameLength_; }
  // Frames a second at nominal speed.
  double framesPerSecond() const { return 44100.0 / frameLength_; }

  // The record position in frames (frame N spans N .. N + 1).
  double position() const { return position_; }
  void setPosition(double frames) { position_ = frames; }
  // Frames whose parity bit is wrong (media with parity only).
  void setParityFault(bool on) { parityFault_ = on; }

  // n samples a channel in the 16-bit range, the position moving `speed` frames per nominal
  // frame time (negative: backwards).
  void render(float* left, float* right, int n, double speed);
  // Interleaved stereo.
  void renderInterleaved(float* frames, int n, double speed);
  std::vector<float> renderInterleaved(int n, double speed);

  // The word the trellis encoder takes for frame number `number`.
  std::uint32_t wordOf(std::uint32_t number) const;

 private:
  struct Tone {
    double cycles;  // per frame
    double left, right, phase;
  };
  void prepareFrame(std::int64_t frame);
  void sample(double position, float& left, float& right);

  int mode_;
  double sampleRate_;
  double symbolLevel_;
  double carrierLevel_;
  int frameLength_;
  double carrierCycles_;
  double position_ = 0;
  bool parityFault_ = false;
  std::int64_t preparedFrame_ = -1;
  Tone tones_[11];
  int toneCount_ = 0;
};

}  // namespace tnv::timecode
