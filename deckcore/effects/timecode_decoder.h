#pragma once
// The timecode-vinyl decoders as the deck players, the effect chains, the song analyser and the
// exports drive them, without knowing their class. A decoder is fed one stereo pair at a time on
// its owner's audio thread; parameters are set and read from control threads.
//
// Shared meanings every caller relies on: getParameter(0) is the record's speed ratio (1.0
// nominal, negative backwards), getParameter(1) the position in ms as the deck should use it,
// and positionMs() beyond codeLength() means the needle is past the end of the code. The
// parameter ids of each class are in deckcore/timecode_ids.h.
#include <cstdint>
#include <string>

namespace deckcore {

class VinylControl {
 public:
  virtual ~VinylControl() = default;
  // The usable code's length and the last decoded raw position (no offsets), in ms.
  virtual double codeLength() = 0;
  virtual double positionMs() = 0;
  virtual void setParameter(int, double) {}
  virtual double getParameter(int id) = 0;
  // `index` selects an element where the id reads an array (the capture).
  virtual double getParameter(int id, int) { return getParameter(id); }
  virtual void setSampleRate(double) {}
  // One pair in the 16-bit range, on the owner's audio thread.
  virtual void processSample(float, float) {}
};

// The decoder of the table-based timecodes and the system's own (FinalScratchDecoder); the
// deck's timecode follow reads it through these getters once per input frame.
class FinalScratch : public VinylControl {
 public:
  // Each returns its flag and clears it: a new speed (set with every speed measurement and
  // accepted code), a new position, a new speed measured at a code.
  virtual bool takeSpeedUpdate() = 0;
  virtual bool takePositionUpdate() = 0;
  virtual bool takePitchUpdate() = 0;
  // The code type's samples per peak at the current rate: the frames one peak lasts at nominal
  // speed.
  virtual double getSamplesPerPeak() const = 0;
  virtual double getSpeed() = 0;
  virtual double getPositionMs() = 0;  // parameter 1
  virtual double getPitch() = 0;       // the speed measured at the last accepted code
  // 0 absolute, 1 relative, 2 super-relative.
  virtual int getMode() = 0;

  // Class-level loaders of the shared code tables, from a code-table file's full path. Each
  // file is loaded once a process: a missing file is not tried again, a file whose header or
  // count does not fit may be tried again. True when the table is loaded (now or before).
  static bool loadFinalScratchCodes(const std::string& path);
  static bool loadVirtualDjCodes(const std::string& path);
  static bool loadSslCodes(const std::string& path);
  static bool loadTraktorCodes(const std::string& path);
};

}  // namespace deckcore
