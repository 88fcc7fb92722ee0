#include "skin/skin_action_spy.h"

#include <gtest/gtest.h>

#include "skin/skin_actions.h"
#include "skin/skin_object.h"

namespace turnova {

std::vector<testing::ActionCall>& testing::actionCalls() {
  static std::vector<ActionCall> calls;
  return calls;
}

void skinObjectAction(CSkinObject& obj, int x, int y, int buttons, int shift, bool released, CSkinWindow&, int player) {
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(shift, 0);
  testing::actionCalls().push_back({obj.name, player, released, buttons});
}

}  // namespace turnova
