#pragma once
// Tests of the skin reader watch the object actions it runs through this record of calls to
// skinObjectAction: a program that links skin_action_spy.cpp has the record in place of the
// skin's own dispatch from its start.
#include <QString>

#include <vector>

namespace turnova::testing {

struct ActionCall {
  QString object;
  int player;
  bool released;
  int buttons;
  int value;
  QString specifier;
};
std::vector<ActionCall>& actionCalls();
// Expects the calls so far to be one left-button press and then its release of the value for
// the player, as skinPressButton makes them, and clears them.
void expectOnePressAndRelease(int value, int player);

}  // namespace turnova::testing
