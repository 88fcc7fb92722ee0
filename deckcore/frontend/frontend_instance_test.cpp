// A start that finds the front end's lock held while the other copy does not listen yet asks
// whether to open a second one.
#include "frontend/frontend_instance.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/forms/prompter.h"

namespace deckcore {
namespace {

using tnv::platform::PromptAnswer;

TEST(FrontEndInstanceClaim, LockHeldWithoutListenerAsksAndNoEndsTheStart) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  FrontEndInstance starting("fe-claim-test", "Turnova");
  ASSERT_EQ(starting.claim("first"), FrontEndInstance::Claim::First);  // holds the lock, no listener

  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter scoped(prompter);
  for (const auto& [answer, claim] : {std::pair{PromptAnswer::No, FrontEndInstance::Claim::Declined},
                                      std::pair{PromptAnswer::Yes, FrontEndInstance::Claim::First}}) {
    prompter.answer(answer);
    FrontEndInstance second("fe-claim-test", "Turnova");
    EXPECT_EQ(second.claim("second"), claim);
  }
  ASSERT_EQ(prompter.asked().size(), 2u);
  EXPECT_EQ(prompter.asked()[0].text,
            "Turnova is already running. Are you sure you want to open a second instance?");
}

}  // namespace
}  // namespace deckcore
