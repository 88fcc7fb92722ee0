#pragma once
// The arithmetic of the front end's numbers that the skin interface shares with its tests: the
// effect words of a deck's chain, the time formats, the fraction scales and the controller
// pitch encodings. No state; any thread.
#include <string>

namespace deckcore {

enum class EffectScale { Linear, FourthRoot, ReplayGain };

// One "effect" specifier: effect id and parameter of the deck's chain (a negative id: a deck
// value routed by name, the parameter says which), bounds, fraction scale, reset (a value, or a
// fraction when resetIsFraction) and whether "surroundeffect" takes it too.
struct EffectWord {
  const char* word;
  int effect;
  int parameter;
  double low, high;
  EffectScale scale;
  bool resetIsFraction;
  double reset;
  bool surround;
};

const EffectWord* findEffectWord(const std::string& specifier);
int effectWordCount();
const EffectWord& effectWordAt(int n);

// A time in ms by specifier: "mm" whole minutes, "ss" seconds within the minute, "ff" hundredths
// within the second; any other specifier the time itself. Not finite: 0.
double formatTimeMs(double t, const std::string& specifier);
// The snapping of "effectbpmaligned" and its fraction steps (nine steps between 1/32 and 8).
double alignedEffectBeats(double v);
double alignedEffectFraction(double v);
double alignedEffectBeatsOfFraction(double r);
// The split scale of the jog sensitivities: 0..1 on the first half, 1..max on the second.
double splitScaleFraction(double v, double max);
double splitScaleValue(double r, double max);
// A signed number as a 14-bit two's-complement code over 16384 (clipped to +-8191).
double fourteenBitFraction(double v);
// (v - low) / (high - low) with v held inside the bounds; 0 when they are equal or not finite.
double linearFraction(double v, double low, double high);

}  // namespace deckcore
