/*
 * Puts a handler in place of the skin's action dispatch during static initialisation; it appends
 * each action to one shared list, which tests check and empty.
 */
#include "skin/skin_action_spy.h"

#include <gtest/gtest.h>

#include "skin/skin_actions.h"
#include "skin/skin_object.h"

namespace turnova {

std::vector<testing::ActionCall>& testing::actionCalls() {
  static std::vector<ActionCall> calls;
  return calls;
}

void testing::expectOnePressAndRelease(int value, int player) {
  auto& calls = actionCalls();
  // A wrong count returns here, before the clear, so the recorded calls stay in the list for
  // whatever is checked next.
  ASSERT_EQ(calls.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(calls[i].value, value);
    EXPECT_EQ(calls[i].player, player);
    EXPECT_EQ(calls[i].buttons, 1);
    EXPECT_EQ(calls[i].released, i == 1);
  }
  calls.clear();
}

namespace {
// Installed for the whole test program before any test runs.
const bool spying = [] {
  setSkinObjectActionHandler(
      [](CSkinObject& obj, int x, int y, int buttons, int shift, bool released, CSkinWindow&, int player) {
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        EXPECT_EQ(shift, 0);
        testing::actionCalls().push_back({obj.name, player, released, buttons, obj.value, obj.valueSpecifier});
      });
  return true;
}();
}  // namespace

}  // namespace turnova
