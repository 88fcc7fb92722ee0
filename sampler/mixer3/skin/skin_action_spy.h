#pragma once
// Tests of the skin reader watch the object actions it runs through this record of calls to
// skinObjectAction (skin_action_spy.cpp replaces the placeholder in the test program).
#include <QString>

#include <vector>

namespace turnova::testing {

struct ActionCall {
  QString object;
  int player;
  bool released;
  int buttons;
};
std::vector<ActionCall>& actionCalls();

}  // namespace turnova::testing
