#pragma once
// The engine's sampler of 8 slots, as the mix and the engine state call it.
// Placeholder until the sampler lands: no slot has a player and it renders nothing.
// Threads: renderFrame runs on the audio thread and never blocks or allocates.
namespace deckcore {

class Player;

class Sampler {
 public:
  explicit Sampler(double sampleRate);
  virtual ~Sampler();

  int getSlotCount() const { return 8; }
  // The player that renders slot n, none when it has none.
  virtual Player* getPlayer(int n);
  // One left and one right value per output pair (4 each) for the mix to add.
  virtual void renderFrame(float* left, float* right);

 private:
  double sampleRate_;
};

}  // namespace deckcore
