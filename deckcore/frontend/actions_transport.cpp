// The deck transport branches of the action dispatcher: play, pause and cue, hot cues and
// stored loops with their store and delete modes, pitch, range and bends, reverse play and dump,
// tempo match, BPM correction and tap, the beat grid, the time display, the jog touch and mode,
// held seeking and loading a file.
//
// Threads: the window thread only (the dispatcher's).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "skin/skin_object.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {

namespace {

// Hot cue numbers beyond this are refused: a number from a skin or controller must never grow
// the deck's cue list without bound.
constexpr int kMostCuePoints = 100;
// Bounds of the numbers the seek, pitch and BPM buttons take from their specifiers.
constexpr double kLongestJumpSeconds = 86400.0;
// A step above this is ignored, not clamped. At the limit itself the speed factor moves by 1.0,
// since steps are divided by 100.
constexpr double kLargestPitchStep = 100.0;  // percent
constexpr double kLargestBpmStep = 1000.0;

// A number of the specifier; the default when it is empty.
double numberOr(const std::string& text, double otherwise) { return text.empty() ? otherwise : toDouble(text); }

bool playing(TurnovaPlayer& deck) { return deck.getEngineParameter(0) > 0.5; }

// Case-sensitive. The length test comes first because the subtraction is unsigned and would wrap
// for a text shorter than the tail.
bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The deck named by a last character that is a digit or a point, or -1.
int deckOfLastCharacter(const std::string& specifier) {
  if (specifier.empty() || !isNumber(specifier.substr(specifier.size() - 1))) return -1;
  const int n = toInt(specifier.substr(specifier.size() - 1));
  // Digits 4 to 9 give -1 just as a missing digit does, so matchTempo looks at the last character
  // again to tell the two apart.
  return n >= 0 && n <= 3 ? n : -1;
}

// "+Nx" or "-Nx": the N-th set cue point after or before the play position (0: not this form).
int relativeCuePoint(TurnovaPlayer& deck, const std::string& specifier) {
  // The shortest form is three characters, such as "+1x". Returning 0 lets the caller go on and
  // read the specifier as a plain cue number.
  if (specifier.size() < 3 || (specifier[0] != '+' && specifier[0] != '-') || specifier.back() != 'x') return 0;
  const std::string digits = specifier.substr(1, specifier.size() - 2);
  // Three digits at most keep the conversion small, and the point is refused separately because
  // isNumber lets it through.
  if (digits.empty() || digits.size() > 3 || !isNumber(digits) || digits.find('.') != std::string::npos) return 0;
  const int steps = toInt(digits);
  if (steps < 1) return 0;
  // Set cue points ordered by their place in the track; a point within 1 ms is where the deck is.
  std::vector<int> order;
  for (size_t i = 0; i < deck.cuePoints.size(); ++i)
    if (deck.cuePoints[i].set) order.push_back(static_cast<int>(i));
  // Indexes are sorted, not the records, so cue numbers stay tied to their slots. Cues at the same
  // place keep slot order.
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return deck.cuePoints[a].start < deck.cuePoints[b].start; });
  const double p = deck.getPositionMs();
  // Both lists run from the nearest cue outwards, which is why earlier cues are inserted at the
  // front. With cues 1 to 3 at 1000, 5000 and 9000 ms and the deck at 5000.5, cue 2 is in neither
  // list: "+1x" gives 3, "-1x" gives 1 and "+2x" gives -1.
  std::vector<int> ahead, behind;
  for (int i : order) {
    if (deck.cuePoints[i].start > p + 1) ahead.push_back(i);
    else if (deck.cuePoints[i].start < p - 1) behind.insert(behind.begin(), i);
  }
  const std::vector<int>& side = specifier[0] == '+' ? ahead : behind;
  // The result is a cue number counted from 1. A step past the last cue gives -1, which differs
  // from 0: the form was right but there is nowhere to go.
  return static_cast<size_t>(steps) <= side.size() ? side[steps - 1] + 1 : -1;
}

