#pragma once
// The timecode-vinyl decoder as the deck players call it. The decoders themselves come with
// the effects units; a deck follows whatever FinalScratch its input feeds.
#include <cstdint>

namespace deckcore {

class VinylControl {
 public:
  virtual ~VinylControl() = default;
  // Parameter 8: following is on.
  virtual double getParameter(int id) = 0;
  // The decoder's raw position and the length of its timecode, in ms.
  virtual double positionMs() = 0;
  virtual double codeLength() = 0;
  // The operations the deck exports and the mix use; the placeholders keep parameters and
  // decode nothing.
  virtual double getParameter(int id, int) { return getParameter(id); }
  virtual void setParameter(int, double) {}
  virtual void setSampleRate(double) {}
  virtual void processSample(float, float) {}
};

class FinalScratch : public VinylControl {
 public:
  // True once per newly decoded code / position / pitch since the last call.
  virtual bool takeCodeUpdate() = 0;
  virtual bool takePositionUpdate() = 0;
  virtual bool takePitchUpdate() = 0;
  virtual double getCodesPerMs() = 0;
  virtual double getSpeed() = 0;
  virtual double getPositionMs() = 0;
  virtual double getPitch() = 0;
  // 0 absolute, 1 relative.
  virtual int getMode() = 0;
};

}  // namespace deckcore
