#pragma once
// The second front end's application, as the engine's sampler reads it: its four decks and
// whether each deck plays on an output pair of its own.
// Stand-ins until the second front end is built (pending.cpp): the decks' gains are plain values.
namespace deckcore {

class EffectGroup;

class TurnovaPlayer {
 public:
  // Master volume × the deck's volume × the crossfader gain of the deck's side.
  double getMainGain() const;
  // A negative level toggles between off and the last level.
  void setCueLevel(double level);

  EffectGroup* effects = nullptr;  // the deck's effect chain
  double cueLevel = 1.0;           // the deck's headphone cue level
  double mainGain = 1.0;           // what getMainGain gives until the front end computes it

 private:
  double lastCueLevel_ = 1.0;
};

class Turnova {
 public:
  TurnovaPlayer* players[4] = {};
  bool useExternalMixer = false;  // USEEXTERNALMIXER
};

}  // namespace deckcore