// A relative jump is tried first and only for kCuepoint. After that the number is stored, deleted
// or jumped to, depending on the armed mode and the action id. The store and delete modes last for
// one press.
void storeOrJumpCuePoint(TurnovaPlayer& deck, int id, const std::string& specifier) {
  if (specifier.empty()) return;
  if (id == fe::kCuepoint) {
    if (const int n = relativeCuePoint(deck, specifier); n != 0) {
      if (n > 0) {
        deck.jumpToCuePoint(n, false);
        if (!playing(deck)) deck.togglePlay();
      }
      // The -1 case ends here too, so a relative form without a target is not read again as a cue
      // number. An armed store or delete mode stays armed.
      return;
    }
  }
  const int n = toInt(specifier);
  // This must stand before the resize below, as it is what bounds the growth of the list.
  if (n < 1 || n > kMostCuePoints) return;
  if (deck.cueStoreMode || id == fe::kCuepointset) {
    // The list only grows here, so slot n - 1 exists. The reference is taken after the resize,
    // which may move the records.
    if (deck.cuePoints.size() < static_cast<size_t>(n)) deck.cuePoints.resize(n);
    CuePointRecord& cue = deck.cuePoints[n - 1];
    cue.start = deck.getPositionMs();
    cue.end = 0;
    cue.kind = 0;
    cue.set = true;
    deck.cuePoint = cue.start;
    deck.cueStoreMode = false;
  } else if (deck.cueDeleteMode || id == fe::kCuepointdelete) {
    // A number past the end has nothing to delete, yet the delete mode is still used up.
    if (deck.cuePoints.size() >= static_cast<size_t>(n)) {
      // The slot is cleared and kept in place; erasing it would renumber the cues after it.
      deck.cuePoints[n - 1].start = 0;
      deck.cuePoints[n - 1].set = false;
    }
    deck.cueDeleteMode = false;
  } else {
    // Only kCuepointaligned asks for the aligned jump. A stopped deck is started, and the test
    // keeps togglePlay from stopping one that already runs.
    deck.jumpToCuePoint(n, id == fe::kCuepointaligned);
    if (!playing(deck)) deck.togglePlay();
  }
}

// Loops share the store and delete flags with the cue points, so one armed mode serves whichever
// cue or loop button is pressed next.
void storeOrRecallLoop(TurnovaPlayer& deck, int id, const std::string& specifier) {
  const int n = toInt(specifier);
  if (n < 1 || n > 100) return;
  if (deck.cueStoreMode || id == fe::kLoopStore) {
    deck.storeLoop(n);
    deck.cueStoreMode = false;
  } else if (deck.cueDeleteMode) {
    if (deck.storedLoops.size() >= static_cast<size_t>(n) && deck.storedLoops[n - 1].set)
      deck.storedLoops[n - 1].set = false;
    deck.cueDeleteMode = false;
  } else {
    deck.recallLoop(n);
  }
}

// Ends reverse play; the deck lands where it would be had it played forward.
void endDump(TurnovaPlayer& deck) {
  deck.setJogState(0, 0, 0, 0);
  if (deck.reverseStartPosition >= 0) {
    // Mirrors the position around the start of the reverse: begun at 60000 ms and now at 57000,
    // the deck goes to 120000 - 57000 = 63000. The -1 set afterwards keeps a later call from
    // jumping again.
    deck.setPositionMs(false, 2 * deck.reverseStartPosition - deck.getPositionMs());
    deck.reverseStartPosition = -1;
  }
}

