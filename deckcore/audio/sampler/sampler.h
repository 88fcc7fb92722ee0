#pragma once
// The engine's sampler: eight slots, each with a player of its own (a streaming player for a
// file, a whole-file player for a sample captured from a deck), a three-band equaliser, a main
// and a cue volume, a routing to one of the four output pairs and one gain ramp per pair.
// Both mixes add every playing slot to their outputs; the second front end renders blocks.
//
// Threads:
// - renderFrame, renderBlock and renderBlockToOutput run on the audio thread. They never
//   block, allocate, free, read files or log: players only try their render locks (a busy
//   player renders silence), block buffers are allocated by the constructor.
// - Everything else runs on one control thread. A slot's players, equaliser and ring are made
//   on its first use and live until the sampler is deleted; the active player is switched
//   under the mixer lock, and a replaced capture buffer is freed only after the player has
//   taken the new one under its own render lock.
// - The sampler itself is published and withdrawn under the mixer lock (exchangeSampler) and
//   deleted after it.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/player/volume_ramp.h"
#include "utils/relaxed.h"

namespace deckcore {

class Player;
class WavoPlayer;
class ThreeBandEQ;
class TurnovaMixer;

class Sampler {
 public:
  static constexpr int kSlots = 8;
  static constexpr int kPairs = 4;
  // The streaming ring of a slot: 4 MiB of 16-bit samples, whatever the slot held before.
  static constexpr int64_t kRingSamples = 2097152;
  // Longest block the block renderers take at once.
  static constexpr int kMaxBlockFrames = 8192;

  explicit Sampler(double sampleRate);
  virtual ~Sampler();
  Sampler(const Sampler&) = delete;
  Sampler& operator=(const Sampler&) = delete;

  int getSlotCount() const { return kSlots; }
  double sampleRate() const { return sampleRate_; }
  void setSampleRate(double rate);

  // The player that renders slot n, none when it has none.
  virtual Player* getPlayer(int n);

  // One left and one right value per output pair (4 each) for the mix to add.
  virtual void renderFrame(float* left, float* right);
  // The block form of renderFrame: frames frames of the four pairs' sums into left[k] and
  // right[k] (each at least frames long; overwritten).
  void renderPairs(float* const* left, float* const* right, int frames);
  // Adds every playing slot into the main buffers through ramp 0 and into the cue buffers
  // through ramp 1.
  void renderBlock(float* mainLeft, float* mainRight, float* cueLeft, float* cueRight, int frames);
  // Pair 0 renders every playing slot's block and keeps it; every pair adds the kept blocks
  // through its ramp. Callers call pair 0 first, then the other pairs of the same block.
  void renderBlockToOutput(float* left, float* right, int pair, int frames);

  // Streams a file in slot n: 0, or minus the decoder's error (the slot then renders silence
  // and still names the file).
  int loadSample(int n, const std::string& path);
  void unloadSample(int n);
  // Makes slot n a whole-file sample of `frames` frames at `rate`, filled by appendSample;
  // false when the memory cannot be had (the slot is left as it was).
  bool createSample(int n, double rate, int64_t frames);
  void appendSample(int n, const int16_t* stereoFrames, int count);
  // Copies frames [first, end) of a player into slot n.
  bool createFromPlayer(int n, Player& source, int64_t first, int64_t end);
  // Copies the player's running loop into slot n, repeating, at the player's speed, in phase
  // with it when the player is already inside the loop.
  bool createFromPlayerLoop(int n, Player& source);
  // Writes slot n's sample (rotated by offset frames) as a WAV file and streams the slot from
  // it. The file is written beside the path first and replaces it only when complete; on any
  // failure the slot keeps playing what it held and the result is false.
  bool storeToDisk(int n, const std::string& path, int64_t offset);

  void setParameter(int n, int id, double value, double extra);
  double getParameter(int n, int id, int index);
  double getBeatParameter(int n, int id);
  void setBeatParameter(int n, int id, double value);
  void setEq(int n, int index, double value);
  double getEq(int n, int index);

  void setVolume(int n, int pair, double volume);
  void setMainVolume(int n, double volume);
  void setCueVolume(int n, double volume);
  void setOutputChannel(int n, int pair);
  double getVolume(int n) const;
  double getCueVolume(int n) const;
  int getOutputChannel(int n) const;
  int getOutputToPlayer(int n) const;
  void setOutputToPlayer(int n, int deck);

  double getLengthMs(int n);
  double getPositionMs(int n);
  // Jumps to a time, keeping the beat phase when the slot's tempo is known.
  void seekMsOnBeat(int n, double milliseconds);
  // Once a frame from the second front end: slots that follow a deck take its gain.
  void followDecks(TurnovaMixer& frontEnd);

  // Sample-slot files: eleven "KEY",value lines; a captured sample is stored as n+1.wav
  // beside the file. saveSlotFile is false when the sample or the file cannot be written
  // (an existing file is then left as it was).
  bool saveSlotFile(int n, const std::string& file);
  void loadSlotFile(int n, const std::string& file);
  static std::string storedSampleFile(int n, const std::string& slotFile);

  // Slot info.
  bool isCreated(int n) const;
  const std::string& sourceFile(int n) const;
  void setSourceFile(int n, const std::string& path);
  double loopStart(int n) const;
  double loopEnd(int n) const;
  void setLoopPoints(int n, double start, double end);

 private:
  struct Slot;
  Slot* slot(int n) const;
  Player* active(int n) const;
  void prepareSlot(Slot& s);
  void setActive(Slot& s, Player* p);
  // Renders `frames` frames of a playing slot through its equaliser.
  void renderSlot(Slot& s, Player& p, float* left, float* right, int frames);

  Relaxed<double> sampleRate_;
  std::array<std::unique_ptr<Slot>, kSlots> slots_;
  std::unique_ptr<float[]> scratchLeft_, scratchRight_;
};

}  // namespace deckcore
