#pragma once
// Stand-ins for the value engine and the deck operations, for tests of the skin's mouse
// handling and actions: each call is noted in neighbourCalls() as "name(arguments)", numbers
// with up to seven significant digits, and readings come from the fields below. A program that
// links action_test_support.cpp has them in place of the value engine's and the decks' own
// from its start.
#include <QString>

#include <map>
#include <utility>

#include "tests/support/neighbour_calls.h"

namespace turnova::testing {

struct ActionFakes {
  std::map<std::pair<int, QString>, double> relative;  // skinGetValueRel by (value id, specifier); else 0
  std::map<std::pair<int, QString>, double> values;    // skinGetValue; else 0
  std::map<std::pair<int, QString>, double> minimums;  // skinGetMin; else 0
  std::map<int, QString> keyTexts;                     // skinGetText of musicalkey by player
  bool tempoControlOn = false;                         // skinGetState of effectonoff "tempocontrol"
  int stopped = 0;                                     // IsStopped
  double songPosition = 0;                             // GetSongPosition
  float bpm = 120;                                     // GetBPM
  // Reading a relative value that throws, for the wheel's error handling.
  bool failRelativeReads = false;
};
ActionFakes& fakes();
// Back to the defaults, with neighbourCalls() cleared.
void resetActionFakes();

// A number as the notes write it.
QString noted(double value);

}  // namespace turnova::testing