// The other deck is read from the end of the specifier and the mode from its start, so "beatsync2"
// beat-syncs this deck to players[2]. Without a digit, a playing deck is looked for.
void matchTempo(Turnova& app, TurnovaPlayer& deck, const std::string& specifier) {
  const int self = deck.index;
  int master = deckOfLastCharacter(specifier);
  if (master < 0 && !specifier.empty() && isNumber(specifier.substr(specifier.size() - 1))) {
    master = self == 1 ? 0 : 1;  // a digit 4 to 9 keeps the default
  } else if (master < 0) {
    // Counts down and overwrites, so the lowest-numbered other deck that plays wins: with decks 1
    // and 3 playing, deck 0 takes 1.
    for (int i = 3; i >= 0; --i)
      if (i != self && app.players[i] && playing(*app.players[i])) master = i;
    if (master < 0) master = self == 0 ? 1 : 0;
  }
  TurnovaPlayer* other = app.players[master];
  // The specifier may name an empty slot or this very deck; neither can be a master.
  if (!other || other == &deck) return;

  const std::string word = toLower(specifier);
  const auto startsWith = [&](const char* head) { return word.rfind(head, 0) == 0; };
  enum { kSingle, kBeatSync, kBeatSnap, kFollow } mode;
  if (startsWith("key")) return;
  if (startsWith("beatsync")) mode = kBeatSync;
  else if (startsWith("syncmode")) mode = kFollow;
  else if (startsWith("beatsnap")) mode = kBeatSnap;
  else if (startsWith("single")) mode = kSingle;
  else {
    // No known mode word: the user's preset decides, and single sync stands in for missing
    // settings or an unlisted preset.
    const int preset = app.settings ? app.settings->defaultMatchMode : 0;
    mode = preset == 1 ? kBeatSync : preset == 2 ? kBeatSnap : preset == 3 ? kFollow : kSingle;
  }
  switch (mode) {
    case kFollow:
      // Following is a toggle. A press while a master is set only lets go of it, even if the
      // specifier names another deck.
      if (deck.syncMaster) {
        deck.syncMaster = nullptr;
      } else {
        deck.syncToDeck(other, false, false, 4);
        deck.syncMaster = other;
      }
      break;
    case kBeatSync: deck.syncToDeck(other, false, true, 4); break;
    case kBeatSnap: deck.syncToDeck(other, false, true, 1); break;
    case kSingle: deck.syncToDeck(other, false, false, 4); break;
  }
}

// The nearest mark above 0 (first on ties), or -1.
int nearestBeatMark(const std::vector<double>& marks, double p) {
  int k = -1;
  for (size_t i = 0; i < marks.size(); ++i)
    if (marks[i] > 0 && (k < 0 || std::fabs(p - marks[i]) < std::fabs(p - marks[k]))) k = static_cast<int>(i);
  return k;
}

// Moves the nearest mark when it is close enough, otherwise fills a slot holding 0, and only then
// lengthens the list.
void setBeatMark(TurnovaPlayer& deck) {
  const double p = deck.getPositionMs();
  std::vector<double>& marks = deck.beatMarks;
  const int k = nearestBeatMark(marks, p);
  int empty = -1;
  for (size_t i = 0; i < marks.size() && empty < 0; ++i)
    if (marks[i] == 0) empty = static_cast<int>(i);
  // 240000 / BPM is the length of four beats in ms, 2000 at 120 BPM. A mark nearer than that is
  // moved instead of gaining a close neighbour. Testing k first guards the index.
  if (k >= 0 && 240000.0 / deck.getBpm() > std::fabs(p - marks[k])) marks[k] = p;
  else if (empty >= 0) marks[empty] = p;
  else marks.push_back(p);
  deck.updateBeatMarks();
}

// Removes the nearest mark however far away it is. Marks at 0 are passed over, so a list holding
// only those stays unchanged.
void removeBeatMark(TurnovaPlayer& deck) {
  const int k = nearestBeatMark(deck.beatMarks, deck.getPositionMs());
  if (k < 0) return;
  deck.beatMarks.erase(deck.beatMarks.begin() + k);
  deck.updateBeatMarks();
}

// The lowercased word is written back to the object, so the caller's specifier, a reference to the
// same string, changes as well. Any other word cycles bend, scratch, browse and back to bend;
// search is reached by name only and leaves to bend.
void setJogModeByName(TurnovaPlayer& deck, SkinObject& object) {
  const std::string word = toLower(object.valueSpecifier);
  object.valueSpecifier = word;
  if (word == "bend") deck.setJogMode(0);
  else if (word == "scratch") deck.setJogMode(1);
  else if (word == "browse") deck.setJogMode(2);
  else if (word == "search") deck.setJogMode(3);
  else deck.setJogMode(deck.jogMode == 0 ? 1 : deck.jogMode == 1 ? 2 : 0);
}

