// Movements of controller jog wheels, platters and endless encoders: a wheel nudges, bends or
// scratches its deck, an absolute platter is followed, a motorised platter's turns are counted,
// and wheels also move loops, step loop lengths and scroll the keyboard list. Each gesture
// starts again after 400 ms, and the bending and generic wheels act only once the gesture has
// moved 10 units, so a wheel creeping by never acts.
//
// Threads: the window thread only (controllers are read there).
#include <cmath>

#include "frontend/front_end_settings.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "skin/skin_list_box.h"

namespace deckcore {

namespace {

bool startsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The movement of an absolute platter (0..1) since its last position, across the wrap; 0 for
// the first position heard.
double platterDelta(TurnovaPlayer& deck, double input) {
  // A negative last position means none has been heard yet; taking the input as the last one makes
  // the first movement 0.
  if (deck.lastPlatterPosition < 0) deck.lastPlatterPosition = input;
  const double last = deck.lastPlatterPosition;
  double delta = input - last;
  // A jump between the outer quarters is read as crossing the wrap: from 0.1 to 0.9 is -0.2, not
  // 0.8, and from 0.95 to 0.05 is 0.1.
  if (input > 0.75 && last < 0.25) delta = -(1 - (input - last));
  else if (input < 0.25 && last > 0.75) delta = 1 - (last - input);
  deck.lastPlatterPosition = input;
  return delta;
}

}  // namespace

void TurnovaSkinInterface::addScaled(int valueId, const std::string& specifier, int player, double input,
                                     double factor, int timeMs, int unused) {
  // A factor of 0 counts as 1; the motorised wheel below also divides by it.
  if (factor == 0) factor = 1;
  TurnovaPlayer* deck = owner && player >= 0 && player < 4 ? owner->players[player] : nullptr;
  if (!deck || !std::isfinite(input) || !std::isfinite(factor)) {
    SkinInterface::addScaled(valueId, specifier, player, input, factor, -1, unused);
    return;
  }
  const double now = owner->clock ? owner->clock() : 0;
  // The time runs from the start of the gesture, not from its last movement, so a long steady turn
  // also starts again and has to pass the threshold anew.
  if (now - deck->jogGestureStart > 400) {
    deck->jogGestureStart = now;
    deck->jogAccumulator = 0;
  }
  static const FrontEndSettings kDefaults;
  const FrontEndSettings& s = owner->settings ? *owner->settings : kDefaults;
  const double scratch = s.hidJogWheelScratchSensitivity, bend = s.hidJogWheelBendSensitivity;
  const bool playing = deck->getEngineParameter(0) > 0.5;

  switch (valueId) {
    case fe::kPitchbend: case fe::kPitchbendUp: case fe::kPitchbendDown: {
      // The "notouch" forms give way while the platter is touched or the deck is in a jog state
      // other than 0 and 1.
      const bool noTouch = endsWith(specifier, "notouch");
      if (noTouch && (deck->platterTouched || (deck->jogState != 0 && deck->jogState != 1))) return;
      double movement = input;
      if (startsWith(specifier, "ns7")) movement = platterDelta(*deck, input) * 127 * 0.49999999999999994;
      else if (startsWith(specifier, "cdj")) movement = platterDelta(*deck, input) * 256 * 8.6666 * 5.4;
      const double step = movement * factor;
      deck->jogAccumulator += step;
      // The sum is signed, so movements back and forth cancel out. With steps of 4 the first two
      // do nothing; the third brings it to 12 and acts, passing on its own 4 rather than the sum.
      if (std::fabs(deck->jogAccumulator) < 10) return;
      if (!playing) {
        if (s.cueMode == 2 || s.cueMode == 3 || noTouch) deck->setJogState(1, step * bend, 150, 0);
        else deck->setJogState(3, step * scratch, 1, 1);
      } else if (deck->jogState == 3) {
        // A scratch already under way goes on with its own last two values, changing just the
        // movement.
        deck->setJogState(3, step * scratch, deck->jogB, deck->jogC);
      } else {
        deck->setJogState(1, deck->estimateJogVelocity(step * bend) * 2, 150, 0);
      }
      return;
    }
    case fe::kPitch: {
      const double step = input * factor;
      if (specifier == "pitch") {
        // The value's bounds are in percent around 1.0.
        const double low = 1 + getMinimum(fe::kPitch, specifier, player) / 100;
        const double high = 1 + getMaximum(fe::kPitch, specifier, player) / 100;
        const double v = deck->getSpeed(true) + step;
        // Taking the smaller and larger of the two bounds keeps the clamp right even if the
        // minimum lies above the maximum.
        deck->setSpeed(std::fmax(std::fmin(low, high), std::fmin(std::fmax(low, high), v)), true);
      } else if (specifier == "ns7") {
        deck->addPlatterMovement(platterDelta(*deck, input) * 127, 1980, timeMs);
        // State 4 is entered from state 0 alone, so later movements add to the platter without
        // starting it again.
        if (deck->jogState == 0) {
          deck->speedTolerance = 0.05;
          deck->setJogState(4, 0, 150, 0);
        }
      } else if (specifier == "cdj") {
        // Without a touch the wheel acts only while state 3 lasts.
        if (!deck->platterTouched && deck->jogState != 3) return;
        const double movement = platterDelta(*deck, input) * 256 * 8.6666 * 5.4 * factor * scratch;
        if (playing) deck->setJogState(3, movement, 0, 0);
        else if (deck->jogState == 3) deck->setJogState(3, movement, 0, 1);
      } else if (specifier == "denon") {
        deck->jogAccumulator += step;
        deck->addPlatterMovement(input, 814.0000000000001, timeMs);
        if (deck->jogState == 0) {
          deck->speedTolerance = 0.15;
          deck->setJogState(4, 0, 150, 0);
        }
      } else {
        deck->jogAccumulator += step;
        if (std::fabs(deck->jogAccumulator) < 10) return;
        // On a stopped deck "touch" can only continue a state 3 that is already set, while the
        // other specifiers may start one.
        const int mode = specifier == "touch" ? 0 : 1;
        if (playing) deck->setJogState(3, step * scratch, mode, 0);
        else if (mode == 1 || deck->jogState == 3) deck->setJogState(3, step * scratch, mode, 1);
      }
      return;
    }
    case fe::kMotorizedjogwheel: {
      const double position = input * 0.25 * 16384 / factor;
      // A position below the previous one is taken as a completed turn. With factor 1 the
      // positions span 4096, so going from 4000 to 100 adds 4096 to the offset.
      if (deck->motorizedPreviousPosition > position) deck->turnOffset += 4096 / factor;
      deck->motorizedPlatterPosition = position;
      deck->motorizedPreviousPosition = position;
      return;
    }
    case kValuePlaylist:
      if (specifier == "active") {
        // If no list has the keyboard, one is selected first, so that the wheel has something to
        // scroll.
        if (!owner->getKeyboardListBox()) owner->selectKeyboardList(0, player);
        if (SkinListBox* list = owner->getKeyboardListBox()) list->stepSelection(input * factor);
        return;
      }
      break;
    case fe::kLoopMove:
      deck->moveLoop(false, input * factor);
      return;
    case fe::kLooplengthMultiply:
      // Only the sign of the input counts, so a fast turn still gives one step per call. Doubling
      // is allowed up to 512 beats, which can reach 1024.
      if (input < 0) deck->multiplyLoopLength(0.5);
      else if (input > 0 && deck->getLoopLengthBeats() <= 512) deck->multiplyLoopLength(2.0);
      return;
    default:
      break;
  }
  SkinInterface::addScaled(valueId, specifier, player, input, factor, -1, unused);
}

void TurnovaSkinInterface::addRelative(int valueId, const std::string& specifier, int player, double delta) {
  TurnovaPlayer* deck = owner && player >= 0 && player < 4 ? owner->players[player] : nullptr;
  if (valueId == fe::kPitch && deck) {
    if (!std::isfinite(delta)) return;
    // The delta is a fraction of the whole range, whose bounds are in percent: with -8 to 8 the
    // span is 16, and a delta of 0.25 changes the speed by 0.04.
    const double span = getMaximum(valueId, specifier, player) - getMinimum(valueId, specifier, player);
    deck->setSpeed(deck->getSpeed(true) + span * delta / 100, true);
    return;
  }
  SkinInterface::addRelative(valueId, specifier, player, delta);
}

}  // namespace deckcore
