#pragma once
// Timecode decoders of a deck's input and the shared timecode code tables.
// Placeholder until the effects subsystem lands: the decoders keep their parameters and
// decode nothing; the code tables store what they are given.
namespace deckcore {

// The operations both decoders share through their table.
class VinylControl {
 public:
  virtual ~VinylControl();
  virtual int codeLength();
  virtual double positionMs();
  virtual void setParameter(int id, double value);
  virtual double getParameter(int id, int index);
  virtual void setSampleRate(double rate);
  virtual void processSample(float left, float right);

 protected:
  static constexpr int kParameters = 64;
  double parameters_[kParameters] = {};
  double sampleRate_ = 44100.0;
};

class FinalScratch : public VinylControl {
 public:
  explicit FinalScratch(double sampleRate);
};

class MsPinky : public VinylControl {
 public:
  MsPinky(int blockFrames, double sampleRate);

 private:
  int blockFrames_;
};

// (kind 0, 1, 2, 5, 6; count) the code table of that kind, replacing an earlier one.
void* initCodeTable(int kind, int count);
// Stores one entry when index is inside the table: returns index + 1, else 0.
int addCode(int index, int a, int b, int c, int kind);

}  // namespace deckcore