// The specifier is "mode|amount". In modes 0 and 1 the amount is a speed kept while the button is
// held; in mode 2 it is a jump in seconds. "2|5" on the back button moves the deck by -5000 ms.
void seek(Turnova& app, TurnovaPlayer& deck, bool back, const std::string& specifier, bool released) {
  const std::vector<std::string> parts = split(specifier, "|");
  int mode = parts.empty() ? 0 : toInt(parts[0]);
  // An empty specifier takes the mode from the settings, or the jump mode without them. The amount
  // then falls to its default: 1 for held seeking, 10 s back or 30 s forward for a jump.
  if (specifier.empty()) mode = app.settings ? app.settings->hidSeekMode : 2;
  double a = 1.0;
  if (parts.size() >= 2) a = toDouble(parts[1]);
  else if (mode == 2) a = back ? 10.0 : 30.0;
  // A jump beyond a day is no jump a track can take (and would overflow the position).
  if (!std::isfinite(a) || std::fabs(a) > kLongestJumpSeconds) return;
  if (back) a = -a;
  // Held modes move nothing here: the press records speed, time and mode, and the release zeroes
  // the speed and time.
  if (mode == 0 || mode == 1) {
    if (released) {
      deck.seekSpeed = 0;
      deck.seekStartTime = 0;
    } else {
      deck.seekSpeed = a;
      deck.seekStartTime = app.clock ? app.clock() : 0;
      deck.seekMode = mode;
    }
  } else if (mode == 2 && !released) {
    deck.setPositionMs(true, deck.getPositionMs() + a * 1000);
  }
}

}  // namespace

