// The loop, effect, touchpad and LFO branches of the action dispatcher: loops and their lengths
// and moves, the effects of the deck's chain by name, kill switches and effect values, the
// touchpad's two bound values, the deck's LFO with its popups over the vocabulary files, the
// headphones' tap before the effects and the automatic gain control.
//
// Threads: the window thread only (the dispatcher's).
#include <cmath>

#include "effects/effect_group.h"
#include "frontend/application.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "skin/skin_object.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {

namespace {

// Loop lengths beyond this many beats are refused: a number from a skin or controller must never
// make a loop whose end no longer fits the track's frame numbers.
constexpr double kLongestLoopBeats = 1024;

double numberOr(const std::string& text, double otherwise) { return text.empty() ? otherwise : toDouble(text); }

// One press either starts, resizes or ends the loop, depending on whether a loop is running and on
// the length asked for.
void runLoop(TurnovaPlayer& deck, const std::string& specifier) {
  // An empty specifier becomes 0 here, which the lines below read as no length given.
  const double beats = numberOr(specifier, 0.0);
  // Only an empty specifier means the preset length; a length of no beats or fewer is no loop.
  if (!std::isfinite(beats) || beats > kLongestLoopBeats || (!specifier.empty() && beats <= 0)) return;
  // With a 4-beat loop running, "8" resizes it to 8 beats, while "4" or an empty specifier ends
  // it. The 0.05 margin makes a length that is off by rounding count as the same, so 4.04 also
  // ends the loop.
  if (deck.isLoopActive()) {
    if (beats > 0 && std::fabs(deck.getLoopLengthBeats() - beats) > 0.05) deck.setLoopLengthBeats(beats);
    else deck.exitLoop();
    return;
  }
  // The length has to be set before the start; with an empty specifier the deck starts with the
  // length it already holds.
  if (beats > 0) deck.setLoopLengthBeats(beats);
  deck.startLoop();
}

// Maps the specifier to the three flags of the deck's own call. The match is case-sensitive, and
// an empty or unknown word takes the last branch; only "beatsdisablenewout" clears the third flag.
void setLoopOut(TurnovaPlayer& deck, const std::string& specifier) {
  if (specifier == "beatsdisable") deck.setLoopOut(true, true, true);
  else if (specifier == "disable" || specifier == "exit") deck.setLoopOut(false, true, true);
  else if (specifier == "beats") deck.setLoopOut(true, false, true);
  else if (specifier == "beatsdisablenewout") deck.setLoopOut(true, true, false);
  else deck.setLoopOut(false, false, true);
}

// Toggles one effect by name. Plain effects flip their state in the chain, while tempo control and
// echo have their own on and off steps. An unknown name changes nothing but the case of the
// specifier.
void switchEffect(TurnovaPlayer& deck, SkinObject& object) {
  const std::string word = toLower(object.valueSpecifier);
  // The lower-case word is stored in the object itself, so whoever reads the specifier later sees
  // it in lower case.
  object.valueSpecifier = word;
  EffectGroup* chain = deck.effects;
  int effect = -1;
  if (word == "filter") effect = kEffectFilter;
  else if (word == "bitcrusher") effect = kEffectBitCrusher;
  else if (word == "flanger") effect = kEffectFlanger;
  else if (word == "gapper") effect = kEffectGapper;
  else if (word == "equalizer" || word == "3-band equalizer") effect = kEffectEqualiser;
  if (effect >= 0) {
    // The state is 0 or 1, so one minus it flips it. A deck without a chain ignores the press.
    if (chain) chain->setEffectState(effect, 1 - chain->getEffectState(effect));
  } else if (word == "tempocontrol") {
    if (deck.tempoControl) {
      deck.tempoControl = false;
    } else {
      // The reference speed is taken before the flag goes on: the current speed if engine
      // parameter 0 is above 0.5, otherwise 1.0. Switching off leaves it as it was.
      deck.referenceSpeed = deck.getEngineParameter(0) > 0.5 ? deck.getSpeed(true) : 1.0;
      deck.tempoControl = true;
    }
    deck.applyTempoControl();
  } else if (word == "echo" && chain) {
    // Echo has no state flag here; parameter 2 above 0.01 counts as on. Parameters 2 and 3 then
    // move in opposite directions: 0.0 and 1.0 to switch off, 0.999 and 0.0 to switch on.
    const bool on = chain->getParameter(kEffectEcho, 2, 0) > 0.01;
    chain->setParameter(kEffectEcho, 2, 0, on ? 0.0 : 0.999);
    chain->setParameter(kEffectEcho, 3, 0, on ? 1.0 : 0.0);
  }
}

}  // namespace