// Returns false only for ids outside its list; true means the action was taken, even if nothing
// happened. Actions that care about the release are handled in a first switch, the rest in a
// second one that sees presses only. The object must not be null once the id is listed and a deck
// is found.
bool TurnovaSkinInterface::runTransportAction(SkinObject* object, int valueId, int player, int keyFlags,
                                              bool released) {
  switch (valueId) {
    case fe::kPlay: case fe::kPause: case fe::kCue: case fe::kVolumeCue: case fe::kCuepoint: case fe::kCuepointset:
    case fe::kCuepointactive: case fe::kCuepointaligned: case fe::kCuepointdelete: case fe::kCuerec: case fe::kCuedel:
    case fe::kLoopStore: case fe::kLoopRetrieve: case fe::kLoopRetrieveactive: case fe::kPitchrange:
    case fe::kPitchreset: case fe::kPitchUp: case fe::kPitchDown: case fe::kPitchbendUp: case fe::kPitchbendDown:
    case fe::kPitchReverse: case fe::kDump: case fe::kMatchbpm: case fe::kBpmUp: case fe::kBpmDown:
    case fe::kBeatgridSetbeat: case fe::kBeatgridRemovebeat: case fe::kButtonBeat: case fe::kTimeinfo:
    case fe::kTimeelapsedremaining: case fe::kJogwheeltouch: case fe::kDiscmode: case fe::kSeekfwd:
    case fe::kSeekbck: case fe::kLoadsong: case fe::kForceloadsong:
      break;
    default:
      return false;
  }
  // A player outside 0 to 3 or an empty slot ends the action as handled.
  TurnovaPlayer* deck = owner && player >= 0 && player < 4 ? owner->players[player] : nullptr;
  if (!deck) return true;
  const std::string& specifier = object->valueSpecifier;

  // Edges that act on release too.
  switch (valueId) {
    case fe::kCue:
      if (released) {
        deck->releaseCue();
        return true;
      }
      break;
    case fe::kPitchbendUp: case fe::kPitchbendDown:
      if (released) {
        deck->setJogState(0, 0, 0, 0);
        return true;
      }
      break;
    case fe::kJogwheeltouch:
      deck->setJogTouch(released);
      return true;
    case fe::kDump:
      // A press starts the reverse and the next press ends it. With "temporary" the release ends
      // it too, so it lasts as long as the button is held. The start position has to be read
      // before the reverse begins, as endDump mirrors around it.
      if (!released && deck->jogState != 7) {
        deck->reverseStartPosition = deck->getPositionMs();
        deck->setJogState(7, 0, 0, 0);
      } else if (deck->jogState == 7 && (!released || specifier == "temporary")) {
        endDump(*deck);
      }
      return true;
    case fe::kSeekfwd: case fe::kSeekbck:
      seek(*owner, *deck, valueId == fe::kSeekbck, specifier, released);
      return true;
    case fe::kLoadsong: case fe::kForceloadsong:
      // Loading happens on release; the press does nothing.
      if (released) deck->loadTrack(specifier, valueId == fe::kForceloadsong, false);
      return true;
    default:
      break;
  }
  // From here on only presses remain, so the toggles below flip once per click and not back again
  // on release.
  if (released) return true;

  switch (valueId) {
    case fe::kPlay:
      // Play only ever starts the deck; stopping is left to kPause, which toggles.
      if (!playing(*deck)) deck->togglePlay();
      break;
    case fe::kPause: case fe::kCue:
      // A brake or start-up of 3 s for this one change.
      if (specifier == "startupbrake")
        setValue(playing(*deck) ? fe::kPitchbrakespeed : fe::kPitchstartupspeed, "temporary", player, 3000.0);
      if (valueId == fe::kPause) deck->togglePlay();
      else deck->pressCue();
      break;
    case fe::kVolumeCue:
      deck->setCueLevel(-1);
      break;
    case fe::kCuepoint: case fe::kCuepointset: case fe::kCuepointactive: case fe::kCuepointaligned:
    case fe::kCuepointdelete:
      storeOrJumpCuePoint(*deck, valueId, specifier);
      break;
    case fe::kCuerec:
      // Arming one mode disarms the other, so these two buttons never leave both set.
      deck->cueStoreMode = !deck->cueStoreMode;
      if (deck->cueStoreMode) deck->cueDeleteMode = false;
      break;
    case fe::kCuedel:
      deck->cueDeleteMode = !deck->cueDeleteMode;
      if (deck->cueDeleteMode) deck->cueStoreMode = false;
      break;
    case fe::kLoopStore: case fe::kLoopRetrieve: case fe::kLoopRetrieveactive:
      storeOrRecallLoop(*deck, valueId, specifier);
      break;
    case fe::kPitchrange:
      if (specifier == "reverse") deck->cyclePitchRange(std::string(), true);
      else deck->cyclePitchRange(specifier, false);
      break;
    case fe::kPitchreset:
      deck->setSpeed(1.0, true);
      break;
    case fe::kPitchUp: case fe::kPitchDown: {
      // The step is in percent: "0.5" upwards takes a speed of 1.02 to 1.025. The finite test is
      // needed because a NaN would pass the size comparison.
      const double s = numberOr(specifier, 0.1);
      if (!std::isfinite(s) || std::fabs(s) > kLargestPitchStep) break;
      deck->setSpeed(deck->getSpeed(true) + (valueId == fe::kPitchUp ? s : -s) / 100, true);
      break;
    }
    case fe::kPitchbendUp: case fe::kPitchbendDown: {
      double a = toDouble(specifier);
      // Zero or an unusable number becomes 1.5, so the button still bends. The sign is turned
      // afterwards, so the default works both ways.
      if (a == 0 || !std::isfinite(a)) a = 1.5;
      if (valueId == fe::kPitchbendDown) a = -a;
      deck->setJogState(endsWith(specifier, "fixed") ? 1 : 2, a, 0, 0);
      break;
    }
    case fe::kPitchReverse:
      // Toggles reverse without recording a start position, so ending it here leaves the deck
      // where the reverse took it, unlike the dump.
      deck->setJogState(deck->jogState != 7 ? 7 : 0, 0, 0, 0);
      break;
    case fe::kMatchbpm:
      matchTempo(*owner, *deck, specifier);
      break;
    case fe::kBpmUp: case fe::kBpmDown: {
      const double delta = numberOr(specifier, 1.0);
      // A change that is too large or not finite is dropped, leaving the BPM as it was.
      if (std::isfinite(delta) && std::fabs(delta) <= kLargestBpmStep) deck->adjustBpm(keyFlags != 0, valueId == fe::kBpmUp ? delta : -delta);
      break;
    }
    case fe::kBeatgridSetbeat:
      setBeatMark(*deck);
      break;
    case fe::kBeatgridRemovebeat:
      removeBeatMark(*deck);
      break;
    case fe::kButtonBeat:
      deck->tapTempo();
      break;
    case fe::kTimeinfo: case fe::kTimeelapsedremaining:
      deck->timeRemaining = !deck->timeRemaining;
      break;
    case fe::kDiscmode:
      setJogModeByName(*deck, *object);
      break;
    default:
      break;
  }
  return true;
}

}  // namespace deckcore