// Returns false only when the value id does not belong to this group. A known id returns true even
// if nothing could be done, for example without a deck or with an unusable number.
bool TurnovaSkinInterface::runLoopEffectAction(SkinObject* object, float x, float y, int valueId, int player,
                                               bool released) {
  // This list decides which ids are handled at all; a case added to the second switch but not here
  // would never run.
  switch (valueId) {
    case fe::kLoop: case fe::kLooplengthMultiply: case fe::kLooplengthMove: case fe::kLooplengthMovebeats:
    case fe::kLoopMove: case fe::kLoopMovebeats: case fe::kLoopReloop: case fe::kLoopSetin: case fe::kLoopSetout:
    case fe::kLooptrack: case fe::kSynchronizedloop: case fe::kLoopSetstart: case fe::kEffectonoff: case fe::kEffect:
    case fe::kSurroundeffect: case fe::kEffectbpm: case fe::kTouchpadx: case fe::kTouchpady: case fe::kLfoEnabled:
    case fe::kLfoControlvalue: case fe::kLfoControlvaluespecifier: case fe::kLfoSpeed: case fe::kCueprefx:
    case fe::kAutomaticgaincontrol:
      break;
    default:
      return false;
  }
  // Only players 0 to 3 have a deck. Past the next line owner is known to be set too, which is why
  // the cases below use it unchecked.
  TurnovaPlayer* deck = owner && player >= 0 && player < 4 ? owner->players[player] : nullptr;
  if (!deck) return true;
  const std::string& specifier = object->valueSpecifier;
  // Handled ahead of the release check because it needs both halves of the press: pressing starts
  // the slide at the given rate, letting go stops it.
  if (valueId == fe::kLoopMove) {
    if (released) deck->setLoopSlide(0, false);
    else if (const double rate = numberOr(specifier, 0.0); std::isfinite(rate)) deck->setLoopSlide(rate, true);
    return true;
  }
  // Everything below acts on the press alone; without this line each toggle would flip back on
  // release.
  if (released) return true;

  switch (valueId) {
    case fe::kLoop:
      runLoop(*deck, specifier);
      break;
    case fe::kLooplengthMultiply:
      // The limit applies to the resulting length, not to the factor: 512 beats times 2 gives 1024
      // and passes, 1024 times 2 is ignored.
      if (const double f = toDouble(specifier);
          std::isfinite(f) && std::fabs(deck->getLoopLengthBeats() * f) <= kLongestLoopBeats)
        deck->multiplyLoopLength(f);
      break;
    case fe::kLooplengthMove: case fe::kLooplengthMovebeats:
      if (const double a = toDouble(specifier); std::isfinite(a))
        deck->moveLoopOut(valueId == fe::kLooplengthMovebeats, a);
      break;
    case fe::kLoopMovebeats:
      if (const double a = numberOr(specifier, 0.0); std::isfinite(a)) deck->moveLoop(true, a);
      break;
    case fe::kLoopReloop:
      // Any specifier other than "noexit", an empty one included, passes true.
      deck->reloop(specifier != "noexit");
      break;
    case fe::kLoopSetin:
      deck->setLoopIn(specifier == "always", specifier == "dontchange");
      break;
    case fe::kLoopSetout:
      setLoopOut(*deck, specifier);
      break;
    case fe::kLooptrack:
      deck->setEngineParameter(8, 1 - deck->getEngineParameter(8), 0);
      break;
    case fe::kSynchronizedloop:
      // This flag belongs to the whole application, not to the deck, though a valid player is
      // still needed to get here.
      owner->synchronizedLoop = !owner->synchronizedLoop;
      break;
    case fe::kLoopSetstart:
      if (owner->application) owner->application->settings.loopSetStart = !owner->application->settings.loopSetStart;
      break;
    case fe::kEffectonoff:
      switchEffect(*deck, *object);
      break;
    case fe::kEffect: {
      static const char* const kKills[] = {"eq_low_kill", "eq_mid_kill", "eq_high_kill"};
      for (int band = 0; band < 3; ++band)
        if (specifier == kKills[band]) {
          if (deck->effects) {
            // The kill switches of the low, mid and high band are parameters 2, 5 and 8.
            const int parameter = 2 + 3 * band;
            deck->effects->setParameter(kEffectThreeBand, parameter, 0,
                                        1 - deck->effects->getParameter(kEffectThreeBand, parameter, 0));
          }
          // Returns even without a chain, so a kill name never reaches the generic handling below.
          return true;
        }
      // A bare name is toggled, while "name|0.5" sets that value. Parts after the second are
      // ignored.
      const std::vector<std::string> parts = split(specifier, "|");
      if (parts.size() < 2) setRelative(fe::kEffect, specifier, player, 1 - getRelative(fe::kEffect, specifier, player));
      else if (const double v = toDouble(trim(parts[1])); std::isfinite(v)) setValue(fe::kEffect, trim(parts[0]), player, v);
      break;
    }
    case fe::kSurroundeffect:
      setRelative(fe::kSurroundeffect, specifier, player, 1 - getRelative(fe::kSurroundeffect, specifier, player));
      // The end variant flips "echo_source" along with itself, each from its own current value.
      if (specifier == "echo_source_end")
        setRelative(fe::kSurroundeffect, "echo_source", player, 1 - getRelative(fe::kSurroundeffect, "echo_source", player));
      break;
    case fe::kEffectbpm: {
      const std::vector<std::string> parts = split(specifier, "|");
      if (parts.size() == 2)
        if (const double v = toDouble(trim(parts[1])); std::isfinite(v)) setValue(fe::kEffectbpm, trim(parts[0]), player, v);
      break;
    }
    case fe::kTouchpadx: case fe::kTouchpady: {
      const std::vector<std::string> parts = split(specifier, "|");
      // Both a value name and its specifier are required; with any other number of parts the old
      // binding stays.
      if (parts.size() != 2) break;
      const bool isX = valueId == fe::kTouchpadx;
      (isX ? deck->touchpadXValue : deck->touchpadYValue) = getValueId(trim(parts[0]));
      (isX ? deck->touchpadXSpecifier : deck->touchpadYSpecifier) = trim(parts[1]);
      break;
    }
    case fe::kLfoEnabled:
      deck->lfoEnabled = !deck->lfoEnabled;
      break;
    case fe::kLfoControlvalue: case fe::kLfoControlvaluespecifier: {
      // The vocabulary must be loaded before names are looked up or the lists are walked. The
      // surface's own folder serves only when the owner has none.
      loadVocabulary((owner->applicationFolder.empty() ? applicationFolder : owner->applicationFolder) + "/settings");
      if (valueId == fe::kLfoControlvalue && !specifier.empty()) {
        deck->lfoValueId = getValueId(specifier);
      } else if (valueId == fe::kLfoControlvaluespecifier && !specifier.empty()) {
        deck->lfoValueSpecifier = specifier;
      } else {
        std::vector<PopupRow> rows;
        // The spaces on both sides make the search match whole words, so a value named "loop" does
        // not find "looptrack". The specifier popup follows the value the LFO controls at this
        // moment, so that value has to be chosen first.
        const std::string controlled = " " + toLower(lookupValueName(deck->lfoValueId)) + " ";
        for (const VocabularyEntry& e : valueId == fe::kLfoControlvalue ? valueList : specifierList)
          if (e.keywords.find(valueId == fe::kLfoControlvalue ? std::string(" slider ") : controlled) != std::string::npos)
            rows.push_back({e.word, e.word});
        openPopupList(object, x, y, player,
                      valueId == fe::kLfoControlvalue ? "LFO_ControlValue" : "LFO_ControlValueSpecifier", rows);
      }
      break;
    }
    case fe::kLfoSpeed:
      if (const double v = toDouble(specifier); std::isfinite(v)) setValue(fe::kLfoSpeed, std::string(), player, v);
      break;
    case fe::kCueprefx:
      // The owner's flag is the one toggled, and the settings receive a copy so that both agree.
      owner->cuePreFx = !owner->cuePreFx;
      if (owner->application) owner->application->settings.cuePreFx = owner->cuePreFx;
      break;
    case fe::kAutomaticgaincontrol:
      if (deck->automaticGainControl) {
        deck->automaticGainControl = false;
      } else {
        // Gain and limiter both start from 10000 before the flag goes on. Switching off clears
        // only the flag and leaves both values where they are.
        deck->inputGain = 10000.0;
        if (deck->effects) deck->effects->setParameter(kEffectLimiter, 0, 0, 10000.0);
        deck->automaticGainControl = true;
      }
      break;
    default:
      break;
  }
  return true;
}

}  // namespace deckcore
